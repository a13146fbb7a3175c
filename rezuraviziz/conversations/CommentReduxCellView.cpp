/*
 * Shows one comment as a list row: the commenter's picture, the text with links for the name,
 * mentions, tags and URLs, and a time. Tapping or swiping the row slides the content and a white
 * background left by the width of the offered action buttons, uncovering the delete, reply and
 * like buttons beneath. decideButtons chooses which buttons are offered, and layoutSubviews places
 * them. Row heights are measured with an off-screen label and cached on the Comment. Taps on
 * buttons, names and links are passed to the delegate.
 */
#include "rezuraviziz/conversations/CommentReduxCellView.h"

#include "platform/kit/Animation.h"
#include "platform/kit/SwipeGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/conversations/CommentsDataSource.h"
#include "rezuraviziz/conversations/ConversationLabels.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/conversations/ConversationRows.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QRegularExpression>

namespace {

// Row width, wrap width for comment text and gap between action buttons, in points.
constexpr double rowWidth = 320;
constexpr double textWidth = 210;
constexpr double gap = 12;

// The bold lead-in of the label: the name followed by ": ". With no commenter it is just ": ".
QString prefixFor(const Comment& comment)
{
    const QString name = comment.commenter() ? comment.commenter()->name() : QString();
    return QStringLiteral("%1%2").arg(name, QStringLiteral(": "));
}

// Both users must exist and share a non-empty id, so two users without ids never match.
bool sameId(const std::shared_ptr<AppUser>& a, const std::shared_ptr<AppUser>& b)
{
    return a && b && !a->objectId().isEmpty() && a->objectId() == b->objectId();
}

}

std::shared_ptr<CommentReduxCellView> CommentReduxCellView::loadFromNib()
{
    return finishLoading(std::shared_ptr<CommentReduxCellView>(new CommentReduxCellView()));
}

const kit::NibOwnerClass<CommentReduxCellView>& CommentReduxCellView::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<CommentReduxCellView>(className())
                                  .outlet(QStringLiteral("backgroundReplyImageView"), &CommentReduxCellView::m_backgroundReplyImageView)
                                  .outlet(QStringLiteral("deleteButton"), &CommentReduxCellView::m_deleteButton)
                                  .outlet(QStringLiteral("commentLabel"), &CommentReduxCellView::m_commentLabel)
                                  .outlet(QStringLiteral("timestampLabel"), &CommentReduxCellView::m_timestampLabel)
                                  .outlet(QStringLiteral("backgroundReplyButton"), &CommentReduxCellView::m_backgroundReplyButton)
                                  .outlet(QStringLiteral("likeButton"), &CommentReduxCellView::m_likeButton)
                                  .outlet(QStringLiteral("userProfileImageView"), &CommentReduxCellView::m_userProfileImageView)
                                  .action(QStringLiteral("didTapReplyButton"), &CommentReduxCellView::didTapReplyButton)
                                  .action(QStringLiteral("didTapDeleteButton"), &CommentReduxCellView::didTapDeleteButton)
                                  .action(QStringLiteral("didTapLikeButton"), &CommentReduxCellView::didTapLikeButton);
    return table;
}

void CommentReduxCellView::awakeFromNib()
{
    // The nib is loaded and the row is set up before the nib's view is added.
    loadNib(className(), nibOwnerClass());
    initialize();
    addNibView();
}

