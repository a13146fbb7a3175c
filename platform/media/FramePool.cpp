#include "platform/media/FramePool.h"

#include <mutex>
#include <new>
#include <vector>

namespace media {
namespace {

struct AlignedDelete {
    void operator()(std::uint8_t* p) const { operator delete[](p, std::align_val_t(64)); }
};
using Buffer = std::unique_ptr<std::uint8_t[], AlignedDelete>;

}

struct FramePool::Shared {
    std::mutex mutex;
    std::vector<Buffer> free;
    std::size_t maxKept;
};

FramePool::FramePool(int width, int height, int maxKept)
    : m_width(width), m_height(height), m_shared(std::make_shared<Shared>())
{
    m_shared->maxKept = std::size_t(maxKept);
}

FramePool::~FramePool() = default;

Frame FramePool::acquire()
{
    if (m_width <= 0 || m_height <= 0)
        return {};
    const int stride = (m_width * 4 + 63) & ~63;
    Buffer buffer;
    {
        std::lock_guard lock(m_shared->mutex);
        if (!m_shared->free.empty()) {
            buffer = std::move(m_shared->free.back());
            m_shared->free.pop_back();
        }
    }
    if (!buffer)
        buffer.reset(new (std::align_val_t(64)) std::uint8_t[std::size_t(stride) * m_height]);

    std::weak_ptr<Shared> pool = m_shared;
    std::shared_ptr<std::uint8_t[]> pixels(buffer.release(), [pool](std::uint8_t* p) {
        Buffer returned(p);
        if (auto shared = pool.lock()) {
            std::lock_guard lock(shared->mutex);
            if (shared->free.size() < shared->maxKept)
                shared->free.push_back(std::move(returned));
        }
    });
    return Frame(std::move(pixels), m_width, m_height, stride);
}

}
