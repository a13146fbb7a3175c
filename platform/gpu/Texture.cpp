/*
 * Creates fixed-size RGBA textures and copies caller memory into all or part of them. create()
 * allocates storage without contents and sets filtering and edge clamping. upload() checks the
 * area against the texture and the stride against its width. It then sends the pixels directly,
 * with a GL row length, or through a packed copy, mirroring Framebuffer::read in the other
 * direction. Every GL call runs under a Context::Scope of the owning context.
 */
#include "platform/gpu/Texture.h"

#include "platform/gpu/Log.h"
#include "platform/gpu/PixelRows.h"

#include <vector>

#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

namespace gpu {

std::unique_ptr<Texture> Texture::create(std::shared_ptr<Context> context, int width, int height, Filter filter)
{
    if (!context || width <= 0 || height <= 0)
        return nullptr;
    Context::Scope scope(*context);
    if (!scope.isCurrent())
        return nullptr;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // No mipmaps are made, so both filters avoid sampling them. Edge clamping is what OpenGL ES
    // 2.0 requires for textures whose sides are not powers of two.
    const GLint sampling = filter == Filter::Linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, sampling);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, sampling);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Null data allocates storage only; the texels stay undefined until an upload or a render
    // fills them.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // On a refused size the name is deleted before returning null.
    if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
        qCWarning(lcGpu) << "Cannot make a texture of" << width << "x" << height << "error" << Qt::hex << error;
        glDeleteTextures(1, &name);
        return nullptr;
    }
    return std::unique_ptr<Texture>(new Texture(std::move(context), name, width, height));
}

Texture::Texture(std::shared_ptr<Context> context, GLuint name, int width, int height)
    : m_context(std::move(context)), m_name(name), m_width(width), m_height(height)
{
}

Texture::~Texture()
{
    Context::Scope scope(*m_context);
    if (scope.isCurrent())
        glDeleteTextures(1, &m_name);
}

bool Texture::upload(const void* pixels, int stride)
{
    return upload(pixels, stride, QRect(0, 0, m_width, m_height));
}

bool Texture::upload(const void* pixels, int stride, const QRect& area)
{
    Context::Scope scope(*m_context);
    // Stride must hold a full texture row even when area is narrower, because pixels points at a
    // texture-sized image.
    if (!scope.isCurrent() || !pixels || stride < m_width * 4 || area.isEmpty()
        || !QRect(0, 0, m_width, m_height).contains(area))
        return false;
    glBindTexture(GL_TEXTURE_2D, m_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // For area (10, 20, ...) and stride 400, first lies 20 × 400 + 10 × 4 = 8040 bytes in.
    const auto* first =
        static_cast<const unsigned char*>(pixels) + std::ptrdiff_t(area.y()) * stride + std::ptrdiff_t(area.x()) * 4;
    const int packed = area.width() * 4;
    // Take a 100-wide texture with stride 416. With row-length support, GL reads 104 texels per
    // row. Without it, or with a stride not divisible by 4, area's rows are packed into a
    // temporary buffer first.
    if (stride == packed) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, area.x(), area.y(), area.width(), area.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                        first);
    } else if (m_context->supportsUnpackRowLength() && stride % 4 == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, stride / 4);
        glTexSubImage2D(GL_TEXTURE_2D, 0, area.x(), area.y(), area.width(), area.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                        first);
        // Reset so later uploads in this context read packed rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    } else {
        std::vector<unsigned char> rows(std::size_t(packed) * std::size_t(area.height()));
        copyRows(rows.data(), packed, first, stride, packed, area.height());
        glTexSubImage2D(GL_TEXTURE_2D, 0, area.x(), area.y(), area.width(), area.height(), GL_RGBA, GL_UNSIGNED_BYTE,
                        rows.data());
    }
    return glGetError() == GL_NO_ERROR;
}

}
