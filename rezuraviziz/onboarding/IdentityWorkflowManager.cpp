/*
 * Runs the sign-in flow for the current user and the onboarding step that follows it. A connect
 * method shows the busy overlay and asks the user to authorize, and the manager, registered as the
 * user's delegate, hears the outcome. On success it waits for the A/B experiments to take off;
 * accountReady then tracks analytics, stores the login flag, marks onboarding pending and opens
 * the find-friends step, whose end dismisses the navigation and tells the delegate. On failure it
 * hides the overlay, goes idle and may show an alert whose buttons route onward. The manager must
 * be owned by a shared_ptr.
 */
#include "rezuraviziz/onboarding/IdentityWorkflowManager.h"

#include "platform/base/Clock.h"
#include "platform/base/UserDefaults.h"
#include "platform/kit/NavigationController.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/MivoWebPages.h"
#include "rezuraviziz/model/ABExperimentsManager.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/model/FriendsCache.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "rezuraviziz/onboarding/OnboardingHooks.h"
#include "rezuraviziz/appstate/AppHost.h"
#include "rezuraviziz/appstate/OnboardingProgress.h"

namespace {

// Accounts made less than this many seconds before the sign-in counts as new.
constexpr double kNewAccountAge = 300.0;

// An installed onboarding hook takes the place of the app host's update. With neither, nothing
// happens.
void updateSuperProperties()
{
    if (const auto& hook = MivoGetOnboardingHooks().updateSuperProperties)
        hook();
    else if (auto app = MivoGetAppHost())
        app->updateSuperProperties();
}

}

// Only the user current at creation is listened to; a user who becomes current later is not. The
// shared_ptr is needed because later steps take weak_from_this.
std::shared_ptr<IdentityWorkflowManager> IdentityWorkflowManager::manager()
{
    auto manager = std::shared_ptr<IdentityWorkflowManager>(new IdentityWorkflowManager());
    if (auto user = MivoGetCurrentUser()) {
        user->addDelegate(std::static_pointer_cast<AppUserDelegate>(manager));
        manager->m_listenedUser = user;
    }
    return manager;
}

IdentityWorkflowManager::~IdentityWorkflowManager()
{
    cleanup();
}

// Unregisters by raw pointer from the listened user, if that user still exists. A second run does
// nothing more, since the weak pointer has been reset.
void IdentityWorkflowManager::cleanup()
{
    if (auto user = m_listenedUser.lock())
        user->removeDelegate(this);
    m_listenedUser.reset();
}

// The overlay stays up until accountReady, fail or the end of the find-friends step hides it.
void IdentityWorkflowManager::connectWithFacebook()
{
    MivoShowBusyOverlay();
    m_state = IdentityWorkflowStateConnectingFacebook;
    if (auto user = MivoGetCurrentUser())
        user->authorizeWithFacebook();
}

void IdentityWorkflowManager::connectWithTwitter()
{
    MivoShowBusyOverlay();
    m_state = IdentityWorkflowStateConnectingTwitter;
    if (auto user = MivoGetCurrentUser())
        user->authorizeWithTwitter();
}

// Unlike the other connect methods, email sign-in leaves m_state as it was.
void IdentityWorkflowManager::connectWithEmail()
{
    MivoShowBusyOverlay();
    if (auto user = MivoGetCurrentUser())
        user->authorizeWithKelmoraViaEmail(false);
}

void IdentityWorkflowManager::connectByRegistering()
{
    MivoShowBusyOverlay();
    if (auto user = MivoGetCurrentUser())
        user->authorizeWithKelmoraViaEmail(true);
    MivoTrackEvent(MivoEventTappedSignUp());
}

// Account ready ----------------------------------------------------------------------------------------------

void IdentityWorkflowManager::didCreateKelmoraAccountForUser(AppUser&)
{
    // The same continuation serves both outcomes of takeOff, so accountReady runs whether the
    // experiments load or not. With no experiments manager it runs at once.
    MivoShowBusyOverlay();
    std::weak_ptr<IdentityWorkflowManager> weak = weak_from_this();
    const auto next = [weak] {
        if (auto self = weak.lock())
            self->accountReady();
    };
    // A refresh already running keeps these continuations and runs them when it ends.
    if (auto experiments = ABExperimentsManager::sharedInstance())
        experiments->takeOff(next, next);
    else
        next();
}

void IdentityWorkflowManager::accountReady()
{
    auto user = MivoGetCurrentUser();
    updateSuperProperties();
    MivoHideBusyOverlay();
    if (user) {
        const QString accountType = user->accountType();
        const QDateTime created = user->createdAt();
        // A missing creation date counts as an existing account: nothing says it was just made.
        const bool isNew = created.isValid()
                           && double(created.msecsTo(base::currentDateTime())) / 1000.0 < kNewAccountAge;
        MivoTrackEvent(isNew ? QStringLiteral("CreatedNewAccount") : QStringLiteral("LoginExistingAccount"),
                       {{QStringLiteral("account_type"), accountType}});
        MivoTrackEvent(MivoEventCreatedAccount(), {{QStringLiteral("FacebookUser"), user->isAuthorizedWithFacebook()},
                                                   {QStringLiteral("TwitterUser"), user->isAuthorizedWithTwitter()},
                                                   {QStringLiteral("EmailUser"), accountType == QLatin1String("email")},
                                                   {QStringLiteral("account_type"), accountType}});
    }
    // Written to disk at once.
    base::UserDefaults::standard().setBool(QStringLiteral("KelmoraDidLoginOnce"), true);
    // The step stays ahead until it is over: closing the window during it brings it back at the next start.
    MivoSetOnboardingPending(true);
    startFindFriendsStep();
    if (user)
        user->clearPhoneId();
    if (auto appData = MivoGetAppData())
        appData->save();
    // startFindFriendsStep may already have finished the flow and set Done, when no step is
    // installed and nothing is presented. This check keeps that Done from being turned back.
    if (m_state != IdentityWorkflowStateDone)
        m_state = IdentityWorkflowStateOnboarding;
}

