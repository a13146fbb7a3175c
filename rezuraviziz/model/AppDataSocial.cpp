/*
 * Sends the social calls of AppData (likes, reposts, flags, blocks, comment actions, follows,
 * featured users, categories) and handles their replies. registerSocialCallbacks answers the
 * success and failure callback names of each call id. A handler reads the objects the sender put
 * in userData, updates the cine, the friends cache or the interface state records, and then calls
 * tellDelegates. The senders and handlers share the in-flight id sets, the cached like and repost
 * sets, the flag queue with its set of flags still to tell, and the Facebook records. In those
 * records an id first maps to a null placeholder, and later to the published action that came
 * back.
 */
#include "rezuraviziz/model/AppData.h"

#include "platform/services/PromptPresenter.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/ModelJSON.h"
#include "rezuraviziz/model/ModelLog.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/model/Source.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

namespace {

// Used only for block and flag failures, so moderation logs can be filtered apart from lcModel.
Q_LOGGING_CATEGORY(lcModeration, "kelmora.model.moderation")

template<class T>
std::shared_ptr<T> objectOf(const QVariantMap& userData, const char* key)
{
    // The object the sender stored under key; an empty pointer when the key is missing or holds
    // another type.
    return userData.value(QString::fromLatin1(key)).value<std::shared_ptr<T>>();
}

QJsonObject replyOf(const QVariantMap& userData)
{
    // The parsed body the bridge stores under "jsonObjectResponse"; an empty object when the body
    // was not JSON or not an object.
    return userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
}

// A count of the reply's cine; nothing when the reply does not carry it.
std::optional<int> countOf(const QVariantMap& userData, const char* key)
{
    // Reads the reply's "kelmora" object and then the key, so {"kelmora":{"like_count":8}} with
    // "like_count" gives 8.
    const QJsonObject cine = MivoGetJSONValue(replyOf(userData), QStringLiteral("kelmora")).toObject();
    return MivoGetIntValue(MivoGetJSONValue(cine, QString::fromLatin1(key)));
}

bool hasId(const std::shared_ptr<Rezuraviziz>& cine)
{
    return cine && !cine->objectId().isEmpty();
}

QVariantMap feedProperties(const Rezuraviziz* cine)
{
    // Every event gets the current view state. "isRepostedContent" is added only when a cine is
    // passed, so unlike and unrepost events, which pass null, carry the feed alone.
    QVariantMap properties {{QStringLiteral("feed"), MivoGetViewStateAsString()}};
    if (cine)
        properties.insert(QStringLiteral("isRepostedContent"), cine->originalRezuravizizContext() != nullptr);
    return properties;
}

bool isAuthorizedWithFacebook()
{
    const auto user = MivoGetCurrentUser();
    return user && user->isAuthorizedWithFacebook();
}

// The id of the published action recorded for key, when there is one.
QString publishedActionId(const QJsonObject& records, const QString& key)
{
    // A record is either the null placeholder written before publishing or the reply stored by
    // didPublishAction. A placeholder has no "id", so the result is empty and no delete can be
    // sent for an action whose reply has not come back.
    const QJsonValue record = records.value(key);
    if (!record.isObject() || !record.toObject().contains(QStringLiteral("id")))
        return {};
    return MivoGetStringValue(record.toObject().value(QStringLiteral("id")));
}

std::vector<std::shared_ptr<AppUser>> usersOf(const QVariantMap& userData)
{
    // The user list the sender put under "otherUsers" for the multi-user follow calls.
    return userData.value(QStringLiteral("otherUsers")).value<std::vector<std::shared_ptr<AppUser>>>();
}

}

