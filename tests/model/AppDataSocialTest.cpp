/*
 * Tests AppData's social actions against a fake service: likes, reposts, flags, blocks, comment
 * deletes and likes, single and bulk follows, featured users, friend reloads, Facebook graph
 * actions, category answers and featured sources. A test routes canned replies by call id, calls
 * AppData, pumps the event loop until a delegate event line appears, then checks the cine,
 * AppData's caches, the tracked analytics events and the requests the service recorded. The
 * fixture adds three helpers: one gives the signed-in user a live Facebook session, one mimics a
 * feed screen's optimistic like, and one waits for a delegate line. Delegate events, tracked
 * events and recorded requests build up within a test, so later checks count occurrences rather
 * than expect a clean slate.
 */
#include "tests/model/AppDataFixtures.h"

#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "tests/model/QtPrinters.h"

#include <QJsonDocument>

namespace {

// Reuses AppDataTest's fake service, delegate, clock and signed-in user (id "99", token "tok",
// phone "ph"), and adds helpers for the social flows.
class AppDataSocialTest : public AppDataTest {
protected:
    // The signed-in user with a Facebook session that is still valid.
    void signInToFacebook()
    {
        // The change is made on a copy and handed back through setUser, so AppData takes the new
        // user through its own setter.
        auto user = appData->user()->copy();
        user->setFacebookAccessToken("fb-token");
        // The expiry is set 30 days after the fake clock's now, so the session counts as valid.
        // Because this ASSERT sits in a void helper, a failure ends only the helper; the calling
        // test keeps running.
        user->setFacebookAccessTokenExpirationDate(clock().currentDateTime().addDays(30));
        appData->setUser(user);
        ASSERT_TRUE(appData->user()->isAuthorizedWithFacebook());
    }

    // What a feed screen does before it calls AppData.
    static void markLiked(Rezuraviziz& cine)
    {
        // Screens flip the flag and the count before calling AppData. A refused like undoes
        // exactly this step, so a cine at 4 goes to 5 here and back to 4 on failure.
        cine.setIsLiked(true);
        cine.setLikes(cine.likes() + 1);
    }

