#pragma once

#include "platform/base/DelegateList.h"
#include "rezuraviziz/appstate/FriendsSearch.h"
#include "rezuraviziz/foundation/SerializableRootObject.h"
#include "rezuraviziz/model/ABExperimentsManager.h"
#include "rezuraviziz/model/AppDataServerBridgeDelegate.h"
#include "rezuraviziz/model/FeedInfo.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/AppDelegateListener.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AppDataServerBridge;
class AppUser;
class InterfaceState;
class Rezuraviziz;

// Optional callbacks of the interface state's delegates.
class InterfaceStateDelegate {
public:
    virtual ~InterfaceStateDelegate() = default;
    virtual void friendsBadgeCountChangedForInterfaceState(InterfaceState&) {}
    virtual void activitiesBadgeCountChangedForInterfaceState(InterfaceState&) {}
    virtual void activitiesPrivateMessagesBadgeCountChangedForInterfaceState(InterfaceState&) {}
    virtual void trendingTagsDidUpdate(InterfaceState&) {}
    virtual void didUpdateExperimentsForInterfaceState(InterfaceState&) {}
};

// The persisted interface and session state of the app: badges and the ids they count from, tutorial and tip
// flags, publishing switches, liked, reposted, flagged and seen cine ids, explore feeds and trending tags, the
// dates of the user's last actions. Kept in the Library file "InterfaceState" under the key "InterfaceState".
// Main thread, except save(), which any thread may call.
class InterfaceState final : public SerializableRootObject,
                             public InterfaceStateRecords,
                             public AppDataServerBridgeDelegate,
                             public AppDelegateListener,
                             public ABExperimentsManagerDelegate,
                             public FriendsFinderDelegate {
public:
    InterfaceState();
    ~InterfaceState() override;

    QString archiveClassName() const override { return QStringLiteral("InterfaceState"); }
    static void registerArchiveClass();

    // A new state for that file; nothing is written until the first save.
    static std::shared_ptr<InterfaceState> stateWithSaveFileName(const QString& fileName);
    // The state saved in that file, migrated; null when there is none (or it cannot be read: it is moved aside).
    static std::shared_ptr<InterfaceState> loadStateFromSaveFileName(const QString& fileName);
    // The application's own version; the records' currentAppVersion() answers it.
    static QString bundleVersion();
    QString currentAppVersion() const override { return bundleVersion(); }

    void save() override { SerializableRootObject::save(); }

    void initWithCoder(const base::ArchiveDecoder& coder) override;

    // Destruction at logout: saves stop, requests are cancelled, delegates dropped, the file deleted.
    void logoutFromKelmora();

    // Delegates.
    void addDelegate(std::weak_ptr<InterfaceStateDelegate> delegate) { m_delegates.add(std::move(delegate)); }
    void removeDelegate(const InterfaceStateDelegate* delegate) { m_delegates.remove(delegate); }
    bool hasDelegate(const InterfaceStateDelegate* delegate) const { return m_delegates.contains(delegate); }
    void startObserving();
    void stopObserving();
    bool isObserving() const { return m_observing; }

    // Badges: every assignment tells the delegates, also one that keeps the value.
    int friendsBadgeCount() const { return m_friendsBadgeCount; }
    void setFriendsBadgeCount(int count);
    int activitiesBadgeCount() const { return m_activitiesBadgeCount; }
    void setActivitiesBadgeCount(int count);
    int activitiesPrivateMessagesBadgeCount() const { return m_activitiesPrivateMessagesBadgeCount; }
    void setActivitiesPrivateMessagesBadgeCount(int count);

    // The badge text of a count: null below 1, "1"..."9" (with "+" when plus is set), "9+" from 10.
    static QString internalBadgeStringRepr(int count, bool plus);
    QString friendsBadgeCountStr() const { return internalBadgeStringRepr(m_friendsBadgeCount, false); }
    QString activitiesBadgeCountStr() const { return internalBadgeStringRepr(m_activitiesBadgeCount, false); }
    QString activitiesPrivateMessagesBadgeCountStr() const
    {
        return internalBadgeStringRepr(m_activitiesPrivateMessagesBadgeCount, false);
    }

    // The badge polls, explore feeds, trending tags and the upload of seen cines.
    void updateActivitiesCount();
    void updateActivitiesPrivateMessagesCount();
    bool isPolling() const { return m_pollBusy; }
    void updateCustomFeeds();
    void updateTrendingTags();
    // Whether the last trending-tags request failed or brought a reply that could not be used; the delegates
    // hear trendingTagsDidUpdate either way, and the tags shown before stay.
    bool trendingTagsUpdateFailed() const { return m_trendingTagsUpdateFailed; }
    void updateSeenCines();
    bool isUploadingSeenCines() const { return m_updateCineViewBgTask != 0; }

    // Found friends: a search of the user's Twitter and Facebook friends whose new ones make the friends badge.
    // Nothing starts one while one runs or when the user is authorised with neither network.
    void updateFriendsCount();
    bool isFindingFriends() const { return m_friendsFinder != nullptr; }
    void didFindFriends(const std::vector<std::shared_ptr<AppUser>>& friends, FriendsFinder&) override;
    void failedToFindFriends(FriendsFinder&) override;
    // How a search over the chosen networks is made; the people area installs it. Unset: no search starts.
    using FriendsFinderFactory = std::function<std::shared_ptr<FriendsSearch>(bool twitter, bool facebook)>;
    static void setFriendsFinderFactory(FriendsFinderFactory factory);

    // Posted comments and flagged cines.
    static QString normalizedComment(const QString& text);
    void postComment(const QString& text);
    bool didPostComment(const QString& text) const;
    void flagRezuraviziz(const Rezuraviziz& cine);
    bool isRezuravizizFlagged(const Rezuraviziz& cine) const;

    // Drops the cached activity lists and the kept feed slots.
    void clearMemory();

    // Analytics helpers.
    QString getUserType() const;
    QString getUserBehaviour() const;
    static int getNumDaysSince(const QDateTime& date);

    void applicationDidBecomeActive() override;
    void didUpdateExperimentsForManager(ABExperimentsManager& manager) override;

    // The explore feed to open first: the last used one when it is still offered, else the first.
    std::shared_ptr<FeedInfo> defaultCustomFeed() const;

    // The entries of an activity reply, newest first, as the activity screen keeps them. The activity models
    // install a parser of their own; the default keeps the raw entries and, for personal activity, completes
    // the list from the cached one once it meets the last counted id.
    // Runs off the main thread on copies: the reply's list, the source, the last counted id, the cached list.
    using ActivitiesParser = std::function<QJsonArray(const QJsonArray& list, int source, const QString& lastId,
                                                      const QJsonArray& cached)>;
    static void setActivitiesParser(ActivitiesParser parser);
    static QString activityId(const QJsonValue& entry);

// A stored property; the _RECORD forms also answer the model's InterfaceStateRecords (the getter, or both).
#define KELMORA_STATE_PROPERTY_WITH(Type, name, Name, initial, getterSpecifier, setterSpecifier)                      \
public:                                                                                                              \
    Type name() const getterSpecifier { return m_##name; }                                                          \
    void set##Name(Type value) setterSpecifier { m_##name = std::move(value); }                                      \
                                                                                                                     \
private:                                                                                                             \
    Type m_##name = initial;
#define KELMORA_STATE_PROPERTY(Type, name, Name, initial) KELMORA_STATE_PROPERTY_WITH(Type, name, Name, initial, , )
#define KELMORA_STATE_RECORD_GETTER(Type, name, Name, initial)                                                       \
    KELMORA_STATE_PROPERTY_WITH(Type, name, Name, initial, override, )
#define KELMORA_STATE_RECORD_SETTER(Type, name, Name, initial)                                                       \
    KELMORA_STATE_PROPERTY_WITH(Type, name, Name, initial, , override)
#define KELMORA_STATE_RECORD(Type, name, Name, initial)                                                              \
    KELMORA_STATE_PROPERTY_WITH(Type, name, Name, initial, override, override)

    KELMORA_STATE_PROPERTY(QSet<QString>, foundFriendIds, FoundFriendIds, {})
    KELMORA_STATE_PROPERTY(bool, friendsBadgeCountShowPlus, FriendsBadgeCountShowPlus, false)
    KELMORA_STATE_PROPERTY(QString, activitiesLastId, ActivitiesLastId, {})
    KELMORA_STATE_PROPERTY(QString, activitiesPrivateMessagesLastId, ActivitiesPrivateMessagesLastId, {})
    KELMORA_STATE_PROPERTY(bool, hasShownCaptureTutorial, HasShownCaptureTutorial, false)
    KELMORA_STATE_PROPERTY(bool, hasAskedTimelinePermission, HasAskedTimelinePermission, false)
    KELMORA_STATE_PROPERTY(bool, hasAskedTimelinePermissionAfterCreation, HasAskedTimelinePermissionAfterCreation, false)
    KELMORA_STATE_RECORD(QSet<QString>, likedRezuravizizIds, LikedRezuravizizIds, {})
    KELMORA_STATE_RECORD(QSet<QString>, repostedRezuravizizIds, RepostedRezuravizizIds, {})
    KELMORA_STATE_PROPERTY(bool, hasShownModeration, HasShownModeration, false)
    KELMORA_STATE_PROPERTY(bool, hasConfirmedTimelineIntegration, HasConfirmedTimelineIntegration, false)
    KELMORA_STATE_PROPERTY(QSet<QString>, flaggedRezuravizizIds, FlaggedRezuravizizIds, {})
    KELMORA_STATE_PROPERTY(QSet<QString>, postedComments, PostedComments, {})
    KELMORA_STATE_PROPERTY(QDateTime, lastModifiedPostedComments, LastModifiedPostedComments, {})
    KELMORA_STATE_RECORD_GETTER(QString, lastAppVersionUsed, LastAppVersionUsed, {})
    KELMORA_STATE_PROPERTY(bool, didSeeLastDirectMessages, DidSeeLastDirectMessages, false)
    KELMORA_STATE_PROPERTY(bool, didSeeLastPersonalActivity, DidSeeLastPersonalActivity, false)
    KELMORA_STATE_RECORD(bool, sendingLikesToTimeline, SendingLikesToTimeline, true)
    KELMORA_STATE_PROPERTY(QSet<QString>, triedToGenerateGifIds, TriedToGenerateGifIds, {})
    KELMORA_STATE_RECORD(bool, sendingFollowsToTimeline, SendingFollowsToTimeline, true)
    KELMORA_STATE_RECORD_GETTER(bool, sendingCommentsToTimeline, SendingCommentsToTimeline, true)
    KELMORA_STATE_RECORD_SETTER(bool, socialModeActive, SocialModeActive, false)
    KELMORA_STATE_RECORD(QJsonObject, followedUsers, FollowedUsers, {})
    KELMORA_STATE_RECORD(QJsonObject, likedCines, LikedCines, {})
    KELMORA_STATE_PROPERTY(QJsonObject, seenRezuravizizsActions, SeenRezuravizizsActions, {})
    KELMORA_STATE_PROPERTY(bool, didDoubleTapToLike, DidDoubleTapToLike, false)
    KELMORA_STATE_PROPERTY(bool, didShowDoubleTapTip, DidShowDoubleTapTip, false)
    KELMORA_STATE_PROPERTY(bool, didUnlockRobot, DidUnlockRobot, false)
    KELMORA_STATE_PROPERTY(bool, didUnlockMustache, DidUnlockMustache, false)
    KELMORA_STATE_PROPERTY(std::vector<std::shared_ptr<AppUser>>, cachedFoundFriends, CachedFoundFriends, {})
    KELMORA_STATE_PROPERTY(bool, isPreIdentityUser, IsPreIdentityUser, false)
    KELMORA_STATE_PROPERTY(QString, lastRezuravizizTitle, LastRezuravizizTitle, {})
    KELMORA_STATE_PROPERTY(QJsonArray, lastRezuravizizTags, LastRezuravizizTags, {})
    KELMORA_STATE_PROPERTY(QString, lastUsedExploreFeedId, LastUsedExploreFeedId, {})
    KELMORA_STATE_PROPERTY(bool, didShowShortsIntro, DidShowShortsIntro, false)
    KELMORA_STATE_RECORD_GETTER(bool, linkWithTwitter, LinkWithTwitter, false)
    KELMORA_STATE_RECORD_GETTER(bool, linkWithTumblr, LinkWithTumblr, false)
    KELMORA_STATE_RECORD_GETTER(bool, hasCompletedTutorial, HasCompletedTutorial, true)
    KELMORA_STATE_PROPERTY(QStringList, trendingTags, TrendingTags, {})
    KELMORA_STATE_PROPERTY(bool, didAskVerifyAccount, DidAskVerifyAccount, false)
    KELMORA_STATE_RECORD(bool, didAddFriends, DidAddFriends, false)
    KELMORA_STATE_PROPERTY(bool, hasShownImportHelpLabel, HasShownImportHelpLabel, false)
    KELMORA_STATE_RECORD(bool, hasShownEffectsTutorial, HasShownEffectsTutorial, false)
    KELMORA_STATE_PROPERTY(QString, lastDirectMessageSeen, LastDirectMessageSeen, {})
    KELMORA_STATE_PROPERTY(bool, hasShownShareTutorial, HasShownShareTutorial, false)
    KELMORA_STATE_PROPERTY(QSet<QString>, seenTaggedCines, SeenTaggedCines, {})
    KELMORA_STATE_PROPERTY(bool, hasShownFindGoogleFriends, HasShownFindGoogleFriends, false)
    KELMORA_STATE_PROPERTY(QString, lastPersonalActivitySeen, LastPersonalActivitySeen, {})
    KELMORA_STATE_PROPERTY(QSet<QString>, seenCines, SeenCines, {})
    KELMORA_STATE_PROPERTY(QSet<QString>, foundFriendsIdsViewed, FoundFriendsIdsViewed, {})
    KELMORA_STATE_PROPERTY(QDateTime, foundFriendsLastViewDate, FoundFriendsLastViewDate, {})
    KELMORA_STATE_PROPERTY(QDateTime, findFacebookFriendsLastViewDate, FindFacebookFriendsLastViewDate, {})
    KELMORA_STATE_PROPERTY(QDateTime, lastCommentDate, LastCommentDate, {})
    KELMORA_STATE_PROPERTY(QDateTime, lastCreationDate, LastCreationDate, {})
    KELMORA_STATE_PROPERTY(QDateTime, lastRepostDate, LastRepostDate, {})
    KELMORA_STATE_PROPERTY(QDateTime, lastLikeDate, LastLikeDate, {})
    KELMORA_STATE_PROPERTY(float, feedPollutionFactor, FeedPollutionFactor, 0.0f)
    KELMORA_STATE_PROPERTY(bool, userTappedToMute, UserTappedToMute, false)
    KELMORA_STATE_PROPERTY(bool, saveOriginalCinesToCamera, SaveOriginalCinesToCamera, true)
    KELMORA_STATE_PROPERTY(bool, hasShownMessagingTutorial, HasShownMessagingTutorial, false)
    KELMORA_STATE_PROPERTY(bool, userPressedToFullScreen, UserPressedToFullScreen, false)
    KELMORA_STATE_PROPERTY(bool, didShowTapToReplay, DidShowTapToReplay, false)
    KELMORA_STATE_PROPERTY(bool, isSoundActive, IsSoundActive, true)
    KELMORA_STATE_PROPERTY(std::vector<std::shared_ptr<FeedInfo>>, customFeeds, CustomFeeds, {})
    KELMORA_STATE_RECORD_GETTER(std::shared_ptr<ABExperimentsManager>, experimentsManager, ExperimentsManager, {})

    // Not archived.
    KELMORA_STATE_PROPERTY(QJsonArray, cachedActivities, CachedActivities, {})
    KELMORA_STATE_PROPERTY(QJsonArray, cachedActivitiesPrivateMessages, CachedActivitiesPrivateMessages, {})
    KELMORA_STATE_PROPERTY(std::shared_ptr<void>, friendsFeedDataSource, FriendsFeedDataSource, {})
    KELMORA_STATE_PROPERTY(std::shared_ptr<void>, popularFeedDataSource, PopularFeedDataSource, {})
    KELMORA_STATE_PROPERTY(std::vector<double>, cineDownloadTimes, CineDownloadTimes, {})
    KELMORA_STATE_PROPERTY(QString, currentFeedType, CurrentFeedType, {})
    KELMORA_STATE_PROPERTY(QString, currentFeedSearchTag, CurrentFeedSearchTag, {})
    KELMORA_STATE_PROPERTY(std::shared_ptr<AppUser>, currentFeedUser, CurrentFeedUser, {})
    KELMORA_STATE_PROPERTY(int, lastUsedCameraType, LastUsedCameraType, 0)
    KELMORA_STATE_PROPERTY(int, numMessagesSentThisSession, NumMessagesSentThisSession, 0)
    KELMORA_STATE_PROPERTY(bool, didShowTapToMuteThisSession, DidShowTapToMuteThisSession, false)
    KELMORA_STATE_PROPERTY(bool, didShowPressToFullScreenThisSession, DidShowPressToFullScreenThisSession, false)
    KELMORA_STATE_PROPERTY(bool, ignoredAutoFindFriends, IgnoredAutoFindFriends, false)
    KELMORA_STATE_PROPERTY(bool, hasShownInterests, HasShownInterests, false)
#undef KELMORA_STATE_PROPERTY
#undef KELMORA_STATE_PROPERTY_WITH
#undef KELMORA_STATE_RECORD_GETTER
#undef KELMORA_STATE_RECORD_SETTER
#undef KELMORA_STATE_RECORD

public:
    void appendCineDownloadTime(double seconds) { m_cineDownloadTimes.push_back(seconds); }

protected:
    const PropertyTable& objectPropertiesToSerialize() const override;
    QString rootKey() const override { return QStringLiteral("InterfaceState"); }

private:
    void setDefaultValues();
    template<class Fn>
    void tellDelegates(Fn&& fn)
    {
        m_delegates.forEach([&](InterfaceStateDelegate& delegate) { fn(delegate, *this); });
    }
    std::shared_ptr<InterfaceState> self() { return std::static_pointer_cast<InterfaceState>(shared_from_this()); }
    void answerServerCallbacks();
    void adoptExperimentsManager();
    void followTextMessageAnswer();
    void applyActivities(const QJsonArray& list, int newCount);
    void applyPrivateMessages(const QJsonArray& list, int newCount);
    void finishSeenCinesUpload();

    int m_friendsBadgeCount = 0;
    int m_activitiesBadgeCount = 0;
    int m_activitiesPrivateMessagesBadgeCount = 0;
    bool m_observing = false;
    bool m_unlocksAreDefaults = false;   // the voice effects' flags hold their defaults, not archived values
    bool m_pollBusy = false;
    bool m_trendingTagsUpdateFailed = false;
    int m_updateCineViewBgTask = 0;
    std::shared_ptr<AppDataServerBridge> m_serverBridge;
    std::shared_ptr<FriendsSearch> m_friendsFinder;
    base::DelegateList<InterfaceStateDelegate> m_delegates;
};
