/*
 * Paints vector strokes with QPainter: fills, round-capped lines and eraser lines. renderMask
 * draws them onto a transparent layer and composites that layer over white to form a
 * black-on-white mask.
 */
#include "platform/graphics/Stroke.h"

#include <QPainter>

namespace graphics {

void drawStrokes(QPainter& painter, std::span<const Stroke> strokes, const QBrush& paint)
{
    // The antialiasing hint stays set on the caller's painter after return.
    painter.setRenderHint(QPainter::Antialiasing);
    for (const Stroke& stroke : strokes) {
        if (stroke.fill) {
            // Filled areas ignore scale, eraser and alpha and are painted directly with `paint`.
            painter.fillPath(stroke.path, paint);
            continue;
        }
        painter.save();
        if (stroke.scale != 1.0)
            painter.scale(stroke.scale, stroke.scale);
        QBrush brush = paint;
        if (stroke.eraser) {
            // DestinationOut removes destination alpha in proportion to the brush's alpha: an
            // alpha of 0.5 halves what lies beneath.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            brush = QBrush(QColor::fromRgbF(0, 0, 0, float(stroke.alpha)));
        }
        painter.strokePath(stroke.path, QPen(brush, stroke.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.restore();
    }
}

QImage renderMask(std::span<const Stroke> strokes, const QTransform& transform, QSize size)
{
    if (size.isEmpty())
        return {};
    // The strokes are drawn on a clear layer first, so an eraser line clears paint instead of covering it.
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setTransform(transform);
        drawStrokes(painter, strokes, Qt::black);
    }
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    // Compositing the layer over white turns erased or unpainted pixels white and painted pixels
    // black, with partial coverage giving grey.
    mask.fill(Qt::white);
    QPainter painter(&mask);
    painter.drawImage(0, 0, layer);
    return mask;
}

}
