#pragma once

#include "platform/media/Frame.h"

#include <memory>

namespace media {

// Has the heap serve every buffer of 256 kB or more (decoded pictures, stills, images) from pages of its own,
// given back to the system when freed. glibc otherwise raises that threshold each time such a buffer is freed
// and keeps their memory in its heaps, one per decoding thread, so a process that plays movies grows as it
// plays. Call once, early in main.
void keepLargeBuffersOutOfTheHeap();

// Recycles the pixel buffers of frames of one size: a buffer goes back to the pool when the last frame
// handle on it is dropped, so a steady read or render loop allocates only a few buffers. Thread-safe;
// frames may outlive the pool.
class FramePool {
public:
    FramePool(int width, int height, int maxKept = 8);
    ~FramePool();

    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }

    // A frame with a 64-byte aligned stride whose pixels are not cleared.
    Frame acquire();

private:
    struct Shared;
    int m_width;
    int m_height;
    std::shared_ptr<Shared> m_shared;
};

}
