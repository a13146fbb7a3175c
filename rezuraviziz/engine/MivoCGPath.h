#pragma once

#include "platform/graphics/Stroke.h"

#include <QPainterPath>
#include <QPointF>

#include <QImage>
#include <QTransform>

#include <memory>
#include <mutex>
#include <vector>

// One mask stroke: a line with round caps and joins that paints or erases, or a closed area that is filled.
// The painter grows its current stroke on the main thread while the engine may read finished strokes on its
// own queue, so every property is guarded.
class MivoCGPath {
public:
    static constexpr int kLineCapRound = 1;
    static constexpr int kLineJoinRound = 1;

    static std::shared_ptr<MivoCGPath> pathWithCGPath(QPainterPath path, float lineWidth, bool isEraser, bool isFill);

    QPainterPath path() const;
    float lineWidth() const;
    void setLineWidth(float lineWidth);
    bool isEraser() const;
    void setIsEraser(bool isEraser);
    bool isFill() const;
    void setIsFill(bool isFill);
    int lineCap() const { return kLineCapRound; }
    int lineJoin() const { return kLineJoinRound; }
    float scale() const;
    void setScale(float scale);
    float alpha() const;
    void setAlpha(float alpha);

    // The painter's pen: a new subpath at point, and a line from the pen to point.
    void moveToPoint(QPointF point);
    void addLineToPoint(QPointF point);
    // No line was ever added (a tap, or a pen that never moved).
    bool isEmpty() const;

    // A snapshot for drawing.
    graphics::Stroke stroke() const;

private:
    MivoCGPath(QPainterPath path, float lineWidth, bool isEraser, bool isFill);

    mutable std::mutex m_mutex;
    QPainterPath m_path;
    float m_lineWidth;
    bool m_isEraser;
    bool m_isFill;
    float m_scale = 1.0f;
    float m_alpha = 1.0f;
};

// A filled, closed rectangle from (x, y) through (x + width, y), (x + width, y + height) and (x, y + height):
// the stroke that selects a whole frame.
std::shared_ptr<MivoCGPath> MivoCreateRectPath(float x, float y, float width, float height);

// The mask the strokes make at video size: white ground, painted pixels black, anti-aliased edges grey, eraser
// lines white again. transform takes stroke coordinates (points of the painter view) to video pixels.
QImage MivoMaskImageFromPaths(const std::vector<std::shared_ptr<MivoCGPath>>& paths, const QTransform& transform,
                              QSize size);
