#include "tests/feeds/FeedScreenFixtures.h"
#include "tests/support/ServiceProcess.h"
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
    screen = RezuravizizTableController::controllerWithDataSource(
        RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, other), other);
    navigation = kit::NavigationController::make(screen);
    window = kit::Window::make(QRectF(0, 0, 320, 480));
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    ASSERT_TRUE(runUntil([&] { return screen->dataSource()->state() == 0; }, 30));
    processEvents();
    const QStringList creations = idsOf(screen->dataSource()->cinemagraphs());
    ASSERT_FALSE(creations.isEmpty());

    auto header = dynamic_cast<ProfileHeaderView*>(screen->userCellView());
    ASSERT_TRUE(header);
    window->layoutIfNeeded();
    window->tap(header->allCinesButton()->convertPointToView(header->allCinesButton()->bounds().center(), window.get()));
    processEvents();
    ASSERT_EQ(screen->dataSource()->type(), RezuravizizFeedTypePersonal);
    ASSERT_TRUE(runUntil([&] { return screen->dataSource()->state() == 0; }, 30));
    advance(1.0);
    processEvents();

    // Their cines, reposts included, and no error in place of the list (which would also hide the way back).
    EXPECT_FALSE(screen->hadError()) << qPrintable(realService->log());
    const auto all = screen->dataSource()->cinemagraphs();
    QStringList ids = idsOf(all);
    for (const QString& id : creations)
        EXPECT_TRUE(ids.contains(id)) << "creation " << id.toStdString() << " is missing from all cines";
    for (const auto& cine : all)
        EXPECT_EQ(cine->creator()->objectId(), other->objectId()) << "cine " << cine->objectId().toStdString()
                                                                  << " was posted by someone else";
}
