/*
 * Tests the Facebook publishing queue and the requests it builds. FacebookActionRequest::forAction
 * is checked per action kind for path, HTTP method and ordered form fields. The queue runs against
 * a faked graph server, where the reply status decides between the published and failed callbacks.
 * Actions are sent one at a time in order, and an expired Facebook login empties the queue without
 * any callback. A last test covers how user mentions in a message are rewritten.
 */
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/publishing/FacebookGraphShareManager.h"
#include "tests/publishing/PublishingFixtures.h"

#include <gtest/gtest.h>

namespace {

// Logs each callback as "published N" or "failed N", where N is the kind's integer value. The
// tests show that Like is 0, Comment is 1 and a delete is 4. The body of the last published reply
// is also kept.
struct RecordingActionDelegate final : FacebookGraphShareManagerDelegate {
    QStringList events;
    QByteArray lastBody;
    void didPublishAction(const std::shared_ptr<FacebookGraphAction>& action, FacebookActionQueue&, const QByteArray& body) override
    {
        events << QStringLiteral("published %1").arg(static_cast<int>(action->kind()));
        lastBody = body;
    }
    void failedToPublishAction(const std::shared_ptr<FacebookGraphAction>& action, FacebookActionQueue&) override
    {
        events << QStringLiteral("failed %1").arg(static_cast<int>(action->kind()));
    }
};

// The delegate is attached in SetUp before any action is published. TearDown drops the queue
// before the base fixture tears down.
class FacebookQueueTest : public PublishingTest {
protected:
    void SetUp() override
    {
        PublishingTest::SetUp();
        queue = FacebookGraphShareManager::manager();
        queue->setDelegate(delegate);
    }
    void TearDown() override
    {
        queue.reset();
        PublishingTest::TearDown();
    }
    // Builds an action of the given kind; the cine and message stay empty unless supplied, as for
    // Follow, which sets a user afterwards.
    std::shared_ptr<FacebookGraphAction> action(FacebookGraphActionKind kind, const std::shared_ptr<Rezuraviziz>& cine = nullptr,
                                                const QString& message = {})
    {
        auto a = std::make_shared<FacebookGraphAction>();
        a->setKind(kind);
        a->setRezuraviziz(cine);
        a->setMessage(message);
        return a;
    }

    std::shared_ptr<FacebookGraphShareManager> queue;
    std::shared_ptr<RecordingActionDelegate> delegate = std::make_shared<RecordingActionDelegate>();
};

TEST_F(FacebookQueueTest, EachKindPostsItsPathAndFields)
{
    auto cine = syncedCine("c1");
    auto repost = syncedCine("r9");
    repost->setOriginalRezuravizizContext(syncedCine("o5"));
    const QString root = MivoGetServiceBaseUrl();

    // The token is passed explicitly here and appears as the last field, after the object URL.
    auto like = FacebookActionRequest::forAction(*action(FacebookGraphActionKind::Like, cine), "tok");
    EXPECT_EQ(like.path, "/me/og.likes");
    EXPECT_EQ(like.method, "POST");
    EXPECT_EQ(like.fields, (QList<QPair<QString, QString>>{{"object", root + "/showOG/c1"}, {"access_token", "tok"}}));

    auto comment = FacebookActionRequest::forAction(*action(FacebookGraphActionKind::Comment, cine, "nice"), "tok");
    EXPECT_EQ(comment.path, "/me/veredudeza:comment");
    // A comment names the cine under "kelmora", then the message, then the token.
    EXPECT_EQ(comment.fields, (QList<QPair<QString, QString>>{{"kelmora", root + "/showOG/c1"}, {"message", "nice"}, {"access_token", "tok"}}));

    // Liking a repost points at the original context's OG page (o5), not the repost's own id (r9).
    auto likeOfRepost = FacebookActionRequest::forAction(*action(FacebookGraphActionKind::Like, repost), "tok");
    EXPECT_EQ(likeOfRepost.fields.first().second, root + "/showOG/o5");

    auto follow = action(FacebookGraphActionKind::Follow);
    follow->setUser(AppUser::userWithId("42"));
    auto followRequest = FacebookActionRequest::forAction(*follow, "tok");
    EXPECT_EQ(followRequest.path, "/me/og.follows");
    EXPECT_EQ(followRequest.fields.first(), (QPair<QString, QString>{"profile", root + "/web/user/42"}));

    auto remove = FacebookGraphAction::deleteActionWithActionId("777");
    // A delete uses the action id as the whole path and carries only the token.
    auto removeRequest = FacebookActionRequest::forAction(*remove, "tok");
    EXPECT_EQ(removeRequest.method, "DELETE");
    EXPECT_EQ(removeRequest.path, "/777");
    EXPECT_EQ(removeRequest.fields, (QList<QPair<QString, QString>>{{"access_token", "tok"}}));

    // Without a token the cine, user and delete actions have no fields.
    EXPECT_TRUE(FacebookActionRequest::forAction(*action(FacebookGraphActionKind::Like, cine), "").fields.isEmpty());
    EXPECT_TRUE(FacebookActionRequest::forAction(*remove, "").fields.isEmpty());
}

TEST_F(FacebookQueueTest, ADeleteSendsItsTokenInTheQueryAndNoBody)
{
    graph.route("777", {200, "true"});
    queue->publishAction(FacebookGraphAction::deleteActionWithActionId("777"));
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 1; }));
    const auto requests = graph.requests("777");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "DELETE");
    EXPECT_TRUE(requests[0].body.isEmpty());
    // The token reaches the server as a query field, since the DELETE body is empty; no
    // FacebookAction event is tracked for a delete.
    EXPECT_EQ(requests[0].fields.value("access_token"), "fb-token");
    EXPECT_EQ(delegate->events, QStringList{"published 4"});
    EXPECT_TRUE(tracked("FacebookAction").isEmpty());
}

