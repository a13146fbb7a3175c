#pragma once

#include <QRgb>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace graphics {

// Up to 256 opaque colours of an indexed image.
struct Palette {
    std::vector<QRgb> colors;

    int size() const { return int(colors.size()); }
};

// Counts the colours of BGRA pixels and turns them into a palette. Colours are counted exactly while there are
// few of them, and in bins of 6 bits per channel that keep their exact mean in any case.
class ColorHistogram {
public:
    ColorHistogram();

    void addPixels(const std::uint8_t* bgra, int width, int height, int stride);
    bool isEmpty() const { return m_pixelCount == 0; }

    // At most maxColors colours (1 to 256) that represent the counted pixels: boxes of colour space are split
    // where the squared error drops most, and the box means are refined by a few k-means passes.
    Palette palette(int maxColors) const;

private:
    struct Bin {
        std::uint32_t count = 0;
        std::uint64_t sum[3] = {0, 0, 0};   // blue, green, red
    };
    void countExactly(std::uint32_t rgb);

    std::vector<Bin> m_bins;
    std::uint64_t m_pixelCount = 0;
    // Open-addressed table of exact colours (0xRRGGBB, or kEmpty) and their counts; dropped when it fills.
    std::vector<std::uint32_t> m_exactKeys;
    std::vector<std::uint32_t> m_exactCounts;
    int m_exactSize = 0;
    bool m_exactOverflow = false;
};

// Maps BGRA pixels to the indices of a palette's nearest colours, with error diffusion where it helps.
class PaletteMapper {
public:
    explicit PaletteMapper(Palette palette);

    const Palette& palette() const { return m_palette; }

    // Writes width x height indices (rows of width bytes). With `dither`, the rounding error of each pixel
    // is spread over its neighbours (serpentine Floyd-Steinberg) where it is large enough to show as banding.
    void map(const std::uint8_t* bgra, int width, int height, int stride, std::uint8_t* indices, bool dither);

    // The nearest palette entry of a colour (exact).
    int nearest(int red, int green, int blue);

private:
    // The palette entries that can be nearest to some colour of a 6-bit bin, found on first use.
    const std::uint8_t* candidates(int bin, int& count);

    Palette m_palette;
    std::vector<std::array<int, 3>> m_rgb;
    std::vector<std::int32_t> m_binStart;    // per bin: offset into m_candidates, -1 until looked up
    std::vector<std::uint8_t> m_binCount;
    std::vector<std::uint8_t> m_candidates;
};

}
