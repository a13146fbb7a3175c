#include "rezuraviziz/model/AppData.h"

#include "platform/base/BackgroundTasks.h"
#include "platform/services/PromptPresenter.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>
#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcCineSync, "kelmora.model.sync")

// Seconds after a failed sync step (or a queued delete or flag that got no answer) before it is sent again, so that
// what was made while the service was out reaches it once the service is back, without waiting for the next
// activation.
constexpr double kSyncRetryDelay = 30.0;

// The status of an update the service refuses for the cine's movie, which it has read since its upload.
constexpr int kMovieRefusedStatus = 415;

std::shared_ptr<Rezuraviziz> cineOf(const QVariantMap& userData)
{
    return userData.value(QStringLiteral("rezuraviziz")).value<std::shared_ptr<Rezuraviziz>>();
}

QJsonObject kelmoraObjectOf(const QVariantMap& userData)
{
    const QJsonObject reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
    return MivoGetJSONValue(reply, QStringLiteral("kelmora")).toObject();
}

// Whether the service's answer is the cine it was asked about. A 2xx without it (a proxy's or a sign-in portal's
// page) is no word from the service: nothing says that the service kept anything.
bool answersWithCine(const QVariantMap& userData, const Rezuraviziz& cine)
{
    const QString id = MivoGetStringValue(MivoGetJSONValue(kelmoraObjectOf(userData), QStringLiteral("id")));
    return !id.isEmpty() && id == cine.objectId();
}

bool hasServerId(const Rezuraviziz& cine)
{
    // A cine the server never had carries a local id until "new" answers.
    return cine.syncState() != RezuravizizSyncState::Local && !cine.objectId().isEmpty();
}

QStringList tagsOf(const Rezuraviziz& cine)
{
    return cine.creatorTags().isEmpty() ? MivoGetDefaultTags() : cine.creatorTags();
}

// The names of the cine's chosen recipients, all of them or those whose ids are given.
QString recipientNames(const Rezuraviziz* cine, const QStringList* onlyIds)
{
    QStringList names;
    if (cine) {
        for (const auto& user : cine->selectedUsers()) {
            if (user && (!onlyIds || onlyIds->contains(user->objectId())))
                names << (user->name().isEmpty() ? QStringLiteral("someone") : user->name());
        }
    }
    return names.isEmpty() ? QStringLiteral("the people you chose") : names.join(QStringLiteral(", "));
}

// A private send that did not reach everyone is told: a recipient who has blocked the user, or who left, does
// not get the cine, and the service says who did not.
void tellPrivateSendOutcome(const QVariantMap& userData, bool succeeded)
{
    const auto cine = cineOf(userData);
    const int status = userData.value(QStringLiteral("responseStatusCode")).toInt();
    if (succeeded) {
        const QJsonObject reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
        QStringList skipped;
        for (const QJsonValue& id : reply.value(QStringLiteral("skipped_ids")).toArray())
            skipped << MivoGetStringValue(id);
        skipped.removeAll(QString());
        if (skipped.isEmpty())
            return;
        qCInfo(lcCineSync) << "A private cine did not reach" << skipped.size() << "of its recipients";
        services::presentNotice(QStringLiteral("Cine Not Sent to Everyone"),
                                QStringLiteral("Your private cine did not reach %1: they have blocked you or are no "
                                               "longer on Kelmora. The others got it.")
                                    .arg(recipientNames(cine.get(), &skipped)));
        return;
    }
    qCInfo(lcCineSync) << "A private cine was not sent: the service answered status" << status;
    const QString names = recipientNames(cine.get(), nullptr);
    QString message;
    if (status == 403)
        message = QStringLiteral("Your private cine was not sent: %1 blocked you.").arg(names);
    else if (status == 404)
        message = QStringLiteral("Your private cine was not sent: %1 is not on Kelmora.").arg(names);
    else if (status == 0)
        message = QStringLiteral("Kelmora could not be reached, so your private cine was not sent to %1.").arg(names);
    else
        message = QStringLiteral("Kelmora did not take your private cine (status %1), so it was not sent to %2.")
                      .arg(QString::number(status), names);
    services::presentNotice(QStringLiteral("Cine Not Sent"), message);
}

}

