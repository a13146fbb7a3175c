#pragma once

#include "platform/gpu/Context.h"

#include <GLES2/gl2.h>

#include <QRect>

#include <memory>

namespace gpu {

// A 2D texture of 4 unsigned bytes a texel (GL_RGBA), clamped at the edges. Bytes go in and come out in their
// memory order: a BGRA frame is seen by shaders with blue in red and red in blue.
class Texture {
public:
    enum class Filter { Linear, Nearest };

    // An empty texture of width × height; null when GL refuses it.
    static std::unique_ptr<Texture> create(std::shared_ptr<Context> context, int width, int height,
                                           Filter filter = Filter::Linear);
    ~Texture();

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    GLuint name() const { return m_name; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::shared_ptr<Context>& context() const { return m_context; }

    // Replaces the whole image with width × height texels of 4 bytes, rows stride bytes apart.
    bool upload(const void* pixels, int stride);
    // Replaces only `area` of the image from the same place of a texture-sized image at pixels. False for an area
    // not inside the texture.
    bool upload(const void* pixels, int stride, const QRect& area);

private:
    Texture(std::shared_ptr<Context> context, GLuint name, int width, int height);

    std::shared_ptr<Context> m_context;
    GLuint m_name;
    int m_width;
    int m_height;
};

}
