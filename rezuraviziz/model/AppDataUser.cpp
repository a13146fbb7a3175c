#include "rezuraviziz/model/AppData.h"

#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/services/Reachability.h"
#include "platform/services/PromptPresenter.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QFile>
#include <QJsonArray>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcUserSync, "kelmora.model.usersync")

// The JSON of a failed call's answer; undefined when it has none, or a body far longer than the service's answers to
// a failed call ({"error": "..."}), which is no such answer.
QJsonValue failedAnswerJSON(const QVariantMap& userData)
{
    constexpr qsizetype maxAnswer = 4096;
    const auto request = userData.value(QStringLiteral("request")).value<AppData::Request>();
    const QByteArray body = request ? request->responseData() : QByteArray();
    return body.size() > maxAnswer ? QJsonValue(QJsonValue::Undefined) : MivoDecodeJSONData(body);
}

}

void AppData::registerUserCallbacks()
{
    answer(AppDataServerBridge::successCallbackSelectorWithCallId(QStringLiteral("updateAccount")), [this](const QVariantMap& d) {
        if (const auto user = postRequestCleanupForUser(d)) {
            m_toldProfileRefusal.reset();
            stopWaitingForService();
            user->setSyncState(2);
            user->setProfilePictureDirty(false);
            syncWithServer();
        }
    });
    answer(AppDataServerBridge::failureCallbackSelectorWithCallId(QStringLiteral("updateAccount")), [this](const QVariantMap& d) {
        const auto user = postRequestCleanupForUser(d);
        if (!user)
            return;
        // The changes stay marked for the next sync. Unreached, they go again as soon as the service answers; from
        // a busy service, once the wait it asked for has passed (without one, as when it was not reached). A
        // refusal would pass for saved, so the person hears of it.
        const int status = d.value(QStringLiteral("responseStatusCode")).toInt();
        qCWarning(lcUserSync) << "The profile could not be saved, status" << status;
        if (const auto wait = AppDataServerBridge::busyWaitSeconds(d)) {
            stopWaitingForService();
            m_userWait.start(*wait, userSyncCall());
            save();
            return;
        }
        if (status == 0 || AppDataServerBridge::isBusyStatus(status)) {
            resendUserWhenServiceIsBack();
            return;
        }
        const std::optional<QString> refused = refusalReason(d);
        if (refused) {
            // The service refuses this profile whenever it is sent: it waits for the user's next change (which
            // marks it to be sent again) rather than going out at every sync.
            user->setSyncState(2);
        }
        // A profile that is sent again by itself is told once; a refused one goes only with the user's next change,
        // so each refusal is of a new change, which is lost at the next refresh unless the user hears of it.
        const std::pair told{status, refused.value_or(QString())};
        if (!refused && m_toldProfileRefusal == told)
            return;
        m_toldProfileRefusal = told;
        if (refused)
            tellRefused(QStringLiteral("Profile Not Saved"), QStringLiteral("your profile changes"), *refused);
        else
            tellNotOnService(QStringLiteral("Profile Not Saved"), QStringLiteral("your profile changes"),
                             QStringLiteral("are not saved there yet"), QStringLiteral("They are"), status);
    });
}

std::optional<QString> AppData::refusalReason(const QVariantMap& userData, int status)
{
    if (userData.value(QStringLiteral("responseStatusCode")).toInt() != status)
        return std::nullopt;
    return answeredReason(userData);
}

QString AppData::answeredReason(const QVariantMap& userData)
{
    QString reason = failedAnswerJSON(userData).toObject().value(QStringLiteral("error")).toString().trimmed();
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}

int AppData::queuedCallStatus(const QVariantMap& userData)
{
    // Only the service's own 404 comes with its error object, {"error": "..."} and nothing else. Another (a page of
    // a proxy during a deploy or of a sign-in portal, an empty body, some other JSON) is not the service's word that
    // the cine is gone: the call got no answer.
    const int status = userData.value(QStringLiteral("responseStatusCode")).toInt();
    if (status != noSuchCineStatus)
        return status;
    const QJsonObject answer = failedAnswerJSON(userData).toObject();
    const QJsonValue error = answer.value(QStringLiteral("error"));
    return answer.size() == 1 && error.isString() && !error.toString().trimmed().isEmpty() ? status : 0;
}

