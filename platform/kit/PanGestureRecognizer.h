#pragma once

#include "platform/kit/GestureRecognizer.h"

#include <climits>
#include <deque>

namespace kit {

// Begins once the fingers have travelled a few points and follows them: translation is the travel of their
// centroid since touch-down (or since it was last set), velocity its recent speed in points per second.
class PanGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<PanGestureRecognizer> make();

    static constexpr double hysteresis = 10;   // points of travel before the pan begins

    int minimumNumberOfTouches() const { return m_minimumTouches; }
    void setMinimumNumberOfTouches(int touches) { m_minimumTouches = std::max(1, touches); }
    int maximumNumberOfTouches() const { return m_maximumTouches; }
    void setMaximumNumberOfTouches(int touches) { m_maximumTouches = std::max(1, touches); }

    // In view's coordinate space (nullptr: the window's).
    QPointF translationInView(const View* view) const;
    void setTranslation(const QPointF& translation, const View* view);
    QPointF velocityInView(const View* view) const;

protected:
    PanGestureRecognizer() = default;

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void reset() override;

private:
    struct Sample {
        double time;
        QPointF location;
    };

    void restartFromCentroid();

    int m_minimumTouches = 1;
    int m_maximumTouches = INT_MAX;
    QPointF m_origin;          // window point where translation is zero
    QPointF m_lastCentroid;
    QPointF m_offset;          // accumulated travel of earlier finger sets
    int m_touchCount = 0;
    std::deque<Sample> m_samples;
};

}
