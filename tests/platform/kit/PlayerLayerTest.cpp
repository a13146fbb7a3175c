/*
 * Checks that a PlayerLayer paints its player's current frame fitted into its bounds with the
 * aspect ratio kept, letterboxed over the window's white background. It also checks that a content
 * transform turns both the painted frame and the fitted rect. The item must reach ReadyToPlay
 * before the layer is asked about display.
 */
#include "platform/kit/PlayerLayer.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"

using PlayerLayerTest = AppTest;

TEST_F(PlayerLayerTest, PaintsThePlayersFrameFittedAndTurnedInItsBounds)
{
    auto player = media::Player::make(media::PlayerItem::make(media::MovieAsset::file(indexedClip(QSize(160, 120), 30, 30, false))));
    // runUntil keeps checking until the item reports ReadyToPlay, and the test stops if it never
    // does.
    ASSERT_TRUE(runUntil([&] { return player->currentItem()->status() == media::PlayerStatus::ReadyToPlay; }));

    auto window = kit::Window::make(QRectF(0, 0, 200, 200));
    window->setBackgroundColor(Qt::white);
    auto layer = kit::PlayerLayer::make(player);
    layer->setFrame(QRectF(0, 0, 200, 200));
    window->addSubview(layer);
    ASSERT_TRUE(layer->isReadyForDisplay());

    // 160 x 120 fitted into 200 x 200: letterboxed above and below.
    EXPECT_EQ(layer->videoRect(), QRectF(0, 25, 200, 150));
    // 160 by 120 scales by 1.25 to 200 by 150, centred with 25-point bars. Pixel (100, 10) lies in
    // the top bar, and the colour checks allow 24 per channel.
    QImage image = window->render(1.0);
    const auto [left, right] = indexedFrameColors();
    EXPECT_EQ(image.pixel(100, 10), qRgb(255, 255, 255));
    EXPECT_NEAR(qRed(image.pixel(40, 150)), qRed(left), 24);
    EXPECT_NEAR(qBlue(image.pixel(160, 150)), qBlue(right), 24);

    // Turned a quarter turn clockwise, the frame stands upright: its bottom (the colours) lies on the left.
    layer->setContentTransform(QTransform(0, 1, -1, 0, 0, 0));
    // Turned, the frame is 120 by 160, and scaling by 1.25 gives 150 by 200. Centred, that leaves
    // 25-point bars at the left and right, so (10, 100) is white.
    EXPECT_EQ(layer->videoRect(), QRectF(25, 0, 150, 200));
    image = window->render(1.0);
    EXPECT_EQ(image.pixel(10, 100), qRgb(255, 255, 255));
    EXPECT_NEAR(qRed(image.pixel(50, 40)), qRed(left), 24);
    EXPECT_NEAR(qBlue(image.pixel(50, 160)), qBlue(right), 24);
}
