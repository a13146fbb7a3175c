#pragma once

#include "platform/gpu/Context.h"

#include <GLES2/gl2.h>

#include <QRect>

#include <memory>

namespace gpu {

class Texture;

// A framebuffer whose colour attachment 0 is one texture at a time: the target of a render pass.
class Framebuffer {
public:
    static std::unique_ptr<Framebuffer> create(std::shared_ptr<Context> context);
    ~Framebuffer();

    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    // Binds the framebuffer with target as its colour attachment and a viewport of the target's size;
    // false when the framebuffer is then incomplete.
    bool attach(const Texture& target);

    // Reads back the attached target (width × height texels of 4 bytes in memory order, rows stride bytes apart).
    bool read(void* pixels, int stride);
    // Reads back only `area` of the target into the same place of a target-sized image at pixels; the rest of
    // the image is left alone. False for an area not inside the target.
    bool read(void* pixels, int stride, const QRect& area);

private:
    Framebuffer(std::shared_ptr<Context> context, GLuint name);

    std::shared_ptr<Context> m_context;
    GLuint m_name;
    int m_width = 0;
    int m_height = 0;
};

}