void AppData::answerServerCallbacks()
{
    const auto onReply = [this](const char* callId, Callback success, Callback failure) {
        if (success)
            answer(AppDataServerBridge::successCallbackSelectorWithCallId(QString::fromLatin1(callId)), std::move(success));
        if (failure)
            answer(AppDataServerBridge::failureCallbackSelectorWithCallId(QString::fromLatin1(callId)), std::move(failure));
    };
    const auto stepFailed = [this](const QVariantMap& userData) { syncStepDidFail(userData); };
    onReply("new", [this](const QVariantMap& d) { newDidSucceed(d); }, stepFailed);
    // The service refuses a cine's movie when its upload is too large to take (413), or, once it has read the movie,
    // at every update of the cine until a new movie comes (415); a 413 to an update names one of its fields.
    onReply("upload", [this](const QVariantMap& d) { uploadDidSucceed(d); },
            [this](const QVariantMap& d) {
                if (const auto refusal = refusalReason(d); refusal && cineOf(d))
                    movieRefused(cineOf(d), *refusal);
                else
                    syncStepDidFail(d);
            });
    onReply("update", [this](const QVariantMap& d) { updateDidSucceed(d); },
            [this](const QVariantMap& d) {
                if (const auto refusal = refusalReason(d, kMovieRefusedStatus); refusal && cineOf(d))
                    movieRefused(cineOf(d), *refusal, kMovieRefusedStatus);
                else
                    syncStepDidFail(d, refusalReason(d));
            });
    onReply("create_short", [this](const QVariantMap& d) { createShortDidSucceed(d); }, stepFailed);
    onReply("delete", [this](const QVariantMap& d) { deleteDidSucceed(d); },
            [this](const QVariantMap& d) {
                const int status = queuedCallStatus(d);
                // The service has no such cine of the user (an earlier try was taken and its answer lost): nothing is
                // left to delete there.
                if (status == noSuchCineStatus) {
                    deleteDidSucceed(d);
                    return;
                }
                qCInfo(lcCineSync) << "Deleting an own cine on the service failed with status"
                                   << d.value(QStringLiteral("responseStatusCode")).toInt()
                                   << (status ? "; it stays queued" : "(no answer of the service); it stays queued");
                queuedCallDidFail(m_deleteQueue, d);
            });
    onReply("delete_short", [this](const QVariantMap& d) { deleteDidSucceed(d); }, {});
    onReply("show", [this](const QVariantMap& d) { showDidSucceed(d); }, [this](const QVariantMap& d) { showDidFail(d); });
    onReply("addManyWallposts", [this](const QVariantMap& d) { privateSendDidEnd(d, true); },
            [this](const QVariantMap& d) {
                if (AppDataServerBridge::isBusyStatus(d.value(QStringLiteral("responseStatusCode")).toInt()))
                    sendPrivateCineAgainLater(cineOf(d), d);
                else
                    privateSendDidEnd(d, false);
            });
    registerSocialCallbacks();
    registerUserCallbacks();
}

AppData::Cine AppData::createRezuravizizWithTmpMovieFilePath(const QString& tmpMovieFilePath, bool syncCine,
                                                            int recordingOrientation, int recordingCameraType,
                                                            const QTransform& recordingTransform)
{
    const auto options = defaultSharingOptions();
    auto cine = Rezuraviziz::rezuravizizWithTmpMovieFilePath(tmpMovieFilePath, m_user, options.get(), m_currentFileId,
                                                             recordingOrientation, recordingCameraType, recordingTransform);
    ++m_currentFileId;
    if (syncCine)
        syncRezuraviziz(cine);
    return cine;
}

void AppData::setCinemagraphs(std::vector<Cine> cines)
{
    std::lock_guard lock(m_cinemagraphsMutex);
    m_cinemagraphs = std::move(cines);
}

QStringList AppData::fileIdsOf(const WeakCines& marked) const
{
    QStringList fileIds;
    for (const Cine& cine : m_cinemagraphs) {
        if (marked.contains(cine.get()))
            fileIds << QString::number(cine->fileId());
    }
    return fileIds;
}

void AppData::markByFileIds(WeakCines& marks, const QStringList& fileIds)
{
    for (const Cine& cine : m_cinemagraphs) {
        if (fileIds.contains(QString::number(cine->fileId())))
            marks.insert(cine);
    }
}

QJsonObject AppData::serviceWaits() const
{
    QJsonObject waits;
    if (const QJsonValue profile = m_userWait.archived(); !profile.isNull())
        waits.insert(QStringLiteral("profile"), profile);
    QJsonObject cines;
    for (const Cine& cine : m_cinemagraphs) {
        const auto waiting = m_syncWaits.find(cine.get());
        if (waiting == m_syncWaits.end() || waiting->second.cine.lock() != cine)
            continue;
        if (const QJsonValue until = waiting->second.wait.archived(); !until.isNull())
            cines.insert(QString::number(cine->fileId()), until);
    }
    const std::pair<const char*, QJsonObject> others[] = {
        {"cines", cines},
        {"deletes", m_deleteQueue.waits()},
        {"flags", m_flagQueue.waits()},
        {"privateSends", m_privateSendQueue.waits()}};
    for (const auto& [key, held] : others) {
        if (!held.isEmpty())
            waits.insert(QLatin1String(key), held);
    }
    return waits;
}