void CommentReduxCellView::initialize()
{
    m_supportsReplies = true;
    // Handlers capture the row weakly, so recognizers held by views inside the row do not keep the
    // row alive.
    auto self = std::static_pointer_cast<CommentReduxCellView>(shared_from_this());
    std::weak_ptr<CommentReduxCellView> weak = self;
    if (auto picture = m_userProfileImageView.lock()) {
        picture->setUserInteractionEnabled(true);
        auto tap = kit::TapGestureRecognizer::make();
        tap->addAction([weak](kit::GestureRecognizer&) {
            if (auto row = weak.lock())
                row->didTapCommenter();
        });
        picture->addGestureRecognizer(tap);
    }
    // The row is the label's delegate, so link taps reach didSelectLinkWithURL.
    if (auto label = m_commentLabel.lock())
        label->setDelegate(self);
    auto root = view();
    // Without the nib's root view, no row gestures, background or divider are set up.
    if (!root)
        return;
    auto tap = kit::TapGestureRecognizer::make();
    tap->addAction([weak](kit::GestureRecognizer&) {
        if (auto row = weak.lock())
            row->commentTapped();
    });
    root->addGestureRecognizer(tap);
    auto left = kit::SwipeGestureRecognizer::make(kit::SwipeGestureRecognizer::Left);
    left->addAction([weak](kit::GestureRecognizer&) {
        if (auto row = weak.lock())
            row->swipeLeftAction();
    });
    root->addGestureRecognizer(left);
    auto right = kit::SwipeGestureRecognizer::make(kit::SwipeGestureRecognizer::Right);
    right->addAction([weak](kit::GestureRecognizer&) {
        if (auto row = weak.lock())
            row->swipeRightAction();
    });
    root->addGestureRecognizer(right);
    m_isCommentSwiped = false;
    // The white background sits behind the content and slides with it; the divider is the last
    // point line, at 56 in a 57-point row.
    m_backgroundImageView = kit::View::make(QRectF(0, 0, rowWidth, 57));
    m_backgroundImageView->setBackgroundColor(Qt::white);
    root->addSubview(m_backgroundImageView);
    root->sendSubviewToBack(m_backgroundImageView.get());
    m_commentDivider = kit::ImageView::make(QRectF(0, 56, rowWidth, 1));
    m_commentDivider->setImage(kit::Image::named(QStringLiteral("commentDivider.png")));
    m_commentDivider->setBackgroundColor(QColor(230, 230, 232));
    root->addSubview(m_commentDivider);
    // Each button is sent behind the white background, and the reply strip behind them all, so
    // they only show once the background slides aside.
    for (const auto& button : {m_backgroundReplyButton.lock(), m_deleteButton.lock(), m_likeButton.lock()}) {
        if (button)
            root->sendSubviewToBack(button.get());
    }
    if (auto strip = m_backgroundReplyImageView.lock())
        root->sendSubviewToBack(strip.get());
    updateAppearance();
}

std::shared_ptr<kit::AttributedLabel> CommentReduxCellView::createCommentAttributedLabel()
{
    // In this file it serves only to measure heights and is never added to a view.
    auto label = kit::AttributedLabel::make(QRectF());
    label->setNumberOfLines(0);
    label->setBackgroundColor(Qt::transparent);
    label->setFont(MivoGetMediumFont(15));
    label->setTextColor(MivoGetDarkGreyColor());
    return label;
}

void CommentReduxCellView::layoutTextInCommentLabel(kit::AttributedLabel& label, const QString& text, const QString& userName)
{
    const QString prefix = QStringLiteral("%1%2").arg(userName, QStringLiteral(": "));
    // The name prefix is set in the medium font and the rest in the book font. Both use the
    // comment font size cut to an integer and wrap at 210 points.
    const int size = int(MivoGetCommentFontSize());
    MivoLayOutLabel(label, textWidth, prefix + text, prefix, MivoGetBookFont(size), MivoGetMediumFont(size), MivoGetDarkGreyColor());
}

std::vector<double> CommentReduxCellView::heightInfoForComment(Comment& comment)
{
    // The cache holds two values, row height then label height, and is filled once per comment. A
    // 40-point label gives a 70-point row, and any label under 27 points gives the 57-point
    // minimum.
    if (comment.commentReduxCellViewHeightInfo().size() < 2) {
        auto label = createCommentAttributedLabel();
        layoutTextInCommentLabel(*label, comment.text(), comment.commenter() ? comment.commenter()->name() : QString());
        const double h = label->frame().height();
        comment.setCommentReduxCellViewHeightInfo({std::max(h + 18 + 1 + 15 - 4, 57.0), h});
    }
    return comment.commentReduxCellViewHeightInfo();
}

float CommentReduxCellView::heightForComment(Comment& comment)
{
    return float(heightInfoForComment(comment)[0]);
}

