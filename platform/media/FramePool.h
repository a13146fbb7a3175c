#pragma once

#include "platform/media/Frame.h"

#include <memory>

namespace media {

// Recycles the pixel buffers of frames of one size: a buffer goes back to the pool when the last frame
// handle on it is dropped, so a steady read or render loop allocates only a few buffers. Thread-safe;
// frames may outlive the pool.
class FramePool {
public:
    // Where buffers come from: pages mapped for each buffer alone, given back to the system as soon as the pool
    // lets them go, or the heap, which keeps memory let go for the next buffer (cheaper for a holder that keeps
    // more frames than the pool does).
    enum class Memory { Pages, Heap };

    FramePool(int width, int height, int maxKept = 8, Memory memory = Memory::Pages);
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
    Memory m_memory;
    std::shared_ptr<Shared> m_shared;
};

}
