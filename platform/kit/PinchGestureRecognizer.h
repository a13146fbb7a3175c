#pragma once

#include "platform/kit/GestureRecognizer.h"

namespace kit {

// Follows two fingers: scale is their distance relative to the distance when the pinch began (or to the scale
// set last), velocity its change per second.
class PinchGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<PinchGestureRecognizer> make();

    static constexpr double hysteresis = 8;   // points the distance must change before the pinch begins

    double scale() const { return m_scale; }
    void setScale(double scale);
    double velocity() const { return m_velocity; }

protected:
    PinchGestureRecognizer() = default;

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void reset() override;

private:
    double distance() const;

    double m_initialDistance = 0;
    double m_baseScale = 1;
    double m_scale = 1;
    double m_velocity = 0;
    double m_lastTime = 0;
};

}
