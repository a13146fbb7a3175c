/*
 * A transparent view in which one finger paints or erases mask strokes, shown as a tiled pattern
 * overlay. Raw touches and a single-touch pan recogniser drive the same steps: startPanningAtPoint
 * opens a stroke and appends it to m_paths, addLineToPoint grows it, and stopPanning removes it if
 * it stayed empty. The delegate is held weakly and hears about each step. m_panState is 1 for a
 * stroke begun by touches and 2 once the recogniser owns it. A timed demo with a hand image runs
 * through the same calls, and a touch or pan cancels it.
 */
#include "rezuraviziz/engine/MaskPaintView.h"

#include "platform/kit/Colors.h"
#include "platform/kit/Image.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/PanGestureRecognizer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPatternCell = 20.0;
constexpr double kPatternAlpha = 0.7;

// The overlay texture: one 20 x 20 point cell of the bundle's pattern image at 70 % opacity, tiled.
QBrush makeStrokePattern()
{
    kit::Image pattern = kit::Image::named(QStringLiteral("maskStrokePatternA.png"));
    // Without the image, the cell is drawn at scale 2. With it, the cell gets as many pixels per
    // point as the image, so a 2x image gives a 40 x 40 pixel cell.
    const double scale = pattern.isNull() ? 2.0 : pattern.scale();
    QImage cell(int(kPatternCell * scale), int(kPatternCell * scale), QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    {
        QPainter painter(&cell);
        painter.scale(scale, scale);
        painter.setOpacity(kPatternAlpha);
        if (!pattern.isNull()) {
            pattern.draw(painter, QRectF(0, 0, kPatternCell, kPatternCell));
        } else {
            // Without the bundle image: diagonal stripes in the accent colour.
            QColor accent = kit::Colors::accent();
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(accent, 4));
            accent.setAlpha(140);
            painter.fillRect(QRectF(0, 0, kPatternCell, kPatternCell), accent);
            // x runs -20, -10, 0, 10, 20, and each line rises one cell to the right, so the
            // stripes cover the cell out to its corners.
            for (double x = -kPatternCell; x <= kPatternCell; x += kPatternCell / 2)
                painter.drawLine(QPointF(x, kPatternCell), QPointF(x + kPatternCell, 0));
        }
    }
    QBrush brush(cell);
    // The brush transform shrinks the high-resolution cell back to one tile per 20 points.
    brush.setTransform(QTransform::fromScale(1.0 / scale, 1.0 / scale));
    return brush;
}

}

MaskPaintView::MaskPaintView(const QRectF& frame) : kit::View(frame), m_strokePattern(makeStrokePattern())
{
    setBackgroundColor(Qt::transparent);
    setUserInteractionEnabled(true);
}

std::shared_ptr<MaskPaintView> MaskPaintView::make(const QRectF& frame)
{
    std::shared_ptr<MaskPaintView> view(new MaskPaintView(frame));
    // The pan gesture is attached after construction because addTarget needs shared_from_this,
    // which cannot be used while the constructor runs.
    view->enablePanGesture();
    return view;
}

MaskPaintView::~MaskPaintView()
{
    // Cancelling the timer drops a pending demo step, whose callback holds only a weak pointer.
    m_demoTimer.cancel();
}

template<class Callback>
void MaskPaintView::tellDelegate(Callback callback)
{
    if (auto delegate = m_delegate.lock())
        callback(*delegate);
}

void MaskPaintView::enablePanGesture()
{
    // Calling this again while a recogniser is attached does nothing, so none is added twice.
    if (m_panGesture)
        return;
    m_panGesture = kit::PanGestureRecognizer::make();
    m_panGesture->setMinimumNumberOfTouches(1);
    m_panGesture->setMaximumNumberOfTouches(1);
    m_panGesture->addTarget(std::static_pointer_cast<MaskPaintView>(shared_from_this()), &MaskPaintView::didPanSelf);
    addGestureRecognizer(m_panGesture);
}

void MaskPaintView::disablePanGesture()
{
    if (m_panGesture) {
        removeGestureRecognizer(m_panGesture.get());
        m_panGesture.reset();
    }
    m_currentPath.reset();
    m_lastTouchedPoint = {};
    m_panState = 0;
}

void MaskPaintView::clear()
{
    m_currentPath.reset();
    m_fullScreenSelected = false;
    m_paths = {};
    setNeedsDisplay();
}

void MaskPaintView::undo()
{
    m_fullScreenSelected = false;
    m_currentPath.reset();
    if (!m_paths.empty()) {
        // A copy is edited and moved in, so m_paths changes in a single assignment; the strokes
        // inside are shared pointers, not duplicates.
        auto paths = m_paths;
        paths.pop_back();
        m_paths = std::move(paths);
    }
    setNeedsDisplay();
}

