/*
 * Keeps the app's persisted interface state and the background work that feeds it. The property
 * table is read and written through the archive base, and initWithCoder migrates older files after
 * the base has filled the fields. Both factory functions create or load a state and only then
 * register it as app listener, experiments delegate and text-message listener, because each of
 * those needs self(), which only works once a shared_ptr owns the object. Server replies reach
 * handlers registered in the constructor; activity replies are parsed on a background queue and
 * applied on the main thread, with m_pollBusy allowing one poll at a time. Friend searches,
 * trending tags and the seen-cine upload report back through delegate callbacks, and badge changes
 * reach delegates only while the state is observing.
 */
#include "rezuraviziz/appstate/InterfaceState.h"

#include "platform/base/BackgroundTasks.h"
#include "platform/base/Clock.h"
#include "platform/base/DeviceInfo.h"
#include "platform/base/Dispatch.h"
#include "platform/services/TextMessageComposer.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoJSON.h"
#include "rezuraviziz/model/AppDataServerBridge.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/ModelClasses.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/appstate/AppHost.h"

#include <QRegularExpression>

#include <climits>
#include <mutex>
#include <utility>

namespace {

// Guards the one installed activities parser, which setActivitiesParser writes on the main thread
// while parseActivities reads it on the background queue.
std::mutex g_parserMutex;
// The shared parser slot; it stays empty until a parser is installed, and then the default below
// is used.
InterfaceState::ActivitiesParser& activitiesParser()
{
    static InterfaceState::ActivitiesParser parser;
    return parser;
}

QJsonArray parseActivities(const QJsonArray& list, int source, const QString& lastId, const QJsonArray& cached);

// Personal activity ends where the last counted entry begins: the rest comes from the cached list.
QJsonArray defaultActivities(const QJsonArray& list, int source, const QString& lastId, const QJsonArray& cached)
{
    if (source != 0 || lastId.isEmpty())
        return list;
    QJsonArray result;
    // Copies entries until one has the last counted id. From there the tail is swapped for the
    // same number of leading cached entries, or fewer when the cache is shorter. Example: with 5
    // entries and a match at index 2, the result is entries 0 and 1 followed by cached 0 and 1.
    for (int i = 0; i < list.size(); ++i) {
        if (InterfaceState::activityId(list[i]).toLongLong() == lastId.toLongLong()) {
            const int left = int(list.size()) - i;
            for (int j = 0; j < left && j < cached.size(); ++j)
                result.append(cached[j]);
            return result;
        }
        result.append(list[i]);
    }
    // No entry matched, so the whole reply comes back unchanged.
    return result;
}

QJsonArray parseActivities(const QJsonArray& list, int source, const QString& lastId, const QJsonArray& cached)
{
    // Copies the parser under the lock and calls it outside. A slow parser never holds the mutex,
    // and a parser installed mid-run does not affect the call already in progress.
    InterfaceState::ActivitiesParser parser;
    {
        std::lock_guard lock(g_parserMutex);
        parser = activitiesParser();
    }
    return parser ? parser(list, source, lastId, cached) : defaultActivities(list, source, lastId, cached);
}

// Turns a call id into the bridge's success or failure callback name, which is the key the
// handlers in answerServerCallbacks are registered under.
QString callbackName(const char* callId, bool success)
{
    const QString id = QString::fromLatin1(callId);
    return success ? AppDataServerBridge::successCallbackSelectorWithCallId(id)
                   : AppDataServerBridge::failureCallbackSelectorWithCallId(id);
}

// The parsed reply sits under "jsonObjectResponse" in the callback's user data; a missing or
// non-object value gives an empty object.
QJsonObject replyObject(const QVariantMap& userData)
{
    return userData.value(QStringLiteral("jsonObjectResponse")).toJsonValue().toObject();
}

}

// Defaults come first so that an archive decoded later can overwrite them. The reply handlers
// capture this, so they are registered once here for the state's whole life.
InterfaceState::InterfaceState()
{
    setDefaultValues();
    answerServerCallbacks();
}

InterfaceState::~InterfaceState()
{
    // Cancels the poll request still held, if any; the explore, tags and seen-cine bridges are not
    // kept here.
    if (m_serverBridge)
        m_serverBridge->cancellAll();
}

