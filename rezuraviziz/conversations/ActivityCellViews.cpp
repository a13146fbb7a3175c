/*
 * Builds and lays out the activity screen's two kinds of rows: one for personal and social entries
 * and one for direct messages. loadFromNib makes a row, and its awakeFromNib binds the nib
 * outlets, runs initialize to add taps, the unread badge and any extra views, then adds the nib
 * view. setActivity stores the entry and calls updateAppearance. That call sizes the row from the
 * static heightForActivity, fills the picture, text, time, cine thumbnails and badge, then asks
 * for layout, which layoutSubviews carries out. Heights come from a throwaway label laid out by
 * the same text functions as the visible one, so a row's height matches its drawn text. Taps and
 * links go to the row's delegate, which the row holds weakly.
 */
#include "rezuraviziz/conversations/ActivityCellViews.h"

#include "platform/kit/TapGestureRecognizer.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/conversations/Activity.h"
#include "rezuraviziz/conversations/BadgeView.h"
#include "rezuraviziz/conversations/CineThumbnailView.h"
#include "rezuraviziz/conversations/ConversationLabels.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/conversations/ConversationRows.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/appstate/InterfaceState.h"

namespace {

// A label that is never shown and is used only to measure text. It has a zero frame and no line
// limit, so the text functions size it to the full height of its text.
std::shared_ptr<kit::AttributedLabel> measuringLabel()
{
    auto label = kit::AttributedLabel::make(QRectF());
    label->setNumberOfLines(0);
    label->setBackgroundColor(Qt::transparent);
    label->setFont(MivoGetMediumFont(15));
    label->setTextColor(MivoGetDarkGreyColor());
    return label;
}

// Makes a view tappable and sends each tap to a member function of the row. The action holds the
// row weakly, so the recognizer keeps no row alive, and a tap that comes after the row is gone
// does nothing. A null view is skipped, which lets callers pass outlets the nib left unset.
template<class Row>
void addTap(const std::shared_ptr<kit::View>& view, const std::shared_ptr<Row>& row, void (Row::*action)())
{
    if (!view)
        return;
    view->setUserInteractionEnabled(true);
    std::weak_ptr<Row> weak = row;
    auto tap = kit::TapGestureRecognizer::make();
    tap->addAction([weak, action](kit::GestureRecognizer&) {
        if (auto r = weak.lock())
            ((*r).*action)();
    });
    view->addGestureRecognizer(tap);
}

// The light ring over a person's picture.
void showPictureOverlay(const std::shared_ptr<kit::ImageView>& overlay, const std::shared_ptr<kit::ImageView>& picture)
{
    if (!overlay)
        return;
    overlay->setImage(kit::Image::named(QStringLiteral("FeedAssets/PhotoOverlay.png")));
    // With no picture, the ring keeps its own frame. With a picture, it takes the picture's frame
    // so the two line up.
    if (picture)
        overlay->setFrame(picture->frame());
}

// The one cine an entry names, at the row's right: its thumbnail on a base, under a stroke.
struct CineMark {
    std::shared_ptr<kit::ImageView> base;
    std::shared_ptr<kit::ImageView> thumb;
    std::shared_ptr<kit::ImageView> stroke;
};

// Shows or hides all three parts together. Only when the mark is shown and all three parts exist
// does it set their images and sizes, raise the thumbnail and stroke over the base, and start
// loading the thumbnail URL.
void showCineThumbnail(const std::shared_ptr<kit::View>& root, const CineMark& mark, bool shown, const QUrl& thumbnail)
{
    for (const auto& part : {mark.base, mark.thumb, mark.stroke}) {
        if (part)
            part->setHidden(!shown);
    }
    if (!shown || !mark.base || !mark.thumb || !mark.stroke)
        return;
    mark.base->setImage(kit::Image::named(QStringLiteral("FeedAssets/CineBase.png")));
    mark.base->setSize(QSizeF(45, 45));
    mark.thumb->setBackgroundColor(Qt::transparent);
    mark.thumb->setUserInteractionEnabled(true);
    mark.thumb->setSize(QSizeF(35, 35));
    mark.stroke->setImage(kit::Image::named(QStringLiteral("FeedAssets/CineStroke.png")));
    mark.stroke->setSize(QSizeF(35, 35));
    // The thumbnail is raised first and the stroke second, so the stroke ends on top of the
    // thumbnail.
    if (root) {
        root->bringSubviewToFront(mark.thumb.get());
        root->bringSubviewToFront(mark.stroke.get());
    }
    services::ImageCache::shared().setImageWithURL(mark.thumb, thumbnail, {});
}

// Right-aligns the base 10 points from the row's edge at the given top, insets the thumbnail 5
// points inside the base's top-right corner, and lays the stroke on the thumbnail. Example: a
// 320-point row and a 45-point base give base x = 320 - 10 - 45 = 265 and thumbnail x = 310 - 5 -
// 35 = 270, at top + 5.
void placeCineThumbnail(const CineMark& mark, double rowWidth, double top)
{
    if (!mark.base)
        return;
    mark.base->setOrigin(QPointF(rowWidth - 10 - mark.base->frame().width(), top));
    if (!mark.thumb)
        return;
    mark.thumb->setOrigin(QPointF(mark.base->frame().right() - 5 - mark.thumb->frame().width(), mark.base->frame().top() + 5));
    if (mark.stroke)
        mark.stroke->setOrigin(mark.thumb->frame().topLeft());
}

// The person's picture (the default one when they have none), 39 points square, through the image cache.
void loadPicture(const std::shared_ptr<kit::ImageView>& picture, const std::shared_ptr<AppUser>& user)
{
    // With no user the URL is empty. The view is resized to 39 points only when a URL is present.
    const QUrl url = user ? user->profilePictureDisplayUrl() : QUrl();
    services::ImageCache::shared().setImageWithURL(picture, url, {});
    if (!url.isEmpty())
        picture->setSize(QSizeF(39, 39));
}

}

