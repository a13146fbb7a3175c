/*
 * Shows one cine in a feed, built from a nib. initialize wires outlets, images, the player and
 * gestures once. updateDataAndRelayout takes a new cine, and updateAppearance fills and sizes the
 * labels and decides what is hidden. internalLayout then places everything from the player down to
 * the engagement buttons at the foot. User actions go to the delegate. Tapped links are parsed in
 * didSelectLinkWithURL, which resolves user ids through m_userIdToPerson as filled by
 * updateAppearance. A long press opens a full-screen view whose close callback clears the
 * full-screen state.
 */
#include "rezuraviziz/feeds/CineCell.h"

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/LongPressGestureRecognizer.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/kit/UrlOpener.h"
#include "platform/kit/Window.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QDateTime>

namespace {

// Gives an engagement button a stretchable base image for its normal and highlighted states and an
// icon for normal and selected, with no title. The automatic image adjustment on highlight and
// disable is turned off, so only the supplied images change.
void setupEngagementButton(kit::Button& button, const QString& base, const QString& highlight, const QString& normal,
                           const QString& selected)
{
    button.setBackgroundImage(MivoResizableCenteredImage(kit::Image::named(base)), kit::ControlState::Normal);
    button.setBackgroundImage(MivoResizableCenteredImage(kit::Image::named(highlight)), kit::ControlState::Highlighted);
    button.setImage(kit::Image::named(normal), kit::ControlState::Normal);
    button.setImage(kit::Image::named(selected), kit::ControlState::Selected);
    button.setTitle(QString());
    button.setAdjustsImageWhenHighlighted(false);
    button.setAdjustsImageWhenDisabled(false);
    button.setClipsToBounds(true);
    button.setBackgroundColor(Qt::transparent);
}

// The natural size of a named image, used to fit views to their artwork.
QSizeF imageSize(const QString& name)
{
    return kit::Image::named(name).size();
}

}

std::shared_ptr<CineCell> CineCell::loadFromNib()
{
    return finishLoading(std::shared_ptr<CineCell>(new CineCell()));
}

const kit::NibOwnerClass<CineCell>& CineCell::nibOwnerClass()
{
    // initialize and internalLayout use these outlets without null checks, so the nib must supply
    // every name listed here.
    static const auto table = NibHostView::nibOwnerClass<CineCell>(className())
        .outlet(QStringLiteral("backgroundImageView"), &CineCell::m_backgroundImageView)
        .outlet(QStringLiteral("creatorImageView"), &CineCell::m_creatorImageView)
        .outlet(QStringLiteral("creatorNameLabel"), &CineCell::m_creatorNameLabel)
        .outlet(QStringLiteral("repostedImageView"), &CineCell::m_repostedImageView)
        .outlet(QStringLiteral("repostedNameLabel"), &CineCell::m_repostedNameLabel)
        .outlet(QStringLiteral("timestampLabel"), &CineCell::m_timestampLabel)
        .outlet(QStringLiteral("locationLabel"), &CineCell::m_locationLabel)
        .outlet(QStringLiteral("shareButton"), &CineCell::m_shareButton)
        .outlet(QStringLiteral("locationImageView"), &CineCell::m_locationImageView)
        .outlet(QStringLiteral("headerCaptionSeparator"), &CineCell::m_headerCaptionSeparator)
        .outlet(QStringLiteral("captionLabel"), &CineCell::m_captionLabel)
        .outlet(QStringLiteral("captionLikersSeparator"), &CineCell::m_captionLikersSeparator)
        .outlet(QStringLiteral("likersIconImageView"), &CineCell::m_likersIconImageView)
        .outlet(QStringLiteral("likersLabel"), &CineCell::m_likersLabel)
        .outlet(QStringLiteral("repostersIconImageView"), &CineCell::m_repostersIconImageView)
        .outlet(QStringLiteral("repostersLabel"), &CineCell::m_repostersLabel)
        .outlet(QStringLiteral("likersCommentersSeparator"), &CineCell::m_likersCommentersSeparator)
        .outlet(QStringLiteral("commentersIconImageView"), &CineCell::m_commentersIconImageView)
        .outlet(QStringLiteral("commentersLabel"), &CineCell::m_commentersLabel)
        .outlet(QStringLiteral("likeButton"), &CineCell::m_likeButton)
        .outlet(QStringLiteral("repostButton"), &CineCell::m_repostButton)
        .outlet(QStringLiteral("commentButton"), &CineCell::m_commentButton)
        .outlet(QStringLiteral("engagementDividerTop"), &CineCell::m_engagementDividerTop)
        .outlet(QStringLiteral("engagementDividerLeft"), &CineCell::m_engagementDividerLeft)
        .outlet(QStringLiteral("engagementDividerRight"), &CineCell::m_engagementDividerRight);
    return table;
}

