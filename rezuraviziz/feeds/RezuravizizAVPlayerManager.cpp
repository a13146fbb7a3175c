/*
 * Keeps the app's movie players: playerForAsset makes an item and a player, gives it a layer, and
 * records all three under the player's address. itemForPlayer and layerForPlayer look them up, and
 * returnPlayer forgets the player and keeps its layer for reuse. When the app becomes active,
 * waiting layers are released and registered players are restarted. m_existingPlayers holds the
 * owning references.
 */
#include "rezuraviziz/feeds/RezuravizizAVPlayerManager.h"

#include "rezuraviziz/model/MivoModelHooks.h"

#include <algorithm>

std::shared_ptr<RezuravizizAVPlayerManager> RezuravizizAVPlayerManager::defaultManager()
{
    // Made on first call only; registering it as a delegate listener here means the activation
    // callback reaches exactly this instance.
    static const std::shared_ptr<RezuravizizAVPlayerManager> manager = [] {
        std::shared_ptr<RezuravizizAVPlayerManager> made(new RezuravizizAVPlayerManager());
        MivoAddAppDelegateListener(made);
        return made;
    }();
    return manager;
}

std::shared_ptr<media::Player> RezuravizizAVPlayerManager::playerForAsset(const media::MovieAsset& asset)
{
    auto item = media::PlayerItem::make(asset);
    auto player = media::Player::make(item);
    std::shared_ptr<kit::PlayerLayer> layer;
    // A returned layer is given the new player instead of making a new one; the newest returned
    // layer is taken first.
    if (!m_layersToDestroy.empty()) {
        layer = std::move(m_layersToDestroy.back());
        m_layersToDestroy.pop_back();
        layer->setPlayer(player);
    } else {
        layer = kit::PlayerLayer::make(player);
    }
    m_playerToAsset[player.get()] = asset;
    m_playerToItem[player.get()] = item;
    m_playerToLayer[player.get()] = layer;
    m_existingPlayers.push_back(player);
    return player;
}

std::shared_ptr<media::PlayerItem> RezuravizizAVPlayerManager::itemForPlayer(const media::Player* player) const
{
    const auto found = m_playerToItem.find(player);
    return found == m_playerToItem.end() ? nullptr : found->second;
}

std::shared_ptr<kit::PlayerLayer> RezuravizizAVPlayerManager::layerForPlayer(const media::Player* player) const
{
    const auto found = m_playerToLayer.find(player);
    if (found == m_playerToLayer.end())
        return nullptr;
    // A transform set by the previous user of this layer would otherwise carry over to the next
    // view.
    found->second->setTransform(QTransform());
    return found->second;
}

void RezuravizizAVPlayerManager::returnPlayer(const media::Player* player)
{
    m_playerToAsset.erase(player);
    m_playerToItem.erase(player);
    m_allowedToPlay.erase(player);
    // The layer keeps the player alive until it is reused or released.
    std::erase_if(m_existingPlayers, [player](const auto& p) { return p.get() == player; });
    if (const auto found = m_playerToLayer.find(player); found != m_playerToLayer.end()) {
        m_layersToDestroy.push_back(found->second);
        m_playerToLayer.erase(found);
    }
}

void RezuravizizAVPlayerManager::setPlayerAllowedToPlay(const media::Player* player, bool allowed)
{
    if (m_playerToAsset.count(player))
        m_allowedToPlay[player] = allowed;
}

void RezuravizizAVPlayerManager::applicationDidBecomeActive()
{
    m_layersToDestroy.clear();
    // Iterates a copy so that anything play() causes that changes m_existingPlayers leaves the
    // loop valid.
    for (const std::shared_ptr<media::Player>& player : std::vector(m_existingPlayers)) {
        const auto allowed = m_allowedToPlay.find(player.get());
        // A player with no entry in m_allowedToPlay counts as allowed; only an explicit false
        // keeps it still.
        if (allowed != m_allowedToPlay.end() && !allowed->second)
            continue;
        if (m_playerToAsset.count(player.get()) && player->rate() != 1.0f)
            player->play();
    }
}
