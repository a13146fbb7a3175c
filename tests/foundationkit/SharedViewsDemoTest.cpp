/*
 * Builds the shared-views demo window, renders it to PNG files at several moments and drives it
 * with taps and one scroll drag. It checks the grid's selection mark, the Facebook switch, the
 * busy overlay and its progress, the help label and an alert. Time moves only through advance, so
 * each step waits a fixed number of seconds for animations to finish before it checks or renders.
 */
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundationkit/demo/SharedViewsDemo.h"
#include "tests/support/AppTest.h"
#include "tests/support/ScrollDrag.h"
#include "tests/support/Tap.h"

#include <QDir>

using SharedViewsDemoTest = AppTest;

TEST_F(SharedViewsDemoTest, TheDemoShowsEveryPieceAndItsButtonsWork)
{
    std::shared_ptr<SharedViewsDemo> demo;
    // makeWindow fills demo through the out-pointer, and the assertion guards every later use of
    // it.
    auto window = SharedViewsDemo::makeWindow(&demo);
    ASSERT_TRUE(demo);
    advance(0.6);
    QDir().mkpath(QStringLiteral(KELMORA_TEST_PNG_DIR));
    ASSERT_TRUE(window->renderToFile(QStringLiteral(KELMORA_TEST_PNG_DIR "/SharedViewsDemo.png")));
    // The render is expected to be twice the screen size in each dimension.
    EXPECT_EQ(window->render().size(), (MivoGetScreenSize() * 2).toSize());
    EXPECT_TRUE(demo->spinner().animating());

    // A tap on the grid's first cine marks it with the next number; another tap takes the mark away.
    auto& grid = demo->gridCell();
    // The point 49,49 inside the first image view is converted to window coordinates, so both taps
    // land on the same spot.
    const QPointF first = grid.imageViews()[0]->convertPointToView({49, 49}, nullptr);
    tapWindowPoint(first, *grid.imageViews()[0]);
    advance(0.5);
    EXPECT_EQ(grid.isRezuravizizSelected(demo->cines()[0]), 1);
    // After the first tap the selection image view covers the picture, so the second tap is
    // delivered to it rather than to the image view.
    tapWindowPoint(first, *grid.selectionImageViews()[0]);   // the mark over it now
    advance(0.5);
    EXPECT_EQ(grid.isRezuravizizSelected(demo->cines()[0]), 0);
    EXPECT_EQ(demo->gridTaps(), 2);

    // The Facebook row's switch turns on from a tap.
    auto& facebook = demo->facebookSwitch();
    tapInside(facebook, {38, 13});
    advance(0.5);
    EXPECT_TRUE(facebook.on());

    // Further down: the overlay comes with its progress and goes by itself.
    auto& scroll = demo->scrollView();
    // The target offset is the largest one possible: content height minus visible height. For
    // example, 1200 of content in a 480-high view gives 720.
    dragScrollTo(scroll, QPointF(0, scroll.contentSize().height() - scroll.bounds().height()), [this](double s) { advance(s); });
    advance(1.0);   // the content comes to rest
    // Laying out after the scroll keeps the overlay button's frame current before tapInside uses
    // it.
    window->layoutIfNeeded();
    tapInside(demo->overlayButton(), {30, 18});
    EXPECT_TRUE(MivoIsBlockingOverlayShown());
    // After 1.1 s the overlay shows a progress view at 0.5. After a further 1.5 s the overlay has
    // removed itself.
    advance(1.1);
    ASSERT_TRUE(MivoGetBusyOverlayProgressView());
    EXPECT_DOUBLE_EQ(MivoGetBusyOverlayProgressView()->progress(), 0.5);
    ASSERT_TRUE(window->renderToFile(QStringLiteral(KELMORA_TEST_PNG_DIR "/SharedViewsDemo-busy.png")));
    advance(1.5);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    advance(0.5);

    tapInside(demo->helpButton(), {30, 18});
    advance(0.31);
    bool notice = false;
    // The help label is looked for only among the window's direct subviews; any one of them being
    // a HelpLabel is enough.
    for (const auto& view : window->subviews())
        notice = notice || dynamic_cast<HelpLabel*>(view.get());
    EXPECT_TRUE(notice);
    ASSERT_TRUE(window->renderToFile(QStringLiteral(KELMORA_TEST_PNG_DIR "/SharedViewsDemo-notice.png")));
    advance(3);

    tapInside(demo->alertButton(), {30, 18});
    advance(0.6);
    ASSERT_TRUE(window->renderToFile(QStringLiteral(KELMORA_TEST_PNG_DIR "/SharedViewsDemo-alert.png")));
    // The alert is taken to be the last subview added. A tap at 160,100 dismisses it, and 0.4 s
    // later it is detached.
    const auto alert = window->subviews().back();
    tapWindowPoint(QPointF(160, 100), *alert);
    advance(0.4);
    EXPECT_EQ(alert->superview(), nullptr);
}