void AppData::setServiceWaits(const QJsonObject& waits)
{
    // Set after the own cines and the queues, whose waits these are; each goes by itself once its time has passed.
    m_userWait.restore(waits.value(QStringLiteral("profile")), userSyncCall());
    const QJsonObject cines = waits.value(QStringLiteral("cines")).toObject();
    for (const Cine& cine : m_cinemagraphs) {
        if (const QJsonValue until = cines.value(QString::number(cine->fileId())); !until.isUndefined())
            syncWaitOf(cine).restore(until, syncStepCall(cine));
    }
    m_deleteQueue.setWaits(waits.value(QStringLiteral("deletes")).toObject());
    m_flagQueue.setWaits(waits.value(QStringLiteral("flags")).toObject());
    m_privateSendQueue.setWaits(waits.value(QStringLiteral("privateSends")).toObject());
}

QJsonObject AppData::cinesTakingServiceFields() const
{
    QJsonObject fieldsByFileId;
    for (const Cine& cine : m_cinemagraphs) {
        if (const unsigned fields = m_cinesTakingServiceFields.fieldsOf(cine.get()))
            fieldsByFileId.insert(QString::number(cine->fileId()), qint64(fields));
    }
    return fieldsByFileId;
}

void AppData::setCinesTakingServiceFields(const QJsonObject& fieldsByFileId)
{
    for (const Cine& cine : m_cinemagraphs) {
        if (const qint64 fields = fieldsByFileId.value(QString::number(cine->fileId())).toInteger(); fields > 0)
            m_cinesTakingServiceFields.add(cine, unsigned(fields));
    }
}

bool AppData::isOwnCine(const Rezuraviziz& cine) const
{
    std::lock_guard lock(m_cinemagraphsMutex);
    return std::any_of(m_cinemagraphs.begin(), m_cinemagraphs.end(), [&](const Cine& own) { return own.get() == &cine; });
}

void AppData::addRezuraviziz(const Cine& cine)
{
    if (!cine)
        return;
    std::vector<Cine> cines = m_cinemagraphs;
    cines.push_back(cine);
    setCinemagraphs(std::move(cines));
}

void AppData::updateRezuraviziz(const Cine& cine)
{
    if (!cine)
        return;
    // Texts written anew go as written, and a refusal of them is the answer to the change: a restart before it comes
    // must not take them for the service's.
    if (m_cinesTakingServiceFields.remove(cine.get()))
        save();
    if (cine->syncState() == RezuravizizSyncState::Uploaded && isRezuravizizSyncing(cine))
        cancelSyncForRezuraviziz(cine);
    else if (cine->syncState() == RezuravizizSyncState::Synced)
        cine->setSyncState(RezuravizizSyncState::Uploaded);
    syncRezuraviziz(cine);
}

void AppData::uploadRezuraviziz(const Cine& cine)
{
    if (!cine)
        return;
    if (m_refusedMovies.contains(cine.get())) {
        m_refusedMovies.remove(cine.get());
        save();
    }
    switch (cine->syncState()) {
    case RezuravizizSyncState::Created:
    case RezuravizizSyncState::Uploaded:
        cancelSyncForRezuraviziz(cine);
        cine->setSyncState(RezuravizizSyncState::Created);
        break;
    case RezuravizizSyncState::Synced:
        cine->setSyncState(RezuravizizSyncState::Created);
        break;
    case RezuravizizSyncState::Local:
        break;
    }
    syncRezuraviziz(cine);
}

void AppData::syncRezuraviziz(const Cine& cine)
{
    if (!cine || cine->syncState() == RezuravizizSyncState::Synced || isRezuravizizSyncing(cine) || waitsForBusyService(cine))
        return;
    // A cine whose movie the service refused (at its upload, or at its update once it had read it) would be refused
    // again: neither goes until the user makes the movie anew (uploadRezuraviziz).
    if (m_refusedMovies.contains(cine.get()))
        return;
    Request request;
    switch (cine->syncState()) {
    case RezuravizizSyncState::Local:
        request = m_appDataBridge->newRezuraviziz(cine);
        break;
    case RezuravizizSyncState::Created: {
        const QString path = cine->finalMovieFilePath();
        if (!path.isEmpty() && QFile::exists(path))
            request = m_appDataBridge->uploadRezuraviziz(cine);
        break;
    }
    case RezuravizizSyncState::Uploaded:
        // The first "update" publishes the cine as its user chose: it waits for the share screen's Done, which
        // adds the cine to the own list. Until then the service shows the uploaded cine to no one else.
        if (!cine->finalMovieFilePath().isEmpty() && isOwnCine(*cine))
            request = m_appDataBridge->updateRezuraviziz(cine);
        break;
    case RezuravizizSyncState::Synced:
        break;
    }
    if (request)
        m_rezuravizizRequests[cine.get()] = {cine, request};
}