CineCell::~CineCell()
{
    if (m_player)
        m_player->stopObserving();
}

void CineCell::awakeFromNib()
{
    // initialize needs the nib's view and outlets, so it runs last, and it does nothing if loading
    // produced no view.
    loadNib(className(), nibOwnerClass());
    addNibView();
    initialize();
}

void CineCell::addTap(kit::View& target, void (CineCell::*action)())
{
    // Attaches a one-tap recognizer that calls action on the cell. The weak capture means a
    // subview's recognizer never keeps the cell alive. Enabling interaction lets plain image views
    // and labels receive the tap.
    auto tap = kit::TapGestureRecognizer::make(1, 1);
    std::weak_ptr<CineCell> weak = std::static_pointer_cast<CineCell>(shared_from_this());
    tap->addAction([weak, action](kit::GestureRecognizer&) {
        if (auto self = weak.lock())
            (self.get()->*action)();
    });
    target.setUserInteractionEnabled(true);
    target.addGestureRecognizer(std::move(tap));
}

void CineCell::initialize()
{
    if (!view())
        return;
    // self is the shared pointer handed to targets and delegates below. shared_from_this requires
    // the cell to already be held by a shared_ptr when this runs.
    auto self = std::static_pointer_cast<CineCell>(shared_from_this());
    setBackgroundColor(innerBgColor());
    view()->setBackgroundColor(innerBgColor());
    m_backgroundImageView->setImage(MivoResizableCenteredImage(kit::Image::named(QStringLiteral("CineCellAssets/ContentBase.png"))));
    m_backgroundImageView->setBackgroundColor(innerBgColor());

    m_profileImageViewOverlay = kit::ImageView::make(kit::Image::named(QStringLiteral("CineCellAssets/ProfilePhoto.png")));
    m_profileImageViewOverlay->setBackgroundColor(Qt::transparent);
    // The profile frame image sits over the creator's picture as a subview, and internalLayout
    // stretches it to the picture's size.
    m_creatorImageView->addSubview(m_profileImageViewOverlay);
    m_creatorImageView->setCornerRadius(3);
    m_creatorImageView->setClipsToBounds(true);
    m_creatorImageView->setBackgroundColor(outerBgColor());
    // The creator picture, creator name and reposted name all share didTapUserView, which tells
    // them apart by the recognizer's view.
    for (kit::View* userView : {static_cast<kit::View*>(m_creatorImageView.get()), static_cast<kit::View*>(m_creatorNameLabel.get()),
                                static_cast<kit::View*>(m_repostedNameLabel.get())}) {
        auto tap = kit::TapGestureRecognizer::make(1, 1);
        tap->addTarget(self, &CineCell::didTapUserView);
        userView->setUserInteractionEnabled(true);
        userView->addGestureRecognizer(std::move(tap));
    }
    m_captionLabel->setNumberOfLines(0);
    m_captionLabel->setDelegate(self);

    m_locationImageView->setImage(kit::Image::named(QStringLiteral("CineCellAssets/LocationPin.png")));
    m_locationImageView->setBackgroundColor(outerBgColor());
    addTap(*m_locationImageView, &CineCell::didTapLocationView);
    addTap(*m_locationLabel, &CineCell::didTapLocationView);

    m_shareButton->setImage(kit::Image::named(QStringLiteral("CineCellAssets/BtnShare.png")));
    m_shareButton->setTitle(QString());
    m_shareButton->setFrame(QRectF(m_shareButton->frame().topLeft(), imageSize(QStringLiteral("CineCellAssets/BtnShare.png"))));
    // Negative insets widen the share button's touch area by 30 points on every side beyond its
    // image-sized frame.
    m_shareButton->setHitTestEdgeInsets(kit::EdgeInsets{-30, -30, -30, -30});
    m_shareButton->addTarget(self, &CineCell::didTapShareButton, kit::ControlEvent::TouchUpInside);

    m_repostedImageView->setImage(kit::Image::named(QStringLiteral("CineCellAssets/IconRepostGrey.png")));
    m_repostedImageView->setBackgroundColor(outerBgColor());
    m_repostedImageView->setFrame(QRectF(QPointF(), imageSize(QStringLiteral("CineCellAssets/IconRepostGrey.png"))));

    // The player starts with no cine, and updateDataAndRelayout hands it each one. It is a direct
    // subview of the nib's view, so internalLayout sets its frame itself.
    m_player = CinePlayer::playerWithRezuraviziz(nullptr);
    m_player->setBackgroundColor(Qt::transparent);
    m_player->setUserInteractionEnabled(true);
    view()->addSubview(m_player);

    m_repostersIconImageView->setImage(kit::Image::named(QStringLiteral("CineCellAssets/IconRepostGrey.png")));
    m_repostersIconImageView->setBackgroundColor(outerBgColor());
    m_repostersIconImageView->setFrame(QRectF(QPointF(15, 0), imageSize(QStringLiteral("CineCellAssets/IconRepostGrey.png"))));
    addTap(*m_repostersIconImageView, &CineCell::didTapRepostersView);
    addTap(*m_repostersLabel, &CineCell::didTapRepostersView);
    m_repostersLabel->setNumberOfLines(0);
    m_repostersLabel->setBackgroundColor(outerBgColor());

    m_likersIconImageView->setImage(kit::Image::named(QStringLiteral("CineCellAssets/IconHeartGrey.png")));
    m_likersIconImageView->setBackgroundColor(outerBgColor());
    m_likersIconImageView->setFrame(QRectF(QPointF(15, 0), imageSize(QStringLiteral("CineCellAssets/IconHeartGrey.png"))));
    addTap(*m_likersIconImageView, &CineCell::didTapLikersView);
    m_likersLabel->setUserInteractionEnabled(true);
    m_likersLabel->setNumberOfLines(0);
    m_likersLabel->setDelegate(self);
    m_likersLabel->setBackgroundColor(outerBgColor());

    m_commentersIconImageView->setImage(kit::Image::named(QStringLiteral("CineCellAssets/IconCommentGrey.png")));
    m_commentersIconImageView->setBackgroundColor(outerBgColor());
    m_commentersIconImageView->setFrame(QRectF(QPointF(15, 0), imageSize(QStringLiteral("CineCellAssets/IconCommentGrey.png"))));
    m_commentersLabel->setFont(usernamesFont());
    m_commentersLabel->setTextColor(lightGrayTextColor());
    addTap(*m_commentersLabel, &CineCell::didTapSeeCommenters);

    // The comment lines are made once and reused for every cine. They stay hidden until
    // updateAppearance fills them.
    for (auto& label : m_commentLabels) {
        label = kit::AttributedLabel::make(QRectF());
        label->setNumberOfLines(3);
        label->setHidden(true);
        label->setDelegate(self);
        view()->addSubview(label);
    }

    setupEngagementButton(*m_likeButton, QStringLiteral("CineCellAssets/BtnBaseLeft.png"),
                          QStringLiteral("CineCellAssets/BtnBaseLeftHighlight.png"), QStringLiteral("CineCellAssets/BtnIconHeart.png"),
                          QStringLiteral("CineCellAssets/BtnIconHeartActive.png"));
    m_likeButton->addTarget(self, &CineCell::didTapLikeButton, kit::ControlEvent::TouchUpInside);
    setupEngagementButton(*m_repostButton, QStringLiteral("CineCellAssets/BtnBaseCenter.png"),
                          QStringLiteral("CineCellAssets/BtnBaseCenterHighlight.png"), QStringLiteral("CineCellAssets/BtnIconRepost.png"),
                          QStringLiteral("CineCellAssets/BtnIconRepostActive.png"));
    m_repostButton->addTarget(self, &CineCell::didTapRepostButton, kit::ControlEvent::TouchUpInside);
    // The comment button uses the same icon for selected as for normal, so its look never changes
    // with selection.
    setupEngagementButton(*m_commentButton, QStringLiteral("CineCellAssets/BtnBaseRight.png"),
                          QStringLiteral("CineCellAssets/BtnBaseRightHighlight.png"), QStringLiteral("CineCellAssets/BtnIconComment.png"),
                          QStringLiteral("CineCellAssets/BtnIconComment.png"));
    m_commentButton->addTarget(self, &CineCell::didTapCommentButton, kit::ControlEvent::TouchUpInside);

    m_engagementDividerTop->setImage(kit::Image::named(QStringLiteral("CineCellAssets/BtnDividerTop.png")));
    m_engagementDividerLeft->setImage(kit::Image::named(QStringLiteral("CineCellAssets/BtnDivider.png")));
    m_engagementDividerRight->setImage(kit::Image::named(QStringLiteral("CineCellAssets/BtnDivider.png")));
    for (kit::View* separator : {m_headerCaptionSeparator.get(), m_captionLikersSeparator.get(), m_likersCommentersSeparator.get()})
        separator->setBackgroundColor(separatorColor());

    // The single tap fires only after the double tap has failed, so a double tap never also
    // toggles the sound.
    auto doubleTap = kit::TapGestureRecognizer::make(2, 1);
    doubleTap->setDelaysTouchesBegan(true);
    std::weak_ptr<CineCell> weak = self;
    doubleTap->addAction([weak](kit::GestureRecognizer&) {
        if (auto cell = weak.lock())
            cell->didDoubleTapOnCine();
    });
    auto singleTap = kit::TapGestureRecognizer::make(1, 1);
    singleTap->setDelaysTouchesBegan(true);
    singleTap->requireGestureRecognizerToFail(doubleTap);
    singleTap->addAction([weak](kit::GestureRecognizer&) {
        if (auto cell = weak.lock())
            cell->didSingleTapOnCine();
    });
    auto longPress = kit::LongPressGestureRecognizer::make();
    // Acts only when the press begins, not on later changes or at its end, so one press opens at
    // most one full-screen view.
    longPress->addAction([weak](kit::GestureRecognizer& recognizer) {
        auto cell = weak.lock();
        if (cell && recognizer.state() == kit::GestureRecognizer::State::Began)
            cell->didLongTapOnCine();
    });
    m_player->addGestureRecognizer(doubleTap);
    m_player->addGestureRecognizer(singleTap);
    m_player->addGestureRecognizer(longPress);
    updateAppearance();
}