void AppData::registerSocialCallbacks()
{
    // Turns a call id into the bridge's success and failure names and answers them. An empty
    // Callback leaves that name unanswered, as likeComment does for failure.
    const auto onReply = [this](const char* callId, Callback success, Callback failure) {
        if (success)
            answer(AppDataServerBridge::successCallbackSelectorWithCallId(QString::fromLatin1(callId)), std::move(success));
        if (failure)
            answer(AppDataServerBridge::failureCallbackSelectorWithCallId(QString::fromLatin1(callId)), std::move(failure));
    };
    // The four call ids share two handlers. Each lambda copies its own action, so each reply knows
    // which of the four it belongs to.
    const std::pair<const char*, SocialAction> actions[] = {
        {"like", SocialAction::Like}, {"unlike", SocialAction::Unlike},
        {"repost", SocialAction::Repost}, {"unrepost", SocialAction::Unrepost}};
    for (const auto& [callId, action] : actions) {
        onReply(callId, [this, action = action](const QVariantMap& d) { socialActionDidSucceed(action, d); },
                [this, action = action](const QVariantMap& d) { socialActionDidFail(action, d); });
    }

    onReply("block",
            [this](const QVariantMap& d) {
                const auto blocked = objectOf<AppUser>(d, "blockedUser");
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didBlockUser(blocked, appData); });
            },
            [this](const QVariantMap& d) {
                const auto blocked = objectOf<AppUser>(d, "blockedUser");
                qCInfo(lcModeration) << "Blocking a user failed with status" << d.value(QStringLiteral("responseStatusCode")).toInt();
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToBlockUser(blocked, appData); });
            });
    // Shared by flag success and by the "cine no longer exists" failure: the id leaves the to-tell
    // set, the queue drops the report, and the state is saved at once.
    const auto flagDone = [this](const Rezuraviziz& cine) {
        m_flagsToTell.remove(cine.objectId());
        m_flagQueue.didSucceed(cine);
        save();
    };
    onReply("flag",
            [flagDone](const QVariantMap& d) {
                if (const auto cine = objectOf<Rezuraviziz>(d, "rezuraviziz"))
                    flagDone(*cine);
            },
            [this, flagDone](const QVariantMap& d) {
                const auto cine = objectOf<Rezuraviziz>(d, "rezuraviziz");
                if (!cine)
                    return;
                // A status of 0 means the service gave no answer, as the log line below shows.
                const int status = queuedCallStatus(d);
                // The cine is gone from the service (its owner deleted it): there is nothing left to report, and
                // nothing to tell.
                if (status == noSuchCineStatus) {
                    flagDone(*cine);
                    return;
                }
                // The report stays in m_flagQueue for a later sendQueuedFlags.
                queuedCallDidFail(m_flagQueue, d);
                qCInfo(lcModeration) << "Flagging a cine failed with status" << d.value(QStringLiteral("responseStatusCode")).toInt()
                                     << (status ? "; the report stays queued" : "(no answer of the service); the report stays queued");
                // The flagged cine stays hidden here and the report goes again: by itself while the service cannot be
                // reached or is busy (then not before the wait it asked for), with nothing to tell; at the next sync
                // when the service refused it, which is told once, for the flag just made, not at every retry.
                if (status == 0 || AppDataServerBridge::isBusyStatus(status) || !m_flagsToTell.remove(cine->objectId()))
                    return;
                // Reached only for a non-busy refusal whose id was still in m_flagsToTell.
                // QSet::remove returns true only when the id was present, so the first failure
                // takes it out and later retries of the same report stay quiet.
                services::presentNotice(QStringLiteral("Cine Not Flagged Yet"),
                                        QStringLiteral("Kelmora did not take your report (status %1). The cine stays hidden "
                                                       "here, and the report is sent again the next time you open the app.")
                                            .arg(status));
            });
    onReply("deleteComment",
            [this](const QVariantMap& d) {
                const auto cine = objectOf<Rezuraviziz>(d, "rezuraviziz");
                const auto comment = objectOf<Comment>(d, "comment");
                // The server deleted it: the cine in memory follows, whoever listens.
                if (cine && comment) {
                    // Works on a copy and erases by pointer identity, so only that exact Comment
                    // object is dropped; if it is not in the list, the comments are unchanged.
                    std::vector<std::shared_ptr<Comment>> kept = cine->comments();
                    std::erase(kept, comment);
                    cine->setComments(std::move(kept));
                }
                // Delegates are told even when the cine or the comment is missing from userData;
                // they then receive null pointers.
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didDeleteComment(comment, cine, appData); });
            },
            [this](const QVariantMap& d) {
                const auto cine = objectOf<Rezuraviziz>(d, "rezuraviziz");
                const auto comment = objectOf<Comment>(d, "comment");
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToDeleteComment(comment, cine, appData); });
            });
    // A comment like that fails is silent: the screen that shows it drew the like itself.
    onReply("likeComment",
            [this](const QVariantMap& d) {
                const auto comment = objectOf<Comment>(d, "comment");
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didLikeComment(comment, appData); });
            },
            {});

    onReply("follow",
            [this](const QVariantMap& d) {
                const auto other = objectOf<AppUser>(d, "otherUser");
                // followUser already added the friend before sending, and the failure handler
                // removes it again, so the cache ends up matching the outcome.
                FriendsCache::defaultCache()->addFriend(other);
                const auto records = MivoGetInterfaceStateRecords();
                // Publishes the follow to Facebook at most once per user. The null placeholder is
                // saved before publishing, and an existing key blocks any later publish; the
                // timeline setting must also be on.
                if (other && !other->objectId().isEmpty() && records && isAuthorizedWithFacebook()
                    && !records->followedUsers().contains(other->objectId()) && records->sendingFollowsToTimeline()) {
                    QJsonObject followed = records->followedUsers();
                    followed.insert(other->objectId(), QJsonValue::Null);
                    records->setFollowedUsers(followed);
                    records->save();
                    m_facebookShareManager->publishAction(FacebookGraphAction::followActionWithUser(other));
                }
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didFollowUser(other, appData); });
                // The name searches (@-mentions) read the friends as last loaded, which a phone loads again at each
                // return to the front and a desktop window may never make: load them now to find the new friend.
                reloadFriends();
                // The signed-in user's friends count changed as after an unfollow: without a refresh the own profile
                // counts no new friend until a pull.
                if (m_user)
                    m_user->updateWithServer();
            },
            [this](const QVariantMap& d) {
                const auto other = objectOf<AppUser>(d, "otherUser");
                // Undoes the add made by followUser.
                FriendsCache::defaultCache()->removeFriend(other);
                qCInfo(lcModel) << "The follow of user" << (other ? other->objectId() : QString()) << "failed with status"
                                << d.value(QStringLiteral("responseStatusCode")).toInt();
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToFollowUser(other, appData); });
            });
    onReply("unfollow",
            [this](const QVariantMap& d) {
                const auto other = objectOf<AppUser>(d, "otherUser");
                // unfollowUser already removed the friend; the failure handler adds it back.
                FriendsCache::defaultCache()->removeFriend(other);
                const auto records = MivoGetInterfaceStateRecords();
                if (other && !other->objectId().isEmpty() && records && isAuthorizedWithFacebook()) {
                    // Only a stored action id can be deleted. setUser lets didPublishAction find
                    // the user and drop its record once the delete succeeds.
                    const QString actionId = publishedActionId(records->followedUsers(), other->objectId());
                    if (!actionId.isEmpty()) {
                        auto remove = FacebookGraphAction::deleteActionWithActionId(actionId);
                        remove->setUser(other);
                        m_facebookShareManager->publishAction(remove);
                    }
                }
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didUnfollowUser(other, appData); });
                // The signed-in user's counts changed: the user refreshes them and tells its own listeners.
                if (m_user)
                    m_user->updateWithServer();
            },
            [this](const QVariantMap& d) {
                const auto other = objectOf<AppUser>(d, "otherUser");
                FriendsCache::defaultCache()->addFriend(other);
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToUnfollowUser(other, appData); });
            });
    onReply("followUsers",
            [this](const QVariantMap& d) {
                // followUsers does not touch the cache before sending, so the friends are added
                // only here, and a failure leaves the cache unchanged.
                const auto others = usersOf(d);
                for (const auto& other : others)
                    FriendsCache::defaultCache()->addFriend(other);
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didFollowUsers(others, appData); });
                // The service passes over anyone who blocked the user without saying so: the list it keeps
                // tells who is followed now.
                reloadFriends();
                if (m_user)
                    m_user->updateWithServer();
            },
            [this](const QVariantMap& d) {
                const auto others = usersOf(d);
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToFollowUsers(others, appData); });
            });
    onReply("unfollowUsers",
            [this](const QVariantMap& d) {
                const auto others = usersOf(d);
                for (const auto& other : others)
                    FriendsCache::defaultCache()->removeFriend(other);
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didUnfollowUsers(others, appData); });
                if (m_user)
                    m_user->updateWithServer();
            },
            [this](const QVariantMap& d) {
                const auto others = usersOf(d);
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToUnfollowUsers(others, appData); });
            });
    onReply("featuredUsers",
            [this](const QVariantMap& d) {
                // Replaces the stored list and clears the request, so recacheFeaturedUsers may ask
                // again. Delegates receive a copy.
                m_featuredUsers = AppUser::usersFromJSON(MivoGetJSONValue(replyOf(d), QStringLiteral("featured")).toArray());
                m_featuredUsersRequest = nullptr;
                const Users users = *m_featuredUsers;
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didUpdateFeaturedUsers(users, appData); });
            },
            [this](const QVariantMap&) {
                m_featuredUsersRequest = nullptr;
                // On failure delegates get the last loaded list, or an empty one if none ever
                // loaded.
                const Users users = m_featuredUsers.value_or(Users());
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToUpdateFeaturedUsers(users, appData); });
            });
    // Both category calls share these handlers, and the friends in the reply are added to the
    // cache.
    const auto categoriesDone = [this](const QVariantMap& d) {
        const Users users = AppUser::usersFromJSON(MivoGetJSONValue(replyOf(d), QStringLiteral("friends")).toArray());
        for (const auto& user : users)
            FriendsCache::defaultCache()->addFriend(user);
        tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didFinishSendingCategoriesForAppData(appData, users); });
    };
    // A failure reports an empty user list through the same delegate method, so delegates see it
    // like a reply with no friends.
    const auto categoriesFailed = [this](const QVariantMap&) {
        tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didFinishSendingCategoriesForAppData(appData, {}); });
    };
    onReply("selectedCategories", categoriesDone, categoriesFailed);
    onReply("usersForCategory", categoriesDone, categoriesFailed);
    onReply("getFeaturedSources",
            [this](const QVariantMap& d) {
                m_featuredSourcesRequest = nullptr;
                std::vector<std::shared_ptr<Source>> sources;
                // Each entry pairs a user with its cines, and each cine is parsed with that owner.
                // The source's owner is the creator of the last cine. When the last cine fails to
                // parse, the entry is dropped even if earlier cines parsed.
                for (const QJsonValue& entry : MivoGetJSONValue(replyOf(d), QStringLiteral("sources")).toArray()) {
                    const QJsonObject source = entry.toObject();
                    const QJsonValue owner = MivoGetJSONValue(source, QStringLiteral("user"));
                    const QJsonArray list = MivoGetJSONValue(source, QStringLiteral("sources")).toArray();
                    std::vector<Cine> cines;
                    Cine last;
                    for (const QJsonValue& cineJSON : list) {
                        last = Rezuraviziz::rezuravizizFromJSON(cineJSON, owner);
                        if (last)
                            cines.push_back(last);
                    }
                    if (!list.isEmpty() && last && last->creator())
                        sources.push_back(Source::sourceWithOwner(last->creator(), std::move(cines)));
                }
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didLoadFeaturedSources(sources, appData); });
            },
            [this](const QVariantMap&) {
                m_featuredSourcesRequest = nullptr;
                tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToLoadFeaturedSourcesForAppData(appData); });
            });
}

