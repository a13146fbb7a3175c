/*
 * Checks StandInSharePipeline and StandInFacebookActionQueue through a listener that implements
 * both of their delegate interfaces. The pipeline part covers which cines are taken, the share
 * states they are left in, and that a queued Tumblr share ends in a failure followed by
 * completion. The queue part checks that a published action is reported as not published, and that
 * a cleared action reports nothing.
 */
#include "rezuraviziz/model/AppDataPublishing.h"

#include "rezuraviziz/model/Comment.h"
#include "rezuraviziz/model/FacebookGraphAction.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/model/SharingOptions.h"
#include "tests/model/ModelFixtures.h"
#include "tests/model/QtPrinters.h"

namespace {

// Only three callbacks are overridden, each appending a fixed string, so events holds nothing
// else.
struct PipelineListener final : AppDataShareManagerDelegate, FacebookGraphShareManagerDelegate {
    QStringList events;
    void failedToShareRezuraviziz(const Cine& cine, AppDataSharePipeline&) override { events << "failed " + cine->objectId(); }
    void didShareAllRezuravizizsForShareManager(AppDataSharePipeline&) override { events << "all done"; }
    void failedToPublishAction(const std::shared_ptr<FacebookGraphAction>&, FacebookActionQueue&) override
    {
        events << "not published";
    }
};

// Builds a cine that is already Synced, in the given share state, with SharingOptions whose Tumblr
// flag is set as asked. Tests change the sync state afterwards when they need an unsynced cine.
std::shared_ptr<Rezuraviziz> syncedCine(const QString& id, RezuravizizShareState state, bool toTumblr)
{
    auto cine = std::make_shared<Rezuraviziz>();
    cine->setObjectId(id);
    cine->setSyncState(RezuravizizSyncState::Synced);
    cine->setShareState(state);
    auto options = std::make_shared<SharingOptions>();
    options->setSharingOnTumblr(toTumblr);
    cine->setSharingOptions(options);
    return cine;
}

}

TEST_F(ModelTest, TheStandInPipelineKeepsTheQueueRulesAndPublishesNothing)
{
    auto pipeline = std::make_shared<StandInSharePipeline>();
    auto listener = std::make_shared<PipelineListener>();
    pipeline->setDelegate(listener);

    const auto nothingToPublish = syncedCine("c1", RezuravizizShareState::Kelmora, false);
    pipeline->shareRezuraviziz(nothingToPublish, QStringList {}, "");
    // With Kelmora state and no Tumblr option there is nothing left to publish, so the cine is
    // marked Done on the spot.
    EXPECT_EQ(nothingToPublish->shareState(), RezuravizizShareState::Done);

    const auto notSynced = syncedCine("c2", RezuravizizShareState::Kelmora, true);
    notSynced->setSyncState(RezuravizizSyncState::Uploaded);
    pipeline->shareRezuraviziz(notSynced, QStringList {}, "");
    const auto done = syncedCine("c3", RezuravizizShareState::Done, true);
    pipeline->shareRezuraviziz(done, QStringList {}, "");
    // An Uploaded cine and a Done cine are both refused, so nothing is running.
    EXPECT_FALSE(pipeline->isCurrentlySharing());

    const auto toTumblr = syncedCine("c4", RezuravizizShareState::Tumblr, true);
    pipeline->shareRezuraviziz(toTumblr, QStringList {}, "");
    // The same cine handed over twice still yields a single "failed c4" below.
    pipeline->shareRezuraviziz(toTumblr, QStringList {}, "");
    EXPECT_TRUE(pipeline->isCurrentlySharing());
    // The failure and completion arrive through the event loop, so the test runs it until
    // completion is seen.
    ASSERT_TRUE(runUntil([&] { return listener->events.contains("all done"); }));
    EXPECT_EQ(listener->events, QStringList({"failed c4", "all done"}));
    EXPECT_EQ(toTumblr->shareState(), RezuravizizShareState::Tumblr) << "left where the real pipeline resumes it";

    auto actions = std::make_shared<StandInFacebookActionQueue>();
    actions->setDelegate(listener);
    actions->publishAction(FacebookGraphAction::deleteActionWithActionId("a1"));
    // A null action is ignored, so only a1 produces a report.
    actions->publishAction(nullptr);
    ASSERT_TRUE(runUntil([&] { return listener->events.contains("not published"); }));
    actions->publishAction(FacebookGraphAction::deleteActionWithActionId("a2"));
    actions->clearActions();
    processEvents();
    // a2 was cleared before the loop ran, so it adds no second report.
    EXPECT_EQ(listener->events.count("not published"), 1);
}
