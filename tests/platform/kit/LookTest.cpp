/*
 * Tests how kit images, image views, fonts, labels and kept text layouts look and measure. Most
 * tests draw into QImages and compare single pixels, or whole images for exact equality.
 * useTestImages writes a small image bundle under home(), points the "resources" setting at it
 * through a ScopedSetting and clears the image cache. TearDown undoes this in the opposite order,
 * so later tests load from the usual bundle again. A test has to call useTestImages before it
 * calls Image::named for those names.
 */
#include "platform/kit/Fonts.h"
#include "platform/kit/Image.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/TextLayout.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"

#include <QDir>
#include <QFontInfo>
#include <QFontMetricsF>

#include <functional>
#include <utility>
#include <vector>

using kit::Image;

namespace {

class LookTest : public AppTest {
protected:
    // A bundle of images of its own: "Test/Box" at 2x and "Test/Plain" at 1x.
    void useTestImages()
    {
        // mkpath creates each missing folder along the path.
        ASSERT_TRUE(QDir(home()).mkpath(QStringLiteral("bundle/images/Test")));
        // 40x20 pixels saved with the @2x suffix, to be read as 20x10 points at scale 2.
        QImage box(40, 20, QImage::Format_ARGB32_Premultiplied);
        box.fill(Qt::red);
        box.save(home() + QStringLiteral("/bundle/images/Test/Box@2x.png"));
        QImage plain(10, 10, QImage::Format_ARGB32_Premultiplied);
        plain.fill(Qt::blue);
        plain.save(home() + QStringLiteral("/bundle/images/Test/Plain.png"));
        // Kept in the member until TearDown, so the setting holds for the whole test.
        m_resources.emplace(QStringLiteral("resources"), home() + QStringLiteral("/bundle"));
        // Drops images cached before the setting pointed at the new bundle.
        Image::clearCache();
    }

    void TearDown() override
    {
        // The setting is restored first and the cache cleared after, so no image read from the
        // test bundle survives into another test.
        m_resources.reset();
        Image::clearCache();
        AppTest::TearDown();
    }

private:
    // Empty unless useTestImages ran.
    std::optional<ScopedSetting> m_resources;
};

}

TEST_F(LookTest, ImagesAreFoundByNameWithTheirScale)
{
    useTestImages();
    struct Case {
        const char* name;
        QSizeF size;
        double scale;
    };
    // A name without an extension still finds the @2x file, and a plain file gives scale 1.
    const Case cases[] = {
        {"Test/Box.png", {20, 10}, 2},
        {"Test/Box", {20, 10}, 2},
        {"Test/Plain.png", {10, 10}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = Image::named(QString::fromLatin1(c.name));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(image.scale(), c.scale);
    }
    EXPECT_TRUE(Image::named(QStringLiteral("Test/Missing.png")).isNull());
    // A name that climbs out of the images folder finds nothing, even though the file exists.
    EXPECT_TRUE(Image::named(QStringLiteral("../bundle/images/Test/Plain.png")).isNull());
}

TEST_F(LookTest, ResizableImagesKeepTheirCapsAndStretchTheMiddle)
{
    // 10 x 10 points at 2x: a 2-point green frame around a red middle.
    QImage pixels(20, 20, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::green);
    QPainter(&pixels).fillRect(4, 4, 12, 12, Qt::red);
    // Caps of 2 points each side leave a 6-point middle that is red apart from the frame.
    const Image image = Image(pixels, 2).resizable(kit::EdgeInsets::all(2));

    QImage canvas(100, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        image.draw(painter, QRectF(0, 0, 100, 40));
    }
    // On a 1:1 canvas the caps stay 2 pixels wide: x 0 to 1 is frame, x 3 is middle; likewise at
    // the bottom-right corner.
    EXPECT_EQ(canvas.pixel(1, 20), qRgb(0, 255, 0));    // the left cap keeps 2 points
    EXPECT_EQ(canvas.pixel(3, 20), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(98, 38), qRgb(0, 255, 0));
    EXPECT_EQ(canvas.pixel(96, 36), qRgb(255, 0, 0));

    // Caps covering the whole image stretch its middle pixels.
    const Image covered = Image(pixels, 2).resizable(kit::EdgeInsets::all(5));
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        covered.draw(painter, QRectF(0, 0, 100, 40));
    }
    // Drawn at 100x40, the centre pixel still comes out red.
    EXPECT_EQ(canvas.pixel(50, 20), qRgb(255, 0, 0));
}

