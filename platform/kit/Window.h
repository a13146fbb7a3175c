#pragma once

#include "platform/kit/Touch.h"
#include "platform/kit/View.h"

#include <QImage>
#include <QKeyEvent>
#include <QString>

#include <map>
#include <memory>

namespace kit {

class WindowHost;

// The root of a view tree. It paints the tree into an image (offscreen in tests, or into a window on a desktop),
// turns input into touches delivered through the gesture recognisers to the touched views, and sends keys to
// its first responder. Coordinates of input are window points.
class Window : public View {
public:
    static std::shared_ptr<Window> make(const QRectF& frame = QRectF(0, 0, 320, 480));
    ~Window() override;

    // Lays out what needs it and paints the whole tree at scale device pixels per point.
    QImage render(double scale = 2.0);
    bool renderToFile(const QString& path, double scale = 2.0);

    // Opens a desktop window that shows the tree at scale pixels per point: the mouse acts as one finger and keys
    // go to the first responder. Closing it hides it.
    void show(double scale = 2.0);
    void hide();
    bool isShown() const;

    // Input. A touch is named by id from its beginning to its end or cancellation.
    void touchBegan(int id, const QPointF& point);
    void touchMoved(int id, const QPointF& point);
    void touchEnded(int id, const QPointF& point);
    void touchCancelled(int id);
    // A touch down and up at point.
    void tap(const QPointF& point);
    // Sends the key to the first responder and along its chain; true when someone accepted it.
    bool sendKey(QKeyEvent& event);

    View* firstResponder() const { return m_firstResponder; }

private:
    friend class View;
    friend class GestureRecognizer;

    explicit Window(const QRectF& frame);

    void scheduleDisplay();
    bool makeFirstResponder(View* view);
    void clearFirstResponder() { m_firstResponder = nullptr; }
    void viewWillLeave(View& view);

    void dispatch(const std::shared_ptr<Touch>& touch, TouchPhase phase);
    void deliverToView(Touch& touch, TouchPhase phase);
    void withhold(Touch& touch);
    void releaseIfUndelayed(Touch& touch);

    View* m_firstResponder = nullptr;
    std::map<int, std::shared_ptr<Touch>> m_touches;
    double m_lastTapTime = -1e9;
    QPointF m_lastTapLocation;
    int m_lastTapCount = 0;
    std::unique_ptr<WindowHost> m_host;
};

}
