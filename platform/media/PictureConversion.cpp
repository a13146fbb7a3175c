#include "platform/media/PictureConversion.h"
#include "platform/media/VectorClones.h"

#include <algorithm>

namespace media {
namespace {

// BT.601 coefficients scaled to limited range, in 15-bit fixed point, rounded as swscale rounds them.
constexpr int shift = 15;
constexpr int fixed(double value) { return int(value * (1 << shift) + (value < 0 ? -0.5 : 0.5)); }
constexpr int yR = fixed(0.299 * 219 / 255), yG = fixed(0.587 * 219 / 255), yB = fixed(0.114 * 219 / 255);
constexpr int uR = fixed(-0.168736 * 224 / 255), uG = fixed(-0.331264 * 224 / 255), uB = fixed(0.5 * 224 / 255);
constexpr int vR = fixed(0.5 * 224 / 255), vG = fixed(-0.418688 * 224 / 255), vB = fixed(-0.081312 * 224 / 255);

KELMORA_VECTOR_CLONES
void lumaRow(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int width)
{
    for (int x = 0; x < width; ++x) {
        const std::uint8_t* p = in + 4 * x;
        out[x] = std::uint8_t((yR * p[2] + yG * p[1] + yB * p[0] + (16 << shift) + (1 << (shift - 1))) >> shift);
    }
}

// The chroma of each horizontal pair of a row, at twice the fixed-point scale (the pair's sum, not its mean).
KELMORA_VECTOR_CLONES
void chromaPairs(const std::uint8_t* __restrict in, std::int32_t* __restrict u, std::int32_t* __restrict v, int pairs)
{
    for (int x = 0; x < pairs; ++x) {
        const std::uint8_t* p = in + 8 * x;
        const int b = p[0] + p[4], g = p[1] + p[5], r = p[2] + p[6];
        u[x] = uR * r + uG * g + uB * b;
        v[x] = vR * r + vG * g + vB * b;
    }
}

// One output chroma row from the pairs of the source rows around it, weighted 1, 3, 3, 1 (the bilinear 2:1 filter).
KELMORA_VECTOR_CLONES
void chromaRow(const std::int32_t* __restrict a, const std::int32_t* __restrict b, const std::int32_t* __restrict c,
               const std::int32_t* __restrict d, std::uint8_t* __restrict out, int pairs)
{
    constexpr int total = shift + 4;   // pairs (2) times the filter's weights (8)
    for (int x = 0; x < pairs; ++x)
        out[x] = std::uint8_t((a[x] + 3 * (b[x] + c[x]) + d[x] + (128 << total) + (1 << (total - 1))) >> total);
}

}

void BgraToYuv420::convert(const std::uint8_t* bgra, int stride, int width, int height,
                           std::uint8_t* const planes[3], const int strides[3])
{
    convertArea(bgra, stride, width, height, planes, strides, 0, 0, width, height);
}

void BgraToYuv420::convertArea(const std::uint8_t* bgra, int stride, int width, int height,
                               std::uint8_t* const planes[3], const int strides[3], int left, int top, int right,
                               int bottom)
{
    left = std::clamp(left, 0, width);
    right = std::clamp(right, left, width);
    top = std::clamp(top, 0, height);
    bottom = std::clamp(bottom, top, height);
    if (left == right || top == bottom)
        return;
    for (int y = top; y < bottom; ++y)
        lumaRow(bgra + std::ptrdiff_t(y) * stride + 4 * left, planes[0] + std::ptrdiff_t(y) * strides[0] + left,
                right - left);

    // The horizontal pairs the columns fall in, and the chroma rows whose four source rows (2j - 1 to 2j + 2)
    // meet the area's rows.
    const int pairs = width / 2;
    const int firstPair = left / 2;
    const int usedPairs = (right + 1) / 2 - firstPair;
    const int firstRow = std::max(0, (top - 1) / 2);
    const int lastRow = std::min(height / 2 - 1, bottom / 2);
    m_rows.resize(std::size_t(8) * std::size_t(pairs));
    const auto u = [&](int row) { return m_rows.data() + std::size_t(2 * (row & 3)) * std::size_t(pairs) + firstPair; };
    const auto v = [&](int row) { return u(row) + pairs; };
    int computed = -1;   // the last source row whose pairs are in the buffer; a row's slot is its index modulo 4
    for (int j = firstRow; j <= lastRow; ++j) {
        int rows[4] = {2 * j - 1, 2 * j, 2 * j + 1, 2 * j + 2};
        for (int& row : rows)
            row = std::clamp(row, 0, height - 1);
        for (int row = std::max(computed + 1, rows[0]); row <= rows[3]; ++row)
            chromaPairs(bgra + std::ptrdiff_t(row) * stride + 8 * firstPair, u(row), v(row), usedPairs);
        computed = std::max(computed, rows[3]);
        const std::ptrdiff_t at = firstPair;
        chromaRow(u(rows[0]), u(rows[1]), u(rows[2]), u(rows[3]), planes[1] + std::ptrdiff_t(j) * strides[1] + at,
                  usedPairs);
        chromaRow(v(rows[0]), v(rows[1]), v(rows[2]), v(rows[3]), planes[2] + std::ptrdiff_t(j) * strides[2] + at,
                  usedPairs);
    }
}

}