void MaskPaintView::selectEverything()
{
    if (m_fullScreenSelected)
        return;
    clear();
    m_fullScreenSelected = true;
    // The whole-frame selection is a single filled rectangle the size of the bounds, and it
    // replaces the strokes that clear just removed.
    m_paths = {MivoCreateRectPath(0, 0, float(bounds().width()), float(bounds().height()))};
    setNeedsDisplay();
}

void MaskPaintView::startPanningAtPoint(QPointF point)
{
    tellDelegate([this](MaskPaintViewDelegate& d) { d.willStartPanning(*this); });
    m_lastTouchedPoint = point;
    m_panState = 1;
    // The line is brushSize wide on screen at the current zoom.
    m_currentPath = MivoCGPath::pathWithCGPath({}, m_brushSize / m_zoomScale, m_isCurrentlyErasing, false);
    auto paths = m_paths;
    paths.push_back(m_currentPath);
    m_paths = std::move(paths);
    tellDelegate([this](MaskPaintViewDelegate& d) { d.didStartPanning(*this); });
}

void MaskPaintView::addLineToPoint(QPointF point)
{
    if (!m_currentPath)
        return;
    m_currentPath->addLineToPoint(point);
    m_lastTouchedPoint = point;
    setNeedsDisplay();
}

void MaskPaintView::stopPanning()
{
    // A stroke that never got a line, such as a tap, is removed from m_paths and does not count as
    // a change.
    if (m_currentPath && m_currentPath->isEmpty()) {
        auto paths = m_paths;
        std::erase(paths, m_currentPath);
        m_paths = std::move(paths);
        m_hasChangedInTheLastDraw = false;
    } else {
        // Without an open stroke, as when cancelDemoAnimation calls this after clear, nothing
        // counts as changed.
        m_hasChangedInTheLastDraw = m_currentPath != nullptr;
    }
    m_currentPath.reset();
    m_lastTouchedPoint = {};
    m_panState = 0;
    tellDelegate([this](MaskPaintViewDelegate& d) { d.didStopPanning(*this); });
}

bool MaskPaintView::mayPaint()
{
    // The eraser may cut into a full mask; the brush cannot add to one.
    if (m_isCurrentlyErasing)
        m_fullScreenSelected = false;
    return !m_fullScreenSelected;
}

void MaskPaintView::touchesBegan(const kit::TouchSet& touches)
{
    kit::View::touchesBegan(touches);
    if (panDisabled() || !mayPaint())
        return;
    // A touch during the demo only ends it; painting starts with the next touch.
    if (isDemoing()) {
        cancelDemoAnimation();
        tellDelegate([this](MaskPaintViewDelegate& d) { d.didCancelDemo(*this); });
        return;
    }
    // Only a single touch that is not a double tap opens a stroke here, and only when none is open
    // already.
    if (touches.size() == 1 && touches.front()->tapCount() < 2 && !isPanning())
        startPanningAtPoint(touches.front()->locationInView(this));
    // The flag records whether this batch had several touches, so touchesEnded leaves a
    // multi-touch stroke to the recogniser.
    m_isMultiTouch = touches.size() > 1;
    m_activeTouches.insert(m_activeTouches.end(), touches.begin(), touches.end());
}

void MaskPaintView::removeTouches(const kit::TouchSet& touches)
{
    std::erase_if(m_activeTouches, [&touches](const std::shared_ptr<kit::Touch>& touch) {
        return std::find(touches.begin(), touches.end(), touch) != touches.end();
    });
}

void MaskPaintView::touchesEnded(const kit::TouchSet& touches)
{
    kit::View::touchesEnded(touches);
    if (panDisabled()) {
        m_currentPath.reset();
        m_lastTouchedPoint = {};
        m_panState = 0;
        return;
    }
    // A lone tap that the recogniser never took over ends here.
    if (touches.size() == 1 && touches.front()->tapCount() < 2 && !m_isMultiTouch && m_panState == 1)
        stopPanning();
    removeTouches(touches);
}

void MaskPaintView::touchesCancelled(const kit::TouchSet& touches)
{
    kit::View::touchesCancelled(touches);
    if (panDisabled())
        return;
    removeTouches(touches);
    // Cancellation is reported only when the last tracked touch is gone.
    if (m_activeTouches.empty())
        tellDelegate([this](MaskPaintViewDelegate& d) { d.didCancelPanning(*this); });
}

void MaskPaintView::didPanSelf(kit::GestureRecognizer& recognizer)
{
    if (isDemoing()) {
        cancelDemoAnimation();
        return;
    }
    if (panDisabled() || !mayPaint())
        return;
    // If touchesBegan opened no stroke, for example because the first batch had two touches, the
    // stroke starts at the recogniser's location.
    if (!isPanning())
        startPanningAtPoint(recognizer.locationInView(this));
    // From here on the recogniser owns the stroke, and touchesEnded no longer stops it.
    m_panState = 2;
    switch (recognizer.state()) {
    case kit::GestureRecognizer::State::Began:
        // Began only places the pen at the first touched point; lines come with Changed.
        m_currentPath->moveToPoint(m_lastTouchedPoint);
        break;
    case kit::GestureRecognizer::State::Changed:
        addLineToPoint(recognizer.locationInView(this));
        tellDelegate([this](MaskPaintViewDelegate& d) { d.didPanFinger(*this); });
        break;
    case kit::GestureRecognizer::State::Ended:
        stopPanning();
        break;
    default:
        break;
    }
}