// Chooses the row type by the entry's dynamic type and asks that type for the height. An entry of
// any other type gets 59 points, the minimum height of a personal row.
float ActivityCellView::heightForActivity(const std::shared_ptr<Activity>& activity)
{
    if (auto message = std::dynamic_pointer_cast<PrivateMessagesActivity>(activity))
        return DirectMessageActivityCellView::heightForActivity(*message);
    if (auto model = std::dynamic_pointer_cast<ActivityModel>(activity))
        return ActivityModelCellView::heightForActivity(*model);
    return 59;
}

// Personal and social entries

std::shared_ptr<ActivityModelCellView> ActivityModelCellView::loadFromNib()
{
    // The row is owned by a shared pointer from the start, because initialize uses
    // shared_from_this to give the taps and the label delegate a pointer to the row.
    return finishLoading(std::shared_ptr<ActivityModelCellView>(new ActivityModelCellView()));
}

const kit::NibOwnerClass<ActivityModelCellView>& ActivityModelCellView::nibOwnerClass()
{
    // Maps each nib outlet name to the member it fills. The table is built once, on the first
    // call, and shared by every row.
    static const auto table = NibHostView::nibOwnerClass<ActivityModelCellView>(className())
                                  .outlet(QStringLiteral("timestampLabel"), &ActivityModelCellView::m_timestampLabel)
                                  .outlet(QStringLiteral("commenterImageView"), &ActivityModelCellView::m_commenterImageView)
                                  .outlet(QStringLiteral("commentLabel"), &ActivityModelCellView::m_commentLabel)
                                  .outlet(QStringLiteral("cineThumbnail"), &ActivityModelCellView::m_cineThumbnail)
                                  .outlet(QStringLiteral("cineBackgroundView"), &ActivityModelCellView::m_cineBackgroundView)
                                  .outlet(QStringLiteral("followLabel"), &ActivityModelCellView::m_followLabel)
                                  .outlet(QStringLiteral("cineStroke"), &ActivityModelCellView::m_cineStroke)
                                  .outlet(QStringLiteral("imageOverlay"), &ActivityModelCellView::m_imageOverlay);
    return table;
}

void ActivityModelCellView::awakeFromNib()
{
    // loadNib binds the outlets before initialize reads them. The nib view is added only after
    // initialize has set everything up.
    loadNib(className(), nibOwnerClass());
    initialize();
    addNibView();
}

