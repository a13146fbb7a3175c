/*
 * Builds a palette of at most 256 colours from counted pixels and maps pixels onto it.
 * ColorHistogram counts colours two ways at once: exactly in a hash table until it holds 65536
 * colours, and in 2^18 bins with summed channels. palette() then takes either source, splits boxes
 * of entries by variance, and refines the box means with three Lloyd passes. PaletteMapper finds
 * the exact nearest entry through per-bin candidate lists built lazily, and can diffuse rounding
 * error serpentine-wise.
 */
#include "platform/graphics/Palette.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>

namespace graphics {

namespace {

// 6 bits per channel, so each bin is a 4 x 4 x 4 cube of colours and there are 2^18 bins.
constexpr int kBinBits = 6;
constexpr int kBinCount = 1 << (3 * kBinBits);
// Squared distance below which a pixel's rounding error is not diffused.
constexpr int kInvisibleError = 36;

// Red takes the top 6 bits and blue the bottom 6. For example, red 255, green 0, blue 8 gives (63
// << 12) | 2.
inline int binOf(int blue, int green, int red)
{
    return ((red >> 2) << (2 * kBinBits)) | ((green >> 2) << kBinBits) | (blue >> 2);
}

// One occupied histogram bin: its pixel count and mean colour (red, green, blue).
struct Entry {
    double weight;
    float color[3];
};

struct Box {
    int begin;
    int end;
    double error;   // weighted squared distance of the entries from their mean
    int axis;       // the channel of largest spread
};

// Weighted count, sums and sums of squares per channel. variance() is the weighted sum of squared
// deviations, not divided by w: entries of weight 1 at 0 and 10 give 100 - 100/2 = 50.
struct Moments {
    double w = 0, s[3] = {0, 0, 0}, q[3] = {0, 0, 0};

