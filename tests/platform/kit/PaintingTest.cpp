/*
 * Checks the kit's view painting pixel by pixel. Each test builds a white window with coloured
 * subviews. It then renders the window with Window::render at a scale in pixels per point, or
 * snapshots one view, and reads chosen pixels through Qt's colour helpers. The tests cover alpha
 * that compounds down the tree, clipping to bounds and to rounded corners, transforms, hidden
 * views, borders, shadows and snapshots. The last test paints the same tree again with a plain
 * QPainter walk through paintedPlainly and paintPlainly, and demands an identical image, so
 * anything the kit skips under opaque views must leave no visible trace.
 */
#include "platform/kit/View.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"

using PaintingTest = AppTest;
using kit::View;

namespace {

std::shared_ptr<kit::Window> blankWindow()
{
    // A 100 by 100 point window with a white background, so any pixel no view paints reads 255 in
    // every channel.
    auto window = kit::Window::make({0, 0, 100, 100});
    window->setBackgroundColor(Qt::white);
    return window;
}

std::shared_ptr<View> coloured(const QRectF& frame, const QColor& color)
{
    auto view = View::make(frame);
    view->setBackgroundColor(color);
    return view;
}

}

TEST_F(PaintingTest, AlphaIsInheritedBySubviews)
{
    auto window = blankWindow();
    // The parent fills nothing, so it only passes its 0.5 alpha down. With the child's own 0.5,
    // the child paints black at 0.5 × 0.5 = 0.25, and 255 × (1 − 0.25) ≈ 191 is the red the later
    // check expects.
    auto parent = coloured({0, 0, 100, 100}, Qt::transparent);
    parent->setAlpha(0.5);
    auto child = coloured({10, 10, 40, 40}, Qt::black);
    child->setAlpha(0.5);
    window->addSubview(parent);
    parent->addSubview(child);

    // At scale 2 each point is two pixels, so the 100-point window gives a 200 by 200 image, and
    // point (30, 30) inside the child is pixel (60, 60).
    const QImage image = window->render(2);
    ASSERT_EQ(image.size(), QSize(200, 200));
    // Black at 0.25 over white.
    EXPECT_NEAR(qRed(image.pixel(60, 60)), 191, 2);
    // Pixel (150, 150) is point (75, 75), outside the child, where the transparent parent leaves
    // the white window untouched.
    EXPECT_EQ(qRed(image.pixel(150, 150)), 255);
}

TEST_F(PaintingTest, ClippingCutsSubviewsAtTheBoundsAndRoundedCorners)
{
    auto window = blankWindow();
    auto clip = coloured({20, 20, 40, 40}, Qt::transparent);
    clip->setClipsToBounds(true);
    // In the clip view's coordinates the overflow spans −20 to 60. In the window that is 0 to 80,
    // wider than the clip's 20 to 60 on both axes.
    auto overflow = coloured({-20, -20, 80, 80}, Qt::blue);
    window->addSubview(clip);
    clip->addSubview(overflow);

    QImage image = window->render(1);
    EXPECT_EQ(image.pixel(30, 30), qRgb(0, 0, 255));
    // Point (10, 10) lies in the overflow but left of and above the clip's bounds, and (65, 40)
    // lies right of them, so both stay white only because of the clipping.
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(65, 40), qRgb(255, 255, 255));

    // With a 15-point radius the top-left arc centres on (35, 35). Point (21, 21) is about 19.8
    // points from that centre, outside the arc, while (40, 21) lies on the straight top edge
    // between the corners.
    clip->setCornerRadius(15);
    image = window->render(1);
    EXPECT_EQ(image.pixel(21, 21), qRgb(255, 255, 255));   // the corner is cut
    EXPECT_EQ(image.pixel(40, 21), qRgb(0, 0, 255));

    clip->setClipsToBounds(false);
    image = window->render(1);
    // Without clipping, the overflow shows over its full 0 to 80 extent again.
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 255));
}