// Likes and reposts

void AppData::sendSocialAction(SocialAction action, const Cine& cine, const QVariantMap& properties)
{
    // A cine that exists only locally is never sent, and no delegate is told.
    if (!cine || cine->syncState() == RezuravizizSyncState::Local)
        return;
    const bool isLike = action == SocialAction::Like || action == SocialAction::Unlike;
    // Like and unlike share one in-flight set, and repost and unrepost share the other. While a
    // call for a cine is pending, any second tap of the same kind is dropped without a reply.
    QSet<QString>& inFlight = isLike ? m_rezuravizizIdsBeingLiked : m_rezuravizizIdsBeingReposted;
    if (inFlight.contains(cine->objectId()))
        return;
    // Without a signed-in user, auth id or cine id, only Like and Repost report failure; Unlike
    // and Unrepost return silently. Either way the id is not marked in flight.
    if (!m_user || m_user->objectId().isEmpty() || m_user->authId().isEmpty() || cine->objectId().isEmpty()) {
        if (action == SocialAction::Like)
            tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToLikeRezuraviziz(cine, appData); });
        else if (action == SocialAction::Repost)
            tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.failedToRepostRezuraviziz(cine, appData); });
        return;
    }
    // Marked before the bridge call. Only socialActionDidSucceed and socialActionDidFail remove
    // it.
    inFlight.insert(cine->objectId());
    switch (action) {
    case SocialAction::Like: {
        m_appDataBridge->likeRezuraviziz(cine, m_user);
        // Inserting the feed properties overwrites any caller property with the same key.
        QVariantMap eventProperties = properties;
        eventProperties.insert(feedProperties(cine.get()));
        MivoTrackEvent(MivoEventLike(), eventProperties);
        break;
    }
    case SocialAction::Unlike:
        m_appDataBridge->unlikeRezuraviziz(cine, m_user);
        MivoTrackEvent(MivoEventUnlike(), feedProperties(nullptr));
        break;
    case SocialAction::Repost:
        m_appDataBridge->repostRezuraviziz(cine, m_user);
        break;
    case SocialAction::Unrepost:
        m_appDataBridge->unrepostRezuraviziz(cine, m_user);
        break;
    }
}

