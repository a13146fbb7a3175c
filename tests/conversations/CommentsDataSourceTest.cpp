/*
 * Tests the two comment data sources against the fixture's fake service and fake share pipeline.
 * The cine source takes its comments from AppData's update delegates and sends new ones through
 * the share pipeline. The conversation source fetches, posts and deletes wall posts over the
 * service. A recording delegate turns each callback into a named event plus the comment it
 * concerns, so the tests check both the order of results and which comment each result reports.
 * Removal rights are checked case by case from the commenter, the cine's creator, a repost's
 * original cine and the signed-in user's token.
 */
#include "rezuraviziz/conversations/CommentsDataSource.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "tests/conversations/ConversationsFixtures.h"

namespace {

// Keeps events and subjects in step: each callback appends one name and one comment, with null for
// the update callbacks that carry none. So events[i] and subjects[i] always describe the same
// result.
struct RecordingCommentsDelegate final : CommentsDataSourceDelegate {
    QStringList events;
    std::vector<std::shared_ptr<Comment>> subjects;
    void record(const char* name, const std::shared_ptr<Comment>& c = nullptr)
    {
        events << QString::fromLatin1(name);
        subjects.push_back(c);
    }
    void didUpdateComments(const std::vector<std::shared_ptr<Comment>>&, CommentsDataSource&) override { record("updated"); }
    void failedToUpdateCommentsForCommentDataSource(CommentsDataSource&) override { record("failedToUpdate"); }
    void didSendComment(const std::shared_ptr<Comment>& c, CommentsDataSource&) override { record("sent", c); }
    void failedToSendComment(const std::shared_ptr<Comment>& c, CommentsDataSource&) override { record("failedToSend", c); }
    void didDeleteComment(const std::shared_ptr<Comment>& c, CommentsDataSource&) override { record("deleted", c); }
    void failedToDeleteComment(const std::shared_ptr<Comment>& c, CommentsDataSource&) override { record("failedToDelete", c); }
};

// An empty id leaves the comment without an object id, which the removal cases use for a comment
// still being sent.
std::shared_ptr<Comment> comment(const std::shared_ptr<AppUser>& by, const QString& text, const QString& id = {})
{
    auto c = Comment::commentWithCommenter(by);
    c->setText(text);
    if (!id.isEmpty())
        c->setObjectId(id);
    return c;
}

}

class CommentsDataSourceTest : public ConversationsTest {
protected:
    // Owned by the fixture for the whole test; each source under test is handed it through
    // setDelegate.
    std::shared_ptr<RecordingCommentsDelegate> delegate = std::make_shared<RecordingCommentsDelegate>();
};

// With two comments on the cine, the source starts with nothing loaded. With four, a fresh source
// starts with them.
TEST_F(CommentsDataSourceTest, ACineOpensWithItsCommentsOnlyWhenItHasMoreThanThree)
{
    auto cine = serverCine("c1");
    const auto ada = cine->creator();
    cine->setComments({comment(ada, "a", "1"), comment(ada, "b", "2")});
    auto source = RezuravizizCommentsDataSource::dataSourceWithRezuraviziz(cine);
    source->setDelegate(delegate);
    // No value means not loaded yet, which is different from an empty list.
    EXPECT_FALSE(source->comments().has_value());

    auto other = serverCine("c2");
    // Broadcasts an update to every AppData delegate, as AppData would. It is for a cine with
    // another id, so the source must ignore it.
    for (const auto& d : appData->unwrappedDelegates())
        d->didUpdateRezuraviziz(other, *appData);
    EXPECT_TRUE(delegate->events.isEmpty()) << "another cine changes nothing";

    // A new object with the same id "c1" counts as the same cine. The source takes its one comment
    // and reports "updated" once.
    auto fresh = serverCine("c1");
    fresh->setComments({comment(ada, "a", "1")});
    for (const auto& d : appData->unwrappedDelegates())
        d->didUpdateRezuraviziz(fresh, *appData);
    EXPECT_EQ(delegate->events, QStringList({"updated"}));
    ASSERT_TRUE(source->comments().has_value());
    EXPECT_EQ(source->comments()->size(), 1u);

    // Four comments are enough for a newly made source to start loaded, so comments() has a value
    // of size 4.
    cine->setComments({comment(ada, "a"), comment(ada, "b"), comment(ada, "c"), comment(ada, "d")});
    EXPECT_EQ(RezuravizizCommentsDataSource::dataSourceWithRezuraviziz(cine)->comments()->size(), 4u);
}