void ActivityModelCellView::initialize()
{
    // This shared self is what the taps hold weakly and what the comment label takes as its
    // delegate.
    auto self = std::static_pointer_cast<ActivityModelCellView>(shared_from_this());
    if (auto picture = m_commenterImageView.lock()) {
        picture->setCornerRadius(3);
        picture->setClipsToBounds(true);
        addTap<ActivityModelCellView>(picture, self, &ActivityModelCellView::didTapPicture);
    }
    if (auto label = m_commentLabel.lock()) {
        label->setUserInteractionEnabled(true);
        // The text takes taps where it is drawn; beside it a tap selects the row.
        label->setTakesTouchesOnText(true);
        label->setDelegate(self);
    }
    if (auto overlay = m_imageOverlay.lock())
        overlay->setSize(QSizeF(39, 39));
    addTap<ActivityModelCellView>(m_followLabel, self, &ActivityModelCellView::didTapFollowLabel);
    addTap<ActivityModelCellView>(m_cineThumbnail.lock(), self, &ActivityModelCellView::didTapCines);
    auto root = view();
    // Four strip thumbnails are made once and kept for the row's life, all starting transparent.
    // updateAppearance shows the first ones that have a cine, so a strip shows at most four cines.
    for (int i = 0; i < 4; ++i) {
        auto thumb = CineThumbnailView::make(1.0);
        addTap<ActivityModelCellView>(thumb, self, &ActivityModelCellView::didTapCines);
        thumb->setAlpha(0);
        if (root)
            root->addSubview(thumb);
        m_cineThumbs.push_back(thumb);
    }
    // The unread dot is made here, not in the nib, so it exists on every row once initialize has
    // run. Later code uses it without a null check.
    m_badge = BadgeView::make(QString(), Qt::yellow, MivoGetOrangeColor(), 0.3);
    if (root)
        root->addSubview(m_badge);
}

void ActivityModelCellView::resetToDefaults()
{
    // A follow-back tap fades the label; the next entry drawn here starts with it opaque again.
    if (m_followLabel)
        m_followLabel->setAlpha(1);
}

// A strip under the text is used for two or more cines, or for a single cine in the social list. A
// single personal cine goes in the frame at the right instead. Examples: 0 cines uses neither, 1
// personal uses the frame, 1 social uses a strip, and 3 use a strip.
bool ActivityModelCellView::showsStrip(const ActivityModel& activity)
{
    const size_t count = activity.addedRezuravizizs().size();
    return count >= 2 || (activity.isSocialFeed() && count == 1);
}

// Lays the entry's XML text into the label at a fixed width of 201 points, links included, then
// sets the height to the text's height rounded up. The 100000 height leaves the fit unbounded.
// Both the visible label and the measuring label go through this, so both get the same height.
void ActivityModelCellView::layoutTextForLabel(kit::AttributedLabel& label, const ActivityModel& activity)
{
    label.setText(QString());
    label.setNumberOfLines(0);
    label.setFont(MivoGetBookFont(int(MivoGetCommentFontSize())));
    label.setTextColor(MivoGetDarkGreyColor());
    AttributedLabelLinks links(label);
    CommentXMLParser().setTextInAttributedLabel(links, activity.textXML(), MivoGetOrangeColor());
    const QSizeF size = label.sizeThatFits(QSizeF(201, 100000));
    label.setSize(QSizeF(201, std::ceil(size.height())));
}

// The row height is the text height plus 37, plus 51 more when there is a strip, and never below
// 59. Example: text 18 high gives 55, which is raised to 59; with a strip it gives 106.
float ActivityModelCellView::heightForActivity(const ActivityModel& activity)
{
    auto label = measuringLabel();
    layoutTextForLabel(*label, activity);
    double height = label->frame().height() + 37;
    if (showsStrip(activity))
        height += 51;
    return float(std::max(height, 59.0));
}

void ActivityModelCellView::setActivity(std::shared_ptr<ActivityModel> activity)
{
    m_activity = std::move(activity);
    resetToDefaults();
    updateAppearance();
}

