#pragma once

#include "platform/kit/View.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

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

// A root view in place of `old` (its frame and colour) holding `parts` (null ones skipped; a copy, so that they may
// be `old`'s own subviews), each taken from where it was, in order; each of its layout passes runs `layout`.
inline std::shared_ptr<ScreenRootView> MivoMakeRootLaidOutBy(const kit::View& old,
                                                             std::vector<std::shared_ptr<kit::View>> parts,
                                                             std::function<void()> layout)
{
    auto root = std::make_shared<ScreenRootView>(old.frame(), std::move(layout));
    root->setBackgroundColor(old.backgroundColor());
    for (const auto& part : parts) {
        if (!part)
            continue;
        part->removeFromSuperview();
        root->addSubview(part);
    }
    return root;
}

// Puts a root in place of the view `screen` has loaded (its frame, colour and subviews) whose every layout pass runs
// `layout` on the screen while the screen lives: the screen's views follow each size its container gives it. Passes
// come at any time (a subview added, a bar shown again), so `layout` fits views to the size and keeps each in the state
// the screen's appearance and actions left it (a panel up, a bar away), never deciding that state itself.
template<class Screen>
void MivoLayOutScreenInItsRoot(Screen& screen, std::function<void(Screen&)> layout)
{
    std::weak_ptr<Screen> weak = std::static_pointer_cast<Screen>(screen.shared_from_this());
    const auto content = screen.view();
    screen.setView(MivoMakeRootLaidOutBy(*content, content->subviews(), [weak, layout = std::move(layout)] {
        if (auto live = weak.lock())
            layout(*live);
    }));
}

// A root view in place of `old` (its frame and colour) whose only content fills it at every size, moved by `shift`.
inline std::shared_ptr<ScreenRootView> MivoMakeRootFilledBy(const kit::View& old, const std::shared_ptr<kit::View>& content,
                                                            QPointF shift = {})
{
    std::weak_ptr<kit::View> weakContent = content;
    return MivoMakeRootLaidOutBy(old, {content}, [weakContent, shift] {
        if (auto view = weakContent.lock(); view && view->superview())
            view->setFrame(view->superview()->bounds().translated(shift));
    });
}