void CommentReduxCellView::setComment(std::shared_ptr<Comment> comment)
{
    m_comment = std::move(comment);
    updateAppearance();
    setNeedsLayout();
}

void CommentReduxCellView::setSupportsReplies(bool supports)
{
    m_supportsReplies = supports;
    updateAppearance();
    setNeedsLayout();
}

void CommentReduxCellView::updateAppearance()
{
    // With no comment the row keeps the 57-point minimum height.
    const double height = m_comment ? heightForComment(*m_comment) : 57;
    setSize(QSizeF(rowWidth, height));
    if (m_backgroundImageView)
        m_backgroundImageView->setFrame(QRectF(0, 0, rowWidth, height));
    setBackgroundColor(Qt::transparent);
    auto label = m_commentLabel.lock();
    if (!label || !m_comment)
        return;
    // CommentXMLParser runs on the comment whenever it has markup, ahead of reading its text and
    // ranges.
    if (!m_comment->textXML().isEmpty())
        CommentXMLParser().loadAndParse(*m_comment);
    const QString name = m_comment->commenter() ? m_comment->commenter()->name() : QString();
    layoutTextInCommentLabel(*label, m_comment->text(), name);

    // Link style is set before each group of links: the name link in dark grey, and the mention,
    // tag and URL links after it in orange.
    kit::TextAttributes nameLink;
    nameLink.color = MivoGetDarkGreyColor();
    label->setLinkAttributes(nameLink);
    const QString prefix = prefixFor(*m_comment);
    // The name link spans the prefix where it is found in the label text, matched without regard
    // to case.
    const qsizetype at = label->text().indexOf(prefix, 0, Qt::CaseInsensitive);
    if (at >= 0 && !prefix.isEmpty() && m_comment->commenter())
        MivoAddLinkInText(*label, MivoUserLink(m_comment->commenter()->objectId()), TextRange{int(at), int(prefix.size())});

    kit::TextAttributes link;
    link.color = MivoGetOrangeColor();
    label->setLinkAttributes(link);
    // Mention and tag ranges count within the comment text, so they move right by the prefix
    // length. For "Ana: ", a mention at 3 lands at 8.
    const int shift = int(prefix.size());
    for (const CommentMention& mention : m_comment->userMentions()) {
        if (!mention.range || mention.userId.isNull())
            continue;
        // Skipped when the markup's range falls outside the shown text.
        MivoAddLinkInText(*label, MivoUserLink(mention.userId), TextRange{int(mention.range->location) + shift, int(mention.range->length)});
    }
    const QStringList tags = m_comment->allTags();
    const auto tagRanges = m_comment->allTagRanges();
    // Tags and ranges pair by index up to the shorter list; each tag's first character is dropped
    // from its link.
    for (qsizetype i = 0; i < tags.size() && size_t(i) < tagRanges.size(); ++i) {
        const QString tag = tags[i].mid(1);
        MivoAddLinkInText(*label, MivoTagLink(tag), TextRange{tagRanges[size_t(i)].location + shift, tagRanges[size_t(i)].length});
    }
    // URLs are matched on the whole label text, so their ranges need no shift; the pattern is
    // compiled once.
    static const QRegularExpression urls(MivoGetUrlRegex(), QRegularExpression::CaseInsensitiveOption);
    auto matches = urls.globalMatch(label->text());
    while (matches.hasNext()) {
        const auto match = matches.next();
        MivoAddLinkInText(*label, QUrl(MivoNormalizeUrl(match.captured())), TextRange{int(match.capturedStart()), int(match.capturedLength())});
    }

    if (auto time = m_timestampLabel.lock())
        MivoShowRowTime(*time, m_comment->createdAt());
    if (auto picture = m_userProfileImageView.lock()) {
        services::ImageCache::shared().setImageWithURL(picture, m_comment->commenter() ? m_comment->commenter()->profilePictureDisplayUrl() : QUrl(), {});
        picture->setCornerRadius(4.5);
        picture->setClipsToBounds(true);
        picture->setBackgroundColor(MivoGetLightGreyColor());
    }
    // A reused row comes back closed. Its buttons are turned off, delete is fully opaque, the
    // divider moves to the new bottom, and any open slide resets without animation.
    setBackgroundButtonsEnabled(false);
    if (auto remove = m_deleteButton.lock())
        remove->setAlpha(1);
    if (m_commentDivider)
        m_commentDivider->setFrame(QRectF(0, height - m_commentDivider->frame().height(), rowWidth, m_commentDivider->frame().height()));
    if (m_isCommentSwiped) {
        m_isCommentSwiped = false;
        m_slideOffset = 0;
        setNeedsLayout();
    }
}