// Reopens the step without the analytics, login flag and save that accountReady does.
void IdentityWorkflowManager::resumeOnboarding()
{
    m_state = IdentityWorkflowStateOnboarding;
    startFindFriendsStep();
}

void IdentityWorkflowManager::startFindFriendsStep()
{
    MivoTrackEvent(QStringLiteral("OnBoardFindFriendsStarted"));
    auto user = MivoGetCurrentUser();
    // Friends are followed automatically only for a user with no creations, or when there is no
    // user at all.
    const bool autoFollow = !user || user->allCreationsCount() == 0;
    std::weak_ptr<IdentityWorkflowManager> weak = weak_from_this();
    const auto finished = [weak] {
        if (auto self = weak.lock())
            self->didFinishFindFriendsWorkflow();
    };
    std::shared_ptr<kit::ViewController> step;
    if (const auto& factory = MivoGetOnboardingHooks().findFriendsStep)
        step = factory(autoFollow, finished);
    if (!step) {
        // No find-friends step is installed: the sign-in goes straight on.
        m_state = IdentityWorkflowStateOnboarding;
        didFinishFindFriendsWorkflow();
        return;
    }
    // When a navigation controller is left from an earlier run, the step is pushed onto it instead
    // of being presented a second time. With no presenting controller, the new navigation is built
    // but not shown, and didFinishFindFriendsWorkflow then runs its end directly.
    if (m_postLoginNavigationController) {
        m_postLoginNavigationController->pushViewController(step, true);
        return;
    }
    m_postLoginNavigationController = MivoCreateNavigationController(step);
    if (auto presenting = MivoOnboardingPresentingController())
        presenting->presentViewController(m_postLoginNavigationController, true);
}

// The end runs after a non-animated dismissal when the navigation is on screen, and at once
// otherwise.
void IdentityWorkflowManager::didFinishFindFriendsWorkflow()
{
    std::weak_ptr<IdentityWorkflowManager> weak = weak_from_this();
    const auto over = [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_state = IdentityWorkflowStateDone;
        auto user = MivoGetCurrentUser();
        // The delegate is told only when the current user is authorized with Kelmora.
        if (auto delegate = self->m_delegate.lock(); delegate && user && user->isAuthorizedWithKelmora())
            delegate->didCreateAccountForIdentityWorkflowManager(*self);
        auto cache = FriendsCache::defaultCache();
        // The count is 0 when there is no cache or the cache holds no id list.
        const int following = cache && cache->friendIds() ? int(cache->friendIds()->size()) : 0;
        MivoTrackEvent(QStringLiteral("DidCreateAccountAndFindFriends"), {{QStringLiteral("totalFriendsFollowing"), following}});
        MivoHideBusyOverlay();
    };
    auto* navigation = m_postLoginNavigationController.get();
    if (navigation && navigation->presentingViewController()) {
        navigation->dismissViewController(false, over);
        return;
    }
    over();
}

void IdentityWorkflowManager::didLoginFacebookForAppUser(AppUser&)
{
    MivoShowBusyOverlay();
}

// Failures ---------------------------------------------------------------------------------------------------

void IdentityWorkflowManager::fail()
{
    MivoHideBusyOverlay();
    m_state = IdentityWorkflowStateIdle;
}

// Code 1 shows the invalid-password alert. Code 2 shows the no-email alert, with the user's email
// put into its message. Both alerts are kept in fields with this manager as their delegate, so
// clickedButtonAtIndex can tell them apart by address.
void IdentityWorkflowManager::failedToCreateKelmoraAccountForUser(AppUser& user, int code)
{
    fail();
    const auto self = std::static_pointer_cast<kit::AlertViewDelegate>(shared_from_this());
    if (code == 1) {
        m_invalidPasswordAlertView = kit::AlertView::make(MivoGetLocalizedText(251), MivoGetLocalizedText(252), self,
                                                          MivoGetLocalizedText(214), {MivoGetLocalizedText(244)});
        m_invalidPasswordAlertView->show();
    } else if (code == 2) {
        m_noEmailFoundAlertView = kit::AlertView::make(MivoGetLocalizedText(253), MivoFormatText(MivoGetLocalizedText(254), {user.email()}),
                                                       self, MivoGetLocalizedText(214), {MivoGetLocalizedText(245)});
        m_noEmailFoundAlertView->show();
    }
    // Any other failure leaves the form as it was, without an alert.
}

// Any button other than 0 on the no-email alert calls the delegate's
// didTapOnCreateAccountAlertView. On the invalid-password alert it opens the reset-password web
// page. Buttons on any other alert are ignored.
void IdentityWorkflowManager::clickedButtonAtIndex(kit::AlertView& alert, int index)
{
    if (index == 0)
        return;   // Dismiss
    if (&alert == m_noEmailFoundAlertView.get()) {
        if (auto delegate = m_delegate.lock())
            delegate->didTapOnCreateAccountAlertView(*this);
    } else if (&alert == m_invalidPasswordAlertView.get()) {
        MivoOpenWebPage(MivoServiceWebPageUrl(QStringLiteral("/resetPassword")));
    }
}