void InterfaceState::registerArchiveClass()
{
    // Registers the class under the archive name that loadStateFromSaveFileName asks for; the two
    // names must stay equal.
    base::ArchiveClassRegistry::registerClass<InterfaceState>(QStringLiteral("InterfaceState"));
}

void InterfaceState::setDefaultValues()
{
    m_lastModifiedPostedComments = base::currentDateTime();
    m_lastAppVersionUsed = bundleVersion();
    // The voice effects start unlocked where no text message can be sent (no desktop handler of sms: links). The
    // desktop is asked without waiting: until it says it can, none can be sent (followTextMessageAnswer).
    m_didUnlockRobot = !services::TextMessageComposer::shared().canSendText();
    m_didUnlockMustache = m_didUnlockRobot;
    m_unlocksAreDefaults = true;
    m_didShowShortsIntro = !MivoIsIOS6OrLater() && MivoGetSystemVersion() > 0;
    m_trendingTags = {QStringLiteral("#harlemshake"), QStringLiteral("#thatmomentwhen")};
    m_customFeeds = FeedInfo::defaultFeeds();
    // Replaced when an archive holds a manager; adoptExperimentsManager sets its delegate later,
    // since self() cannot be used inside the constructor.
    m_experimentsManager = std::make_shared<ABExperimentsManager>();
}

void InterfaceState::adoptExperimentsManager()
{
    // A loaded archive may lack the manager, so one is made before becoming its delegate.
    if (!m_experimentsManager)
        m_experimentsManager = std::make_shared<ABExperimentsManager>();
    m_experimentsManager->setDelegate(std::static_pointer_cast<ABExperimentsManagerDelegate>(self()));
}

void InterfaceState::didUpdateExperimentsForManager(ABExperimentsManager&)
{
    tellDelegates([](InterfaceStateDelegate& d, InterfaceState& s) { d.didUpdateExperimentsForInterfaceState(s); });
}

std::shared_ptr<FeedInfo> InterfaceState::defaultCustomFeed() const
{
    // An empty last-used id skips the search. A stored id that no current feed matches falls back
    // to the first feed, and an empty list gives null.
    if (!m_lastUsedExploreFeedId.isEmpty()) {
        for (const auto& feed : m_customFeeds) {
            if (feed && feed->feedServerCall() == m_lastUsedExploreFeedId)
                return feed;
        }
    }
    return m_customFeeds.empty() ? nullptr : m_customFeeds.front();
}

QString InterfaceState::bundleVersion()
{
    return base::appVersion();
}

