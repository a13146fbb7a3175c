/*
 * Runs the comment input bar above the keyboard: a field with placeholder, a post button, and @
 * and # buttons wired from a nib. It has two layout states, idle (a fixed 51-point bar) and
 * writing (the field grows with its text up to a cap), switched by the keyboard show and hide
 * notifications it observes. Each text change normalizes and cuts the text, stores it, swaps text
 * and placeholder, and resizes the bar. While writing, the bar's bottom is pinned to the
 * keyboard's top. Ending editing after a send tap or return key checks network and repeats, then
 * hands a new Comment to the delegate.
 */
#include "rezuraviziz/conversations/KeyboardHeaderView.h"

#include "platform/base/Clock.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Animation.h"
#include "platform/kit/Keyboard.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/conversations/ConversationBars.h"
#include "rezuraviziz/conversations/MentionsController.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "rezuraviziz/appstate/InterfaceState.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

namespace {

// Height in points of the idle field and of a one-line writing field, and the fallback when the
// text view is gone.
constexpr double oneLine = 29;

// Replaceable network test for commitComment; when unset, the global connection check is used.
std::function<bool()>& reachabilityCheck()
{
    static std::function<bool()> check;
    return check;
}

// The text view covers the white field inside its 2-point border, so that text scrolled out of its top is cut
// there rather than drawn over the border and the bar above it; its top inset puts the first line 3 points below
// the field's top, and the placeholder's line stands where that first line starts.
QRectF insideBorder(const kit::View& field)
{
    // Only the 2-point top and bottom border are cut; the sides are kept whole.
    return field.frame().adjusted(0, 2, 0, -2);
}

double textTop(const kit::View& field)
{
    return field.frame().top() - 3;
}

kit::Image capped(const QString& name)
{
    // The 2-point top and bottom and 8-point side caps stay unstretched when a button is sized to
    // any width.
    return kit::Image::named(name).resizable(kit::EdgeInsets{2, 8, 2, 8});
}

}

std::shared_ptr<KeyboardHeaderView> KeyboardHeaderView::loadFromNib()
{
    // Sizes and places the bar once, so it has its idle height before its first layout pass.
    auto bar = finishLoading(std::shared_ptr<KeyboardHeaderView>(new KeyboardHeaderView()));
    bar->updateViewHeightAndPosition();
    return bar;
}

const kit::NibOwnerClass<KeyboardHeaderView>& KeyboardHeaderView::nibOwnerClass()
{
    // Built once and shared by every bar; outlets and actions are bound by the names the nib uses.
    static const auto table = NibHostView::nibOwnerClass<KeyboardHeaderView>(QStringLiteral("KeyboardHeaderView"))
                                  .outlet(QStringLiteral("separatorView"), &KeyboardHeaderView::m_separatorView)
                                  .outlet(QStringLiteral("sendButton"), &KeyboardHeaderView::m_sendButton)
                                  .outlet(QStringLiteral("atButton"), &KeyboardHeaderView::m_atButton)
                                  .outlet(QStringLiteral("hashButton"), &KeyboardHeaderView::m_hashButton)
                                  .outlet(QStringLiteral("textView"), &KeyboardHeaderView::m_textView)
                                  .outlet(QStringLiteral("textViewBackground"), &KeyboardHeaderView::m_textViewBackground)
                                  .outlet(QStringLiteral("placeholderLabel"), &KeyboardHeaderView::m_placeholderLabel)
                                  .action(QStringLiteral("didTapOnSendButton"), &KeyboardHeaderView::didTapOnSendButton)
                                  .action(QStringLiteral("didTapOnHashButton"), &KeyboardHeaderView::didTapOnHashButton)
                                  .action(QStringLiteral("didTapOnAtButton"), &KeyboardHeaderView::didTapOnAtButton);
    return table;
}

KeyboardHeaderView::~KeyboardHeaderView()
{
    // The observer lambdas hold only weak pointers, so a notification arriving while the bar is
    // being destroyed finds nothing to call.
    for (auto token : m_observers)
        base::NotificationCenter::defaultCenter().removeObserver(token);
}

