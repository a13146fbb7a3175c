#pragma once

#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QTransform>

#include <span>

class QPainter;

namespace graphics {

// One painted stroke of a mask: a line drawn with round caps and joins, an eraser line that clears what
// lies under it, or a closed area that is filled.
struct Stroke {
    QPainterPath path;
    qreal lineWidth = 1.0;
    bool eraser = false;
    bool fill = false;
    qreal scale = 1.0;   // the stroke is drawn scaled by this on both axes
    qreal alpha = 1.0;   // opacity with which an eraser line clears
};

// Draws the strokes in order: fills and brush lines with `paint`, eraser lines cleared out of what the
// painter's device already holds.
void drawStrokes(QPainter& painter, std::span<const Stroke> strokes, const QBrush& paint);

// The mask the strokes make, in premultiplied ARGB32 of `size`: white ground, painted pixels black and
// anti-aliased edges grey; `transform` takes stroke coordinates to pixels.
QImage renderMask(std::span<const Stroke> strokes, const QTransform& transform, QSize size);

}