const SerializableObject::PropertyTable& InterfaceState::objectPropertiesToSerialize() const
{
    using S = InterfaceState;
    // Built once. Each string is the archive key, so renaming one makes older files lose that
    // value, and initWithCoder tests two of these keys by name. Session fields such as the cached
    // activity lists are left out and never archived.
    static const PropertyTable table = {
        property("saveFileName", &S::saveFileName, &S::setSaveFileName),
        property("friendsBadgeCount", &S::m_friendsBadgeCount),
        property("foundFriendIds", &S::m_foundFriendIds),
        property("friendsBadgeCountShowPlus", &S::m_friendsBadgeCountShowPlus),
        property("activitiesBadgeCount", &S::m_activitiesBadgeCount),
        property("activitiesLastId", &S::m_activitiesLastId),
        property("activitiesPrivateMessagesLastId", &S::m_activitiesPrivateMessagesLastId),
        property("hasShownCaptureTutorial", &S::m_hasShownCaptureTutorial),
        property("hasAskedTimelinePermission", &S::m_hasAskedTimelinePermission),
        property("hasAskedTimelinePermissionAfterCreation", &S::m_hasAskedTimelinePermissionAfterCreation),
        property("likedRezuravizizIds", &S::m_likedRezuravizizIds),
        property("repostedRezuravizizIds", &S::m_repostedRezuravizizIds),
        property("hasShownModeration", &S::m_hasShownModeration),
        property("hasConfirmedTimelineIntegration", &S::m_hasConfirmedTimelineIntegration),
        property("flaggedRezuravizizIds", &S::m_flaggedRezuravizizIds),
        property("postedComments", &S::m_postedComments),
        property("lastModifiedPostedComments", &S::m_lastModifiedPostedComments),
        property("lastAppVersionUsed", &S::m_lastAppVersionUsed),
        property("didSeeLastDirectMessages", &S::m_didSeeLastDirectMessages),
        property("didSeeLastPersonalActivity", &S::m_didSeeLastPersonalActivity),
        property("sendingLikesToTimeline", &S::m_sendingLikesToTimeline),
        property("triedToGenerateGifIds", &S::m_triedToGenerateGifIds),
        property("sendingFollowsToTimeline", &S::m_sendingFollowsToTimeline),
        property("sendingCommentsToTimeline", &S::m_sendingCommentsToTimeline),
        property("socialModeActive", &S::m_socialModeActive),
        property("followedUsers", &S::m_followedUsers),
        property("likedCines", &S::m_likedCines),
        property("seenRezuravizizsActions", &S::m_seenRezuravizizsActions),
        property("didDoubleTapToLike", &S::m_didDoubleTapToLike),
        property("didShowDoubleTapTip", &S::m_didShowDoubleTapTip),
        property("didUnlockRobot", &S::m_didUnlockRobot),
        property("didUnlockMustache", &S::m_didUnlockMustache),
        property("cachedFoundFriends", &S::m_cachedFoundFriends),
        property("isPreIdentityUser", &S::m_isPreIdentityUser),
        property("lastRezuravizizTitle", &S::m_lastRezuravizizTitle),
        property("lastRezuravizizTags", &S::m_lastRezuravizizTags),
        property("lastUsedExploreFeedId", &S::m_lastUsedExploreFeedId),
        property("didShowShortsIntro", &S::m_didShowShortsIntro),
        property("linkWithTwitter", &S::m_linkWithTwitter),
        property("linkWithTumblr", &S::m_linkWithTumblr),
        property("hasCompletedTutorial", &S::m_hasCompletedTutorial),
        property("trendingTags", &S::m_trendingTags),
        property("didAskVerifyAccount", &S::m_didAskVerifyAccount),
        property("didAddFriends", &S::m_didAddFriends),
        property("hasShownImportHelpLabel", &S::m_hasShownImportHelpLabel),
        property("hasShownEffectsTutorial", &S::m_hasShownEffectsTutorial),
        property("lastDirectMessageSeen", &S::m_lastDirectMessageSeen),
        property("hasShownShareTutorial", &S::m_hasShownShareTutorial),
        property("seenTaggedCines", &S::m_seenTaggedCines),
        property("hasShownFindGoogleFriends", &S::m_hasShownFindGoogleFriends),
        property("lastPersonalActivitySeen", &S::m_lastPersonalActivitySeen),
        property("seenCines", &S::m_seenCines),
        property("foundFriendsIdsViewed", &S::m_foundFriendsIdsViewed),
        property("foundFriendsLastViewDate", &S::m_foundFriendsLastViewDate),
        property("findFacebookFriendsLastViewDate", &S::m_findFacebookFriendsLastViewDate),
        property("lastCommentDate", &S::m_lastCommentDate),
        property("lastCreationDate", &S::m_lastCreationDate),
        property("lastRepostDate", &S::m_lastRepostDate),
        property("lastLikeDate", &S::m_lastLikeDate),
        property("feedPollutionFactor", &S::m_feedPollutionFactor),
        property("userTappedToMute", &S::m_userTappedToMute),
        property("saveOriginalCinesToCamera", &S::m_saveOriginalCinesToCamera),
        property("hasShownMessagingTutorial", &S::m_hasShownMessagingTutorial),
        property("userPressedToFullScreen", &S::m_userPressedToFullScreen),
        property("didShowTapToReplay", &S::m_didShowTapToReplay),
        property("isSoundActive", &S::m_isSoundActive),
        property("customFeeds", &S::m_customFeeds),
        property("experimentsManager", &S::m_experimentsManager),
    };
    return table;
}

std::shared_ptr<InterfaceState> InterfaceState::stateWithSaveFileName(const QString& fileName)
{
    // The three setup calls below use self(), so they must follow make_shared; calling them in the
    // constructor would fail.
    auto state = std::make_shared<InterfaceState>();
    state->setSaveFileName(fileName);
    state->startObserving();
    state->adoptExperimentsManager();
    state->followTextMessageAnswer();
    return state;
}

