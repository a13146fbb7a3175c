/*
 * Test doubles and a base fixture for running AppData against FakeService. FakeInterfaceState
 * keeps every interface-state record as a plain field that tests can seed or read back.
 * RecordingAppDataDelegate turns each delegate callback into one "name subject" line, kept in
 * order. FakeActionQueue and FakeSharePipeline keep what the model hands them, so a test can
 * inspect it or answer on its behalf. AppDataTest joins these and declares helpers for making an
 * AppData, signing in, making server-side cines and waiting on the service's request counts.
 */
#pragma once

#include "rezuraviziz/model/ABExperimentsManager.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppDataPublishing.h"
#include "rezuraviziz/model/InterfaceStateRecords.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/Source.h"
#include "tests/model/ModelFixtures.h"
#include "tests/support/FakeService.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The interface state's records, in memory.
struct FakeInterfaceState final : InterfaceStateRecords {
    // Backing fields for the overrides below. Each getter returns a field and each setter replaces
    // one, so a test can seed a value before the model reads it and check afterwards what the
    // model wrote.
    QSet<QString> liked, reposted;
    QJsonObject likedCineRecords, followedUserRecords;
    // Both timeline flags start on and both link flags start off. The link flags and
    // addedFriends's initial value have no setter override, so a test that needs the other branch
    // assigns the field directly.
    bool likesToTimeline = true, followsToTimeline = true, twitterLink = false, tumblrLink = false;
    bool addedFriends = false;
    // Both versions start equal, so lastAppVersionUsed and currentAppVersion agree unless a test
    // changes one of these fields.
    QString lastVersion = QStringLiteral("1"), currentVersion = QStringLiteral("1");
    // Each FakeInterfaceState makes its own manager, and experimentsManager returns this same
    // shared pointer on every call, so state changed through it stays visible to later callers.
    std::shared_ptr<ABExperimentsManager> experiments = std::make_shared<ABExperimentsManager>();
    // save persists nothing and only increments this count, so a test checks that the model asked
    // to save by comparing the count.
    int saves = 0;

    QSet<QString> likedRezuravizizIds() const override { return liked; }
    void setLikedRezuravizizIds(QSet<QString> ids) override { liked = std::move(ids); }
    QSet<QString> repostedRezuravizizIds() const override { return reposted; }
    void setRepostedRezuravizizIds(QSet<QString> ids) override { reposted = std::move(ids); }
    QJsonObject likedCines() const override { return likedCineRecords; }
    void setLikedCines(QJsonObject cines) override { likedCineRecords = std::move(cines); }
    QJsonObject followedUsers() const override { return followedUserRecords; }
    void setFollowedUsers(QJsonObject users) override { followedUserRecords = std::move(users); }
    // Only a setter is overridden for this flag, so tests read the field to see what the model
    // last set.
    bool socialMode = false;
    void setSocialModeActive(bool on) override { socialMode = on; }
    void setSendingLikesToTimeline(bool on) override { likesToTimeline = on; }
    void setSendingFollowsToTimeline(bool on) override { followsToTimeline = on; }
    bool sendingLikesToTimeline() const override { return likesToTimeline; }
    bool sendingFollowsToTimeline() const override { return followsToTimeline; }
    bool linkWithTwitter() const override { return twitterLink; }
    bool linkWithTumblr() const override { return tumblrLink; }
    bool didAddFriends() const override { return addedFriends; }
    void setDidAddFriends(bool did) override { addedFriends = did; }
    QString lastAppVersionUsed() const override { return lastVersion; }
    QString currentAppVersion() const override { return currentVersion; }
    std::shared_ptr<ABExperimentsManager> experimentsManager() const override { return experiments; }
    void save() override { ++saves; }
};

// Records what AppData tells its delegates, as "callback id" lines in order.
struct RecordingAppDataDelegate final : AppDataDelegate {
    // One line per callback, in the order the callbacks arrived; tests usually compare the whole
    // list against an expected QStringList.
    QStringList events;
    // Runs at each event, with the event's line (to look at the model at that moment).
    std::function<void(const QString&)> onEvent;

    // With an empty subject the line is the name alone, otherwise "name subject". For example,
    // record("didLike", "c1") gives "didLike c1" and record("didUpdateFriends") gives
    // "didUpdateFriends". The line is appended before onEvent runs, so the hook already finds it
    // in events.
    void record(const QString& name, const QString& subject = {})
    {
        const QString line = subject.isEmpty() ? name : name + QLatin1Char(' ') + subject;
        events.append(line);
        // onEvent is empty unless a test sets it, and calling an empty std::function throws
        // std::bad_function_call.
        if (onEvent)
            onEvent(line);
    }
    // A null cine shows as "-". A non-null cine with an empty objectId yields an empty subject, so
    // record writes the callback name alone.
    static QString idOf(const Cine& cine) { return cine ? cine->objectId() : QStringLiteral("-"); }
    // Unlike idOf(Cine), a user with an empty objectId also shows as "-", so a user callback
    // always carries a subject.
    static QString idOf(const User& user) { return user && !user->objectId().isEmpty() ? user->objectId() : QStringLiteral("-"); }
    // Ids are joined by commas with no spaces, so users "5" and a null user give "5,-". An empty
    // list gives an empty subject, and the line is just the name.
    static QString idsOf(const Users& users)
    {
        QStringList ids;
        for (const auto& user : users)
            ids.append(idOf(user));
        return ids.join(QLatin1Char(','));
    }

