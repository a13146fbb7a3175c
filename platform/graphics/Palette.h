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

// Counts the colours of BGRA pixels at 6 bits per channel, keeping the exact mean of every bin, and turns
// them into a palette.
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
    std::vector<Bin> m_bins;
    std::uint64_t m_pixelCount = 0;
};

// Maps BGRA pixels to the indices of a palette's nearest colours, with error diffusion where it helps.
class PaletteMapper {
public:
    explicit PaletteMapper(Palette palette);

    const Palette& palette() const { return m_palette; }

    // Writes width x height indices (rows of width bytes). With `dither`, the rounding error of each pixel
    // is spread over its neighbours (serpentine Floyd-Steinberg), which keeps smooth gradients smooth.
    void map(const std::uint8_t* bgra, int width, int height, int stride, std::uint8_t* indices, bool dither);

    // The nearest palette entry of a colour.
    int nearest(int red, int green, int blue);

private:
    int search(int red, int green, int blue) const;

    Palette m_palette;
    std::vector<std::array<int, 3>> m_rgb;
    std::unique_ptr<std::int16_t[]> m_cache;   // 6 bits per channel -> index, -1 until looked up
};

}
