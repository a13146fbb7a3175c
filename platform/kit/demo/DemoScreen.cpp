/*
 * Builds the demo screen from its nib with this object as owner, puts the loaded view in a window
 * of the view's own size, and answers the nib's three actions. The Get Started button and a tap on
 * the dimming view both call didTapGetStarted, which toggles the panel.
 */
#include "platform/kit/demo/DemoScreen.h"

#include "platform/kit/TapGestureRecognizer.h"

namespace kit {

const NibOwnerClass<DemoScreen>& DemoScreen::nibOwnerClass()
{
    static const NibOwnerClass<DemoScreen> table = NibOwnerClass<DemoScreen>(QStringLiteral("DemoScreen"))
        .outlet(QStringLiteral("view"), &DemoScreen::m_view)
        .outlet(QStringLiteral("titleLabel"), &DemoScreen::m_titleLabel)
        .outlet(QStringLiteral("preview"), &DemoScreen::m_preview)
        .outlet(QStringLiteral("pictureView"), &DemoScreen::m_pictureView)
        .outlet(QStringLiteral("spinner"), &DemoScreen::m_spinner)
        .outlet(QStringLiteral("likeButton"), &DemoScreen::m_likeButton)
        .outlet(QStringLiteral("soundSwitch"), &DemoScreen::m_soundSwitch)
        .outlet(QStringLiteral("slider"), &DemoScreen::m_slider)
        .outlet(QStringLiteral("progress"), &DemoScreen::m_progress)
        .outlet(QStringLiteral("getStartedButton"), &DemoScreen::m_getStartedButton)
        .outlet(QStringLiteral("dimmingView"), &DemoScreen::m_dimmingView)
        .outlet(QStringLiteral("panel"), &DemoScreen::m_panel)
        .action(QStringLiteral("didTapGetStarted"), &DemoScreen::didTapGetStarted)
        .action(QStringLiteral("didTapLike"), &DemoScreen::didTapLike)
        .action(QStringLiteral("didChangeSlider"), &DemoScreen::didChangeSlider);
    return table;
}

std::shared_ptr<DemoScreen> DemoScreen::make(QString* error)
{
    auto screen = std::shared_ptr<DemoScreen>(new DemoScreen());
    const NibResult result = Nib::load(QStringLiteral("KitDemo"), screen, nibOwnerClass());
    // A nib that loads but sets no view outlet fails too, with its own message.
    if (!result.ok() || !screen->m_view) {
        if (error)
            *error = result.ok() ? QStringLiteral("KitDemo has no view") : result.error;
        return nullptr;
    }
    screen->m_window = Window::make(screen->m_view->frame());
    screen->m_window->addSubview(screen->m_view);

    // A tap on the dimmed screen puts the panel away again.
    auto tap = TapGestureRecognizer::make();
    tap->addTarget(screen, &DemoScreen::didTapGetStarted);
    screen->m_dimmingView->addGestureRecognizer(tap);
    return screen;
}

void DemoScreen::didTapGetStarted()
{
    // The flag flips first, and both the panel's end place and the dimming follow it; the dimming
    // view takes touches only while the panel is up.
    m_panelUp = !m_panelUp;
    m_dimmingView->setUserInteractionEnabled(m_panelUp);
    const QRectF bounds = m_view->bounds();
    animate(panelDuration, [&] {
        QRectF frame = m_panel->frame();
        // Up, the panel's bottom meets the view's bottom; down, its top sits there, just out of
        // sight: with bounds 480 high and a panel 200 high, the top goes to 280 or to 480.
        frame.moveTop(m_panelUp ? bounds.bottom() - frame.height() : bounds.bottom());
        m_panel->setFrame(frame);
        m_dimmingView->setAlpha(m_panelUp ? 0.6 : 0);
    });
}

void DemoScreen::didTapLike(Control& sender)
{
    sender.setSelected(!sender.isSelected());
    // A little bounce on the icon: up, then back.
    auto& icon = static_cast<Button&>(sender).imageView();
    // Grows the icon to 1.3 over 0.12 s, then the completion shrinks it back over another 0.12 s;
    // a button gone by then is skipped.
    animate(0.12, {.curve = AnimationCurve::EaseOut}, [&] { icon.setTransform(QTransform().scale(1.3, 1.3)); },
            [weak = sender.weak_from_this()](bool) {
                if (auto button = std::static_pointer_cast<Button>(weak.lock()))
                    animate(0.12, [&] { button->imageView().setTransform(QTransform()); });
            });
}

void DemoScreen::didChangeSlider(Control& sender)
{
    // The sender must be a Slider; its value goes to the progress bar unchanged.
    m_progress->setProgress(static_cast<Slider&>(sender).value());
}

}
