#include "platform/kit/Compositor.h"

#include "platform/kit/View.h"

namespace kit::detail {

void Compositor::endFrame()
{
    const auto shown = [this](const Backing* backing) { return backing && backing->frame == m_frame; };
    const auto size = [](const Backing* backing) { return backing ? backing->image.sizeInBytes() : 0; };
    m_bytes = 0;
    std::erase_if(m_layers, [&](const std::weak_ptr<const View>& weak) {
        const auto view = weak.lock();
        if (!view || (!view->m_backing && !view->m_offscreen))
            return true;
        for (const View* v = view.get(); v; v = v->m_superview) {
            if (shown(v->m_backing.get()) || shown(v->m_offscreen.get())) {
                m_bytes += size(view->m_backing.get()) + size(view->m_offscreen.get());
                return false;
            }
        }
        view->m_backing.reset();
        view->m_offscreen.reset();
        return true;
    });
}

}