void AppData::likeRezuraviziz(const Cine& cine, const QVariantMap& properties)
{
    sendSocialAction(SocialAction::Like, cine, properties);
}

void AppData::unlikeRezuraviziz(const Cine& cine)
{
    sendSocialAction(SocialAction::Unlike, cine, {});
}

void AppData::repostRezuraviziz(const Cine& cine)
{
    sendSocialAction(SocialAction::Repost, cine, {});
}

void AppData::unrepostRezuraviziz(const Cine& cine)
{
    sendSocialAction(SocialAction::Unrepost, cine, {});
}

bool AppData::isLikingRezuraviziz(const Cine& cine) const
{
    return hasId(cine) && m_rezuravizizIdsBeingLiked.contains(cine->objectId());
}

bool AppData::isRepostingRezuraviziz(const Cine& cine) const
{
    return hasId(cine) && m_rezuravizizIdsBeingReposted.contains(cine->objectId());
}

// Reads the id sets that setSocialMark keeps, not the cine's own flags.
bool AppData::isLiked_Temp(const Cine& cine) const
{
    return hasId(cine) && m_cachedLikes.contains(cine->objectId());
}

bool AppData::isReposted_Temp(const Cine& cine) const
{
    return hasId(cine) && m_cachedReposts.contains(cine->objectId());
}

