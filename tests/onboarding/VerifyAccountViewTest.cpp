/*
 * Checks the verify-account overlay over a launched, signed-in app: its texts and rendering, the
 * profile picture it loads from the service, and what tapping verify does with and without a way
 * to send a text message. SetUp gives each test a fresh overlay from the nib, sized to the window
 * and added to it. Tests that need another starting state replace it the same way. The
 * text-message path is swapped through the onboarding hooks, either with a lambda that answers at
 * once or with the desktop sender backed by the fake composer.
 */
#include "tests/onboarding/OnboardingFixtures.h"

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/services/TextMessageComposer.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/OnboardingScreens.h"
#include "tests/support/DrawnPrompts.h"
#include "rezuraviziz/onboarding/VerifyAccountView.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "tests/support/MediaFixtures.h"
#include "tests/support/WindowInput.h"

namespace {

class VerifyAccountViewTest : public OnboardingAppTest {
protected:
    void SetUp() override
    {
        OnboardingAppTest::SetUp();
        // The user is saved before launch so the app starts signed in and the overlay has a user
        // to show.
        saveSignedInUser();
        launch();
        overlay = VerifyAccountView::loadFromNib();
        // Sized to the whole window so taps on its buttons land inside it.
        overlay->setFrame(app->window()->bounds());
        app->window()->addSubview(overlay);
    }

    // Shared so a test can drop it and load a new one in its place.
    std::shared_ptr<VerifyAccountView> overlay;
};

TEST_F(VerifyAccountViewTest, WithoutTextMessagesVerifyRecordsTheQuestionAndCloses)
{
    ASSERT_TRUE(overlay->titleLabel());
    EXPECT_EQ(overlay->titleLabel()->text(), "Verify your Account");
    EXPECT_EQ(overlay->userNameLabel()->text(), "Ada");
    ASSERT_TRUE(overlay->circleView());
    // Lets pending animations run before the render written to VerifyAccountView.png.
    advance(1);
    app->window()->render();
    EXPECT_TRUE(app->window()->renderToFile(renderPath("VerifyAccountView.png")));
    // The asked flag starts false and is set by the verify tap itself.
    EXPECT_FALSE(state().didAskVerifyAccount());
    tapInWindow(*overlay->verifyNowButton());
    EXPECT_TRUE(state().didAskVerifyAccount());
    // The dismissal the tap starts ends within 0.3 seconds: afterwards the overlay is out of the
    // window and no longer dismissing.
    EXPECT_TRUE(overlay->isDismissing());
    overlay->handleDismissSelf();   // a second dismissal while one runs is ignored (no tap reaches the fading overlay)
    advance(0.3);
    EXPECT_FALSE(overlay->superview());
    EXPECT_FALSE(overlay->isDismissing());
}

TEST_F(VerifyAccountViewTest, ThePictureIsTheUsersLargeOneFromTheService)
{
    // hold keeps the picture request pending until release, so the request is seen arriving before
    // the image does. The route is the picture URL set below with _large appended.
    service.route("pics/ada_large", FakeReply::hold(200, solidPng(Qt::blue, QSize(16, 16))));
    currentUser()->setProfilePictureUrl(QUrl(service.baseUrl() + "/pics/ada"));
    // The SetUp overlay was built before the picture URL changed, so a new overlay is loaded after
    // it.
    overlay->removeFromSuperview();
    overlay = VerifyAccountView::loadFromNib();
    overlay->setFrame(app->window()->bounds());
    app->window()->addSubview(overlay);
    ASSERT_TRUE(runUntil([&] { return service.pending("pics/ada_large") >= 1; }));
    service.release("pics/ada_large");
    // The 16 by 16 solid blue PNG counts as shown once the image view's center pixel, (8, 8), is
    // blue.
    ASSERT_TRUE(runUntil([&] {
        const QImage shown = overlay->userProfileImageView()->image().image();
        return !shown.isNull() && shown.pixelColor(8, 8) == QColor(Qt::blue);
    }));
}

TEST_F(VerifyAccountViewTest, ACancelledMessageIsReportedAsNotVerified)
{
    QString recipient, body;
    // Copies the current hooks and replaces only sendTextMessage, leaving the others as they were.
    OnboardingHooks hooks = MivoGetOnboardingHooks();
    hooks.sendTextMessage = [&](const QString& to, const QString& text, std::function<void(bool)> done) {
        recipient = to;
        body = text;
        done(false);
        return true;
    };
    MivoSetOnboardingHooks(hooks);
    tapInWindow(*overlay->verifyNowButton());
    // The body carries the user's id after the #, 42 here.
    EXPECT_EQ(body, "Verify me #42");
    EXPECT_FALSE(recipient.isEmpty());
    // done(false) becomes DidVerifyAccount with success false; the overlay still closes within 0.3
    // seconds.
    EXPECT_EQ(analytics->last("DidVerifyAccount").properties.value("success"), false);
    advance(0.3);
    EXPECT_FALSE(overlay->superview());
}

TEST_F(VerifyAccountViewTest, VerifyHandsTheMessageToTheDesktopOrOnlyClosesWithoutOne)
{
    ScopedDrawnPrompts prompts;
    // Installed as the shared composer for the desktop sender to use, and cleared again at the end
    // of the test.
    auto texts = std::make_shared<services::FakeTextMessageComposer>();
    services::TextMessageComposer::setShared(texts);
    OnboardingHooks hooks = MivoGetOnboardingHooks();
    hooks.sendTextMessage = MivoSendTextMessageThroughDesktop;
    MivoSetOnboardingHooks(hooks);
    // Lays the window out first so the button has its frame; the ASSERT_TRUE inside the lambda
    // leaves only the lambda.
    const auto tapVerify = [&] {
        app->window()->layoutIfNeeded();
        auto* button = overlay->verifyNowButton();
        ASSERT_TRUE(button);
        tapInWindow(*button);
        advance(0.1);   // the composer answers on the next turn of the loop
        advance(0.5);   // and the overlay fades out
    };

    // With a handler: the service's number, the user's id, and "success" once the handler took it.
    tapVerify();
    ASSERT_EQ(texts->messages.size(), 1u);
    EXPECT_EQ(texts->messages.front().body, "Verify me #42");
    EXPECT_EQ(texts->messages.front().recipients.size(), 1);
    EXPECT_EQ(analytics->last("DidVerifyAccount").properties.value("success"), true);
    EXPECT_FALSE(overlay->superview());
    EXPECT_TRUE(prompts->prompts.empty());

    // Without one: the question is recorded as asked, the overlay closes, and nothing else happens.
    texts->canSend = false;
    state().setDidAskVerifyAccount(false);
    const int verified = analytics->count("DidVerifyAccount");
    // The first overlay has left the window, so a fresh one is added for the second tap.
    overlay = VerifyAccountView::loadFromNib();
    overlay->setFrame(app->window()->bounds());
    app->window()->addSubview(overlay);
    tapVerify();
    // Still one message: nothing new reached the composer.
    EXPECT_EQ(texts->messages.size(), 1u);
    EXPECT_TRUE(prompts->prompts.empty());
    EXPECT_EQ(analytics->count("DidVerifyAccount"), verified) << "no DidVerifyAccount without a message";
    EXPECT_TRUE(state().didAskVerifyAccount());
    EXPECT_FALSE(overlay->superview());
    services::TextMessageComposer::setShared(nullptr);
}

}
