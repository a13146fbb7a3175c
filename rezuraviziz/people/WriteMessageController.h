#pragma once

#include "platform/base/NotificationCenter.h"
#include "platform/kit/TextView.h"
#include "platform/kit/ViewController.h"

#include <QRectF>

#include <memory>
#include <vector>

class AppUser;
class Comment;
class WriteMessageController;

namespace kit {
class Button;
}

class WriteMessageControllerDelegate {
public:
    virtual ~WriteMessageControllerDelegate() = default;
    // The delegate posts the comment and dismisses the composer.
    virtual void didCompleteForWriteMessageController(WriteMessageController&, const std::shared_ptr<Comment>& comment) = 0;
    virtual void didCancelForWriteMessageController(WriteMessageController&) = 0;
};

// A full-screen composer for a message to one user, with the keyboard up and Cancel, "#" and Send kept just
// above it. It sends nothing: Send hands a new comment by the signed-in user to the delegate.
class WriteMessageController final : public kit::ViewController, public kit::TextViewDelegate {
public:
    static std::shared_ptr<WriteMessageController> controllerForUser(std::shared_ptr<AppUser> user);
    ~WriteMessageController() override;

    void setDelegate(std::weak_ptr<WriteMessageControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<AppUser>& user() const { return m_user; }
    const QRectF& keyboardBounds() const { return m_keyboardBounds; }
    kit::TextView* textView() const { return m_textView.get(); }
    kit::View* buttonsParentView() const { return m_buttonsParentView.get(); }
    kit::Button* sendButton() const { return m_sendButton.get(); }
    kit::Button* cancelButton() const { return m_cancelButton.get(); }
    kit::Button* hashTagButton() const { return m_hashTagButton.get(); }

    void didTapCancelButton();
    void didTapDoneButton();
    void didTapHashTagButton();
    void layout();
    // A message the service would not keep is cut where it stops, as a comment is.
    void textViewDidChange(kit::TextView& textView) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    WriteMessageController() = default;

    std::weak_ptr<WriteMessageControllerDelegate> m_delegate;
    std::shared_ptr<AppUser> m_user;
    std::shared_ptr<kit::TextView> m_textView;
    std::shared_ptr<kit::View> m_buttonsParentView;
    std::shared_ptr<kit::Button> m_sendButton;
    std::shared_ptr<kit::Button> m_cancelButton;
    std::shared_ptr<kit::Button> m_hashTagButton;
    QRectF m_keyboardBounds;
    std::vector<base::NotificationCenter::Token> m_observers;
};