TEST_F(FacebookQueueTest, StatusDecidesPublishedOrFailed)
{
    struct Case {
        FakeReply reply;
        QString event;
        int facebookActionEvents;
    };
    // A 403 whose body has an id still counts as published but is not tracked, while a 403
    // carrying an error object fails. A 500 fails even with an id, and a dropped connection fails.
    // Only the 200 case tracks one FacebookAction event.
    const std::vector<Case> cases{
        {{200, R"({"id":"a1"})"}, "published 0", 1},
        {{403, R"({"id":"a2"})"}, "published 0", 0},
        {{403, R"({"error":{"code":200}})"}, "failed 0", 0},
        {{500, R"({"id":"a3"})"}, "failed 0", 0},
        {FakeReply::drop(), "failed 0", 0},
    };
    auto cine = syncedCine("c1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event.toStdString() + " " + std::to_string(c.reply.status));
        delegate->events.clear();
        // Both logs are cleared so each case's counts start from zero.
        events.clear();
        graph.route("me/og", c.reply);
        queue->publishAction(action(FacebookGraphActionKind::Like, cine));
        ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 1; }));
        EXPECT_EQ(delegate->events, QStringList{c.event});
        ASSERT_EQ(tracked("FacebookAction").size(), c.facebookActionEvents);
        if (c.facebookActionEvents) {
            EXPECT_EQ(tracked("FacebookAction")[0].value("kind"), "og.likes");
        }
        // After every outcome the queue returns to state 0.
        EXPECT_EQ(queue->state(), 0);
    }
}

TEST_F(FacebookQueueTest, ActionsGoOneAtATimeInOrder)
{
    // The like reply is held, so the comment must wait behind it until release.
    graph.route("me/og", FakeReply::hold(200, R"({"id":"x"})"));
    graph.route("me/veredudeza:comment", {200, R"({"id":"y"})"});
    auto cine = syncedCine("c1");
    queue->publishAction(action(FacebookGraphActionKind::Like, cine));
    queue->publishAction(action(FacebookGraphActionKind::Comment, cine, "hi"));
    ASSERT_TRUE(runUntil([&] { return graph.pending("me/og") == 1; }));
    // Both actions are still queued while the first is in flight, so the sent action stays in the
    // queue until its reply arrives.
    EXPECT_EQ(queue->actionsQueue().size(), 2u);
    EXPECT_TRUE(graph.requests("me/veredudeza:comment").isEmpty());
    graph.release();
    ASSERT_TRUE(runUntil([&] { return delegate->events.size() == 2; }));
    EXPECT_EQ(delegate->events, (QStringList{"published 0", "published 1"}));
    EXPECT_TRUE(queue->actionsQueue().empty());
}

TEST_F(FacebookQueueTest, WithoutAFacebookLoginTheQueueIsDroppedSilently)
{
    graph.route("me/og", FakeReply::hold(200, R"({"id":"x"})"));
    auto cine = syncedCine("c1");
    queue->publishAction(action(FacebookGraphActionKind::Like, cine));
    queue->publishAction(action(FacebookGraphActionKind::Like, cine));
    ASSERT_TRUE(runUntil([&] { return graph.pending("me/og") == 1; }));
    // Expiring the token a day ago makes the next publish drop every queued action, including the
    // in-flight one. After the held reply is released, the delegate hears nothing and only one
    // request was ever sent.
    user->setFacebookAccessTokenExpirationDate(base::currentDateTime().addDays(-1));
    queue->publishAction(action(FacebookGraphActionKind::Like, cine));
    EXPECT_TRUE(queue->actionsQueue().empty());
    EXPECT_EQ(queue->state(), 0);
    graph.release();
    settle();
    EXPECT_TRUE(delegate->events.isEmpty());
    EXPECT_EQ(graph.requests("me/og").size(), 1);
}

}

namespace {

TEST(FacebookMentions, OnlyTheFirstMentionOfEachUserWithAFacebookIdIsRewritten)
{
    auto ada = AppUser::userWithId("7");
    ada->setName("Ada");
    ada->setFacebookUserData(QJsonObject{{"id", "1001"}});
    auto bo = AppUser::userWithId("8");
    bo->setName("Bo");
    // "@ada" matches Ada case-insensitively and becomes her Facebook id 1001; the second mention
    // of her is left alone. Bo has no Facebook data, so "@Bo" stays.
    EXPECT_EQ(FacebookActionRequest::rewriteMentions("Hi @ada and @Ada, @Bo", {ada, bo}), "Hi @[1001] and @Ada, @Bo");
    EXPECT_EQ(FacebookActionRequest::rewriteMentions("nobody here", {ada}), "nobody here");
}

}
