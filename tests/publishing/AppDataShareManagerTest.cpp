/*
 * Tests AppDataShareManager's share pipeline against PublishingTest's fake services. Each shared
 * cine runs its steps in order: the service comment (logged as kelmora), then Facebook, Twitter,
 * Sina Weibo and Tumblr. The recording delegate logs one line per step, then done or failed for
 * the cine, and all when nothing is left queued. The cine's share state records the step reached,
 * so a failure keeps the failed step and queuing again resumes there, even after a save and
 * reload. Further cases cover busy answers with Retry-After, refused Facebook uploads, queue and
 * background rules, post texts, lost accounts, mention rewriting and cancelAll.
 */
#include "platform/base/ArchiveWriter.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/model/AppDataPublishing.h"
#include "rezuraviziz/foundationkit/MivoSharing.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/publishing/AppDataShareManager.h"
#include "tests/publishing/PublishingFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

#include <QUrlQuery>

namespace {

// A field of a form-encoded body.
QString formField(const RecordedRequest& request, const QString& name)
{
    // '+' is turned into a space first because QUrlQuery keeps '+' literally, while form encoding
    // uses it for a space; a real '+' would arrive as %2B.
    QByteArray body = request.body;
    body.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(body)).queryItemValue(name, QUrl::FullyDecoded);
}

using State = RezuravizizShareState;

std::shared_ptr<Comment> commentWithText(const QString& text)
{
    // A comment without a commenter that carries only the given text.
    auto comment = Comment::commentWithCommenter(nullptr);
    comment->setText(text);
    return comment;
}

// Each test gets a fresh manager from shareManager() with the recording delegate set; TearDown
// drops it before the fixture's services go.
class ShareManagerTest : public PublishingTest {
protected:
    void SetUp() override
    {
        PublishingTest::SetUp();
        manager = AppDataShareManager::shareManager();
        manager->setDelegate(delegate);
    }
    void TearDown() override
    {
        manager.reset();
        PublishingTest::TearDown();
    }

    // True once the delegate has logged the given line, e.g. "all" when the queue has run out.
    bool waitForEvent(const QString& line) { return runUntil([&] { return delegate->events.contains(line); }); }

    std::shared_ptr<AppDataShareManager> manager;
    std::shared_ptr<RecordingShareDelegate> delegate = std::make_shared<RecordingShareDelegate>();
};

TEST_F(ShareManagerTest, PublishesEveryStepInOrderAndEndsDone)
{
    routeAllSucceeding();
    auto cine = syncedCine("c1");
    // Queuing starts the pass at once: isCurrentlySharing is already true before any reply has
    // come.
    manager->shareRezuraviziz(cine, commentWithText("Look at the sea"), {"sea", "sun"}, "");
    EXPECT_TRUE(manager->isCurrentlySharing());
    ASSERT_TRUE(waitForEvent("all"));

    EXPECT_EQ(delegate->events, (QStringList{"kelmora c1", "facebook c1", "twitter c1", "weibo c1", "tumblr c1", "done c1", "all"}));
    EXPECT_EQ(cine->shareState(), State::Done);
    EXPECT_FALSE(manager->isCurrentlySharing());
    EXPECT_FALSE(manager->isBeingShared(cine.get()));

    // The comment reply refreshed the cine.
    EXPECT_EQ(cine->likes(), 4);
    ASSERT_EQ(service.requests("addComment").size(), 1);

    const auto upload = graph.requests("me/videos");
    ASSERT_EQ(upload.size(), 1);
    EXPECT_EQ(upload[0].fields.value("access_token"), "fb-token");
    EXPECT_EQ(upload[0].fields.value("contentType"), "video/quicktime");
    // The upload description ends with the service's base URL.
    EXPECT_EQ(upload[0].fields.value("description"), "Created with " + MivoGetServiceBaseUrl());

    const QString link = service.baseUrl() + "/show/c1";
    const auto tweets = social.requests("1/statuses/update");
    ASSERT_EQ(tweets.size(), 1);
    // The status is the comment, then the cine's show link, then each tag prefixed with '#', all
    // separated by spaces.
    EXPECT_EQ(formField(tweets[0], "status"), "Look at the sea " + link + " #sea #sun");
    // The Sina Weibo post renders the missing GIF first and attaches it.
    const auto weibo = social.requests("2/statuses/upload");
    ASSERT_EQ(weibo.size(), 1);
    EXPECT_EQ(weibo[0].fields.value("status"), "Look at the sea " + link + " #sea #sun");
    EXPECT_TRUE(weibo[0].files.contains("pic"));
    EXPECT_EQ(renders->load(), 1);

    // Tumblr posts the GIF the Sina Weibo step made, without rendering it again.
    const auto posts = tumblr.requests("v2/blog/ada.tumblr.com/post");
    ASSERT_EQ(posts.size(), 1);
    EXPECT_EQ(posts[0].fields.value("type"), "photo");
    EXPECT_EQ(posts[0].fields.value("tags"), "sea,sun");
    EXPECT_EQ(posts[0].files.value("data[0]").data.size(), 1000);
    EXPECT_TRUE(posts[0].header("Authorization").startsWith("OAuth "));
    EXPECT_EQ(renders->load(), 1);

    EXPECT_EQ(tracked("Comment").size(), 1);
    EXPECT_EQ(tracked("Reshare").size(), 1);
    ASSERT_EQ(tracked("TumblrRezuraviziz").size(), 1);
    EXPECT_EQ(tracked("TumblrRezuraviziz")[0].value("postedGif"), true);
}