std::shared_ptr<kit::View> MaskPaintView::hitTest(const QPointF& point)
{
    // Any point inside the bounds hits this view itself, never one of its subviews.
    return bounds().contains(point) ? shared_from_this() : nullptr;
}

bool MaskPaintView::pointInside(const QPointF& point) const
{
    // This is true only over a visible, interactive subview with alpha above 0.9, not over the
    // painting surface itself.
    return std::any_of(subviews().begin(), subviews().end(), [&point](const std::shared_ptr<kit::View>& view) {
        return !view->isHidden() && view->alpha() > 0.9 && view->isUserInteractionEnabled()
            && view->frame().contains(point);
    });
}

void MaskPaintView::draw(QPainter& painter, const QRectF& rect)
{
    if (m_paths.empty())
        return;
    std::vector<graphics::Stroke> strokes;
    strokes.reserve(m_paths.size());
    for (const auto& path : m_paths)
        strokes.push_back(path->stroke());
    // The overlay is a layer of its own, so an eraser line clears the overlay and not what lies below the view.
    const QTransform toDevice = painter.combinedTransform();
    // The layer is rasterised at the device scale, the length of the transform's x axis, but never
    // below 1. On a 2x display the layer has twice the rect's size in pixels.
    const double scale = std::max(std::hypot(toDevice.m11(), toDevice.m12()), 1.0);
    QImage layer((rect.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.scale(scale, scale);
        // The rect's top-left is moved to the layer's origin, so only the area being redrawn is
        // rendered.
        layerPainter.translate(-rect.topLeft());
        graphics::drawStrokes(layerPainter, strokes, m_strokePattern);
    }
    painter.drawImage(rect, layer);
}

void MaskPaintView::startDemoAnimation()
{
    // The demo runs at most once per view, because m_didShowDemo is never reset here.
    if (isDemoing() || m_didShowDemo)
        return;
    m_didShowDemo = true;
    clear();
    if (m_demoHandImageView)
        m_demoHandImageView->removeFromSuperview();
    m_demoHandImageView = kit::ImageView::make(kit::Image::named(QStringLiteral("CaptureAssets/Hand.png")));
    addSubview(m_demoHandImageView);
    m_demoState = 1;
    m_demoCurrentCycle = 0;
    m_demoCurrentStep = 0;
    // The demo stroke starts at (80, 80) view points, and the loop extends it from there.
    startPanningAtPoint(QPointF(80, 80));
    internalDemoAnimationLoop();
}

void MaskPaintView::internalDemoAnimationLoop()
{
    if (!isDemoing())
        return;
    // A cycle is 10 steps, after which the direction flips. State 1 moves 3 right and 8 down per
    // step and state 2 moves 8 up, so each leg spans 80 points vertically.
    if (m_demoCurrentStep > 9) {
        m_demoCurrentStep = 0;
        ++m_demoCurrentCycle;
        m_demoState = m_demoState == 1 ? 2 : 1;
    }
    std::weak_ptr<MaskPaintView> weak = std::static_pointer_cast<MaskPaintView>(shared_from_this());
    // Eight cycles of 10 steps at 25 ms take about 2 seconds. The drawing then stays for 1 second
    // before the demo is cancelled and cleared.
    if (m_demoCurrentCycle < 8) {
        const QPointF next = m_lastTouchedPoint + (m_demoState == 1 ? QPointF(3, 8) : QPointF(0, -8));
        // Each step opens a new subpath at the last point and draws a single segment from it.
        if (m_currentPath)
            m_currentPath->moveToPoint(m_lastTouchedPoint);
        addLineToPoint(next);
        // The hand image is placed 10 points left of and 5 points above the pen.
        m_demoHandImageView->setOrigin(next - QPointF(10, 5));
        ++m_demoCurrentStep;
        m_demoTimer = base::after(0.025, [weak] {
            if (auto self = weak.lock())
                self->internalDemoAnimationLoop();
        });
    } else {
        m_demoTimer = base::after(1.0, [weak] {
            if (auto self = weak.lock())
                self->cancelDemoAnimation();
        });
    }
}

void MaskPaintView::cancelDemoAnimation()
{
    if (!isDemoing())
        return;
    m_demoTimer.cancel();
    if (m_demoHandImageView) {
        m_demoHandImageView->removeFromSuperview();
        m_demoHandImageView.reset();
    }
    m_demoState = 0;
    // clear drops the demo's strokes before stopPanning resets the pan state and tells the
    // delegate.
    clear();
    stopPanning();
}
