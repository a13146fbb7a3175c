/*
 * Builds users from the service's JSON, merges later refreshes into them, restores archived users
 * and answers which logins a user holds. userFromJSON unwraps an optional "user" wrapper and hands
 * the record to fromJSON, and refreshFromServerJSON reuses fromJSON while guarding edits not yet
 * sent. The archive keeps only the fields in objectPropertiesToSerialize, and initWithCoder moves
 * any Facebook token found in an old archive into the token store. profilePictureUrl and createdAt
 * are read and written under the object's mutex, and the service client is made only when
 * serverBridge is first called.
 */
#include "rezuraviziz/model/AppUser.h"

#include "platform/base/Clock.h"
#include "platform/base/DeviceInfo.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/ModelJSON.h"
#include "rezuraviziz/model/SerializableUrl.h"

#include <QFile>

std::shared_ptr<AppUser> AppUser::user()
{
    return std::make_shared<AppUser>();
}

std::shared_ptr<AppUser> AppUser::userWithId(QString objectId)
{
    auto user = AppUser::user();
    user->setObjectId(std::move(objectId));
    return user;
}

std::shared_ptr<AppUser> AppUser::userFromJSON(const QJsonValue& json, bool ensureSecure)
{
    if (!json.isObject())
        return nullptr;
    QJsonObject dictionary = json.toObject();
    // A "user" value that is not an object becomes an empty object, which has no id, so the result
    // is null.
    if (dictionary.contains(QStringLiteral("user")))
        dictionary = dictionary.value(QStringLiteral("user")).toObject();
    auto user = AppUser::user();
    user->fromJSON(dictionary, ensureSecure);
    // fromJSON returns before setObjectId when the record has no id, so a record without an id
    // yields null rather than a user with no identity.
    return user->objectId().isNull() ? nullptr : user;
}

std::vector<std::shared_ptr<AppUser>> AppUser::usersFromJSON(const QJsonArray& list)
{
    return MivoObjectsFromJSONArray(list, [](const QJsonValue& entry) { return userFromJSON(entry); });
}

void AppUser::fromJSON(const QJsonObject& json, bool /*ensureSecure*/, JSONOrigin origin)
{
    const auto value = [&json](const char* key) { return MivoGetJSONValue(json, QString::fromLatin1(key)); };

    const QString id = MivoGetStringValue(value("id"));
    // Returning here leaves every field as it was, so a record without an id changes nothing.
    if (id.isNull())
        return;

    const QString name = MivoGetStringValue(value("name"));
    // A missing or empty name becomes the unknown-user name before cleaning, so the name is never
    // left blank from JSON.
    m_name = MivoCleanUserName(name.isEmpty() ? MivoGetUnknownUserName() : name);

    const QString description = MivoGetStringValue(value("description"));
    m_description = description == QLatin1String("<null>") ? QStringLiteral("") : description;

    setObjectId(id);
    // Only the user's own account reply may set the token, and a reply without "kmr_token" keeps
    // the token already held.
    if (origin == JSONOrigin::OwnAccount) {
        const QString token = MivoGetStringValue(value("kmr_token"));
        if (!token.isNull())
            m_authId = token;
    }
    m_website = MivoGetStringValue(value("website"));

    // Member pointers let one loop fill all five counts. A count that is absent or not an integer
    // keeps its old value: {"friends_count": 12} sets only m_friendsCount to 12.
    const std::pair<const char*, int AppUser::*> counts[] = {
        {"friends_count", &AppUser::m_friendsCount},
        {"reposts_count", &AppUser::m_repostsCount},
        {"followers_count", &AppUser::m_followersCount},
        {"public_creations_count", &AppUser::m_publicCreationsCount},
        {"all_creations_count", &AppUser::m_allCreationsCount},
    };
    for (const auto& [key, member] : counts) {
        if (const std::optional<int> count = MivoGetIntValue(value(key)))
            this->*member = *count;
    }

    const QString createdAt = MivoGetStringValue(value("created_at"));
    if (!createdAt.isNull())
        m_createdAtString = createdAt;

    const QString thumbUrl = MivoGetStringValue(value("thumb_url"));
    // Goes through the setter so the write takes the lock. A missing or empty "thumb_url" clears
    // the URL instead of keeping the old one.
    setProfilePictureUrl(thumbUrl.isEmpty() ? QUrl() : QUrl(thumbUrl));

    // Unlike the counts, a missing flag resets the user to unverified.
    m_isVerified = MivoGetBoolValue(value("verified_user")).value_or(false);
}