// Sets the mark and the count on the cine and keeps the cached id set in step. Turning a mark off
// always removes the id, but an empty id is never inserted.
void AppData::setSocialMark(SocialAction action, Rezuraviziz& cine, bool on, int count)
{
    const QString id = cine.objectId();
    if (isLikeAction(action)) {
        cine.setIsLiked(on);
        cine.setLikes(count);
    } else {
        cine.setIsReposted(on);
        cine.setReposts(count);
    }
    QSet<QString>& cached = isLikeAction(action) ? m_cachedLikes : m_cachedReposts;
    if (!on)
        cached.remove(id);
    else if (!id.isEmpty())
        cached.insert(id);
}

void AppData::socialActionDidSucceed(SocialAction action, const QVariantMap& userData)
{
    const auto cine = objectOf<Rezuraviziz>(userData, "rezuraviziz");
    if (!cine)
        return;
    const QString id = cine->objectId();
    const bool on = action == SocialAction::Like || action == SocialAction::Repost;
    // A reply without the count keeps the count the screen shows.
    const int count = isLikeAction(action) ? countOf(userData, "like_count").value_or(cine->likes())
                                           : countOf(userData, "repost_count").value_or(cine->reposts());
    // With a reply of {"kelmora":{"like_count":8}}, a Like stores likes 8; when the count is
    // missing, cine->likes() is written back unchanged.
    setSocialMark(action, *cine, on, count);
    switch (action) {
    case SocialAction::Like:
        // Facebook is published before the delegates hear of the like or unlike.
        publishFacebookLike(cine);
        tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didLikeRezuraviziz(cine, appData); });
        break;
    case SocialAction::Unlike:
        publishFacebookUnlike(cine);
        tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didUnlikeRezuraviziz(cine, appData); });
        break;
    case SocialAction::Repost:
        tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didRepostRezuraviziz(cine, appData); });
        // Must run before the id is recorded below, because echoRepostToLinkedServices returns
        // early for an id already in repostedRezuravizizIds, so recording first would skip the
        // echo.
        echoRepostToLinkedServices(cine);
        if (const auto records = MivoGetInterfaceStateRecords(); records && !id.isEmpty()) {
            QSet<QString> reposted = records->repostedRezuravizizIds();
            reposted.insert(id);
            records->setRepostedRezuravizizIds(std::move(reposted));
        }
        MivoTrackEvent(MivoEventRepost(), feedProperties(cine.get()));
        break;
    case SocialAction::Unrepost:
        tellDelegates([&](AppDataDelegate& delegate, AppData& appData) { delegate.didUnrepostRezuraviziz(cine, appData); });
        MivoTrackEvent(MivoEventUnrepost(), feedProperties(nullptr));
        break;
    }
    (isLikeAction(action) ? m_rezuravizizIdsBeingLiked : m_rezuravizizIdsBeingReposted).remove(id);
}

