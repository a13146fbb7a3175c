/*
 * Tests GenerateGifOperation, which posts a cine to a faked Tumblr blog. It picks a photo post
 * with a cached or freshly rendered GIF, or a link post, from the GIF size and an
 * earlier-unfinished-render mark. It also covers the fallback from a refused photo to a link post,
 * how post and HTTP statuses decide success, the caption and description fields, and failing early
 * when Tumblr cannot be used. Operations run on a one-worker queue, and the result is read from
 * the delegate's first event.
 */
#include "platform/base/OperationQueue.h"
#include "rezuraviziz/AppUtils/MivoServiceUrls.h"
#include "rezuraviziz/publishing/GenerateGifOperation.h"
#include "tests/publishing/PublishingFixtures.h"

#include <gtest/gtest.h>

namespace {

struct RecordingGifDelegate final : GenerateGifOperationDelegate {
    QStringList events;
    void didGenerateGifForGifOperation(GenerateGifOperation&) override { events << "posted"; }
    void failedToGenerateGifForGifOperation(GenerateGifOperation&) override { events << "failed"; }
};

// The blog post endpoint that every Tumblr request in these tests goes to.
const char* const kPost = "v2/blog/ada.tumblr.com/post";

class TumblrPostTest : public PublishingTest {
protected:
    // Returns the delegate's events joined by commas, or "none" if no event arrives before
    // runUntil gives up.
    QString run(const std::shared_ptr<Rezuraviziz>& cine, const QString& comment = "Sea at dusk", const QStringList& tags = {"sea"})
    {
        auto delegate = std::make_shared<RecordingGifDelegate>();
        auto operation = GenerateGifOperation::operationWithRezuraviziz(cine, comment, tags);
        operation->setDelegate(delegate);
        operation->start(queue);
        if (!runUntil([&] { return !delegate->events.isEmpty(); }))
            return "none";
        return delegate->events.join(",");
    }
    // The type field of every post request, in the order sent, so a photo-then-link fallback shows
    // as two entries.
    QStringList postTypes() const
    {
        QStringList types;
        for (const auto& request : tumblr.requests(kPost))
            types << request.fields.value("type");
        return types;
    }

    base::OperationQueue queue{1};
};

TEST_F(TumblrPostTest, TheGifSizeRuleChoosesPhotoRenderOrLink)
{
    struct Case {
        const char* name;
        qint64 cached;        // -1: no cached GIF
        qint64 rendered;
        bool triedBefore;
        int renders;
        QStringList posts;
    };
    // 1,049,999 bytes is under the limit, so the cached GIF is posted with no render. At 1,050,000
    // the cache counts as too big, so a 5000-byte render is posted instead. A render of 1,050,000
    // forces a link post. A cine marked as tried before gets a link post with no render, even when
    // its cached GIF is too large.
    const std::vector<Case> cases{
        {"cached at the limit", 1'049'999, 0, false, 0, {"photo"}},
        {"cached over the limit", 1'050'000, 5000, false, 1, {"photo"}},
        {"missing", -1, 5000, false, 1, {"photo"}},
        {"rendered over the limit", -1, 1'050'000, false, 1, {"link"}},
        {"earlier render never finished", -1, 5000, true, 0, {"link"}},
        {"earlier render never finished, cached too big", 2'000'000, 5000, true, 0, {"link"}},
    };
    tumblr.route(kPost, {201, R"({"meta":{"status":201}})"});
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tumblr.clearRequests();
        renders->store(0);
        auto cine = syncedCine(QStringLiteral("g%1").arg(++n));
        if (c.cached >= 0)
            writeCachedGif(*cine, c.cached);
        gifSize = c.rendered;
        if (c.triedBefore)
            interfaceState->setTriedToGenerateGifIds({cine->objectId()});
        EXPECT_EQ(run(cine), "posted");
        EXPECT_EQ(renders->load(), c.renders);
        EXPECT_EQ(postTypes(), c.posts);
        if (c.posts == QStringList{"photo"}) {
            // The uploaded file is the rendered GIF when a render ran, otherwise the cached one.
            EXPECT_EQ(tumblr.requests(kPost)[0].files.value("data[0]").data.size(), c.renders ? c.rendered : c.cached);
        }
        // The mark is taken away once a render has finished.
        EXPECT_EQ(interfaceState->triedToGenerateGifIds().contains(cine->objectId()), c.triedBefore);
        // In tried-before cases no render runs, so the preset mark survives; it is cleared here so
        // the next case starts unmarked.
        interfaceState->setTriedToGenerateGifIds({});
    }
}

TEST_F(TumblrPostTest, AFailedRenderFailsWithoutPosting)
{
    gifFails = true;
    EXPECT_EQ(run(syncedCine("g1")), "failed");
    EXPECT_TRUE(tumblr.requests().isEmpty());
    // A failed render sends nothing and still leaves no tried mark behind.
    EXPECT_TRUE(interfaceState->triedToGenerateGifIds().isEmpty());
}

TEST_F(TumblrPostTest, APhotoRefusedWith400BecomesALinkPost)
{
    auto cine = syncedCine("g1");
    writeCachedGif(*cine, 100);
    // The first reply is held so the route can be switched to 201 before release; only the retried
    // link post gets the success reply.
    tumblr.route(kPost, FakeReply::hold(400, R"({"meta":{"status":400}})"));
    auto delegate = std::make_shared<RecordingGifDelegate>();
    auto operation = GenerateGifOperation::operationWithRezuraviziz(cine, "hi", {});
    operation->setDelegate(delegate);
    operation->start(queue);
    ASSERT_TRUE(runUntil([&] { return tumblr.pending(kPost) == 1; }));
    tumblr.route(kPost, {201, R"({"meta":{"status":201}})"});
    tumblr.release();
    ASSERT_TRUE(runUntil([&] { return !delegate->events.isEmpty(); }));
    EXPECT_EQ(delegate->events, QStringList{"posted"});
    EXPECT_EQ(postTypes(), (QStringList{"photo", "link"}));
    ASSERT_EQ(tracked("TumblrRezuraviziz").size(), 1);
    // One TumblrRezuraviziz event is tracked, and it records that no GIF was posted.
    EXPECT_EQ(tracked("TumblrRezuraviziz")[0].value("postedGif"), false);
}

