/*
 * Equalises in two phases. build() clears, splits the reference into tiles and precomputes, for
 * every row and column, which tile centres surround it and with what weight. It also stores one
 * clipped cumulative histogram per tile, row by row. remap() reads those tables to rewrite one
 * byte of each 4-byte pixel. Because build clears first, a rejected build leaves the equaliser
 * empty and remap does nothing.
 */
#include "rezuraviziz/engine/TileEqualizer.h"

#include <algorithm>

std::vector<int> TileEqualizer::tileEdges(int length, int tiles)
{
    std::vector<int> edges(std::size_t(tiles) + 1);
    for (int i = 0; i <= tiles; ++i)
        edges[std::size_t(i)] = int(std::int64_t(i) * length / tiles);
    return edges;
}

std::vector<TileEqualizer::Blend> TileEqualizer::blends(const std::vector<int>& edges, int length)
{
    const int tiles = int(edges.size()) - 1;
    std::vector<int> centres(static_cast<std::size_t>(tiles));
    for (int i = 0; i < tiles; ++i)
        centres[std::size_t(i)] = edges[std::size_t(i)] + (edges[std::size_t(i) + 1] - edges[std::size_t(i)]) / 2;

    // Before the first centre the first tile stands alone.
    std::vector<Blend> result(static_cast<std::size_t>(length), Blend{0, 0, 0.0f, false});
    // Between two centres the weight of the second tile rises evenly from 0 to 1 over the span's pixels.
    for (int i = 0; i + 1 < tiles; ++i) {
        const int start = centres[std::size_t(i)];
        const int span = centres[std::size_t(i) + 1] - start;
        // With a span of 16 the step is 1/15, so the weights run 0 … 1. The last pixel of a span,
        // fully the next tile, meets the next span's first pixel at weight 0 of that same tile. A
        // one-pixel span gets weight 0.
        const float step = span > 1 ? 1.0f / float(span - 1) : 0.0f;
        for (int k = 0; k < span; ++k)
            result[std::size_t(start + k)] = {i, i + 1, float(k) * step, true};
    }
    // Pixels from the last centre to the end use the last tile alone. With a single tile there are
    // no spans, and both ends fall to tile 0.
    for (int x = centres.back(); x < length; ++x)
        result[std::size_t(x)] = {tiles - 1, tiles - 1, 0.0f, false};
    return result;
}

bool TileEqualizer::build(const std::uint8_t* pixels, int width, int height, int stride, int channel)
{
    clear();
    // A null buffer, an empty size or a channel outside 0..3 answers false with everything
    // cleared.
    if (!pixels || width <= 0 || height <= 0 || channel < 0 || channel > 3)
        return false;
    m_width = width;
    m_height = height;
    m_channel = channel;
    // There are never more tiles than pixels. A reference 3 pixels wide gets 3 columns, so no tile
    // is empty and no area is zero.
    m_columns = tileEdges(width, std::min(maxTilesAcross, width));
    m_rows = tileEdges(height, std::min(maxTilesDown, height));
    m_columnBlends = blends(m_columns, width);
    m_rowBlends = blends(m_rows, height);

    for (int r = 0; r < tilesDown(); ++r) {
        for (int c = 0; c < tilesAcross(); ++c) {
            std::array<int, 256> counts{};
            for (int y = m_rows[std::size_t(r)]; y < m_rows[std::size_t(r) + 1]; ++y) {
                // Stride is a row's length in bytes. Pixels are 4 bytes apart, and channel picks
                // the byte within each.
                const std::uint8_t* row = pixels + std::ptrdiff_t(y) * stride + channel;
                for (int x = m_columns[std::size_t(c)]; x < m_columns[std::size_t(c) + 1]; ++x)
                    ++counts[std::size_t(row[std::ptrdiff_t(x) * 4])];
            }
            const float area = float((m_rows[std::size_t(r) + 1] - m_rows[std::size_t(r)])
                                     * (m_columns[std::size_t(c) + 1] - m_columns[std::size_t(c)]));
            Distribution bins;
            for (std::size_t k = 0; k < bins.size(); ++k)
                bins[k] = float(counts[k]) / area;

            // Clip the bins and spread what was cut off evenly until no bin stands out by more than 0.001.
            float largest = *std::max_element(bins.begin(), bins.end());
            // Each round clips every bin to clipLimit and spreads the total above it over all 256
            // bins, keeping the sum at 1. In a single-value tile (bin 1, the rest 0), one round
            // gives 0.0089 and 0.0039. A second round gives 0.00502, within 0.001 of the limit, so
            // the loop stops.
            while (double(largest) - double(clipLimit) > 0.001) {
                float above = 0.0f;
                for (float bin : bins)
                    above += std::max(bin, clipLimit);
                const float excess = (above - 256.0f * clipLimit) / 256.0f;
                for (float& bin : bins)
                    bin = std::min(bin, clipLimit) + excess;
                largest = *std::max_element(bins.begin(), bins.end());
            }
            // The running sum makes bin v the share of pixels at or below v, close to 1 at the
            // top.
            for (std::size_t k = 1; k < bins.size(); ++k)
                bins[k] += bins[k - 1];
            m_distributions.push_back(bins);
        }
    }
    return true;
}