void AppData::tellRefused(const QString& title, const QString& what, const QString& reason, const QString& outcome, int status)
{
    const QString refused = reason.isEmpty() ? QStringLiteral("Kelmora did not take %1 (status %2).").arg(what).arg(status)
                                             : QStringLiteral("Kelmora did not take %1: %2.").arg(what, reason);
    services::presentNotice(title, outcome.isEmpty() ? refused : refused + QLatin1Char(' ') + outcome);
}

void AppData::tellNotOnService(const QString& title, const QString& what, const QString& notYet, const QString& keptSubject,
                               int status)
{
    const QString kept = keptSubject + QStringLiteral(" kept here and sent again later.");
    services::presentNotice(title, status == 0 ? QStringLiteral("Kelmora could not be reached, so %1 %2. %3").arg(what, notYet, kept)
                                               : QStringLiteral("Kelmora did not take %1 (status %2). %3").arg(what).arg(status).arg(kept));
}

// User sync

void AppData::resendUserWhenServiceIsBack()
{
    if (m_serviceAnsweredObservation)
        return;
    const auto resend = [weak = std::weak_ptr<AppData>(self())](const base::Notification& notification) {
        const auto appData = weak.lock();
        if (!appData)
            return;
        if (notification.name == services::Reachability::changedNotification() && !services::Reachability::shared().isReachable())
            return;
        appData->stopWaitingForService();
        appData->syncUser(appData->m_user);
    };
    auto& center = base::NotificationCenter::defaultCenter();
    m_serviceAnsweredObservation = center.addObserver(self(), AppDataServerBridge::serviceAnsweredNotification(), nullptr, resend);
    m_reachabilityObservation = center.addObserver(self(), services::Reachability::changedNotification(), nullptr, resend);
}

void AppData::stopWaitingForService()
{
    auto& center = base::NotificationCenter::defaultCenter();
    for (std::uint64_t* token : {&m_serviceAnsweredObservation, &m_reachabilityObservation}) {
        if (*token)
            center.removeObserver(*token);
        *token = 0;
    }
}

std::function<void()> AppData::userSyncCall()
{
    return [weak = std::weak_ptr<AppData>(self())] {
        if (const auto appData = weak.lock())
            appData->syncUser(appData->m_user);
    };
}

void AppData::syncUser(const User& user)
{
    if (!user || m_isSyncingUser || user->syncState() == 2 || m_userWait.holds())
        return;
    // Raised before the checks: a call with nothing to send keeps it until a forced sync or a reply clears it
    // (every road that marks the user for sending forces the sync).
    m_isSyncingUser = true;
    if (user->syncState() != 1 || user->objectId().isEmpty() || user->authId().isEmpty())
        return;
    const QString picture = user->profilePictureDirty() ? user->profilePictureFileToUpload() : QString();
    m_userRequest = m_appDataBridge->updateAccountForUser(user, picture);
}

void AppData::forceSyncUser()
{
    if (!m_user)
        return;
    cancelUserRequest();
    m_user->setSyncState(m_user->objectId().isEmpty() ? 0 : 1);
    syncUser(m_user);
}

void AppData::cancelUserRequest()
{
    if (m_userRequest)
        m_appDataBridge->cancelRequest(m_userRequest);
    m_isSyncingUser = false;
    m_userRequest = nullptr;
}

void AppData::updateUser(const User& user)
{
    if (!user)
        return;
    if (user == m_user) {
        forceSyncUser();
        return;
    }
    if (user->objectId().isEmpty() || user->name().isEmpty())
        return;
    std::vector<std::shared_ptr<AppUserDelegate>> carried;
    if (m_user) {
        if (m_user->profilePictureDirty())
            user->setProfilePictureDirty(true);
        m_user->removeDelegate(this);
        carried = m_user->unwrappedDelegates();
        cancelUserRequest();
    }
    setUser(user);
    for (const auto& delegate : carried)
        m_user->addDelegate(delegate);
    forceSyncUser();
}

