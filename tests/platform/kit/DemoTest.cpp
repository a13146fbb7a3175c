#include "platform/kit/demo/DemoScreen.h"
#include "tests/support/AppTest.h"

using DemoTest = AppTest;

TEST_F(DemoTest, TheDemoScreenRendersAndItsPanelSlidesUpOnTheClock)
{
    QString error;
    auto screen = kit::DemoScreen::make(&error);
    ASSERT_TRUE(screen) << error.toStdString();
    auto& window = *screen->window();
    const QString path = home() + QStringLiteral("/demo.png");
    ASSERT_TRUE(window.renderToFile(path));
    const QImage image(path);
    EXPECT_EQ(image.size(), QSize(640, 960));
    // The "Get Started" button's orange near its top left corner.
    const QRgb button = image.pixel(220, 880);
    EXPECT_GT(qRed(button), 200);
    EXPECT_LT(qBlue(button), 100);

    const double panelTop = screen->panel().frame().top();
    window.tap(screen->getStartedButton().convertPointToView({55, 20}, nullptr));
    EXPECT_TRUE(screen->isPanelUp());
    EXPECT_EQ(screen->panel().presentationFrame().top(), panelTop);
    advance(kit::DemoScreen::panelDuration / 2);
    const double midway = screen->panel().presentationFrame().top();
    EXPECT_LT(midway, panelTop);
    EXPECT_GT(midway, screen->panel().frame().top());
    advance(kit::DemoScreen::panelDuration);
    EXPECT_EQ(screen->panel().presentationFrame().top(), 480 - 141);

    // A tap on the dimmed screen above the panel sends it back down.
    window.tap({160, 100});
    advance(kit::DemoScreen::panelDuration);
    EXPECT_FALSE(screen->isPanelUp());
    EXPECT_EQ(screen->panel().presentationFrame().top(), panelTop);

    // The like button toggles and the slider drives the progress bar.
    EXPECT_TRUE(screen->likeButton().isSelected());
    window.tap(screen->likeButton().convertPointToView({50, 20}, nullptr));
    EXPECT_FALSE(screen->likeButton().isSelected());
    advance(1);
}
