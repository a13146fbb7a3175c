/*
 * Drops views' cached images that no frame used and recycles their pixel buffers through a small
 * pool of spare images. endFrame keeps a view's caches while it or any ancestor drew from a cache
 * stamped with the current frame, and recounts the bytes the kept caches use. image() reuses the
 * smallest spare that fits, or allocates.
 */
#include "platform/kit/Compositor.h"

#include "platform/kit/View.h"

#include <QPainter>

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
        // A view stays cached when it or any superview drew from a cache this frame.
        for (const View* v = view.get(); v; v = v->m_superview) {
            if (shown(v->m_backing.get()) || shown(v->m_offscreen.get())) {
                m_bytes += size(view->m_backing.get()) + size(view->m_offscreen.get());
                return false;
            }
        }
        // Only the backing's pixels go to the pool; the offscreen image is simply dropped.
        if (view->m_backing)
            spare(std::move(view->m_backing->image));
        view->m_backing.reset();
        view->m_offscreen.reset();
        return true;
    });
}

bool paintsPlainly(const QPainter& painter)
{
    // True only for full opacity and source-over with no rotation or shear; translation and
    // scaling pass.
    return painter.opacity() >= 1.0 && painter.compositionMode() == QPainter::CompositionMode_SourceOver
        && painter.worldTransform().type() <= QTransform::TxScale;
}

bool Compositor::serves(const QImage& image, QSize size)
{
    // A spare fits if it covers the size with at most twice the pixels: for 100×100, 120×150 fits
    // and 200×200 does not.
    return image.width() >= size.width() && image.height() >= size.height()
        && std::int64_t(image.width()) * image.height() <= 2 * std::int64_t(size.width()) * size.height();
}

QImage Compositor::image(QSize size)
{
    auto best = m_spares.end();
    for (auto it = m_spares.begin(); it != m_spares.end(); ++it) {
        if (serves(*it, size) && (best == m_spares.end() || it->sizeInBytes() < best->sizeInBytes()))
            best = it;
    }
    if (best == m_spares.end())
        return QImage(size, QImage::Format_ARGB32_Premultiplied);
    QImage image = std::move(*best);
    m_spares.erase(best);
    return image;
}

void Compositor::spare(QImage image)
{
    if (image.isNull() || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    m_spares.push_back(std::move(image));
    // Beyond spareCount the oldest spare goes.
    if (int(m_spares.size()) > spareCount)
        m_spares.erase(m_spares.begin());
}

}