TEST_F(CommentsDataSourceTest, SentCommentsAreAnsweredInOrderAndARefusedOneFailsAtOnce)
{
    // Any show request is answered with an error, so the cine refetch that a send starts finishes
    // without the test serving data.
    service.route("show", {500, "{}"});
    auto cine = serverCine("c1");
    auto source = RezuravizizCommentsDataSource::dataSourceWithRezuraviziz(cine);
    source->setDelegate(delegate);
    auto bob = makeUser("5", "Bob");
    auto first = comment(me, "hi @bob #summer");
    // Turns "@bob" into a user tag with id 5 and name Bob. The hashtag stays plain text but is
    // listed in allTags.
    first->setXMLWithMentions({bob});
    auto second = comment(me, "second");
    source->addComment(first, std::make_shared<SharingOptions>());
    source->addComment(second, std::make_shared<SharingOptions>());
    ASSERT_EQ(pipeline->shares.size(), 2u);
    EXPECT_EQ(pipeline->shares[0].comment, first);
    EXPECT_EQ(pipeline->shares[0].cine->objectId(), "c1");
    EXPECT_EQ(first->textXML(), "<comment>hi <user id='5'>Bob</user> #summer</comment>");
    EXPECT_EQ(first->allTags(), QStringList({"#summer"}));

    // Answers go by share index: share 0 fails and share 1 succeeds with the cine carrying both
    // comments. The delegate hears failedToSend for first, then sent for second, so each answer is
    // matched to the comment sent in that order.
    pipeline->answer(0, false);
    pipeline->answer(1, true, {first, second});
    EXPECT_EQ(delegate->events, QStringList({"failedToSend", "sent"}));
    EXPECT_EQ(delegate->subjects[0], first) << "each result reports its own comment";
    EXPECT_EQ(delegate->subjects[1], second);
    EXPECT_EQ(source->comments()->size(), 2u);
    // A third success, with both sent comments already answered, adds no event.
    pipeline->answer(1, true);
    EXPECT_EQ(delegate->events.size(), 2) << "a result with nothing in flight reports nothing";

    // A cine that is only Uploaded, not Synced, makes addComment refuse. No share is made, and
    // failedToSend arrives only once the event loop runs, not from inside addComment.
    cine->setSyncState(RezuravizizSyncState::Uploaded);
    auto unsynced = RezuravizizCommentsDataSource::dataSourceWithRezuraviziz(cine);
    unsynced->setDelegate(delegate);
    auto refused = comment(me, "refused");
    unsynced->addComment(refused, std::make_shared<SharingOptions>());
    EXPECT_EQ(pipeline->shares.size(), 2u) << "the share path would drop it";
    processEvents();
    EXPECT_EQ(delegate->events.last(), "failedToSend");
    EXPECT_EQ(delegate->subjects.back(), refused);
    // The refused comment is never kept as sent, so no later share result can be matched to it.
    EXPECT_TRUE(unsynced->sentComments().empty()) << "never matched to a later result";
    // The sent comment asked for the cine again.
    EXPECT_TRUE(runUntil([&] { return !appData->isUpdatingRezuraviziz(cine); }));
}

// Four comments are set up; `equal` is a separate object with the same id and text as `kept`.
TEST_F(CommentsDataSourceTest, DeletingACommentRemovesThatObjectOrRestoresTheCinesList)
{
    service.route("deleteComment", {200, "{}"});
    auto cine = serverCine("c1");
    const auto ada = cine->creator();
    auto kept = comment(ada, "kept", "1"), gone = comment(me, "gone", "2");
    auto equal = comment(ada, "kept", "1");
    cine->setComments({kept, gone, equal, comment(ada, "x", "3")});
    auto source = RezuravizizCommentsDataSource::dataSourceWithRezuraviziz(cine);
    source->setDelegate(delegate);
    source->removeComment(gone);
    // Deletion goes over the service, so the test waits for the delegate rather than expecting a
    // synchronous answer.
    ASSERT_TRUE(runUntil([&] { return !delegate->events.isEmpty(); }));
    EXPECT_EQ(delegate->events, QStringList({"deleted"}));
    EXPECT_EQ(source->comments()->size(), 3u);
    // The request names the comment by its object id, "2". The DeleteComment event comes through
    // the trackEvent hook installed in SetUp.
    EXPECT_EQ(service.requests("deleteComment")[0].fields.value("comment_id"), "2");
    EXPECT_EQ(trackedEvents.back().name, "DeleteComment");

    // The service now refuses, so removing `kept` reports failedToDelete instead.
    service.route("deleteComment", {500, "{}"});
    source->removeComment(kept);
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 2; }));
    EXPECT_EQ(delegate->events.last(), "failedToDelete");
}

