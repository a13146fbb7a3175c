/*
 * Declares the moderation panel, which can only be made through commentAlertView because its
 * constructor is private. The loaded root view is held strongly and every other outlet weakly.
 */
#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Nib.h"
#include "rezuraviziz/foundation/BaseAlertView.h"

#include <memory>

// The panel that explains comment moderation: removing comments and blocking users, with a Dismiss button.
// Its texts come from its layout file.
class CommentAlertView final : public BaseAlertView {
public:
    static std::shared_ptr<CommentAlertView> commentAlertView();

    // Each accessor locks its outlet only for the call and returns a raw pointer. That pointer is
    // null once the view behind the outlet is gone, and stays valid only while the view tree still
    // holds that view.
    kit::Label* titleLabel() const { return m_titleLabel.lock().get(); }
    kit::Button* doneButton() const { return m_doneButton.lock().get(); }
    kit::View* blockUsersBgView() const { return m_blockUsersBgView.lock().get(); }
    kit::View* removeCommentBgView() const { return m_removeCommentBgView.lock().get(); }
    kit::ImageView* bgView() const { return m_bgView.lock().get(); }

    void didTapDoneButton();

protected:
    void layoutSubviews() override;

private:
    CommentAlertView() = default;
    static const kit::NibOwnerClass<CommentAlertView>& nibOwnerClass();
    void initialize();
    void layOutBox(kit::View& box, kit::Label& title, kit::Label& text, double top);

    std::weak_ptr<kit::ImageView> m_bgView;
    std::shared_ptr<kit::View> m_view;
    std::weak_ptr<kit::View> m_removeCommentBgView;
    std::weak_ptr<kit::Label> m_removeCommentTitleLabel;
    std::weak_ptr<kit::Label> m_removeCommentLabel;
    std::weak_ptr<kit::View> m_blockUsersBgView;
    std::weak_ptr<kit::Label> m_blockUsersTitleLabel;
    std::weak_ptr<kit::Label> m_blockUsersLabel;
    std::weak_ptr<kit::Label> m_titleLabel;
    std::weak_ptr<kit::Label> m_messageLabel;
    std::weak_ptr<kit::Button> m_doneButton;
};
