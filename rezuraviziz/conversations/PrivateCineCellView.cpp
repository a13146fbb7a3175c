/*
 * Shows a shared cine player inside a 320-wide cell whose height comes from the cine's resolution.
 * initializePlayer swaps the player in under a mutex and adds it to the nib's root view;
 * updateAppearance sizes the cell and hides the nib's own labels and images; layoutSubviews then
 * centres the player near the top over a white background and a bottom divider.
 */
#include "rezuraviziz/conversations/PrivateCineCellView.h"

#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/Rezuraviziz.h"

std::shared_ptr<PrivateCineCellView> PrivateCineCellView::loadFromNib()
{
    return finishLoading(std::shared_ptr<PrivateCineCellView>(new PrivateCineCellView()));
}

const kit::NibOwnerClass<PrivateCineCellView>& PrivateCineCellView::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<PrivateCineCellView>(className())
                                  .outlet(QStringLiteral("timestampLabel"), &PrivateCineCellView::m_timestampLabel)
                                  .outlet(QStringLiteral("commenterImageView"), &PrivateCineCellView::m_commenterImageView)
                                  .outlet(QStringLiteral("commentLabel"), &PrivateCineCellView::m_commentLabel)
                                  .outlet(QStringLiteral("imageOverlay"), &PrivateCineCellView::m_imageOverlay);
    return table;
}

// The player is shared, so it may outlive the cell; here it is taken off the view, marked not
// ready, stops observing and drops its current player.
PrivateCineCellView::~PrivateCineCellView()
{
    if (auto player = playerView()) {
        player->removeFromSuperview();
        player->setIsReadyForDisplay(false);
        player->stopObserving();
        player->cleanCurrentPlayer();
    }
}

void PrivateCineCellView::awakeFromNib()
{
    // The nib is loaded first so that initialize finds its outlets set.
    loadNib(className(), nibOwnerClass());
    initialize();
    addNibView();
}

void PrivateCineCellView::initialize()
{
    // The white background is sent to the back so every other subview draws over it.
    m_backgroundImageView = kit::View::make(frame());
    m_backgroundImageView->setBackgroundColor(Qt::white);
    if (auto root = view()) {
        root->addSubview(m_backgroundImageView);
        root->sendSubviewToBack(m_backgroundImageView.get());
    }
    if (auto time = m_timestampLabel.lock())
        time->setFont(MivoGetMediumFont(13));
    if (auto label = m_commentLabel.lock())
        label->setFont(MivoGetMediumFont(15));
    // A 1-point line; layoutSubviews keeps it along the bottom at full width.
    m_commentDivider = kit::ImageView::make(QRectF(0, 0, 320, 1));
    m_commentDivider->setImage(kit::Image::named(QStringLiteral("commentDivider.png")));
    m_commentDivider->setBackgroundColor(QColor(230, 230, 232));
    if (auto root = view())
        root->addSubview(m_commentDivider);
}

float PrivateCineCellView::heightForRezuraviziz(const Rezuraviziz* cine)
{
    if (!cine)
        return 0;
    const QSizeF size = cine->movieResolution();
    const double w = size.width(), h = size.height();
    // A cine without a known size gets no row rather than a division by zero.
    if (w <= 0 || h <= 0)
        return 0;
    // Example: a landscape 1920×1080 cine gives 1080·300/1920 = 168.75, plus 26, so 194.75.
    return float(cine->isLandscape() ? h * 300 / w + 26 : w * 300 / h + 26);
}

std::shared_ptr<CinePlayer> PrivateCineCellView::playerView() const
{
    // m_playerView is read and written only under this mutex; the copy returned keeps the player
    // alive while the caller uses it.
    std::lock_guard lock(m_playerMutex);
    return m_playerView;
}

void PrivateCineCellView::initializePlayer(const std::shared_ptr<CinePlayer>& player)
{
    std::shared_ptr<CinePlayer> old;
    {
        std::lock_guard lock(m_playerMutex);
        // The swap happens under the lock and the view work after it, so the lock is never held
        // during UI calls; giving the same player again leaves it in place.
        old = std::exchange(m_playerView, player);
    }
    if (old && old != player)
        old->removeFromSuperview();
    if (player) {
        player->setBackgroundColor(Qt::transparent);
        player->setUserInteractionEnabled(true);
        player->setIsReadyForDisplay(true);
        if (auto root = view())
            root->addSubview(player);
    }
    updateAppearance();
}

void PrivateCineCellView::updateAppearance()
{
    // Height is 0 when there is no cine or its size is unknown.
    setSize(QSizeF(320, heightForRezuraviziz(m_rezuraviziz.get())));
    // The nib's four views are always hidden, leaving only the player, background and divider.
    for (const auto& weak : {std::weak_ptr<kit::View>(m_timestampLabel), std::weak_ptr<kit::View>(m_imageOverlay),
                             std::weak_ptr<kit::View>(m_commenterImageView), std::weak_ptr<kit::View>(m_commentLabel)}) {
        if (auto v = weak.lock())
            v->setHidden(true);
    }
    setNeedsLayout();
}

void PrivateCineCellView::layoutSubviews()
{
    auto root = view();
    if (!root)
        return;
    root->setFrame(bounds());
    m_backgroundImageView->setFrame(QRectF(QPointF(0, 0), bounds().size()));
    // The divider keeps its own height and is pinned to the bottom edge.
    m_commentDivider->setFrame(QRectF(0, bounds().height() - m_commentDivider->frame().height(), bounds().width(),
                                      m_commentDivider->frame().height()));
    if (auto player = playerView()) {
        // Centred across the width, 13 points below the top, and raised above the background and
        // divider.
        player->setOrigin(QPointF((root->bounds().width() - player->frame().width()) / 2, root->bounds().top() + 13));
        root->bringSubviewToFront(player.get());
    }
}