TEST_F(PaintingTest, TransformsMoveWhatIsPainted)
{
    auto window = blankWindow();
    auto bar = coloured({10, 45, 80, 10}, Qt::red);   // a horizontal bar through the middle
    window->addSubview(bar);
    // The expectations show the rotation turns the bar about its centre (50, 50). Upright, it
    // spans y 10 to 90 over x 45 to 55, so (50, 15) is red and (15, 50), on the old bar, is white.
    bar->setTransform(QTransform().rotate(90));       // now vertical
    const QImage image = window->render(1);
    EXPECT_EQ(image.pixel(50, 15), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(15, 50), qRgb(255, 255, 255));

    // The scale replaces the rotation instead of adding to it: the bar is horizontal again, halved
    // to x 30 to 70 about its centre, so x 15 is white and x 35 is red.
    bar->setTransform(QTransform().scale(0.5, 1));
    const QImage scaled = window->render(1);
    EXPECT_EQ(scaled.pixel(15, 50), qRgb(255, 255, 255));
    EXPECT_EQ(scaled.pixel(35, 50), qRgb(255, 0, 0));
}

TEST_F(PaintingTest, HiddenViewsAndBordersAndShadows)
{
    auto window = blankWindow();
    auto hidden = coloured({0, 0, 50, 50}, Qt::black);
    hidden->setHidden(true);
    auto framed = coloured({60, 10, 30, 30}, Qt::transparent);
    framed->setBorderWidth(2);
    framed->setBorderColor(Qt::green);
    auto shadowed = coloured({20, 60, 20, 20}, Qt::white);
    shadowed->setShadowOpacity(1);
    shadowed->setShadowOffset({0, 10});
    shadowed->setShadowRadius(2);
    for (const auto& view : {hidden, framed, shadowed})
        window->addSubview(view);

    // Point (60, 25) lies on the framed view's left border and (75, 25) in its unfilled middle.
    // Point (30, 85) is below the white square but inside its shadow, moved 10 points down. Point
    // (30, 65) is on the square itself, which paints over its own shadow.
    const QImage image = window->render(1);
    EXPECT_EQ(image.pixel(25, 25), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(60, 25), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(75, 25), qRgb(255, 255, 255));
    EXPECT_LT(qRed(image.pixel(30, 85)), 100);              // the shadow below the white square
    EXPECT_EQ(image.pixel(30, 65), qRgb(255, 255, 255));   // the square itself
}

TEST_F(PaintingTest, SnapshotPaintsAViewInItsOwnBounds)
{
    auto view = coloured({40, 40, 10, 5}, Qt::red);
    // The snapshot ignores the frame's origin (40, 40): 10 by 5 points at scale 2 give a 20 by 10
    // image, and pixel (5, 5) is point (2.5, 2.5) inside the red fill.
    const QImage image = view->snapshot(2);
    EXPECT_EQ(image.size(), QSize(20, 10));
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 0, 0));
}

