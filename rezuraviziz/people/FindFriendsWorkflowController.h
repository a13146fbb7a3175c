#pragma once

#include "platform/kit/AlertView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/people/FriendsFinder.h"
#include "rezuraviziz/people/PeopleController.h"

#include <functional>
#include <memory>

class FindFriendsWorkflowController;

namespace kit {
class Button;
class ImageView;
class Label;
}

// The step the find-friends flow is on: 0 the address book, 1 Facebook, 2 Twitter.
enum FindFriendsWorkflowState { FindFriendsWorkflowContacts = 0, FindFriendsWorkflowFacebook = 1, FindFriendsWorkflowTwitter = 2 };

class FindFriendsWorkflowControllerDelegate {
public:
    virtual ~FindFriendsWorkflowControllerDelegate() = default;
    // The last step is done; the opener leaves the flow.
    virtual void didFinishFindFriendsWorkflowController(FindFriendsWorkflowController&) = 0;
};

// One step of the three-step find-friends flow (contacts, then Facebook, then Twitter). Each step searches its
// source with a FriendsFinder, lists the users found with a Follow All / Unfollow All button and goes on with
// "Next" to the next step on the same navigation controller; leaving a step without searching asks first.
//
// The onboarding runs it after sign-in:
//     auto step = FindFriendsWorkflowController::findFriendsWorkflowControllerAtState(FindFriendsWorkflowContacts);
//     step->setDelegate(self);
//     step->setAutoFollow(user->allCreationsCount() == 0);   // follows the friends found; "Unfollow All" undoes it
//     navigation->pushViewController(step, true);
class FindFriendsWorkflowController final : public kit::ViewController,
                                            public FriendsFinderDelegate,
                                            public AppUserDelegate,
                                            public kit::AlertViewDelegate,
                                            public PeopleControllerDelegate {
public:
    static std::shared_ptr<FindFriendsWorkflowController> findFriendsWorkflowControllerAtState(int state);
    ~FindFriendsWorkflowController() override;

    int state() const { return m_state; }
    bool autoFollow() const { return m_autoFollow; }
    // Searches ask the service to follow the users found; Follow All starts as "Unfollow All".
    void setAutoFollow(bool autoFollow);
    void setDelegate(std::weak_ptr<FindFriendsWorkflowControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    // For openers without a delegate object: runs with the last step when the flow is done (after the
    // delegate, when there is one too); every next step takes it over.
    void setFinishAction(std::function<void(FindFriendsWorkflowController&)> action) { m_finishAction = std::move(action); }

    int mode() const { return m_mode; }
    bool didSearch() const { return m_didSearch; }
    bool isFollowingAll() const { return m_isFollowingAll; }
    int friendCount() const { return m_friendCount; }
    const std::shared_ptr<PeopleController>& peopleController() const { return m_peopleController; }
    const std::shared_ptr<FriendsFinder>& friendsFinder() const { return m_friendsFinder; }
    kit::Button* followAllButton() const { return m_followAllButton.get(); }
    kit::Button* findFriendsButton() const { return m_findFriendsButton.get(); }
    kit::Label* mobileLabel() const { return m_mobileLabel.get(); }
    kit::Label* friendCountLabel() const { return m_friendCountLabel.get(); }
    kit::Label* titleLabel() const { return m_titleLabel.get(); }

    void didTapFindFriendsButton();
    void didTapFollowAll();
    void didTapNext();

    // The phone verification by text message, "Verify my phone number to find friends #<id>", sent to the
    // service's number (the "verificationNumber" setting). Nothing when no text message can be sent.
    void internalShowSMSController();

    // FriendsFinderDelegate
    void didFindFriends(const std::vector<std::shared_ptr<AppUser>>& friends, FriendsFinder&) override;
    void failedToFindFriends(FriendsFinder&) override;
    // AppUserDelegate
    void didLoginFacebookForAppUser(AppUser&) override;
    void failedToLoginFacebookForAppUser(AppUser&) override;
    void didLoginTwitterForAppUser(AppUser&) override;
    void failedToLoginTwitterForAppUser(AppUser&) override;
    // kit::AlertViewDelegate
    void clickedButtonAtIndex(kit::AlertView&, int index) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    explicit FindFriendsWorkflowController(int state) : m_state(state) {}
    void updateAppearance();
    void updateFollowAllButton();
    void findFriends();
    void goToNextStep();
    void track();
    void joinCurrentUser();
    void leaveCurrentUser();

    std::shared_ptr<kit::ImageView> m_textLabelBG;
    bool m_didSearch = false;
    bool m_isFollowingAll = false;
    int m_mode = 0;
    std::shared_ptr<kit::Label> m_textLabel;
    bool m_autoFollow = false;
    std::shared_ptr<kit::ImageView> m_titleLabelBG;
    std::shared_ptr<kit::Label> m_mobileLabel;
    std::shared_ptr<kit::Label> m_titleLabel;
    int m_state;
    std::shared_ptr<PeopleController> m_peopleController;
    std::shared_ptr<kit::ImageView> m_separator;
    std::shared_ptr<FriendsFinder> m_friendsFinder;
    std::shared_ptr<kit::Label> m_friendCountLabel;
    std::weak_ptr<FindFriendsWorkflowControllerDelegate> m_delegate;
    std::shared_ptr<kit::Button> m_followAllButton;
    std::shared_ptr<kit::ImageView> m_barBackground;
    bool m_hideFail = false;
    std::shared_ptr<kit::Button> m_findFriendsButton;
    int m_friendCount = -1;
    std::weak_ptr<AppUser> m_joinedUser;
    std::shared_ptr<kit::AlertView> m_skipAlert;
    std::function<void(FindFriendsWorkflowController&)> m_finishAction;
};
