#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/View.h"
#include "rezuraviziz/engine/MivoCGPath.h"

#include <QBrush>
#include <QPointF>

#include <memory>
#include <vector>

namespace kit {
class GestureRecognizer;
class ImageView;
class PanGestureRecognizer;
}

class MaskPaintView;

// The host's view of the painter; every callback is optional.
class MaskPaintViewDelegate {
public:
    virtual ~MaskPaintViewDelegate() = default;
    virtual void willStartPanning(MaskPaintView&) {}
    virtual void didStartPanning(MaskPaintView&) {}
    virtual void didPanFinger(MaskPaintView&) {}
    virtual void didStopPanning(MaskPaintView&) {}
    virtual void didCancelPanning(MaskPaintView&) {}
    virtual void didCancelDemo(MaskPaintView&) {}
};

// A transparent view over the still frame on which one finger paints the moving part of a cine. What is
// painted is kept as an ordered list of strokes (brush lines, eraser lines, or one fill of the whole view)
// and shown as a textured overlay. Main thread only.
class MaskPaintView : public kit::View {
public:
    static std::shared_ptr<MaskPaintView> make(const QRectF& frame);
    ~MaskPaintView() override;

    // The mask in drawing order; the list is replaced, never changed in place, except that the current
    // stroke grows while the finger moves.
    const std::vector<std::shared_ptr<MivoCGPath>>& paths() const { return m_paths; }
    const std::shared_ptr<MivoCGPath>& currentPath() const { return m_currentPath; }
    QPointF lastTouchedPoint() const { return m_lastTouchedPoint; }

    float brushSize() const { return m_brushSize; }
    void setBrushSize(float brushSize) { m_brushSize = brushSize; }
    bool isCurrentlyErasing() const { return m_isCurrentlyErasing; }
    void setIsCurrentlyErasing(bool erasing) { m_isCurrentlyErasing = erasing; }
    float zoomScale() const { return m_zoomScale; }
    void setZoomScale(float zoomScale) { m_zoomScale = zoomScale; }

    // 0 idle, 1 a stroke has started, 2 the pan recogniser is moving it.
    int panState() const { return m_panState; }
    bool isPanning() const { return m_panState == 1 || m_panState == 2; }
    bool panDisabled() const { return !m_panGesture; }
    bool fullScreenSelected() const { return m_fullScreenSelected; }
    bool hasChangedInTheLastDraw() const { return m_hasChangedInTheLastDraw; }
    bool isMultiTouch() const { return m_isMultiTouch; }
    int activeTouchCount() const { return int(m_activeTouches.size()); }

    void setDelegate(std::weak_ptr<MaskPaintViewDelegate> delegate) { m_delegate = std::move(delegate); }

    void enablePanGesture();
    // Turns painting off; a stroke in progress stays as far as it was drawn, and no callback is sent.
    void disablePanGesture();

    void clear();
    void undo();
    // The mask becomes one fill stroke over the whole view.
    void selectEverything();
    // Ends the current stroke; a stroke without any line is dropped.
    void stopPanning();

    // A hand paints a zig-zag once in this view's life, then the stroke is removed again.
    void startDemoAnimation();
    void cancelDemoAnimation();
    bool isDemoing() const { return m_demoState != 0; }
    int demoState() const { return m_demoState; }
    int demoCurrentCycle() const { return m_demoCurrentCycle; }
    int demoCurrentStep() const { return m_demoCurrentStep; }
    bool didShowDemo() const { return m_didShowDemo; }
    const std::shared_ptr<kit::ImageView>& demoHandImageView() const { return m_demoHandImageView; }

    void touchesBegan(const kit::TouchSet& touches) override;
    void touchesEnded(const kit::TouchSet& touches) override;
    void touchesCancelled(const kit::TouchSet& touches) override;
    // Every point of the view's own area lands on the view itself, so its subviews (the demo hand) never
    // take touches.
    std::shared_ptr<kit::View> hitTest(const QPointF& point) override;
    // Only a point over a visible, interactive subview is inside.
    bool pointInside(const QPointF& point) const override;

protected:
    explicit MaskPaintView(const QRectF& frame);

    void draw(QPainter& painter, const QRectF& rect) override;

private:
    void didPanSelf(kit::GestureRecognizer& recognizer);
    // Leaves a full mask when erasing; false while the mask is full.
    bool mayPaint();
    void startPanningAtPoint(QPointF point);
    void addLineToPoint(QPointF point);
    void internalDemoAnimationLoop();
    void removeTouches(const kit::TouchSet& touches);
    template<class Callback>
    void tellDelegate(Callback callback);

    std::vector<std::shared_ptr<MivoCGPath>> m_paths;
    std::shared_ptr<MivoCGPath> m_currentPath;
    QPointF m_lastTouchedPoint;
    float m_brushSize = 30.0f;
    bool m_isCurrentlyErasing = false;
    float m_zoomScale = 1.0f;
    int m_panState = 0;
    std::shared_ptr<kit::PanGestureRecognizer> m_panGesture;
    bool m_fullScreenSelected = false;
    bool m_hasChangedInTheLastDraw = false;
    kit::TouchSet m_activeTouches;
    bool m_isMultiTouch = false;
    int m_demoState = 0;
    int m_demoCurrentCycle = 0;
    int m_demoCurrentStep = 0;
    bool m_didShowDemo = false;
    std::shared_ptr<kit::ImageView> m_demoHandImageView;
    base::TimerHandle m_demoTimer;
    QBrush m_strokePattern;
    std::weak_ptr<MaskPaintViewDelegate> m_delegate;
};