void ActivityModelCellView::updateAppearance()
{
    if (!m_activity)
        return;
    // The width is fixed at 320 points. The height is measured again on each call, so the text is
    // laid out once here and again for the visible label below.
    setSize(QSizeF(320, heightForActivity(*m_activity)));
    auto time = m_timestampLabel.lock();
    if (time)
        MivoShowRowTime(*time, m_activity->createdAt());
    if (m_followLabel) {
        m_followLabel->setFont(MivoGetBookFont(12));
        m_followLabel->setTextColor(MivoGetOrangeColor());
        m_followLabel->setNumberOfLines(1);
        m_followLabel->setText(QStringLiteral("follow back"));
        m_followLabel->setSize(QSizeF(m_followLabel->frame().width(), 30));
    }
    if (auto picture = m_commenterImageView.lock())
        loadPicture(picture, m_activity->user());
    showPictureOverlay(m_imageOverlay.lock(), m_commenterImageView.lock());
    if (auto label = m_commentLabel.lock())
        layoutTextForLabel(*label, *m_activity);

    const auto cines = m_activity->addedRezuravizizs();
    const bool strip = showsStrip(*m_activity);
    // A single cine goes in the right-hand frame only outside the social list. This is exactly the
    // one-cine case that showsStrip leaves out.
    const bool single = cines.size() == 1 && !m_activity->isSocialFeed();
    showCineThumbnail(view(), {m_cineBackgroundView.lock(), m_cineThumbnail.lock(), m_cineStroke.lock()}, single,
                      single ? QUrl(cines.front()->thumbUrl()) : QUrl());
    // Each strip thumbnail is shown only while the strip is on and a cine exists at its index. The
    // rest go transparent and keep whatever image URL they had.
    for (size_t i = 0; i < m_cineThumbs.size(); ++i) {
        const bool shown = strip && cines.size() > i;
        m_cineThumbs[i]->setAlpha(shown ? 1 : 0);
        if (shown)
            m_cineThumbs[i]->setImageURL(QUrl(cines[i]->thumbUrl()));
    }

    // Social rows never show the unread dot or the follow label.
    if (m_activity->isSocialFeed()) {
        m_badge->setHidden(true);
        if (m_followLabel)
            m_followLabel->setHidden(true);
    } else {
        auto appData = MivoGetAppData();
        // "follow back" shows only on a follow entry whose actor the signed-in user does not yet
        // follow. With no app data or no user, following counts as false, so a follow entry still
        // shows the label.
        const bool following = appData && m_activity->user() && appData->isFollowingUser(m_activity->user());
        const bool showFollow = !following && m_activity->kind() == QLatin1String("follow");
        if (m_followLabel)
            m_followLabel->setHidden(!showFollow);
        // When the follow label is shown, the time gets a trailing dot to separate the two, and is
        // resized for the longer text.
        if (showFollow && time) {
            time->setText(QStringLiteral("%1 ·").arg(time->text()));
            MivoSizeLabelToFit(*time, 100, 20);
        }
        const auto state = MivoGetInterfaceState();
        // The dot shows only for an entry newer than the last personal entry seen, with ids
        // compared as integers. Example: seen 120 and entry 121 show the dot; entry 120 hides it.
        // An id that is not a number reads as 0, and so does a missing interface state.
        const qint64 seen = state ? state->lastPersonalActivitySeen().toLongLong() : 0;
        m_badge->setHidden(seen >= m_activity->objectId().toLongLong());
    }
    // Placement waits for layoutSubviews, which depends on the sizes set above.
    setNeedsLayout();
}

void ActivityModelCellView::layoutSubviews()
{
    auto root = view();
    if (!root)
        return;
    root->setFrame(QRectF(0, 0, bounds().width(), bounds().height()));
    auto picture = m_commenterImageView.lock();
    auto label = m_commentLabel.lock();
    auto time = m_timestampLabel.lock();
    // Nothing is placed unless the picture, text and time outlets are all present.
    if (!picture || !label || !time)
        return;
    // The picture sits at 15,10 and is 39 points square. The dot is centred at x 7.5, level with
    // the picture. The text starts 6 points right of the picture, at x 60.
    picture->setFrame(QRectF(15, 10, 39, 39));
    m_badge->setCenter(QPointF(7.5, picture->frame().center().y()));
    if (auto overlay = m_imageOverlay.lock())
        overlay->setOrigin(picture->frame().topLeft());
    label->setOrigin(QPointF(picture->frame().right() + 6, 10));
    placeCineThumbnail({m_cineBackgroundView.lock(), m_cineThumbnail.lock(), m_cineStroke.lock()}, bounds().width(), 7);
    const size_t count = m_activity ? m_activity->addedRezuravizizs().size() : 0;
    // Strip thumbnails go 6 points under the text, 51 points apart from its left edge. For text at
    // x 60 they start at 60, 111, 162 and 213. Only as many thumbnails as the entry has cines are
    // moved.
    for (size_t i = 0; i < m_cineThumbs.size() && i < count; ++i)
        m_cineThumbs[i]->setOrigin(QPointF(label->frame().left() + 51 * double(i), label->frame().bottom() + 6));
    MivoSizeLabelToFit(*time, 300, 15);
    const bool strip = m_activity && showsStrip(*m_activity);
    // The time sits 6 points under the strip when there is one, otherwise under the text. Index 0
    // exists because initialize always makes four thumbnails.
    time->setOrigin(QPointF(label->frame().left(), (strip ? m_cineThumbs[0]->frame().bottom() : label->frame().bottom()) + 6));
    if (m_followLabel) {
        m_followLabel->sizeToFit();
        m_followLabel->setSize(QSizeF(m_followLabel->frame().width(), 30));
        // The follow label goes 3 points right of the time and is centred vertically on it.
        m_followLabel->setCenter(QPointF(time->frame().right() + 3 + m_followLabel->frame().width() / 2, time->frame().center().y()));
    }
}

