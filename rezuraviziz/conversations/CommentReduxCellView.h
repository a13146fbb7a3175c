/*
 * Declares the delegate that a comment row reports taps and swipes to, and the comment row view
 * itself. A table owner builds rows with loadFromNib, hands each one its comment, cine, delegate
 * and reply setting, and sizes rows with the static height helpers. Subviews come from the nib:
 * most are held weakly, and two are held strongly. Swipe state and button switches live on the row
 * and can be read back through its accessors.
 */
#pragma once

#include "platform/kit/AttributedLabel.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/foundation/CellBaseView.h"

#include <memory>
#include <vector>

class AppUser;
class Comment;
class CommentReduxCellView;
class Rezuraviziz;

// Every callback has an empty default body, so an implementer overrides only the events it
// handles. Each callback passes the row, so the receiver can read the row's comment.
class CommentReduxCellViewDelegate {
public:
    virtual ~CommentReduxCellViewDelegate() = default;
    virtual void didTapTag(const QString& /*tag*/, CommentReduxCellView&) {}
    virtual void didTapUser(const std::shared_ptr<AppUser>& /*user*/, CommentReduxCellView&) {}
    virtual void didTapReplyButtonForCommentReduxCellView(CommentReduxCellView&) {}
    virtual void didTapDeleteButtonForCommentReduxCellView(CommentReduxCellView&) {}
    virtual void didTapLikeButtonForCommentReduxCellView(CommentReduxCellView&) {}
    virtual void didSwipeCommentReduxCellView(CommentReduxCellView&) {}
};

// One comment of a list: the commenter's picture, "Name: text" with links on the name, the mentions, the tags
// and web addresses, the time ago, and like, reply and delete buttons that a slide to the left reveals.
class CommentReduxCellView final : public CellBaseView, public kit::AttributedLabelDelegate {
public:
    // The only way to build a row, since the default constructor is private.
    static std::shared_ptr<CommentReduxCellView> loadFromNib();
    static QString className() { return QStringLiteral("CommentReduxCellView"); }
    void awakeFromNib() override;

    // Static, so a label can be built and filled with the text "Name: text" without a row
    // instance, for example when measuring heights.
    static std::shared_ptr<kit::AttributedLabel> createCommentAttributedLabel();
    static void layoutTextInCommentLabel(kit::AttributedLabel& label, const QString& text, const QString& userName);
    // [row height, text height], measured once per comment and kept on it.
    static std::vector<double> heightInfoForComment(Comment& comment);
    static float heightForComment(Comment& comment);

    const std::shared_ptr<Comment>& comment() const { return m_comment; }
    void setComment(std::shared_ptr<Comment> comment);
    void setRezuraviziz(std::shared_ptr<Rezuraviziz> cine) { m_rezuraviziz = std::move(cine); }
    bool supportsReplies() const { return m_supportsReplies; }
    void setSupportsReplies(bool supports);
    // Held weakly: the row never keeps its delegate alive.
    void setDelegate(std::weak_ptr<CommentReduxCellViewDelegate> delegate) { m_delegate = std::move(delegate); }

    bool isCommentSwiped() const { return m_isCommentSwiped; }
    std::shared_ptr<kit::ImageView> userProfileImageView() const { return m_userProfileImageView.lock(); }
    bool isDeleteEnabled() const { return m_isDeleteEnabled; }
    bool isReplyEnabled() const { return m_isReplyEnabled; }
    bool isLikeEnabled() const { return m_isLikeEnabled; }
    // Returns non-owning pointers taken from weak outlets. They are null once the subview no
    // longer exists, and they stay valid only while something else owns the subview.
    kit::AttributedLabel* commentLabel() const { return m_commentLabel.lock().get(); }
    kit::Button* deleteButton() const { return m_deleteButton.lock().get(); }
    kit::Button* likeButton() const { return m_likeButton.lock().get(); }
    kit::Button* replyButton() const { return m_backgroundReplyButton.lock().get(); }

    void updateAppearance();
    void commentTapped();
    void unSwipe();
    double computeSwipeWidth() const;
    void setBackgroundButtonsEnabled(bool enabled);
    void swipeLeftAction();
    void swipeRightAction();
    void didTapCommenter();
    void didTapReplyButton();
    void didTapDeleteButton();
    void didTapLikeButton();

    void didSelectLinkWithURL(kit::AttributedLabel&, const QUrl& url) override;

protected:
    void layoutSubviews() override;

private:
    // Private, so outside code can only get a row from loadFromNib.
    CommentReduxCellView() = default;
    // Maps nib outlet names to the row's member fields when the row is loaded.
    static const kit::NibOwnerClass<CommentReduxCellView>& nibOwnerClass();
    void initialize();
    void decideButtons();
    void slide(double dx);

    bool m_supportsReplies = true;
    bool m_isDeleteEnabled = false;
    // Outlets are held weakly, so the row does not keep these subviews alive by itself.
    std::weak_ptr<kit::ImageView> m_backgroundReplyImageView;
    bool m_isReplyEnabled = false;
    bool m_isLikeEnabled = false;
    // Held strongly, unlike the other outlets: the row itself keeps this view alive.
    std::shared_ptr<kit::ImageView> m_commentDivider;
    std::weak_ptr<CommentReduxCellViewDelegate> m_delegate;
    bool m_isCommentSwiped = false;
    // Held strongly, so the cine stays alive for as long as this row shows it.
    std::shared_ptr<Rezuraviziz> m_rezuraviziz;
    std::shared_ptr<Comment> m_comment;
    std::weak_ptr<kit::Button> m_deleteButton;
    std::weak_ptr<kit::AttributedLabel> m_commentLabel;
    std::weak_ptr<kit::Label> m_timestampLabel;
    std::weak_ptr<kit::Button> m_backgroundReplyButton;
    // Held strongly, like the divider.
    std::shared_ptr<kit::View> m_backgroundImageView;
    std::weak_ptr<kit::Button> m_likeButton;
    std::weak_ptr<kit::ImageView> m_userProfileImageView;
    double m_slideOffset = 0;   // how far the content stands left of its place
};
