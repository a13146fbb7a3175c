/*
 * Builds the people area's screens and plugs them into the feeds, the conversations and the
 * interface state as hooks. Those areas reach people screens only through the function objects
 * installed here. Two adapters wrap a PeopleController to fit the feeds' list interfaces; each
 * owns its controller and acts as its delegate through a weak pointer. The edit-profile screen
 * goes the other way: another area installs a factory, which this file keeps in a function-local
 * static and calls on demand.
 */
#include "rezuraviziz/people/PeopleScreens.h"

#include "platform/kit/NavigationController.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/conversations/ConversationLinks.h"
#include "rezuraviziz/feeds/FeedsServices.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/people/FindFriendsController.h"
#include "rezuraviziz/people/FindFriendsWorkflowController.h"
#include "rezuraviziz/people/FriendsFinder.h"
#include "rezuraviziz/people/NewFriendsCellView.h"
#include "rezuraviziz/people/PeopleController.h"
#include "rezuraviziz/people/UserCellViewRedux.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/appstate/RootScreens.h"

namespace {

// The explore screen's people search: a search list without a right button whose taps and scrolls go to the
// explore screen.
class PeopleSearchAdapter final : public PeopleSearchList, public PeopleControllerDelegate,
                                  public std::enable_shared_from_this<PeopleSearchAdapter> {
public:
    // make_shared needs a public constructor, here the implicit one. The adapter owns the list
    // while the list points back only weakly, so the two do not keep each other alive.
    static std::shared_ptr<PeopleSearchAdapter> make()
    {
        auto adapter = std::make_shared<PeopleSearchAdapter>();
        adapter->m_list = PeopleController::searchControllerWithUsers({});
        adapter->m_list->setRightButtonType(PeopleController::RightButtonNone);
        adapter->m_list->setShowSearch(false);
        adapter->m_list->setDelegate(std::weak_ptr<PeopleControllerDelegate>(adapter));
        return adapter;
    }
    std::shared_ptr<kit::ViewController> viewController() override { return m_list; }
    void searchFor(const QString& text) override { m_list->searchFor(text); }
    void showFeaturedUsers() override { m_list->showFeaturedUsers(); }
    // When no didSelectUser callback is set on the base, this returns false so the tap counts as
    // not handled.
    bool didSelectUser(const std::shared_ptr<AppUser>& user) override
    {
        if (!PeopleSearchList::didSelectUser)
            return false;
        PeopleSearchList::didSelectUser(user);
        return true;
    }
    void didScrollPeopleController(PeopleController&) override
    {
        if (didScroll)
            didScroll();
    }

private:
    std::shared_ptr<PeopleController> m_list;
};

// The list of the home feed's found friends, with its "Find More Friends !" row; its leaving goes to the feed.
class FoundFriendsAdapter final : public FoundFriendsList, public PeopleControllerDelegate,
                                  public std::enable_shared_from_this<FoundFriendsAdapter> {
public:
    static std::shared_ptr<FoundFriendsAdapter> make(const PeopleController::Users& friends)
    {
        auto adapter = std::make_shared<FoundFriendsAdapter>();
        adapter->m_list = PeopleController::controllerWithUsers(friends);
        adapter->m_list->setShowFindMoreFriends(true);
        adapter->m_list->setDelegate(std::weak_ptr<PeopleControllerDelegate>(adapter));
        return adapter;
    }
    std::shared_ptr<kit::ViewController> viewController() override { return m_list; }
    int performedFollows() const override { return m_list->performedFollows(); }
    bool followAllTapped() const override { return m_list->followAllTapped(); }
    void peopleControllerWillDisappear(PeopleController&) override
    {
        auto keep = shared_from_this();   // the feed lets go of the list when it hears of this
        // A copy of the callback runs, so it stays whole even if the feed reassigns willDisappear
        // while it runs.
        if (auto leaving = willDisappear)
            leaving();
    }

private:
    std::shared_ptr<PeopleController> m_list;
};

// Nothing is pushed when `from` sits in no navigation controller or the screen is null.
void push(kit::ViewController& from, std::shared_ptr<kit::ViewController> screen)
{
    if (auto* navigation = from.navigationController(); navigation && screen)
        navigation->pushViewController(std::move(screen), true);
}

}

std::shared_ptr<kit::ViewController> MivoMakeFindFriendsScreen(const QString& trackingSource)
{
    auto screen = FindFriendsController::findFriendsController();
    screen->setTrackingSource(trackingSource);
    screen->setTitle(QStringLiteral("Find & Invite Friends"));
    return screen;
}