void KeyboardHeaderView::awakeFromNib()
{
    // The nib must load before initialize, which locks the outlets it fills.
    loadNib(QStringLiteral("KeyboardHeaderView"), nibOwnerClass());
    initialize();
    addNibView();
}

void KeyboardHeaderView::initialize()
{
    // Requires the bar to be owned by a shared_ptr, as loadFromNib makes it.
    auto self = std::static_pointer_cast<KeyboardHeaderView>(shared_from_this());
    if (auto text = m_textView.lock()) {
        text->setDelegate(self);
        // Scrolling starts off; textViewContentHeight turns it on only once the text passes the
        // height cap.
        text->setScrollEnabled(false);
    }
    setSize(QSizeF(320, frame().height()));
    auto& center = base::NotificationCenter::defaultCenter();
    // Observers capture a weak pointer so the notification center never keeps the bar alive.
    std::weak_ptr<KeyboardHeaderView> weak = self;
    m_observers.push_back(center.addObserver(self, kit::Keyboard::willShowNotification(), nullptr,
                                             [weak](const base::Notification& n) {
                                                 if (auto bar = weak.lock())
                                                     bar->keyboardWillShow(n);
                                             }));
    m_observers.push_back(center.addObserver(self, kit::Keyboard::willHideNotification(), nullptr,
                                             [weak](const base::Notification&) {
                                                 if (auto bar = weak.lock())
                                                     bar->keyboardWillHide();
                                             }));
    m_placeHolderText = MivoGetLocalizedText(169);
    if (auto background = m_textViewBackground.lock()) {
        background->setImage(kit::Image::named(QStringLiteral("commentTextField.png")));
        // A tap on the field around the text view starts writing, the caret where it was (after the text).
        background->setUserInteractionEnabled(true);
        auto tap = kit::TapGestureRecognizer::make();
        tap->addAction([weak](kit::GestureRecognizer&) {
            if (auto bar = weak.lock())
                bar->becomeFirstResponderAnimated(true);
        });
        background->addGestureRecognizer(tap);
    }
    m_commentMentions.clear();
    // Applies fonts, images and placeholder, and sizes the bar for its current state.
    updateAppearance();
}

void KeyboardHeaderView::setPlaceHolderText(const QString& text)
{
    m_placeHolderText = text;
    updateAppearance();
}

void KeyboardHeaderView::setDisableMentions(bool disable)
{
    m_disableMentions = disable;
    // Only layout changes: layoutSubviews shows or hides the @ button and moves the # button.
    setNeedsLayout();
}

void KeyboardHeaderView::updateAppearance()
{
    if (auto send = m_sendButton.lock()) {
        send->titleLabel().setFont(MivoGetMediumFont(14));
        send->setTitle(QStringLiteral("Post"));
        send->setTitleColor(Qt::white);
        send->setTitleShadowColor(MivoGetSystemDarkGreyColor());
        send->setBackgroundImage(capped(QStringLiteral("commentBtnPost.png")));
    }
    // Keeps the separator one point high whatever height the nib gave it.
    if (auto separator = m_separatorView.lock())
        separator->setSize(QSizeF(separator->frame().width(), 1));
    if (auto hash = m_hashButton.lock())
        hash->setBackgroundImage(capped(QStringLiteral("commentHashtag.png")));
    if (auto at = m_atButton.lock())
        at->setBackgroundImage(capped(QStringLiteral("commentMention.png")));
    auto placeholder = m_placeholderLabel.lock();
    auto text = m_textView.lock();
    if (placeholder) {
        placeholder->setTextColor(MivoGetMidGreyColor());
        placeholder->setFont(MivoGetBookFont(15));
    }
    if (text) {
        text->setFont(MivoGetBookFont(15));
        text->setTextColor(MivoGetGreyColor());
    }
    // Text and placeholder never show together: a non-empty stored text empties the placeholder
    // and hides it with alpha 0, and an empty one clears the field and shows the placeholder.
    if (!m_currentCommentDisplayString.isEmpty()) {
        if (text && text->text() != m_currentCommentDisplayString)
            text->setText(m_currentCommentDisplayString);
        if (placeholder) {
            placeholder->setText(QString());
            placeholder->setAlpha(0);
        }
    } else {
        if (text && !text->text().isEmpty())
            text->setText(QString());
        if (placeholder) {
            placeholder->setText(m_placeHolderText);
            placeholder->setAlpha(1);
        }
    }
    // Swapping text and placeholder can change the line count, so the height is measured again.
    updateViewHeightAndPosition();
}