TEST_F(LookTest, AStretchedMiddlePixelPaintsAsScalingItUpDoes)
{
    // 5 x 5 pixels with 2-pixel caps: a one-pixel middle, shaded caps so that smoothing shows at their edges.
    QImage pixels(5, 5, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x)
            pixels.setPixel(x, y, qRgb(40 * x, 50 * y, 200 - 30 * x));
    }
    // Each part of the image drawn scaled, one by one.
    const auto scaledParts = [&pixels](QPainter& painter, const QRectF& rect) {
        // Source cuts at 0, 2, 3 and 5 give 2-pixel caps and a one-pixel middle. Destination caps
        // stay 2 units, so for (3, 4, 50, 30) the columns are 3 to 5, 5 to 51 and 51 to 53.
        const double xs[] = {0, 2, 3, 5}, ys[] = {0, 2, 3, 5};
        const double xd[] = {rect.left(), rect.left() + 2, rect.right() - 2, rect.right()};
        const double yd[] = {rect.top(), rect.top() + 2, rect.bottom() - 2, rect.bottom()};
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                painter.drawImage(QRectF(xd[column], yd[row], xd[column + 1] - xd[column], yd[row + 1] - yd[row]), pixels,
                                  QRectF(xs[column], ys[row], xs[column + 1] - xs[column], ys[row + 1] - ys[row]));
        }
    };
    // Both paths draw through the same painter setup. The non-white fill makes any difference in
    // blending visible, and smooth scaling shows any edge the two paths handle differently.
    const auto painted = [](double scale, double opacity, const std::function<void(QPainter&)>& paint) {
        QImage canvas(int(60 * scale), int(40 * scale), QImage::Format_ARGB32_Premultiplied);
        canvas.fill(QColor(250, 240, 230));
        QPainter painter(&canvas);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        painter.scale(scale, scale);
        painter.setOpacity(opacity);
        paint(painter);
        return canvas;
    };
    // A second, half-transparent middle checks that the stretched pixel blends the same way too.
    for (const QRgb middle : {qRgb(10, 200, 30), qRgba(5, 100, 15, 128)}) {
        pixels.setPixel(2, 2, middle);
        const Image image = Image(pixels, 1).resizable(kit::EdgeInsets::all(2));
        for (const double scale : {1.0, 2.0, 3.0}) {
            for (const double opacity : {1.0, 0.6}) {
                // Fractional rects hit subpixel edges; 6x5 leaves a middle of 2 by 1 units.
                for (const QRectF rect : {QRectF(3, 4, 50, 30), QRectF(2.5, 4.25, 47.5, 31.5), QRectF(0, 0, 6, 5)}) {
                    const QImage drawn = painted(scale, opacity, [&](QPainter& painter) { image.draw(painter, rect); });
                    const QImage expected = painted(scale, opacity, [&](QPainter& painter) { scaledParts(painter, rect); });
                    // Exact equality: drawing a resizable image must match drawing its nine parts
                    // one by one.
                    EXPECT_TRUE(drawn == expected) << "middle alpha " << qAlpha(middle) << " at scale " << scale << ", opacity "
                                                   << opacity << ", in " << rect.x() << "," << rect.y() << " " << rect.width()
                                                   << "x" << rect.height();
                }
            }
        }
    }
}

