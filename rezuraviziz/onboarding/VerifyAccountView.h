#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/foundation/NibHostView.h"

#include <memory>

// Cuts a clear 30-point circle around circleCenter out of a dimmed layer: the spotlight on the verified badge.
class VerifyAccountCircleView final : public kit::View {
public:
    static std::shared_ptr<VerifyAccountCircleView> make(const QRectF& frame);
    QPointF circleCenter() const { return m_circleCenter; }
    void setCircleCenter(const QPointF& center);

protected:
    void draw(QPainter& painter, const QRectF& rect) override;

private:
    explicit VerifyAccountCircleView(const QRectF& frame) : kit::View(frame) {}
    QPointF m_circleCenter;
};

// A full-screen overlay, "Verify your Account", with the signed-in user's picture and name and the verified badge
// in a spotlight; Verify sends the service's verification number a text message naming the user's id, when this
// computer can send one. Either button records that the question was asked. Main thread only.
class VerifyAccountView final : public NibHostView {
public:
    static std::shared_ptr<VerifyAccountView> loadFromNib();
    static const kit::NibOwnerClass<VerifyAccountView>& nibOwnerClass();

    void dismiss();
    // Dismisses unless a dismissal is already running.
    void handleDismissSelf();
    void didTapVerifyButton();
    void didTapCancelButton();
    bool isDismissing() const { return m_dismissing; }
    VerifyAccountCircleView* circleView() const { return m_circleView.get(); }
    kit::Label* titleLabel() const { return m_titleLabel.get(); }
    kit::Label* userNameLabel() const { return m_userNameLabel.get(); }
    kit::Button* verifyNowButton() const { return m_verifyNowButton.get(); }
    kit::ImageView* userProfileImageView() const { return m_userProfileImageView.get(); }

    void awakeFromNib() override;

protected:
    void layoutSubviews() override;

private:
    VerifyAccountView() = default;
    void initialize();
    void recordAsked();

    std::shared_ptr<kit::View> m_bgView, m_moduleParentView, m_userParentView;
    std::shared_ptr<kit::ImageView> m_moduleBg, m_userProfileImageView, m_userVerifiedBadge;
    std::shared_ptr<kit::Label> m_titleLabel, m_userNameLabel;
    std::shared_ptr<kit::Button> m_verifyNowButton, m_cancelButton;
    std::shared_ptr<VerifyAccountCircleView> m_circleView;
    bool m_dismissing = false;
};
