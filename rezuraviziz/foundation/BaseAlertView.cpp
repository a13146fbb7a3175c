/*
 * Puts the alert over the key window and takes it away again, each through one animation during
 * which m_animating is true. show fills the screen, attaches the alert to the key window when
 * there is one and ends any editing; its completion clears the flag and brings the alert to the
 * front. dismiss fades the alert out and detaches it.
 */
#include "rezuraviziz/foundation/BaseAlertView.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/MivoLook.h"

void BaseAlertView::show()
{
    setFrame(QRectF(QPointF(0, 0), MivoGetScreenSize()));
    m_animating = true;
    setAlpha(0);
    setTransform(QTransform::fromScale(1.15, 1.15));
    auto window = kit::Window::keyWindow();
    if (window) {
        window->addSubview(shared_from_this());
        // Ending editing sends any keyboard away.
        if (kit::View* responder = window->firstResponder())
            responder->resignFirstResponder();
    }
    std::weak_ptr<kit::View> weakSelf = shared_from_this();
    kit::animate(showDuration, kit::AnimationOptions {0, kit::AnimationCurve::EaseIn}, [this] {
        setAlpha(1);
        setTransform(QTransform());
    }, [weakSelf](bool) {
        // Weak, so the completion does nothing once the alert has been freed.
        auto self = std::static_pointer_cast<BaseAlertView>(weakSelf.lock());
        if (!self)
            return;
        self->m_animating = false;
        if (auto* window = self->window())
            window->bringSubviewToFront(self.get());
    });
}

void BaseAlertView::dismiss()
{
    m_animating = true;
    // Held strongly so the alert stays alive until its completion removes it.
    auto self = std::static_pointer_cast<BaseAlertView>(shared_from_this());
    kit::animate(dismissDuration, kit::AnimationOptions {0, kit::AnimationCurve::EaseIn}, [this] { setAlpha(0); },
                 [self](bool) {
                     self->removeFromSuperview();
                     self->m_animating = false;
                 });
}