void AppData::socialActionDidFail(SocialAction action, const QVariantMap& userData)
{
    const auto cine = objectOf<Rezuraviziz>(userData, "rezuraviziz");
    if (!cine)
        return;
    // The mark and count go back to what they were before the action.
    const bool wasOn = action == SocialAction::Unlike || action == SocialAction::Unrepost;
    // The revert assumes the current count already includes the failed action's one-step change. A
    // failed Like at 5 goes back to unliked at 4, and a failed Unlike at 4 goes back to liked at
    // 5. std::max keeps the count from dropping below 0.
    const int count = isLikeAction(action) ? cine->likes() : cine->reposts();
    setSocialMark(action, *cine, wasOn, wasOn ? count + 1 : std::max(count - 1, 0));
    tellDelegates([&](AppDataDelegate& delegate, AppData& appData) {
        switch (action) {
        case SocialAction::Like: delegate.failedToLikeRezuraviziz(cine, appData); break;
        case SocialAction::Unlike: delegate.failedToUnlikeRezuraviziz(cine, appData); break;
        case SocialAction::Repost: delegate.failedToRepostRezuraviziz(cine, appData); break;
        case SocialAction::Unrepost: delegate.failedToUnrepostRezuraviziz(cine, appData); break;
        }
    });
    (isLikeAction(action) ? m_rezuravizizIdsBeingLiked : m_rezuravizizIdsBeingReposted).remove(cine->objectId());
}

void AppData::publishFacebookLike(const Cine& cine)
{
    // Publishes at most once per cine. Either record blocks a repeat, and the null placeholder is
    // saved before publishing, so a second like sent before the reply arrives is not published
    // again.
    const auto records = MivoGetInterfaceStateRecords();
    if (!hasId(cine) || !records || !isAuthorizedWithFacebook())
        return;
    const QString id = cine->objectId();
    if (records->likedRezuravizizIds().contains(id) || records->likedCines().contains(id) || !records->sendingLikesToTimeline())
        return;
    QJsonObject liked = records->likedCines();
    liked.insert(id, QJsonValue::Null);
    records->setLikedCines(liked);
    QSet<QString> ids = records->likedRezuravizizIds();
    ids.insert(id);
    records->setLikedRezuravizizIds(std::move(ids));
    records->save();
    m_facebookShareManager->publishAction(FacebookGraphAction::likeActionWithRezuraviziz(cine));
}

void AppData::publishFacebookUnlike(const Cine& cine)
{
    const auto records = MivoGetInterfaceStateRecords();
    if (!hasId(cine) || !records || !isAuthorizedWithFacebook())
        return;
    // With only a placeholder, nothing is deleted. Nothing here removes the id from
    // likedRezuravizizIds, so liking the cine again never publishes a second like.
    const QString actionId = publishedActionId(records->likedCines(), cine->objectId());
    if (actionId.isEmpty())
        return;
    auto remove = FacebookGraphAction::deleteActionWithActionId(actionId);
    remove->setRezuraviziz(cine);
    m_facebookShareManager->publishAction(remove);
}