void ActivityModelCellView::didTapPicture()
{
    // Each tap handler does nothing without a delegate or an entry.
    if (auto delegate = m_delegate.lock(); delegate && m_activity)
        delegate->didTapOnUser(m_activity->user(), m_activity);
}

void ActivityModelCellView::didTapCines()
{
    if (auto delegate = m_delegate.lock(); delegate && m_activity)
        delegate->didTapOnRezuravizizs(m_activity->addedRezuravizizs(), m_activity);
}

void ActivityModelCellView::didTapFollowLabel()
{
    // Checking for a hidden label keeps a tap on a hidden label from following anyone. The label
    // is then faded to 0 rather than hidden, and resetToDefaults makes it opaque again for the
    // next entry.
    if (!m_activity || !m_followLabel || m_followLabel->isHidden())
        return;
    if (auto appData = MivoGetAppData(); appData && m_activity->user())
        appData->followUser(m_activity->user(), {{QStringLiteral("isFeedFollow"), false}, {QStringLiteral("isActivityFollow"), true}});
    m_followLabel->setAlpha(0);
}

void ActivityModelCellView::didTapTextOutsideLinks(kit::AttributedLabel&)
{
    // An entry whose cines come only from its acts does nothing here.
    if (auto delegate = m_delegate.lock(); delegate && m_activity && m_activity->rezuraviziz())
        delegate->didTapOnRezuravizizs({m_activity->rezuraviziz()}, m_activity);
}

void ActivityModelCellView::didSelectLinkWithURL(kit::AttributedLabel&, const QUrl& url)
{
    // Only links to a user are handled; any other link in the text is ignored.
    if (MivoReadConversationLink(url).kind != ConversationLink::Kind::User)
        return;
    // The row is captured weakly, so a row freed before the user is resolved skips the callback.
    // The entry passed along is whatever the row shows when the callback runs.
    std::weak_ptr<ActivityModelCellView> weak = std::static_pointer_cast<ActivityModelCellView>(shared_from_this());
    MivoHandleRowLink(url, [weak](const std::shared_ptr<AppUser>& user) {
        if (auto row = weak.lock())
            if (auto delegate = row->m_delegate.lock())
                delegate->didTapOnUser(user, row->m_activity);
    }, {});
}

// Direct messages

std::shared_ptr<DirectMessageActivityCellView> DirectMessageActivityCellView::loadFromNib()
{
    return finishLoading(std::shared_ptr<DirectMessageActivityCellView>(new DirectMessageActivityCellView()));
}

const kit::NibOwnerClass<DirectMessageActivityCellView>& DirectMessageActivityCellView::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<DirectMessageActivityCellView>(className())
                                  .outlet(QStringLiteral("timestampLabel"), &DirectMessageActivityCellView::m_timestampLabel)
                                  .outlet(QStringLiteral("commenterImageView"), &DirectMessageActivityCellView::m_commenterImageView)
                                  .outlet(QStringLiteral("commentLabel"), &DirectMessageActivityCellView::m_commentLabel)
                                  .outlet(QStringLiteral("cineStroke"), &DirectMessageActivityCellView::m_cineStroke)
                                  .outlet(QStringLiteral("imageOverlay"), &DirectMessageActivityCellView::m_imageOverlay)
                                  .outlet(QStringLiteral("cineBackgroundView"), &DirectMessageActivityCellView::m_cineBackgroundView)
                                  .outlet(QStringLiteral("cineThumbnail"), &DirectMessageActivityCellView::m_cineThumbnail);
    return table;
}

