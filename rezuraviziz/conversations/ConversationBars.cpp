/*
 * Keeps one tagged image view at the back of a bar's root view and fills it with the named image,
 * drawn over the requested size at the source image's scale. That scale is never below 1, and 2
 * when the image is missing. The view is found again by its tag on each call. The pixel size
 * already shown is compared first, so repeated layouts at one size reuse the drawn image.
 */
#include "rezuraviziz/conversations/ConversationBars.h"

#include "platform/kit/Image.h"
#include "platform/kit/ImageView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int barBaseTag = 0x4261;   // the image view that holds a bar's drawn base

}

void MivoSetBarBaseImage(kit::View& root, const QString& imageName, const QSizeF& size)
{
    // Looked up by tag, so every call after the first reuses the view made then instead of adding
    // another.
    auto base = std::dynamic_pointer_cast<kit::ImageView>(root.viewWithTag(barBaseTag));
    if (!base) {
        base = kit::ImageView::make();
        base->setTag(barBaseTag);
        base->setUserInteractionEnabled(false);
        root.insertSubview(base, 0);
    }
    base->setFrame(QRectF(QPointF(0, 0), size));
    const kit::Image source = kit::Image::named(imageName);
    const double scale = source.isNull() ? 2.0 : std::max(source.scale(), 1.0);
    // A 320 by 51 bar at scale 2 needs 640 by 102 pixels; a zero size still gets one pixel each
    // way.
    const QSize pixels(std::max(1, int(std::ceil(size.width() * scale))), std::max(1, int(std::ceil(size.height() * scale))));
    if (!base->image().isNull() && base->image().image().size() == pixels)
        return;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.scale(scale, scale);
        source.draw(painter, QRectF(QPointF(0, 0), size));
    }
    base->setImage(kit::Image(std::move(image), scale));
}
