#include "tests/feeds/FeedScreenFixtures.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WindowInput.h"
#include "tests/support/calls/ServiceCalls.h"

#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/feeds/ProfileHeaderView.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"

// Another person's profile on the real kelmora-service, looked at by a signed-in user of this device.
class ProfileServiceRoadTest : public FeedScreenTest {
protected:
    void SetUp() override
    {
        FeedScreenTest::SetUp();
        ServiceProcess::Options options;
        options.seed = true;
        realService.emplace(options);
        ASSERT_TRUE(realService->start()) << qPrintable(realService->log());
        serviceUrl.reset();
        serviceUrl.emplace("serviceUrl", realService->baseUrl());
        me = signUpOnService("viewer@example.com", "Viewer");
        appData->setUser(me);
    }
    void TearDown() override
    {
        navigation.reset();
        screen.reset();
        window.reset();
        FeedScreenTest::TearDown();
        realService.reset();
    }

    // The first person with public cines in the service's newest cines.
    std::shared_ptr<AppUser> somebodyWithCines()
    {
        const QJsonObject latest = callService([&](AppDataServerBridge& b) {
            return b.getRezuravizizsForFeedId("latest", {}, {}, {}, 40, me, {}, nullptr);
        });
        const auto cines = Rezuraviziz::cinemagraphsFromJSONList(latest.value("kelmoraList"));
        return cines.empty() ? nullptr : cines.front()->creator();
    }

    // A profile screen of user's cines (feed type), as a tap on a name or the profile tab opens it; the cines it
    // loaded first.
    QStringList openProfile(const std::shared_ptr<AppUser>& user, int type)
    {
        screen = RezuravizizTableController::controllerWithDataSource(RezuravizizDataSource::dataSourceWithRemoteType(type, user), user);
        navigation = kit::NavigationController::make(screen);
        window = kit::Window::make(QRectF(0, 0, 320, 480));
        window->setRootViewController(navigation);
        window->layoutIfNeeded();
        EXPECT_TRUE(runUntil([&] { return screen->dataSource()->state() == 0; }));
        processEvents();
        return idsOf(screen->dataSource()->cinemagraphs());
    }
    // A tap on the header's "All"; the feed it loads.
    RezuravizizDataSource::Cines tapAll()
    {
        auto header = dynamic_cast<ProfileHeaderView*>(screen->userCellView());
        EXPECT_TRUE(header);
        if (!header)
            return {};
        window->layoutIfNeeded();
        tapInWindow(*header->allCinesButton());
        processEvents();
        EXPECT_EQ(screen->dataSource()->type(), RezuravizizFeedTypePersonal);
        EXPECT_TRUE(runUntil([&] { return screen->dataSource()->state() == 0; }));
        advance(1.0);
        processEvents();
        // A list, not an error in its place (which would also hide the way back).
        EXPECT_FALSE(screen->hadError()) << qPrintable(realService->log());
        return screen->dataSource()->cinemagraphs();
    }

    std::optional<ServiceProcess> realService;
    std::shared_ptr<RezuravizizTableController> screen;
    std::shared_ptr<kit::NavigationController> navigation;
    std::shared_ptr<kit::Window> window;
};

TEST_F(ProfileServiceRoadTest, AllOnSomeoneElsesProfileListsWhatTheyPosted)
{
    const auto other = somebodyWithCines();
    ASSERT_TRUE(other) << "the seeded service has no cines";
    // A tap on a name opens the person's public creations under their header.
    const QStringList creations = openProfile(other, RezuravizizFeedTypePublicCreations);
    ASSERT_FALSE(creations.isEmpty());

    // Their cines, reposts included.
    const auto all = tapAll();
    QStringList ids = idsOf(all);
    for (const QString& id : creations)
        EXPECT_TRUE(ids.contains(id)) << "creation " << id.toStdString() << " is missing from all cines";
    for (const auto& cine : all)
        EXPECT_EQ(cine->creator()->objectId(), other->objectId()) << "cine " << cine->objectId().toStdString()
                                                                  << " was posted by someone else";
}

TEST_F(ProfileServiceRoadTest, AllOnTheOwnProfileListsTheUsersOwnPostsNotThoseOfThePeopleFollowed)
{
    const auto other = somebodyWithCines();
    ASSERT_TRUE(other) << "the seeded service has no cines";
    callService([&](AppDataServerBridge& b) { return b.userFollowUser(me, other); });
    const QJsonObject theirs = callService([&](AppDataServerBridge& b) {
        return b.getRezuravizizsForFeedId("publicCreations", {}, {}, {}, 40, other, {}, nullptr);
    });
    const auto theirCines = Rezuraviziz::cinemagraphsFromJSONList(theirs.value("kelmoraList"));
    ASSERT_FALSE(theirCines.empty());
    const auto reposted = theirCines.front();
    callService([&](AppDataServerBridge& b) { return b.repostRezuraviziz(reposted, me); });

    // The profile tab: the user's creations (none yet), then "All": the one repost, marked as the user's.
    EXPECT_TRUE(openProfile(me, RezuravizizFeedTypeCreations).isEmpty());
    const auto all = tapAll();
    ASSERT_EQ(all.size(), 1u) << qPrintable(idsOf(all).join(", "));
    EXPECT_EQ(all.front()->creator()->objectId(), me->objectId());
    ASSERT_TRUE(all.front()->originalRezuravizizContext());
    EXPECT_EQ(all.front()->originalRezuravizizContext()->objectId(), reposted->objectId());
    EXPECT_TRUE(all.front()->isReposted());
}