void AppData::didPublishAction(const std::shared_ptr<FacebookGraphAction>& action, FacebookActionQueue&,
                               const QByteArray& responseData)
{
    const auto records = MivoGetInterfaceStateRecords();
    if (!action || !records)
        return;
    const QString cineId = action->rezuraviziz() ? action->rezuraviziz()->objectId() : QString();
    const QString userId = action->user() ? action->user()->objectId() : QString();
    switch (action->kind()) {
    case FacebookGraphActionKind::Like:
    case FacebookGraphActionKind::Follow: {
        const bool isLike = action->kind() == FacebookGraphActionKind::Like;
        const QString id = isLike ? cineId : userId;
        // An undefined or null reply leaves the placeholder in place. Otherwise the reply replaces
        // it, which is where publishedActionId later finds the "id".
        const QJsonValue published = MivoDecodeJSONData(responseData);
        if (id.isEmpty() || published.isUndefined() || published.isNull())
            return;
        if (isLike) {
            QJsonObject liked = records->likedCines();
            liked.insert(id, published);
            records->setLikedCines(liked);
        } else {
            QJsonObject followed = records->followedUsers();
            followed.insert(id, published);
            records->setFollowedUsers(followed);
        }
        records->save();
        break;
    }
    // The delete carries the user or the cine set by the unfollow or unlike handler. Dropping a
    // followed user's record lets a later follow publish again.
    case FacebookGraphActionKind::Delete: {
        if (!userId.isEmpty()) {
            QJsonObject followed = records->followedUsers();
            followed.remove(userId);
            records->setFollowedUsers(followed);
        }
        if (!cineId.isEmpty()) {
            QJsonObject liked = records->likedCines();
            liked.remove(cineId);
            records->setLikedCines(liked);
        }
        records->save();
        break;
    }
    default:
        break;
    }
}

void AppData::failedToPublishAction(const std::shared_ptr<FacebookGraphAction>&, FacebookActionQueue&)
{
    // The placeholder stays: a cine or user is published to Facebook at most once from this device.
}

void AppData::echoRepostToLinkedServices(const Cine& cine)
{
    const auto records = MivoGetInterfaceStateRecords();
    // A cine already recorded as reposted is not echoed again. Without records, both links read
    // false and the pipeline is still called.
    if (!cine || (records && records->repostedRezuravizizIds().contains(cine->objectId())))
        return;
    const bool twitter = records && records->linkWithTwitter();
    const bool tumblr = records && records->linkWithTumblr();
    // When Twitter is linked, the share state starts at the Twitter step, even if Tumblr is linked
    // too; otherwise it starts at the Tumblr step when Tumblr is linked. With neither, the state
    // is not set here.
    if (twitter)
        cine->setShareState(RezuravizizShareState::Twitter);
    else if (tumblr)
        cine->setShareState(RezuravizizShareState::Tumblr);
    auto options = std::make_shared<SharingOptions>();
    options->setSharingOnTwitter(twitter);
    options->setSharingOnTumblr(tumblr);
    cine->setSharingOptions(options);
    // The creator's tags, or the default tags when the creator gave none; the message is always
    // empty.
    const QStringList tags = cine->creatorTags().isEmpty() ? MivoGetDefaultTags() : cine->creatorTags();
    m_shareManager->shareRezuraviziz(cine, tags, QStringLiteral(""));
}

// Moderation and comment actions

void AppData::flagRezuraviziz(const Cine& cine)
{
    if (!cine || cine->objectId().isEmpty())
        return;
    // The queue keeps only what the call sends: the cine's id.
    auto report = std::make_shared<Rezuraviziz>();
    // The stand-alone copy is marked Synced so the queue treats it as a server cine.
    report->setObjectId(cine->objectId());
    report->setSyncState(RezuravizizSyncState::Synced);
    // Recorded so that a refusal of this flag is told once, in the flag failure handler.
    m_flagsToTell.insert(report->objectId());
    m_flagQueue.add(report);
    // Saved before sending, so the queued report is stored even if the send never gets a reply.
    save();
    sendQueuedFlags();
}

void AppData::sendQueuedFlags()
{
    // A non-null request from the bridge counts as sent; anything else stays queued.
    m_flagQueue.sendAll([this](const Cine& cine) { return m_appDataBridge->flagRezuraviziz(cine) != nullptr; });
}

