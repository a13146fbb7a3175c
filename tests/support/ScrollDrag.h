#pragma once

#include "platform/kit/PanGestureRecognizer.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/Window.h"
#include "tests/support/Tap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

// A finger on a scroll view, through its window, that scrolls it as a user does: down on the view (at from, in
// the view's own coordinates; its middle by default) and at once past the pan's threshold, which moves nothing;
// then each scrollBy moves the content by the given change (positive y: towards the end) as far as the edges let
// it, the finger travelling against it. lift() holds the finger still and lifts it, so that nothing is thrown;
// the destructor lifts a finger still down. advance moves the test's clock (each move takes some hundredths of a
// second of it). Fails the test when something else lies under the finger where it goes down.
class FingerOnScroll {
public:
    FingerOnScroll(kit::ScrollView& scroll, std::function<void(double)> advance, QPointF direction = {0, -1},
                   std::optional<QPointF> from = std::nullopt)
        : m_advance(std::move(advance))
    {
        const QPointF down = fingerDownOn(scroll, from.value_or(scroll.bounds().center()), 0);
        m_window = scroll.window();
        if (!m_window || ::testing::Test::HasFailure())
            return;
        m_at = down;
        moveFinger(direction * (kit::PanGestureRecognizer::hysteresis + 1), 1);
    }
    ~FingerOnScroll() { lift(); }
    FingerOnScroll(const FingerOnScroll&) = delete;
    FingerOnScroll& operator=(const FingerOnScroll&) = delete;

    void scrollBy(const QPointF& change) { moveFinger(-change, 8); }

    void lift()
    {
        if (!m_window)
            return;
        m_advance(0.15);   // longer than the pan's look back at the finger's speed
        m_window->touchMoved(0, m_at);
        m_window->touchEnded(0, m_at);
        m_window = nullptr;
    }

private:
    void moveFinger(const QPointF& by, int steps)
    {
        if (!m_window)
            return;
        const QPointF start = m_at;
        for (int i = 1; i <= steps; ++i) {
            m_advance(0.02);
            m_at = start + by * (double(i) / steps);
            m_window->touchMoved(0, m_at);
        }
    }

    std::function<void(double)> m_advance;
    kit::Window* m_window = nullptr;
    QPointF m_at;
};

// Scrolls scroll until its content offset is offset (as far as the edges let it) with a finger dragged through its
// window, as FingerOnScroll does; a way longer than most of the view goes in several drags, each from where the
// finger has room for it, and each measured from where the content is once the finger holds it.
inline void dragScrollTo(kit::ScrollView& scroll, const QPointF& offset, const std::function<void(double)>& advance)
{
    const double most = std::max(1.0, std::min(scroll.bounds().width(), scroll.bounds().height()) * 0.6);
    const auto partOfTheWay = [&] {
        const QPointF change = offset - scroll.contentOffset();
        const double length = std::hypot(change.x(), change.y());
        return length > most ? change * (most / length) : change;
    };
    double left = std::numeric_limits<double>::max();
    while (!::testing::Test::HasFatalFailure()) {
        const QPointF part = partOfTheWay();
        const double length = std::hypot(part.x(), part.y());
        if (length < 0.01 || length >= left)
            return;   // there, or an edge holds the content where it is
        left = std::hypot((offset - scroll.contentOffset()).x(), (offset - scroll.contentOffset()).y());
        const QPointF direction = -part / length;
        const QPointF threshold = direction * (kit::PanGestureRecognizer::hysteresis + 1);
        FingerOnScroll finger(scroll, advance, direction, scroll.bounds().center() - (threshold - part) / 2);
        finger.scrollBy(partOfTheWay());
    }
}
