#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/GestureRecognizer.h"

namespace kit {

// Recognises a number of taps with a number of fingers; fails when a finger travels, when more fingers come
// down, or when the next tap does not begin soon after the last one.
class TapGestureRecognizer : public GestureRecognizer {
public:
    static std::shared_ptr<TapGestureRecognizer> make(int taps = 1, int touches = 1);

    static constexpr double maximumTapInterval = 0.35;   // seconds from one lift to the next touch-down
    static constexpr double allowableMovement = 10;      // points a finger may travel within a tap
    static constexpr double tapSlop = 45;                // points between the taps of one gesture

    int numberOfTapsRequired() const { return m_tapsRequired; }
    void setNumberOfTapsRequired(int taps) { m_tapsRequired = std::max(1, taps); }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = std::max(1, touches); }

protected:
    TapGestureRecognizer(int taps, int touches);

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void reset() override;

private:
    int m_tapsRequired;
    int m_touchesRequired;
    int m_taps = 0;
    int m_fingersThisTap = 0;
    QPointF m_firstLocation;
    QPointF m_tapStart;
    base::TimerHandle m_timeout;
};

}