TEST_F(TumblrPostTest, PostStatusAndHttpStatusDecideTheResult)
{
    struct Case {
        const char* name;
        FakeReply reply;
        QString result;
        QStringList posts;
    };
    // Both statuses must say 201: HTTP 500 fails despite meta 201, and a missing meta fails. A
    // second 400, on the link post, fails without another fallback.
    const std::vector<Case> cases{
        {"201", {201, R"({"meta":{"status":201}})"}, "posted", {"photo"}},
        {"post status 201 with HTTP 500", {500, R"({"meta":{"status":201}})"}, "failed", {"photo"}},
        {"post status 401", {401, R"({"meta":{"status":401}})"}, "failed", {"photo"}},
        {"400 twice: the link post does not fall back", {400, R"({"meta":{"status":400}})"}, "failed", {"photo", "link"}},
        {"no meta", {200, R"({})"}, "failed", {"photo"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        tumblr.clearRequests();
        tumblr.route(kPost, c.reply);
        auto cine = syncedCine(QStringLiteral("s%1").arg(++n));
        writeCachedGif(*cine, 100);
        EXPECT_EQ(run(cine), c.result);
        EXPECT_EQ(postTypes(), c.posts);
    }
}

TEST_F(TumblrPostTest, PostFieldsCaptionAndDescription)
{
    tumblr.route(kPost, {201, R"({"meta":{"status":201}})"});
    const QString root = MivoGetServiceBaseUrl();
    auto cine = syncedCine("c7");
    writeCachedGif(*cine, 100);
    ASSERT_EQ(run(cine, "Sea <b>& 'sun'", {"sea", "sun"}), "posted");
    auto photo = tumblr.requests(kPost).at(0);
    EXPECT_EQ(photo.fields.value("caption"),
              "Sea &lt;b&gt;&amp; &#39;sun&#39; (Taken with <a href='" + root + "/tumblr'>Kelmora</a>)");
    EXPECT_EQ(photo.fields.value("link"), root + "/show/c7");
    EXPECT_EQ(photo.fields.value("tags"), "sea,sun");
    EXPECT_FALSE(photo.fields.value("date").isEmpty());
    const QString authorization = photo.header("Authorization");
    EXPECT_TRUE(authorization.contains("oauth_consumer_key=\"tb-consumer-key\""));
    EXPECT_TRUE(authorization.contains("oauth_token=\"tb-token\""));
    EXPECT_TRUE(authorization.contains("oauth_signature_method=\"HMAC-SHA1\""));

    // A link post: the description shows the service's GIF and the comment as typed; no tags, no "tags" field.
    tumblr.clearRequests();
    auto big = syncedCine("c8");
    big->setNameWithoutTags("");
    big->setName("Cine #loop");
    // A 2,000,000-byte render forces a link post. With an empty name without tags, the post name
    // is the full name, and the empty comment yields an empty paragraph.
    gifSize = 2'000'000;
    ASSERT_EQ(run(big, "", {}), "posted");
    auto link = tumblr.requests(kPost).at(0);
    EXPECT_EQ(link.fields.value("type"), "link");
    EXPECT_FALSE(link.fields.contains("tags"));
    EXPECT_EQ(link.fields.value("format"), "html");
    EXPECT_EQ(link.fields.value("name"), "Cine #loop");
    EXPECT_EQ(link.fields.value("url"), root + "/show/c8");
    EXPECT_EQ(link.fields.value("description"),
              "<div><p><img src=\"" + big->gifHtmlPath() + "\"/></p><p></p> <br/> <p>(Taken with <a href=\"" + root
                  + "/tumblr\">" + root + "</a>)</p></div>");
}

TEST_F(TumblrPostTest, NotConfiguredFailsWithoutSending)
{
    // With the consumer key unset, the operation fails before any request is made.
    ScopedSetting noKey("tumblrConsumerKey", QString());
    auto cine = syncedCine("c1");
    writeCachedGif(*cine, 100);
    EXPECT_EQ(run(cine), "failed");
    EXPECT_TRUE(tumblr.requests().isEmpty());
}

TEST_F(TumblrPostTest, WithoutTumblrNoGifIsRenderedForAPostThatCannotGo)
{
    struct Case {
        const char* setting;
        const char* why;
    };
    const Case cases[] = {{"tumblrConsumerKey", "not configured"}, {"tumblrApiUrl", "no Tumblr address"}};
    // Each unset setting makes the operation fail before any GIF is rendered or cached.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ScopedSetting unset(c.setting, QString());
        auto cine = syncedCine(QStringLiteral("r%1").arg(c.setting));
        EXPECT_EQ(run(cine), "failed");
        EXPECT_EQ(renders->load(), 0) << "the GIF is not rendered for nothing";
        EXPECT_FALSE(cine->isFinalGifCachedLocally());
    }
    // An empty Tumblr token also fails before rendering, and no test case reached the server.
    user->setTumblrAccessToken(QString());
    EXPECT_EQ(run(syncedCine("noblog")), "failed");
    EXPECT_EQ(renders->load(), 0) << "nor for a user without a blog";
    EXPECT_TRUE(tumblr.requests().isEmpty());
}

}
