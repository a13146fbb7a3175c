#pragma once

#include <QPointF>
#include <QtCore/qnamespace.h>

#include <memory>
#include <vector>

namespace kit {

class GestureRecognizer;
class View;
class Window;

class Touch;
using TouchSet = std::vector<std::shared_ptr<Touch>>;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

// One finger on the screen, from touch-down to lift. Locations are kept in window coordinates and converted
// on request, so they follow the views' current geometry.
class Touch : public std::enable_shared_from_this<Touch> {
public:
    TouchPhase phase() const { return m_phase; }
    int tapCount() const { return m_tapCount; }
    // The keys held when the touch went down (a desktop's shift + click extends a selection).
    Qt::KeyboardModifiers modifiers() const { return m_modifiers; }
    double timestamp() const { return m_timestamp; }

    // The view the touch went down in; kept alive for the touch's life.
    View* view() const { return m_view.get(); }
    Window* window() const { return m_window; }

    // In view's coordinates; nullptr gives window coordinates.
    QPointF locationInView(const View* view) const;
    QPointF previousLocationInView(const View* view) const;

    // The recognisers the touch is delivered to, from the touched view up to the window.
    const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return m_recognizers; }

private:
    friend class Window;
    friend class GestureRecognizer;

    enum class Delivery { Direct, Delayed, Withheld };

    int m_id = 0;
    TouchPhase m_phase = TouchPhase::Began;
    int m_tapCount = 1;
    Qt::KeyboardModifiers m_modifiers;
    double m_timestamp = 0;
    QPointF m_location;
    QPointF m_previousLocation;
    std::shared_ptr<View> m_view;
    Window* m_window = nullptr;
    std::vector<std::shared_ptr<GestureRecognizer>> m_recognizers;

    // Whether the touched view hears the touch: at once, after the recognisers that delay it have failed, or
    // never (a recogniser took it).
    Delivery m_delivery = Delivery::Direct;
    std::vector<TouchPhase> m_delayedPhases;
    bool m_viewBegan = false;
};

}
