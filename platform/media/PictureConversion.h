#pragma once

// Colour conversions of the movie writer; internal to platform/media.

#include <cstdint>
#include <vector>

namespace media {

// BGRA pictures to planar 4:2:0 YUV, BT.601 limited range: the same pixels as swscale's bilinear conversion at the
// same size within one level, in a fraction of its time (one pass over the rows, chroma of each source row computed
// once). Width and height must be even. Keeps its own row buffers between pictures: one converter per thread.
class BgraToYuv420 {
public:
    void convert(const std::uint8_t* bgra, int stride, int width, int height, std::uint8_t* const planes[3],
                 const int strides[3]);
    // The same for the output samples that the pixels from (left, top) up to but not including (right, bottom)
    // take part in; the rest of the planes is left as it is. Converting a picture that differs from an earlier one
    // only there into a copy of the earlier one's planes gives the planes of the whole conversion.
    void convertArea(const std::uint8_t* bgra, int stride, int width, int height, std::uint8_t* const planes[3],
                     const int strides[3], int left, int top, int right, int bottom);

private:
    std::vector<std::int32_t> m_rows;   // the chroma of four source rows, each U then V, horizontally paired
};

}