std::shared_ptr<InterfaceState> InterfaceState::loadStateFromSaveFileName(const QString& fileName)
{
    // The model classes and this class must be registered before decoding so the archive can
    // rebuild them by name. A null result skips all setup.
    MivoRegisterModelClasses();
    registerArchiveClass();
    auto state = std::dynamic_pointer_cast<InterfaceState>(
        SerializableRootObject::loadStateFromSaveFileName(fileName, QStringLiteral("InterfaceState")));
    if (state) {
        state->startObserving();
        state->adoptExperimentsManager();
        state->followTextMessageAnswer();
    }
    return state;
}

void InterfaceState::followTextMessageAnswer()
{
    // Held weakly so the pending answer does not keep a discarded state alive.
    std::weak_ptr<InterfaceState> weak = self();
    services::TextMessageComposer::shared().whenCanSendTextIsKnown([weak](bool canSend) {
        const auto state = weak.lock();
        // Once an archive has supplied either unlock flag, the late answer is ignored so saved
        // values win. Example: an old file with no unlock keys still takes the answer, and a file
        // holding didUnlockRobot does not.
        if (!state || !state->m_unlocksAreDefaults)
            return;
        state->m_didUnlockRobot = !canSend;
        state->m_didUnlockMustache = !canSend;
    });
}

void InterfaceState::initWithCoder(const base::ArchiveDecoder& coder)
{
    // Migrations run after the base has decoded the fields, so they see the archived values.
    SerializableRootObject::initWithCoder(coder);
    if (coder.contains(QStringLiteral("didUnlockRobot")) || coder.contains(QStringLiteral("didUnlockMustache")))
        m_unlocksAreDefaults = false;
    if (!coder.contains(QStringLiteral("lastAppVersionUsed")))
        m_lastAppVersionUsed = QStringLiteral("1.9");
    // Any stored version other than this one marks the user as pre-identity; the flag is never
    // cleared here.
    if (m_lastAppVersionUsed != QLatin1String("1.12"))
        m_isPreIdentityUser = true;
}

void InterfaceState::startObserving()
{
    // Idempotent, so the factories and later callers can call it twice without registering the
    // listener twice.
    if (m_observing)
        return;
    m_observing = true;
    if (auto app = MivoGetAppHost())
        app->addListener(std::static_pointer_cast<AppDelegateListener>(self()));
}

void InterfaceState::stopObserving()
{
    if (!m_observing)
        return;
    m_observing = false;
    // Removal goes by raw pointer, so it works even while the shared_ptr is being released.
    if (auto app = MivoGetAppHost())
        app->removeListener(this);
}

void InterfaceState::setFriendsBadgeCount(int count)
{
    m_friendsBadgeCount = count;
    // Delegates hear of the change only while observing, so setters called during decoding or
    // after logout stay silent. Every assignment then notifies, even one that keeps the same
    // value.
    if (m_observing)
        tellDelegates([](InterfaceStateDelegate& d, InterfaceState& s) { d.friendsBadgeCountChangedForInterfaceState(s); });
}

void InterfaceState::setActivitiesBadgeCount(int count)
{
    m_activitiesBadgeCount = count;
    if (m_observing)
        tellDelegates([](InterfaceStateDelegate& d, InterfaceState& s) { d.activitiesBadgeCountChangedForInterfaceState(s); });
}

void InterfaceState::setActivitiesPrivateMessagesBadgeCount(int count)
{
    m_activitiesPrivateMessagesBadgeCount = count;
    if (m_observing)
        tellDelegates([](InterfaceStateDelegate& d, InterfaceState& s) {
            d.activitiesPrivateMessagesBadgeCountChangedForInterfaceState(s);
        });
}

QString InterfaceState::internalBadgeStringRepr(int count, bool plus)
{
    // Examples: 0 gives a null string, 3 with plus gives "3+", 12 gives "9+" whatever plus is.
    if (count < 1)
        return {};
    if (count <= 9)
        return QString::number(count) + (plus ? QStringLiteral("+") : QString());
    return QStringLiteral("9+");
}

void InterfaceState::setActivitiesParser(ActivitiesParser parser)
{
    std::lock_guard lock(g_parserMutex);
    // Locks because a background parse may be copying the slot at the same moment.
    activitiesParser() = std::move(parser);
}

