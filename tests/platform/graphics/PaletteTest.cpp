/*
 * Tests colour quantisation: ColorHistogram gathers the colours of 32-bit images and builds a
 * palette of at most a given size, and PaletteMapper turns each pixel into an index into that
 * palette, with or without error diffusion. Quality is judged by mapping the indices back through
 * the palette and measuring peak signal-to-noise ratio against the source.
 */
#include "platform/graphics/Palette.h"

#include <QImage>
#include <QPainter>
#include <QLinearGradient>

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace {

// Every picture built from this format starts opaque, so its premultiplied and plain values agree.
QImage bgra(QSize size) { return QImage(size, QImage::Format_ARGB32_Premultiplied); }

// A smooth, many-coloured picture: two crossing gradients and a soft disc.
QImage photoLike()
{
    QImage image = bgra({160, 120});
    QPainter painter(&image);
    QLinearGradient across(0, 0, 160, 0);
    across.setColorAt(0, QColor(20, 40, 120));
    across.setColorAt(1, QColor(240, 200, 60));
    painter.fillRect(image.rect(), across);
    QLinearGradient down(0, 0, 0, 120);
    down.setColorAt(0, QColor(255, 255, 255, 0));
    down.setColorAt(1, QColor(200, 20, 60, 160));
    painter.fillRect(image.rect(), down);
    QRadialGradient disc(100, 50, 30);
    disc.setColorAt(0, QColor(30, 220, 90));
    disc.setColorAt(1, QColor(30, 220, 90, 0));
    painter.fillRect(image.rect(), disc);
    return image;
}

// Sums squared differences over the blue, green and red bytes (shifts 0, 8 and 16), ignoring
// alpha, averages over three channels per pixel and returns 10 log10(255² / MSE) in decibels; an
// MSE of 1 gives about 48.1 dB.
double psnr(const QImage& image, const graphics::Palette& palette, const std::vector<std::uint8_t>& indices)
{
    double error = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb a = image.pixel(x, y), b = palette.colors[indices[size_t(y * image.width() + x)]];
            for (int shift : {0, 8, 16}) {
                const double d = int((a >> shift) & 0xff) - int((b >> shift) & 0xff);
                error += d * d;
            }
        }
    const double mse = error / (3.0 * image.width() * image.height());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<std::uint8_t> mapImage(const QImage& image, graphics::PaletteMapper& mapper, bool dither)
{
    // One index byte per pixel, rows packed with no padding, while the source is read using the
    // image's own bytes per line.
    std::vector<std::uint8_t> indices(size_t(image.width() * image.height()));
    mapper.map(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()), indices.data(), dither);
    return indices;
}

}

TEST(Palette, KeepsTheExactColoursOfAFewColouredImage)
{
    QImage image = bgra({40, 30});
    const std::vector<QRgb> colours{qRgb(255, 0, 0), qRgb(0, 128, 255), qRgb(17, 17, 17), qRgb(250, 250, 240)};
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, colours[size_t((x / 10 + y) % 4)]);
    graphics::ColorHistogram histogram;
    histogram.addPixels(image.constBits(), 40, 30, int(image.bytesPerLine()));
    // With four distinct colours and room for 256, the palette holds exactly those four, none
    // merged or shifted.
    const graphics::Palette palette = histogram.palette(256);
    EXPECT_EQ(std::set<QRgb>(palette.colors.begin(), palette.colors.end()),
              std::set<QRgb>(colours.begin(), colours.end()));

    graphics::PaletteMapper mapper(palette);
    // Every pixel matches an entry exactly, so diffusion has no error to spread and both modes
    // must return the exact colours.
    for (bool dither : {false, true}) {
        const std::vector<std::uint8_t> indices = mapImage(image, mapper, dither);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(palette.colors[indices[size_t(y * 40 + x)]], image.pixel(x, y)) << x << "," << y;
    }
}

TEST(Palette, RepresentsASmoothPictureCloselyWithinTheColourBudget)
{
    const QImage image = photoLike();
    graphics::ColorHistogram histogram;
    histogram.addPixels(image.constBits(), image.width(), image.height(), int(image.bytesPerLine()));
    for (int budget : {256, 32}) {
        SCOPED_TRACE(budget);
        const graphics::Palette palette = histogram.palette(budget);
        EXPECT_LE(palette.size(), budget);
        graphics::PaletteMapper mapper(palette);
        // 256 colours must reach above 40 dB and 32 colours above 30 dB.
        EXPECT_GT(psnr(image, palette, mapImage(image, mapper, false)), budget == 256 ? 40.0 : 30.0);
    }
}

TEST(Palette, ErrorDiffusionKeepsTheAverageOfAColourBetweenEntries)
{
    QImage image = bgra({64, 64});
    image.fill(qRgb(100, 100, 100));
    // Grey 100 lies between the only two entries: without diffusion every pixel maps to the nearer
    // one, black, for an average of 0.
    graphics::PaletteMapper mapper(graphics::Palette{{qRgb(0, 0, 0), qRgb(255, 255, 255)}});
    for (bool dither : {false, true}) {
        SCOPED_TRACE(dither);
        const std::vector<std::uint8_t> indices = mapImage(image, mapper, dither);
        double sum = 0;
        for (std::uint8_t index : indices)
            sum += index ? 255 : 0;
        // With diffusion, the share of white pixels must bring the average to within 2 of 100,
        // roughly 100 / 255, about 39%, white.
        EXPECT_NEAR(sum / double(indices.size()), dither ? 100 : 0, dither ? 2 : 0);
    }
}

TEST(Palette, EmptyHistogramGivesNoColours)
{
    graphics::ColorHistogram histogram;
    EXPECT_TRUE(histogram.isEmpty());
    // An empty histogram yields a palette of size 0 whatever budget is asked for.
    EXPECT_EQ(histogram.palette(256).size(), 0);
}
