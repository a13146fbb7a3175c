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
    return m_path;
}

float MivoCGPath::lineWidth() const
{
    std::lock_guard lock(m_mutex);
    return m_lineWidth;
}

void MivoCGPath::setLineWidth(float lineWidth)
{
    std::lock_guard lock(m_mutex);
    m_lineWidth = lineWidth;
}

bool MivoCGPath::isEraser() const
{
    std::lock_guard lock(m_mutex);
    return m_isEraser;
}

void MivoCGPath::setIsEraser(bool isEraser)
{
    std::lock_guard lock(m_mutex);
    m_isEraser = isEraser;
}

bool MivoCGPath::isFill() const
{
    std::lock_guard lock(m_mutex);
    return m_isFill;
}

void MivoCGPath::setIsFill(bool isFill)
{
    std::lock_guard lock(m_mutex);
    m_isFill = isFill;
}

float MivoCGPath::scale() const
{
    std::lock_guard lock(m_mutex);
    return m_scale;
}

void MivoCGPath::setScale(float scale)
{
    std::lock_guard lock(m_mutex);
    m_scale = scale;
}

float MivoCGPath::alpha() const
{
    std::lock_guard lock(m_mutex);
    return m_alpha;
}

void MivoCGPath::setAlpha(float alpha)
{
    std::lock_guard lock(m_mutex);
    m_alpha = alpha;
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
    std::lock_guard lock(m_mutex);
    return {m_path, m_lineWidth, m_isEraser, m_isFill, m_scale, m_alpha};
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
    for (const auto& path : paths)
        if (path)
            strokes.push_back(path->stroke());
    return graphics::renderMask(strokes, transform, size);
}