    bool waitForEvent(const QString& line)
    {
        // QStringList::contains matches whole entries, so the line must equal the event text
        // exactly. runUntil returns false when the predicate never holds in time, which callers
        // turn into an assertion failure.
        return runUntil([&] { return delegate->events.contains(line); });
    }
};

TEST_F(AppDataSocialTest, TheRoadOfALike)
{
    // The second argument seeds the like count at 4, so the screen's optimistic +1 gives 5 and the
    // server's 12 can be told apart from both.
    const auto cine = serverCine("c1", 4);
    service.route("like", {200, R"({"kelmora":{"id":"c1","like_count":12}})"});
    QStringList seenDuringCallback;
    // Snapshots the count and both in-flight flags while a delegate is being told, which shows the
    // order of AppData's steps around the callback.
    delegate->onEvent = [&](const QString& line) {
        seenDuringCallback << line << QString::number(cine->likes()) << QString::number(appData->isLiked_Temp(cine))
                           << QString::number(appData->isLikingRezuraviziz(cine));
    };

    markLiked(*cine);
    // The "feed" value passed here is replaced in the tracked properties by "friends", and
    // "isRepostedContent" is added.
    appData->likeRezuraviziz(cine, {{"source", "cell"}, {"feed", "ignored"}});

    // At once: the cine is in flight, the event is sent, and the cine itself is left as the screen set it.
    EXPECT_TRUE(appData->isLikingRezuraviziz(cine));
    // Still 5, which is 4 plus the screen's optimistic +1: AppData leaves the count alone until
    // the server answers.
    EXPECT_EQ(cine->likes(), 5);
    ASSERT_EQ(trackedEvents.size(), 1u);
    EXPECT_EQ(trackedEvents[0].name, "Like");
    EXPECT_EQ(trackedEvents[0].properties,
              (QVariantMap {{"source", "cell"}, {"feed", "friends"}, {"isRepostedContent", false}}));
    // A repeat while the cine is in the liking set sends no request and tracks no second event.
    appData->likeRezuraviziz(cine);   // a second tap while in flight does nothing
    EXPECT_EQ(trackedEvents.size(), 1u);

    // The snapshot shows the order inside AppData: the count is already 12, the like is cached and
    // the cine is still in flight when the delegates are told.
    ASSERT_TRUE(waitForEvent("didLike c1"));
    // The count is the server's, the like is cached, and the cine leaves the in-flight set only after the
    // delegates heard of it.
    EXPECT_EQ(seenDuringCallback, QStringList({"didLike c1", "12", "1", "1"}));
    EXPECT_FALSE(appData->isLikingRezuraviziz(cine));
    EXPECT_TRUE(cine->isLiked());
    const auto likes = service.requests("like");
    ASSERT_EQ(likes.size(), 1);
    // Each like request carries the signed-in user's id, token and phone id alongside the cine id.
    EXPECT_EQ(likes[0].fields, (QMap<QString, QString> {{"id", "c1"}, {"user_id", "99"}, {"kmr_token", "tok"}, {"phoneId", "ph"}}));
}

TEST_F(AppDataSocialTest, ARefusedLikeOrRepostRestoresTheCine)
{
    service.route("like", {500, "{}"});
    service.route("unlike", {500, "{}"});
    // drop() closes the connection without an answer, which counts as a failure just as a 500
    // does.
    service.route("repost", FakeReply::drop());

    const auto cine = serverCine("c1", 4);
    markLiked(*cine);
    appData->likeRezuraviziz(cine);
    ASSERT_TRUE(waitForEvent("failedToLike c1"));
    EXPECT_FALSE(cine->isLiked());
    EXPECT_EQ(cine->likes(), 4);
    EXPECT_FALSE(appData->isLiked_Temp(cine));
    EXPECT_FALSE(appData->isLikingRezuraviziz(cine));

    // This cine was never marked liked and starts at 0 likes.
    const auto none = serverCine("c2", 0);
    appData->likeRezuraviziz(none);
    ASSERT_TRUE(waitForEvent("failedToLike c2"));
    // Undoing the optimistic +1 would give -1 here, yet the count stays at 0.
    EXPECT_EQ(none->likes(), 0);
    appData->unlikeRezuraviziz(none);
    ASSERT_TRUE(waitForEvent("failedToUnlike c2"));
    // A refused unlike restores the liked state by adding one back, so 0 becomes 1 and the cine is
    // liked again.
    EXPECT_EQ(none->likes(), 1);
    EXPECT_TRUE(none->isLiked());
    EXPECT_TRUE(appData->isLiked_Temp(none));

    const auto reposted = serverCine("c3");
    reposted->setIsReposted(true);
    reposted->setReposts(1);
    appData->repostRezuraviziz(reposted);
    ASSERT_TRUE(waitForEvent("failedToRepost c3"));
    EXPECT_FALSE(reposted->isReposted());
    EXPECT_EQ(reposted->reposts(), 0);
    // Only the three accepted calls were tracked: the like of c1, then the like and the unlike of
    // c2.
    EXPECT_EQ(trackedEvents.size(), 3u) << "Like, Like and Unlike; no event for a refusal";
}

TEST_F(AppDataSocialTest, ASuccessWithoutCountsKeepsTheCount)
{
    // The answer has no like_count, so the count the screen set is kept.
    service.route("like", {200, R"({"kelmora":{"id":"c1"}})"});
    service.route("repost", {200, "{}"});
    const auto cine = serverCine("c1", 4);
    markLiked(*cine);
    appData->likeRezuraviziz(cine);
    appData->repostRezuraviziz(cine);
    // This is set after the repost call but before its answer; the answer "{}" carries no
    // repost_count and so leaves the 3 in place.
    cine->setReposts(3);
    ASSERT_TRUE(waitForEvent("didLike c1"));
    ASSERT_TRUE(waitForEvent("didRepost c1"));
    EXPECT_EQ(cine->likes(), 5);
    EXPECT_EQ(cine->reposts(), 3);
}

TEST_F(AppDataSocialTest, LikesThatCannotBeSentAreIgnoredOrRefusedAtOnce)
{
    auto local = serverCine("c1");
    // A cine marked Local has never reached the service, so a like of it is dropped without any
    // event.
    local->setSyncState(RezuravizizSyncState::Local);
    appData->likeRezuraviziz(local);
    EXPECT_TRUE(delegate->events.isEmpty());

    // The replacement user has no id. Likes and reposts then fail at once, without waiting for the
    // loop, while unlikes and unreposts do nothing at all.
    appData->setUser(AppUser::user());
    const auto cine = serverCine("c2");
    appData->likeRezuraviziz(cine);
    appData->repostRezuraviziz(cine);
    appData->unlikeRezuraviziz(cine);
    appData->unrepostRezuraviziz(cine);
    EXPECT_EQ(delegate->events, QStringList({"failedToLike c2", "failedToRepost c2"}));
    settle();
    EXPECT_TRUE(service.requests().isEmpty());
    EXPECT_TRUE(trackedEvents.empty());
}

TEST_F(AppDataSocialTest, ACineIsPublishedAsAFacebookLikeOnceAndItsDeleteFollowsThePublication)
{
    signInToFacebook();
    service.route("like", {200, R"({"kelmora":{"like_count":1}})"});
    service.route("unlike", {200, R"({"kelmora":{"like_count":0}})"});
    const auto cine = serverCine("c1");

    appData->likeRezuraviziz(cine);
    ASSERT_TRUE(waitForEvent("didLike c1"));
    ASSERT_EQ(actions->published.size(), 1u);
    EXPECT_EQ(actions->published[0]->kind(), FacebookGraphActionKind::Like);
    // A null record is a placeholder: the like has been handed to Facebook but has no action id
    // yet.
    EXPECT_TRUE(interfaceState->likedCineRecords.value("c1").isNull());
    EXPECT_TRUE(interfaceState->liked.contains("c1"));

    // Unliked before Facebook answered: there is nothing to delete yet.
    appData->unlikeRezuraviziz(cine);
    ASSERT_TRUE(waitForEvent("didUnlike c1"));
    EXPECT_EQ(actions->published.size(), 1u);

    // The answer stores Facebook's action id in the record for this cine.
    actions->answer(0, R"({"id":"fb-action-1"})");
    EXPECT_EQ(interfaceState->likedCineRecords.value("c1").toObject().value("id").toString(), "fb-action-1");
    appData->likeRezuraviziz(cine);
    ASSERT_TRUE(runUntil([&] { return delegate->events.count("didLike c1") == 2; }));
    // The record still exists, so liking the cine again publishes nothing.
    EXPECT_EQ(actions->published.size(), 1u) << "a cine is published as a like at most once";

    appData->unlikeRezuraviziz(cine);
    ASSERT_TRUE(runUntil([&] { return delegate->events.count("didUnlike c1") == 2; }));
    ASSERT_EQ(actions->published.size(), 2u);
    const auto remove = actions->published[1];
    // The unlike now publishes a Delete that carries the stored action id; once that Delete is
    // answered, the record is removed.
    EXPECT_EQ(remove->kind(), FacebookGraphActionKind::Delete);
    EXPECT_EQ(remove->facebookActionId(), "fb-action-1");
    actions->answer(1, "{}");
    EXPECT_FALSE(interfaceState->likedCineRecords.contains("c1"));
}

TEST_F(AppDataSocialTest, AFailedFacebookActionKeepsItsPlaceholderAndIsNotPublishedAgain)
{
    signInToFacebook();
    service.route("like", {200, R"({"kelmora":{"like_count":1}})"});
    service.route("unlike", {200, R"({"kelmora":{"like_count":0}})"});
    service.route("follow", {200, "{}"});
    service.route("unfollow", {200, "{}"});
    // Routed so that any user-info read caused by the follows still gets an answer.
    service.route("userInfo", {200, "{}"});
    const auto cine = serverCine("c1");
    appData->likeRezuraviziz(cine);
    ASSERT_TRUE(waitForEvent("didLike c1"));
    // The failure leaves the null placeholder in place, so a later like is treated as already
    // published.
    actions->fail(0);
    EXPECT_TRUE(interfaceState->likedCineRecords.contains("c1"));
    EXPECT_TRUE(interfaceState->likedCineRecords.value("c1").isNull());
    EXPECT_TRUE(interfaceState->liked.contains("c1"));

    // Unlike and like again: the placeholder stands for the like, so nothing more goes to Facebook.
    appData->unlikeRezuraviziz(cine);
    ASSERT_TRUE(waitForEvent("didUnlike c1"));
    appData->likeRezuraviziz(cine);
    ASSERT_TRUE(runUntil([&] { return delegate->events.count("didLike c1") == 2; }));
    EXPECT_EQ(actions->published.size(), 1u);

    const auto ada = makeUser("42", "Ada");
    appData->followUser(ada);
    ASSERT_TRUE(waitForEvent("didFollow 42"));
    ASSERT_EQ(actions->published.size(), 2u);
    EXPECT_EQ(actions->published[1]->kind(), FacebookGraphActionKind::Follow);
    // Follows keep their record on failure in the same way, so following the same user again
    // publishes nothing.
    actions->fail(1);
    EXPECT_TRUE(interfaceState->followedUserRecords.contains("42"));
    appData->unfollowUser(ada);
    ASSERT_TRUE(waitForEvent("didUnfollow 42"));
    appData->followUser(ada);
    ASSERT_TRUE(runUntil([&] { return delegate->events.count("didFollow 42") == 2; }));
    EXPECT_EQ(actions->published.size(), 2u);
}

TEST_F(AppDataSocialTest, AFirstRepostGoesOnToTheLinkedAccounts)
{
    // With Tumblr linked, a first repost is passed on to that network.
    interfaceState->tumblrLink = true;
    service.route("repost", {200, R"({"kelmora":{"repost_count":2}})"});
    service.route("unrepost", {200, R"({"kelmora":{"repost_count":1}})"});
    const auto cine = serverCine("c1");
    cine->setCreatorTags({"sea"});

    appData->repostRezuraviziz(cine);
    ASSERT_TRUE(waitForEvent("didRepost c1"));
    EXPECT_EQ(cine->reposts(), 2);
    // The share state and the sharing options are taken from the linked accounts; the tags come
    // from the cine's creator tags.
    EXPECT_EQ(cine->shareState(), RezuravizizShareState::Tumblr);
    EXPECT_TRUE(cine->sharingOptions()->sharingOnTumblr());
    EXPECT_FALSE(cine->sharingOptions()->sharingOnTwitter());
    ASSERT_EQ(pipeline->shares.size(), 1u);
    EXPECT_EQ(pipeline->shares[0].tags, QStringList {"sea"});
    EXPECT_EQ(pipeline->shares[0].message, "");
    EXPECT_TRUE(interfaceState->reposted.contains("c1"));
    EXPECT_EQ(trackedEvents.back().name, "Repost");

    appData->unrepostRezuraviziz(cine);
    ASSERT_TRUE(waitForEvent("didUnrepost c1"));
    // After an unrepost and this hand-set state, a second repost goes to the service only and the
    // share state is left as set.
    cine->setShareState(RezuravizizShareState::Kelmora);
    appData->repostRezuraviziz(cine);
    ASSERT_TRUE(runUntil([&] { return delegate->events.count("didRepost c1") == 2; }));
    EXPECT_EQ(pipeline->shares.size(), 1u) << "only the first repost from this device is passed on";
    EXPECT_EQ(cine->shareState(), RezuravizizShareState::Kelmora);
}

TEST_F(AppDataSocialTest, FlaggingAndBlockingActForTheSignedInUser)
{
    // A refused flag tells the delegates nothing, so only the block events appear below.
    service.route("flag", {500, "{}"});
    service.route("block", {200, "{}"});
    const auto cine = serverCine("c1");
    appData->flagRezuraviziz(cine);
    ASSERT_TRUE(waitForRequests("flag", 1));
    EXPECT_EQ(service.requests("flag")[0].fields,
              (QMap<QString, QString> {{"kelmora_id", "c1"}, {"user_id", "99"}, {"kmr_token", "tok"}, {"phoneId", "ph"}}));

    const auto troll = makeUser("13", "Troll");
    appData->blockUser(troll);
    ASSERT_TRUE(waitForEvent("didBlock 13"));
    EXPECT_EQ(service.requests("block")[0].fields.value("blocked_id"), "13");
    EXPECT_EQ(service.requests("block")[0].fields.value("kmr_token"), "tok");
    // The same user is blocked again, this time against a refusal.
    service.route("block", {403, "{}"});
    appData->blockUser(troll);
    ASSERT_TRUE(waitForEvent("failedToBlock 13"));
    EXPECT_EQ(delegate->events, QStringList({"didBlock 13", "failedToBlock 13"})) << "a flag is never answered";
}

TEST_F(AppDataSocialTest, ADeletedCommentLeavesTheCineWhetherOrNotAScreenListens)
{
    service.route("deleteComment", {200, "{}"});
    const auto cine = serverCine("c1");
    const auto me = appData->user();
    auto kept = Comment::commentWithCommenter(me), gone = Comment::commentWithCommenter(me);
    gone->setObjectId("m2");
    // The same comment is listed twice, and both entries leave, taking the list from 3 to 1.
    cine->setComments({kept, gone, gone});
    // The removal happens in AppData itself, so it works with no delegate listening.
    appData->removeDelegate(delegate.get());

    appData->deleteComment(cine, gone);
    ASSERT_TRUE(runUntil([&] { return cine->comments().size() == 1; }));
    EXPECT_EQ(cine->comments()[0], kept);

    // An equal copy is not the comment in the list.
    appData->addDelegate(delegate);
    auto copy = kept->copy();
    // An equal copy is a different object: the service still answers and the delegate is told, but
    // the list keeps its entry.
    appData->deleteComment(cine, copy);
    ASSERT_TRUE(waitForEvent("didDeleteComment c1"));
    EXPECT_EQ(cine->comments().size(), 1u);

    service.route("deleteComment", {500, "{}"});
    // A refused delete leaves the comment in the list.
    appData->deleteComment(cine, kept);
    ASSERT_TRUE(waitForEvent("failedToDeleteComment c1"));
    EXPECT_EQ(cine->comments().size(), 1u);
}

TEST_F(AppDataSocialTest, ACommentLikeIsHeardWhenTakenAndASilentFailureOtherwise)
{
    const auto comment = Comment::commentWithCommenter(makeUser("42", "Ada"));
    comment->setObjectId("m1");
    service.route("likeComment", {200, "{}"});
    appData->likeComment(comment);
    ASSERT_TRUE(waitForEvent("didLikeComment"));
    EXPECT_EQ(service.requests("likeComment")[0].fields.value("comment_id"), "m1");

    // Refused: no listener hears anything, not even one that answers the failure.
    service.route("likeComment", {500, "{}"});
    appData->likeComment(comment);
    // The code waits until the bridge has no open requests and then drains queued events, so any
    // late delegate call would have arrived before the final check.
    ASSERT_TRUE(waitForRequests("likeComment", 2));
    ASSERT_TRUE(runUntil([&] { return appData->appDataBridge()->allRequests().empty(); }));
    processEvents();

    // A comment without an id sends nothing.
    appData->likeComment(Comment::commentWithCommenter(appData->user()));
    settle();
    EXPECT_EQ(service.requests("likeComment").size(), 2);
    EXPECT_EQ(delegate->events, QStringList({"didLikeComment"}));
}

TEST_F(AppDataSocialTest, AFollowShowsAtOnceAndARefusalPutsTheCacheRight)
{
    service.route("follow", {500, "{}"});
    service.route("unfollow", {500, "{}"});
    const auto ada = makeUser("42", "Ada");
    appData->followUser(ada, {{"from", "profile"}});
    // A follow shows in the friends cache at once; the refusal takes it out again.
    EXPECT_TRUE(appData->isFollowingUser(ada));
    EXPECT_EQ(trackedEvents.back().name, "Follow");
    EXPECT_EQ(trackedEvents.back().properties, (QVariantMap {{"from", "profile"}}));
    ASSERT_TRUE(waitForEvent("failedToFollow 42"));
    EXPECT_FALSE(appData->isFollowingUser(ada));

    // Adding Ada by hand gives the unfollow something to remove; it is removed at once and put
    // back after the refusal.
    FriendsCache::defaultCache()->addFriend(ada);
    appData->unfollowUser(ada);
    EXPECT_FALSE(appData->isFollowingUser(ada));
    ASSERT_TRUE(waitForEvent("failedToUnfollow 42"));
    EXPECT_TRUE(appData->isFollowingUser(ada));
    EXPECT_EQ(service.requests("follow")[0].fields.value("other_user_id"), "42");
    EXPECT_EQ(service.requests("unfollow")[0].fields.value("kmr_token"), "tok");

    // A user without an id is neither sent nor tracked, so the follow count stays at 1.
    appData->followUser(AppUser::user());
    settle();
    EXPECT_EQ(service.requests("follow").size(), 1) << "a user without an id is not followed";
}

TEST_F(AppDataSocialTest, FollowsAndUnfollowsManyUsersAtOnce)
{
    service.route("followUsers", {200, "{}"});
    service.route("unfollowUsers", {200, "{}"});
    service.route("userInfo", {200, R"({"user":{"id":"99","name":"Me","friends_count":1}})"});
    const auto ada = makeUser("42", "Ada"), bob = makeUser("43", "Bob"), nobody = AppUser::user();
    // The user without an id sits in the middle of the list; in the event line it appears as "-".
    const std::vector<std::shared_ptr<AppUser>> users {ada, nobody, bob};

    appData->followUsers(users);
    // Bulk follows change the cache only after the server accepts them.
    EXPECT_FALSE(appData->isFollowingUser(ada)) << "many follows wait for the server";
    EXPECT_EQ(trackedEvents.back().name, "FollowAll");
    ASSERT_TRUE(waitForEvent("didFollowUsers 42,-,43"));
    EXPECT_TRUE(appData->isFollowingUser(ada));
    EXPECT_TRUE(appData->isFollowingUser(bob));
    const auto sent = service.requests("followUsers")[0].fields;
    // Only users with ids are sent, in their given order, as a JSON array.
    EXPECT_EQ(sent.value("friend_ids"), R"(["42","43"])");
    EXPECT_EQ(sent.value("kmr_token"), "tok");

    appData->unfollowUsers({ada});
    ASSERT_TRUE(waitForEvent("didUnfollowUsers 42"));
    EXPECT_FALSE(appData->isFollowingUser(ada));
    EXPECT_TRUE(appData->isFollowingUser(bob));
    // The signed-in user's counts are read again.
    ASSERT_TRUE(runUntil([&] { return appData->user()->friendsCount() == 1; }));

    service.route("followUsers", {500, "{}"});
    const auto cyd = makeUser("44", "Cyd");
    appData->followUsers({cyd});
    ASSERT_TRUE(waitForEvent("failedToFollowUsers 44"));
    // A refused bulk follow adds nobody to the cache.
    EXPECT_FALSE(appData->isFollowingUser(cyd));
}

TEST_F(AppDataSocialTest, FeaturedUsersAreFetchedOneRequestAtATime)
{
    // hold() keeps the reply back until release(), so the second call finds the first one still in
    // flight.
    service.route("featuredUsers", FakeReply::hold(200, R"({"featured":[{"id":"5","name":"Eve"}]})"));
    appData->recacheFeaturedUsers();
    appData->recacheFeaturedUsers();
    // One pending request after two calls shows that the second call started nothing.
    ASSERT_TRUE(runUntil([&] { return service.pending("featuredUsers") == 1; }));
    service.release();
    ASSERT_TRUE(waitForEvent("didUpdateFeaturedUsers 5"));
    EXPECT_EQ(service.requests("featuredUsers").size(), 1);

    // "{}" has no "featured" list; the result is an empty list, which still has a value.
    service.route("featuredUsers", {200, "{}"});
    appData->recacheFeaturedUsers();
    ASSERT_TRUE(waitForEvent("didUpdateFeaturedUsers"));
    ASSERT_TRUE(appData->featuredUsers().has_value());
    EXPECT_TRUE(appData->featuredUsers()->empty());
}

}