namespace {

InterfaceState::FriendsFinderFactory& friendsFinderFactory()
{
    // No mutex here, unlike the parser slot, since the slot is only touched on the main thread.
    static InterfaceState::FriendsFinderFactory factory;   // set and read on the main thread only
    return factory;
}

}

void InterfaceState::setFriendsFinderFactory(FriendsFinderFactory factory)
{
    friendsFinderFactory() = std::move(factory);
}

void InterfaceState::updateFriendsCount()
{
    auto user = MivoGetCurrentUser();
    // Returns while a search runs, without a user, or before the people area installs a factory.
    if (m_friendsFinder || !user || !friendsFinderFactory())
        return;
    const bool twitter = user->isAuthorizedWithTwitter();
    const bool facebook = user->isAuthorizedWithFacebook();
    // At least one network must be authorised; the factory learns which ones.
    if (!twitter && !facebook)
        return;
    m_friendsFinder = friendsFinderFactory()(twitter, facebook);
    if (!m_friendsFinder)
        return;
    // The search calls back into this state through the weak delegate.
    m_friendsFinder->setDelegate(self());
    // A search that ends at once (nothing to ask) drops the finder before this returns.
    auto finder = m_friendsFinder;
    // The local copy keeps the search alive during its own call, since the result callbacks reset
    // m_friendsFinder; without it the search could be destroyed while findFriends is still
    // running.
    finder->findFriends();
}

void InterfaceState::didFindFriends(const std::vector<std::shared_ptr<AppUser>>& friends, FriendsFinder&)
{
    // Cleared first so updateFriendsCount can start a new search right away.
    m_friendsFinder.reset();
    std::vector<std::shared_ptr<AppUser>> found = m_cachedFoundFriends;
    for (const auto& user : friends) {
        // m_foundFriendIds persists across searches, so a friend found once is never added again.
        // Null users are skipped.
        if (!user || m_foundFriendIds.contains(user->objectId()))
            continue;
        m_foundFriendIds.insert(user->objectId());
        found.push_back(user);
    }
    m_cachedFoundFriends = std::move(found);
    // The badge counts every cached friend, not only this search's new ones. Example: 2 cached, 3
    // returned of which 1 is known, gives a cache of 4 and a badge of 4.
    setFriendsBadgeCount(int(m_cachedFoundFriends.size()));
    m_friendsBadgeCountShowPlus = !m_cachedFoundFriends.empty();
    save();
}

void InterfaceState::failedToFindFriends(FriendsFinder&)
{
    // A failure keeps the cache and badge as they were; only the running search is dropped.
    m_friendsFinder.reset();
}

QString InterfaceState::activityId(const QJsonValue& entry)
{
    // Ids are compared by callers as numbers through toLongLong, where an id that is not a number
    // reads as 0.
    return MivoGetStringValue(MivoGetJSONValue(entry.toObject(), QStringLiteral("id")));
}