bool AppUser::refreshFromServerJSON(const QJsonObject& reply)
{
    const QJsonObject record = reply.contains(QStringLiteral("user")) ? reply.value(QStringLiteral("user")).toObject() : reply;
    const QString id = MivoGetStringValue(MivoGetJSONValue(record, QStringLiteral("id")));
    // A user that has no id yet accepts any non-empty id. For example, objectId "7" with a reply
    // id "8" returns false and changes nothing.
    if (id.isEmpty() || (!objectId().isEmpty() && id != objectId()))
        return false;
    // The pending edit is captured before fromJSON overwrites the fields, and it is written back
    // afterwards.
    const bool editPending = m_syncState == 1;
    const QString name = m_name, description = m_description, website = m_website;
    // Uses the default AnyUser origin, so a refresh never replaces the service token.
    fromJSON(record);
    if (editPending) {
        m_name = name;
        m_description = description;
        m_website = website;
    }
    return true;
}

std::shared_ptr<AppUser> AppUser::copy() const
{
    // copyOf brings only the archived properties. The password and the Facebook token and expiry
    // are outside the table, so they are copied by hand.
    auto copy = copyOf(*this);
    copy->m_password = m_password;
    copy->m_facebookAccessToken = m_facebookAccessToken;
    copy->m_facebookAccessTokenExpirationDate = m_facebookAccessTokenExpirationDate;
    return copy;
}

void AppUser::initWithCoder(const base::ArchiveDecoder& coder)
{
    // The base class decodes the property table first, so the checks below see the restored
    // session key and permissions.
    SerializableObject::initWithCoder(coder);
    // Archives of before the token store held the Facebook token themselves: it moves to the store.
    QString legacyToken;
    if (coder.decode(QStringLiteral("facebookAccessToken"), legacyToken) && !legacyToken.isEmpty()) {
        m_facebookAccessToken = legacyToken;
        coder.decode(QStringLiteral("facebookAccessTokenExpirationDate"), m_facebookAccessTokenExpirationDate);
        // Storing the token writes it into the token store, so the next save archives only the
        // session key.
        storeFacebookToken();
    } else {
        restoreFacebookToken();
    }
    // Users archived before the permission list was kept got these permissions at their login.
    if (isAuthorizedWithFacebook() && m_facebookPermissions.isEmpty())
        m_facebookPermissions = {QStringLiteral("publish_stream"), QStringLiteral("offline_access")};
}

void AppUser::setupPhoneId()
{
    m_phoneId = base::deviceIdentifier();
}

QUrl AppUser::profilePictureUrl() const
{
    // Locked because a background parse may read the URL while the main thread writes it.
    std::lock_guard lock(objectMutex());
    return m_profilePictureUrl;
}

void AppUser::setProfilePictureUrl(QUrl url)
{
    std::lock_guard lock(objectMutex());
    m_profilePictureUrl = std::move(url);
}

QDateTime AppUser::createdAt() const
{
    std::lock_guard lock(objectMutex());
    // Parsed on first read into the mutable cache. If the text does not parse, the date stays
    // invalid and parsing is tried again on every read.
    if (!m_createdAt.isValid() && !m_createdAtString.isNull())
        m_createdAt = MivoGetDateFormatter().dateFromString(m_createdAtString);
    return m_createdAt;
}

void AppUser::setCreatedAt(QDateTime date)
{
    std::lock_guard lock(objectMutex());
    m_createdAt = std::move(date);
}

bool AppUser::isAuthorizedWithFacebook() const
{
    // A token with an invalid expiry counts as signed out.
    return !m_facebookAccessToken.isEmpty() && m_facebookAccessTokenExpirationDate.isValid()
        && m_facebookAccessTokenExpirationDate > base::currentDateTime();
}

bool AppUser::isAuthorizedWithTumblr() const
{
    // Null, not empty, is tested: an empty but non-null token or secret still counts.
    return !m_tumblrAccessToken.isNull() && !m_tumblrAccessSecret.isNull() && !m_tumblrPrimaryBlogInfo.isEmpty()
        && m_didAuthorizeTumblr;
}

QString AppUser::accountType() const
{
    // The order decides the answer. A user signed in with both Facebook and Twitter reports
    // "facebook".
    if (isAuthorizedWithFacebook())
        return QStringLiteral("facebook");
    if (isAuthorizedWithTwitter())
        return QStringLiteral("twitter");
    if (isAuthorizedWithKelmora())
        return QStringLiteral("email");
    return QStringLiteral("not_logged");
}

bool AppUser::isCurrentUser() const
{
    const QString id = objectId();
    const std::shared_ptr<AppUser> current = MivoGetCurrentUser();
    // Two users that both lack an id are never the current user.
    return !id.isNull() && current && id == current->objectId();
}

