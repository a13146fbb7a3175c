#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/View.h"

#include <memory>

class CustomSwitchView;

class CustomSwitchViewDelegate {
public:
    virtual ~CustomSwitchViewDelegate() = default;
    virtual void valueDidChangeForCustomSwitchView(CustomSwitchView&) {}
};

// The on/off switch of the settings rows, 77 x 27 points drawn from images: the "on" background shows the
// network the row is about (1 Facebook, 2 Twitter, 3 Tumblr, 4 the app's own service). A tap, or a swipe
// towards the other state, turns it with a 0.25 s slide and tells the delegate 0.2 s after the gesture; a
// change made by a program shows at once and is not reported.
class CustomSwitchView final : public kit::View {
public:
    static constexpr double slideDuration = 0.25;
    static constexpr double notificationDelay = 0.2;

    static std::shared_ptr<CustomSwitchView> customSwitchViewWithType(int type);
    ~CustomSwitchView() override;

    bool on() const { return m_on; }
    void setOn(bool on);
    int type() const { return m_type; }
    void setType(int type);
    void setDelegate(std::weak_ptr<CustomSwitchViewDelegate> delegate) { m_delegate = std::move(delegate); }

    bool isAnimatingChanges() const { return m_isAnimatingChanges; }
    bool isUpdatingApppearance() const { return m_isUpdatingApppearance; }
    // A change by the person that the delegate has not heard of yet.
    bool hasPendingChange() const { return m_notification.isActive(); }
    // Tells the delegate of a pending change now; the list that shows the switch is about to hand its rows out
    // anew, and the change belongs to the row the person saw.
    void deliverPendingChange();

    kit::ImageView& onBgImageView() const { return *m_onBgImageView; }
    kit::ImageView& offBgImageView() const { return *m_offBgImageView; }
    kit::ImageView& onHandleImageView() const { return *m_onHandleImageView; }
    kit::ImageView& offHandleImageView() const { return *m_offHandleImageView; }

    kit::Image onBgImage() const;
    kit::Image offBgImage() const;
    kit::Image onHandleImage() const;
    kit::Image offHandleImage() const;

    void updateAppearance();
    void handleDidTapSelf();
    void handleDidSwipeLeftSelf();
    void handleDidSwipeRightSelf();

    // The touch area reaches 10 points beyond the bounds.
    bool pointInside(const QPointF& point) const override;

private:
    CustomSwitchView();
    void setUp(int type);
    void updateSwitch();
    void delayedNotification();
    void addTapRecognizer(kit::View& view);

    bool m_on = false;
    int m_type = 0;
    bool m_isAnimatingChanges = false;
    bool m_isUpdatingApppearance = false;
    std::weak_ptr<CustomSwitchViewDelegate> m_delegate;
    std::shared_ptr<kit::ImageView> m_onBgImageView;
    std::shared_ptr<kit::ImageView> m_offBgImageView;
    std::shared_ptr<kit::ImageView> m_onHandleImageView;
    std::shared_ptr<kit::ImageView> m_offHandleImageView;
    base::TimerHandle m_notification;
};
