/*
 * Checks the BGRA-to-4:2:0 converter three ways: against swscale's bilinear conversion, against
 * known studio-range colours of flat pictures, and by converting only a changed area into an
 * earlier picture's planes, which must match converting the whole picture. Planes holds three
 * padded plane buffers, and picture() builds repeatable test pictures. Each test reuses one
 * converter over several calls, so the row buffers it keeps between pictures are exercised too.
 */
#include "platform/media/FFmpeg.h"
#include "platform/media/PictureConversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace media;

namespace {

// A luma plane at full size and two chroma planes at half width and height (integer division),
// with every byte starting at 7.
struct Planes {
    int width = 0, height = 0;
    std::vector<std::uint8_t> data[3];
    int strides[3] = {};

    Planes(int w, int h) : width(w), height(h)
    {
        // Strides wider than the rows, so that a converter writing past a row's end would show.
        strides[0] = w + 16;
        // For a 34-wide picture the luma stride is 50 and the chroma stride is 17 + 16 = 33.
        strides[1] = strides[2] = w / 2 + 16;
        data[0].assign(std::size_t(strides[0]) * std::size_t(h), 7);
        data[1].assign(std::size_t(strides[1]) * std::size_t(h / 2), 7);
        data[2].assign(std::size_t(strides[2]) * std::size_t(h / 2), 7);
    }
    // Re-points planeData at the vectors on every call. A copied Planes, as in the area test,
    // carries the source's pointers, so callers go through this rather than reading planeData.
    std::uint8_t* const* pointers()
    {
        planeData[0] = data[0].data();
        planeData[1] = data[1].data();
        planeData[2] = data[2].data();
        return planeData;
    }
    std::uint8_t* planeData[3] = {};
};

// BGRA pictures that stress the chroma filter: noise, hard edges on odd rows and columns, full-range ramps.
std::vector<std::uint8_t> picture(int kind, int width, int height, int stride)
{
    std::vector<std::uint8_t> bgra(std::size_t(stride) * std::size_t(height), 0);
    // The seed is fixed, so equal arguments give equal pictures. The linear congruential step
    // advances once per pixel whatever the kind.
    std::uint32_t seed = 99;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bgra.data() + std::size_t(y) * std::size_t(stride) + std::size_t(4 * x);
            seed = seed * 1664525u + 1013904223u;
            switch (kind) {
            case 0: p[0] = std::uint8_t(seed >> 24); p[1] = std::uint8_t(seed >> 16); p[2] = std::uint8_t(seed >> 8); break;
            // One channel, chosen by (x/3 + y/5) % 3, is 255 or 0 on a checker with 7-column and
            // 5-row periods. At x = 4, y = 0, green is picked and (false) != (true) sets it to
            // 255.
            case 1: p[0] = p[1] = p[2] = 0; p[(x / 3 + y / 5) % 3] = (x % 7 < 3) != (y % 5 < 2) ? 255 : 0; break;
            // Blue rises across the width and green down the height, while red falls along the
            // diagonals and wraps every 256 steps of x + y.
            default: p[0] = std::uint8_t(x * 255 / width); p[1] = std::uint8_t(y * 255 / height); p[2] = std::uint8_t(255 - (x + y) % 256); break;
            }
            p[3] = 255;
        }
    }
    return bgra;
}

}

TEST(PictureConversion, GivesSwscalesBilinearPixelsWithinOneLevel)
{
    struct Size { int width, height; };
    const Size sizes[] = {{34, 18}, {160, 90}, {482, 362}};
    for (const Size size : sizes) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " picture " << kind);
            // Source rows are padded by 12 bytes, so the converter must follow the stride rather
            // than assume rows lie 4 x width apart.
            const int stride = size.width * 4 + 12;
            const std::vector<std::uint8_t> bgra = picture(kind, size.width, size.height, stride);

            Planes expected(size.width, size.height);
            // Both results go into Planes of the same size, so the same offsets index the
            // reference and the converted planes.
            const ff::SwsPtr sws(sws_getContext(size.width, size.height, AV_PIX_FMT_BGRA, size.width, size.height,
                                                AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
            ASSERT_TRUE(sws);
            const std::uint8_t* source[4] = {bgra.data(), nullptr, nullptr, nullptr};
            const int sourceStride[4] = {stride, 0, 0, 0};
            sws_scale(sws.get(), source, sourceStride, 0, size.height, expected.pointers(), expected.strides);

            Planes converted(size.width, size.height);
            BgraToYuv420 converter;
            converter.convert(bgra.data(), stride, size.width, size.height, converted.pointers(), converted.strides);
            // The converter keeps row buffers between pictures: a second picture comes out the same.
            converter.convert(bgra.data(), stride, size.width, size.height, converted.pointers(), converted.strides);

            for (int plane = 0; plane < 3; ++plane) {
                const int width = plane ? size.width / 2 : size.width;
                const int height = plane ? size.height / 2 : size.height;
                int worst = 0;
                for (int y = 0; y < height; ++y) {
                    const std::size_t row = std::size_t(y) * std::size_t(converted.strides[plane]);
                    for (int x = 0; x < width; ++x)
                        worst = std::max(worst, std::abs(int(converted.data[plane][row + std::size_t(x)])
                                                         - int(expected.data[plane][row + std::size_t(x)])));
                    // Every padding byte must still hold its 7. For plane 0 of the 34-wide
                    // picture, that is bytes 34 to 49 of each row.
                    for (int x = width; x < converted.strides[plane]; ++x)
                        ASSERT_EQ(converted.data[plane][row + std::size_t(x)], 7) << "plane " << plane << " row " << y;
                }
                EXPECT_LE(worst, 1) << "plane " << plane;
            }
        }
    }
}

