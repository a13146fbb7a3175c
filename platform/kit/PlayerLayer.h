#pragma once

#include "platform/kit/View.h"
#include "platform/media/Player.h"

#include <QTransform>

#include <memory>

namespace kit {

// How a player layer fits the video into its bounds.
enum class VideoGravity { ResizeAspect, ResizeAspectFill, Resize };

// A view that shows a player's current frame: it repaints when the player puts a new frame on show and
// paints the shared frame itself (no copy). The content transform (a quarter turn of a movie filmed upright)
// turns the picture about its centre before it is fitted by the gravity.
class PlayerLayer : public View {
public:
    static std::shared_ptr<PlayerLayer> make(std::shared_ptr<media::Player> player = {});
    ~PlayerLayer() override;

    const std::shared_ptr<media::Player>& player() const { return m_player; }
    void setPlayer(std::shared_ptr<media::Player> player);

    VideoGravity videoGravity() const { return m_gravity; }
    void setVideoGravity(VideoGravity gravity) { changeDisplayed(m_gravity, gravity); }
    const QTransform& contentTransform() const { return m_contentTransform; }
    void setContentTransform(const QTransform& transform) { changeDisplayed(m_contentTransform, transform); }

    // Whether a frame of the player is there to paint.
    bool isReadyForDisplay() const;
    // Where the picture lands in the layer's bounds.
    QRectF videoRect() const;

protected:
    explicit PlayerLayer(const QRectF& frame);
    void draw(QPainter& painter, const QRectF& rect) override;

private:
    void observe();
    void forget();

    std::shared_ptr<media::Player> m_player;
    std::shared_ptr<media::PlayerItem> m_observedItem;
    int m_frameToken = 0;
    VideoGravity m_gravity = VideoGravity::ResizeAspect;
    QTransform m_contentTransform;
};

}