    void didShareRezuraviziz(const Cine& c, AppData&) override { record("didShare", idOf(c)); }
    void failedToShareRezuraviziz(const Cine& c, AppData&) override { record("failedToShare", idOf(c)); }
    void failedToShareRezuravizizOnKelmora(const Cine& c, AppData&) override { record("failedToShareOnKelmora", idOf(c)); }
    void didShareRezuravizizOnTumblr(const Cine& c, AppData&) override { record("didShareOnTumblr", idOf(c)); }
    void didLikeRezuraviziz(const Cine& c, AppData&) override { record("didLike", idOf(c)); }
    void failedToLikeRezuraviziz(const Cine& c, AppData&) override { record("failedToLike", idOf(c)); }
    void didUnlikeRezuraviziz(const Cine& c, AppData&) override { record("didUnlike", idOf(c)); }
    void failedToUnlikeRezuraviziz(const Cine& c, AppData&) override { record("failedToUnlike", idOf(c)); }
    void didRepostRezuraviziz(const Cine& c, AppData&) override { record("didRepost", idOf(c)); }
    void failedToRepostRezuraviziz(const Cine& c, AppData&) override { record("failedToRepost", idOf(c)); }
    void didUnrepostRezuraviziz(const Cine& c, AppData&) override { record("didUnrepost", idOf(c)); }
    void failedToUnrepostRezuraviziz(const Cine& c, AppData&) override { record("failedToUnrepost", idOf(c)); }
    void willUpdateRezuraviziz(const Cine& c, AppData&) override { record("willUpdate", idOf(c)); }
    void didUpdateRezuraviziz(const Cine& c, AppData&) override { record("didUpdate", idOf(c)); }
    void failedToUpdateRezuraviziz(const Cine& c, AppData&) override { record("failedToUpdate", idOf(c)); }
    void didSyncRezuraviziz(const Cine& c, AppData&) override { record("didSync", idOf(c)); }
    void failedToSyncRezuraviziz(const Cine& c, AppData&) override { record("failedToSync", idOf(c)); }
    void didFollowUser(const User& u, AppData&) override { record("didFollow", idOf(u)); }
    void failedToFollowUser(const User& u, AppData&) override { record("failedToFollow", idOf(u)); }
    void didUnfollowUser(const User& u, AppData&) override { record("didUnfollow", idOf(u)); }
    void failedToUnfollowUser(const User& u, AppData&) override { record("failedToUnfollow", idOf(u)); }
    void didFollowUsers(const Users& u, AppData&) override { record("didFollowUsers", idsOf(u)); }
    void failedToFollowUsers(const Users& u, AppData&) override { record("failedToFollowUsers", idsOf(u)); }
    void didUnfollowUsers(const Users& u, AppData&) override { record("didUnfollowUsers", idsOf(u)); }
    void failedToUnfollowUsers(const Users& u, AppData&) override { record("failedToUnfollowUsers", idsOf(u)); }
    void didUpdateFriendsForAppData(AppData&) override { record("didUpdateFriends"); }
    void failedToUpdateFriendsForAppData(AppData&) override { record("failedToUpdateFriends"); }
    void didBlockUser(const User& u, AppData&) override { record("didBlock", idOf(u)); }
    void failedToBlockUser(const User& u, AppData&) override { record("failedToBlock", idOf(u)); }
    // The comment argument is ignored; only the cine's id is recorded.
    void didDeleteComment(const std::shared_ptr<Comment>&, const Cine& c, AppData&) override { record("didDeleteComment", idOf(c)); }
    void failedToDeleteComment(const std::shared_ptr<Comment>&, const Cine& c, AppData&) override
    {
        record("failedToDeleteComment", idOf(c));
    }
    // Comment-like callbacks carry no cine, so only the name is recorded.
    void didLikeComment(const std::shared_ptr<Comment>&, AppData&) override { record("didLikeComment"); }
    void failedToLikeComment(const std::shared_ptr<Comment>&, AppData&) override { record("failedToLikeComment"); }
    void didUpdateFeaturedUsers(const Users& u, AppData&) override { record("didUpdateFeaturedUsers", idsOf(u)); }
    void failedToUpdateFeaturedUsers(const Users& u, AppData&) override { record("failedToUpdateFeaturedUsers", idsOf(u)); }
    void didFinishSendingCategoriesForAppData(AppData&, const Users& u) override { record("didFinishSendingCategories", idsOf(u)); }
    // Each source as "owner:cine,cine".
    void didLoadFeaturedSources(const std::vector<std::shared_ptr<Source>>& sources, AppData&) override
    {
        QStringList lines;
        for (const auto& source : sources) {
            QStringList cines;
            for (const auto& cine : source->cinemagraphs())
                cines.append(idOf(cine));
            // An owner "u1" with cines c1 and c2 becomes "u1:c1,c2", and sources are separated by
            // spaces, as in "u1:c1,c2 u2:". A source with no cines ends at the colon.
            lines.append(idOf(source->owner()) + QLatin1Char(':') + cines.join(QLatin1Char(',')));
        }
        record("didLoadFeaturedSources", lines.join(QLatin1Char(' ')));
    }
    void failedToLoadFeaturedSourcesForAppData(AppData&) override { record("failedToLoadFeaturedSources"); }
};