void TileEqualizer::remap(std::uint8_t* pixels, int stride) const
{
    // The frame must match the reference's width and height, because every row and column is
    // looked up in the build's tables.
    if (isEmpty() || !pixels)
        return;
    for (int y = 0; y < m_height; ++y) {
        const Blend& rowBlend = m_rowBlends[std::size_t(y)];
        const float a = rowBlend.weight;
        std::uint8_t* row = pixels + std::ptrdiff_t(y) * stride + m_channel;
        for (int x = 0; x < m_width; ++x) {
            const Blend& columnBlend = m_columnBlends[std::size_t(x)];
            const float b = columnBlend.weight;
            std::uint8_t& value = row[std::ptrdiff_t(x) * 4];
            const std::size_t v = value;
            const Distribution& topLeft = distribution(rowBlend.before, columnBlend.before);
            float mapped;
            if (rowBlend.interpolated && columnBlend.interpolated) {
                const Distribution& topRight = distribution(rowBlend.before, columnBlend.after);
                const Distribution& bottomLeft = distribution(rowBlend.after, columnBlend.before);
                const Distribution& bottomRight = distribution(rowBlend.after, columnBlend.after);
                // a weights the lower tile row and b the right column. At a = 0.25 and b = 0.5 the
                // four tiles weigh 0.375, 0.375, 0.125 and 0.125.
                mapped = 255.0f * (1.0f - a) * (1.0f - b) * topLeft[v] + 255.0f * (1.0f - a) * b * topRight[v]
                    + 255.0f * a * (1.0f - b) * bottomLeft[v] + 255.0f * a * b * bottomRight[v];
            } else if (columnBlend.interpolated) {
                const Distribution& right = distribution(rowBlend.before, columnBlend.after);
                mapped = b * 255.0f * right[v] + (1.0f - b) * 255.0f * topLeft[v];
            } else if (rowBlend.interpolated) {
                const Distribution& below = distribution(rowBlend.after, columnBlend.before);
                mapped = a * 255.0f * below[v] + (1.0f - a) * 255.0f * topLeft[v];
            } else {
                mapped = topLeft[v] * 255.0f;
            }
            // The mapped value is truncated toward zero and clamped into a byte before it replaces
            // the original.
            value = std::uint8_t(std::clamp(int(mapped), 0, 255));
        }
    }
}

void TileEqualizer::clear()
{
    m_width = 0;
    m_height = 0;
    // m_channel is kept; emptiness is judged by the distributions alone.
    m_columns.clear();
    m_rows.clear();
    m_distributions.clear();
    m_columnBlends.clear();
    m_rowBlends.clear();
}
