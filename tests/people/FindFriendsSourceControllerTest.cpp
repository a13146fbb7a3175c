#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/people/FindFriendsSourceController.h"
#include "tests/people/PeopleFixtures.h"

namespace {

struct SourceHost final : FindFriendsSourceControllerDelegate {
    int completed = 0;
    void didCompleteFindFriendsSourceController(FindFriendsSourceController&) override { ++completed; }
};

}

using FindFriendsSourceControllerTest = PeopleTest;

TEST_F(FindFriendsSourceControllerTest, AnAuthorisedSourceCompletesAtOnceAndDeniedContactsExplain)
{
    service.route("featuredUsers", {200, usersJson("featured", 0)});
    me->setTwitterAccountId("tw1");
    auto screen = FindFriendsSourceController::sourceController();
    auto host = std::make_shared<SourceHost>();
    screen->setDelegate(host);
    auto window = kit::Window::make({0, 0, 320, 480});
    window->setRootViewController(MivoCreateNavigationController(screen));
    window->render();
    EXPECT_EQ(screen->title(), "Find Friends");
    EXPECT_TRUE(window->renderToFile(renderPath("FindFriendsSourceController.png")));
    EXPECT_TRUE(screen->findingOnTwitter()) << "preset from the authorisation";

    screen->selectRowWithId(FindFriendsSourceController::RowTwitter);
    EXPECT_EQ(host->completed, 1);
    EXPECT_TRUE(screen->findingOnTwitter());
    EXPECT_FALSE(screen->findingOnFB());
    EXPECT_FALSE(screen->findingWithAddressBook());

    book->status = services::ContactsAuthorization::Denied;
    screen->selectRowWithId(FindFriendsSourceController::RowContacts);
    EXPECT_EQ(host->completed, 1);
    EXPECT_FALSE(screen->findingWithAddressBook());
    ASSERT_FALSE(alerts->shown.empty());
    EXPECT_EQ(alerts->shown.back()->title(), "Cannot Find Friends");
}