double KeyboardHeaderView::textViewContentHeight()
{
    auto text = m_textView.lock();
    if (!text)
        return oneLine;
    if (m_layoutState == KeyboardHeaderLayoutWriting && text->frame().width() != writingFieldWidth()) {
        // Measured at the width it is written in: idle, the field is wider, so a text left there (or put back after a
        // failed send) wraps into more lines once writing resumes, and a bar sized by the idle lines cut them off.
        QRectF field = text->frame();
        field.setWidth(writingFieldWidth());
        text->setFrame(field);
        text->layoutIfNeeded();
    }
    const double h = text->contentSize().height();
    // Only content more than 8 points over one line counts as several lines. With content 60, the
    // field gets 64 and does not scroll. With 130 on a tall screen it gets the 120 cap and
    // scrolling turns on. Content up to 37 keeps 29.
    if (h - oneLine > 8) {
        const double cap = MivoIsTallScreenDevice() ? 120 : 70;
        text->setScrollEnabled(cap < h + 4);
        return std::min(cap, h + 4);
    }
    return oneLine;
}

double KeyboardHeaderView::writingFieldWidth() const
{
    // Bar width less the 58-point post button, 10-point margins on each side and 7 points between
    // field and button; a 320 bar gives 235.
    return bounds().width() - 58 - 20 - 7;
}

double KeyboardHeaderView::computeViewHeight()
{
    // Idle, the bar is 51 points whatever its text holds.
    if (m_layoutState == KeyboardHeaderLayoutIdle)
        return 51;
    auto at = m_atButton.lock();
    // Writing: field height, 18 points of padding and the @/# button row (29 when the button is
    // gone); one line gives 29+18+29=76.
    return textViewContentHeight() + 18 + (at ? at->frame().height() : 29);
}

void KeyboardHeaderView::updateViewHeightAndPosition()
{
    const double height = computeViewHeight();
    // Compared in whole points, so a fractional change neither moves the bar nor calls the
    // delegate, and repeated layout passes stay quiet.
    if (int(height) == int(frame().height()))
        return;
    QRectF f = frame();
    f.setHeight(height);
    // While writing, the bottom is set to the keyboard's top, converted from window to superview
    // coordinates; idle, only the height changes and the top stays where it was.
    if (m_layoutState == KeyboardHeaderLayoutWriting && superview()) {
        const QPointF top = superview()->convertPointFromView(m_keyboardBounds.topLeft(), window());
        f.moveBottom(top.y());
    }
    setFrame(f);
    if (auto delegate = m_delegate.lock())
        delegate->keyboardHeaderViewDidMove(*this);
}