kit::View* CineCell::playerView() const { return m_player.get(); }

// The cell keeps its own flag and forwards it to the player when there is one.
void CineCell::setIsReadyForDisplay(bool ready)
{
    m_isReadyForDisplay = ready;
    if (m_player)
        m_player->setIsReadyForDisplay(ready);
}

void CineCell::setIsReadyToPlay(bool ready)
{
    m_isReadyToPlay = ready;
    if (m_player)
        m_player->setIsReadyToPlay(ready);
}

void CineCell::setHideTimestamp(bool hide)
{
    m_hideTimestamp = hide;
    setNeedsLayout();
}

void CineCell::setHeight(float height)
{
    // A cell with no width yet takes 320.
    setFrame(QRectF(frame().topLeft(), QSizeF(frame().width() > 0 ? frame().width() : 320, height)));
}

void CineCell::updateDataAndRelayout(const std::shared_ptr<Rezuraviziz>& cine)
{
    // Passing the same cine, compared by pointer, does nothing: the readiness flags and the
    // comment lines stay as they are.
    if (cine == m_rezuraviziz)
        return;
    // Comment lines lose their links, text and frames before the player changes, so nothing of the
    // previous cine's comments can show.
    for (auto& label : m_commentLabels) {
        label->setLinkAttributes({});
        label->setText(QString());
        label->setFrame(QRectF());
        label->setHidden(true);
    }
    // A new cine is neither ready to show nor ready to play until these are set again from
    // outside.
    setIsReadyForDisplay(false);
    setIsReadyToPlay(false);
    if (m_player)
        m_player->setRezuraviziz(cine);
    m_rezuraviziz = cine;
    updateAppearance();
}

