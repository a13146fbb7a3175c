#include "rezuraviziz/engine/Enhancer.h"
#include "rezuraviziz/engine/TileEqualizer.h"
#include "tests/engine/FilterTestFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One byte a pixel in the layout the equaliser reads: 4-byte pixels, the brightness in byte 2.
struct Plane {
    int width;
    int height;
    std::vector<std::uint8_t> pixels;

    Plane(int w, int h) : width(w), height(h), pixels(std::size_t(w) * h * 4, 0) {}
    std::uint8_t& at(int x, int y) { return pixels[std::size_t((y * width + x) * 4 + 2)]; }
    std::uint8_t at(int x, int y) const { return pixels[std::size_t((y * width + x) * 4 + 2)]; }
    int stride() const { return width * 4; }
};

Plane texturedPlane(int width, int height)
{
    const media::Frame frame = texturedFrame(width, height, 9);
    Plane plane(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            plane.at(x, y) = std::uint8_t((frame.scanLine(y)[x * 4] + frame.scanLine(y)[x * 4 + 2]) / 2);
    }
    return plane;
}

// The remapping written region by region for a grid that divides the frame evenly: corners from one tile,
// bands between two, the interior between four, with weights k / (tile size - 1).
Plane referenceRemap(const TileEqualizer& equalizer, Plane plane)
{
    const int dw = plane.width / 6, dh = plane.height / 4, hw = dw / 2, hh = dh / 2;
    const int W = 6 * dw, H = 4 * dh;
    std::vector<float> lw(static_cast<std::size_t>(dw));
    std::vector<float> lh(static_cast<std::size_t>(dh));
    for (int k = 0; k < dw; ++k)
        lw[std::size_t(k)] = float(k) * (1.0f / float(dw - 1));
    for (int k = 0; k < dh; ++k)
        lh[std::size_t(k)] = float(k) * (1.0f / float(dh - 1));
    const Plane source = plane;
    auto D = [&](int r, int c, int x, int y) { return equalizer.distribution(r, c)[source.at(x, y)]; };
    auto set = [&](int x, int y, float value) { plane.at(x, y) = std::uint8_t(int(value)); };

    for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < hw; ++x) {
            set(x, y, D(0, 0, x, y) * 255);
            set(W - hw + x, y, D(0, 5, W - hw + x, y) * 255);
            set(x, H - hh + y, D(3, 0, x, H - hh + y) * 255);
            set(W - hw + x, H - hh + y, D(3, 5, W - hw + x, H - hh + y) * 255);
        }
    }
    for (int band = 0; band < 2; ++band) {
        const int R = band ? 3 : 0, top = band ? 3 * dh + hh : 0;
        for (int y = top; y < top + hh; ++y) {
            for (int c = 0; c < 5; ++c) {
                for (int k = 0; k < dw; ++k) {
                    const int x = c * dw + hw + k;
                    const float w = lw[std::size_t(k)];
                    set(x, y, w * 255 * D(R, c + 1, x, y) + (1 - w) * 255 * D(R, c, x, y));
                }
            }
        }
        const int C = band ? 5 : 0, left = band ? 5 * dw + hw : 0;
        for (int x = left; x < left + hw; ++x) {
            for (int r = 0; r < 3; ++r) {
                for (int k = 0; k < dh; ++k) {
                    const int y = r * dh + hh + k;
                    const float w = lh[std::size_t(k)];
                    set(x, y, w * 255 * D(r + 1, C, x, y) + (1 - w) * 255 * D(r, C, x, y));
                }
            }
        }
    }
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 5; ++c) {
            for (int i = 0; i < dh; ++i) {
                for (int j = 0; j < dw; ++j) {
                    const int y = r * dh + hh + i, x = c * dw + hw + j;
                    const float a = lh[std::size_t(i)], b = lw[std::size_t(j)];
                    set(x, y, 255 * (1 - a) * (1 - b) * D(r, c, x, y) + 255 * (1 - a) * b * D(r, c + 1, x, y)
                                  + 255 * a * (1 - b) * D(r + 1, c, x, y) + 255 * a * b * D(r + 1, c + 1, x, y));
                }
            }
        }
    }
    return plane;
}

struct Hsv {
    double h, s, v;
};

Hsv toHsv(double r, double g, double b)
{
    const double high = std::max({r, g, b}), low = std::min({r, g, b}), chroma = high - low;
    double hue = 0;
    if (chroma > 0) {
        hue = high == r ? (g - b) / chroma : high == g ? 2 + (b - r) / chroma : 4 + (r - g) / chroma;
        hue = hue < 0 ? hue / 6 + 1 : hue / 6;
    }
    return {hue, high > 0 ? chroma / high : 0, high};
}

void toRgb(const Hsv& hsv, double rgb[3])
{
    const double offsets[] = {0, 4, 2};
    for (int i = 0; i < 3; ++i) {
        const double sector = std::fmod((hsv.h - std::floor(hsv.h)) * 6 + offsets[i], 6.0);
        const double ramp = std::clamp(std::abs(sector - 3) - 1, 0.0, 1.0);
        rgb[i] = hsv.v * (1 + (ramp - 1) * hsv.s);
    }
}

