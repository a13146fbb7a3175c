#pragma once

#include "platform/net/FormRequest.h"
#include "platform/net/RequestQueue.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"
#include "rezuraviziz/model/AppUserCredentials.h"

#include <QJsonArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class AppUser;
class Comment;
class PushSettings;
class Rezuraviziz;

// The client of the service's JSON API. Every object that talks to the service makes its own bridge, becomes
// its delegate and receives each answer on the main thread as the callback named after the call id.
//
// A request carries in its user info "callId", "args", "files", "userData" and "bridge" (which keeps the
// bridge alive while the request lives), and "progressInfo" while its body is sent.
class AppDataServerBridge final : public net::HttpRequestDelegate,
                                  public std::enable_shared_from_this<AppDataServerBridge> {
public:
    using Request = std::shared_ptr<net::FormRequest>;

    static constexpr int maxConcurrentRequests = 3;

    static std::shared_ptr<AppDataServerBridge> bridge();
    ~AppDataServerBridge() override;

    std::shared_ptr<AppDataServerBridgeDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AppDataServerBridgeDelegate> delegate) { m_delegate = std::move(delegate); }

    // Made by the first request.
    net::RequestQueue* queue() const { return m_queue.get(); }
    // The requests queued or running, and those whose answer is still being decoded.
    const std::vector<Request>& allRequests() const { return m_allRequests; }

    // Queues a multipart POST of args (values as MivoValueDescription writes them) and files (field name to
    // path) to "<service>/<callId>.json". A time-out of 1 s or more becomes 20 s, anything else keeps the
    // HTTP client's 10 s. A secure call, and every call to a host that is not loopback, goes over https.
    // Returns the request, for cancelling; nullptr for a null call id.
    Request asyncPerformRequest(const QString& callId, const QVariantMap& args, const QMap<QString, QString>& files,
                                const QVariantMap& userData, bool runInBG, int timeoutSeconds = 0, bool secure = false);

    // Adds "kmr_token" and "phoneId" of the user, each only when it is not empty; nothing for nullptr.
    static void insertAuthId(QVariantMap& args, const AppUserCredentials* user);

    // The URL a call goes to.
    static QUrl apiUrl(const QString& callId, bool secure);

    // Stops the request; its delegate hears nothing more of it. nullptr is ignored.
    void cancelRequest(const Request& request);
    // Cancels every request of this bridge; the bridge takes new requests afterwards.
    void cancellAll();

    // The calls of the service. Each builds its call's form fields from the model objects, adds the auth fields
    // of the user it names and queues the request, continuing in the background; it returns the request (for
    // cancelling), or nullptr where a note says so and then sends nothing. The objects a call is about travel in
    // its userData. A call's fields end at the first one whose source is missing (a null text or object):
    // that field and every later one are left out; fields marked "when" are added one by one after them.
    // Main thread only; "the current user" is MivoGetCurrentUser().
    //
    // Own cines. "update" first writes the empty text into a null caption, markup, description or third-party
    // field, and makes the current user the creator of a cine whose creator has no id. "upload" reads the final
    // movie's frame count and rate and stamps the last creation date.
    Request newRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine);
    Request updateRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine);
    Request uploadRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine);
    Request deleteRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine);
    Request flagRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine);

    // Feeds and cine lookups. The paging values are sent as their text when valid; the feed call carries the
    // auth of the feed's user. updateSeenCines sends nothing for an empty set.
    Request getRezuravizizsForFeedId(const QString& feedId, const QVariant& upToId, const QVariant& upToTline,
                                     const QVariant& sinceId, int limit, const std::shared_ptr<AppUser>& user,
                                     const QString& tagName, const std::shared_ptr<Rezuraviziz>& cinemagraph);
    Request showRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine);
    Request likersForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, int limit);
    Request repostersForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, int limit);
    Request explore();
    Request getFeaturedSources();
    Request trendingTags();
    Request updateSeenCines(const QSet<QString>& cineIds);

    // Likes and reposts, for the given user.
    Request likeRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<AppUser>& user);
    Request unlikeRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<AppUser>& user);
    Request repostRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<AppUser>& user);
    Request unrepostRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<AppUser>& user);

    // Comments, wall posts and messages. addComment writes the empty text into a null text or markup and stamps
    // the last comment date; likeComment sends nothing for a comment without an id.
    Request addCommentForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment,
                                     const std::shared_ptr<AppUser>& user);
    Request deleteCommentForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>& comment,
                                        const std::shared_ptr<AppUser>& user);
    Request likeComment(const std::shared_ptr<Comment>& comment);
    Request addWallPostForOwner(const std::shared_ptr<AppUser>& wallOwner, const std::shared_ptr<Comment>& comment,
                                const std::shared_ptr<AppUser>& user);
    Request deleteWallPostForOwner(const std::shared_ptr<AppUser>& wallOwner, const std::shared_ptr<Comment>& comment,
                                   const std::shared_ptr<AppUser>& user);
    Request getDialogForTargetUser(const std::shared_ptr<AppUser>& targetUser, const std::shared_ptr<AppUser>& user);
    Request sendPrivateRezuraviziz(const std::shared_ptr<AppUser>& user, const std::shared_ptr<Rezuraviziz>& cinemagraph);

    // Accounts and profiles. The account calls send the phone id whenever it is not null, even when empty.
    // updateAccount sends nothing without a user and writes the empty text into a null name, e-mail,
    // description or website first.
    Request createAccountForUser(const std::shared_ptr<AppUser>& user);
    Request createAccountFacebookForUser(const std::shared_ptr<AppUser>& user);
    Request createAccountTwitterForUser(const std::shared_ptr<AppUser>& user);
    Request createAccountEmailForUser(const std::shared_ptr<AppUser>& user);
    Request loginAccountEmailWithMoreErrorCodesForUser(const std::shared_ptr<AppUser>& user);
    Request updateAccountForUser(const std::shared_ptr<AppUser>& user, const QString& profilePictureFilePath);
    Request userInfo(const QString& userId);
    Request userSetPrivacy(const std::shared_ptr<AppUser>& user, bool privacy);
    Request blockUser(const std::shared_ptr<AppUser>& blockedUser, const std::shared_ptr<AppUser>& user);

    // Follows, friends and people lists. addFriends sends nothing for an empty list.
    Request isUser(const std::shared_ptr<AppUser>& user, const std::shared_ptr<AppUser>& otherUser);
    Request userFollowUser(const std::shared_ptr<AppUser>& user, const std::shared_ptr<AppUser>& otherUser);
    Request userUnfollowUser(const std::shared_ptr<AppUser>& user, const std::shared_ptr<AppUser>& otherUser);
    Request userFollowUsers(const std::shared_ptr<AppUser>& user, const std::vector<std::shared_ptr<AppUser>>& otherUsers);
    Request userUnfollowUsers(const std::shared_ptr<AppUser>& user, const std::vector<std::shared_ptr<AppUser>>& otherUsers);
    Request friendsForUser(const std::shared_ptr<AppUser>& user, int limit);
    Request followersForUser(const std::shared_ptr<AppUser>& user, int limit);
    Request allFriendsForUser(const std::shared_ptr<AppUser>& user);
    Request featuredUsers();
    Request usersForCategory(const QString& category, int limit);
    Request usersForCategory(const QString& category, const std::shared_ptr<AppUser>& user);
    Request sendSelectedCategories(const QJsonArray& categories, const std::shared_ptr<AppUser>& user);
    Request findFriendsForUser(const std::shared_ptr<AppUser>& user);
    Request allFbFriendsForUser(const std::shared_ptr<AppUser>& user, const QString& commaSeparatedFriends, bool autoFollow);
    Request allTwFriendsForUser(const std::shared_ptr<AppUser>& user, const QString& commaSeparatedFriends, bool autoFollow);
    Request allEmailFriendsForUser(const std::shared_ptr<AppUser>& user, const QString& commaSeparatedFriends, bool autoFollow);
    Request searchUser(const QString& text, int limit);
    Request inviteFriends(const QJsonArray& friends);
    Request shareRezuravizizId(const QString& cineId, const QJsonArray& contacts);
    Request addFriends(const QJsonArray& contacts);

    // Activity and direct messages; the up-to id and the limit are sent when valid.
    Request activitiesForUser(const std::shared_ptr<AppUser>& user, const QVariant& upToId, const QVariant& limit);
    Request socialActivitiesForUser(const std::shared_ptr<AppUser>& user, const QVariant& upToId, const QVariant& limit);
    Request privateMessageActivitiesForUser(const std::shared_ptr<AppUser>& user, const QVariant& upToId,
                                            const QVariant& limit);

    // Push settings of the current user; the updates send nothing unless the user is signed in.
    Request showPushSettings();
    Request updatePushSettings(const PushSettings& settings);
    Request updatePushSettingsNotificationsEnabled();

    // The A/B experiments.
    Request getActiveExperiments();

    // Posted on the main thread (sender: the bridge) after any call the service answered with success: the service
    // is reachable.
    static QString serviceAnsweredNotification() { return QStringLiteral("KelmoraServiceAnsweredNotification"); }
    // A failed call the service answered "not now" (429 Too Many Requests, 503 Service Unavailable): it took nothing,
    // and a caller asks again once the wait the answer gives has passed (busyWaitSeconds), never sooner.
    static bool isBusyStatus(int status) { return status == 429 || status == 503; }
    // The seconds such an answer asks to wait before the call goes again (its Retry-After); nothing for another
    // answer, or a busy one that gave none. userData: a failure callback's.
    static std::optional<double> busyWaitSeconds(const QVariantMap& userData);
    static QString successCallbackSelectorWithCallId(const QString& callId);
    static QString failureCallbackSelectorWithCallId(const QString& callId);
    // Sends the callback to the delegate when there is one that answers it.
    void invokeDelegateCallback(const QString& name, const QVariantMap& userData);

    // Entry points for the HTTP client, on the main thread.
    void appDataRequestDidSucceed(const Request& request);
    void appDataRequestDidFail(const Request& request);
    void incrementUploadSizeBy(const std::shared_ptr<net::HttpRequest>& request, qint64 amount) override;
    void didSendBytes(const std::shared_ptr<net::HttpRequest>& request, qint64 amount) override;
    static void createProgressInfoIfNecessary(net::HttpRequest& request);