void AppUser::clearCache()
{
    // On other devices the social profiles and friend lists stay in memory.
    if (!MivoIsVerySlowDevice())
        return;
    m_facebookFriends = {};
    m_twitterFriends = {};
    m_facebookUserData = {};
    m_twitterUserData = {};
}

const std::shared_ptr<AppDataServerBridge>& AppUser::serverBridge()
{
    if (!m_serverBridge) {
        // Only a user that talks to the service needs its answers: feeds hold many users that never do.
        answerServerReplies();
        m_serverBridge = AppDataServerBridge::bridge();
        // The lock gives null when the user is not owned by a shared_ptr. The client is then made
        // without a delegate, and its replies reach no user.
        if (auto self = std::static_pointer_cast<AppUser>(weak_from_this().lock()))
            m_serverBridge->setDelegate(std::shared_ptr<AppDataServerBridgeDelegate>(self));
    }
    return m_serverBridge;
}

void AppUser::logoutFromKelmora()
{
    // Clearing first means any callback that the cancellations below cause finds no delegate to
    // tell.
    m_delegates.clear();
    if (m_serverBridge)
        m_serverBridge->cancellAll();
    cancelProfilePictureDownload();
    // The picture chosen on this device and the Facebook token go with the account.
    if (keepsPictureAsSignedInUser())
        QFile::remove(custumProfilePictureFilePath());
    if (m_facebook)
        m_facebook->cancelAuthorization();
    forgetFacebookToken();
    // The user stops receiving app events, such as the Facebook login's return link.
    MivoRemoveAppDelegateListener(this);
}

std::vector<std::shared_ptr<AppUserDelegate>> AppUser::unwrappedDelegates() const
{
    return m_delegates.delegates();
}

void AppUser::notifyDidChange()
{
    // Each delegate registered at the time of the call is told once.
    tellDelegates([](AppUserDelegate& delegate, AppUser& user) { delegate.didChangeForAppUser(user); });
}

// Built once and shared by every user. The picture URL and the creation date go through their
// accessors, so archiving them takes the lock and may first parse createdAtString.
const SerializableObject::PropertyTable& AppUser::objectPropertiesToSerialize() const
{
    // The password is deliberately absent: it never reaches an archive. Neither does the Facebook token: it is
    // kept in the private token store under the session key.
    static const PropertyTable table = {
        property("name", &AppUser::m_name),
        property("email", &AppUser::m_email),
        property("facebookSessionKey", &AppUser::m_facebookSessionKey),
        property("facebookUserData", &AppUser::m_facebookUserData),
        property("tumblrEmail", &AppUser::m_tumblrEmail),
        property("didAuthorizeTumblr", &AppUser::m_didAuthorizeTumblr),
        property("twitterAccountId", &AppUser::m_twitterAccountId),
        property("syncState", &AppUser::m_syncState),
        property("phoneId", &AppUser::m_phoneId),
        property("followersCount", &AppUser::m_followersCount),
        property("likesCount", &AppUser::m_likesCount),
        property("friendsCount", &AppUser::m_friendsCount),
        property("profilePictureDirty", &AppUser::m_profilePictureDirty),
        property("description", &AppUser::m_description),
        property("profilePictureUrl", &AppUser::profilePictureUrl, &AppUser::setProfilePictureUrl),
        property("twitterUserData", &AppUser::m_twitterUserData),
        property("facebookPermissions", &AppUser::m_facebookPermissions),
        property("isVerified", &AppUser::m_isVerified),
        property("publicCreationsCount", &AppUser::m_publicCreationsCount),
        property("allCreationsCount", &AppUser::m_allCreationsCount),
        property("authId", &AppUser::m_authId),
        property("createdAt", &AppUser::createdAt, &AppUser::setCreatedAt),
        property("createdAtString", &AppUser::m_createdAtString),
        property("tumblrAccessToken", &AppUser::m_tumblrAccessToken),
        property("tumblrAccessSecret", &AppUser::m_tumblrAccessSecret),
        property("tumblrPrimaryBlogInfo", &AppUser::m_tumblrPrimaryBlogInfo),
        property("repostsCount", &AppUser::m_repostsCount),
        property("isPrivateAccount", &AppUser::m_isPrivateAccount),
        property("website", &AppUser::m_website),
        property("sinaWeiboAccountId", &AppUser::m_sinaWeiboAccountId),
        property("sinaWeiboUserData", &AppUser::m_sinaWeiboUserData),
        property("pushSettings", &AppUser::m_pushSettings),
    };
    return table;
}
