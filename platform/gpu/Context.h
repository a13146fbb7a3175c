#pragma once

#include <EGL/egl.h>

#include <QString>

#include <memory>

namespace gpu {

// An OpenGL ES 2.0 context on Mesa's surfaceless EGL platform: no window and no display server. It is current
// only inside a Scope, which puts back whatever was current before, so several contexts can share a thread
// and a context is never left bound to the thread that last used it.
class Context : public std::enable_shared_from_this<Context> {
public:
    // A new context; null when EGL or OpenGL ES 2.0 is unavailable.
    static std::shared_ptr<Context> create();
    ~Context();

    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // Makes the context current for the scope's lifetime; isCurrent() is false when that failed (for example
    // because another thread holds the context at that moment).
    class Scope {
    public:
        explicit Scope(const Context& context);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

        bool isCurrent() const { return m_current; }

    private:
        EGLDisplay m_previousDisplay = EGL_NO_DISPLAY;
        EGLContext m_previousContext = EGL_NO_CONTEXT;
        EGLSurface m_previousDraw = EGL_NO_SURFACE;
        EGLSurface m_previousRead = EGL_NO_SURFACE;
        bool m_switched = false;
        bool m_current = false;
    };

    // Whether the context can set row lengths for uploads and read-backs of padded rows.
    bool supportsUnpackRowLength() const { return m_unpackRowLength; }
    bool supportsPackRowLength() const { return m_packRowLength; }

    // GL_RENDERER of the context ("llvmpipe (LLVM 15.0.7, 256 bits)").
    const QString& renderer() const { return m_renderer; }
    // The context draws on the processor (llvmpipe, softpipe, swrast), not on a graphics processor.
    bool isSoftware() const { return isSoftwareRenderer(m_renderer); }
    static bool isSoftwareRenderer(const QString& renderer);

private:
    Context(EGLDisplay display, EGLContext context);

    EGLDisplay m_display;
    EGLContext m_context;
    bool m_unpackRowLength = false;
    bool m_packRowLength = false;
    QString m_renderer;
};

}
