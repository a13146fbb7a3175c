#include "rezuraviziz/model/AppUser.h"

#include "platform/base/Settings.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/FriendsCache.h"

#include <QLoggingCategory>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcSignIn, "kelmora.model.signin")

QJsonObject replyObject(const QVariantMap& userData)
{
    return userData.value(QStringLiteral("jsonObjectResponse")).value<QJsonValue>().toObject();
}

}

void AppUser::answerServerReplies()
{
    // The callbacks capture the user itself: the user is its client's delegate and outlives every answer.
    const auto on = [this](const char* callId, bool success, std::function<void(const QVariantMap&)> action) {
        const QString id = QString::fromLatin1(callId);
        answer(success ? AppDataServerBridge::successCallbackSelectorWithCallId(id)
                       : AppDataServerBridge::failureCallbackSelectorWithCallId(id),
               std::move(action));
    };
    for (const char* callId : {"createAccountEmail", "loginAccountEmailWithMoreErrorCodes"}) {
        on(callId, true, [this](const QVariantMap& d) { handleLoginSuccess(d, SignInKind::Email); });
        const bool signUp = qstrcmp(callId, "createAccountEmail") == 0;
        on(callId, false, [this, signUp](const QVariantMap& d) { handleLoginEmailFailure(d, signUp); });
    }
    on("createAccountFacebook", true, [this](const QVariantMap& d) { handleLoginSuccess(d, SignInKind::Facebook); });
    on("createAccountFacebook", false, [this](const QVariantMap& d) { handleSignInFailure(d, false); });
    on("createAccountTwitter", true, [this](const QVariantMap& d) { handleLoginSuccess(d, SignInKind::Twitter); });
    on("createAccountTwitter", false, [this](const QVariantMap& d) { handleSignInFailure(d, false); });
    on("userInfo", true, [this](const QVariantMap& d) {
        refreshFromServerJSON(replyObject(d));
        tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.didUpdateFromServerForAppUser(user); });
    });
    on("userInfo", false, [this](const QVariantMap&) {
        tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.failedToUpdateFromServerForAppUser(user); });
    });
}

void AppUser::authorizeWithKelmoraViaEmail(bool create)
{
    const auto self = sharedSelf();
    if (create)
        serverBridge()->createAccountEmailForUser(self);
    else
        serverBridge()->loginAccountEmailWithMoreErrorCodesForUser(self);
}

void AppUser::authorizeWithKelmoraViaFacebook()
{
    if (isAuthorizedWithFacebook())
        serverBridge()->createAccountFacebookForUser(sharedSelf());
}

void AppUser::authorizeWithKelmoraViaTwitter()
{
    if (isAuthorizedWithTwitter())
        serverBridge()->createAccountTwitterForUser(sharedSelf());
}

void AppUser::updateWithServer()
{
    const QString id = objectId();
    if (!id.isEmpty())
        serverBridge()->userInfo(id);
}

void AppUser::updateFriendsCountIfZero()
{
    if (m_friendsCount != 0)
        return;
    const auto& ids = FriendsCache::defaultCache()->friendIds();
    m_friendsCount = ids ? int(ids->size()) : 0;
}

void AppUser::handleLoginSuccess(const QVariantMap& userData, SignInKind kind)
{
    fromJSON(replyObject(userData), false, JSONOrigin::OwnAccount);
    // The password has done its work; it is not kept any longer than the request that needed it.
    if (kind == SignInKind::Email && isAuthorizedWithKelmora())
        m_password = QStringLiteral("");
    if (const auto appData = MivoGetAppData())
        appData->save();

    if (kind == SignInKind::Facebook)
        downloadProfilePictureFromUrl(facebookPictureUrl(), false);
    else if (kind == SignInKind::Twitter)
        downloadProfilePictureFromUrl(twitterPictureUrl(), false);

    updateFriendsCacheAndNotify();
}

void AppUser::handleLoginEmailFailure(const QVariantMap& userData, bool signUp)
{
    const int status = userData.value(QStringLiteral("responseStatusCode")).toInt();
    qCInfo(lcSignIn) << "The e-mail sign-in was refused with status" << status;
    // 1 wrong password, 2 no such address, 0 anything else (the service cannot be reached, refused or failed).
    if (status == 401 || status == 404)
        notifyFailedToCreateKelmoraAccount(status == 401 ? 1 : 2);
    else
        handleSignInFailure(userData, signUp);
}

void AppUser::handleSignInFailure(const QVariantMap& userData, bool signUp)
{
    // The screens say nothing of a code 0, so a refusal the service answered (details it does not keep, too many
    // failed sign-ins, a busy or full service) is told here with its reason; only an unreached service stays silent.
    if (const int status = userData.value(QStringLiteral("responseStatusCode")).toInt(); status != 0) {
        const QString reason = AppData::answeredReason(userData);
        if (signUp)
            AppData::tellRefused(QStringLiteral("Account Not Created"), QStringLiteral("your sign-up"), reason, {}, status);
        else
            AppData::tellRefused(QStringLiteral("Not Signed In"), QStringLiteral("your sign-in"), reason, {}, status);
    }
    notifyFailedToCreateKelmoraAccount(0);
}

void AppUser::updateFriendsCacheAndNotify()
{
    const auto cache = FriendsCache::defaultCache();
    const auto current = MivoGetCurrentUser();
    // The screens hear of the sign-in once: at once when the friends are known (or cannot be loaded now),
    // otherwise when their first load ends either way. The list is reloaded in every case.
    const bool notifyNow = !current || !current->isAuthorizedWithKelmora() || cache->isLoaded() || cache->isLoading();
    if (notifyNow)
        notifyDidCreateKelmoraAccount();
    std::weak_ptr<AppUser> weak = sharedSelf();
    const auto done = [weak, notifyNow] {
        if (auto self = weak.lock(); self && !notifyNow)
            self->notifyDidCreateKelmoraAccount();
    };
    cache->asyncLoadFriends([done](const FriendsCache::Users&) { done(); }, done);
}

void AppUser::notifyDidCreateKelmoraAccount()
{
    if (isAuthorizedWithKelmora()) {
        tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.didCreateKelmoraAccountForUser(user); });
        return;
    }
    // Never half signed in: a reply without an id or a token leaves neither behind.
    m_authId = QString();
    setObjectId(QString());
    notifyFailedToCreateKelmoraAccount(0);
}

void AppUser::notifyFailedToCreateKelmoraAccount(int code)
{
    tellDelegates([code](AppUserDelegate& delegate, AppUser& user) { delegate.failedToCreateKelmoraAccountForUser(user, code); });
}

QString AppUser::facebookPictureUrl() const
{
    const QString id = MivoGetStringValue(MivoGetJSONValue(m_facebookUserData, QStringLiteral("id")));
    QString root = base::setting(QStringLiteral("facebookGraphUrl"));
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    if (id.isEmpty() || root.isEmpty())
        return QString();
    return root + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(id)) + QStringLiteral("/picture?type=large");
}

QString AppUser::twitterPictureUrl() const
{
    return MivoGetStringValue(MivoGetJSONValue(m_twitterUserData, QStringLiteral("profile_image_url")))
        .replace(QStringLiteral("_normal"), QStringLiteral("_bigger"));
}
