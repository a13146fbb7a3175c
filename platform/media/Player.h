#pragma once

#include "platform/media/PlayerItem.h"

#include <functional>
#include <memory>

namespace media {

// Plays one PlayerItem at a rate: 0 stops, 1 plays in real time (with sound), other rates play the
// pictures faster or slower without sound. Main thread only.
class Player : public std::enable_shared_from_this<Player> {
public:
    enum class ActionAtItemEnd { Pause, None };

    static std::shared_ptr<Player> make(std::shared_ptr<PlayerItem> item);
    ~Player();

    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    const std::shared_ptr<PlayerItem>& currentItem() const { return m_item; }
    // ReadyToPlay as soon as the player has an item; Failed without one.
    PlayerStatus status() const { return m_item ? PlayerStatus::ReadyToPlay : PlayerStatus::Failed; }

    float rate() const;
    void setRate(float rate);
    void play() { setRate(1.0f); }
    void pause() { setRate(0.0f); }

    // At the item's end the player either pauses or, with None, keeps its rate and stays at the end until a
    // seek; the end notification is posted either way.
    ActionAtItemEnd actionAtItemEnd() const;
    void setActionAtItemEnd(ActionAtItemEnd action);

    MediaTime currentTime() const { return m_item ? m_item->currentTime() : MediaTime::zero(); }
    void seekToTime(MediaTime time)
    {
        if (m_item)
            m_item->seekToTime(time);
    }

private:
    explicit Player(std::shared_ptr<PlayerItem> item);

    std::shared_ptr<PlayerItem> m_item;
};

}
