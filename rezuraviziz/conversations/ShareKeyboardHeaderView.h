#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "rezuraviziz/foundation/NibHostView.h"

#include <memory>

class ShareKeyboardHeaderViewDelegate {
public:
    virtual ~ShareKeyboardHeaderViewDelegate() = default;
    virtual void keyboardAccessoryAtClicked() = 0;
    virtual void keyboardAccessoryHashtagClicked() = 0;
    virtual void keyboardAccessoryDismissKeyboard() = 0;
};

// The thin bar over the keyboard while a caption is written: "@", "#" and Done. It edits nothing itself; each
// button only tells the share screen.
class ShareKeyboardHeaderView final : public NibHostView {
public:
    static std::shared_ptr<ShareKeyboardHeaderView> loadFromNib();
    void awakeFromNib() override;

    void setDelegate(std::weak_ptr<ShareKeyboardHeaderViewDelegate> delegate) { m_delegate = std::move(delegate); }
    // The keyboard's frame in window coordinates; the bar stands on its top.
    void setKeyboardBounds(const QRectF& bounds) { m_keyboardBounds = bounds; setNeedsLayout(); }

    kit::Button* doneButton() const { return m_doneButton.lock().get(); }
    kit::Button* atButton() const { return m_atButton.lock().get(); }
    kit::Button* hashButton() const { return m_hashButton.lock().get(); }

    void didTapOnDoneButton();
    void didTapOnHashButton();
    void didTapOnAtButton();
    void updateAppearance();

protected:
    void layoutSubviews() override;

private:
    ShareKeyboardHeaderView() = default;
    static const kit::NibOwnerClass<ShareKeyboardHeaderView>& nibOwnerClass();

    std::weak_ptr<kit::Button> m_doneButton;
    std::weak_ptr<kit::Button> m_atButton;
    std::weak_ptr<kit::Button> m_hashButton;
    std::weak_ptr<ShareKeyboardHeaderViewDelegate> m_delegate;
    QRectF m_keyboardBounds;
    std::shared_ptr<kit::ImageView> m_divider;
};