// Users without an object id are skipped. A later user with the same id replaces the earlier
// entry.
void CineCell::insertUserInLocalDictionary(const std::shared_ptr<AppUser>& user)
{
    if (user && !user->objectId().isEmpty())
        m_userIdToPerson.insert(user->objectId(), user);
}

void CineCell::updateAppearance()
{
    const Rezuraviziz* cine = m_rezuraviziz.get();
    if (!cine || !view())
        return;
    // Rebuilt on every update from the current user, the creator, a repost's original creator and
    // every commenter. didSelectLinkWithURL looks user links up here by object id.
    m_userIdToPerson.clear();
    insertUserInLocalDictionary(MivoGetCurrentUser());
    insertUserInLocalDictionary(cine->creator());
    if (const auto& original = cine->originalRezuravizizContext())
        insertUserInLocalDictionary(original->creator());
    const auto comments = cine->comments();
    for (const auto& comment : comments)
        if (comment)
            insertUserInLocalDictionary(comment->commenter());
    // A cine without a creator loads an empty URL into the picture.
    services::ImageCache::shared().setImageWithURL(m_creatorImageView,
                                                   cine->creator() ? cine->creator()->smallProfilePictureUrl() : QUrl(), {});

    // Each label's size comes from sizeForTextStyle, given its style and, for the caption and
    // comment lines, the comment that line shows.
    const auto measure = [cine](int style, const std::shared_ptr<Comment>& comment = nullptr) {
        return sizeForTextStyle(style, cine, comment);
    };
    configureLabel(*m_creatorNameLabel, CineCellTextStyleCreatorName, cine, measure(CineCellTextStyleCreatorName));
    configureLabel(*m_timestampLabel, CineCellTextStyleTimeAgo, cine, measure(CineCellTextStyleTimeAgo));
    // A cine is a repost when it has an original context, and only then are the reposted name and
    // its icon shown.
    const bool repost = cine->originalRezuravizizContext() != nullptr;
    m_repostedNameLabel->setHidden(!repost);
    m_repostedImageView->setHidden(!repost);
    if (repost)
        configureLabel(*m_repostedNameLabel, CineCellTextStyleOriginalCreatorName, cine, measure(CineCellTextStyleOriginalCreatorName));
    m_locationLabel->setHidden(!cine->hasLocation());
    m_locationImageView->setHidden(!cine->hasLocation());
    if (cine->hasLocation())
        configureLabel(*m_locationLabel, CineCellTextStyleLocation, cine, measure(CineCellTextStyleLocation));
    m_captionLabel->setHidden(!cine->hasCaption());
    if (cine->hasCaption()) {
        const auto caption = cine->caption();
        configureLabel(*m_captionLabel, CineCellTextStyleCaption, cine, caption, measure(CineCellTextStyleCaption, caption));
    }
    m_likersLabel->setHidden(cine->likes() == 0);
    m_likersIconImageView->setHidden(cine->likes() == 0);
    if (cine->likes() > 0)
        configureLabel(*m_likersLabel, CineCellTextStyleLikers, cine, nullptr, measure(CineCellTextStyleLikers));
    m_repostersLabel->setHidden(cine->reposts() == 0);
    m_repostersIconImageView->setHidden(cine->reposts() == 0);
    if (cine->reposts() > 0)
        configureLabel(*m_repostersLabel, CineCellTextStyleReposts, cine, measure(CineCellTextStyleReposts));
    const bool hasComments = !comments.empty();
    m_commentersIconImageView->setHidden(!hasComments);
    // The commenters line is configured whenever the cine reports excessive comments, but it shows
    // only when there are also comments.
    m_commentersLabel->setHidden(!(cine->hasExcessiveComments() && hasComments));
    if (cine->hasExcessiveComments())
        configureLabel(*m_commentersLabel, CineCellTextStyleViewAllComments, cine, measure(CineCellTextStyleViewAllComments));
    // An unused line is empty: the layout stacks every line, and one that held a comment since deleted would
    // push the rest down onto the buttons.
    for (auto& label : m_commentLabels) {
        label->setHidden(true);
        label->setFrame(QRectF());
    }
    const int limit = Rezuraviziz::excessiveCommentsLimit;
    for (int i = 0; i < int(comments.size()) && i < limit; ++i) {
        const auto& comment = comments[comments.size() - 1 - size_t(i)];
        auto& label = m_commentLabels[size_t(3 - 1 - i)];
        label->setHidden(false);
        configureLabel(*label, CineCellTextStyleComment, cine, comment, measure(CineCellTextStyleComment, comment));
    }
    m_likeButton->setSelected(cine->isLiked());
    m_repostButton->setSelected(cine->isReposted());
    const bool likesOrReposts = cine->hasLikesOrReposts();
    // The header separator shows when anything follows the header. The caption separator shows
    // only when a caption has likes, reposts or comments below it. The lower separator shows only
    // between a likes-or-reposts block and comments.
    m_headerCaptionSeparator->setHidden(!(likesOrReposts || hasComments || cine->hasCaption()));
    m_captionLikersSeparator->setHidden(!(cine->hasCaption() && (likesOrReposts || hasComments)));
    m_likersCommentersSeparator->setHidden(!(likesOrReposts && hasComments));
    setNeedsLayout();
}