TEST_F(LookTest, ContentModesPlaceTheImage)
{
    const QSizeF size(20, 10);
    const QRectF rect(0, 0, 100, 100);
    struct Case {
        kit::ContentMode mode;
        QRectF expected;
    };
    // A 20x10 image in 100x100: fit scales by 5 to 100x50 at y 25, fill by 10 to 200x100 at x -50,
    // and unscaled modes align the 20x10 box, e.g. centre at (40, 45).
    const Case cases[] = {
        {kit::ContentMode::ScaleToFill, {0, 0, 100, 100}},
        {kit::ContentMode::ScaleAspectFit, {0, 25, 100, 50}},
        {kit::ContentMode::ScaleAspectFill, {-50, 0, 200, 100}},
        {kit::ContentMode::Center, {40, 45, 20, 10}},
        {kit::ContentMode::TopRight, {80, 0, 20, 10}},
        {kit::ContentMode::Bottom, {40, 90, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        EXPECT_EQ(kit::ImageView::placement(size, rect, c.mode), c.expected);
    }
}

TEST_F(LookTest, TheAppFontsAreANarrowFamilyInThreeWeights)
{
    // The family must be registered before the Fonts calls can resolve to it.
    ASSERT_TRUE(kit::Fonts::registerAppFonts());
    const QString sample = QStringLiteral("Get Started");
    const QFont book = kit::Fonts::book(15), medium = kit::Fonts::medium(15), bold = kit::Fonts::bold(15);
    EXPECT_TRUE(QFontInfo(book).family().contains(QLatin1String("Condensed")));
    EXPECT_EQ(QFontInfo(book).pixelSize(), 15);
    EXPECT_LT(QFontInfo(book).weight(), QFontInfo(medium).weight());
    EXPECT_LT(QFontInfo(medium).weight(), QFontInfo(bold).weight());
    // Narrow: the same text takes less room than in the default sans family.
    QFont regular(QStringLiteral("DejaVu Sans"));
    regular.setPixelSize(15);
    // The book weight must be under 90% of the regular family's width for the same sample.
    EXPECT_LT(QFontMetricsF(book).horizontalAdvance(sample), QFontMetricsF(regular).horizontalAdvance(sample) * 0.9);
}

TEST_F(LookTest, LabelsMeasureWrapAndCutTheirText)
{
    auto label = kit::Label::make({0, 0, 100, 40});
    label->setFont(kit::Fonts::book(13));
    label->setText(QStringLiteral("one two three four five six seven eight nine ten"));
    // Rounded up, as one line of the label measures exactly this.
    const double lineHeight = std::ceil(QFontMetricsF(label->font()).height());

    const QSizeF oneLine = label->sizeThatFits({100, 0});
    // A single line is not held to the given width.
    EXPECT_GT(oneLine.width(), 100);   // one line takes the width it needs
    EXPECT_EQ(oneLine.height(), lineHeight);
    label->setNumberOfLines(2);
    const QSizeF twoLines = label->sizeThatFits({100, 0});
    EXPECT_LE(twoLines.width(), 100);
    EXPECT_NEAR(twoLines.height(), 2 * QFontMetricsF(label->font()).height(), 1);
    // Zero lines means no limit, so the whole text wraps and grows past two lines.
    label->setNumberOfLines(0);
    EXPECT_GT(label->sizeThatFits({100, 0}).height(), twoLines.height());
    label->setText({});
    // Empty text measures as nothing at all, not one empty line.
    EXPECT_EQ(label->sizeThatFits({100, 0}), QSizeF(0, 0));

    // A cut line ends in an ellipsis inside the label; nothing spills past its right edge.
    auto window = kit::Window::make({0, 0, 200, 40});
    window->setBackgroundColor(Qt::white);
    auto cut = kit::Label::make({0, 0, 100, 40});
    cut->setText(QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"));
    window->addSubview(cut);
    const QImage image = window->render(1);
    bool inkInside = false, inkOutside = false;
    for (int x = 0; x < 200; ++x) {
        for (int y = 0; y < 40; ++y) {
            // On white, a red channel under 128 counts as ink. x 100 is still counted as inside,
            // leaving one pixel for antialiasing at the edge.
            if (qRed(image.pixel(x, y)) < 128)
                (x < 101 ? inkInside : inkOutside) = true;
        }
    }
    EXPECT_TRUE(inkInside);
    EXPECT_FALSE(inkOutside);
}

TEST_F(LookTest, KeptTextLayoutsFollowChangesToTheTextItsStyleAndSize)
{
    auto window = kit::Window::make({0, 0, 160, 90});
    window->setBackgroundColor(Qt::white);
    auto label = kit::Label::make({5, 5, 150, 80});
    label->setNumberOfLines(0);
    label->setText(QStringLiteral("first words set in a few lines of text"));
    window->addSubview(label);
    // Each change paints and measures as a label set afresh does, and shows.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"other text", [&] { label->setText(QStringLiteral("second words, set in other lines")); }},
        {"a narrower label", [&] { label->setFrame({5, 5, 90, 80}); }},
        {"a shorter label", [&] { label->setFrame({5, 5, 90, 30}); }},
        {"another font", [&] { label->setFont(kit::Fonts::bold(12)); }},
        {"one line", [&] { label->setNumberOfLines(1); }},
        {"cut at the head", [&] { label->setLineBreakMode(kit::LineBreakMode::TruncateHead); }},
        {"the first text again", [&] { label->setText(QStringLiteral("first words set in a few lines of text")); }},
    };
    QImage before = window->render(2);
    for (const auto& [what, change] : changes) {
        change();
        // Painted and measured with whatever layouts are kept, then again after clearing them; any
        // difference means a kept layout missed the change.
        const QImage kept = window->render(2);
        const QSizeF keptSize = label->sizeThatFits({90, 0});
        kit::TextLayout::clearKeptLayouts();
        EXPECT_TRUE(kept == window->render(2)) << what << ": a stale layout shows";
        EXPECT_EQ(keptSize, label->sizeThatFits({90, 0})) << what << ": a stale layout measures";
        EXPECT_FALSE(kept == before) << what << ": the change does not show";
        before = kept;
    }
    // The kept layouts stay within the keptLayouts limit after all these changes.
    EXPECT_LE(kit::TextLayout::keptLayoutCount(), kit::TextLayout::keptLayouts);
}

TEST_F(LookTest, TheBundleHoldsTheNamedAssetsAtTwiceTheirSize)
{
    for (const char* name : {"ToolbarAssets/BtnOrange.png", "IntroAssets/LoginBase.png", "SettingsAssets/SwitchOff.png",
                             "SettingsAssets/SwitchHandleOn.png", "CineCellAssets/BtnIconHeartActive.png"}) {
        SCOPED_TRACE(name);
        const Image image = Image::named(QString::fromLatin1(name));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.scale(), 2);
    }
    // Points at scale 2, so the files are 154x54 and 56x56 pixels.
    EXPECT_EQ(Image::named(QStringLiteral("SettingsAssets/SwitchOff.png")).size(), QSizeF(77, 27));
    EXPECT_EQ(Image::named(QStringLiteral("SettingsAssets/SwitchHandleOn.png")).size(), QSizeF(28, 28));
}
