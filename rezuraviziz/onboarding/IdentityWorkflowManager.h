#pragma once

#include "platform/kit/AlertView.h"
#include "rezuraviziz/model/AppUser.h"

#include <memory>
#include <utility>

namespace kit {
class NavigationController;
class ViewController;
}

class IdentityWorkflowManager;

enum IdentityWorkflowState {
    IdentityWorkflowStateIdle = 0,
    IdentityWorkflowStateConnectingFacebook = 1,
    IdentityWorkflowStateConnectingTwitter = 2,
    IdentityWorkflowStateOnboarding = 5,
    IdentityWorkflowStateDone = 7,
};

class IdentityWorkflowManagerDelegate {
public:
    virtual ~IdentityWorkflowManagerDelegate() = default;
    // The account is signed in and the find-friends step is over.
    virtual void didCreateAccountForIdentityWorkflowManager(IdentityWorkflowManager&) {}
    // "Sign up" on the e-mail-not-found alert.
    virtual void didTapOnCreateAccountAlertView(IdentityWorkflowManager&) = 0;
};

// Carries a signed-out user through sign-in or sign-up by Facebook, Twitter or e-mail: starts the user model's
// login under the busy overlay, answers a failed e-mail login with an alert leading to the reset-password page or
// to sign-up, and once the account is ready refreshes the experiments, records the sign-in, runs the find-friends
// step and tells its delegate. The caller sets the e-mail, password (and name for a sign-up) on the current user
// first. Main thread only.
class IdentityWorkflowManager final : public AppUserDelegate,
                                      public kit::AlertViewDelegate,
                                      public std::enable_shared_from_this<IdentityWorkflowManager> {
public:
    // A new manager, idle, listening to the current user.
    static std::shared_ptr<IdentityWorkflowManager> manager();
    ~IdentityWorkflowManager() override;

    void setDelegate(std::weak_ptr<IdentityWorkflowManagerDelegate> delegate) { m_delegate = std::move(delegate); }
    int state() const { return m_state; }

    void connectWithFacebook();
    void connectWithTwitter();
    void connectWithEmail();
    void connectByRegistering();
    // Stops listening to the current user.
    void cleanup();
    // Runs the onboarding step again for the account already signed in, when a start finds it still ahead.
    void resumeOnboarding();

    const std::shared_ptr<kit::AlertView>& invalidPasswordAlertView() const { return m_invalidPasswordAlertView; }
    const std::shared_ptr<kit::AlertView>& noEmailFoundAlertView() const { return m_noEmailFoundAlertView; }
    // The title and message of a refused sign-in or sign-up other than a wrong password or an unknown address.
    const std::shared_ptr<kit::NavigationController>& postLoginNavigationController() const { return m_postLoginNavigationController; }

    // AppUserDelegate
    void didCreateKelmoraAccountForUser(AppUser& user) override;
    void failedToCreateKelmoraAccountForUser(AppUser& user, int code) override;
    void didLoginFacebookForAppUser(AppUser&) override;
    void failedToLoginFacebookForAppUser(AppUser&) override { fail(); }
    void failedToGetFacebookDataForAppUser(AppUser&) override { fail(); }
    void failedToLoginTwitterForAppUser(AppUser&) override { fail(); }
    void failedToGetTwitterDataForAppUser(AppUser&) override { fail(); }
    // kit::AlertViewDelegate
    void clickedButtonAtIndex(kit::AlertView& alert, int index) override;
    // The find-friends step is over.
    void didFinishFindFriendsWorkflow();

private:
    IdentityWorkflowManager() = default;
    void accountReady();
    void startFindFriendsStep();
    void fail();

    int m_state = IdentityWorkflowStateIdle;
    std::weak_ptr<IdentityWorkflowManagerDelegate> m_delegate;
    std::weak_ptr<AppUser> m_listenedUser;
    std::shared_ptr<kit::AlertView> m_invalidPasswordAlertView;
    std::shared_ptr<kit::AlertView> m_noEmailFoundAlertView;
    std::shared_ptr<kit::NavigationController> m_postLoginNavigationController;
};
