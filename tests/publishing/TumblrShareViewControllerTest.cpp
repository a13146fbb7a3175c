/*
 * Tests the Tumblr share form. Each test opens the controller on a feed cine and drives it with
 * taps and keys on the fixture window. It then checks the proposed tags, the caption, and what
 * reached a recording pipeline and a recording delegate. SetUp installs a publishing factory that
 * stores each pipeline it makes in the fixture, so `pipeline` is the one the form shared through.
 */
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/model/AppDataPublishing.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/publishing/PublishingServices.h"
#include "rezuraviziz/publishing/TumblrShareViewController.h"
#include "tests/publishing/ScreenFixtures.h"
#include "tests/support/Tap.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

namespace {

// Shares nothing: each shareRezuraviziz call appends its cine, tags and message to `shares` in
// call order. It reports that it is never sharing, and cancelAll does nothing.
struct RecordingPipeline final : AppDataSharePipeline {
    struct Share {
        std::shared_ptr<Rezuraviziz> cine;
        QStringList tags;
        QString message;
    };
    std::vector<Share> shares;
    void setDelegate(std::weak_ptr<AppDataShareManagerDelegate>) override {}
    using AppDataSharePipeline::shareRezuraviziz;
    void shareRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, const std::shared_ptr<Comment>&, const QStringList& tags,
                          const QString& message) override
    {
        shares.push_back({cine, tags, message});
    }
    bool isCurrentlySharing() const override { return false; }
    void cancelAll() override {}
};

// Appends "cancel" or "post" per callback, so a test can compare the whole sequence of calls at
// once.
struct RecordingFormDelegate final : TumblrShareViewControllerDelegate {
    QStringList events;
    void didTapCancelForTumblrShareViewController(TumblrShareViewController&) override { events << "cancel"; }
    void didTapPostForTumblrShareViewController(TumblrShareViewController&) override { events << "post"; }
};

class BlogFormTest : public ScreenTest {
public:
    void SetUp() override
    {
        ScreenTest::SetUp();
        // The lambda assigns the new pipeline to the member before returning it, so `pipeline`
        // tracks the latest one made; the second factory is left null.
        MivoSetPublishingFactories({[this] { return pipeline = std::make_shared<RecordingPipeline>(); }, nullptr});
        appData = AppData::appDataWithSaveFileName(QStringLiteral("AppData"));
        appData->setUser(user);
    }
    void open(const std::shared_ptr<Rezuraviziz>& cine)
    {
        // Each call replaces `form`, so tests that loop get a fresh controller per case.
        form = TumblrShareViewController::tumblrShareControllerWithRezuraviziz(cine);
        form->setDelegate(delegate);
        // Presented full screen over the feed.
        window->setRootViewController(form);
        // Lets one step pass and draws the window before the test reads or taps the form.
        advance(1);
        window->render(1);
    }
    // Post (or Cancel) on the form's own bar, tapped through the window.
    static void tapPost(TumblrShareView& view, bool post = true)
    {
        const auto* item = view.navigationBar().topItem();
        ASSERT_TRUE(item);
        // Post is the top item's right button and Cancel its left. A failed ASSERT here returns
        // from this helper only; the calling test carries on.
        const auto& button = post ? item->rightBarButtonItem() : item->leftBarButtonItem();
        ASSERT_TRUE(button);
        const auto shown = button->view(view.navigationBar().tintColor());
        ASSERT_TRUE(shown);
        tapCentreOf(*shown);
    }
    void pressReturn()
    {
        // The key carries "\n" as text too, so a view that inserts typed text would get a line
        // break; the caption test checks that none is added.
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\n");
        window->sendKey(enter);
    }
    std::shared_ptr<Rezuraviziz> feedCine(const QString& name, const QStringList& commentTags = {})
    {
        // Every cine made here has object id "f1" and a Done share state. Tags become one comment
        // by the user, e.g. {"sea","sun"} gives "#sea #sun "; with no tags the cine has no
        // comments.
        auto cine = syncedCine("f1", RezuravizizShareState::Done);
        cine->setName(name);
        QString text;
        for (const QString& tag : commentTags)
            text += "#" + tag + " ";
        if (!text.isEmpty()) {
            auto comment = Comment::commentWithCommenter(user);
            comment->setText(text);
            cine->setComments({comment});
        }
        return cine;
    }