void DirectMessageActivityCellView::awakeFromNib()
{
    // Same order as the personal row: outlets first, then initialize, then the nib view.
    loadNib(className(), nibOwnerClass());
    initialize();
    addNibView();
}

void DirectMessageActivityCellView::initialize()
{
    auto self = std::static_pointer_cast<DirectMessageActivityCellView>(shared_from_this());
    if (auto picture = m_commenterImageView.lock()) {
        picture->setCornerRadius(3);
        picture->setClipsToBounds(true);
        addTap<DirectMessageActivityCellView>(picture, self, &DirectMessageActivityCellView::didTapOnCommenter);
    }
    if (auto label = m_commentLabel.lock()) {
        label->setUserInteractionEnabled(true);
        label->setDelegate(self);
    }
    // The unread dot is made here, as in the personal row, and used later without a null check.
    m_badge = BadgeView::make(QString(), Qt::yellow, MivoGetOrangeColor(), 0.3);
    if (auto root = view())
        root->addSubview(m_badge);
    // Only the thumbnail takes a cine tap. The text reports its links through didSelectLinkWithURL
    // instead.
    addTap<DirectMessageActivityCellView>(m_cineThumbnail.lock(), self, &DirectMessageActivityCellView::didTapOnCine);
}

namespace {

// Lays out the text at the given width, then links the first place the name followed by a space
// appears, in the medium font, to the user's link. Example: "Ana messaged you: hi" links the four
// characters "Ana " at index 0. With no commenter, nothing is linked.
void layOutWithName(kit::AttributedLabel& label, double width, const QString& text, const std::shared_ptr<AppUser>& commenter)
{
    const int size = int(MivoGetCommentFontSize());
    const QString namePart = (commenter ? commenter->name() : QString()) + QLatin1Char(' ');
    MivoLayOutLabel(label, width, text, QString(), MivoGetBookFont(size), MivoGetMediumFont(size), MivoGetDarkGreyColor());
    kit::TextAttributes link;
    link.font = MivoGetMediumFont(size);
    label.setLinkAttributes(link);
    const qsizetype at = label.text().indexOf(namePart);
    if (at >= 0 && commenter)
        MivoAddLinkInText(label, MivoUserLink(commenter->objectId()), TextRange{int(at), int(namePart.size())});
    // The name is drawn in the link's wider font: measured in the body font alone, a text that just fits one line
    // would wrap onto a second the row has no room for, under the time line.
    label.setSize(QSizeF(width, std::ceil(label.sizeThatFits(QSizeF(width, 100000)).height())));
}

}

void DirectMessageActivityCellView::layoutTextForPrivateCine(kit::AttributedLabel& label, const std::shared_ptr<AppUser>& commenter)
{
    const QString name = commenter ? commenter->name() : QString();
    // The cine text is laid out 208 points wide, 24 narrower than a message's 232; only cine rows
    // show the thumbnail at the right.
    layOutWithName(label, 208, name + QStringLiteral(" shared a private cine"), commenter);
}

void DirectMessageActivityCellView::layoutTextForPrivateMessage(kit::AttributedLabel& label, const QString& text,
                                                                const std::shared_ptr<AppUser>& commenter)
{
    const QString name = commenter ? commenter->name() : QString();
    layOutWithName(label, 232, QStringLiteral("%1 messaged you: %2").arg(name, text), commenter);
}

// Uses the message layout when the comment has text, otherwise the cine layout. It then adds 43
// (26 + 6 + 15 - 4) to the text height, never going below 65. Example: text 18 high gives 61,
// raised to 65; text 36 high gives 79.
float DirectMessageActivityCellView::heightForActivity(const PrivateMessagesActivity& activity)
{
    auto label = measuringLabel();
    if (activity.comment() && !activity.comment()->text().isEmpty())
        layoutTextForPrivateMessage(*label, activity.comment()->text(), activity.commenter());
    else
        layoutTextForPrivateCine(*label, activity.commenter());
    return float(std::max(label->frame().height() + 26 + 6 + 15 - 4, 65.0));
}