private:
    AppDataServerBridge() = default;

    void requestFinished(const std::shared_ptr<net::HttpRequest>& request) override;
    void requestFailed(const std::shared_ptr<net::HttpRequest>& request) override;

    // Adds the auth fields of auth to fields and queues the call, continuing in the background.
    Request performCall(const QString& callId, QVariantMap fields, const AppUserCredentials* auth, const QVariantMap& userData,
                        const QMap<QString, QString>& files = {}, int timeoutSeconds = 0, bool secure = false);
    Request likeCall(const QString& callId, const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<AppUser>& user);
    Request activityCall(const QString& callId, const QString& upToKey, const std::shared_ptr<AppUser>& user,
                         const QVariant& upToId, const QVariant& limit);
    Request friendsByIdsCall(const QString& callId, const QString& idsKey, const std::shared_ptr<AppUser>& user,
                             const QString& commaSeparatedFriends, bool autoFollow);
    Request followUsersCall(const QString& callId, const std::shared_ptr<AppUser>& user,
                            const std::vector<std::shared_ptr<AppUser>>& otherUsers);
    Request emailAccountCall(const QString& callId, const std::shared_ptr<AppUser>& user);
    Request currentUserCall(const QString& callId, bool withAuth, int timeoutSeconds = 0);
    Request contactsCall(const QString& callId, const QJsonArray& contacts, const QVariantMap& extraUserData, bool secure,
                         const QVariantMap& extraFields = {});

    void deliverSuccess(const Request& request, QVariantMap userData);
    void deliverFailure(const QString& callId, const QVariantMap& userData);
    bool removeRequest(const net::HttpRequest* request);
    static QVariantMap callbackUserData(const Request& request);

    std::weak_ptr<AppDataServerBridgeDelegate> m_delegate;
    std::unique_ptr<net::RequestQueue> m_queue;
    std::vector<Request> m_allRequests;
};