namespace {

TEST_F(AppDataSocialTest, ReloadingTheFriendsReportsThroughTheDelegates)
{
    service.route("allFriends", {200, R"({"friends":[{"id":"42","name":"Ada"}]})"});
    // Friends count as loaded only after a successful reload.
    EXPECT_FALSE(appData->didLoadFriends());
    appData->reloadFriends();
    ASSERT_TRUE(waitForEvent("didUpdateFriends"));
    EXPECT_TRUE(appData->didLoadFriends());
    EXPECT_TRUE(appData->isFollowingUser(makeUser("42", "Ada")));

    service.route("allFriends", {500, "{}"});
    appData->reloadFriends();
    ASSERT_TRUE(waitForEvent("failedToUpdateFriends"));
    // A refused reload keeps the friends already cached.
    EXPECT_TRUE(appData->isFollowingUser(makeUser("42", "Ada")));

    // For a user without an id the reload sends nothing, so the count stays at 2 requests.
    appData->setUser(AppUser::user());
    appData->reloadFriends();
    settle();
    EXPECT_EQ(service.requests("allFriends").size(), 2);
}

}

namespace {

TEST_F(AppDataSocialTest, APublishedFollowIsDeletedOnUnfollowAndCanBePublishedAgain)
{
    signInToFacebook();
    service.route("follow", {200, "{}"});
    service.route("unfollow", {200, "{}"});
    service.route("userInfo", {200, "{}"});
    const auto ada = makeUser("42", "Ada");

    appData->followUser(ada);
    ASSERT_TRUE(waitForEvent("didFollow 42"));
    ASSERT_EQ(actions->published.size(), 1u);
    // The answer's id becomes the follow's record, which the unfollow below deletes.
    actions->answer(0, R"({"id":"fb-follow-1"})");

    appData->unfollowUser(ada);
    ASSERT_TRUE(waitForEvent("didUnfollow 42"));
    ASSERT_EQ(actions->published.size(), 2u);
    EXPECT_EQ(actions->published[1]->kind(), FacebookGraphActionKind::Delete);
    EXPECT_EQ(actions->published[1]->facebookActionId(), "fb-follow-1");
    // The Delete carries the user as well as the stored action id.
    EXPECT_EQ(actions->published[1]->user(), ada);
    actions->answer(1, "{}");
    EXPECT_FALSE(interfaceState->followedUserRecords.contains("42"));

    appData->followUser(ada);
    ASSERT_TRUE(runUntil([&] { return delegate->events.count("didFollow 42") == 2; }));
    // Once the record was removed by the answered Delete, a new follow publishes again.
    EXPECT_EQ(actions->published.size(), 3u);
    // While that one waits to be published, another follow queues nothing.
    appData->followUser(ada);
    ASSERT_TRUE(runUntil([&] { return delegate->events.count("didFollow 42") == 3; }));
    EXPECT_EQ(actions->published.size(), 3u);
}

}