void AppData::syncRezuravizizsIfNecessary()
{
    m_failedToSyncRezuravizizs = false;
    for (const Cine& cine : std::vector<Cine>(m_cinemagraphs)) {
        if (cine->syncState() != RezuravizizSyncState::Synced)
            syncRezuraviziz(cine);
    }
}

void AppData::cancelSyncForRezuraviziz(const Cine& cine)
{
    if (!cine)
        return;
    // A step waiting for a busy service is not sent by itself any more; the wait still holds a later sync.
    if (const auto waiting = m_syncWaits.find(cine.get()); waiting != m_syncWaits.end())
        waiting->second.wait.stopResend();
    const auto it = m_rezuravizizRequests.find(cine.get());
    if (it == m_rezuravizizRequests.end())
        return;
    m_appDataBridge->cancelRequest(it->second.request);
    m_rezuravizizRequests.erase(it);
}

bool AppData::isRezuravizizSyncing(const Cine& cine) const
{
    return cine && m_rezuravizizRequests.count(cine.get()) > 0;
}

AppData::Request AppData::requestForRezuraviziz(const Cine& cine) const
{
    if (!cine)
        return nullptr;
    const auto it = m_rezuravizizRequests.find(cine.get());
    return it == m_rezuravizizRequests.end() ? nullptr : it->second.request;
}

std::vector<AppData::Cine> AppData::syncingRezuravizizs() const
{
    std::vector<Cine> cines;
    for (const auto& [key, entry] : m_rezuravizizRequests) {
        if (auto cine = entry.cine.lock())
            cines.push_back(std::move(cine));
    }
    std::stable_sort(cines.begin(), cines.end(), [](const Cine& a, const Cine& b) { return a->sortByCreationDate(*b) < 0; });
    return cines;
}

std::vector<AppData::Cine> AppData::unsyncedRezuravizizs() const
{
    std::vector<Cine> cines;
    for (auto it = m_cinemagraphs.rbegin(); it != m_cinemagraphs.rend(); ++it) {
        if ((*it)->syncState() != RezuravizizSyncState::Synced)
            cines.push_back(*it);
    }
    return cines;
}

void AppData::forgetSyncRequest(const Rezuraviziz* cine)
{
    m_rezuravizizRequests.erase(cine);
}

void AppData::newDidSucceed(const QVariantMap& userData)
{
    const auto cine = cineOf(userData);
    if (!cine)
        return;
    forgetSyncRequest(cine.get());
    const QString id = MivoGetStringValue(MivoGetJSONValue(kelmoraObjectOf(userData), QStringLiteral("id")));
    if (id.isEmpty())
        return;
    cine->setObjectId(id);
    cine->setSyncState(RezuravizizSyncState::Created);
    // Each step is kept as soon as the server confirms it, so a relaunch never repeats a confirmed step.
    save();
    syncRezuraviziz(cine);
}

void AppData::uploadDidSucceed(const QVariantMap& userData)
{
    const auto cine = cineOf(userData);
    if (!cine)
        return;
    forgetSyncRequest(cine.get());
    if (!answersWithCine(userData, *cine)) {
        qCWarning(lcCineSync) << "The answer to an own cine's upload was not the cine; it is sent again later";
        syncFailed(cine, 0);
        return;
    }
    const QJsonValue path = MivoGetJSONValue(kelmoraObjectOf(userData), QStringLiteral("path"));
    if (path.isString()) {
        QString gifPath = path.toString();
        gifPath.replace(QStringLiteral("public"), MivoGetServiceBaseUrl());
        gifPath.replace(QStringLiteral(".mov"), QStringLiteral(".gif"));
        cine->setGifHtmlPath(gifPath);
    }
    cine->setSyncState(RezuravizizSyncState::Uploaded);
    save();
    syncRezuraviziz(cine);
}

void AppData::updateDidSucceed(const QVariantMap& userData)
{
    const auto cine = cineOf(userData);
    if (!cine)
        return;
    forgetSyncRequest(cine.get());
    if (!answersWithCine(userData, *cine)) {
        qCWarning(lcCineSync) << "The answer to an own cine's update was not the cine; it is sent again later";
        syncFailed(cine, 0);
        return;
    }
    cine->setSyncState(RezuravizizSyncState::Synced);
    m_toldSyncFailures.remove(cine.get());
    m_cinesTakingServiceFields.remove(cine.get());
    m_lastSyncedCine = cine;
    if (!cine->gifHtmlPath().isEmpty())
        shareRezuraviziz(cine, tagsOf(*cine), QStringLiteral(""));
    save();
    const bool inBackground = m_syncingBackgroundTask != base::BackgroundTasks::invalidTask;
    if (!inBackground)
        syncRezuravizizsIfNecessary();
    tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didSyncRezuraviziz(cine, appData); });
    endSyncingBackgroundTask();
    if (!cine->selectedUsers().empty() || !cine->selectedContacts().isEmpty())
        m_appDataBridge->sendPrivateRezuraviziz(m_user, cine);
}