void CineCell::layoutSubviews()
{
    CellBaseView::layoutSubviews();
    internalLayout();
}

void CineCell::internalLayout()
{
    if (!view())
        return;
    const Rezuraviziz* cine = m_rezuraviziz.get();
    const QSizeF cellSize = bounds().size();
    // The content width w leaves 10 points on each side. The background overhangs by 2 points on
    // each side and stops 10 points above the cell's bottom. For a 320-point cell, w is 300 and
    // the background runs from x = -2 with a width of 324.
    view()->setFrame(QRectF(QPointF(), cellSize));
    const double width = cellSize.width();
    const double w = width - 20;
    m_backgroundImageView->setFrame(QRectF(-2, 0, width + 4, cellSize.height() - 10));
    // The player takes the cine's size fitted to w at (10, 13). With no cine it has zero size, so
    // the header starts 26 points from the top.
    const QSizeF playerSize = cine ? cine->sizeConstrainedToWidth(w) : QSizeF();
    m_player->setFrame(QRectF(QPointF(10, 13), playerSize));
    // move keeps a view's size and sets only its origin. bottom and right read frames already
    // moved, so the order of the moves below matters.
    const auto move = [](kit::View& v, double x, double y) { v.setFrame(QRectF(QPointF(x, y), v.frame().size())); };
    const auto bottom = [](const kit::View& v) { return v.frame().bottom(); };
    const auto right = [](const kit::View& v) { return v.frame().right(); };

    move(*m_creatorImageView, 10, m_player->frame().bottom() + 13);
    m_profileImageViewOverlay->setFrame(QRectF(QPointF(), m_creatorImageView->frame().size()));
    const QRectF picture = m_creatorImageView->frame();
    // The name sits 7 points right of the picture and 2 above its top. The repost icon is centred
    // on the name's middle, with the reposted name 4 points beyond it. The timestamp's bottom sits
    // 3 points below the picture's.
    move(*m_creatorNameLabel, picture.right() + 7, picture.top() - 2);
    const QRectF name = m_creatorNameLabel->frame();
    move(*m_repostedImageView, name.right() + 4, name.center().y() - m_repostedImageView->frame().height() / 2);
    move(*m_repostedNameLabel, right(*m_repostedImageView) + 4, name.top());
    move(*m_timestampLabel, name.left(), picture.bottom() + 3 - m_timestampLabel->frame().height());
    const auto current = MivoGetCurrentUser();
    // The timestamp keeps its place but is made transparent unless there is a current user, that
    // user's authorisation check passes, and m_hideTimestamp is off. While it is hidden, the
    // location pin starts where the timestamp begins instead of 4 points after it.
    const bool timestampHidden = m_hideTimestamp || !current || !current->isAuthorizedWithKelmora();
    m_timestampLabel->setAlpha(timestampHidden ? 0 : 1);
    if (!m_locationLabel->isHidden()) {
        const QRectF time = m_timestampLabel->frame();
        const double pinLeft = timestampHidden ? time.left() : time.right() + 4;
        move(*m_locationImageView, pinLeft, time.center().y() - m_locationImageView->frame().height() / 2);
        move(*m_locationLabel, right(*m_locationImageView) + 2, time.center().y() - m_locationLabel->frame().height() / 2);
    }
    // The share button is right-aligned 10 points from the edge and centred on the name's middle.
    move(*m_shareButton, width - 10 - m_shareButton->frame().width(), name.center().y() - m_shareButton->frame().height() / 2);
    m_headerCaptionSeparator->setFrame(QRectF(m_headerCaptionSeparator->frame().left(), picture.bottom() + 13, w,
                                              m_headerCaptionSeparator->frame().height()));
    // From here on y is the running bottom edge, and each block starts 13 points below the one
    // before.
    double y = bottom(*m_headerCaptionSeparator);
    if (!m_captionLabel->isHidden()) {
        move(*m_captionLabel, 15, y + 13);
        m_captionLikersSeparator->setFrame(QRectF(10, bottom(*m_captionLabel) + 13, w, m_captionLikersSeparator->frame().height()));
        y = bottom(*m_captionLikersSeparator);
    }
    if (cine && cine->hasLikesOrReposts()) {
        y += 13;
        double repostLeft = 15;
        if (cine->hasLikes()) {
            move(*m_likersIconImageView, 15, y);
            const QRectF heart = m_likersIconImageView->frame();
            // Under ten likes, the likers label's top sits 2.4 points above the heart's top; from
            // ten on, the label is centred on the heart.
            const double top = cine->likes() < 10 ? heart.top() - 2.4 : heart.center().y() - m_likersLabel->frame().height() / 2;
            move(*m_likersLabel, heart.right() + 4, top);
            y = std::max(bottom(*m_likersLabel), heart.bottom()) + 8;
            // The repost icon starts at x = 14 when it follows likes and at 15 when it stands
            // alone.
            repostLeft = 14;
        }
        if (cine->hasReposts()) {
            move(*m_repostersIconImageView, repostLeft, y);
            const QRectF icon = m_repostersIconImageView->frame();
            move(*m_repostersLabel, icon.right() + 4, icon.center().y() - m_repostersLabel->frame().height() / 2);
            y = bottom(*m_repostersLabel) + 13;
        } else {
            // Reached only when there are likes but no reposts, so the likers label ends the
            // block.
            y = bottom(*m_likersLabel) + 13;
        }
    }
    // The lower separator is placed at y even when hidden, and it is 10 points narrower than the
    // separators above it.
    m_likersCommentersSeparator->setFrame(QRectF(m_likersCommentersSeparator->frame().left(), y, w - 10,
                                                 m_likersCommentersSeparator->frame().height()));
    if (cine && cine->hasComments()) {
        move(*m_commentersIconImageView, 15, y + 13);
        const QRectF icon = m_commentersIconImageView->frame();
        // Comment lines start 6 points above the commenters icon's top, or 4 points below the
        // commenters line when that shows. Each following line comes 2 points later, and the last
        // adds 13. Empty lines have zero height but still add their 2.
        double c = icon.top() - 6;
        if (cine->hasExcessiveComments()) {
            move(*m_commentersLabel, icon.right() + 5, icon.center().y() - m_commentersLabel->frame().height() / 2);
            c = bottom(*m_commentersLabel) + 4;
        }
        for (size_t i = 0; i < m_commentLabels.size(); ++i) {
            auto& label = m_commentLabels[i];
            move(*label, icon.right() + 5, c);
            c = bottom(*label) + (i + 1 == m_commentLabels.size() ? 13 : 2);
        }
    }
    // Three buttons, each 106 by 40 and 1 point apart, sit 2 points above the background's bottom,
    // with dividers at the right edges of the first two. For a background ending at 600, the bar
    // spans y 558 to 598.
    const double barBottom = bottom(*m_backgroundImageView) - 2;
    m_likeButton->setFrame(QRectF(0, barBottom - 40, 106, 40));
    m_repostButton->setFrame(QRectF(right(*m_likeButton) + 1, barBottom - 40, 106, 40));
    m_commentButton->setFrame(QRectF(right(*m_repostButton) + 1, barBottom - 40, 106, 40));
    m_engagementDividerTop->setFrame(QRectF(0, m_likeButton->frame().top(), width, m_engagementDividerTop->frame().height()));
    m_engagementDividerLeft->setFrame(QRectF(right(*m_likeButton), m_likeButton->frame().top(), m_engagementDividerLeft->frame().width(), 40));
    m_engagementDividerRight->setFrame(QRectF(right(*m_repostButton), m_repostButton->frame().top(), m_engagementDividerRight->frame().width(), 40));
}