namespace {

TEST_F(AppDataSocialTest, TheUsersOfACategoryAnswerBecomeFriendsAndARefusalAddsNobody)
{
    struct Case {
        const char* callId;
        std::function<void()> send;
    };
    const auto me = appData->user();
    // Both calls share one answer format, and each is run against the same expectations.
    const Case cases[] = {
        {"selectedCategories", [&] { appData->sendSelectedCategories(QJsonArray {"sports"}, me); }},
        {"usersForCategory", [&] { appData->usersForCategory("sports", me); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callId);
        // Resetting the cache keeps friends added in the first case from satisfying the second
        // case's checks.
        FriendsCache::resetDefaultCacheForTesting();
        delegate->events.clear();
        // The middle entry has no id; it is skipped and left out of the event line.
        service.route(c.callId, {200, R"({"friends":[{"id":"42","name":"Ada"},{"name":"Nobody"},{"id":"43","name":"Bob"}]})"});
        c.send();
        ASSERT_TRUE(waitForEvent("didFinishSendingCategories 42,43"));
        EXPECT_TRUE(appData->isFollowingUser(makeUser("42", "Ada")));
        EXPECT_TRUE(appData->isFollowingUser(makeUser("43", "Bob")));

        // A refused call reads nothing of its body and still answers, with nobody.
        service.route(c.callId, {500, R"({"friends":[{"id":"44","name":"Cyd"}]})"});
        c.send();
        ASSERT_TRUE(waitForEvent("didFinishSendingCategories"));
        EXPECT_FALSE(appData->isFollowingUser(makeUser("44", "Cyd")));
        EXPECT_TRUE(appData->isFollowingUser(makeUser("42", "Ada")));
    }
}

TEST_F(AppDataSocialTest, AFeaturedSourceIsMadeOnlyWhenItsLastCineNamesItsOwner)
{
    // Nothing in the app asks for featured sources; the answer is taken as it comes to AppData's own client.
    const auto cine = [](const char* id) {
        // Builds one source cine JSON with its id in both the id and the movie path.
        return QStringLiteral(R"({"id":"%1","created_at":"2013-05-01T17:03:12+0000","path":"public/uploads/%1.mov"})")
            .arg(QLatin1String(id));
    };
    // Only Ada (7) is expected in the event, with cines 1 and 2. The bare {"id":"x"} entry is left
    // out of her list, Bob's list ends in a bare entry, Cy has no sources and the last user has no
    // id.
    const QString reply = QStringLiteral(R"({"sources":[
        {"user":{"id":"7","name":"Ada"},"sources":[%1,{"id":"x"},%2]},
        {"user":{"id":"8","name":"Bob"},"sources":[%3,{"id":"4"}]},
        {"user":{"id":"9","name":"Cy"},"sources":[]},
        {"user":{"name":"No id"},"sources":[%4]}]})")
                              .arg(cine("1"), cine("2"), cine("3"), cine("5"));
    service.route("getFeaturedSources", {200, reply.toUtf8()});
    appData->getFeaturedSources();
    settle();
    // AppData's own method sends nothing, which is why the request is made through the bridge
    // below.
    EXPECT_TRUE(service.requests("getFeaturedSources").isEmpty()) << "AppData itself sends nothing";

    appData->appDataBridge()->getFeaturedSources();
    ASSERT_TRUE(waitForEvent("didLoadFeaturedSources 7:1,2"));

    // The 500 keeps the same body, so only the status makes this call fail.
    service.route("getFeaturedSources", {500, reply.toUtf8()});
    appData->appDataBridge()->getFeaturedSources();
    ASSERT_TRUE(waitForEvent("failedToLoadFeaturedSources"));
}

}
