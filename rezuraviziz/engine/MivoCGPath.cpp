/*
 * Implements the mask stroke: the painter path is read and extended only under the mutex, while
 * width, flags, scale and alpha are atomics read without it. stroke() pairs a copy of the path
 * with those values for drawing. MivoCreateRectPath builds the filled whole-frame rectangle, and
 * MivoMaskImageFromPaths renders a list of strokes into a mask through graphics::renderMask.
 */
#include "rezuraviziz/engine/MivoCGPath.h"

MivoCGPath::MivoCGPath(QPainterPath path, float lineWidth, bool isEraser, bool isFill)
    : m_path(std::move(path)), m_lineWidth(lineWidth), m_isEraser(isEraser), m_isFill(isFill)
{
}

std::shared_ptr<MivoCGPath> MivoCGPath::pathWithCGPath(QPainterPath path, float lineWidth, bool isEraser, bool isFill)
{
    return std::shared_ptr<MivoCGPath>(new MivoCGPath(std::move(path), lineWidth, isEraser, isFill));
}

QPainterPath MivoCGPath::path() const
{
    std::lock_guard lock(m_mutex);
    // The copy is taken under the lock, so callers can draw it without holding the mutex.
    return m_path;
}

void MivoCGPath::moveToPoint(QPointF point)
{
    std::lock_guard lock(m_mutex);
    m_path.moveTo(point);
}

void MivoCGPath::addLineToPoint(QPointF point)
{
    std::lock_guard lock(m_mutex);
    m_path.lineTo(point);
}

bool MivoCGPath::isEmpty() const
{
    std::lock_guard lock(m_mutex);
    return m_path.isEmpty();
}

graphics::Stroke MivoCGPath::stroke() const
{
    // The path is locked by itself and the other fields are read one by one, so a setter running
    // at the same moment may show up in some fields and not others.
    return {path(), m_lineWidth, m_isEraser, m_isFill, m_scale, m_alpha};
}

std::shared_ptr<MivoCGPath> MivoCreateRectPath(float x, float y, float width, float height)
{
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x + width, y);
    path.lineTo(x + width, y + height);
    path.lineTo(x, y + height);
    path.closeSubpath();
    return MivoCGPath::pathWithCGPath(std::move(path), 1.0f, false, true);
}

QImage MivoMaskImageFromPaths(const std::vector<std::shared_ptr<MivoCGPath>>& paths, const QTransform& transform,
                              QSize size)
{
    std::vector<graphics::Stroke> strokes;
    strokes.reserve(paths.size());
    // Null entries in the list are skipped, so they add nothing to the mask.
    for (const auto& path : paths)
        if (path)
            strokes.push_back(path->stroke());
    return graphics::renderMask(strokes, transform, size);
}