void InterfaceState::answerServerCallbacks()
{
    // Personal-activity replies: the bridge is dropped, then parsing and counting run off the main
    // thread on copies of the reply and the current state.
    answer(callbackName("activity_personal", true), [this](const QVariantMap& userData) {
        m_serverBridge.reset();
        const QJsonArray acts = replyObject(userData).value(QStringLiteral("acts")).toArray();
        // The last id was copied on the main thread when the poll started; the poll stays busy until the
        // result is applied, so no second poll can count the same entries.
        const QString lastId = m_activitiesLastId;
        const QJsonArray cached = m_cachedActivities;
        std::weak_ptr<InterfaceState> weak = self();
        base::dispatchGlobal([weak, acts, lastId, cached] {
            const QJsonArray list = parseActivities(acts, 0, lastId, cached);
            // New are the entries newer than the last one counted. That one may be gone by now (a like undone
            // takes its entry back), so its id is compared, not looked for.
            const qint64 last = lastId.toLongLong();
            int count = 0;
            // Counts the leading entries newer than the last counted id and stops at the first one
            // that is not. Example: last 100 and ids 105, 103, 100, 98 give 2.
            while (count < list.size() && activityId(list[count]).toLongLong() > last)
                ++count;
            // Applied back on the main thread; if the state is gone, the result is dropped.
            base::dispatchMain([weak, list, count] {
                if (auto strong = weak.lock())
                    strong->applyActivities(list, count);
            });
        });
    });
    answer(callbackName("activity_personal", false), [this](const QVariantMap&) {
        m_serverBridge.reset();
        // A failure frees the poll without touching badges or last ids.
        m_pollBusy = false;
    });
    answer(callbackName("getMessages", true), [this](const QVariantMap& userData) {
        m_serverBridge.reset();
        const QJsonArray messages = replyObject(userData).value(QStringLiteral("direct_messages")).toArray();
        const qint64 lastId = m_activitiesPrivateMessagesLastId.toLongLong();
        std::weak_ptr<InterfaceState> weak = self();
        base::dispatchGlobal([weak, messages, lastId] {
            // Source 2 with no last id or cache, so the default parser returns the messages
            // unchanged.
            const QJsonArray list = parseActivities(messages, 2, {}, {});
            int count = 0;
            while (count < list.size() && activityId(list[count]).toLongLong() > lastId)
                ++count;
            base::dispatchMain([weak, list, count] {
                if (auto strong = weak.lock())
                    strong->applyPrivateMessages(list, count);
            });
        });
    });
    answer(callbackName("getMessages", false), [this](const QVariantMap&) {
        m_serverBridge.reset();
        m_pollBusy = false;
    });
    answer(callbackName("explore", true), [this](const QVariantMap& userData) {
        const auto feeds = FeedInfo::feedsFromJSON(replyObject(userData).value(QStringLiteral("feeds")).toArray());
        // Fewer than two parsed feeds leave the current feeds in place; delegates are not told of
        // either outcome.
        if (feeds.size() >= 2)
            m_customFeeds = feeds;
    });
    answer(callbackName("trendingTagsMore", true), [this](const QVariantMap& userData) {
        // A list that holds anything but texts, or a value that is no list, is a reply nobody can use: it ends
        // as a failure does, keeping the tags, so a refresh waiting for it stops and says so.
        const QJsonValue tags = replyObject(userData).value(QStringLiteral("trendingTags"));
        // A missing or null value counts as usable but gives an empty list, so the tags stay and
        // no failure is reported. Example: ["#a", 3] is unusable, failed becomes true, and the old
        // tags remain.
        bool usable = tags.isArray() || tags.isUndefined() || tags.isNull();
        QStringList list;
        for (const QJsonValue& tag : tags.toArray()) {
            usable = usable && tag.isString();
            list << tag.toString();
        }
        if (usable && !list.isEmpty())
            m_trendingTags = list;
        m_trendingTagsUpdateFailed = !usable;
        tellDelegates([](InterfaceStateDelegate& d, InterfaceState& s) { d.trendingTagsDidUpdate(s); });
    });
    answer(callbackName("trendingTagsMore", false), [this](const QVariantMap&) {
        // A failed request keeps the tags shown and reports the failure to delegates.
        m_trendingTagsUpdateFailed = true;
        tellDelegates([](InterfaceStateDelegate& d, InterfaceState& s) { d.trendingTagsDidUpdate(s); });
    });
    // Success and failure both end the upload the same way.
    answer(callbackName("updateSeenCines", true), [this](const QVariantMap&) { finishSeenCinesUpload(); });
    answer(callbackName("updateSeenCines", false), [this](const QVariantMap&) { finishSeenCinesUpload(); });
}

void InterfaceState::updateActivitiesCount()
{
    auto user = MivoGetCurrentUser();
    // Both polls share m_pollBusy, so only one of them can run at a time, and both need a
    // personal-activity last id before polling.
    if (isBeingDestroyed() || !user || !user->isAuthorizedWithKelmora() || m_activitiesLastId.isEmpty() || m_pollBusy
        || user->objectId().isEmpty())
        return;
    m_pollBusy = true;
    // The bridge is kept in m_serverBridge so the destructor and logout can cancel it.
    m_serverBridge = AppDataServerBridge::bridge();
    m_serverBridge->setDelegate(std::static_pointer_cast<AppDataServerBridgeDelegate>(self()));
    // Asks for up to 100 entries.
    m_serverBridge->activitiesForUser(user, QVariant(), QStringLiteral("100"));
}