    void add(const Entry& e)
    {
        w += e.weight;
        for (int c = 0; c < 3; ++c) {
            s[c] += e.weight * e.color[c];
            q[c] += e.weight * e.color[c] * e.color[c];
        }
    }
    double variance(int c) const { return w > 0 ? q[c] - s[c] * s[c] / w : 0; }
    double error() const { return variance(0) + variance(1) + variance(2); }
};

Box makeBox(const std::vector<Entry>& entries, int begin, int end)
{
    Moments m;
    for (int i = begin; i < end; ++i)
        m.add(entries[i]);
    int axis = 0;
    for (int c = 1; c < 3; ++c)
        if (m.variance(c) > m.variance(axis))
            axis = c;
    // A single-entry box gets error 0, so it is never chosen for a split.
    return {begin, end, end - begin > 1 ? m.error() : 0.0, axis};
}

// Sorts the box along its widest channel and cuts it where the two halves' summed error is smallest.
int splitPoint(std::vector<Entry>& entries, const Box& box)
{
    const int axis = box.axis;
    std::sort(entries.begin() + box.begin, entries.begin() + box.end,
              [axis](const Entry& a, const Entry& b) { return a.color[axis] < b.color[axis]; });
    Moments total;
    for (int i = box.begin; i < box.end; ++i)
        total.add(entries[i]);
    Moments left;
    double best = std::numeric_limits<double>::max();
    // The cut always leaves at least one entry on each side, ranging over begin+1 to end-1. On
    // equal errors the earliest cut is kept.
    int cut = box.begin + 1;
    for (int i = box.begin; i < box.end - 1; ++i) {
        left.add(entries[i]);
        Moments right;
        // The right half's moments come from the totals minus the running left half, so each
        // candidate cut costs constant time.
        right.w = total.w - left.w;
        for (int c = 0; c < 3; ++c) {
            right.s[c] = total.s[c] - left.s[c];
            right.q[c] = total.q[c] - left.q[c];
        }
        const double error = left.error() + right.error();
        if (error < best) {
            best = error;
            cut = i + 1;
        }
    }
    return cut;
}

inline int distance(const float* color, const std::array<float, 3>& p)
{
    const float dr = color[0] - p[0], dg = color[1] - p[1], db = color[2] - p[2];
    return int(dr * dr + dg * dg + db * db);
}

}

// A 2^17-slot table holding at most 2^16 colours stays at most half full, which keeps linear
// probes short. kEmpty cannot clash with a 24-bit colour key.
constexpr int kExactBits = 17;
constexpr int kMaxExactColours = 1 << (kExactBits - 1);
constexpr std::uint32_t kEmpty = 0xffffffffu;

ColorHistogram::ColorHistogram()
    : m_bins(kBinCount), m_exactKeys(size_t(1) << kExactBits, kEmpty), m_exactCounts(size_t(1) << kExactBits, 0)
{
}

void ColorHistogram::countExactly(std::uint32_t rgb)
{
    const std::uint32_t mask = (1u << kExactBits) - 1;
    // Multiplicative hashing takes the top 17 bits of the product as the start slot; collisions
    // probe the next slots, wrapping at the end.
    std::uint32_t slot = (rgb * 2654435761u) >> (32 - kExactBits);
    while (m_exactKeys[slot] != rgb) {
        if (m_exactKeys[slot] == kEmpty) {
            // Storing the 65537th distinct colour gives up exact counting and frees both tables.
            // From then on, only the bins count.
            if (m_exactSize == kMaxExactColours) {
                m_exactOverflow = true;
                m_exactKeys = {};
                m_exactCounts = {};
                return;
            }
            m_exactKeys[slot] = rgb;
            ++m_exactSize;
            break;
        }
        slot = (slot + 1) & mask;
    }
    ++m_exactCounts[slot];
}

void ColorHistogram::addPixels(const std::uint8_t* bgra, int width, int height, int stride)
{
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = bgra + std::ptrdiff_t(y) * stride;
        for (int x = 0; x < width; ++x, p += 4) {
            // Bytes come in B, G, R, A order. Alpha is ignored, and the exact key is 0xRRGGBB.
            Bin& bin = m_bins[binOf(p[0], p[1], p[2])];
            ++bin.count;
            bin.sum[0] += p[0];
            bin.sum[1] += p[1];
            bin.sum[2] += p[2];
            if (!m_exactOverflow)
                countExactly(std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
        }
    }
    m_pixelCount += std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0));
}