std::uint8_t byteOf(double value)
{
    return std::uint8_t(std::lround(std::clamp(value, 0.0, 1.0) * 255));
}

// The whole enhancement on the CPU: HSV bytes, the equaliser on the brightness byte, back to BGRA.
media::Frame cpuEnhance(const media::Frame& frame)
{
    const int w = frame.width(), h = frame.height();
    Plane hsv(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = frame.scanLine(y) + x * 4;
            const Hsv value = toHsv(p[2] / 255.0, p[1] / 255.0, p[0] / 255.0);
            std::uint8_t* q = &hsv.pixels[std::size_t((y * w + x) * 4)];
            q[0] = byteOf(value.h);
            q[1] = byteOf(value.s);
            q[2] = byteOf(value.v);
        }
    }
    TileEqualizer equalizer;
    equalizer.build(hsv.pixels.data(), w, h, hsv.stride(), 2);
    equalizer.remap(hsv.pixels.data(), hsv.stride());
    media::Frame result = media::Frame::allocate(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* q = &hsv.pixels[std::size_t((y * w + x) * 4)];
            double rgb[3];
            toRgb({q[0] / 255.0, q[1] / 255.0, q[2] / 255.0}, rgb);
            std::uint8_t* p = result.scanLine(y) + x * 4;
            p[0] = byteOf(rgb[2]);
            p[1] = byteOf(rgb[1]);
            p[2] = byteOf(rgb[0]);
            p[3] = frame.scanLine(y)[x * 4 + 3];
        }
    }
    return result;
}

}