void KeyboardHeaderView::layoutSubviews()
{
    // Height first, so the bounds read below already match the state.
    updateViewHeightAndPosition();
    auto root = view();
    auto send = m_sendButton.lock();
    auto text = m_textView.lock();
    auto background = m_textViewBackground.lock();
    auto placeholder = m_placeholderLabel.lock();
    auto at = m_atButton.lock();
    auto hash = m_hashButton.lock();
    // If any outlet is not loaded, layout is skipped entirely.
    if (!root || !send || !text || !background || !placeholder || !at || !hash)
        return;
    root->setFrame(bounds());
    const double width = bounds().width();
    if (m_layoutState == KeyboardHeaderLayoutIdle) {
        send->setAlpha(0);
        text->setAlpha(1);
        background->setAlpha(1);
        background->setFrame(QRectF(6, 6, width - 18, oneLine));
        // One line high, the field shows the first line of a longer text whole (as one that failed to send comes
        // back), not a line cut in two where writing left it scrolled nor the top of the next one; a tap on the
        // rest of the field starts writing too (initialize).
        QRectF field = insideBorder(*background);
        // The text inset's top plus one line of the font's height, rounded up, capped at the
        // field's inside height.
        field.setHeight(std::min(field.height(), std::ceil(text->textInset().top + QFontMetricsF(text->font()).height())));
        text->setFrame(field);
        text->setContentOffset(QPointF(0, 0));
        placeholder->setFrame(QRectF(text->frame().left() + 7, textTop(*background), text->frame().width() - 5, oneLine));
        at->setHidden(true);
        hash->setHidden(true);
    } else {
        send->setAlpha(1);
        text->setAlpha(1);
        background->setAlpha(1);
        const double backgroundWidth = writingFieldWidth();
        const double textHeight = textViewContentHeight();
        background->setFrame(QRectF(10, 6, backgroundWidth, textHeight));
        text->setFrame(insideBorder(*background));
        // Without scrolling the whole text fits, so the offset is pinned to the top and the lines
        // cannot drift.
        if (!text->isScrollEnabled())
            text->setContentOffset(QPointF(0, 0));
        send->setFrame(QRectF(width - 10 - 58, 6, 58, send->frame().height()));
        placeholder->setFrame(QRectF(text->frame().left() + 10, textTop(*background), text->frame().width() - 13, oneLine));
        // The mentions view takes the full width from the origin down to the bar's top.
        if (m_mentionsController && m_mentionsController->isViewLoaded())
            m_mentionsController->setViewFrame(QRectF(0, 0, width, frame().y()));
        double x = background->frame().x();
        // Buttons start 6 points below the field's bottom less 2, so they sit 4 below it.
        const double y = background->frame().bottom() + 6 - 2;
        // Each button is half the field less 5, leaving a 10-point gap: a 235 field gives two
        // 112.5-point buttons at x 10 and 132.5.
        const QSizeF buttonSize(backgroundWidth / 2 - 5, 29);
        at->setFrame(QRectF(QPointF(x, y), buttonSize));
        at->setHidden(true);
        // With mentions off, the @ button stays hidden and # takes its place at the field's left.
        if (!m_disableMentions) {
            at->setHidden(false);
            x += backgroundWidth / 2 + 5;
        }
        hash->setFrame(QRectF(QPointF(x, y), buttonSize));
        hash->setHidden(false);
    }
    // Drawn after the root's frame is set, so the base matches the bar's current size.
    MivoSetBarBaseImage(*root, QStringLiteral("commentTextFieldBaseTall.png"), root->frame().size());
}

QString KeyboardHeaderView::cutToLimit(const QString& text)
{
    return MivoCutToLength(text, maxCommentLength);
}

void KeyboardHeaderView::textViewDidChange(kit::TextView& view)
{
    // Nothing changed since the last stored text, so nothing is done.
    if (view.text() == m_currentCommentDisplayString)
        return;
    showAsSent(view);
    // Text over maxCommentLength is cut down to it.
    if (view.text().size() > maxCommentLength)
        view.setText(cutToLimit(view.text()));
    // Appearance is refreshed only when the text goes from empty to filled or back, the only
    // changes that swap text and placeholder; a change between two non-empty texts skips it.
    const bool bothFilled = !m_currentCommentDisplayString.isEmpty() && !view.text().isEmpty();
    m_currentCommentDisplayString = view.text();
    if (!bothFilled)
        updateAppearance();
    updateViewHeightAndPosition();
    // With scrolling off, the offset is pinned to the top now and again a second later, in case it
    // moved meanwhile; a freed bar skips the second reset.
    if (!view.isScrollEnabled()) {
        view.setContentOffset(QPointF(0, 0));
        std::weak_ptr<KeyboardHeaderView> weak = std::static_pointer_cast<KeyboardHeaderView>(shared_from_this());
        base::after(1.0, [weak] {
            if (auto bar = weak.lock())
                bar->resetContentOffset();
        });
    }
    // The mentions controller gets the whole text and the caret location.
    if (!m_disableMentions && m_mentionsController)
        m_mentionsController->updateCommentString(m_currentCommentDisplayString, view.selectedRange().location);
    setNeedsLayout();
}