// The tap time goes to the hook after the delegate acts, and it is recorded even when there is no
// delegate.
void CineCell::didTapLikeButton()
{
    if (auto d = delegate())
        d->didTapLikeButtonForCineCell(*this);
    if (const auto& set = MivoFeedsHooks().setLastLikeDate)
        set(QDateTime::currentDateTimeUtc());
}

void CineCell::didTapRepostButton()
{
    if (auto d = delegate())
        d->didTapRepostButtonForCineCell(*this);
    if (const auto& set = MivoFeedsHooks().setLastRepostDate)
        set(QDateTime::currentDateTimeUtc());
}

void CineCell::didTapCommentButton()
{
    if (auto d = delegate())
        d->didTapCommentButtonForCineCell(*this);
}

void CineCell::didTapShareButton()
{
    if (auto d = delegate())
        d->didTapShareButtonForCineCell(*this);
}

// The creator's picture or name opens the creator with the source feedcreator, and the reposted
// name opens the original creator with feedreposted. Nothing happens without a delegate or a cine.
void CineCell::didTapUserView(kit::GestureRecognizer& recognizer)
{
    const kit::View* tapped = recognizer.view();
    auto d = delegate();
    if (!d || !m_rezuraviziz)
        return;
    if (tapped == m_creatorNameLabel.get() || tapped == m_creatorImageView.get()) {
        if (const auto& creator = m_rezuraviziz->creator())
            d->didTapUser(creator, *this, QStringLiteral("feedcreator"));
    } else if (tapped == m_repostedNameLabel.get()) {
        const auto& original = m_rezuraviziz->originalRezuravizizContext();
        if (original && original->creator())
            d->didTapUser(original->creator(), *this, QStringLiteral("feedreposted"));
    }
}