void CommentReduxCellView::decideButtons()
{
    // Everyone gets reply and like. The commenter gets delete instead of reply, and the
    // rezuraviziz owner also gets delete. A missing comment or one with an empty id never gets
    // delete, and rows without reply support lose both reply and like.
    m_isDeleteEnabled = false;
    m_isReplyEnabled = true;
    m_isLikeEnabled = true;
    const auto me = MivoGetCurrentUser();
    if (m_comment && sameId(m_comment->commenter(), me)) {
        m_isDeleteEnabled = true;
        m_isReplyEnabled = false;
    }
    if (sameId(RezuravizizCommentsDataSource::ownerOfRezuraviziz(m_rezuraviziz.get()), me))
        m_isDeleteEnabled = true;
    if (!m_comment || m_comment->objectId().isEmpty())
        m_isDeleteEnabled = false;
    if (!m_supportsReplies) {
        m_isReplyEnabled = false;
        m_isLikeEnabled = false;
    }
}

void CommentReduxCellView::layoutSubviews()
{
    decideButtons();
    auto root = view();
    if (!root)
        return;
    // Runs on every layout and inside the slide animation, so the frames follow m_slideOffset.
    const double height = bounds().height();
    root->setFrame(QRectF(0, 0, rowWidth, height));
    auto picture = m_userProfileImageView.lock();
    auto label = m_commentLabel.lock();
    auto time = m_timestampLabel.lock();
    // The picture, the label placed from it, the time under the label and the white background all
    // move left by the slide offset; the buttons beneath stay put.
    const double dx = -m_slideOffset;
    if (picture)
        picture->setFrame(QRectF(10 + dx, 9, 39, 39));
    if (label && picture)
        label->setOrigin(QPointF(picture->frame().right() + 7, picture->frame().top() + 2));
    if (time && label) {
        time->sizeToFit();
        MivoSizeLabelToFit(*time, 300, 15);
        time->setOrigin(QPointF(label->frame().left(), label->frame().bottom() + 2));
    }
    if (m_backgroundImageView)
        m_backgroundImageView->setFrame(QRectF(dx, 0, rowWidth, height));
    if (auto strip = m_backgroundReplyImageView.lock())
        strip->setFrame(QRectF(rowWidth - strip->frame().width(), 0, strip->frame().width(), height));
    // Buttons are placed right to left from 308: like first, then reply, then delete. A hidden
    // button takes no room. Two 50-point buttons span 258 to 308 and 196 to 246.
    double x = rowWidth - gap;
    const auto place = [&](const std::shared_ptr<kit::Button>& button, bool offered) {
        if (!button)
            return;
        // Every button, offered or not, is made as tall as the row.
        button->setSize(QSizeF(button->frame().width(), height));
        if (!offered) {
            button->setHidden(true);
            return;
        }
        button->setOrigin(QPointF(x - button->frame().width(), 0));
        button->setHidden(false);
        x -= button->frame().width() + gap;
    };
    place(m_likeButton.lock(), m_isLikeEnabled);
    place(m_backgroundReplyButton.lock(), m_isReplyEnabled);
    place(m_deleteButton.lock(), m_isDeleteEnabled);
}

