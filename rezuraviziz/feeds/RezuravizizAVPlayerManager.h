#pragma once

#include "platform/kit/PlayerLayer.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/Player.h"
#include "rezuraviziz/model/AppDelegateListener.h"

#include <map>
#include <memory>
#include <vector>

// The registry of the players the app has running: it makes an item and a player for an asset, hands out the
// player's layer and takes the player back when its user is done. It owns every player it made; the views
// that show them hold them without owning them. Returned layers wait for reuse by the next player and are
// released when the app becomes active again, which also restarts every registered player that stands still
// and is allowed to play.
// Main thread only.
class RezuravizizAVPlayerManager final : public AppDelegateListener,
                                         public std::enable_shared_from_this<RezuravizizAVPlayerManager> {
public:
    // The one instance; it joins the application delegate's listeners when made.
    static std::shared_ptr<RezuravizizAVPlayerManager> defaultManager();

    // A new player of a new item of the asset, registered, with a layer (a returned one when one waits).
    std::shared_ptr<media::Player> playerForAsset(const media::MovieAsset& asset);
    // None for a player the registry did not make or already took back.
    std::shared_ptr<media::PlayerItem> itemForPlayer(const media::Player* player) const;
    // The player's layer, its transform reset to the identity; none as above.
    std::shared_ptr<kit::PlayerLayer> layerForPlayer(const media::Player* player) const;
    // Unregisters the player (already paused, its layer out of its view) and keeps its layer for reuse.
    void returnPlayer(const media::Player* player);

    // Whether activation may restart the player (yes until its user says otherwise): a player that its user
    // stopped on purpose (a cell scrolled away, a paused preview) stays stopped.
    void setPlayerAllowedToPlay(const media::Player* player, bool allowed);

    void applicationDidBecomeActive() override;

    const std::vector<std::shared_ptr<media::Player>>& existingPlayers() const { return m_existingPlayers; }
    const std::vector<std::shared_ptr<kit::PlayerLayer>>& layersToDestroy() const { return m_layersToDestroy; }

private:
    RezuravizizAVPlayerManager() = default;

    std::vector<std::shared_ptr<media::Player>> m_existingPlayers;
    std::map<const media::Player*, media::MovieAsset> m_playerToAsset;
    std::map<const media::Player*, std::shared_ptr<media::PlayerItem>> m_playerToItem;
    std::map<const media::Player*, std::shared_ptr<kit::PlayerLayer>> m_playerToLayer;
    std::vector<std::shared_ptr<kit::PlayerLayer>> m_layersToDestroy;
    std::map<const media::Player*, bool> m_allowedToPlay;
};
