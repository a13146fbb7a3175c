#pragma once

#include "platform/graphics/Stroke.h"

#include <QPainterPath>
#include <QPointF>

#include <QImage>
#include <QTransform>

#include <atomic>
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
    float lineWidth() const { return m_lineWidth; }
    void setLineWidth(float lineWidth) { m_lineWidth = lineWidth; }
    bool isEraser() const { return m_isEraser; }
    void setIsEraser(bool isEraser) { m_isEraser = isEraser; }
    bool isFill() const { return m_isFill; }
    void setIsFill(bool isFill) { m_isFill = isFill; }
    int lineCap() const { return kLineCapRound; }
    int lineJoin() const { return kLineJoinRound; }
    float scale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }
    float alpha() const { return m_alpha; }
    void setAlpha(float alpha) { m_alpha = alpha; }

    // The painter's pen: a new subpath at point, and a line from the pen to point.
    void moveToPoint(QPointF point);
    void addLineToPoint(QPointF point);
    // No line was ever added (a tap, or a pen that never moved).
    bool isEmpty() const;

    // A snapshot for drawing.
    graphics::Stroke stroke() const;

private:
    MivoCGPath(QPainterPath path, float lineWidth, bool isEraser, bool isFill);

    mutable std::mutex m_mutex;   // guards the path
    QPainterPath m_path;
    std::atomic<float> m_lineWidth;
    std::atomic<bool> m_isEraser;
    std::atomic<bool> m_isFill;
    std::atomic<float> m_scale = 1.0f;
    std::atomic<float> m_alpha = 1.0f;
};

// A filled, closed rectangle from (x, y) through (x + width, y), (x + width, y + height) and (x, y + height):
// the stroke that selects a whole frame.
std::shared_ptr<MivoCGPath> MivoCreateRectPath(float x, float y, float width, float height);

// The mask the strokes make at video size: white ground, painted pixels black, anti-aliased edges grey, eraser
// lines white again. transform takes stroke coordinates (points of the painter view) to video pixels.
QImage MivoMaskImageFromPaths(const std::vector<std::shared_ptr<MivoCGPath>>& paths, const QTransform& transform,
                              QSize size);