void AppData::createShortDidSucceed(const QVariantMap& userData)
{
    const auto cine = cineOf(userData);
    if (!cine)
        return;
    forgetSyncRequest(cine.get());
    const QJsonObject reply = userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
    const QString id = MivoGetStringValue(MivoGetJSONValue(reply, QStringLiteral("kmr_id")));
    if (id.isEmpty())
        return;
    cine->setGifHtmlPath(MivoGetServiceBaseUrl() + QStringLiteral("/uploads/%1.gif").arg(id));
    cine->setObjectId(id);
    cine->setSyncState(RezuravizizSyncState::Synced);
    m_lastSyncedCine = cine;
    shareRezuraviziz(cine, tagsOf(*cine), QStringLiteral(""));
    save();
    if (m_syncingBackgroundTask == base::BackgroundTasks::invalidTask)
        syncRezuravizizsIfNecessary();
    else
        endSyncingBackgroundTask();
}

void AppData::syncStepDidFail(const QVariantMap& userData, const std::optional<QString>& refusal)
{
    const auto cine = cineOf(userData);
    if (cine)
        forgetSyncRequest(cine.get());
    if (cine && refusal && isOwnCine(*cine)) {
        cineFieldRefused(cine, *refusal);
        return;
    }
    const int status = userData.value(QStringLiteral("responseStatusCode")).toInt();
    // A busy service took nothing: the step goes again once the wait it asked for has passed, never sooner.
    // Without a wait, it goes with the later retry of every failed step.
    if (const auto wait = AppDataServerBridge::busyWaitSeconds(userData); cine && wait)
        waitBeforeSyncing(cine, *wait);
    syncFailed(cine, status);
}

void AppData::waitBeforeSyncing(const Cine& cine, double seconds)
{
    syncWaitOf(cine).start(seconds, syncStepCall(cine));
    // The wait holds across a restart too.
    save();
}

BusyWait& AppData::syncWaitOf(const Cine& cine)
{
    std::erase_if(m_syncWaits, [](const auto& entry) { return entry.second.cine.expired(); });
    SyncWait& waiting = m_syncWaits[cine.get()];
    waiting.cine = cine;
    return waiting.wait;
}

std::function<void()> AppData::syncStepCall(const Cine& cine)
{
    return [weakSelf = std::weak_ptr<AppData>(self()), weakCine = std::weak_ptr<Rezuraviziz>(cine)] {
        const auto appData = weakSelf.lock();
        if (const auto cine = weakCine.lock(); appData && cine)
            appData->syncRezuraviziz(cine);
    };
}

bool AppData::waitsForBusyService(const Cine& cine)
{
    const auto it = m_syncWaits.find(cine.get());
    if (it == m_syncWaits.end())
        return false;
    // The entry of a cine that is gone may be found by another at its address.
    if (it->second.cine.lock() == cine && it->second.wait.holds())
        return true;
    m_syncWaits.erase(it);
    return false;
}

void AppData::sendPrivateCineAgainLater(const Cine& cine, const QVariantMap& userData)
{
    if (!cine || privateSendOfRemovedCine(*cine))
        return;
    const double wait = AppDataServerBridge::busyWaitSeconds(userData).value_or(kSyncRetryDelay);
    qCInfo(lcCineSync) << "The service was busy with a private cine; it is sent again in" << wait << "s";
    // The cine is held in its own queue until then, across a restart too: a clean-up of the own list meanwhile must
    // not lose the send.
    m_privateSendQueue.add(cine);
    m_privateSendQueue.didFail(*cine, wait);
    save();
}

void AppData::privateSendDidEnd(const QVariantMap& userData, bool succeeded)
{
    const auto cine = cineOf(userData);
    if (cine && m_privateSendQueue.contains(cine->objectId())) {
        m_privateSendQueue.didSucceed(*cine);
        save();
    }
    if (!cine || !privateSendOfRemovedCine(*cine))
        tellPrivateSendOutcome(userData, succeeded);
}

bool AppData::privateSendOfRemovedCine(const Rezuraviziz& cine) const
{
    // The user removed the cine while its send was on its way: whatever became of the send, it is not told.
    if (!removedRezuravizizIds().contains(cine.objectId()))
        return false;
    qCInfo(lcCineSync) << "A private send of a removed cine was answered; it is not sent again, nor told";
    return true;
}

void AppData::sendQueuedPrivateCines()
{
    if (!m_user || !m_user->isAuthorizedWithKelmora())
        return;
    const QSet<QString> removed = removedRezuravizizIds();
    m_privateSendQueue.sendAll([&](const Cine& cine) {
        // A cine removed meanwhile goes to no one.
        if (removed.contains(cine->objectId())) {
            m_privateSendQueue.didSucceed(*cine);
            save();
            return false;
        }
        return m_appDataBridge->sendPrivateRezuraviziz(m_user, cine) != nullptr;
    });
}

