/*
 * Shows the current frame of a player's current item. observe registers a frame observer on that
 * item that marks the layer for redraw, and forget removes it by its token. draw fits the frame
 * into the bounds through the content transform and the gravity, using the same rectangle that
 * videoRect reports.
 */
#include "platform/kit/PlayerLayer.h"

#include "platform/kit/ImageView.h"

namespace kit {

std::shared_ptr<PlayerLayer> PlayerLayer::make(std::shared_ptr<media::Player> player)
{
    std::shared_ptr<PlayerLayer> layer(new PlayerLayer(QRectF()));
    // The player is set only once the layer is owned by a shared_ptr, since observe calls
    // weak_from_this.
    layer->setPlayer(std::move(player));
    return layer;
}

PlayerLayer::PlayerLayer(const QRectF& frame) : View(frame)
{
    setUserInteractionEnabled(false);
}

PlayerLayer::~PlayerLayer() { forget(); }

void PlayerLayer::setPlayer(std::shared_ptr<media::Player> player)
{
    if (player == m_player)
        return;
    // The old item's observer is removed before the player is swapped.
    forget();
    m_player = std::move(player);
    observe();
    setNeedsDisplay();
}

void PlayerLayer::observe()
{
    if (!m_player || !m_player->currentItem())
        return;
    m_observedItem = m_player->currentItem();
    std::weak_ptr<View> weak = weak_from_this();
    // The observer holds the layer weakly, so the item does not keep the layer alive.
    m_frameToken = m_observedItem->addFrameObserver([weak](const media::FramePresentation&) {
        if (auto self = weak.lock())
            self->setNeedsDisplay();
    });
}

void PlayerLayer::forget()
{
    if (m_observedItem)
        m_observedItem->removeFrameObserver(m_frameToken);
    m_observedItem.reset();
    m_frameToken = 0;
}

bool PlayerLayer::isReadyForDisplay() const
{
    return m_observedItem && !m_observedItem->currentFrame().isNull();
}

QRectF PlayerLayer::videoRect() const
{
    if (!m_observedItem)
        return {};
    const media::Frame frame = m_observedItem->currentFrame();
    if (frame.isNull())
        return {};
    // This is the size of the picture once turned: a 1920×1080 frame under a quarter turn becomes
    // 1080×1920.
    const QSizeF turned = m_contentTransform.mapRect(QRectF(0, 0, frame.width(), frame.height())).size();
    // Gravity maps onto the image view's content modes so both share one placement rule.
    const ContentMode mode = m_gravity == VideoGravity::ResizeAspect ? ContentMode::ScaleAspectFit
                             : m_gravity == VideoGravity::ResizeAspectFill ? ContentMode::ScaleAspectFill
                                                                            : ContentMode::ScaleToFill;
    return ImageView::placement(turned, bounds(), mode);
}

void PlayerLayer::draw(QPainter& painter, const QRectF& rect)
{
    View::draw(painter, rect);
    if (!m_observedItem)
        return;
    const media::Frame frame = m_observedItem->currentFrame();
    if (frame.isNull())
        return;
    const QRectF target = videoRect();
    // Decoded video is opaque: painting it as RGB32 skips blending.
    const QImage image = frame.sharedImage(QImage::Format_RGB32);
    const QRectF source(0, 0, frame.width(), frame.height());
    const QRectF turned = m_contentTransform.mapRect(source);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source pixels -> turned about the origin -> scaled and moved into the target.
    QTransform place;
    place.translate(target.left(), target.top());
    place.scale(target.width() / turned.width(), target.height() / turned.height());
    // Example: a quarter turn maps the 1920×1080 source to x −1080…0, y 0…1920; this step moves it
    // to 0…1080, and the scale then stretches it to the target.
    place.translate(-turned.left(), -turned.top());
    painter.setTransform(m_contentTransform * place * painter.transform());
    painter.drawImage(source, image);
    painter.restore();
}

}