TEST(PictureConversion, GivesTheStudioRangeColoursOfFlatPicturesOfAnySize)
{
    struct Case { std::uint8_t b, g, r; int y, u, v; };
    // The expected Y, U and V of each colour. Black and white give the ends of the studio range,
    // 16 and 235, with neutral chroma of 128.
    const Case colours[] = {{0, 0, 255, 81, 90, 240},  {0, 255, 0, 145, 54, 34}, {255, 0, 0, 41, 240, 110},
                            {255, 255, 255, 235, 128, 128}, {0, 0, 0, 16, 128, 128}, {128, 128, 128, 126, 128, 128}};
    // Only even sides are used, so the chroma planes are exactly half size. Side 2 has a single
    // chroma sample.
    for (const int side : {2, 4, 6}) {
        for (const Case& c : colours) {
            SCOPED_TRACE(testing::Message() << side << "x" << side << " colour " << int(c.r) << "," << int(c.g) << "," << int(c.b));
            std::vector<std::uint8_t> bgra;
            for (int i = 0; i < side * side; ++i)
                bgra.insert(bgra.end(), {c.b, c.g, c.r, 255});
            Planes converted(side, side);
            BgraToYuv420().convert(bgra.data(), side * 4, side, side, converted.pointers(), converted.strides);
            const int expected[3] = {c.y, c.u, c.v};
            for (int plane = 0; plane < 3; ++plane) {
                const int extent = plane ? side / 2 : side;
                for (int y = 0; y < extent; ++y)
                    for (int x = 0; x < extent; ++x)
                        EXPECT_NEAR(converted.data[plane][std::size_t(y * converted.strides[plane] + x)], expected[plane], 1)
                            << "plane " << plane;
            }
        }
    }
}

TEST(PictureConversion, ConvertsAChangedAreaIntoAnEarlierPicturesPlanesAsItConvertsTheWhole)
{
    // A picture that differs from an earlier one inside an area, converted there into a copy of the earlier one's
    // planes, has every sample of its whole conversion: areas at the edges, of odd extent and position, one pixel.
    struct Area { int left, top, right, bottom; };
    // Bounds are half-open: {0, 0, 1, 1} is the top-left pixel and {33, 17, 34, 18} the
    // bottom-right one. Odd corners such as {5, 3, 6, 4} cover only part of a 2x2 chroma block.
    const Area areas[] = {{0, 0, 34, 18}, {5, 3, 6, 4}, {1, 1, 33, 17}, {0, 0, 1, 1}, {33, 17, 34, 18},
                          {10, 0, 21, 18}, {0, 7, 34, 12}, {12, 5, 13, 14}, {2, 2, 4, 4}};
    const int width = 34, height = 18, stride = width * 4;
    const std::vector<std::uint8_t> before = picture(0, width, height, stride);
    Planes earlier(width, height);
    BgraToYuv420 converter;
    converter.convert(before.data(), stride, width, height, earlier.pointers(), earlier.strides);
    for (const Area& area : areas) {
        SCOPED_TRACE(testing::Message() << area.left << "," << area.top << " to " << area.right << "," << area.bottom);
        std::vector<std::uint8_t> after = before;
        const std::vector<std::uint8_t> other = picture(1, width, height, stride);
        for (int y = area.top; y < area.bottom; ++y)
            std::copy_n(other.begin() + y * stride + 4 * area.left, 4 * (area.right - area.left),
                        after.begin() + y * stride + 4 * area.left);
        Planes whole(width, height);
        converter.convert(after.data(), stride, width, height, whole.pointers(), whole.strides);
        // Copies the vectors along with the stale planeData, which patched.pointers() below
        // re-points at the copy's own buffers.
        Planes patched = earlier;
        converter.convertArea(after.data(), stride, width, height, patched.pointers(), patched.strides, area.left,
                              area.top, area.right, area.bottom);
        for (int plane = 0; plane < 3; ++plane)
            EXPECT_EQ(patched.data[plane], whole.data[plane]) << "plane " << plane;
    }
}
