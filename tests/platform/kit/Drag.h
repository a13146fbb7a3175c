#pragma once

#include "platform/kit/Window.h"

#include <functional>

// A finger that goes down at from, moves to to in even steps over the given seconds of the test's clock
// (advance moves it), and lifts there.
inline void drag(kit::Window& window, const std::function<void(double)>& advance, const QPointF& from, const QPointF& to,
                 double seconds, int steps)
{
    window.touchBegan(0, from);
    for (int i = 1; i <= steps; ++i) {
        advance(seconds / steps);
        window.touchMoved(0, from + (to - from) * (double(i) / steps));
    }
    window.touchEnded(0, to);
}