double CommentReduxCellView::computeSwipeWidth() const
{
    // Mirrors layoutSubviews: each offered button adds its width plus a gap, and one more gap is
    // added at the end. Two 50-point buttons give 136, which leaves the leftmost button 12 points
    // clear of the slid content. No offered buttons gives 0.
    double width = 0;
    bool any = false;
    const auto add = [&](const std::shared_ptr<kit::Button>& button, bool offered) {
        if (button && offered) {
            width += button->frame().width() + gap;
            any = true;
        }
    };
    add(m_deleteButton.lock(), m_isDeleteEnabled);
    add(m_backgroundReplyButton.lock(), m_isReplyEnabled);
    add(m_likeButton.lock(), m_isLikeEnabled);
    return any ? width + gap : 0;
}

void CommentReduxCellView::setBackgroundButtonsEnabled(bool enabled)
{
    // Buttons only take taps while the row is open.
    for (const auto& button : {m_deleteButton.lock(), m_backgroundReplyButton.lock(), m_likeButton.lock()}) {
        if (button)
            button->setEnabled(enabled);
    }
}

// The offset is set at once, and the animation block lays the row out again, so the frames ease to
// the new offset over 0.3 seconds.
void CommentReduxCellView::slide(double offset)
{
    std::weak_ptr<CommentReduxCellView> weak = std::static_pointer_cast<CommentReduxCellView>(shared_from_this());
    m_slideOffset = offset;
    kit::AnimationOptions options;
    options.curve = kit::AnimationCurve::EaseOut;
    kit::animate(0.3, options, [weak] {
        if (auto row = weak.lock())
            row->layoutSubviews();
    });
}

void CommentReduxCellView::commentTapped()
{
    // Buttons are decided first so the width matches what layoutSubviews will show; the delegate
    // hears of both opening and closing.
    decideButtons();
    const double width = computeSwipeWidth();
    if (m_isCommentSwiped) {
        setBackgroundButtonsEnabled(false);
        m_isCommentSwiped = false;
        slide(0);
    } else {
        setBackgroundButtonsEnabled(true);
        m_isCommentSwiped = true;
        slide(width);
    }
    if (auto delegate = m_delegate.lock())
        delegate->didSwipeCommentReduxCellView(*this);
}

// Closes without telling the delegate, and does nothing on a closed row.
void CommentReduxCellView::unSwipe()
{
    if (!m_isCommentSwiped)
        return;
    setBackgroundButtonsEnabled(false);
    m_isCommentSwiped = false;
    slide(0);
}

// A left swipe only opens and a right swipe only closes; both go through commentTapped, so the
// delegate is told.
void CommentReduxCellView::swipeLeftAction()
{
    if (!m_isCommentSwiped)
        commentTapped();
}

void CommentReduxCellView::swipeRightAction()
{
    if (m_isCommentSwiped)
        commentTapped();
}

void CommentReduxCellView::didTapCommenter()
{
    // Needs both a delegate and a comment; the commenter passed on may be null.
    if (auto delegate = m_delegate.lock(); delegate && m_comment)
        delegate->didTapUser(m_comment->commenter(), *this);
}

void CommentReduxCellView::didTapReplyButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapReplyButtonForCommentReduxCellView(*this);
}

void CommentReduxCellView::didTapDeleteButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapDeleteButtonForCommentReduxCellView(*this);
}

void CommentReduxCellView::didTapLikeButton()
{
    if (auto delegate = m_delegate.lock())
        delegate->didTapLikeButtonForCommentReduxCellView(*this);
}

// MivoHandleRowLink sorts the URL into a user or a tag. Its callbacks hold the row weakly and pass
// the result to the delegate along with this row.
void CommentReduxCellView::didSelectLinkWithURL(kit::AttributedLabel&, const QUrl& url)
{
    std::weak_ptr<CommentReduxCellView> weak = std::static_pointer_cast<CommentReduxCellView>(shared_from_this());
    MivoHandleRowLink(
        url,
        [weak](const std::shared_ptr<AppUser>& user) {
            if (auto row = weak.lock())
                if (auto delegate = row->m_delegate.lock())
                    delegate->didTapUser(user, *row);
        },
        [weak](const QString& tag) {
            if (auto row = weak.lock())
                if (auto delegate = row->m_delegate.lock())
                    delegate->didTapTag(tag, *row);
        });
}