void KeyboardHeaderView::showAsSent(kit::TextView& view)
{
    // A pasted or typed line break, tab or control character would show in the field but not in the comment.
    const QString sent = Comment::normalizedText(view.text());
    if (sent == view.text())
        return;
    // The caret keeps its place among the normalized characters: the text before it is normalized
    // on its own, and that length, clamped to the new text, becomes the caret.
    const int caret = int(Comment::normalizedText(view.text().left(view.selectedRange().location)).size());
    view.setText(sent);
    view.setSelectedRange(kit::TextRange{std::min(caret, int(sent.size())), 0});
}

void KeyboardHeaderView::resetContentOffset()
{
    if (auto text = m_textView.lock(); text && !text->isScrollEnabled())
        text->setContentOffset(QPointF(0, 0));
}

std::optional<bool> KeyboardHeaderView::shouldChangeTextInRange(kit::TextView&, kit::TextRange, const QString& replacement)
{
    if (replacement == QLatin1String("\n")) {
        // The return key sends.
        didTapOnSendButton();
        // Returning false keeps the line break out of the field.
        return false;
    }
    return true;
}

void KeyboardHeaderView::textViewDidBeginEditing(kit::TextView&)
{
    // Each editing session starts unconfirmed, so only a send tap or the return key makes its end
    // post.
    m_confirmedEditing = false;
}

void KeyboardHeaderView::textViewDidEndEditing(kit::TextView&)
{
    // Editing ended by dismissing the keyboard or by cancelling leaves the text unposted.
    if (m_confirmedEditing) {
        m_confirmedEditing = false;
        commitComment();
    }
}

void KeyboardHeaderView::didTapOnSendButton()
{
    m_confirmedEditing = true;
    // Resigning ends editing, which posts through textViewDidEndEditing; when the field is not
    // editing, that handler is called directly.
    if (auto text = m_textView.lock(); text && text->isFirstResponder())
        text->resignFirstResponder();
    else
        textViewDidEndEditing(*m_textView.lock());
}

void KeyboardHeaderView::cancelCommentEditing()
{
    auto text = m_textView.lock();
    if (text && text->isFirstResponder()) {
        // Cleared first so that the end of editing does not post.
        m_confirmedEditing = false;
        text->resignFirstResponder();
    }
}

void KeyboardHeaderView::becomeFirstResponderAnimated(bool)
{
    // The keyboard show that follows resizes the bar without animation; keyboardWillShow clears
    // the flag.
    m_doNotAnimate = true;
    if (auto text = m_textView.lock())
        text->becomeFirstResponder();
}

void KeyboardHeaderView::alert(int titleId, int messageId)
{
    kit::AlertView::make(MivoGetLocalizedText(titleId), MivoGetLocalizedText(messageId), {}, MivoGetLocalizedText(80))->show();
}

void KeyboardHeaderView::commitComment()
{
    // A pasted text may bring line breaks and characters a comment cannot carry.
    const QString text = Comment::normalizedText(m_currentCommentDisplayString);
    // An empty or fully stripped text posts nothing and leaves the field as it is.
    if (text.isEmpty())
        return;
    const auto& reachable = reachabilityCheck();
    // Offline: the text stays in the field for a later try.
    if (!(reachable ? reachable() : MivoIsConnectedToNetwork())) {
        alert(166, 167);
        return;
    }
    // When the interface state's didPostComment holds for this text, the post is refused, the text
    // kept and writing resumed.
    if (auto state = MivoGetInterfaceState(); state && state->didPostComment(text)) {
        alert(189, 190);
        if (auto view = m_textView.lock())
            view->becomeFirstResponder();
        return;
    }
    auto comment = Comment::commentWithCommenter(MivoGetCurrentUser());
    comment->setText(text);
    // Mentions gathered while writing go both into the comment's cached users and into its XML.
    comment->setCachedUsers(m_commentMentions);
    comment->setXMLWithMentions(m_commentMentions);
    // The field is cleared before the delegate hears the send, so a failed send can put the text
    // back through restoreUnsentComment.
    m_currentCommentDisplayString = QString();
    updateAppearance();
    updateViewHeightAndPosition();
    if (auto delegate = m_delegate.lock())
        delegate->didSendComment(comment, std::make_shared<SharingOptions>(), *this);
}

