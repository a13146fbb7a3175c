/*
 * Checks the image helpers in MivoImage: cropping, raw pixel bytes, white and mask tests,
 * blending, rotation, small geometry conversions, and the MivoExtensions colouring, scaling and
 * named-image functions. Two local builders supply inputs: patterned gives pixels different
 * colours so a misplaced pixel shows, and halves splits an image into a left and a right colour.
 * Exact pixel values are compared where the arithmetic is exact, and tolerances are used where
 * blending or gradients round. The named-image test writes a PNG into a temporary bundle, points
 * the 'resources' setting at it, and clears kit::Image's cache before and after.
 */
#include "rezuraviziz/AppUtils/MivoImage.h"

#include "tests/support/ScopedSetting.h"

#include <QDir>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each pixel a different colour, so a moved pixel is recognised.
QImage patterned(int width, int height)
{
    // A fixed premultiplied ARGB32 format gives pixel() and the raw bytes a known layout; at the
    // sizes used here (up to 100) the doubled coordinates stay below 256.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 2, y * 2, (x + y) % 256));
    return image;
}

QImage halves(const QColor& left, const QColor& right, int width = 8, int height = 4)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(right);
    // The temporary QPainter ends at the semicolon, before the image is returned; at the default
    // 8x4 size the left colour covers columns 0 to 3.
    QPainter(&image).fillRect(0, 0, width / 2, height, left);
    return image;
}

}