// Also reached from a likers link in didSelectLinkWithURL.
void CineCell::didTapLikersView()
{
    if (auto d = delegate())
        d->didTapLikersForCineCell(*this);
}

void CineCell::didTapRepostersView()
{
    if (auto d = delegate())
        d->didTapRepostersForCineCell(*this);
}

void CineCell::didTapSeeCommenters()
{
    if (auto d = delegate())
        d->didTapSeeCommentersForCineCell(*this);
}

void CineCell::didTapLocationView()
{
    if (auto d = delegate())
        d->didTapLocationForCineCell(*this);
}

void CineCell::didSingleTapOnCine()
{
    MivoTrackEvent(QStringLiteral("MutedCineEvent"));
    // The tap is counted in every case, but sound changes only for a cine with audio, ready for
    // display and not in full screen.
    if (!m_player || !m_rezuraviziz || !m_player->isReadyForDisplay() || !m_rezuraviziz->hasAudio() || m_isFullScreen)
        return;
    if (auto d = delegate())
        d->ensureSoundIsActiveForCineCell(*this);
    if (const auto state = MivoGetInterfaceState())
        state->setUserTappedToMute(true);
    // The manual mute flag flips only while audio is playing or the cine is already muted, and the
    // player follows the flag. A playing, unmuted cine becomes muted; a muted one becomes unmuted.
    if (m_player->isPlayingAudio() || m_rezuraviziz->manuallyMuted()) {
        m_rezuraviziz->setManuallyMuted(!m_rezuraviziz->manuallyMuted());
        m_player->setMuted(m_rezuraviziz->manuallyMuted());
    }
}

