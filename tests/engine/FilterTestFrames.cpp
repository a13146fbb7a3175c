/*
 * Builds opaque test frames in BGRA memory order, four bytes per pixel, and measures how far two
 * frames differ byte by byte. texturedFrame mixes smooth gradients, a pattern of bright blocks, a
 * dark disc and seeded noise. solidFrame fills every pixel with one colour. compareFrames returns
 * the largest and the mean difference inside a border.
 */
#include "tests/engine/FilterTestFrames.h"

#include <cmath>
#include <cstdlib>
#include <random>

media::Frame texturedFrame(int width, int height, unsigned seed)
{
    media::Frame frame = media::Frame::allocate(width, height);
    // A fixed seed makes the noise, and so the whole frame, the same on every run.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width;
            const double v = double(y) / height;
            double blue = 60 + 150 * v + 30 * std::sin(u * 9.0);
            double green = 40 + 120 * u * v + 60 * std::cos(v * 7.0 + u * 3.0);
            double red = 200 - 150 * u + 40 * std::sin((u + v) * 11.0);
            // Cells are 16 by 12 pixels, and every fifth diagonal of cells is bright; the cell at
            // x 0..15, y 0..11 has index sum 0, so it is bright.
            if ((x / 16 + y / 12) % 5 == 0) {   // a scatter of bright blocks gives hard edges
                red = 240;
                green = 220 - 100 * u;
            }
            // The disc is round in normalised u and v, so it is an ellipse whenever width and
            // height differ.
            if (std::hypot(u - 0.6, v - 0.4) < 0.15) {   // and a dark disc
                blue *= 0.3;
                green *= 0.3;
                red *= 0.4;
            }
            const double channels[] = {blue, green, red};
            for (int c = 0; c < 3; ++c)
                row[x * 4 + c] = std::uint8_t(std::clamp(int(channels[c]) + noise(random), 0, 255));
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

media::Frame solidFrame(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red)
{
    media::Frame frame = media::Frame::allocate(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame.scanLine(y);
        for (int x = 0; x < width; ++x) {
            row[x * 4] = blue;
            row[x * 4 + 1] = green;
            row[x * 4 + 2] = red;
            row[x * 4 + 3] = 255;
        }
    }
    return frame;
}

FrameDifference compareFrames(const media::Frame& a, const media::Frame& b, int border)
{
    FrameDifference difference;
    long long total = 0;
    long long count = 0;
    for (int y = border; y < a.height() - border; ++y) {
        // The border is counted in pixels, but x steps over bytes, alpha included; at 64x48 with
        // border 2 this covers 44 rows of 240 bytes.
        for (int x = border * 4; x < (a.width() - border) * 4; ++x) {
            const int delta = std::abs(int(a.scanLine(y)[x]) - int(b.scanLine(y)[x]));
            difference.largest = std::max(difference.largest, delta);
            total += delta;
            ++count;
        }
    }
    // If the border leaves no bytes to compare, the mean is 0 rather than a division by zero.
    difference.mean = count ? double(total) / double(count) : 0.0;
    return difference;
}