TEST(TileEqualizer, MatchesTheTileByTileRemappingWhereTheGridDividesEvenly)
{
    for (const auto& [width, height] : {std::pair{480, 360}, std::pair{96, 64}, std::pair{60, 40}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        Plane plane = texturedPlane(width, height);
        TileEqualizer equalizer;
        ASSERT_TRUE(equalizer.build(plane.pixels.data(), width, height, plane.stride(), 2));
        EXPECT_EQ(equalizer.tilesAcross(), 6);
        EXPECT_EQ(equalizer.tilesDown(), 4);
        const Plane expected = referenceRemap(equalizer, plane);
        equalizer.remap(plane.pixels.data(), plane.stride());
        EXPECT_EQ(plane.pixels, expected.pixels);
    }
}

TEST(TileEqualizer, ClipsEachTileIntoANearlyStraightDistribution)
{
    Plane flat(60, 40);
    std::fill(flat.pixels.begin(), flat.pixels.end(), 100);
    TileEqualizer equalizer;
    ASSERT_TRUE(equalizer.build(flat.pixels.data(), flat.width, flat.height, flat.stride(), 2));
    const TileEqualizer::Distribution& d = equalizer.distribution(1, 2);
    for (int k = 0; k < 256; ++k)
        EXPECT_NEAR(d[std::size_t(k)], (k + 1) / 256.0, 0.01) << k;
    EXPECT_NEAR(d[255], 1.0, 1e-4);
}

TEST(TileEqualizer, ClipsATwoValueTileAsWorkedOutByHand)
{
    // A 60 x 40 frame has tiles of 10 x 10. The first tile is half 10s and half 200s: two bins of 0.5.
    // The first round clips both to 0.005 and spreads (2 x 0.495 - 0.01 + 0.01) / 256 = 0.99 / 256 over every
    // bin: empty bins hold 0.00386719, the two 0.00886719. That is still above the limit by more than 0.001, so
    // a second round spreads their 2 x 0.00386719 / 256 = 0.0000302124: empty bins end at 0.0038974 and the two
    // at 0.0050302, the largest now within 0.001 of the limit.
    Plane plane(60, 40);
    std::fill(plane.pixels.begin(), plane.pixels.end(), 100);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            plane.at(x, y) = y < 5 ? 10 : 200;
    TileEqualizer equalizer;
    ASSERT_TRUE(equalizer.build(plane.pixels.data(), plane.width, plane.height, plane.stride(), 2));
    const TileEqualizer::Distribution& d = equalizer.distribution(0, 0);
    struct Case { int bin; double sum; };
    const Case cases[] = {
        {0, 0.0038974},        // one empty bin
        {9, 0.0389740},        // ten empty bins
        {10, 0.0440042},       // ten empty bins and the 10s
        {199, 0.7806128},      // 199 empty bins and the 10s
        {200, 0.7856430},      // and the 200s
        {255, 1.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(d[std::size_t(c.bin)], c.sum, 1e-5) << c.bin;   // summed in single precision

    // Remapped, a 10 in the corner becomes 255 x 0.0440042 = 11.22, truncated to 11. The first row of the left
    // band below the corner takes the first tile alone too (weight 0): a 200 there becomes 255 x 0.785643 = 200.3.
    equalizer.remap(plane.pixels.data(), plane.stride());
    EXPECT_EQ(plane.at(0, 0), 11);
    EXPECT_EQ(plane.at(0, 4), 11);
    EXPECT_EQ(plane.at(4, 0), 11);
    EXPECT_EQ(plane.at(0, 5), 200);
}

TEST(TileEqualizer, TilesCoverEveryPixelOfAnySize)
{
    // 640 does not divide by 6: the last columns belong to the last tile rather than keep their value.
    Plane plane = texturedPlane(640, 480);
    TileEqualizer equalizer;
    ASSERT_TRUE(equalizer.build(plane.pixels.data(), 640, 480, plane.stride(), 2));
    const Plane before = plane;
    equalizer.remap(plane.pixels.data(), plane.stride());
    for (int x = 636; x < 640; ++x) {
        const std::uint8_t v = before.at(x, 0);
        EXPECT_EQ(plane.at(x, 0), int(equalizer.distribution(0, 5)[v] * 255.0f)) << x;
    }

    // Frames smaller than the grid get fewer tiles; a uniform frame stays uniform (no division by zero).
    for (const auto& [width, height] : {std::pair{1, 1}, std::pair{2, 3}, std::pair{5, 3}, std::pair{7, 1},
                                         std::pair{13, 9}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        Plane uniform(width, height);
        std::fill(uniform.pixels.begin(), uniform.pixels.end(), 150);
        ASSERT_TRUE(equalizer.build(uniform.pixels.data(), width, height, uniform.stride(), 2));
        EXPECT_EQ(equalizer.tilesAcross(), std::min(width, 6));
        EXPECT_EQ(equalizer.tilesDown(), std::min(height, 4));
        equalizer.remap(uniform.pixels.data(), uniform.stride());
        const int expected = int(equalizer.distribution(0, 0)[150] * 255.0f);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                EXPECT_NEAR(uniform.at(x, y), expected, 1);
        }
    }
    EXPECT_FALSE(equalizer.build(plane.pixels.data(), 0, 10, 0, 2));
}

TEST(Enhancer, MatchesTheCpuReferenceAndChangesOnlyBrightness)
{
    const media::Frame frame = texturedFrame(240, 160, 3);
    Enhancer enhancer;
    ASSERT_TRUE(enhancer.setReferenceImage(frame.imageView()));
    const media::Frame enhanced = enhancer.enhancePixelBuffer(frame);
    ASSERT_FALSE(enhanced.isNull());

    // A hue byte rounded the other way on the GPU moves a saturated colour by up to six levels.
    const FrameDifference difference = compareFrames(enhanced, cpuEnhance(frame));
    EXPECT_LT(difference.mean, 0.1);
    EXPECT_LE(difference.largest, 6);

    int brighterOrDarker = 0;
    int compared = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const std::uint8_t* in = frame.scanLine(y) + x * 4;
            const std::uint8_t* out = enhanced.scanLine(y) + x * 4;
            const Hsv a = toHsv(in[2] / 255.0, in[1] / 255.0, in[0] / 255.0);
            const Hsv b = toHsv(out[2] / 255.0, out[1] / 255.0, out[0] / 255.0);
            EXPECT_EQ(out[3], in[3]);
            brighterOrDarker += std::abs(a.v - b.v) * 255 >= 2;
            // Hue and saturation are only measurable on pixels with colour and light enough.
            if (a.s < 0.25 || a.v < 0.25 || b.v < 0.25)
                continue;
            ++compared;
            const double hueShift = std::min(std::abs(a.h - b.h), 1 - std::abs(a.h - b.h));
            ASSERT_LT(hueShift, 0.02) << x << "," << y;
            ASSERT_LT(std::abs(a.s - b.s), 0.04) << x << "," << y;
        }
    }
    EXPECT_GT(compared, frame.width() * frame.height() / 4);
    EXPECT_GT(brighterOrDarker, frame.width() * frame.height() / 4);
}

TEST(Enhancer, EnhancesImagesOnlyAgainstAReferenceOfTheirSize)
{
    const media::Frame frame = texturedFrame(120, 80);
    Enhancer enhancer;
    const QImage image = frame.toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(enhancer.enhanceImage(image).cacheKey(), image.cacheKey());
    EXPECT_TRUE(enhancer.enhancePixelBuffer(frame).isNull());

    ASSERT_TRUE(enhancer.setReferenceImage(image));
    const QImage enhanced = enhancer.enhanceImage(image);
    EXPECT_EQ(enhanced.format(), QImage::Format_RGB32);
    EXPECT_EQ(enhanced.size(), image.size());
    EXPECT_NE(enhanced, image);
    EXPECT_TRUE(enhancer.enhancePixelBuffer(texturedFrame(80, 120)).isNull());

    enhancer.clear();
    EXPECT_TRUE(enhancer.enhancePixelBuffer(frame).isNull());
    EXPECT_FALSE(enhancer.setReferenceImage(QImage()));
}