    std::shared_ptr<RecordingPipeline> pipeline;
    std::shared_ptr<TumblrShareViewController> form;
    std::shared_ptr<RecordingFormDelegate> delegate = std::make_shared<RecordingFormDelegate>();
};

TEST_F(BlogFormTest, ProposesTheDefaultTagsAndTheCinesOwn)
{
    struct Case {
        QString name;
        QStringList hashtags;
        QString tags;
    };
    // The table expects "kelmora gif" first, then at most three of the comment's tags ("surf" is
    // dropped). A one-word name like "Sunset" is added, but "Cine" and a multi-word name are not.
    const std::vector<Case> cases{
        {"Sea", {"sea", "sun", "sky", "surf"}, "kelmora gif sea sun sky"},
        {"Cine", {}, "kelmora gif"},
        {"Sunset", {}, "kelmora gif Sunset"},
        {"Sunset at sea", {}, "kelmora gif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        open(feedCine(c.name, c.hashtags));
        EXPECT_EQ(form->shareView()->tags(), c.tags);
        EXPECT_EQ(form->shareView()->tagsTextField().text(), c.tags);
    }
    // Saves the screen as left by the last case.
    ASSERT_TRUE(window->renderToFile(pngPath("TumblrShareView.png")));
}

TEST_F(BlogFormTest, EditingTheCaptionAndTheTags)
{
    open(feedCine("Cine"));
    auto& view = *form->shareView();
    EXPECT_EQ(view.commentPlaceholderLabel().text(), "Say something about the Cine...");
    EXPECT_EQ(view.commentPlaceholderLabel().alpha(), 1);

    // Tapping into the field while it shows the default tags selects them all; typing replaces them.
    tapCentreOf(view.tagsTextField());
    ASSERT_TRUE(view.tagsTextField().isFirstResponder());
    // The whole default text is selected: "kelmora gif" is 11 characters long.
    EXPECT_EQ(view.tagsTextField().selectedRange().length, int(QString("kelmora gif").size()));
    window->insertText("sea");
    pressReturn();
    EXPECT_EQ(view.tagsTextField().text(), "sea");
    tapCentreOf(view.tagsTextField());
    ASSERT_TRUE(view.tagsTextField().isFirstResponder());
    // Once the text is no longer the default, a tap selects nothing.
    EXPECT_EQ(view.tagsTextField().selectedRange().length, 0);
    pressReturn();

    // Return in the caption closes the keyboard and adds no line break.
    tapCentreOf(view.commentTextView());
    ASSERT_TRUE(view.commentTextView().isFirstResponder());
    window->insertText("Lovely");
    EXPECT_EQ(view.commentPlaceholderLabel().alpha(), 0);
    pressReturn();
    EXPECT_EQ(view.commentTextView().text(), "Lovely");
    EXPECT_FALSE(view.commentTextView().isFirstResponder());
    EXPECT_EQ(view.commentString(), "Lovely");
}

TEST_F(BlogFormTest, PostQueuesATumblrOnlyShareOfACopy)
{
    auto cine = feedCine("Sea");
    open(cine);
    auto& view = *form->shareView();
    tapCentreOf(view.commentTextView());
    window->insertText("Evening swim");
    tapCentreOf(view.tagsTextField());
    // Ctrl+A selects the field, so the typed "sea, sun" replaces the proposal; the share expects
    // it split into {"sea","sun"}.
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    window->sendKey(selectAll);   // the proposed tags, typed over
    window->insertText("sea, sun");
    tapPost(view);
    EXPECT_EQ(delegate->events, QStringList{"post"});
    ASSERT_EQ(pipeline->shares.size(), 1u);
    const auto& share = pipeline->shares[0];
    // The shared cine is another object with the same id whose sharing options are set to Tumblr
    // alone.
    EXPECT_NE(share.cine, cine);
    EXPECT_EQ(share.cine->objectId(), "f1");
    EXPECT_EQ(share.message, "Evening swim");
    EXPECT_EQ(share.tags, (QStringList{"sea", "sun"}));
    EXPECT_TRUE(share.cine->sharingOptions()->sharingOnTumblr());
    EXPECT_FALSE(share.cine->sharingOptions()->sharingOnTwitter());
    EXPECT_FALSE(share.cine->sharingOptions()->sharingOnFacebook());
}

TEST_F(BlogFormTest, PostWithoutATumblrLoginLogsInFirst)
{
    QStringList logins;
    publishing::PublishingHooks hooks;
    // The hook records which network was asked for instead of logging in; the emptied access token
    // below makes Post ask for "tumblr".
    hooks.authorize = [&](AppUser&, const QString& network) { logins << network; };
    publishing::setPublishingHooks(hooks);
    user->setTumblrAccessToken(QString());
    open(feedCine("Sea"));
    tapPost(*form->shareView());
    EXPECT_EQ(logins, QStringList{"tumblr"});
    EXPECT_TRUE(MivoIsBlockingOverlayShown());
    // After a failed login the overlay goes away, and nothing is shared or reported to the
    // delegate.
    form->failedToLoginTumblrForAppUser(*user);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    EXPECT_TRUE(pipeline->shares.empty());
    EXPECT_TRUE(delegate->events.isEmpty());

    // Post is tapped again; this time a token is set before the success callback, which then
    // finishes the share and reports post.
    tapPost(*form->shareView());
    user->setTumblrAccessToken("tb-token");
    form->didLoginTumblrForAppUser(*user);
    EXPECT_EQ(pipeline->shares.size(), 1u);
    EXPECT_EQ(delegate->events, QStringList{"post"});
}

TEST_F(BlogFormTest, CancelTellsTheDelegate)
{
    open(feedCine("Sea"));
    tapPost(*form->shareView(), false);
    EXPECT_EQ(delegate->events, QStringList{"cancel"});
}

// On the short and the tall window the form covers the whole screen it is presented on, down to the bottom, and
// its bar spans it: a finger anywhere on the screen lands on the form, not beside it.
TEST_F(BlogFormTest, TheFormFillsTheScreenOnEitherWindow)
{
    // Two heights at width 320. Each pass makes its own key window and clears the root controller
    // at the end.
    for (const double height : {480.0, 568.0}) {
        SCOPED_TRACE(height);
        window = kit::Window::make(QRectF(0, 0, 320, height));
        window->makeKeyWindow();
        open(feedCine("Sea"));
        TumblrShareView& shown = *form->shareView();
        // The form's bounds, converted to window coordinates (nullptr target), must equal the
        // whole window.
        EXPECT_EQ(shown.convertRectToView(shown.bounds(), nullptr), window->bounds());
        // One point 5 points above the bottom, one 5 points from the right edge: both must hit the
        // form's view.
        for (const QPointF point : {QPointF(160, height - 5), QPointF(315, height / 2)})
            EXPECT_TRUE(fingerLandsOn(*window, point, *shown.view())) << "the form does not cover the screen";
        EXPECT_EQ(shown.navigationBar().frame().width(), 320);
        EXPECT_TRUE(window->renderToFile(pngPath(QStringLiteral("TumblrShareViewController%1.png").arg(height))));
        tapPost(shown, false);
        EXPECT_EQ(delegate->events, QStringList{"cancel"});
        delegate->events.clear();
        window->setRootViewController(nullptr);
    }
}

TEST_F(BlogFormTest, TheFeedsFormClosesAfterCancelOrPost)
{
    // installBlogShareForm replaces the feeds hooks, so they are saved here and restored at the
    // end.
    const FeedsHooks before = MivoFeedsHooks();
    publishing::installBlogShareForm();
    int closed = 0;
    for (const bool post : {false, true}) {
        SCOPED_TRACE(post ? "post" : "cancel");
        // The close callback counts closings; cancel then post should close once each, giving 2.
        auto screen = MivoFeedsHooks().blogShareForm(feedCine("Sea"), [&] { ++closed; });
        auto made = std::dynamic_pointer_cast<TumblrShareViewController>(screen);
        ASSERT_TRUE(made);
        window->setRootViewController(made);
        advance(1);
        tapPost(*made->shareView(), post);
        window->setRootViewController(nullptr);
    }
    EXPECT_EQ(closed, 2);
    MivoSetFeedsHooks(before);
}

}