// The Facebook action queue: records what it is given; the test answers for Facebook.
struct FakeActionQueue final : FacebookActionQueue {
    // The queue does not keep its delegate alive. answer and fail lock and dereference it, so they
    // need a delegate that was set and still exists.
    std::weak_ptr<FacebookGraphShareManagerDelegate> delegate;
    std::vector<std::shared_ptr<FacebookGraphAction>> published;
    int clears = 0;

    void setDelegate(std::weak_ptr<FacebookGraphShareManagerDelegate> d) override { delegate = std::move(d); }
    void publishAction(const std::shared_ptr<FacebookGraphAction>& action) override
    {
        // Null actions are not stored, so indices passed to answer and fail count only real
        // actions, in the order they were published.
        if (action)
            published.push_back(action);
    }
    // Only counts the call; published is kept, so a test can still answer actions that were
    // published before a clear.
    void clearActions() override { ++clears; }
    // Delivers a success for the action at that index with the given reply body, as the real
    // queue's caller would receive it. at() throws std::out_of_range for an index past the
    // recorded actions.
    void answer(size_t index, const QByteArray& reply)
    {
        delegate.lock()->didPublishAction(published.at(index), *this, reply);
    }
    // Same as answer, but reports that the action failed to publish.
    void fail(size_t index) { delegate.lock()->failedToPublishAction(published.at(index), *this); }
};

// The share pipeline: records the cines handed to it that it would publish (synced, and neither unqueued
// nor done).
struct FakeSharePipeline final : AppDataSharePipeline {
    // One accepted call: the cine with the tags and message it came with. The comment argument is
    // not kept.
    struct Share {
        std::shared_ptr<Rezuraviziz> cine;
        QStringList tags;
        QString message;
    };
    std::weak_ptr<AppDataShareManagerDelegate> delegate;
    std::vector<Share> shares;
    // Returned by isCurrentlySharing. The fake never changes it, so a test sets it to exercise a
    // busy pipeline.
    bool sharing = false;
    // Counts cancelAll calls; shares is left untouched by a cancel.
    int cancels = 0;

    void setDelegate(std::weak_ptr<AppDataShareManagerDelegate> d) override { delegate = std::move(d); }
    using AppDataSharePipeline::shareRezuraviziz;
    void shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>&, const QStringList& tags,
                          const QString& message) override
    {
        // The cine must be non-null. A cine that is Uploaded rather than Synced, or whose share
        // state is NotQueued or Done, is dropped. A Synced cine in Tumblr state is recorded.
        // Nothing removes duplicates, so handing over the same cine twice records it twice.
        if (cine->syncState() != RezuravizizSyncState::Synced || cine->shareState() == RezuravizizShareState::NotQueued
            || cine->shareState() == RezuravizizShareState::Done)
            return;
        shares.push_back({cine, tags, message});
    }
    bool isCurrentlySharing() const override { return sharing; }
    void cancelAll() override { ++cancels; }
};

// A test of the root model against the fake service: hooks, accessors and publishing fakes installed, a
// signed-in user "me" (id 99, token "tok", phone "ph") and an AppData made for the file "AppData".
class AppDataTest : public ModelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes a new AppData (or loads the archived one) and makes it the current one.
    void makeAppData(bool load = false);
    void signIn();
    // A cine of another user, on the server.
    std::shared_ptr<Rezuraviziz> serverCine(const QString& id, int likes = 0);
    // Waits until the service has received count requests of the call id.
    bool waitForRequests(const QString& callId, int count);

    FakeService service;
    // Held in an optional so the setting can be put in place and removed at chosen points, not
    // tied to the fixture's construction and destruction.
    std::optional<ScopedSetting> serviceUrl;
    // Built together with the fixture, so a test can seed its fields at any point, including
    // before an AppData exists.
    std::shared_ptr<FakeInterfaceState> interfaceState = std::make_shared<FakeInterfaceState>();
    std::shared_ptr<FakeActionQueue> actions;
    std::shared_ptr<FakeSharePipeline> pipeline;
    std::shared_ptr<ContactsSource> contacts;   // the address book the model sees; none by default
    std::shared_ptr<AppData> appData;
    // Made with the fixture, so its events and onEvent hook can be set before any model call.
    std::shared_ptr<RecordingAppDataDelegate> delegate = std::make_shared<RecordingAppDataDelegate>();
    // A tracked event as its name and property map. Kept in vectors so tests can check both the
    // count and the order.
    struct Event {
        QString name;
        QVariantMap properties;
    };
    std::vector<Event> trackedEvents;
    std::vector<QVariantMap> superProperties;
};
