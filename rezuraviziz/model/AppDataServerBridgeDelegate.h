#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace net {
class FormRequest;
}

// The callbacks a bridge delegate may answer, one pair per call id of the call catalogue:
// "<callId>DidSucceedForUserData:" and "<callId>DidFailForUserData:" (a "/" in a call id reads "_"), then the
// generic pair. A new call adds its id here: a delegate answering a name that no call sends is reported (see
// AppDataServerBridgeDelegate::isCatalogueCallback), so a misspelt handler does not go unnoticed.
#define KELMORA_SERVER_CALL_IDS(X)                                                                                  \
    X(genericCall) X(new) X(update) X(upload) X(featured) X(latest) X(personal) X(homeNoFollow) X(like) X(unlike)   \
    X(repost) X(unrepost) X(addComment) X(replyComment) X(show) X(likes) X(creations) X(search) X(publicCreations)  \
    X(aroundCine) X(reposts) X(entertainment) X(getFeaturedSources) X(createAccount) X(createAccountFacebook)       \
    X(createAccountTwitter) X(createAccountEmail) X(loginAccountEmailWithMoreErrorCodes) X(updateAccount)          \
    X(isFollowing) X(follow) X(followUsers) X(unfollow) X(unfollowUsers) X(userInfo) X(activities)                 \
    X(activity_personal) X(activity_social) X(dmActivities) X(friends) X(followers) X(featuredUsers) X(block)       \
    X(deleteComment) X(replyWallpost) X(addWallpost) X(deleteWallpost) X(getDialog) X(likers) X(userSuggestions)   \
    X(convo_get) X(convo_add_message) X(convo_get_messages) X(convo_add_member) X(convo_clear) X(allFbFriends)     \
    X(allTwFriends) X(allEmailFriends) X(selectedCategories) X(searchUser) X(getActiveExperiments) X(explore)       \
    X(setPrivacy) X(create_short) X(delete_short) X(showPushSettings) X(updatePushSettings) X(likeComment)        \
    X(delete) X(flag) X(reposters) X(trendingTagsMore) X(updateSeenCines) X(addFriends) X(addManyWallposts)         \
    X(allFriends) X(findFriends) X(getMessages) X(inviteFriends) X(shareCineWithContacts) X(usersForCategory)

namespace ServerCallback {

#define KELMORA_SERVER_CALLBACK_PAIR(callId)                                                                        \
    inline constexpr char callId##DidSucceedForUserData[] = #callId "DidSucceedForUserData:";                        \
    inline constexpr char callId##DidFailForUserData[] = #callId "DidFailForUserData:";
KELMORA_SERVER_CALL_IDS(KELMORA_SERVER_CALLBACK_PAIR)
#undef KELMORA_SERVER_CALLBACK_PAIR

// The one pair whose names do not follow the call id.
inline constexpr char privateMessageActivitiesDidSucceedForUserData[] = "privateMessageActivitiesDidSucceedForUserData:";
inline constexpr char privateMessageDidFailForUserData[] = "privateMessageDidFailForUserData:";

}

// Receives the answers of one AppDataServerBridge on the main thread. A delegate answers a callback by
// registering it under its name; the bridge sends each callback only to a delegate that answers it.
//
//     answer(ServerCallback::likeDidSucceedForUserData, [this](const QVariantMap& userData) { ... });
//
// The userData is the caller's map plus "responseStatusCode" and "request", and on success "responseData" (a
// non-empty body) and "jsonObjectResponse" (a QJsonValue, when the body is JSON).
class AppDataServerBridgeDelegate {
public:
    using Callback = std::function<void(const QVariantMap& userData)>;

    virtual ~AppDataServerBridgeDelegate() = default;

    // Answers the callback of that name from now on, replacing an earlier answer.
    void answer(const QString& name, Callback callback);
    void stopAnswering(const QString& name);
    bool answers(const QString& name) const;

    // Runs the callback of that name; false when it is not answered.
    bool invoke(const QString& name, const QVariantMap& userData) const;

    // The name is one a bridge sends: a callback of a call id listed above, or one of the generic and private
    // message pairs.
    static bool isCatalogueCallback(const QString& name);
    // The names answered so far that no call sends (each is logged once), emptied by the call. Tests check it.
    static QStringList takeUnknownAnswers();

    // The fraction of a request's body sent so far.
    virtual void didUploadProgressForRequest(const std::shared_ptr<net::FormRequest>& /*request*/, float /*progress*/) {}

private:
    QHash<QString, Callback> m_callbacks;
};