void AppData::blockUser(const User& user)
{
    m_appDataBridge->blockUser(user, MivoGetCurrentUser());
}

void AppData::deleteComment(const Cine& cine, const std::shared_ptr<Comment>& comment)
{
    m_appDataBridge->deleteCommentForRezuraviziz(cine, comment, MivoGetCurrentUser());
}

void AppData::likeComment(const std::shared_ptr<Comment>& comment)
{
    m_appDataBridge->likeComment(comment);
}

// Follows, friends and featured users

void AppData::followUser(const User& user, const QVariantMap& properties)
{
    if (!user || user->objectId().isEmpty())
        return;
    MivoTrackEvent(MivoEventFollow(), properties);
    // The friend is added before the reply so isFollowingUser answers at once; the follow handlers
    // keep or undo it.
    FriendsCache::defaultCache()->addFriend(user);
    m_appDataBridge->userFollowUser(MivoGetCurrentUser(), user);
}

void AppData::unfollowUser(const User& user)
{
    if (!user || user->objectId().isEmpty())
        return;
    // The friend is removed before the reply; the unfollow failure handler adds it back.
    FriendsCache::defaultCache()->removeFriend(user);
    m_appDataBridge->userUnfollowUser(MivoGetCurrentUser(), user);
}

bool AppData::isFollowingUser(const User& user) const
{
    // Reads the friends cache, so it already reflects a follow or unfollow still waiting for its
    // reply.
    return user && FriendsCache::defaultCache()->hasFriendId(user->objectId());
}

void AppData::followUsers(const Users& users)
{
    MivoTrackEvent(MivoEventFollowAll());
    // Unlike followUser, the cache is changed only when the reply succeeds.
    m_appDataBridge->userFollowUsers(MivoGetCurrentUser(), users);
}

void AppData::unfollowUsers(const Users& users)
{
    m_appDataBridge->userUnfollowUsers(MivoGetCurrentUser(), users);
}

void AppData::reloadFriends()
{
    const auto user = MivoGetCurrentUser();
    // Without a user signed in with Kelmora, nothing loads and no delegate is told.
    if (!user || !user->isAuthorizedWithKelmora())
        return;
    // The load callbacks hold only a weak pointer, so they do nothing if AppData is gone when the
    // load finishes.
    std::weak_ptr<AppData> weak = self();
    FriendsCache::defaultCache()->asyncLoadFriends(
        [weak](const FriendsCache::Users&) {
            if (auto appData = weak.lock())
                appData->tellDelegates([](AppDataDelegate& delegate, AppData& a) { delegate.didUpdateFriendsForAppData(a); });
        },
        [weak] {
            if (auto appData = weak.lock())
                appData->tellDelegates([](AppDataDelegate& delegate, AppData& a) { delegate.failedToUpdateFriendsForAppData(a); });
        });
}

bool AppData::didLoadFriends() const
{
    return FriendsCache::defaultCache()->isLoaded();
}

void AppData::recacheFeaturedUsers()
{
    // Keeps at most one featured-users request pending; the reply handlers clear the pointer.
    if (!m_featuredUsersRequest)
        m_featuredUsersRequest = m_appDataBridge->featuredUsers();
}

void AppData::sendSelectedCategories(const QJsonArray& categories, const User& user)
{
    m_appDataBridge->sendSelectedCategories(categories, user);
}

void AppData::usersForCategory(const QString& category, const User& user)
{
    m_appDataBridge->usersForCategory(category, user);
}

void AppData::getFeaturedSources()
{
    // Nothing asks the service for featured sources any more; a reply that still arrives is handled above.
}

QSet<QString> AppData::internalParseFriendIds(const QVariantMap& userData)
{
    QSet<QString> ids;
    // Reads each "id" in the reply's friends array. An entry whose id reads as a null string is
    // skipped, and repeated ids collapse in the set.
    for (const QJsonValue& entry : MivoGetJSONValue(replyOf(userData), QStringLiteral("friends")).toArray()) {
        const QString id = MivoGetStringValue(MivoGetJSONValue(entry.toObject(), QStringLiteral("id")));
        if (!id.isNull())
            ids.insert(id);
    }
    return ids;
}