void AppData::syncFailed(const Cine& cine, int status)
{
    qCInfo(lcCineSync) << "A sync step of an own cine failed with status" << status << "; it is tried again at the next sync";
    // One retry for a run of failures: the retry's own sync clears the flag, and its failures schedule the next.
    if (!std::exchange(m_failedToSyncRezuravizizs, true)) {
        std::weak_ptr<AppData> weak = self();
        base::after(kSyncRetryDelay, [weak] {
            auto appData = weak.lock();
            if (appData && appData->m_failedToSyncRezuravizizs && appData->m_user && !appData->m_user->objectId().isEmpty())
                appData->syncRezuravizizsIfNecessary();
        });
    }
    if (cine)
        tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToSyncRezuraviziz(cine, appData); });
    endSyncingBackgroundTask();
    if (cine && isOwnCine(*cine))
        tellSyncFailure(cine, status);
}

namespace {

// The fields of "update" the service keeps to a bound, as a cine's refused fields are marked.
enum CineField : unsigned { CineTexts = 1, CinePlace = 2, CineAppId = 4, CineAppName = 8 };

struct RefusableField {
    const char* what;   // as the service's reason names it: "the <what> is longer than …"
    unsigned field;
    const char* title;
    const char* told;
};

const RefusableField refusableFields[] = {
    {"caption", CineTexts, "Caption Not Saved", "your caption"},
    {"description", CineTexts, "Caption Not Saved", "your caption"},
    {"place", CinePlace, "Place Not Saved", "your cine's place"},
    {"app id", CineAppId, "App Name Not Saved", "the id of the app your cine came from"},
    {"app name", CineAppName, "App Name Not Saved", "the name of the app your cine came from"},
};

// The field a refusal names; a reason naming none (or no reason) stands for all of them.
RefusableField refusedField(const QString& reason)
{
    for (const RefusableField& known : refusableFields) {
        const QString named = QStringLiteral("the %1").arg(QLatin1String(known.what));
        if (reason.startsWith(named + QLatin1Char(' ')) || reason.startsWith(named + QLatin1Char('\'')))
            return known;
    }
    return {"", CineTexts | CinePlace | CineAppId | CineAppName, "Cine Details Not Saved", "your cine's details"};
}

}

void AppData::movieRefused(const Cine& cine, const QString& reason, int status)
{
    // The service would refuse the same movie at every try (too large for it, or not one it can take): the cine
    // stays here, listed as not on the service, and neither its movie nor its update goes again until the user makes
    // the movie anew. The user hears why, once.
    qCInfo(lcCineSync).noquote() << "The service refused an own cine's movie:" << reason;
    forgetSyncRequest(cine.get());
    m_refusedMovies.insert(cine);
    save();
    tellRefused(QStringLiteral("Cine Not Uploaded"), QStringLiteral("your cine's movie"), reason,
                QStringLiteral("Your cine is kept on this computer and is not sent again."), status);
    syncFailed(cine, status);
}

void AppData::cineFieldRefused(const Cine& cine, const QString& reason)
{
    // "update" is refused only once "new" and "upload" went through, and until an "update" is taken the service
    // shows the cine to no one but its creator. The service would refuse the field at every sync, so it is not
    // sent again; the user's other choices (privacy, the other texts, recipients, networks) still have to reach the
    // service and the share pipeline: "update" goes once more with the service's copy of the refused field.
    qCInfo(lcCineSync).noquote() << "The service refused a field of an own cine:" << reason;
    const RefusableField refused = refusedField(reason);
    if ((m_cinesTakingServiceFields.fieldsOf(cine.get()) & refused.field) == refused.field) {
        // Even what the service holds of it was refused: the cine is not published, and the user hears that it
        // waits here, once. The mark stays, so that the retries do not tell the field again.
        syncFailed(cine, 413);
        return;
    }
    tellRefused(QLatin1String(refused.title), QLatin1String(refused.told), reason,
                QStringLiteral("Your cine is sent again without it."));
    m_cinesTakingServiceFields.add(cine, refused.field);
    // The show stands as the cine's sync request, so that nothing sends the refused field meanwhile and a new
    // edit cancels it.
    if (const Request request = m_appDataBridge->showRezuraviziz(cine)) {
        m_rezuravizizRequests[cine.get()] = {cine, request};
        return;
    }
    takeServicesFields(cine, {});
}