// Friends and followers keep the list's default right button; likers and reposters get none.
std::shared_ptr<kit::ViewController> MivoMakePeopleScreen(int kind, const std::shared_ptr<AppUser>& user,
                                                          const std::shared_ptr<Rezuraviziz>& cine)
{
    switch (kind) {
    case PeopleKindFriends:
    case PeopleKindFollowers:
        return PeopleController::controllerWithKind(kind, user);
    case PeopleKindLikers: {
        auto list = PeopleController::likersControllerWithRezuraviziz(cine);
        list->setRightButtonType(PeopleController::RightButtonNone);
        return list;
    }
    case PeopleKindReposters: {
        auto list = PeopleController::repostersControllerWithRezuraviziz(cine);
        list->setRightButtonType(PeopleController::RightButtonNone);
        return list;
    }
    default:
        return nullptr;
    }
}

std::shared_ptr<FindFriendsWorkflowController> MivoStartFindFriendsFlow(kit::ViewController& from, bool autoFollow,
                                                                        std::function<void()> finished)
{
    // The flow opens at its contacts step.
    auto step = FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(FindFriendsWorkflowContacts);
    step->setAutoFollow(autoFollow);
    // shared_from_this requires `from` to be owned by a shared_ptr. The finish action holds it
    // only weakly, so the flow does not keep the opening screen alive.
    std::weak_ptr<kit::ViewController> weakFrom = from.shared_from_this();
    step->setFinishAction([weakFrom, finished = std::move(finished)](FindFriendsWorkflowController&) {
        if (auto opener = weakFrom.lock(); opener && opener->navigationController()) {
            auto* navigation = opener->navigationController();
            // Pops until `from` is on top or only the root is left, and only the pop from two
            // screens to one is animated. With [root, from, s1, s2] both pops are instant; with
            // [from, s1, s2] the pop of s1 is animated. If `from` is no longer on the stack,
            // everything above the root goes.
            while (navigation->viewControllers().size() > 1 && navigation->viewControllers().back() != opener)
                navigation->popViewControllerAnimated(navigation->viewControllers().size() == 2);
        }
        // finished runs even when `from` is gone or has no navigation controller.
        if (finished)
            finished();
    });
    push(from, step);
    return step;
}

void MivoConnectPeopleScreens(RootScreens&)
{
    // Registers the cell classes NibCellFactory builds for the new-friends and Facebook rows.
    NibCellFactory::registerHostedClass<NewFriendsCellView>();
    NibCellFactory::registerHostedClass<FacebookFindFriendsCellView>();
    // The current hooks are read, changed and written back, so fields set by other areas stay as
    // they were.
    FeedsHooks feeds = MivoFeedsHooks();
    feeds.peopleScreen = &MivoMakePeopleScreen;
    feeds.peopleSearchList = []() -> std::shared_ptr<PeopleSearchList> { return PeopleSearchAdapter::make(); };
    feeds.findFriendsScreen = [] { return MivoMakeFindFriendsScreen(QStringLiteral("Explore")); };
    feeds.profileHeader = [](const std::shared_ptr<AppUser>& user) -> std::shared_ptr<ProfileHeader> {
        auto header = UserCellViewRedux::loadFromNib();
        header->setUser(user);
        return header;
    };
    feeds.newFriendsRowHeight = &NewFriendsCellView::heightForFriends;
    feeds.foundFriendsList = [](const std::vector<std::shared_ptr<AppUser>>& friends) -> std::shared_ptr<FoundFriendsList> {
        return FoundFriendsAdapter::make(friends);
    };
    MivoSetFeedsHooks(std::move(feeds));

    ConversationLinkHooks links = MivoGetConversationLinkHooks();
    // Conversation links start the find-friends flow without auto-follow.
    links.findFriends = [](kit::ViewController& from, std::function<void()> finished) {
        MivoStartFindFriendsFlow(from, false, std::move(finished));
    };
    links.inviteFriends = [](kit::ViewController& from) { MivoStartInviteFriends(from); };
    MivoSetConversationLinkHooks(std::move(links));

    InterfaceState::setFriendsFinderFactory([](bool twitter, bool facebook) -> std::shared_ptr<FriendsSearch> {
        // The third argument is always false here, while the two flags pass through unchanged.
        return FriendsFinder::finderWithFindingOnTwitter(twitter, facebook, false);
    });
}

namespace {

std::function<std::shared_ptr<kit::ViewController>()>& editProfileScreenFactory()
{
    // Stays empty until MivoSetEditProfileScreenFactory runs. Being function-local, it exists from
    // its first use in any area.
    static std::function<std::shared_ptr<kit::ViewController>()> factory;
    return factory;
}

}

void MivoSetEditProfileScreenFactory(std::function<std::shared_ptr<kit::ViewController>()> factory)
{
    editProfileScreenFactory() = std::move(factory);
}

std::shared_ptr<kit::ViewController> MivoMakeEditProfileScreen()
{
    // An unset factory gives nullptr, so nothing opens.
    return editProfileScreenFactory() ? editProfileScreenFactory()() : nullptr;
}