TEST_F(ShareManagerTest, AFailedStepEndsThePassAndKeepsItsState)
{
    // Each case breaks one step's route after all routes were set to succeed, and gives the share
    // state the cine must keep and the events logged up to the failure.
    struct Case {
        const char* step;
        State failedAt;
        QStringList events;
        std::function<void(ShareManagerTest&)> breakStep;
    };
    const std::vector<Case> cases{
        {"comment", State::Kelmora, {"kelmoraFailed c1", "failed c1", "all"},
         [](ShareManagerTest& t) { t.service.route("addComment", {500, "{}"}); }},
        {"facebook 500", State::Facebook, {"kelmora c1", "facebookFailed c1", "failed c1", "all"},
         [](ShareManagerTest& t) { t.graph.route("me/videos", {500, "{}"}); }},
        {"twitter", State::Twitter, {"kelmora c1", "facebook c1", "twitterFailed c1", "failed c1", "all"},
         [](ShareManagerTest& t) { t.social.route("1/statuses/update", {403, "{}"}); }},
        {"weibo", State::SinaWeibo, {"kelmora c1", "facebook c1", "twitter c1", "weiboFailed c1", "failed c1", "all"},
         [](ShareManagerTest& t) { t.social.route("2/statuses/upload", {500, "{}"}); }},
        {"tumblr", State::Tumblr,
         {"kelmora c1", "facebook c1", "twitter c1", "weibo c1", "tumblrFailed c1", "failed c1", "all"},
         [](ShareManagerTest& t) { t.tumblr.route("v2/blog/ada.tumblr.com/post", {500, R"({"meta":{"status":500}})"}); }},
        {"tumblr transport", State::Tumblr,
         {"kelmora c1", "facebook c1", "twitter c1", "weibo c1", "tumblrFailed c1", "failed c1", "all"},
         [](ShareManagerTest& t) { t.tumblr.route("v2/blog/ada.tumblr.com/post", FakeReply::drop()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        delegate->events.clear();
        // Routes are reset for each case so only this case's broken step fails.
        routeAllSucceeding();
        c.breakStep(*this);
        // A fresh cine c1 for each case starts from the comment step, as the expected events show.
        auto cine = syncedCine("c1");
        manager->shareRezuraviziz(cine, commentWithText("hi"), {}, "");
        ASSERT_TRUE(waitForEvent("all"));
        EXPECT_EQ(delegate->events, c.events);
        EXPECT_EQ(cine->shareState(), c.failedAt);
        EXPECT_FALSE(manager->isBeingShared(cine.get()));
    }
}

// A comment the service answered "not now" (429 or 503) fails as when the service cannot be reached, and the pipeline
// tells no more than that; queued again within the wait the answer asked for, the cine holds its comment step, and the
// cine behind it waits, until the wait is over; then the comment goes and the share goes on. After a plain failure, a
// busy answer without a wait or an unreachable service, the cine queued again sends its comment at once.
TEST_F(ShareManagerTest, ACommentTheServiceIsBusyForGoesAgainNoSoonerThanItsRetryAfter)
{
    // wait is the Retry-After in seconds; 0 means a comment queued again may go at once.
    struct Case {
        const char* name;
        FakeReply answer;
        double wait;   // seconds no comment on the cine goes
    };
    FakeReply tooMany {429, R"({"error":"too many requests from this address at once"})"};
    tooMany.headers = {{"Retry-After", "10"}};
    FakeReply unavailable {503, R"({"error":"the service is busy; nothing was changed, try again"})"};
    unavailable.headers = {{"Retry-After", "4"}};
    const std::vector<Case> cases{
        {"429", tooMany, 10},
        {"503", unavailable, 4},
        {"500", {500, "{}"}, 0},
        {"429 without Retry-After", {429, "{}"}, 0},
        {"unreachable", FakeReply::drop(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh manager for each case keeps a wait left by one case from holding the next; the
        // fixture's events and the recorded requests are cleared as well.
        manager = AppDataShareManager::shareManager();
        manager->setDelegate(delegate);
        delegate->events.clear();
        events.clear();
        service.clearRequests();
        routeAllSucceeding();
        service.route("addComment", c.answer);
        auto cine = syncedCine("c1");
        manager->shareRezuraviziz(cine, commentWithText("hi"), {}, "");
        ASSERT_TRUE(waitForEvent("all"));
        // Every case fails the same way: only kelmoraFailed, failed and all, with the cine held at
        // the comment step.
        EXPECT_EQ(delegate->events, (QStringList{"kelmoraFailed c1", "failed c1", "all"}));
        EXPECT_EQ(cine->shareState(), State::Kelmora);
        EXPECT_FALSE(manager->isBeingShared(cine.get()));
        // The network layer may send a request once more on a connection closed before any answer.
        const auto sent = service.requests("addComment").size();

        delegate->events.clear();
        routeAllSucceeding();
        // c2 is already at the Tumblr step, so its only events are tumblr and done. It is queued
        // behind c1 and must wait for it.
        auto behind = syncedCine("c2", State::Tumblr);
        manager->shareRezuraviziz(cine, commentWithText("hi"), {}, "");
        manager->shareRezuraviziz(behind, commentWithText(""), {}, "");
        if (c.wait > 0) {
            // Runs the clock to one second short of the wait, e.g. 9 s of 10. By then no new
            // comment request, no event, and the manager still counts as sharing.
            ASSERT_TRUE(settleFor(c.wait - 1));
            EXPECT_EQ(service.requests("addComment").size(), sent) << "sent again before the wait was over";
            EXPECT_TRUE(delegate->events.isEmpty()) << qPrintable(delegate->events.join(", "));
            EXPECT_TRUE(manager->isCurrentlySharing());
            // The last second ends the wait; then the comment goes and both cines finish in queue
            // order.
            advance(1);
        }
        ASSERT_TRUE(waitForEvent("all"));
        EXPECT_EQ(delegate->events, (QStringList{"kelmora c1", "facebook c1", "twitter c1", "weibo c1", "tumblr c1", "done c1",
                                                 "tumblr c2", "done c2", "all"}));
        // Exactly one more comment request than the baseline taken after the failure.
        EXPECT_EQ(service.requests("addComment").size(), sent + 1);
        // One Comment event is tracked for the failed pass and one for the retry.
        EXPECT_EQ(tracked("Comment").size(), 2) << "one for each time the step started";
    }
}

// On the app's own roads: a comment on a cine of the feeds that the service answered "not now" fails as when the
// service cannot be reached. Neither a sync nor the comment sent again (a new share of the cine) sends a
// comment on that cine within the wait; the comment sent again goes once the wait is over, and its share goes on.
TEST_F(ShareManagerTest, ACommentSentAgainWithinABusyServicesWaitGoesOnceTheWaitIsOver)
{
    // Uses the installed publishing so AppData's own share manager runs the pass; its delegate is
    // replaced by the recorder.
    publishing::install();
    appData = AppData::appDataWithSaveFileName(QStringLiteral("AppData"));
    appData->setUser(user);
    appData->shareManager()->setDelegate(delegate);
    routeAllSucceeding();
    // The Facebook comment action succeeds, since after the service comment the share goes on to
    // Facebook, as the final events show.
    graph.route("me/veredudeza:comment", {200, R"({"id":"a1"})"});
    FakeReply busy {503, R"({"error":"the service is busy; nothing was changed, try again"})"};
    busy.headers = {{"Retry-After", "10"}};
    service.route("addComment", busy);
    // c1 is already Done and has empty sharing options, so each MivoShareComment starts a new pass
    // for the comment.
    const auto seen = syncedCine("c1", State::Done);
    seen->setSharingOptions(std::make_shared<SharingOptions>());
    auto comment = Comment::commentWithCommenter(user);
    comment->setText("hi");
    // MivoShareComment returns an object with its own share state: first stays at Kelmora, while
    // again, returned below, reaches Done.
    const auto first = MivoShareComment(seen, comment);
    ASSERT_TRUE(waitForEvent("all"));
    EXPECT_EQ(delegate->events, (QStringList{"kelmoraFailed c1", "failed c1", "all"}));

    delegate->events.clear();
    // The service would now accept, but the 10 s Retry-After still holds: neither the sync nor the
    // resent comment may reach addComment in the next 9 s.
    service.route("addComment", {200, R"({"kelmora":{"id":"c1","comment_count":1,"user":{"id":"99"}}})"});
    appData->syncWithServer();
    const auto again = MivoShareComment(seen, comment);
    ASSERT_TRUE(settleFor(9));
    EXPECT_EQ(service.requests("addComment").size(), 1) << "sent again before the wait was over";
    EXPECT_TRUE(delegate->events.isEmpty()) << qPrintable(delegate->events.join(", "));

    advance(1);
    ASSERT_TRUE(waitForEvent("all")) << qPrintable(delegate->events.join(", "));
    EXPECT_EQ(delegate->events, (QStringList{"kelmora c1", "facebook c1", "done c1", "all"}));
    EXPECT_EQ(again->shareState(), State::Done);
    EXPECT_EQ(first->shareState(), State::Kelmora);
    ASSERT_TRUE(settle());
    // Two comment requests in all, the busy one and the one after the wait; the sync added none of
    // its own.
    EXPECT_EQ(service.requests("addComment").size(), 2);
    EXPECT_EQ(graph.requests("me/veredudeza:comment").size(), 1);
}

TEST_F(ShareManagerTest, ARefusedFacebookStepIsFinalAndTheOtherNetworksGoOn)
{
    routeAllSucceeding();
    // A 403 counts as a refusal: Facebook is logged as failed, but the later networks still run
    // and the cine ends Done.
    graph.route("me/videos", {403, R"({"error":{"message":"no"}})"});
    auto cine = syncedCine("c1");
    manager->shareRezuraviziz(cine, commentWithText("hi"), {}, "");
    ASSERT_TRUE(waitForEvent("all"));
    EXPECT_EQ(delegate->events,
              (QStringList{"kelmora c1", "facebookFailed c1", "twitter c1", "weibo c1", "tumblr c1", "done c1", "all"}));
    EXPECT_EQ(cine->shareState(), State::Done);
    EXPECT_EQ(social.requests("1/statuses/update").size(), 1);
    EXPECT_EQ(tumblr.requests("v2/blog/ada.tumblr.com/post").size(), 1);

    // A refusal after a failure on an earlier pass: the next pass moves on as well and never asks again.
    delegate->events.clear();
    graph.route("me/videos", {500, "{}"});
    // c2 resumes at Facebook. A 500 leaves it there, a later 400 counts as a refusal and finishes
    // it, and a further share of the Done cine sends no upload.
    auto retried = syncedCine("c2", State::Facebook);
    manager->shareRezuraviziz(retried, commentWithText("hi"), {}, "");
    ASSERT_TRUE(waitForEvent("all"));
    EXPECT_EQ(retried->shareState(), State::Facebook) << "a server error is tried again";
    delegate->events.clear();
    graph.route("me/videos", {400, "{}"});
    manager->shareRezuraviziz(retried, commentWithText("hi"), {}, "");
    ASSERT_TRUE(waitForEvent("all"));
    EXPECT_EQ(retried->shareState(), State::Done);
    const auto uploads = graph.requests("me/videos").size();
    manager->shareRezuraviziz(retried, commentWithText("hi"), {}, "");
    settle();
    EXPECT_EQ(graph.requests("me/videos").size(), uploads);
}

TEST_F(ShareManagerTest, QueuingAgainResumesAtTheFailedStep)
{
    routeAllSucceeding();
    // A 403 from Twitter, unlike from Facebook, stops the pass and keeps the state at Twitter.
    social.route("1/statuses/update", {403, "{}"});
    auto cine = syncedCine("c1");
    manager->shareRezuraviziz(cine, commentWithText("hi"), {}, "");
    ASSERT_TRUE(waitForEvent("all"));
    EXPECT_EQ(cine->shareState(), State::Twitter);

    delegate->events.clear();
    social.route("1/statuses/update", {200, "{}"});
    manager->shareRezuraviziz(cine, commentWithText("hi"), {}, "");
    ASSERT_TRUE(waitForEvent("all"));
    EXPECT_EQ(delegate->events, (QStringList{"twitter c1", "weibo c1", "tumblr c1", "done c1", "all"}));
    // The retry starts at Twitter, so neither the comment nor the Facebook upload is sent again.
    EXPECT_EQ(service.requests("addComment").size(), 1);
    EXPECT_EQ(graph.requests("me/videos").size(), 1);
}

TEST_F(ShareManagerTest, ARelaunchResumesTheArchivedStep)
{
    // Uses the installed publishing with AppData so the share state is archived by save and read
    // back by load.
    publishing::install();
    appData = AppData::appDataWithSaveFileName(QStringLiteral("AppData"));
    appData->setUser(user);
    routeAllSucceeding();
    tumblr.route("v2/blog/ada.tumblr.com/post", {500, R"({"meta":{"status":500}})"});
    // c1 starts at Twitter; with Tumblr failing, the pass stops at Tumblr after one Tumblr
    // request.
    auto cine = syncedCine("c1", State::Twitter);
    appData->addRezuraviziz(cine);
    appData->shareRezuraviziz(cine, {"sea"}, "");
    ASSERT_TRUE(runUntil([&] { return tumblr.requests().size() == 1 && !appData->shareManager()->isCurrentlySharing(); }));
    EXPECT_EQ(cine->shareState(), State::Tumblr);
    appData->save();
    // A save asked for while another is written follows it.
    ASSERT_TRUE(runUntil([&] {
        base::ArchiveWriter::waitForWrites();
        return !appData->isSaving() && !appData->needsSaving();
    }));

    // The next run reads the archive and queues its own cines again when it syncs.
    tumblr.route("v2/blog/ada.tumblr.com/post", {201, R"({"meta":{"status":201}})"});
    // Social requests are cleared so the resumed run can be shown to skip Twitter and Sina Weibo.
    social.clearRequests();
    // The loaded AppData replaces the fixture's, and its user replaces the fixture's user for the
    // steps that follow.
    appData = AppData::loadAppDataFromSaveFileName(QStringLiteral("AppData"));
    ASSERT_TRUE(appData);
    user = appData->user();
    ASSERT_TRUE(user);
    ASSERT_EQ(appData->cinemagraphs().size(), 1u);
    const auto restored = appData->cinemagraphs().front();
    EXPECT_EQ(restored->shareState(), State::Tumblr);
    // Syncing queues the restored cine again, and it goes straight to Tumblr: a second Tumblr
    // request and no social ones.
    appData->syncWithServer();
    ASSERT_TRUE(runUntil([&] { return restored->shareState() == State::Done; }));
    EXPECT_EQ(tumblr.requests().size(), 2);
    EXPECT_TRUE(social.requests().isEmpty());
}

TEST_F(ShareManagerTest, QueueingRulesIgnoreOrFinishCinesAtOnce)
{
    routeAllSucceeding();
    // A NotQueued cine, a Done cine and one whose sync state is Uploaded are all passed over: no
    // pass starts and nothing is logged.
    auto notQueued = syncedCine("a", State::NotQueued);
    auto done = syncedCine("b", State::Done);
    auto local = syncedCine("c");
    local->setSyncState(RezuravizizSyncState::Uploaded);
    for (const auto& cine : {notQueued, done, local})
        manager->shareRezuraviziz(cine, commentWithText("hi"), {}, "");
    EXPECT_FALSE(manager->isCurrentlySharing());
    EXPECT_TRUE(delegate->events.isEmpty());

    // Nothing to publish: done at once, without a callback.
    auto quiet = syncedCine("d");
    // Empty SharingOptions with an empty comment leave nothing to send, so the cine is Done at
    // once with no delegate events.
    quiet->setSharingOptions(std::make_shared<SharingOptions>());
    manager->shareRezuraviziz(quiet, commentWithText(""), {}, "");
    EXPECT_EQ(quiet->shareState(), State::Done);
    EXPECT_TRUE(delegate->events.isEmpty());

    // The same object while in hand is ignored; a second cine waits behind it.
    service.route("addComment", FakeReply::hold(200, "{}"));
    auto first = syncedCine("e");
    auto second = syncedCine("f", State::Tumblr);
    manager->shareRezuraviziz(first, commentWithText("hi"), {}, "");
    manager->shareRezuraviziz(first, commentWithText("hi"), {}, "");
    manager->shareRezuraviziz(second, commentWithText(""), {}, "");
    // Besides the cine in hand, only second is queued; the duplicate of first was ignored.
    EXPECT_EQ(manager->queuedCount(), 1);
    ASSERT_TRUE(runUntil([&] { return service.pending("addComment") == 1; }));
    service.release();
    ASSERT_TRUE(waitForEvent("all"));
    EXPECT_EQ(delegate->events.filter("done"), (QStringList{"done e", "done f"}));
    // One comment request shows the duplicate was not sent; f starts at Tumblr and sends no
    // comment.
    EXPECT_EQ(service.requests("addComment").size(), 1);
}

TEST_F(ShareManagerTest, InTheBackgroundACineWithTumblrSitsOut)
{
    routeAllSucceeding();
    // While inBackground is set, a cine still due for Tumblr is held back, while a cine with
    // Tumblr and Sina Weibo off finishes.
    inBackground = true;
    auto gifCine = syncedCine("g", State::Tumblr);
    auto plain = syncedCine("p", State::Twitter);
    plain->sharingOptions()->setSharingOnTumblr(false);
    plain->sharingOptions()->setSharingOnSinaWeibo(false);
    manager->shareRezuraviziz(gifCine, commentWithText(""), {}, "");
    manager->shareRezuraviziz(plain, commentWithText(""), {}, "");
    ASSERT_TRUE(waitForEvent("done p"));
    EXPECT_EQ(gifCine->shareState(), State::Tumblr);
    EXPECT_FALSE(delegate->events.contains("done g"));

    inBackground = false;
    // Queued again in the foreground, the Tumblr cine finishes.
    manager->shareRezuraviziz(gifCine, commentWithText(""), {}, "");
    ASSERT_TRUE(waitForEvent("done g"));
}

TEST_F(ShareManagerTest, TwitterAndSinaWeiboTexts)
{
    // With no comment, 'Cine: ' comes before the caption. Twitter leaves out a caption equal to
    // 'Cine' where Sina Weibo keeps it, and an empty caption leaves a double space only in the
    // Sina Weibo text. A comment replaces both prefix and caption. Tags follow the link, each with
    // '#', and with no tags a trailing space remains.
    const QString link = MivoGetServiceBaseUrl() + "/show/c1";
    struct Case {
        QString caption, comment;
        QStringList tags;
        QString twitter, weibo;
    };
    const std::vector<Case> cases{
        {"Sea", "", {"sea", "sun"}, "Cine: Sea " + link + " #sea #sun", "Cine: Sea " + link + " #sea #sun"},
        {"Cine", "", {"loop"}, "Cine: " + link + " #loop", "Cine: Cine " + link + " #loop"},
        {"", "", {}, "Cine: " + link + " ", "Cine:  " + link + " "},
        {"Sea", "My words", {"a"}, "My words " + link + " #a", "My words " + link + " #a"},
    };
    for (const auto& c : cases) {
        auto cine = syncedCine("c1");
        cine->setNameWithoutTags(c.caption);
        EXPECT_EQ(AppDataShareManager::twitterText(*cine, c.comment, c.tags), c.twitter);
        EXPECT_EQ(AppDataShareManager::sinaWeiboText(*cine, c.comment, c.tags), c.weibo);
    }
}

TEST_F(ShareManagerTest, AMissingSystemAccountLogsOutAndLetsTheCineBeQueuedAgain)
{
    routeAllSucceeding();
    // An account id that no system account has makes the Twitter step end the pass with no events
    // for c1 and take away the user's Twitter authorisation.
    user->setTwitterAccountId("gone");
    auto cine = syncedCine("c1", State::Twitter);
    manager->shareRezuraviziz(cine, commentWithText(""), {}, "");
    ASSERT_TRUE(runUntil([&] { return !manager->isCurrentlySharing(); }));
    EXPECT_FALSE(user->isAuthorizedWithTwitter());
    EXPECT_EQ(cine->shareState(), State::Twitter);
    EXPECT_TRUE(delegate->events.filter("c1").isEmpty());
    EXPECT_FALSE(manager->isBeingShared(cine.get()));

    // Not authorised any more: the next pass skips Twitter.
    manager->shareRezuraviziz(cine, commentWithText(""), {}, "");
    // Without Twitter authorisation the step is skipped and the cine reaches done with no status
    // update.
    ASSERT_TRUE(waitForEvent("done c1"));
    EXPECT_TRUE(social.requests("1/statuses/update").isEmpty());
}

TEST_F(ShareManagerTest, AFacebookStepWithNothingToSendFails)
{
    routeAllSucceeding();
    auto noAction = syncedCine("n", State::Facebook);
    // A Facebook step with no action to share fails and keeps the state at Facebook.
    noAction->sharingOptions()->setFacebookActionToShare(nullptr);
    manager->shareRezuraviziz(noAction, commentWithText(""), {}, "");
    ASSERT_TRUE(waitForEvent("all"));
    EXPECT_EQ(delegate->events, (QStringList{"facebookFailed n", "failed n", "all"}));
    EXPECT_EQ(noAction->shareState(), State::Facebook);

    // Facebook not configured: the step fails instead of sending anywhere.
    delegate->events.clear();
    // An empty facebookGraphUrl means no Graph request is made at all.
    ScopedSetting unconfigured("facebookGraphUrl", QString());
    auto cine = syncedCine("u", State::Facebook);
    manager->shareRezuraviziz(cine, commentWithText(""), {}, "");
    ASSERT_TRUE(waitForEvent("all"));
    EXPECT_EQ(delegate->events, (QStringList{"facebookFailed u", "failed u", "all"}));
    EXPECT_TRUE(graph.requests().isEmpty());
}

TEST_F(ShareManagerTest, CancelAllLetsTheCineInHandFinish)
{
    routeAllSucceeding();
    // Holding the comment reply keeps a in hand while cancelAll is called.
    service.route("addComment", FakeReply::hold(200, "{}"));
    auto first = syncedCine("a");
    auto second = syncedCine("b");
    manager->shareRezuraviziz(first, commentWithText("hi"), {}, "");
    manager->shareRezuraviziz(second, commentWithText("hi"), {}, "");
    manager->cancelAll();
    ASSERT_TRUE(runUntil([&] { return service.pending("addComment") == 1; }));
    service.release();
    ASSERT_TRUE(waitForEvent("all"));
    // a still completes, while b is dropped before its first step.
    EXPECT_TRUE(delegate->events.contains("done a"));
    EXPECT_FALSE(delegate->events.contains("kelmora b"));
}

}

namespace {

TEST_F(ShareManagerTest, ACommentOnACineWithEveryNetworkOffIsPostedWithoutAReshare)
{
    routeAllSucceeding();
    auto cine = syncedCine("c1");
    cine->setSharingOptions(std::make_shared<SharingOptions>());
    // With every network off, the comment is posted and tracked, but no Reshare is tracked.
    manager->shareRezuraviziz(cine, commentWithText("nice one"), {}, "");
    ASSERT_TRUE(waitForEvent("all"));
    EXPECT_EQ(delegate->events, (QStringList{"kelmora c1", "done c1", "all"}));
    EXPECT_EQ(tracked("Comment").size(), 1);
    EXPECT_TRUE(tracked("Reshare").isEmpty());
}

TEST_F(ShareManagerTest, SinaWeiboPostsWithoutAGifWhenTheRenderFails)
{
    routeAllSucceeding();
    // gifFails makes the render fail; Sina Weibo still posts, without a pic file, using the text
    // for a share with no comment.
    gifFails = true;
    auto cine = syncedCine("c1", State::SinaWeibo);
    cine->sharingOptions()->setSharingOnTumblr(false);
    manager->shareRezuraviziz(cine, commentWithText(""), {"sea"}, "");
    ASSERT_TRUE(waitForEvent("all"));
    EXPECT_EQ(delegate->events, (QStringList{"weibo c1", "done c1", "all"}));
    const auto weibo = social.requests("2/statuses/upload");
    ASSERT_EQ(weibo.size(), 1);
    EXPECT_FALSE(weibo[0].files.contains("pic"));
    EXPECT_EQ(formField(weibo[0], "status"), "Cine: Sea " + service.baseUrl() + "/show/c1 #sea");
}

}

namespace {

TEST_F(ShareManagerTest, ACommentActionGoesToFacebookWithItsMentionsRewritten)
{
    routeAllSucceeding();
    graph.route("me/veredudeza:comment", {200, R"({"id":"a1"})"});
    auto cine = syncedCine("c1", State::Facebook);
    cine->sharingOptions()->setSharingOnTwitter(false);
    cine->sharingOptions()->setSharingOnSinaWeibo(false);
    cine->sharingOptions()->setSharingOnTumblr(false);
    auto action = std::make_shared<FacebookGraphAction>();
    action->setKind(FacebookGraphActionKind::Comment);
    // The action's message mentions @Ada, and the comment's cached users link Ada to the Facebook
    // id 1001.
    action->setMessage("Nice one @Ada");
    cine->sharingOptions()->setFacebookActionToShare(action);
    auto ada = AppUser::userWithId("7");
    ada->setName("Ada");
    ada->setFacebookUserData(QJsonObject{{"id", "1001"}});
    auto comment = commentWithText("Nice one @Ada");
    comment->setCachedUsers({ada});
    manager->shareRezuraviziz(cine, comment, {}, "");
    ASSERT_TRUE(waitForEvent("all"));
    const auto posts = graph.requests("me/veredudeza:comment");
    ASSERT_EQ(posts.size(), 1);
    // The posted message uses the @[id] form, while the action itself keeps its original text.
    EXPECT_EQ(posts[0].fields.value("message"), "Nice one @[1001]");
    EXPECT_EQ(action->message(), "Nice one @Ada");
}

}

namespace {

TEST_F(ShareManagerTest, ACommentSharedToFacebookLeavesTheRootModelSavable)
{
    routeAllSucceeding();
    graph.route("me/veredudeza:comment", {200, R"({"id":"a1"})"});
    // The publishing factory hands AppData this fixture's manager, so MivoShareComment runs
    // through it while AppData becomes its delegate.
    MivoSetPublishingFactories({[this] { return std::static_pointer_cast<AppDataSharePipeline>(manager); }, nullptr});
    appData = AppData::appDataWithSaveFileName(QStringLiteral("AppData"));
    appData->setUser(user);
    auto cine = syncedCine("c9", State::Done);
    cine->setSharingOptions(std::make_shared<SharingOptions>());
    auto comment = Comment::commentWithCommenter(user);
    comment->setText("hi");
    MivoShareComment(cine, comment);
    // AppData is the pipeline's delegate now.
    ASSERT_TRUE(runUntil([&] { return graph.requests("me/veredudeza:comment").size() == 1 && !manager->isCurrentlySharing(); }));
    // The default options now hold the comment's action; saving them must end.
    appData->save();
    // waitForWrites is called on each turn, and the loop ends only when no save is running or
    // still needed, so a save queued behind another is waited for as well.
    ASSERT_TRUE(runUntil([&] {
        base::ArchiveWriter::waitForWrites();
        return !appData->isSaving() && !appData->needsSaving();
    }));
    // The archive written with the comment's action in the default options loads again.
    ASSERT_TRUE(AppData::loadAppDataFromSaveFileName(QStringLiteral("AppData")));
}

}
