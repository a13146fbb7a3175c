/*
 * Renders into textures and copies their pixels back to memory. create() makes a GL framebuffer
 * name in a context the object shares. attach() binds one texture of that context as colour
 * attachment 0, sets the viewport and records the texture's size; read() uses that size to check
 * the area and stride it copies into. Every GL call runs inside a Context::Scope.
 */
#include "platform/gpu/Framebuffer.h"

#include "platform/gpu/Log.h"
#include "platform/gpu/PixelRows.h"
#include "platform/gpu/Texture.h"

#include <vector>

#ifndef GL_PACK_ROW_LENGTH
#define GL_PACK_ROW_LENGTH 0x0D02
#endif

namespace gpu {

std::unique_ptr<Framebuffer> Framebuffer::create(std::shared_ptr<Context> context)
{
    if (!context)
        return nullptr;
    Context::Scope scope(*context);
    if (!scope.isCurrent())
        return nullptr;
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    if (!name)
        return nullptr;
    return std::unique_ptr<Framebuffer>(new Framebuffer(std::move(context), name));
}

Framebuffer::Framebuffer(std::shared_ptr<Context> context, GLuint name)
    : m_context(std::move(context)), m_name(name)
{
}

Framebuffer::~Framebuffer()
{
    Context::Scope scope(*m_context);
    if (scope.isCurrent())
        glDeleteFramebuffers(1, &m_name);
}

bool Framebuffer::attach(const Texture& target)
{
    Context::Scope scope(*m_context);
    // Owners are compared because these contexts share no objects, so another context's texture
    // name means nothing here.
    if (!scope.isCurrent() || target.context() != m_context)
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, m_name);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.name(), 0);
    glViewport(0, 0, target.width(), target.height());
    // The size is stored before the completeness check, so read() follows this target's size even
    // after a failed attach.
    m_width = target.width();
    m_height = target.height();
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        qCWarning(lcGpu) << "Incomplete framebuffer, status" << Qt::hex << status;
        return false;
    }
    return true;
}

bool Framebuffer::read(void* pixels, int stride)
{
    return read(pixels, stride, QRect(0, 0, m_width, m_height));
}

bool Framebuffer::read(void* pixels, int stride, const QRect& area)
{
    Context::Scope scope(*m_context);
    // The destination is a target-sized image, so stride must hold a full target row at 4 bytes
    // per texel even when area is narrower.
    if (!scope.isCurrent() || !pixels || m_width <= 0 || stride < m_width * 4 || area.isEmpty()
        || !QRect(0, 0, m_width, m_height).contains(area))
        return false;
    glBindFramebuffer(GL_FRAMEBUFFER, m_name);
    // With 4-byte texels every row is a multiple of 4, so this alignment adds no padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // first addresses area's top-left texel in the caller's image. GL row area.y() lands in memory
    // row area.y(), with no vertical flip.
    auto* first = static_cast<unsigned char*>(pixels) + std::ptrdiff_t(area.y()) * stride + std::ptrdiff_t(area.x()) * 4;
    const int packed = area.width() * 4;
    // Take a 100-wide target. Stride 400 with a full-width area reads straight in. Stride 512 with
    // row-length support sets 128 texels per row. Stride 402, or no support, reads packed rows
    // into a temporary buffer and spreads them with copyRows.
    if (stride == packed) {
        glReadPixels(area.x(), area.y(), area.width(), area.height(), GL_RGBA, GL_UNSIGNED_BYTE, first);
    } else if (m_context->supportsPackRowLength() && stride % 4 == 0) {
        glPixelStorei(GL_PACK_ROW_LENGTH, stride / 4);
        glReadPixels(area.x(), area.y(), area.width(), area.height(), GL_RGBA, GL_UNSIGNED_BYTE, first);
        // Reset so later reads in this context write packed rows again.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
        std::vector<unsigned char> rows(std::size_t(packed) * std::size_t(area.height()));
        glReadPixels(area.x(), area.y(), area.width(), area.height(), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        copyRows(first, stride, rows.data(), packed, packed, area.height());
    }
    return glGetError() == GL_NO_ERROR;
}

}
