#include "platform/kit/View.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"

using PaintingTest = AppTest;
using kit::View;

namespace {

std::shared_ptr<kit::Window> blankWindow()
{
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
    auto parent = coloured({0, 0, 100, 100}, Qt::transparent);
    parent->setAlpha(0.5);
    auto child = coloured({10, 10, 40, 40}, Qt::black);
    child->setAlpha(0.5);
    window->addSubview(parent);
    parent->addSubview(child);

    const QImage image = window->render(2);
    ASSERT_EQ(image.size(), QSize(200, 200));
    // Black at 0.25 over white.
    EXPECT_NEAR(qRed(image.pixel(60, 60)), 191, 2);
    EXPECT_EQ(qRed(image.pixel(150, 150)), 255);
}

TEST_F(PaintingTest, ClippingCutsSubviewsAtTheBoundsAndRoundedCorners)
{
    auto window = blankWindow();
    auto clip = coloured({20, 20, 40, 40}, Qt::transparent);
    clip->setClipsToBounds(true);
    auto overflow = coloured({-20, -20, 80, 80}, Qt::blue);
    window->addSubview(clip);
    clip->addSubview(overflow);

    QImage image = window->render(1);
    EXPECT_EQ(image.pixel(30, 30), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(10, 10), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(65, 40), qRgb(255, 255, 255));

    clip->setCornerRadius(15);
    image = window->render(1);
    EXPECT_EQ(image.pixel(21, 21), qRgb(255, 255, 255));   // the corner is cut
    EXPECT_EQ(image.pixel(40, 21), qRgb(0, 0, 255));

    clip->setClipsToBounds(false);
    image = window->render(1);
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 255));
}

TEST_F(PaintingTest, TransformsMoveWhatIsPainted)
{
    auto window = blankWindow();
    auto bar = coloured({10, 45, 80, 10}, Qt::red);   // a horizontal bar through the middle
    window->addSubview(bar);
    bar->setTransform(QTransform().rotate(90));       // now vertical
    const QImage image = window->render(1);
    EXPECT_EQ(image.pixel(50, 15), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(15, 50), qRgb(255, 255, 255));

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
    const QImage image = view->snapshot(2);
    EXPECT_EQ(image.size(), QSize(20, 10));
    EXPECT_EQ(image.pixel(5, 5), qRgb(255, 0, 0));
}
