/*
 * Runs the people screens against a real service process started in SetUp, whose base URL is
 * stored in serviceUrl before any test step. In the test, two users sign up and Bo publishes four
 * cines, two of which mention Ana through markup. A profile of Ana is then shown in a navigation
 * controller, the name in its header is tapped, and the pushed table controller's title and cine
 * list are checked. TearDown releases the navigation and window first, clears the feeds hooks and
 * the fixture, and stops the service last.
 */
#include "platform/kit/Label.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/people/PeopleScreens.h"
#include "rezuraviziz/people/UserCellViewRedux.h"
#include "tests/people/PeopleFixtures.h"
#include "tests/support/ServiceProcess.h"
#include "tests/support/WindowInput.h"
#include "tests/support/calls/ServiceCalls.h"

namespace {

// A profile on the real kelmora-service, looked at by a signed-in user of this device.
class TaggedCinesServiceTest : public PeopleTest {
protected:
    void SetUp() override
    {
        PeopleTest::SetUp();
        RootScreens screens;
        MivoConnectPeopleScreens(screens);
        // A failed start ends SetUp here and prints the service's log.
        ASSERT_TRUE(realService.start()) << qPrintable(realService.log());
        // Points the fixture's serviceUrl entry at the running process's base URL.
        serviceUrl.emplace("serviceUrl", realService.baseUrl());
    }
    void TearDown() override
    {
        // Screens go first, then the feeds hooks and the fixture, and the service process is
        // stopped last.
        navigation.reset();
        window.reset();
        MivoSetFeedsHooks({});
        PeopleTest::TearDown();
        realService.stop();
    }

    // A caption naming user as the app writes it: the plain "@Name" and the markup element with the user's id.
    static QString mentioning(const QString& before, const std::shared_ptr<AppUser>& user)
    {
        // For example, mentioning("Hello ", ana) gives "<comment>Hello <user id='ID'>Ana
        // Seventh</user></comment>", with ID being ana's objectId.
        return "<comment>" + before + "<user id='" + user->objectId() + "'>" + user->name() + "</user></comment>";
    }

    ServiceProcess realService;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<kit::NavigationController> navigation;
};

// A tap on the name in a profile's header opens "Cines with <name>": the cines whose caption mentions the person,
// newest first, and none that only has a "#" or the name as a tag.
TEST_F(TaggedCinesServiceTest, TheNameInAProfileHeaderListsTheCinesThePersonIsTaggedIn)
{
    const auto ana = signUpOnService("ana@example.com", "Ana Seventh");
    const auto bo = signUpOnService("bo@example.com", "Bo");
    // Bo is signed in while the four cines are published, so all of them are Bo's; only hello and
    // again carry the mention markup.
    appData->setUser(bo);
    const auto hello = publishOnService(realService, "Hello @Ana Seventh", {}, mentioning("Hello ", ana));
    // These two have only a hashtag, or the name as a tag, in plain text, so they must not appear
    // in the tagged list.
    publishOnService(realService, "Evening #sea");
    publishOnService(realService, "Ana #AnaSeventh");
    const auto again = publishOnService(realService, "Again with @Ana Seventh", {}, mentioning("Again with ", ana));
    ASSERT_TRUE(hello && again);
    // Ana signs in again before her profile is opened.
    appData->setUser(ana);

    auto profile = RezuravizizTableController::controllerWithDataSource(
        RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypePublicCreations, ana), ana);
    window = kit::Window::make({0, 0, 320, 480});
    window->makeKeyWindow();
    navigation = MivoCreateNavigationController(profile);
    window->setRootViewController(navigation);
    window->layoutIfNeeded();
    // Waits until the profile's data source reports state 0 before the header is read; on a
    // timeout the service log is printed.
    ASSERT_TRUE(runUntil([&] { return profile->dataSource()->state() == 0; })) << qPrintable(realService.log());
    advance(0.5);
    window->layoutIfNeeded();
    auto header = dynamic_cast<UserCellViewRedux*>(profile->userCellView());
    ASSERT_TRUE(header && header->userLabel());

    tapInWindow(*header->userLabel());
    advance(1.0);
    window->layoutIfNeeded();
    // Two controllers: the profile and the one the tap pushed on top of it.
    ASSERT_EQ(navigation->viewControllers().size(), 2u) << "the tap opened nothing";
    auto tagged = std::dynamic_pointer_cast<RezuravizizTableController>(navigation->viewControllers().back());
    ASSERT_TRUE(tagged);
    EXPECT_EQ(tagged->title(), "Cines with Ana Seventh");
    ASSERT_TRUE(runUntil([&] { return tagged->dataSource()->state() == 0; })) << qPrintable(realService.log());
    EXPECT_FALSE(tagged->hadError()) << qPrintable(realService.log());
    QStringList shown;
    for (const auto& cine : tagged->dataSource()->cinemagraphs())
        shown << cine->objectId();
    // Newest first: again was published after hello, so it comes first, and the two tag-only cines
    // are absent.
    EXPECT_EQ(shown, QStringList({again->objectId(), hello->objectId()}));
}

}
