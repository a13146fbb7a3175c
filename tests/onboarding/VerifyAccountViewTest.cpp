#include "tests/onboarding/OnboardingFixtures.h"

#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/onboarding/VerifyAccountView.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"

namespace {

class VerifyAccountViewTest : public OnboardingAppTest {
protected:
    void SetUp() override
    {
        OnboardingAppTest::SetUp();
        saveSignedInUser();
        launch();
        overlay = VerifyAccountView::loadFromNib();
        overlay->setFrame(app->window()->bounds());
        app->window()->addSubview(overlay);
    }

    std::shared_ptr<VerifyAccountView> overlay;
};

TEST_F(VerifyAccountViewTest, WithoutTextMessagesVerifyRecordsTheQuestionAndCloses)
{
    ASSERT_TRUE(overlay->titleLabel());
    EXPECT_EQ(overlay->titleLabel()->text(), "Verify your Account");
    EXPECT_EQ(overlay->userNameLabel()->text(), "Ada");
    ASSERT_TRUE(overlay->circleView());
    advance(1);
    app->window()->render();
    EXPECT_TRUE(app->window()->renderToFile(renderPath("VerifyAccountView.png")));
    EXPECT_FALSE(state().didAskVerifyAccount());
    overlay->didTapVerifyButton();
    EXPECT_TRUE(state().didAskVerifyAccount());
    EXPECT_TRUE(overlay->isDismissing());
    overlay->handleDismissSelf();   // a second dismissal while one runs is ignored
    advance(0.3);
    EXPECT_FALSE(overlay->superview());
    EXPECT_FALSE(overlay->isDismissing());
}

TEST_F(VerifyAccountViewTest, ACancelledMessageIsReportedAsNotVerified)
{
    QString recipient, body;
    OnboardingHooks hooks = MivoGetOnboardingHooks();
    hooks.sendTextMessage = [&](const QString& to, const QString& text, std::function<void(bool)> done) {
        recipient = to;
        body = text;
        done(false);
    };
    MivoSetOnboardingHooks(hooks);
    overlay->didTapVerifyButton();
    EXPECT_EQ(body, "Verify me #42");
    EXPECT_FALSE(recipient.isEmpty());
    EXPECT_EQ(analytics->last("DidVerifyAccount").properties.value("success"), false);
    advance(0.3);
    EXPECT_FALSE(overlay->superview());
}

}
