#pragma once

#include "platform/kit/GestureRecognizer.h"

#include <cstdint>

namespace kit {

// Recognises a quick stroke in one of its directions: far enough along the direction, little across it and
// within a short time; fails on a stroke that is too slow or goes another way.
class SwipeGestureRecognizer : public GestureRecognizer {
public:
    enum Direction : std::uint8_t { Right = 1, Left = 2, Up = 4, Down = 8 };

    static std::shared_ptr<SwipeGestureRecognizer> make(unsigned directions = Right);

    static constexpr double minimumDistance = 30;   // points along the direction
    static constexpr double maximumDuration = 0.5;  // seconds from touch-down

    unsigned direction() const { return m_directions; }
    void setDirection(unsigned directions) { m_directions = directions; }
    int numberOfTouchesRequired() const { return m_touchesRequired; }
    void setNumberOfTouchesRequired(int touches) { m_touchesRequired = std::max(1, touches); }

protected:
    explicit SwipeGestureRecognizer(unsigned directions);

    void touchesBegan(const TouchSet& touches) override;
    void touchesMoved(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;

private:
    unsigned m_directions;
    int m_touchesRequired = 1;
    QPointF m_start;
    double m_startTime = 0;
};

}