namespace {

// Plain coloured views painted one over another with no view skipped, as a reference: each view fills its
// bounds, then its subviews paint, clipped to its bounds when it clips.
void paintPlainly(QPainter& painter, const View& view)
{
    if (view.isHidden())
        return;
    // Saving and restoring keeps each view's translation, opacity and clip from reaching its
    // siblings.
    painter.save();
    // Moving by the frame's origin less the bounds' origin shows a view with shifted bounds as
    // scrolled. Frame (84, 4) with bounds at (0, 7.5) translates by (84, −3.5), so a subview at y
    // 10 lands at window y 6.5.
    painter.translate(view.frame().topLeft() - view.bounds().topLeft());
    // Multiplying by the painter's current opacity compounds alphas down the tree, as with the 0.5
    // parent and 0.5 child above.
    painter.setOpacity(painter.opacity() * view.alpha());
    painter.fillRect(view.bounds(), view.backgroundColor());
    // The clip comes after the view's own fill and before its subviews. IntersectClip keeps any
    // ancestor's clip, so nested clipping views cut to the overlap of their bounds.
    if (view.clipsToBounds())
        painter.setClipRect(view.bounds(), Qt::IntersectClip);
    for (const auto& subview : view.subviews())
        paintPlainly(painter, *subview);
    painter.restore();
}

QImage paintedPlainly(const kit::Window& window, double scale)
{
    // The image has the window's size times the scale, rounded to whole pixels: 101 by 77 at 1.5
    // is 151.5 by 115.5, which toSize rounds to 152 by 116.
    QImage image((window.bounds().size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds no defined pixels, so filling it first makes any spot the window's
    // background misses deterministic.
    image.fill(Qt::black);
    QPainter painter(&image);
    // The comparison with render is pixel-exact, so these hints and the scale decide the
    // antialiased edges of off-grid frames that both images must share.
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    // The window's own background goes down first, under every subview.
    painter.fillRect(window.bounds(), window.backgroundColor());
    for (const auto& subview : window.subviews())
        paintPlainly(painter, *subview);
    return image;
}

}

// Where opaque subviews hide a background, the kit does not fill it; every pixel must still come out as
// painting everything one over another gives, at the edges of views off the pixel grid too.
TEST_F(PaintingTest, BackgroundsHiddenByOpaqueSubviewsLeaveThePixelsAsPaintingAllOfThem)
{
    // 101 by 77 points give fractional pixel sizes at scale 1.5, so edges fall between pixels
    // there.
    auto window = kit::Window::make({0, 0, 101, 77});
    window->setBackgroundColor(QColor(20, 30, 40));
    // The page covers the window's whole bounds, so the window's dark background never shows while
    // the page is opaque.
    auto page = coloured({0, 0, 101, 77}, QColor(250, 250, 250));            // hides the window wholly
    auto panel = coloured({3.7, 4.7, 80.2, 60.9}, QColor(200, 40, 40));       // off the pixel grid
    panel->setClipsToBounds(true);
    // The overflow starts left of and above the panel, so the panel's clip cuts it along edges at
    // the off-grid positions 3.7 and 4.7.
    auto overflow = coloured({-5, -3, 50.5, 20.25}, QColor(40, 200, 40));     // cut at the panel's edge
    auto inset = coloured({20.5, 35, 30, 20}, QColor(40, 40, 200));
    // The cover is exactly the inset's 30 by 20 bounds, so the inset's blue is wholly hidden.
    auto cover = coloured({0, 0, 30, 20}, QColor(90, 90, 90));                 // hides the inset wholly
    auto faded = coloured({55, 5, 20, 20}, QColor(10, 10, 10));
    // A view at alpha 0.5, one with a translucent colour (alpha 120 of 255) and a hidden one must
    // hide nothing under them.
    faded->setAlpha(0.5);
    auto glass = coloured({55, 30, 20, 20}, QColor(10, 10, 10, 120));
    auto hidden = coloured({55, 50, 20, 10}, QColor(10, 10, 10));
    hidden->setHidden(true);
    auto shifted = coloured({84, 4, 15, 60}, QColor(230, 200, 30));
    // Bounds at (0, 7.5) scroll the shifted view's content up 7.5 points, so its strip at y 10
    // paints 2.5 points below the shifted view's top.
    shifted->setBounds({0, 7.5, 15, 60});                                      // scrolled content
    auto strip = coloured({0, 10, 15, 12.25}, QColor(30, 200, 200));
    window->addSubview(page);
    page->addSubview(panel);
    page->addSubview(shifted);
    shifted->addSubview(strip);
    for (const auto& view : {overflow, inset, faded, glass, hidden})
        panel->addSubview(view);
    inset->addSubview(cover);

    for (double scale : {1.0, 1.5, 2.0, 3.0}) {
        // QImage's == compares size, format and every pixel, so a single differing pixel fails the
        // check at that scale.
        EXPECT_TRUE(window->render(scale) == paintedPlainly(*window, scale)) << "at scale " << scale;
    }
    // A faded page, or one cut by a clipping window, hides nothing fully.
    page->setAlpha(0.7);
    // At alpha 0.7 the page no longer hides the window's dark background, and both paintings must
    // show it through.
    EXPECT_TRUE(window->render(2) == paintedPlainly(*window, 2)) << "faded page";
    page->setAlpha(1);
    // Moved half a point right and a quarter point down, and made one point smaller, the page
    // leaves strips of the window bare on every side, each a fraction of a pixel at scale 1.
    page->setFrame({0.5, 0.25, 100, 76});
    EXPECT_TRUE(window->render(2) == paintedPlainly(*window, 2)) << "page off the window's edges";
    EXPECT_TRUE(window->render(1) == paintedPlainly(*window, 1)) << "page off the window's edges";
}
