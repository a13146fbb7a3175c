#include "platform/media/FramePool.h"

#include <sys/mman.h>

#include <mutex>
#include <new>
#include <vector>

namespace media {
namespace {

// Pixel buffers are pages mapped for them alone (page-aligned, so 64-byte aligned too): a buffer let go goes back
// to the system at once. From the heap, the memory of frames gone stays with the process, the more so as
// several threads decode and free them.
struct Unmap {
    std::size_t size = 0;
    bool heap = false;
    void operator()(std::uint8_t* p) const
    {
        if (heap)
            operator delete[](p, std::align_val_t(64));
        else
            munmap(p, size);
    }
};
using Buffer = std::unique_ptr<std::uint8_t[], Unmap>;

Buffer mapBuffer(std::size_t size, bool heap)
{
    if (heap)
        return Buffer(new (std::align_val_t(64), std::nothrow) std::uint8_t[size], Unmap{size, true});
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? Buffer() : Buffer(static_cast<std::uint8_t*>(pages), Unmap{size});
}

}

struct FramePool::Shared {
    std::mutex mutex;
    std::vector<Buffer> free;
    std::size_t maxKept;
};

FramePool::FramePool(int width, int height, int maxKept, Memory memory)
    : m_width(width), m_height(height), m_memory(memory), m_shared(std::make_shared<Shared>())
{
    m_shared->maxKept = std::size_t(maxKept);
}

FramePool::~FramePool() = default;

Frame FramePool::acquire()
{
    if (m_width <= 0 || m_height <= 0)
        return {};
    const int stride = (m_width * 4 + 63) & ~63;
    const std::size_t size = std::size_t(stride) * std::size_t(m_height);
    Buffer buffer;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->free.empty()) {
            buffer = std::move(m_shared->free.back());
            m_shared->free.pop_back();
        }
    }
    const bool heap = m_memory == Memory::Heap;
    if (!buffer)
        buffer = mapBuffer(size, heap);
    if (!buffer)
        return {};   // no memory left for it

    std::weak_ptr<Shared> pool = m_shared;
    std::shared_ptr<std::uint8_t[]> pixels(buffer.release(), [pool, size, heap](std::uint8_t* p) {
        Buffer returned(p, Unmap{size, heap});
        if (auto shared = pool.lock()) {
            std::lock_guard lock(shared->mutex);
            if (shared->free.size() < shared->maxKept)
                shared->free.push_back(std::move(returned));
        }
    });
    return Frame(std::move(pixels), m_width, m_height, stride);
}

}
