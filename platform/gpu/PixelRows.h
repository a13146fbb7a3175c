#pragma once

#include <cstddef>
#include <cstring>

namespace gpu {

// Copies `rows` rows of `rowBytes` bytes between buffers whose rows lie the given strides apart.
inline void copyRows(void* to, int toStride, const void* from, int fromStride, int rowBytes, int rows)
{
    for (int y = 0; y < rows; ++y) {
        std::memcpy(static_cast<unsigned char*>(to) + std::ptrdiff_t(y) * toStride,
                    static_cast<const unsigned char*>(from) + std::ptrdiff_t(y) * fromStride, std::size_t(rowBytes));
    }
}

}
