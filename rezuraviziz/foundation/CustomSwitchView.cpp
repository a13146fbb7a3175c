/*
 * A 77 by 27 switch drawn by four image views, the on and off backgrounds and handles, whose
 * images follow m_type. A tap on the switch or on any of its image views toggles it, and a swipe
 * toggles it only toward the swipe's direction. setOn redraws through updateSwitch, which slides
 * the views on a temporary strip and puts them back when the slide ends. A user toggle schedules a
 * delegate call after notificationDelay, and each further toggle restarts that wait.
 * deliverPendingChange fires the call at once when hasPendingChange reports one.
 */
#include "rezuraviziz/foundation/CustomSwitchView.h"

#include "platform/kit/Animation.h"
#include "platform/kit/SwipeGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"

#include <optional>

CustomSwitchView::CustomSwitchView() : kit::View(QRectF(0, 0, 77, 27)) {}

CustomSwitchView::~CustomSwitchView()
{
    // Drops any delegate call still waiting.
    m_notification.cancel();
}

std::shared_ptr<CustomSwitchView> CustomSwitchView::customSwitchViewWithType(int type)
{
    std::shared_ptr<CustomSwitchView> view(new CustomSwitchView());
    // setUp runs after construction because it calls shared_from_this, which needs the shared_ptr
    // made here.
    view->setUp(type);
    return view;
}

void CustomSwitchView::addTapRecognizer(kit::View& view)
{
    auto tap = kit::TapGestureRecognizer::make(1, 1);
    std::weak_ptr<CustomSwitchView> weak = std::static_pointer_cast<CustomSwitchView>(shared_from_this());
    // Only a fully recognized tap toggles the switch. The weak capture keeps the recognizer from
    // holding the switch alive.
    tap->addAction([weak](kit::GestureRecognizer& recognizer) {
        if (recognizer.state() != kit::GestureRecognizer::Recognized)
            return;
        if (auto self = weak.lock())
            self->handleDidTapSelf();
    }, weak);
    view.addGestureRecognizer(tap);
}

void CustomSwitchView::setUp(int type)
{
    m_type = type;
    setClipsToBounds(true);
    setBackgroundColor(Qt::transparent);
    setCornerRadius(12.5);
    setUserInteractionEnabled(true);
    addTapRecognizer(*this);
    std::weak_ptr<CustomSwitchView> weak = std::static_pointer_cast<CustomSwitchView>(shared_from_this());
    for (const auto& [direction, left] : {std::pair{kit::SwipeGestureRecognizer::Left, true},
                                          std::pair{kit::SwipeGestureRecognizer::Right, false}}) {
        auto swipe = kit::SwipeGestureRecognizer::make(direction);
        swipe->addAction([weak, left = left](kit::GestureRecognizer& recognizer) {
            auto self = weak.lock();
            if (!self || recognizer.state() != kit::GestureRecognizer::Recognized)
                return;
            // A left swipe can only turn the switch off and a right swipe can only turn it on,
            // since each handler toggles just from the opposite state.
            left ? self->handleDidSwipeLeftSelf() : self->handleDidSwipeRightSelf();
        }, weak);
        addGestureRecognizer(swipe);
    }
    const QSizeF size = bounds().size();
    const auto imageView = [&](const QRectF& frame, double alpha) {
        auto view = kit::ImageView::make(frame);
        view->setBackgroundColor(Qt::transparent);
        view->setAlpha(alpha);
        view->setUserInteractionEnabled(true);
        addSubview(view);
        addTapRecognizer(*view);
        return view;
    };
    // Off views start visible and on views start hidden. The handle is 28 square; for the on side
    // it is centred at (63, 13.5) and spans x 49 to 77, and for the off side it is moved to x 1.
    m_onBgImageView = imageView(QRectF(QPointF(0, 0), size), 0);
    QRectF handle(0, 0, 28, 28);
    handle.moveCenter(QPointF(size.width() - 14, size.height() / 2));
    m_onHandleImageView = imageView(handle, 0);
    m_offBgImageView = imageView(QRectF(QPointF(0, 0), size), 1);
    handle.moveLeft(1);
    m_offHandleImageView = imageView(handle, 1);
    updateAppearance();
}

kit::Image CustomSwitchView::onBgImage() const
{
    switch (m_type) {
    case 1: return kit::Image::named(QStringLiteral("SettingsAssets/SwitchOnFacebook.png"));
    case 2: return kit::Image::named(QStringLiteral("SettingsAssets/SwitchOnTwitter.png"));
    case 3: return kit::Image::named(QStringLiteral("SettingsAssets/SwitchOnTumblr.png"));
    case 4: return kit::Image::named(QStringLiteral("SettingsAssets/SwitchOnKelmora.png"));
    // Any other type gives an empty on background.
    default: return {};
    }
}

kit::Image CustomSwitchView::offBgImage() const { return kit::Image::named(QStringLiteral("SettingsAssets/SwitchOff.png")); }
kit::Image CustomSwitchView::onHandleImage() const { return kit::Image::named(QStringLiteral("SettingsAssets/SwitchHandleOn.png")); }
kit::Image CustomSwitchView::offHandleImage() const { return kit::Image::named(QStringLiteral("SettingsAssets/SwitchHandleOff.png")); }

void CustomSwitchView::updateAppearance()
{
    m_onBgImageView->setImage(onBgImage());
    m_offBgImageView->setImage(offBgImage());
    m_onHandleImageView->setImage(onHandleImage());
    m_offHandleImageView->setImage(offHandleImage());
}

