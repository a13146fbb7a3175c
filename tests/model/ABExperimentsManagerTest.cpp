/*
 * Tests the shared experiments manager against the fake service. A fetch keeps only the names it
 * knows, publishes one flag per experiment plus isExperimenting as super properties, and tells its
 * delegate only when the active set changes. It also checks that continuations asked for during a
 * fetch wait for that fetch, and that the set survives archiving. The fixture's fetch routes a
 * reply, calls takeOff and pumps events until the success block runs.
 */
#include "tests/model/AppDataFixtures.h"

#include "tests/model/QtPrinters.h"

namespace {

// Counts delegate notifications so the test can tell a changed set from a repeated one.
struct ExperimentsListener final : ABExperimentsManagerDelegate {
    int updates = 0;
    void didUpdateExperimentsForManager(ABExperimentsManager&) override { ++updates; }
};

class ABExperimentsManagerTest : public AppDataTest {
protected:
    void SetUp() override
    {
        AppDataTest::SetUp();
        manager = ABExperimentsManager::sharedInstance();
        // The shared instance must be the same object the interface state hands out.
        ASSERT_EQ(manager, interfaceState->experiments);
        manager->setDelegate(listener);
    }

    // Fetches once with the reply; true when the success block ran.
    bool fetch(const QByteArray& reply)
    {
        // The route replaces the reply used by the next getActiveExperiments call.
        service.route("getActiveExperiments", {200, reply});
        bool done = false;
        manager->takeOff([&] { done = true; });
        return runUntil([&] { return done; });
    }

    std::shared_ptr<ABExperimentsManager> manager;
    std::shared_ptr<ExperimentsListener> listener = std::make_shared<ExperimentsListener>();
};

TEST_F(ABExperimentsManagerTest, PublishesOneFlagPerExperimentAsSuperProperties)
{
    EXPECT_FALSE(manager->activeExperiments().has_value());
    ASSERT_TRUE(fetch(R"({"experiments":["ABExperimentPrivateMessaging","NoSuchExperiment"]})"));
    // The unknown name is dropped, leaving only index 1.
    EXPECT_EQ(*manager->activeExperiments(), QSet<int> {1});
    EXPECT_EQ(superProperties.back(), (QVariantMap {{"ABExperimentDisableSoundEffect", false},
                                                    {"ABExperimentPrivateMessaging", true},
                                                    {"ABEXperimentFacebookUpload", false},
                                                    {"ABExperimentKelmora3", false},
                                                    {"isExperimenting", 1}}));
    EXPECT_EQ(listener->updates, 1);
    EXPECT_GE(interfaceState->saves, 1);
    // The request carries the id and token of the user signed in by the fixture.
    const auto request = service.requests("getActiveExperiments").value(0);
    EXPECT_EQ(request.fields.value("user_id"), "99");
    EXPECT_EQ(request.fields.value("kmr_token"), "tok");

    // The same set again, or one experiment switched off, is no news.
    ASSERT_TRUE(fetch(R"({"experiments":["ABExperimentPrivateMessaging"]})"));
    ASSERT_TRUE(fetch(R"({"experiments":[]})"));
    EXPECT_EQ(listener->updates, 1);
    // With an empty list the isExperimenting property drops to 0.
    EXPECT_EQ(superProperties.back().value("isExperimenting"), 0);

    // A reply without a list switches everything off; a failure keeps the last set.
    ASSERT_TRUE(fetch(R"({"experiments":["ABExperimentKelmora3"]})"));
    service.route("getActiveExperiments", {500, "{}"});
    bool failed = false;
    // Only a failure block is passed here; the success block is left empty.
    manager->takeOff({}, [&] { failed = true; });
    ASSERT_TRUE(runUntil([&] { return failed; }));
    // After the failed fetch, index 3 is still active.
    EXPECT_TRUE(manager->isExperimentActive(3));
    // A string where the list should be counts as a reply without a list, so everything goes off.
    ASSERT_TRUE(fetch(R"({"experiments":"ABExperimentKelmora3"})"));
    EXPECT_FALSE(manager->isExperimenting());

    // Indices 4 and -1 have no name and give a null string.
    EXPECT_TRUE(ABExperimentsManager::experimentStringValue(4).isNull());
    EXPECT_TRUE(ABExperimentsManager::experimentStringValue(-1).isNull());
    EXPECT_EQ(ABExperimentsManager::experimentStringValue(2), "ABEXperimentFacebookUpload");
}

TEST_F(ABExperimentsManagerTest, ContinuationsAskedForDuringAFetchWaitForIt)
{
    // hold keeps the reply back until release, so both takeOff calls fall inside one fetch.
    service.route("getActiveExperiments", FakeReply::hold(200, R"({"experiments":["ABExperimentKelmora3"]})"));
    QStringList ran;
    manager->takeOff([&] { ran << "activation"; });
    manager->takeOff([&] { ran << "account creation"; }, [&] { ran << "account creation failed"; });
    ASSERT_TRUE(runUntil([&] { return service.pending("getActiveExperiments") == 1; }));
    EXPECT_TRUE(ran.isEmpty());
    service.release();
    ASSERT_TRUE(runUntil([&] { return ran.size() == 2; }));
    // The success blocks run in the order they were asked for, the failure block does not run, and
    // only one request is made.
    EXPECT_EQ(ran, QStringList({"activation", "account creation"}));
    EXPECT_EQ(service.requests("getActiveExperiments").size(), 1);
    // An extra pass of events would show any continuation running a second time.
    processEvents();
    EXPECT_EQ(ran.size(), 2) << "each continuation runs once";
}

TEST_F(ABExperimentsManagerTest, TheActiveSetSurvivesTheArchive)
{
    ASSERT_TRUE(fetch(R"({"experiments":["ABExperimentDisableSoundEffect","ABExperimentKelmora3"]})"));
    const auto restored = archiveRoundTrip(*manager);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored->activeExperiments(), (QSet<int> {0, 3}));
    // A manager that never fetched restores with no set at all, not an empty one.
    EXPECT_FALSE(archiveRoundTrip(ABExperimentsManager())->activeExperiments().has_value());
}

}
