#pragma once

#include "platform/kit/View.h"

#include <functional>
#include <memory>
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

// A root view in place of `old` (its frame and colour) whose only content fills it at every size, moved by `shift`.
inline std::shared_ptr<ScreenRootView> MivoMakeRootFilledBy(const kit::View& old, const std::shared_ptr<kit::View>& content,
                                                            QPointF shift = {})
{
    std::weak_ptr<kit::View> weakContent = content;
    auto root = std::make_shared<ScreenRootView>(old.frame(), [weakContent, shift] {
        if (auto view = weakContent.lock(); view && view->superview())
            view->setFrame(view->superview()->bounds().translated(shift));
    });
    root->setBackgroundColor(old.backgroundColor());
    content->removeFromSuperview();
    root->addSubview(content);
    return root;
}
