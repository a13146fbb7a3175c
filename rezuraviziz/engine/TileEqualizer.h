#pragma once

#include <array>
#include <cstdint>
#include <vector>

// Contrast-limited adaptive histogram equalisation of one byte of every 4-byte pixel. A reference is cut into
// up to 6 × 4 tiles that together cover every pixel (tile edges at c × width / 6, so tiles differ by at most one
// pixel); each tile's histogram is clipped at clipLimit of its pixels per bin, the excess spread evenly, and
// summed into a distribution. Remapping interpolates bilinearly between the distributions of the tiles whose
// centres surround a pixel, and uses one tile alone beyond the outermost centres.
class TileEqualizer {
public:
    static constexpr int maxTilesAcross = 6;
    static constexpr int maxTilesDown = 4;
    static constexpr float clipLimit = 0.005f;
    using Distribution = std::array<float, 256>;

    // Builds the distributions from byte `channel` of each pixel; false for an empty reference.
    bool build(const std::uint8_t* pixels, int width, int height, int stride, int channel);
    // Replaces byte `channel` of every pixel of a frame of the reference's size; nothing else is touched.
    void remap(std::uint8_t* pixels, int stride) const;
    void clear();

    bool isEmpty() const { return m_distributions.empty(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int tilesAcross() const { return int(m_columns.size()) - 1; }
    int tilesDown() const { return int(m_rows.size()) - 1; }
    const Distribution& distribution(int tileRow, int tileColumn) const
    {
        return m_distributions[std::size_t(tileRow * tilesAcross() + tileColumn)];
    }

private:
    // Where a row or column lies between tile centres: the tiles before and after it and the weight of the
    // one after; interpolated is false beyond the outermost centres, where the tile before stands alone.
    struct Blend {
        int before;
        int after;
        float weight;
        bool interpolated;
    };
    static std::vector<int> tileEdges(int length, int tiles);
    static std::vector<Blend> blends(const std::vector<int>& edges, int length);

    int m_width = 0;
    int m_height = 0;
    int m_channel = 2;
    std::vector<int> m_columns;   // tile edges across, from 0 to width
    std::vector<int> m_rows;      // tile edges down, from 0 to height
    std::vector<Distribution> m_distributions;
    std::vector<Blend> m_columnBlends;
    std::vector<Blend> m_rowBlends;
};