void InterfaceState::updateActivitiesPrivateMessagesCount()
{
    auto user = MivoGetCurrentUser();
    if (isBeingDestroyed() || !user || !user->isAuthorizedWithKelmora() || m_activitiesLastId.isEmpty() || m_pollBusy
        || user->objectId().isEmpty())
        return;
    m_pollBusy = true;
    m_serverBridge = AppDataServerBridge::bridge();
    m_serverBridge->setDelegate(std::static_pointer_cast<AppDataServerBridgeDelegate>(self()));
    m_serverBridge->privateMessageActivitiesForUser(user, QVariant(), QStringLiteral("100"));
}

void InterfaceState::applyActivities(const QJsonArray& list, int newCount)
{
    // The poll is freed first, even when the result is then dropped.
    m_pollBusy = false;
    // An empty reply keeps the last id and badge, so the next poll compares against the same id.
    if (isBeingDestroyed() || list.isEmpty())
        return;
    m_cachedActivities = list;
    setActivitiesBadgeCount(m_activitiesBadgeCount + newCount);
    // The newest entry becomes the mark that the next poll counts from.
    m_activitiesLastId = activityId(list.first());
}

void InterfaceState::applyPrivateMessages(const QJsonArray& list, int newCount)
{
    m_pollBusy = false;
    if (isBeingDestroyed() || list.isEmpty())
        return;
    // New messages raise both the message badge and the activities badge.
    setActivitiesPrivateMessagesBadgeCount(m_activitiesPrivateMessagesBadgeCount + newCount);
    setActivitiesBadgeCount(m_activitiesBadgeCount + newCount);
    m_activitiesPrivateMessagesLastId = activityId(list.first());
    m_cachedActivitiesPrivateMessages = list;
}

void InterfaceState::updateCustomFeeds()
{
    if (isBeingDestroyed())
        return;
    // Local bridge; it lives as long as its own request needs and is not held by the state.
    auto bridge = AppDataServerBridge::bridge();
    bridge->setDelegate(std::static_pointer_cast<AppDataServerBridgeDelegate>(self()));
    bridge->explore();
    // Each feed refresh also refreshes the trending tags.
    updateTrendingTags();
}

void InterfaceState::updateTrendingTags()
{
    if (isBeingDestroyed())
        return;
    auto bridge = AppDataServerBridge::bridge();
    bridge->setDelegate(std::static_pointer_cast<AppDataServerBridgeDelegate>(self()));
    bridge->trendingTags();
}

void InterfaceState::updateSeenCines()
{
    // A running upload id blocks a second one; nothing is sent when no cine was seen.
    if (m_updateCineViewBgTask != 0 || m_seenCines.isEmpty())
        return;
    std::weak_ptr<InterfaceState> weak = self();
    // If the background time runs out, the expiry handler clears the task id on the main thread,
    // which lets a later call start a new upload.
    m_updateCineViewBgTask = base::BackgroundTasks::begin(QStringLiteral("updateSeenCines"), [weak] {
        base::dispatchMain([weak] {
            if (auto strong = weak.lock())
                strong->m_updateCineViewBgTask = 0;
        });
    });
    auto bridge = AppDataServerBridge::bridge();
    bridge->setDelegate(std::static_pointer_cast<AppDataServerBridgeDelegate>(self()));
    // When the bridge does not start the request, the upload ends right away.
    if (!bridge->updateSeenCines(m_seenCines))
        finishSeenCinesUpload();
}

void InterfaceState::finishSeenCinesUpload()
{
    // Seen ids are dropped whether the upload succeeded or failed, and the result is saved.
    m_seenCines = {};
    if (m_updateCineViewBgTask != 0)
        base::BackgroundTasks::end(m_updateCineViewBgTask);
    m_updateCineViewBgTask = 0;
    save();
}

QString InterfaceState::normalizedComment(const QString& text)
{
    // Removes runs of whitespace and punctuation while keeping case, so "Nice, one!" and "Nice
    // one" both give "Niceone".
    static const QRegularExpression specialChars(QStringLiteral("[\\s'\\-_./\"+=~|{}@#$%^&*!()<>?;,:\\[\\]\\\\]+"));
    QString normalized = text;
    return normalized.remove(specialChars);
}

