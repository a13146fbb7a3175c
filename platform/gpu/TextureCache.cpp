/*
 * Lends textures sized to pixel buffers and takes them back for reuse. m_mapped owns the textures
 * handed out since the last flush(), and m_kept owns idle ones. textureFromBuffer() moves a kept
 * texture of the same size, or a new one, into m_mapped after uploading. release() and flush()
 * move mapped textures back to m_kept up to m_maxKept and destroy the rest.
 */
#include "platform/gpu/TextureCache.h"

#include "platform/gpu/Log.h"

#include <algorithm>

namespace gpu {

std::unique_ptr<TextureCache> TextureCache::create(std::shared_ptr<Context> context, int maxKept)
{
    if (!context)
        return nullptr;
    return std::unique_ptr<TextureCache>(new TextureCache(std::move(context), maxKept));
}

// A negative maxKept becomes 0, so nothing is kept and every texture taken back is destroyed.
TextureCache::TextureCache(std::shared_ptr<Context> context, int maxKept)
    : m_context(std::move(context)), m_maxKept(std::size_t(std::max(maxKept, 0)))
{
}

TextureCache::~TextureCache() = default;

Texture* TextureCache::textureFromBuffer(const void* pixels, int width, int height, int stride, const QRect& uploaded)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * 4)
        return nullptr;
    std::unique_ptr<Texture> texture;
    // Only an exact size match is reused, and the first one found is taken. A reused texture keeps
    // its old texels outside `uploaded`.
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(), [&](const std::unique_ptr<Texture>& t) {
        return t->width() == width && t->height() == height;
    });
    if (kept != m_kept.end()) {
        texture = std::move(*kept);
        m_kept.erase(kept);
    } else {
        texture = Texture::create(m_context, width, height);
    }
    if (!texture) {
        qCWarning(lcGpu) << "Cannot map a buffer of" << width << "x" << height << "into a texture";
        return nullptr;
    }
    // Texture::upload rejects an area outside width × height. A texture whose upload fails goes
    // back to m_kept for later reuse.
    if (!uploaded.isEmpty() && !texture->upload(pixels, stride, uploaded)) {
        qCWarning(lcGpu) << "Cannot upload" << uploaded << "of a buffer of" << width << "x" << height;
        m_kept.push_back(std::move(texture));
        return nullptr;
    }
    m_mapped.push_back(std::move(texture));
    return m_mapped.back().get();
}

void TextureCache::release(Texture* texture)
{
    const auto mapped = std::find_if(m_mapped.begin(), m_mapped.end(),
                                     [&](const std::unique_ptr<Texture>& t) { return t.get() == texture; });
    if (mapped == m_mapped.end())
        return;
    // A texture not moved into m_kept is destroyed when erase drops its owner. A pointer that is
    // not in m_mapped is ignored.
    if (m_kept.size() < m_maxKept)
        m_kept.push_back(std::move(*mapped));
    m_mapped.erase(mapped);
}

void TextureCache::flush()
{
    // With maxKept 8, 3 kept and 7 mapped, five go to m_kept and clear() destroys the other two.
    for (auto& texture : m_mapped) {
        if (m_kept.size() < m_maxKept)
            m_kept.push_back(std::move(texture));
    }
    m_mapped.clear();
}

}