void AppData::takeServicesFields(const Cine& cine, const QJsonObject& held)
{
    // The refused fields become what the service holds of them, here and in what the networks are given. Without
    // the service's copy they are emptied: a refused "update" left the cine unpublished, and the service holds
    // none of them for such a cine. The rest of the user's choices stay as they are and go with them.
    const unsigned fields = m_cinesTakingServiceFields.fieldsOf(cine.get());
    const auto heldCine = cine->copy();
    heldCine->setName(QString());
    heldCine->setNameXML(QString());
    heldCine->setDescription(QString());
    heldCine->setPlace(nullptr);
    heldCine->setThirdPartyAppId(QString());
    heldCine->setThirdPartyAppName(QString());
    if (!held.isEmpty())
        heldCine->fromJSON(held);
    if (fields & CineTexts) {
        cine->setName(heldCine->name());
        cine->setNameXML(heldCine->nameXML());
        cine->setDescription(heldCine->description());
        cine->setNameWithoutTags(heldCine->name());
    }
    if (fields & CinePlace)
        cine->setPlace(heldCine->place());
    if (fields & CineAppId)
        cine->setThirdPartyAppId(heldCine->thirdPartyAppId());
    if (fields & CineAppName)
        cine->setThirdPartyAppName(heldCine->thirdPartyAppName());
    save();
    tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didUpdateRezuraviziz(cine, appData); });
    syncRezuraviziz(cine);
}

bool AppData::answersSyncRequest(const Cine& cine, const QVariantMap& userData) const
{
    const Request request = requestForRezuraviziz(cine);
    return request && request == userData.value(QStringLiteral("request")).value<Request>();
}

void AppData::tellSyncFailure(const Cine& cine, int status)
{
    // While the service cannot be reached, or answers that it is busy, the cine is kept and sent again once it
    // takes it: nothing to tell. A cine the service refused looks published in the feeds though it is not: the user
    // hears it once, not at every retry.
    if (status == 0 || AppDataServerBridge::isBusyStatus(status))
        return;
    // A refused movie was told with the service's reason.
    if (m_toldSyncFailures.contains(cine.get()) || m_refusedMovies.contains(cine.get()))
        return;
    m_toldSyncFailures.insert(cine);
    save();
    tellNotOnService(QStringLiteral("Cine Not Uploaded Yet"), QStringLiteral("your cine"), QStringLiteral("is not uploaded yet"),
                     QStringLiteral("It is"), status);
}

void AppData::removeRezuraviziz(const Cine& cine)
{
    if (!cine)
        return;
    const QString id = cine->objectId();
    // A feed row is the service's copy of a cine: the own cine with its id is the one whose files and sync
    // requests are on this device; without one, what is queued is a copy that owns no files.
    const bool isOwn = isOwnCine(*cine);
    Cine owned;
    std::vector<Cine> kept;
    for (const Cine& own : m_cinemagraphs) {
        if (own != cine && (id.isEmpty() || own->objectId() != id))
            kept.push_back(own);
        else
            owned = isOwn ? cine : own;
    }
    if (!owned && !hasServerId(*cine)) {
        owned = cine;   // the service never saw it: made on this device
    } else if (!owned) {
        owned = cine->copy();
        owned->setFileId(Rezuraviziz::noFileId);
    }
    setCinemagraphs(std::move(kept));
    if (m_lastSyncedCine && (m_lastSyncedCine == cine || m_lastSyncedCine->objectId() == id))
        m_lastSyncedCine = nullptr;
    // A private send that waits for a busy service goes to no one now, and nothing is told of it.
    if (hasServerId(*owned))
        m_privateSendQueue.remove(owned->objectId());
    // A step in flight would go on to update the removed cine and hand it to the share pipeline.
    cancelSyncForRezuraviziz(owned);
    if (owned != cine)
        cancelSyncForRezuraviziz(cine);
    if (!hasServerId(*owned)) {
        // The server never had it: nothing to delete there, and the files go now.
        if (ownsItsFiles(*owned))
            owned->deleteFiles();
        save();
        return;
    }
    m_deleteQueue.add(owned);
    save();
    syncWithServer();
}

bool AppData::ownsItsFiles(const Rezuraviziz& cine) const
{
    // File numbers are handed out once each, so the files numbered as an own cine still in the list are that
    // cine's: a copy of another cine that carries the same number (the service's copies all carry 0) owns none.
    std::lock_guard lock(m_cinemagraphsMutex);
    return std::none_of(m_cinemagraphs.begin(), m_cinemagraphs.end(), [&](const Cine& own) {
        return own.get() != &cine && own->fileId() == cine.fileId();
    });
}

void AppData::queuedCallDidFail(CineCallQueue& queue, const QVariantMap& userData)
{
    const auto cine = cineOf(userData);
    if (!cine)
        return;
    // From a busy service the call goes once the wait it asked for has passed (across a restart too); one that got
    // no answer of the service (queuedCallStatus), or a busy one without a wait, with the next try of the queue, as a
    // failed sync step does. A refused one waits for the next sync.
    const auto wait = AppDataServerBridge::busyWaitSeconds(userData);
    const int status = queuedCallStatus(userData);
    queue.didFail(*cine, wait);
    if (wait)
        save();
    else if (status == 0 || AppDataServerBridge::isBusyStatus(status))
        queue.sendAgainAfter(kSyncRetryDelay);
}

