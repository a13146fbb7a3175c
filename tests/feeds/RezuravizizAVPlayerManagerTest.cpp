/*
 * Checks how the shared player registry pairs players with layers: each player handed out for an
 * asset gets its own layer, returning a player parks that layer in the to-destroy list, and later
 * players take parked layers back, newest first. Activation then restarts stopped players that are
 * allowed to play and lets the parked layers go along with the players they hold. Teardown returns
 * every player and sends activation, so no player or parked layer carries into the next test.
 */
#include "rezuraviziz/feeds/RezuravizizAVPlayerManager.h"
#include "tests/feeds/FeedsFixtures.h"
#include "tests/support/MediaFixtures.h"

namespace {

class PlayerRegistryTest : public FeedsTest {
protected:
    void SetUp() override
    {
        FeedsTest::SetUp();
        registry = RezuravizizAVPlayerManager::defaultManager();   // made, when first, with the listener list in place
    }
    void TearDown() override
    {
        // Loops over a copy, since returnPlayer may change what the registry holds while the loop
        // runs.
        for (const auto& player : std::vector(registry->existingPlayers()))
            registry->returnPlayer(player.get());
        registry->applicationDidBecomeActive();
        FeedsTest::TearDown();
    }

    media::MovieAsset movie() const { return media::MovieAsset::file(indexedClip(QSize(160, 120), 30, 30, false)); }

    std::shared_ptr<RezuravizizAVPlayerManager> registry;
};

}

TEST_F(PlayerRegistryTest, ReusesTheLayerReturnedLastForTheNextPlayer)
{
    auto first = registry->playerForAsset(movie());
    auto second = registry->playerForAsset(movie());
    const auto firstLayer = registry->layerForPlayer(first.get());
    const auto secondLayer = registry->layerForPlayer(second.get());
    ASSERT_TRUE(firstLayer && secondLayer);
    EXPECT_NE(firstLayer, secondLayer);
    EXPECT_EQ(registry->itemForPlayer(first.get()), first->currentItem());
    // The rotation lets the reuse below show that a handed-back layer gets its transform reset to
    // identity.
    firstLayer->setTransform(QTransform().rotate(90));

    registry->returnPlayer(first.get());
    registry->returnPlayer(second.get());
    EXPECT_EQ(registry->itemForPlayer(first.get()), nullptr);
    EXPECT_EQ(registry->layerForPlayer(second.get()), nullptr);
    EXPECT_EQ(registry->layersToDestroy().size(), 2u);

    auto third = registry->playerForAsset(movie());
    auto fourth = registry->playerForAsset(movie());
    // Last returned, first reused: second's layer goes to third, then first's to fourth.
    EXPECT_EQ(registry->layerForPlayer(third.get()), secondLayer);
    const auto reused = registry->layerForPlayer(fourth.get());
    EXPECT_EQ(reused, firstLayer);
    EXPECT_TRUE(reused->transform().isIdentity());
    EXPECT_EQ(reused->player(), fourth);
    EXPECT_TRUE(registry->layersToDestroy().empty());
}

TEST_F(PlayerRegistryTest, ActivationRestartsStoppedPlayersThatMayPlayAndReleasesWaitingLayers)
{
    auto paused = registry->playerForAsset(movie());
    auto playing = registry->playerForAsset(movie());
    auto heldBack = registry->playerForAsset(movie());
    auto returned = registry->playerForAsset(movie());
    playing->play();
    // Not allowed to play, so activation must leave it at rate 0 while the paused one starts.
    registry->setPlayerAllowedToPlay(heldBack.get(), false);
    registry->returnPlayer(returned.get());
    std::weak_ptr<media::Player> released = returned;
    returned.reset();
    ASSERT_FALSE(released.expired());   // its waiting layer keeps it

    applicationDidBecomeActive();
    EXPECT_EQ(paused->rate(), 1.0f);
    EXPECT_EQ(playing->rate(), 1.0f);
    EXPECT_EQ(heldBack->rate(), 0.0f);
    // Emptying the parked list drops the last hold on the returned player.
    EXPECT_TRUE(registry->layersToDestroy().empty());
    EXPECT_TRUE(released.expired());
}