bool KeyboardHeaderView::restoreUnsentComment(const Comment& comment)
{
    // Refused while something is being written or when the comment is empty, so a restore never
    // overwrites new text.
    if (!m_currentCommentDisplayString.isEmpty() || comment.text().isEmpty())
        return false;
    // Cut to the same limit as typed text.
    m_currentCommentDisplayString = cutToLimit(comment.text());
    m_commentMentions = comment.cachedUsers();
    updateAppearance();
    setNeedsLayout();
    return true;
}

void KeyboardHeaderView::replyTo(const std::shared_ptr<AppUser>& user)
{
    if (!user)
        return;
    auto text = m_textView.lock();
    if (!text)
        return;
    // Replaces whatever was written with "@name "; the change takes the usual path before the user
    // joins the mentions list.
    text->setText(QStringLiteral("@%1 ").arg(user->name()));
    textViewDidChange(*text);
    m_commentMentions.push_back(user);
}

void KeyboardHeaderView::insertSign(const QString& sign)
{
    auto text = m_textView.lock();
    if (!text)
        return;
    const kit::TextRange selection = text->selectedRange();
    QString value = text->text();
    // The sign goes in at the start of the selection and replaces nothing; the caret then moves
    // one past it, the one-character sign, keeping the selection's length.
    value.insert(selection.location, sign);
    text->setText(value);
    text->setSelectedRange(kit::TextRange{selection.location + 1, selection.length});
    textViewDidChange(*text);
}

void KeyboardHeaderView::didTapOnHashButton()
{
    insertSign(QStringLiteral("#"));
}

void KeyboardHeaderView::didTapOnAtButton()
{
    insertSign(QStringLiteral("@"));
}

void KeyboardHeaderView::keyboardWillShow(const base::Notification& notification)
{
    auto text = m_textView.lock();
    // Every bar observes every keyboard show, so only the bar whose field is editing reacts.
    if (!text || !text->isFirstResponder())
        return;
    if (auto delegate = m_delegate.lock())
        delegate->keyboardHeaderViewWillBecomeFirstResponder(*this);
    const QRectF end = kit::Keyboard::frameEnd(notification);
    // An empty end frame keeps the last known keyboard bounds.
    if (!end.isEmpty())
        m_keyboardBounds = end;
    // Animation is skipped once after becomeFirstResponderAnimated.
    updateLayoutState(KeyboardHeaderLayoutWriting, !m_doNotAnimate);
    m_doNotAnimate = false;
    setNeedsLayout();
}

void KeyboardHeaderView::keyboardWillHide()
{
    updateLayoutState(KeyboardHeaderLayoutIdle, !m_doNotAnimate);
    m_doNotAnimate = false;
    setNeedsLayout();
}

void KeyboardHeaderView::updateLayoutState(int state, bool animated)
{
    // Nothing to do when the state is unchanged; callers still clear m_doNotAnimate.
    if (state == m_layoutState)
        return;
    m_layoutState = state;
    if (!animated) {
        updateViewHeightAndPosition();
        return;
    }
    // The writing-state views are made fully visible before the animated resize.
    for (const auto& weak : {std::weak_ptr<kit::View>(m_sendButton), std::weak_ptr<kit::View>(m_textView),
                             std::weak_ptr<kit::View>(m_textViewBackground)}) {
        if (auto view = weak.lock())
            view->setAlpha(1);
    }
    std::weak_ptr<KeyboardHeaderView> weak = std::static_pointer_cast<KeyboardHeaderView>(shared_from_this());
    // Height and position animate over a quarter second; the next layout pass sets everything
    // else.
    kit::animate(0.25, [weak] {
        if (auto bar = weak.lock())
            bar->updateViewHeightAndPosition();
    });
}

void KeyboardHeaderView::setReachabilityCheck(std::function<bool()> check)
{
    // One static check, so this replaces it for every bar.
    reachabilityCheck() = std::move(check);
}