bool DirectMessageActivityCellView::isPrivateCine() const
{
    // A row with no entry counts as a private cine.
    return !m_activity || m_activity->isPrivateCine();
}

void DirectMessageActivityCellView::setActivity(std::shared_ptr<PrivateMessagesActivity> activity)
{
    m_activity = std::move(activity);
    updateAppearance();
}

void DirectMessageActivityCellView::updateAppearance()
{
    if (!m_activity)
        return;
    setSize(QSizeF(320, heightForActivity(*m_activity)));
    if (auto time = m_timestampLabel.lock())
        MivoShowRowTime(*time, m_activity->createdAt());
    if (auto picture = m_commenterImageView.lock())
        loadPicture(picture, m_activity->commenter());
    showPictureOverlay(m_imageOverlay.lock(), m_commenterImageView.lock());
    auto label = m_commentLabel.lock();
    const bool cine = isPrivateCine();
    if (label) {
        if (cine)
            layoutTextForPrivateCine(*label, m_activity->commenter());
        else
            layoutTextForPrivateMessage(*label, m_activity->comment()->text(), m_activity->commenter());
    }
    const auto& shared = m_activity->rezuraviziz();
    showCineThumbnail(view(), {m_cineBackgroundView.lock(), m_cineThumbnail.lock(), m_cineStroke.lock()}, cine,
                      cine && shared ? QUrl(shared->thumbUrl()) : QUrl());
    const auto state = MivoGetInterfaceState();
    const qint64 seen = state ? state->lastDirectMessageSeen().toLongLong() : 0;
    // Same rule as the personal dot, compared against the last direct message seen: the dot shows
    // only for a larger id.
    m_badge->setHidden(m_activity->objectId().toLongLong() <= seen);
    setNeedsLayout();
}

void DirectMessageActivityCellView::layoutSubviews()
{
    auto root = view();
    if (!root)
        return;
    root->setFrame(QRectF(0, 0, bounds().width(), bounds().height()));
    auto picture = m_commenterImageView.lock();
    auto label = m_commentLabel.lock();
    auto time = m_timestampLabel.lock();
    if (!picture || !label || !time)
        return;
    // The picture's origin is 13,13 and the dot is centred at x 6.5, level with the picture. The
    // text goes 6 points right of the picture and 13 from the top, the time 6 points under the
    // text, and the cine mark 10 points from the top.
    picture->setOrigin(QPointF(13, 13));
    m_badge->setCenter(QPointF(6.5, picture->frame().center().y()));
    if (auto overlay = m_imageOverlay.lock())
        overlay->setOrigin(picture->frame().topLeft());
    label->setOrigin(QPointF(picture->frame().right() + 6, 13));
    MivoSizeLabelToFit(*time, 300, 15);
    time->setOrigin(QPointF(label->frame().left(), label->frame().bottom() + 6));
    placeCineThumbnail({m_cineBackgroundView.lock(), m_cineThumbnail.lock(), m_cineStroke.lock()}, bounds().width(), 10);
}

void DirectMessageActivityCellView::didTapOnCommenter()
{
    if (auto delegate = m_delegate.lock(); delegate && m_activity)
        delegate->didTapOnCommenterForDirectMessageActivity(m_activity);
}

// Sends the tap as a cine tap for a private cine and as a comment tap otherwise.
void DirectMessageActivityCellView::didTapOnComment()
{
    auto delegate = m_delegate.lock();
    if (!delegate || !m_activity)
        return;
    if (isPrivateCine())
        delegate->didTapOnCineForDirectMessageActivity(m_activity);
    else
        delegate->didTapOnCommentForDirectMessageActivity(m_activity);
}

void DirectMessageActivityCellView::didTapOnCine()
{
    if (auto delegate = m_delegate.lock(); delegate && m_activity)
        delegate->didTapOnCineForDirectMessageActivity(m_activity);
}

void DirectMessageActivityCellView::didSelectLinkWithURL(kit::AttributedLabel&, const QUrl& url)
{
    // Any user link in the text counts as a tap on the commenter, whichever user it names.
    if (MivoReadConversationLink(url).kind == ConversationLink::Kind::User)
        didTapOnCommenter();
}
