#pragma once

#include "platform/gpu/Context.h"
#include "platform/gpu/Texture.h"

#include <QRect>

#include <memory>
#include <vector>

namespace gpu {

// Maps pixel buffers (4 bytes a pixel, rows stride bytes apart) into textures of their size for one call: what
// the call maps lives until it is released or flush() takes every texture back, and the next mapping reuses a
// texture taken back, so a steady loop of frames makes its textures once. GLES2 cannot let a texture share a
// buffer's memory: a buffer mapped to be read has its pixels uploaded, and what is drawn into a texture reaches a
// buffer only when it is read back.
class TextureCache {
public:
    // A cache for textures of the context; null without one.
    static std::unique_ptr<TextureCache> create(std::shared_ptr<Context> context, int maxKept = 8);
    ~TextureCache();

    TextureCache(const TextureCache&) = delete;
    TextureCache& operator=(const TextureCache&) = delete;

    // A texture of width × height holding the buffer's pixels inside `uploaded` (none when it is empty: a target);
    // null when GL refuses it or the area is not inside the buffer. Valid until flush().
    Texture* textureFromBuffer(const void* pixels, int width, int height, int stride, const QRect& uploaded);
    // Takes back one texture of this call that is no longer needed, for the next mapping.
    void release(Texture* texture);
    // Ends the call: the textures mapped since the last flush go back to the cache.
    void flush();

    // Textures mapped now, and kept for the next calls.
    std::size_t mappedCount() const { return m_mapped.size(); }
    std::size_t keptCount() const { return m_kept.size(); }

private:
    TextureCache(std::shared_ptr<Context> context, int maxKept);

    std::shared_ptr<Context> m_context;
    std::vector<std::unique_ptr<Texture>> m_mapped;
    std::vector<std::unique_ptr<Texture>> m_kept;
    std::size_t m_maxKept;
};

}