void AppData::syncWithServer()
{
    syncUser(m_user);
    if (!m_user || m_user->objectId().isEmpty())
        return;
    syncRezuravizizsIfNecessary();
    for (const Cine& cine : std::vector<Cine>(m_cinemagraphs))
        shareRezuraviziz(cine, cine->creatorTags().isEmpty() ? MivoGetDefaultTags() : cine->creatorTags(), QStringLiteral(""));
    sendQueuedDeletes();
    sendQueuedFlags();
    sendQueuedPrivateCines();
}

AppData::User AppData::postRequestCleanupForUser(const QVariantMap& userData)
{
    const auto user = userData.value(QStringLiteral("user")).value<std::shared_ptr<AppUser>>();
    if (!user || user != m_user)
        return nullptr;
    m_isSyncingUser = false;
    m_userRequest = nullptr;
    return user;
}

void AppData::didGetFacebookDataForAppUser(AppUser& user)
{
    if (&user != m_user.get())
        return;
    forceSyncUser();
    save();
}

void AppData::didGetTwitterDataForAppUser(AppUser& user)
{
    didGetFacebookDataForAppUser(user);
}

void AppData::didGetSinaWeiboDataForAppUser(AppUser& user)
{
    didGetFacebookDataForAppUser(user);
}

void AppData::didUpdateFromServerForAppUser(AppUser&)
{
    save();
}

// Address-book friends and invitations

QJsonObject AppData::createServerFriendData(const AddressBookContact& contact)
{
    return QJsonObject {
        {QStringLiteral("emails"), QJsonArray::fromStringList(contact.emails)},
        {QStringLiteral("phoneNumbers"), QJsonArray::fromStringList(contact.phoneNumbers)},
        {QStringLiteral("firstName"), contact.firstName},
        {QStringLiteral("lastName"), contact.lastName},
    };
}

void AppData::addFriends()
{
    const auto records = MivoGetInterfaceStateRecords();
    if (!records)
        return;
    if (records->lastAppVersionUsed() != records->currentAppVersion() && records->didAddFriends()) {
        records->setDidAddFriends(false);
        records->save();
    }
    if (records->didAddFriends())
        return;
    const auto source = MivoGetContactsSource();
    if (!source || !source->isAuthorized())
        return;
    const auto user = MivoGetCurrentUser();
    if (!user || !user->isAuthorizedWithKelmora())
        return;
    // Once per version, whatever becomes of the upload; the interface state is saved when the app goes to the
    // background.
    records->setDidAddFriends(true);
    // A large book with pictures takes a while to read: it is read off the main thread, and the records are made
    // and sent here. Nothing goes once the user has logged out meanwhile.
    std::weak_ptr<AppData> weak = self();
    source->readContactsInBackground([weak](ContactsSource::Contacts contacts) {
        if (const auto appData = weak.lock(); appData && contacts && !appData->isBeingDestroyed())
            appData->uploadContacts(*contacts);
    });
}

void AppData::uploadContacts(const std::vector<AddressBookContact>& contacts)
{
    // Only people with both names and a way to reach them, in the address book's order; no picture ever leaves
    // the device. The service is sent nothing for an empty list.
    std::vector<AddressBookContact> kept;
    for (const AddressBookContact& contact : contacts) {
        if (MivoIsContactKept(contact.firstName, contact.lastName, contact.emails, contact.phoneNumbers))
            kept.push_back(contact);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const AddressBookContact& a, const AddressBookContact& b) {
        return MivoIsLastNameOrderedBefore(a.lastName, b.lastName);
    });
    QJsonArray records;
    for (const AddressBookContact& contact : kept)
        records.append(createServerFriendData(contact));
    m_appDataBridge->addFriends(records);
}

void AppData::inviteFriends(const QJsonArray& contacts)
{
    m_appDataBridge->inviteFriends(contacts);
}

void AppData::shareRezuravizizId(const QString& cineId, const QJsonArray& contacts)
{
    m_appDataBridge->shareRezuravizizId(cineId, contacts);
}