void AppData::sendQueuedDeletes()
{
    m_deleteQueue.sendAll([this](const Cine& cine) { return m_appDataBridge->deleteRezuraviziz(cine) != nullptr; });
}

QSet<QString> AppData::removedRezuravizizIds() const
{
    QSet<QString> ids = m_deletedIds;
    for (const Cine& cine : m_deleteQueue.cines())
        ids.insert(cine->objectId());
    return ids;
}

void AppData::deleteDidSucceed(const QVariantMap& userData)
{
    const auto cine = cineOf(userData);
    if (!cine)
        return;
    qCInfo(lcCineSync) << "The service deleted an own cine; its files go now";
    if (ownsItsFiles(*cine))
        cine->deleteFiles();
    m_deleteQueue.didSucceed(*cine);
    m_deletedIds.insert(cine->objectId());
    save();
}

void AppData::cancelRezuravizizCreation(const Cine& cine)
{
    if (!cine)
        return;
    const QString id = cine->objectId();
    std::vector<Cine> kept;
    for (const Cine& own : m_cinemagraphs) {
        if (own != cine && own->objectId() != id)
            kept.push_back(own);
    }
    setCinemagraphs(std::move(kept));
    if (m_lastSyncedCine && m_lastSyncedCine->objectId() == id)
        m_lastSyncedCine = nullptr;
    // The upload starts before the share screen's Done: the given-up cine is on the service (shown to no one until
    // an update that now never comes), and the service drops whatever it already has of it.
    cancelSyncForRezuraviziz(cine);
    cine->deleteFiles();
    if (hasServerId(*cine)) {
        m_deleteQueue.add(cine);
        save();
        sendQueuedDeletes();
    }
}

void AppData::cleanupRezuravizizs()
{
    std::vector<Cine> kept;
    for (const Cine& cine : m_cinemagraphs) {
        const bool synced = cine->syncState() == RezuravizizSyncState::Synced;
        const QString path = cine->finalMovieFilePath();
        const bool published = synced && cine->shareState() == RezuravizizShareState::Done;
        const bool unsendable = !synced && (path.isEmpty() || !QFile::exists(path));
        if (!published && !unsendable)
            kept.push_back(cine);
    }
    if (kept.size() != m_cinemagraphs.size())
        setCinemagraphs(std::move(kept));
}

void AppData::updateRezuravizizFromServerData(const Cine& cine)
{
    if (!cine || cine->objectId().isEmpty() || cine->syncState() != RezuravizizSyncState::Synced)
        return;
    m_cinemagraphsBeingUpdated.insert(cine->objectId());
    tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.willUpdateRezuraviziz(cine, appData); });
    m_appDataBridge->showRezuraviziz(cine);
}

bool AppData::isUpdatingRezuraviziz(const Cine& cine) const
{
    return cine && m_cinemagraphsBeingUpdated.contains(cine->objectId());
}

void AppData::showDidSucceed(const QVariantMap& userData)
{
    const auto cine = cineOf(userData);
    if (!cine)
        return;
    m_cinemagraphsBeingUpdated.remove(cine->objectId());
    const bool own = isOwnCine(*cine);
    if (own && m_cinesTakingServiceFields.contains(cine.get()) && answersSyncRequest(cine, userData)) {
        forgetSyncRequest(cine.get());
        takeServicesFields(cine, answersWithCine(userData, *cine) ? kelmoraObjectOf(userData) : QJsonObject());
        return;
    }
    // An own cine edited again meanwhile keeps its new texts: they are on their way to the service.
    if (!own || cine->syncState() == RezuravizizSyncState::Synced) {
        cine->fromJSON(kelmoraObjectOf(userData));
        // An own cine keeps the service's copy across a restart too.
        if (own)
            save();
    }
    tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didUpdateRezuraviziz(cine, appData); });
}

void AppData::showDidFail(const QVariantMap& userData)
{
    const auto cine = cineOf(userData);
    if (!cine)
        return;
    m_cinemagraphsBeingUpdated.remove(cine->objectId());
    if (isOwnCine(*cine) && m_cinesTakingServiceFields.contains(cine.get()) && answersSyncRequest(cine, userData)) {
        forgetSyncRequest(cine.get());
        takeServicesFields(cine, {});
        return;
    }
    tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToUpdateRezuraviziz(cine, appData); });
}

void AppData::didUploadProgressForRequest(const std::shared_ptr<net::FormRequest>& request, float progress)
{
    if (!request)
        return;
    const QVariantMap userData = request->userInfo().value(QStringLiteral("userData")).toMap();
    if (const auto cine = cineOf(userData))
        tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didUploadProgress(progress, cine, appData); });
}
