#pragma once

#include "platform/kit/View.h"

#include <functional>
#include <utility>

// A screen's root view that hands each of its layout passes to the screen, so that the screen's views follow the
// size its container gives the root (a navigation bar taking its part, the keyboard's bar moving) at any time.
class ScreenRootView final : public kit::View {
public:
    ScreenRootView(const QRectF& frame, std::function<void()> layout) : kit::View(frame), m_layout(std::move(layout)) {}

protected:
    void layoutSubviews() override
    {
        kit::View::layoutSubviews();
        if (m_layout)
            m_layout();
    }

private:
    std::function<void()> m_layout;
};