TEST_F(CommentsDataSourceTest, WhoMayRemoveAComment)
{
    auto ada = makeUser("7", "Ada");
    auto bo = makeUser("8", "Bo");
    auto mine = serverCine("c1", me);
    auto hers = serverCine("c2", ada);
    auto repostOfMine = serverCine("c3", bo);
    // Bo's cine is marked as a repost of Me's cine. Its case expects Ada's comment to be removable
    // by Me.
    repostOfMine->setOriginalRezuravizizContext(mine);
    struct Case { std::shared_ptr<Rezuraviziz> cine; std::shared_ptr<AppUser> by; const char* id; bool removable; };
    const Case cases[] = {
        {hers, me, "1", true},          // own comment elsewhere
        {mine, ada, "1", true},         // another's comment on the own cine
        {repostOfMine, ada, "1", true}, // the reposted cine's creator decides
        {hers, bo, "1", false},
        {hers, me, "", false},          // still being sent
    };
    for (const Case& c : cases) {
        // Labels each failing case as cine/commenter/comment id, for example "c2/99/1".
        SCOPED_TRACE((c.cine->objectId() + "/" + c.by->objectId() + "/" + c.id).toStdString());
        auto source = RezuravizizCommentsDataSource::dataSourceWithRezuraviziz(c.cine);
        EXPECT_EQ(source->canRemoveComment(comment(c.by, "x", QString::fromLatin1(c.id))), c.removable);
    }
    // Clearing the token takes the right away even on Me's own cine.
    me->setAuthId(QString());
    EXPECT_FALSE(RezuravizizCommentsDataSource::dataSourceWithRezuraviziz(mine)->canRemoveComment(comment(ada, "x", "1")))
        << "the owner needs a token";
}

// Of the four entries served, only two survive: one by Ada (id "7", given as a string) and entry 3
// by user 99, the signed-in user. Entry 3's numeric id matches "99". The stranger's entry and one
// of Ada's are not kept.
TEST_F(CommentsDataSourceTest, AConversationFetchesSendsAndDeletesWallPosts)
{
    auto ada = makeUser("7", "Ada");
    service.route("getDialog", {200, R"({"comments": [
        {"user_id": "7", "id": 1, "created_at": "2013-05-01T17:03:12+0000", "commentString": "hi\nthere"},
        {"user_id": 3, "id": 2, "created_at": "2013-05-01T17:03:12+0000", "commentString": "stranger"},
        {"user_id": 99, "id": 3, "created_at": "2013-05-01T17:04:12+0000", "commentString": "hello"},
        {"user_id": "7", "id": 4, "commentString": "no date"}]})"});
    auto source = UserCommentsDataSource::commentsDataSourceWithOtherUser(ada);
    source->setDelegate(delegate);
    // A conversation with another user offers no replies.
    EXPECT_FALSE(source->supportsReplies());
    source->refresh();
    // The second refresh, made while the first fetch is in flight, sends no second request.
    source->refresh();
    ASSERT_TRUE(runUntil([&] { return !delegate->events.isEmpty(); }));
    EXPECT_EQ(service.requests("getDialog").size(), 1) << "one fetch at a time";
    EXPECT_EQ(service.requests("getDialog")[0].fields.value("to_id"), "7");
    ASSERT_EQ(source->comments()->size(), 2u);
    EXPECT_EQ((*source->comments())[0]->commenter(), ada);
    EXPECT_EQ((*source->comments())[1]->commenter(), me);
    EXPECT_EQ((*source->comments())[1]->objectId(), "3");

    service.route("addWallpost", {200, R"({"wallpost": {"id": 55}})"});
    auto message = comment(me, "a new one");
    // Sent with no sharing options. The wall post id in the answer, 55, becomes the message's
    // object id, and the message joins the end of the list.
    source->addComment(message, nullptr);
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 2; }));
    EXPECT_EQ(delegate->events.last(), "sent");
    EXPECT_EQ(delegate->subjects.back(), message);
    EXPECT_EQ(message->objectId(), "55");
    EXPECT_EQ(source->comments()->back(), message);
    // The post goes to the other user's wall with the plain text only; no XML field is sent.
    const auto post = service.requests("addWallpost")[0];
    EXPECT_EQ(post.fields.value("wall_id"), "7");
    EXPECT_EQ(post.fields.value("comment_string"), "a new one");
    EXPECT_FALSE(post.fields.contains("comment_string_xml"));

    // Me may remove Me's own message but not Ada's.
    EXPECT_TRUE(source->canRemoveComment(message));
    EXPECT_FALSE(source->canRemoveComment((*source->comments())[0])) << "the other user's message";
    service.route("deleteWallpost", {200, "{}"});
    source->removeComment(message);
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 3; }));
    EXPECT_EQ(delegate->events.last(), "deleted");
    // The wall post is deleted by the id the service gave it, and the list is back to two.
    EXPECT_EQ(service.requests("deleteWallpost")[0].fields.value("wallpost_id"), "55");
    EXPECT_EQ(source->comments()->size(), 2u);

    // A refused post reports failedToSend with the refused message itself.
    service.route("addWallpost", {500, "{}"});
    auto refused = comment(me, "refused");
    source->addComment(refused, nullptr);
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 4; }));
    EXPECT_EQ(delegate->events.last(), "failedToSend");
    EXPECT_EQ(delegate->subjects.back(), refused);

    // In a conversation whose other user is Me, even Ada's message may be removed.
    auto self = UserCommentsDataSource::commentsDataSourceWithOtherUser(me);
    EXPECT_TRUE(self->canRemoveComment(comment(ada, "x", "9"))) << "a conversation with oneself";
}