TEST(Images, CropTakesTheRectangleAndLeavesOutsidePixelsTransparent)
{
    const QImage source = patterned(100, 100);
    // For a 30x40 rectangle at (10,20), the result's (0,0) is source (10,20) and its far corner
    // (29,39) is source (39,59).
    const QImage cropped = MivoCropImage(source, 10, 20, 30, 40);
    ASSERT_EQ(cropped.size(), QSize(30, 40));
    EXPECT_EQ(cropped.pixel(0, 0), source.pixel(10, 20));
    EXPECT_EQ(cropped.pixel(29, 39), source.pixel(39, 59));

    // The rectangle starts 5 rows above the image and runs 10 columns past its right edge. Result
    // row 5 is source row 0, and cells outside the source, rows 0 to 4 and columns 10 onward, stay
    // transparent.
    const QImage overhanging = MivoCropImage(source, 90, -5, 20, 10);
    ASSERT_EQ(overhanging.size(), QSize(20, 10));
    EXPECT_EQ(overhanging.pixel(0, 5), source.pixel(90, 0));
    EXPECT_EQ(qAlpha(overhanging.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(overhanging.pixel(15, 5)), 0);

    // A null source gives a null result.
    EXPECT_TRUE(MivoCropImage(QImage(), 0, 0, 10, 10).isNull());
}

TEST(Images, PixelDataRoundTripsAndRefusesAWrongSize)
{
    const QImage image = patterned(7, 3);   // an odd width: rows are 28 bytes
    const QByteArray data = MivoGetImagePixelData(image);
    // The bytes are tightly packed, width times height times 4 = 84, with no row padding.
    ASSERT_EQ(data.size(), 7 * 3 * 4);
    const QRgb pixel = image.pixel(5, 2);
    // Pixel (5,2) starts at byte (2*7+5)*4 = 76.
    const uchar* bytes = reinterpret_cast<const uchar*>(data.constData()) + (2 * 7 + 5) * 4;
    EXPECT_EQ(bytes[0], qBlue(pixel));   // little-endian premultiplied ARGB32: B, G, R, A
    EXPECT_EQ(bytes[2], qRed(pixel));
    EXPECT_EQ(bytes[3], 255);

    // Rebuilding from the same bytes with the source as template gives an equal image; a buffer of
    // the wrong length gives a null image.
    EXPECT_EQ(MivoCreateImageWithPixelData(image, data), image);
    EXPECT_TRUE(MivoCreateImageWithPixelData(image, data.left(10)).isNull());
}

TEST(Images, AllWhiteMeansEveryByteIncludingAlpha)
{
    EXPECT_TRUE(MivoIsImageAllWhite(MivoCreateSolidColorImage(Qt::white, 5, 5)));
    QImage almost = MivoCreateSolidColorImage(Qt::white, 5, 5);
    almost.setPixel(4, 4, qRgb(255, 255, 254));
    EXPECT_FALSE(MivoIsImageAllWhite(almost));
    // Alpha counts too: white at alpha 254 fails, and a null image is not all white.
    EXPECT_FALSE(MivoIsImageAllWhite(MivoCreateSolidColorImage(QColor(255, 255, 255, 254), 5, 5)));
    EXPECT_FALSE(MivoIsImageAllWhite(QImage()));
}

TEST(Images, BlackPartsOfAMaskLetTheImageThrough)
{
    // The mask is a single Alpha8 channel. Its black left half keeps the image opaque and its
    // white right half makes it transparent.
    const QImage mask = MivoCreateImageMask(halves(Qt::black, Qt::white));
    ASSERT_EQ(mask.format(), QImage::Format_Alpha8);
    const QImage masked = MivoApplyImageMask(MivoCreateSolidColorImage(Qt::red, 8, 4), mask);
    EXPECT_EQ(masked.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(masked.pixel(6, 1)), 0);

    // A smaller mask is stretched over the image.
    const QImage stretched = MivoApplyImageMask(MivoCreateSolidColorImage(Qt::red, 16, 8), mask);
    // In the 16x8 image the 8x4 mask's boundary at column 4 lands at column 8, so column 7 is
    // still opaque and column 8 is clear.
    EXPECT_EQ(qAlpha(stretched.pixel(7, 7)), 255);
    EXPECT_EQ(qAlpha(stretched.pixel(8, 0)), 0);
}

TEST(Images, BlendDrawsTheImageOverTheSecondInTheMode)
{
    const QImage image = MivoCreateSolidColorImage(QColor(128, 128, 128), 4, 4);
    // With no second image the first is returned as is, with the same cacheKey.
    EXPECT_EQ(MivoBlendImages(image, QImage(), MivoBlendMode::Multiply, 1).cacheKey(), image.cacheKey());

    const QImage white = MivoCreateSolidColorImage(Qt::white, 4, 4);
    // Multiplying grey 128 by white leaves 128, and Darken of white over grey picks the grey.
    EXPECT_EQ(MivoBlendImages(image, white, MivoBlendMode::Multiply, 1).pixel(2, 2), qRgb(128, 128, 128));
    EXPECT_EQ(MivoBlendImages(white, image, MivoBlendMode::Darken, 1).pixel(2, 2), qRgb(128, 128, 128));

    // The second image at half alpha under a transparent first image.
    const QImage clear = MivoCreateSolidColorImage(Qt::transparent, 4, 4);
    // Normal mode at opacity 0.5 gives an alpha of about 255*0.5, allowing one step for rounding.
    EXPECT_NEAR(qAlpha(MivoBlendImages(clear, white, MivoBlendMode::Normal, 0.5f).pixel(0, 0)), 128, 1);
}

TEST(Images, RotationTurnsClockwiseAboutTheCentre)
{
    QImage image(40, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    image.setPixel(0, 0, qRgb(255, 0, 0));

    // A quarter turn of 40x20 gives 20x40, and the red top-left pixel moves to the top-right
    // (19,0), so the turn is clockwise.
    const QImage quarter = MivoRotateImage(image, M_PI / 2, false);
    ASSERT_EQ(quarter.size(), QSize(20, 40));
    EXPECT_EQ(quarter.pixel(19, 0), qRgb(255, 0, 0));

    // A half turn keeps the size and sends (0,0) to (39,19).
    const QImage half = MivoRotateImage(image, M_PI, false);
    ASSERT_EQ(half.size(), QSize(40, 20));
    EXPECT_EQ(half.pixel(39, 19), qRgb(255, 0, 0));

    // Mirroring at zero angle flips top to bottom: (0,0) goes to (0,19).
    const QImage mirrored = MivoRotateImage(image, 0, true);
    EXPECT_EQ(mirrored.pixel(0, 19), qRgb(255, 0, 0));

    const QImage eighth = MivoRotateImage(image, M_PI / 4, false);
    // At 45 degrees the bounding width is (40+20)/√2 ≈ 42.43, rounded up to 43.
    EXPECT_EQ(eighth.width(), int(std::ceil(60 / std::sqrt(2.0))));
    EXPECT_EQ(qAlpha(eighth.pixel(0, 0)), 0);   // the corners outside the turned image are transparent

    // With a ratio of 2 the pixel size still swaps to 20x40 and the ratio is carried over to the
    // result.
    image.setDevicePixelRatio(2);
    const QImage scaled = MivoRotateImage(image, M_PI / 2, false);
    EXPECT_EQ(scaled.size(), QSize(20, 40));
    EXPECT_EQ(scaled.devicePixelRatio(), 2);
}

TEST(Geometry, ConversionsOfPointsScalesAndTransforms)
{
    // Corners may come in either order: (5,9) and (1,3) give x 1, y 3, width 4, height 6.
    EXPECT_EQ(MivoRectFromPoints(5, 9, 1, 3), QRectF(1, 3, 4, 6));
    EXPECT_FLOAT_EQ(MivoGetAspectScale(200, 100, 50, 80), 0.25f);
    EXPECT_FLOAT_EQ(MivoGetAspectScale(200, 100, 80, 50), 0.5f);
    EXPECT_DOUBLE_EQ(MivoDegreesToRadians(180), M_PI);
    // Truncation goes toward zero, so -2.9 becomes -2, not -3.
    EXPECT_EQ(MivoTruncatePoint(2.9f, -2.9f), QPointF(2, -2));

    struct Case {
        QTransform transform;
        int degrees;
    };
    // Only the 2x2 part decides the angle: (0,1,-1,0) is 90, a negated zero still reads as 180,
    // and the 720 translation in the last case changes nothing.
    const Case cases[] = {
        {QTransform(), 0},
        {QTransform(0, 1, -1, 0, 0, 0), 90},
        {QTransform(-1, 0, 0, -1, 0, 0), 180},
        {QTransform(-1, -0.0, 0, -1, 0, 0), 180},
        {QTransform(0, -1, 1, 0, 0, 0), -90},
        {QTransform(0, 1, -1, 0, 720, 0), 90},   // translation does not count
    };
    for (const Case& c : cases)
        EXPECT_EQ(MivoRotationDegrees(c.transform), c.degrees);
}

TEST(ImageExtensions, ColorizingKeepsTheShape)
{
    QImage icon(4, 1, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    icon.setPixel(0, 0, qRgb(10, 200, 30));
    icon.setPixel(1, 0, qPremultiply(qRgba(255, 255, 255, 128)));

    // Colourising swaps each pixel's colour and keeps its alpha, so opaque green becomes opaque
    // blue and half-transparent white becomes half-transparent premultiplied blue.
    const QImage blue = MivoExtensions::colorizeImage(icon, Qt::blue);
    EXPECT_EQ(blue.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(blue.pixel(1, 0), qPremultiply(qRgba(0, 0, 255, 128)));
    EXPECT_EQ(qAlpha(blue.pixel(2, 0)), 0);
    // An invalid colour returns the input itself, as the matching cacheKey shows.
    EXPECT_EQ(MivoExtensions::colorizeImage(icon, QColor()).cacheKey(), icon.cacheKey());

    // Two colours give a left-to-right gradient, near black at the left edge and near white at the
    // right.
    const QImage gradient = MivoExtensions::colorizeImage(MivoCreateSolidColorImage(Qt::white, 100, 1), Qt::black, Qt::white);
    EXPECT_LT(qRed(gradient.pixel(2, 0)), 10);
    EXPECT_GT(qRed(gradient.pixel(97, 0)), 245);

    // Darkening white by a colour yields exactly that colour.
    const QImage darkened = MivoExtensions::imageByDarkeningWithColor(MivoCreateSolidColorImage(Qt::white, 2, 2), QColor(40, 80, 120));
    EXPECT_EQ(darkened.pixel(1, 1), qRgb(40, 80, 120));
}

TEST(ImageExtensions, ScalingAndFadingKeepTheDevicePixelRatio)
{
    QImage image = MivoCreateSolidColorImage(Qt::red, 20, 20);
    image.setDevicePixelRatio(2);
    // The target size is in device-independent units, so 30x5 at ratio 2 gives 60x10 pixels.
    const QImage scaled = MivoExtensions::scaleToSize(image, QSizeF(30, 5));
    EXPECT_EQ(scaled.size(), QSize(60, 10));
    EXPECT_EQ(scaled.devicePixelRatio(), 2);
    EXPECT_EQ(scaled.pixel(59, 9), qRgb(255, 0, 0));

    const QImage faded = MivoExtensions::imageByApplyingAlpha(image, 0.25f);
    EXPECT_EQ(faded.size(), image.size());
    // Alpha 0.25 on opaque red gives about 64 (255*0.25 = 63.75).
    EXPECT_NEAR(qAlpha(faded.pixel(3, 3)), 64, 1);
}

// The bundle image by name in a left-to-right gradient: its own shape, red on the left turning blue on the right, at
// its scale.
TEST(ImageExtensions, ANamedImageTakesTheGradientInItsShape)
{
    QTemporaryDir bundle;
    ASSERT_TRUE(QDir(bundle.path()).mkpath(QStringLiteral("images/Test")));
    QImage bar(40, 8, QImage::Format_ARGB32_Premultiplied);   // a white bar on its top half, nothing below
    bar.fill(Qt::transparent);
    QPainter(&bar).fillRect(0, 0, 40, 4, Qt::white);
    // The '@2x' file name goes with the scale of 2 checked below.
    ASSERT_TRUE(bar.save(bundle.filePath(QStringLiteral("images/Test/Bar@2x.png"))));
    ScopedSetting resources("resources", bundle.path());
    // Cleared so an image cached from an earlier resources folder is not returned.
    kit::Image::clearCache();

    const kit::Image tinted = MivoExtensions::imageNamed(QStringLiteral("Test/Bar"), Qt::red, Qt::blue);
    ASSERT_FALSE(tinted.isNull());
    EXPECT_EQ(tinted.scale(), 2);
    EXPECT_EQ(tinted.image().size(), QSize(40, 8));
    const QColor left = tinted.image().pixelColor(1, 1), middle = tinted.image().pixelColor(20, 1),
                 right = tinted.image().pixelColor(38, 1);
    EXPECT_GT(left.red(), 230);
    EXPECT_LT(left.blue(), 25);
    // Midway the two colours mix to about 128 each, with slack for rounding and sampling.
    EXPECT_NEAR(middle.red(), 128, 12);
    EXPECT_NEAR(middle.blue(), 128, 12);
    EXPECT_LT(right.red(), 25);
    EXPECT_GT(right.blue(), 230);
    for (const QPoint at : {QPoint(1, 1), QPoint(38, 1)})
        EXPECT_EQ(tinted.image().pixelColor(at).alpha(), 255);
    for (const QPoint at : {QPoint(1, 6), QPoint(38, 6)})
        EXPECT_EQ(tinted.image().pixelColor(at).alpha(), 0) << "the gradient spilled outside the image's shape";

    // With an invalid second colour the plain named image is returned.
    EXPECT_EQ(MivoExtensions::imageNamed(QStringLiteral("Test/Bar"), Qt::red, QColor()), kit::Image::named(QStringLiteral("Test/Bar")));
    // A name with no file gives a null image.
    EXPECT_TRUE(MivoExtensions::imageNamed(QStringLiteral("Test/Missing"), Qt::red, Qt::blue).isNull());
    // Cleared again so the image from the soon-deleted temporary folder is not served to later
    // tests.
    kit::Image::clearCache();
}

