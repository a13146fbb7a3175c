/*
 * Creates OpenGL ES 2.0 contexts on one shared surfaceless EGL display and moves them on and off
 * the calling thread. surfacelessDisplay() initialises that display once per process. create()
 * binds the ES API, picks a config or none, and makes the context; it then enters a Scope to read
 * the GL version, extensions and renderer, because those queries need a current context. Scope
 * records the thread's current context and surfaces, makes this context current without surfaces,
 * and on destruction puts the earlier binding back; the texture, framebuffer and program classes
 * wrap their GL calls in one.
 */
#include "platform/gpu/Context.h"

#include "platform/gpu/Log.h"

#include <EGL/eglext.h>
#include <GLES2/gl2.h>

#include <cstring>
#include <mutex>

namespace gpu {
namespace {

// Matches whole space-separated words only. For the list "GL_X_ab GL_X_a" and the token "GL_X_a",
// the first hit is followed by 'b' and is skipped. The search resumes after it, and the second hit
// ends at the terminator, so the result is true. A null list, which eglQueryString returns on
// error, gives false.
bool hasToken(const char* list, const char* token)
{
    if (!list)
        return false;
    const std::size_t length = std::strlen(token);
    for (const char* p = std::strstr(list, token); p; p = std::strstr(p + length, token)) {
        const bool startsWord = p == list || p[-1] == ' ';
        const bool endsWord = p[length] == ' ' || p[length] == '\0';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

// The one surfaceless display of the process, initialised on first use and kept for the process's life.
EGLDisplay surfacelessDisplay()
{
    // call_once runs initialisation once even when several threads create contexts. When it fails,
    // display stays EGL_NO_DISPLAY for the rest of the process and every create() returns null.
    static EGLDisplay display = EGL_NO_DISPLAY;
    static std::once_flag once;
    std::call_once(once, [] {
        // Client extensions are queried on EGL_NO_DISPLAY; without the surfaceless platform there
        // is no display to open.
        if (!hasToken(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
            qCWarning(lcGpu) << "EGL has no surfaceless platform";
            return;
        }
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (!getPlatformDisplay)
            return;
        EGLDisplay candidate = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (candidate == EGL_NO_DISPLAY || !eglInitialize(candidate, &major, &minor)) {
            qCWarning(lcGpu) << "Cannot initialise the surfaceless EGL display, error" << Qt::hex << eglGetError();
            return;
        }
        display = candidate;
    });
    return display;
}

// Returns EGL_NO_CONFIG_KHR when the display allows contexts without a config. Otherwise it
// returns the first config that renders ES 2.0, whatever its surface types, since no surface is
// ever made; null when none matches.
EGLConfig chooseConfig(EGLDisplay display)
{
    if (hasToken(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context"))
        return EGL_NO_CONFIG_KHR;
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, EGL_DONT_CARE, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1)
        return nullptr;
    return config;
}

}

std::shared_ptr<Context> Context::create()
{
    EGLDisplay display = surfacelessDisplay();
    if (display == EGL_NO_DISPLAY)
        return nullptr;
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return nullptr;
    const EGLConfig config = chooseConfig(display);
    // EGL_NO_CONFIG_KHR is itself a null config, so the extension is checked again to tell it
    // apart from a failed choice.
    if (!config && !hasToken(eglQueryString(display, EGL_EXTENSIONS), "EGL_KHR_no_config_context")) {
        qCWarning(lcGpu) << "No EGL configuration for OpenGL ES 2.0";
        return nullptr;
    }
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        qCWarning(lcGpu) << "Cannot create an OpenGL ES 2.0 context, error" << Qt::hex << eglGetError();
        return nullptr;
    }
    // scope is declared after result, so on any return it restores the thread's binding before a
    // discarded result destroys the context.
    std::shared_ptr<Context> result(new Context(display, context));
    Scope scope(*result);
    if (!scope.isCurrent())
        return nullptr;
    // Row lengths come with OpenGL ES 3 or with these extensions; without them padded rows are repacked.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // For "OpenGL ES 3.1 ..." the character after the 10-character prefix is '3', so es3 is true.
    // An ES 2 string gives false, and the extensions decide.
    const bool es3 = version && std::strncmp(version, "OpenGL ES ", 10) == 0 && version[10] >= '3';
    result->m_unpackRowLength = es3 || hasToken(extensions, "GL_EXT_unpack_subimage");
    result->m_packRowLength = es3 || hasToken(extensions, "GL_NV_pack_subimage");
    result->m_renderer = QString::fromLatin1(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    return result;
}

// A case-insensitive substring test, so "LLVMPIPE (...)" counts as software too.
bool Context::isSoftwareRenderer(const QString& renderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast"}) {
        if (renderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

Context::Context(EGLDisplay display, EGLContext context)
    : m_display(display), m_context(context)
{
}

// EGL only marks a context that is still current for deletion, so it is released from this thread
// first.
Context::~Context()
{
    if (eglGetCurrentContext() == m_context)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_display, m_context);
}

// When the context is already current, as in nested scopes, nothing is switched and the destructor
// leaves it bound for the outer scope.
Context::Scope::Scope(const Context& context)
{
    m_previousContext = eglGetCurrentContext();
    if (m_previousContext == context.m_context) {
        m_current = true;
        return;
    }
    m_previousDisplay = eglGetCurrentDisplay();
    m_previousDraw = eglGetCurrentSurface(EGL_DRAW);
    m_previousRead = eglGetCurrentSurface(EGL_READ);
    // No draw or read surface is bound; the surfaceless platform allows a context without one.
    m_current = eglMakeCurrent(context.m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.m_context);
    m_switched = m_current;
    if (!m_current)
        qCWarning(lcGpu) << "Cannot make the GL context current, error" << Qt::hex << eglGetError();
}

// Only a scope that switched restores anything. It rebinds the earlier context with its surfaces,
// or, when none was current, releases on the display that is current now, which is this context's.
Context::Scope::~Scope()
{
    if (!m_switched)
        return;
    if (m_previousContext != EGL_NO_CONTEXT)
        eglMakeCurrent(m_previousDisplay, m_previousDraw, m_previousRead, m_previousContext);
    else
        eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

}