Palette ColorHistogram::palette(int maxColors) const
{
    maxColors = std::clamp(maxColors, 1, 256);
    std::vector<Entry> entries;
    // Exact colours are used while the table never overflowed. Otherwise each occupied bin
    // contributes its mean colour weighted by its pixel count.
    if (!m_exactOverflow) {
        for (size_t slot = 0; slot < m_exactKeys.size(); ++slot) {
            const std::uint32_t rgb = m_exactKeys[slot];
            if (rgb != kEmpty)
                entries.push_back({double(m_exactCounts[slot]),
                                   {float(rgb >> 16), float((rgb >> 8) & 0xff), float(rgb & 0xff)}});
        }
    } else {
        for (const Bin& bin : m_bins) {
            if (bin.count == 0)
                continue;
            const double n = bin.count;
            entries.push_back({n, {float(bin.sum[2] / n), float(bin.sum[1] / n), float(bin.sum[0] / n)}});
        }
    }
    Palette palette;
    if (entries.empty())
        return palette;

    std::vector<Box> boxes{makeBox(entries, 0, int(entries.size()))};
    // The box with the largest error is split each time. The loop stops early once no box has
    // positive error, so three distinct colours yield a three-colour palette even when maxColors
    // is 256.
    while (int(boxes.size()) < maxColors) {
        auto worst = std::max_element(boxes.begin(), boxes.end(),
                                      [](const Box& a, const Box& b) { return a.error < b.error; });
        if (worst->error <= 0)
            break;
        const Box box = *worst;
        // The split box's slot is reused for its left half; the right half is appended.
        const int cut = splitPoint(entries, box);
        *worst = makeBox(entries, box.begin, cut);
        boxes.push_back(makeBox(entries, cut, box.end));
    }

    std::vector<std::array<float, 3>> centres;
    for (const Box& box : boxes) {
        Moments m;
        for (int i = box.begin; i < box.end; ++i)
            m.add(entries[i]);
        // Each box holds at least one entry of weight at least 1, so m.w is never zero here.
        centres.push_back({float(m.s[0] / m.w), float(m.s[1] / m.w), float(m.s[2] / m.w)});
    }

    // A few Lloyd passes move every colour to the mean of the bins nearest to it.
    std::vector<Moments> sums(centres.size());
    // A centre that attracts no entries in a pass keeps its previous value.
    for (int pass = 0; pass < 3; ++pass) {
        std::fill(sums.begin(), sums.end(), Moments{});
        for (const Entry& e : entries) {
            int best = 0, bestDistance = std::numeric_limits<int>::max();
            for (int k = 0; k < int(centres.size()); ++k) {
                const int d = distance(e.color, centres[k]);
                // A strict comparison sends ties to the lower-indexed centre.
                if (d < bestDistance) {
                    bestDistance = d;
                    best = k;
                }
            }
            sums[best].add(e);
        }
        for (size_t k = 0; k < centres.size(); ++k)
            if (sums[k].w > 0)
                centres[k] = {float(sums[k].s[0] / sums[k].w), float(sums[k].s[1] / sums[k].w),
                              float(sums[k].s[2] / sums[k].w)};
    }

    for (const auto& c : centres) {
        // Rounds to the nearest integer and clamps to 0 to 255.
        auto channel = [](float v) { return std::clamp(int(v + 0.5f), 0, 255); };
        palette.colors.push_back(qRgb(channel(c[0]), channel(c[1]), channel(c[2])));
    }
    return palette;
}

// Every bin starts unresolved (-1). m_rgb keeps the palette's channels as ints for distance
// arithmetic.
PaletteMapper::PaletteMapper(Palette palette)
    : m_palette(std::move(palette)), m_binStart(kBinCount, -1), m_binCount(kBinCount, 0)
{
    for (QRgb color : m_palette.colors)
        m_rgb.push_back({qRed(color), qGreen(color), qBlue(color)});
}

const std::uint8_t* PaletteMapper::candidates(int bin, int& count)
{
    if (m_binStart[size_t(bin)] < 0) {
        // Every colour of the bin's cube is nearer to the entry with the smallest farthest-corner distance
        // than that distance, so only entries whose nearest point of the cube lies within it can win.
        const int lo[3] = {(bin >> (2 * kBinBits)) << 2, ((bin >> kBinBits) & 63) << 2, (bin & 63) << 2};
        std::vector<int> nearDistance(m_rgb.size());
        int bound = std::numeric_limits<int>::max();
        for (size_t k = 0; k < m_rgb.size(); ++k) {
            int nearSum = 0, farSum = 0;
            for (int c = 0; c < 3; ++c) {
                const int v = m_rgb[k][c], low = lo[c], high = lo[c] + 3;
                // inside is the distance per channel to the nearest point of the cube (0 when
                // inside it); far is the distance to the farther end of the cube.
                const int inside = v < low ? low - v : v > high ? v - high : 0;
                const int far = std::max(std::abs(v - low), std::abs(v - high));
                nearSum += inside * inside;
                farSum += far * far;
            }
            nearDistance[k] = nearSum;
            bound = std::min(bound, farSum);
        }
        m_binStart[size_t(bin)] = std::int32_t(m_candidates.size());
        for (size_t k = 0; k < m_rgb.size(); ++k)
            if (nearDistance[k] <= bound)
                m_candidates.push_back(std::uint8_t(k));
        // The count is stored minus one so that all 256 entries fit in a byte. The entry that sets
        // the bound always has nearSum at most its farSum, so every list holds at least one entry.
        m_binCount[size_t(bin)] = std::uint8_t(m_candidates.size() - size_t(m_binStart[size_t(bin)]) - 1);
    }
    // The pointer points into m_candidates and is only good until candidates() appends the list of
    // another bin.
    count = m_binCount[size_t(bin)] + 1;
    return m_candidates.data() + m_binStart[size_t(bin)];
}