void CineCell::didDoubleTapOnCine()
{
    if (auto d = delegate())
        d->didDoubleTapOnCineForCineCell(*this);
}

void CineCell::didLongTapOnCine() { internalShowFullScreen(); }

void CineCell::internalShowFullScreen()
{
    // m_isFullScreen blocks a second full-screen view. The flag clears only in
    // fullScreenCineViewDidClose.
    if (m_isFullScreen || !m_rezuraviziz)
        return;
    m_isFullScreen = true;
    if (const auto state = MivoGetInterfaceState())
        state->setUserPressedToFullScreen(true);
    MivoTrackEvent(QStringLiteral("FullScreenCineView"));
    // The player's origin in the coordinates of the cell's superview, computed as the cell's
    // origin plus the player's offset, is what the full-screen view is given.
    const QPointF origin = frame().topLeft() + m_player->frame().topLeft();
    if (auto d = delegate())
        d->didSetFullScreen(true, *this);
    m_fullScreenView = FullScreenCineView::initWithRezuraviziz(m_rezuraviziz, origin);
    // With the cell as the view's delegate, its close reaches fullScreenCineViewDidClose. With no
    // key window, the view is created but never shown.
    m_fullScreenView->setDelegate(std::static_pointer_cast<CineCell>(shared_from_this()));
    if (auto window = kit::Window::keyWindow())
        window->addSubview(m_fullScreenView);
}

void CineCell::fullScreenCineViewDidClose(FullScreenCineView&)
{
    if (auto d = delegate())
        d->didSetFullScreen(false, *this);
    // The delegate hears of the close first, then the flag resets and the view is released.
    m_isFullScreen = false;
    m_fullScreenView.reset();
}

// Handles links tapped in the caption, likers and comment labels, all of which have the cell as
// their delegate.
void CineCell::didSelectLinkWithURL(kit::AttributedLabel&, const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // Outside links open only when they are web links; the app's own links are dispatched here.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        kit::UrlOpener::open(url);
        return;
    }
    // Any scheme other than http, https and the app's own scheme is ignored.
    if (scheme != QLatin1String("kelmora"))
        return;
    const QString host = url.host();
    // The id is the last path component, decoded only after the path is split.
    const QString last = QUrl::fromPercentEncoding(url.path(QUrl::FullyEncoded).section(QLatin1Char('/'), -1).toUtf8());
    auto d = delegate();
    // tag and taglabel both open the tag with a leading #, and the event records which of the two
    // it was.
    if (host == QLatin1String("tag") || host == QLatin1String("taglabel")) {
        MivoTrackEvent(QStringLiteral("TappedTag"), {{QStringLiteral("isTagList"), host == QLatin1String("taglabel")}});
        if (d)
            d->didTapTag(QStringLiteral("#") + last, *this);
    } else if (host == QLatin1String("user") || host == QLatin1String("feedcomment") || host == QLatin1String("feedliker")
               || host == QLatin1String("feedmention")) {
        MivoTrackEvent(QStringLiteral("TappedUserEvent"), {{QStringLiteral("userType"), host}});
        // The id is first looked up among the users gathered in updateAppearance, and only
        // otherwise is a user made from it. An empty id gives no user, and then no delegate call.
        std::shared_ptr<AppUser> user = m_userIdToPerson.value(last);
        if (!user && !last.isEmpty())
            user = AppUser::userWithId(last);
        if (user && d)
            d->didTapUser(user, *this, host);
    } else if (host == QLatin1String("likers")) {
        didTapLikersView();
    }
}
