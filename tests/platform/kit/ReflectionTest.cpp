#include "platform/kit/ReflectionView.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"

#include <cmath>

using ReflectionTest = AppTest;
using kit::ReflectionView;
using kit::View;

namespace {

std::shared_ptr<View> colouredView(const QRectF& frame, const QColor& color)
{
    auto view = View::make(frame);
    view->setBackgroundColor(color);
    return view;
}

// The colour painted over white by color at opacity.
QRgb overWhite(const QColor& color, double opacity)
{
    auto mix = [&](int c) { return int(std::lround(255 * (1 - opacity) + c * opacity)); };
    return qRgb(mix(color.red()), mix(color.green()), mix(color.blue()));
}

void expectNear(QRgb seen, QRgb wanted, const char* where)
{
    EXPECT_NEAR(qRed(seen), qRed(wanted), 4) << where;
    EXPECT_NEAR(qGreen(seen), qGreen(wanted), 4) << where;
    EXPECT_NEAR(qBlue(seen), qBlue(wanted), 4) << where;
}

struct Scene {
    std::shared_ptr<kit::Window> window = kit::Window::make({0, 0, 100, 100});
    std::shared_ptr<ReflectionView> reflection = ReflectionView::make({10, 0, 40, 40});
    std::shared_ptr<View> lowest = colouredView({0, 30, 40, 10}, Qt::green);
    Scene()
    {
        window->setBackgroundColor(Qt::white);
        window->addSubview(reflection);
        reflection->addSubview(colouredView({0, 0, 40, 20}, Qt::red));
        reflection->addSubview(colouredView({0, 20, 40, 10}, Qt::blue));
        reflection->addSubview(lowest);
        reflection->setReflectionGap(2);
        reflection->setReflectionAlpha(0.5);
    }
    // Window pixels at scale 2 for a point below the view, d points under the gap (the picture's fade runs
    // over the 20 points of the reflection).
    QRgb below(const QImage& image, double d) const { return image.pixel(60, int(2 * (42 + d))); }
};

}

TEST_F(ReflectionTest, DrawsTheLowerContentUpsideDownFadingFromItsAlpha)
{
    Scene scene;
    EXPECT_EQ(scene.reflection->reflectionRect(), QRectF(0, 42, 40, 20));
    const QImage image = scene.window->render(2);
    // The content itself is untouched, the gap stays clear, and nothing is drawn beside the view.
    EXPECT_EQ(image.pixel(60, 70), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(60, 10), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(60, 82), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(150, 90), qRgb(255, 255, 255));
    // Under the gap: first the lowest (green) band mirrored, then the blue one; the opacity falls from 0.5 over
    // the reflection's height, and the red top half is not mirrored at all.
    const struct {
        double d;
        QColor color;
        const char* where;
    } rows[] = {{0.25, Qt::green, "top of the reflection"}, {5, Qt::green, "green band"},
                {12, Qt::blue, "blue band"}, {19.75, Qt::blue, "bottom of the reflection"}};
    for (const auto& row : rows)
        expectNear(scene.below(image, row.d), overWhite(row.color, 0.5 * (1 - row.d / 20)), row.where);
    EXPECT_EQ(image.pixel(60, 2 * 63), qRgb(255, 255, 255));
}

TEST_F(ReflectionTest, AStaticReflectionChangesOnlyWhenAskedAndADynamicOneFollowsItsContent)
{
    Scene scene;
    scene.reflection->setDynamic(false);
    expectNear(scene.below(scene.window->render(2), 5), overWhite(Qt::green, 0.375), "first paint");
    scene.lowest->setBackgroundColor(Qt::black);
    expectNear(scene.below(scene.window->render(2), 5), overWhite(Qt::green, 0.375), "kept until asked");
    scene.reflection->updateReflection();
    expectNear(scene.below(scene.window->render(2), 5), overWhite(Qt::black, 0.375), "after the update");

    scene.reflection->setDynamic(true);
    scene.lowest->setBackgroundColor(Qt::green);
    expectNear(scene.below(scene.window->render(2), 5), overWhite(Qt::green, 0.375), "dynamic");
    scene.reflection->setReflectionAlpha(1);
    expectNear(scene.below(scene.window->render(2), 5), overWhite(Qt::green, 0.75), "full alpha");
    scene.reflection->setShowsReflection(false);
    EXPECT_EQ(scene.below(scene.window->render(2), 5), qRgb(255, 255, 255));
    scene.reflection->setShowsReflection(true);
    scene.reflection->setReflectionAlpha(0);
    EXPECT_EQ(scene.below(scene.window->render(2), 5), qRgb(255, 255, 255));
}