int PaletteMapper::nearest(int red, int green, int blue)
{
    int count = 0;
    const std::uint8_t* list = candidates(binOf(blue, green, red), count);
    // Candidates keep palette order and the comparison is strict, so ties go to the lowest palette
    // index, just as a full search would choose.
    int best = list[0], bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < count; ++i) {
        const std::array<int, 3>& p = m_rgb[list[i]];
        const int dr = red - p[0], dg = green - p[1], db = blue - p[2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = list[i];
        }
    }
    return best;
}

void PaletteMapper::map(const std::uint8_t* bgra, int width, int height, int stride, std::uint8_t* indices, bool dither)
{
    // With an empty palette or empty area, nothing is written to `indices`.
    if (m_rgb.empty() || width <= 0 || height <= 0)
        return;
    if (!dither) {
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* p = bgra + std::ptrdiff_t(y) * stride;
            std::uint8_t* out = indices + std::ptrdiff_t(y) * width;
            for (int x = 0; x < width; ++x, p += 4)
                out[x] = std::uint8_t(nearest(p[2], p[1], p[0]));
        }
        return;
    }
    // Errors in 1/16 units for this row and the next, with one guard cell on each side.
    std::vector<int> current(size_t(width + 2) * 3, 0), next(size_t(width + 2) * 3, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = bgra + std::ptrdiff_t(y) * stride;
        std::uint8_t* out = indices + std::ptrdiff_t(y) * width;
        // Even rows run left to right and odd rows right to left, so error does not pile up toward
        // one side.
        const bool forward = (y & 1) == 0;
        const int step = forward ? 1 : -1;
        // After the swap, next holds the finished row's buffer, which must be zeroed before it
        // collects errors for the row below.
        std::fill(next.begin(), next.end(), 0);
        for (int i = 0; i < width; ++i) {
            const int x = forward ? i : width - 1 - i;
            const std::uint8_t* p = row + x * 4;
            int* e = &current[size_t(x + 1) * 3];
            // Accumulated error is in sixteenths; integer division truncates toward zero before
            // the channel is clamped.
            const int want[3] = {p[2] + e[0] / 16, p[1] + e[1] / 16, p[0] + e[2] / 16};
            const int r = std::clamp(want[0], 0, 255), g = std::clamp(want[1], 0, 255), b = std::clamp(want[2], 0, 255);
            const int k = nearest(r, g, b);
            out[x] = std::uint8_t(k);
            // The error is measured from the clamped colour, so error already cut off by clamping
            // is not spread again. A squared error of 36, such as (6, 0, 0), is dropped, while (4,
            // 4, 3) = 41 is spread.
            const int error3[3] = {r - m_rgb[k][0], g - m_rgb[k][1], b - m_rgb[k][2]};
            // An error too small to see is dropped: spreading it only adds noise, which costs size.
            if (error3[0] * error3[0] + error3[1] * error3[1] + error3[2] * error3[2] <= kInvisibleError)
                continue;
            // Floyd-Steinberg weights 7, 3, 5 and 1 add up to 16 and are mirrored on odd rows. An
            // error of 10 adds 70 ahead, i.e. 4 after division. The guard cells absorb spills past
            // either edge.
            for (int c = 0; c < 3; ++c) {
                const int error = error3[c];
                current[size_t(x + 1 + step) * 3 + c] += error * 7;
                next[size_t(x + 1 - step) * 3 + c] += error * 3;
                next[size_t(x + 1) * 3 + c] += error * 5;
                next[size_t(x + 1 + step) * 3 + c] += error;
            }
        }
        // The row below now reads the errors just gathered.
        std::swap(current, next);
    }
}

}
