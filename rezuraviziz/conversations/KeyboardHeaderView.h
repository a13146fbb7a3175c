#pragma once

#include "platform/base/NotificationCenter.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/TextView.h"
#include "rezuraviziz/foundation/NibHostView.h"
#include "rezuraviziz/model/Comment.h"

#include <functional>
#include <memory>
#include <vector>

class AppUser;
class Comment;
class KeyboardHeaderView;
class MentionsController;
class SharingOptions;

class KeyboardHeaderViewDelegate {
public:
    virtual ~KeyboardHeaderViewDelegate() = default;
    virtual void keyboardHeaderViewWillBecomeFirstResponder(KeyboardHeaderView&) {}
    virtual void keyboardHeaderViewDidMove(KeyboardHeaderView&) {}
    virtual void didSendComment(const std::shared_ptr<Comment>&, const std::shared_ptr<SharingOptions>&, KeyboardHeaderView&) {}
};

enum KeyboardHeaderLayoutState : int { KeyboardHeaderLayoutIdle = 0, KeyboardHeaderLayoutWriting = 1 };

// The bar at the foot of the comments screen in which a comment or a message is written. Idle it is one line;
// while the keyboard is up it rides on it, grows with the text and offers "Post", "@" and "#". It checks the
// text before handing a comment with its markup to the screen.
class KeyboardHeaderView final : public NibHostView, public kit::TextViewDelegate {
public:
    // At most this many UTF-16 units; a longer text is cut, never inside a surrogate pair.
    static constexpr int maxCommentLength = Comment::maxTextLength;

    static std::shared_ptr<KeyboardHeaderView> loadFromNib();
    ~KeyboardHeaderView() override;
    void awakeFromNib() override;

    void setDelegate(std::weak_ptr<KeyboardHeaderViewDelegate> delegate) { m_delegate = std::move(delegate); }
    void setMentionsController(std::shared_ptr<MentionsController> controller) { m_mentionsController = std::move(controller); }
    const std::shared_ptr<MentionsController>& mentionsController() const { return m_mentionsController; }
    bool disableMentions() const { return m_disableMentions; }
    void setDisableMentions(bool disable);
    const QString& placeHolderText() const { return m_placeHolderText; }
    void setPlaceHolderText(const QString& text);
    std::vector<std::shared_ptr<AppUser>>& commentMentions() { return m_commentMentions; }

    int layoutState() const { return m_layoutState; }
    QString currentCommentString() const { return m_currentCommentDisplayString; }
    kit::TextView* textView() const { return m_textView.lock().get(); }
    kit::Button* sendButton() const { return m_sendButton.lock().get(); }
    kit::Button* atButton() const { return m_atButton.lock().get(); }
    kit::Button* hashButton() const { return m_hashButton.lock().get(); }
    kit::Label* placeholderLabel() const { return m_placeholderLabel.lock().get(); }

    void replyTo(const std::shared_ptr<AppUser>& user);
    void becomeFirstResponderAnimated(bool animated);
    void cancelCommentEditing();
    void commitComment();
    // Puts the text and mentions of a comment that could not be sent back in an empty bar, so nothing typed is
    // lost; false when the bar already holds a new text, which is left as it is.
    bool restoreUnsentComment(const Comment& comment);
    void updateAppearance();
    void updateViewHeightAndPosition();
    double textViewContentHeight();
    double computeViewHeight();

    // Button actions.
    void didTapOnSendButton();
    void didTapOnHashButton();
    void didTapOnAtButton();

    // kit::TextViewDelegate
    void textViewDidBeginEditing(kit::TextView&) override;
    void textViewDidEndEditing(kit::TextView&) override;
    std::optional<bool> shouldChangeTextInRange(kit::TextView&, kit::TextRange range, const QString& replacement) override;
    void textViewDidChange(kit::TextView& view) override;

    // The first maxCommentLength units of text, one fewer when the cut would split a surrogate pair.
    static QString cutToLimit(const QString& text);
    // Whether the network can be reached before a send; MivoIsConnectedToNetwork unless replaced (null restores it).
    static void setReachabilityCheck(std::function<bool()> check);

protected:
    void layoutSubviews() override;

private:
    KeyboardHeaderView() = default;
    static const kit::NibOwnerClass<KeyboardHeaderView>& nibOwnerClass();
    void initialize();
    void keyboardWillShow(const base::Notification& notification);
    void keyboardWillHide();
    void updateLayoutState(int state, bool animated);
    void insertSign(const QString& sign);
    void alert(int titleId, int messageId);
    void resetContentOffset();
    // Puts the field's text in the form it will be sent in, the caret after the same text as before.
    static void showAsSent(kit::TextView& view);
    // The width of the white field, and of the text in it, while writing (beside the Post button).
    double writingFieldWidth() const;

    std::weak_ptr<kit::View> m_separatorView;
    std::weak_ptr<kit::Button> m_sendButton;
    std::weak_ptr<kit::Button> m_atButton;
    std::weak_ptr<kit::Button> m_hashButton;
    std::weak_ptr<kit::TextView> m_textView;
    std::weak_ptr<kit::ImageView> m_textViewBackground;
    std::weak_ptr<kit::Label> m_placeholderLabel;
    int m_layoutState = KeyboardHeaderLayoutIdle;
    QString m_currentCommentDisplayString;
    std::weak_ptr<KeyboardHeaderViewDelegate> m_delegate;
    std::vector<std::shared_ptr<AppUser>> m_commentMentions;
    QString m_placeHolderText;
    std::shared_ptr<MentionsController> m_mentionsController;
    bool m_disableMentions = false;
    QRectF m_keyboardBounds;
    bool m_doNotAnimate = false;
    bool m_confirmedEditing = false;
    std::vector<base::NotificationCenter::Token> m_observers;
};
