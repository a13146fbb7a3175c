#pragma once

#include "platform/media/Frame.h"

#include <cstdint>

// A deterministic photo-like BGRA frame: smooth colour gradients, hard-edged shapes and fine noise, opaque.
media::Frame texturedFrame(int width, int height, unsigned seed = 1);

// An opaque frame of one colour, given in memory order (blue, green, red).
media::Frame solidFrame(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red);

struct FrameDifference {
    int largest = 0;
    double mean = 0.0;
};

// The byte differences of two frames of one size, leaving out `border` pixels on every side.
FrameDifference compareFrames(const media::Frame& a, const media::Frame& b, int border = 0);