void InterfaceState::postComment(const QString& text)
{
    static const QRegularExpression whiteRuns(QStringLiteral("\\s+"));
    // Only comments longer than 17 characters with at least 3 whitespace runs are recorded.
    // Example: "this is a nice cine" has 19 characters and 4 runs.
    if (text.size() <= 17 || text.count(whiteRuns) < 3)
        return;
    m_postedComments.insert(normalizedComment(text));
}

bool InterfaceState::didPostComment(const QString& text) const
{
    return m_postedComments.contains(normalizedComment(text));
}

static QString flagIdOf(const Rezuraviziz& cine)
{
    // A repost is flagged by its original's id, so flagging it covers the original and every
    // repost of it.
    const auto& original = cine.originalRezuravizizContext();
    if (original && !original->objectId().isEmpty())
        return original->objectId();
    return cine.objectId();
}

void InterfaceState::flagRezuraviziz(const Rezuraviziz& cine)
{
    const QString id = flagIdOf(cine);
    // A cine with no id is never recorded, and isRezuravizizFlagged answers false for it.
    if (!id.isEmpty())
        m_flaggedRezuravizizIds.insert(id);
}

bool InterfaceState::isRezuravizizFlagged(const Rezuraviziz& cine) const
{
    const QString id = flagIdOf(cine);
    return !id.isEmpty() && m_flaggedRezuravizizIds.contains(id);
}

void InterfaceState::clearMemory()
{
    // The activity caches are rebuilt by the next polls; the kept feed slots are released.
    m_cachedActivities = {};
    m_cachedActivitiesPrivateMessages = {};
    m_friendsFeedDataSource.reset();
    m_popularFeedDataSource.reset();
}

void InterfaceState::applicationDidBecomeActive()
{
    const QDateTime now = base::currentDateTime();
    // The posted-comment set resets when no reset date is valid or more than 1440 seconds have
    // passed since the last reset.
    if (!m_lastModifiedPostedComments.isValid() || m_lastModifiedPostedComments.secsTo(now) > 1440) {
        m_lastModifiedPostedComments = now;
        m_postedComments = {};
        save();
    }
}

void InterfaceState::logoutFromKelmora()
{
    // Tears the state down first, then cancels the poll request and frees the poll so nothing
    // half-finished is left.
    destroy();
    if (m_serverBridge)
        m_serverBridge->cancellAll();
    m_serverBridge.reset();
    m_pollBusy = false;
    // The member is cleared before cancelling, so a callback from the cancelled search finds no
    // search set.
    if (auto finder = std::exchange(m_friendsFinder, nullptr))
        finder->cancelFindFriends();
    m_delegates.clear();
    clearMemory();
    stopObserving();
}

QString InterfaceState::getUserType() const
{
    auto user = MivoGetCurrentUser();
    const bool creations = user && user->allCreationsCount() > 0;
    const bool friends = user && user->friendsCount() > 0;
    // Null user counts as neither. Creations with friends give "initiated", creations alone give
    // "spy", friends alone give "newbie", and neither gives "alone".
    if (!creations)
        return friends ? QStringLiteral("newbie") : QStringLiteral("alone");
    return friends ? QStringLiteral("initiated") : QStringLiteral("spy");
}

QString InterfaceState::getUserBehaviour() const
{
    // The first rule that matches wins. Dates never set give INT_MAX days and never match.
    if (getNumDaysSince(m_lastCreationDate) <= 6)
        return QStringLiteral("creator");
    if (getNumDaysSince(m_lastRepostDate) <= 6 || getNumDaysSince(m_lastCommentDate) <= 6)
        return QStringLiteral("engager");
    // Days are whole days, so a like 6 days 23 hours ago counts as 6 and gives "engager".
    if (getNumDaysSince(m_lastLikeDate) < 7)
        return QStringLiteral("engager");
    return QStringLiteral("consumer");
}

int InterfaceState::getNumDaysSince(const QDateTime& date)
{
    if (!date.isValid())
        return INT_MAX;
    // The absolute value means dates in the future count too. Days are truncated, so 90000 seconds
    // gives 1.
    return int(std::abs(date.secsTo(base::currentDateTime())) / 86400);
}