void CustomSwitchView::setType(int type)
{
    m_type = type;
    updateAppearance();
}

void CustomSwitchView::setOn(bool on)
{
    // An unchanged value returns early, so updateSwitch runs only on a real change. Without a tap,
    // m_isAnimatingChanges stays false and the redraw takes zero time.
    if (on == m_on)
        return;
    m_on = on;
    updateSwitch();
}

void CustomSwitchView::handleDidTapSelf()
{
    // Taps during a slide are dropped.
    if (m_isUpdatingApppearance)
        return;
    m_isAnimatingChanges = true;
    setOn(!m_on);
    std::weak_ptr<CustomSwitchView> weak = std::static_pointer_cast<CustomSwitchView>(shared_from_this());
    // Each toggle restarts the wait, so quick taps end in one delegate call, which sees whatever
    // state the switch then holds.
    m_notification.cancel();
    m_notification = base::after(notificationDelay, [weak] {
        if (auto self = weak.lock())
            self->delayedNotification();
    });
}

void CustomSwitchView::handleDidSwipeLeftSelf()
{
    if (m_on)
        handleDidTapSelf();
}

void CustomSwitchView::handleDidSwipeRightSelf()
{
    if (!m_on)
        handleDidTapSelf();
}

void CustomSwitchView::deliverPendingChange()
{
    if (!hasPendingChange())
        return;
    // Cancelled before delivering, so the timer does not call the delegate a second time.
    m_notification.cancel();
    delayedNotification();
}

void CustomSwitchView::delayedNotification()
{
    if (auto delegate = m_delegate.lock())
        delegate->valueDidChangeForCustomSwitchView(*this);
}

void CustomSwitchView::updateSwitch()
{
    // Re-entry during a slide is skipped; the completion below catches up with any change made
    // meanwhile.
    if (m_isUpdatingApppearance)
        return;
    m_isUpdatingApppearance = true;
    const double w = bounds().width(), h = bounds().height();
    // The strip holds the two backgrounds side by side, overlapping by one handle width: 2 * 77 -
    // 28 = 126 wide.
    auto strip = kit::View::make(QRectF(0, 0, 2 * w - 28, h));
    strip->setBackgroundColor(Qt::transparent);
    strip->setCornerRadius(cornerRadius());
    strip->setClipsToBounds(true);
    const bool turningOn = m_on;
    const auto place = [&](const std::shared_ptr<kit::ImageView>& view, double left) {
        QRectF frame = view->frame();
        frame.moveLeft(left);
        view->setFrame(frame);
        strip->addSubview(view);
    };
    // Turning on, the strip starts at x -49, so the off background and the on handle, both at
    // strip x 49, show at x 0 where the off look was. Sliding the strip to 0 brings the on
    // background in and moves the handle to x 49 to 77.
    if (turningOn) {
        place(m_offBgImageView, strip->bounds().width() - m_offBgImageView->frame().width());
        place(m_onBgImageView, 0);
        place(m_onHandleImageView, strip->bounds().width() - w + 28 - m_onHandleImageView->frame().width());
        strip->setOrigin(QPointF(28 - w, 0));
        m_onBgImageView->setAlpha(1);
        m_onHandleImageView->setAlpha(1);
        m_offHandleImageView->setAlpha(0);
    } else {
        // Turning off, the strip starts at 0 with the off background and off handle at strip x 49.
        // Moving its right edge to 77 shifts the strip to -49, so they end at x 0.
        place(m_onBgImageView, 0);
        place(m_offBgImageView, w - 28);
        place(m_offHandleImageView, m_offBgImageView->frame().left());
        strip->setOrigin(QPointF(0, 0));
        m_offBgImageView->setAlpha(1);
        m_offHandleImageView->setAlpha(1);
        m_onHandleImageView->setAlpha(0);
    }
    addSubview(strip);
    std::weak_ptr<CustomSwitchView> weak = std::static_pointer_cast<CustomSwitchView>(shared_from_this());
    kit::animate(m_isAnimatingChanges ? slideDuration : 0.0, [&] {
        QRectF frame = strip->frame();
        if (turningOn)
            frame.moveLeft(0);
        else
            frame.moveRight(w);
        strip->setFrame(frame);
    }, [weak, strip, turningOn](bool) {
        auto self = weak.lock();
        if (!self)
            return;
        // The views go back onto the switch, keeping the frames they had in the strip.
        const auto putBack = [&](const std::shared_ptr<kit::ImageView>& view, std::optional<double> left = {}) {
            QRectF frame = view->frame();
            if (left)
                frame.moveLeft(*left);
            self->addSubview(view);
            view->setFrame(frame);
        };
        if (turningOn) {
            putBack(self->m_offBgImageView);
            putBack(self->m_onBgImageView);
            putBack(self->m_onHandleImageView);
        } else {
            putBack(self->m_onBgImageView);
            // The off views return at x 0 rather than at their strip positions.
            putBack(self->m_offBgImageView, 0.0);
            putBack(self->m_offHandleImageView, 0.0);
        }
        strip->removeFromSuperview();
        self->m_isUpdatingApppearance = false;
        self->m_isAnimatingChanges = false;
        // A program may have set the switch back while it slid (a login that failed at once): draw where it is
        // now, so it never shows a state it does not hold.
        if (self->m_on != turningOn)
            self->updateSwitch();
    });
}

bool CustomSwitchView::pointInside(const QPointF& point) const
{
    // Touches count up to 10 points outside the bounds: x -10 to 87 and y -10 to 37 for the 77 by
    // 27 switch.
    return bounds().adjusted(-10, -10, 10, 10).contains(point);
}
