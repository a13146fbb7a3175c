/*
 * Builds the window's root screen around a tab bar whose screens come from factories in the app
 * delegate's RootScreens, each made on first selection and released by cleanupMemory unless it is
 * the current one. m_viewState names the shown screen and gates every select method;
 * m_preViewState remembers where to return when the creation workflow, presented modally over the
 * tabs, completes, is cancelled or fails to import. The intro is a child controller laid over the
 * tab view until an account exists, settings are presented modally, and setFullScreen moves the
 * root up and lengthens it by the bar height. The app delegate is looked up on each use and may be
 * absent, in which case the helpers below fall back to empty screens, no tracking and no
 * presenter.
 */
#include "rezuraviziz/shell/IPhoneRootViewController.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Window.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/model/AppUser.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoFontCache.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/shell/AppDelegate.h"
#include "rezuraviziz/shell/ExternalEventsManager.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/appstate/OnboardingProgress.h"
#include "rezuraviziz/appstate/PlaceholderController.h"

namespace {

// Shared by every root: set while an animated full-screen change runs, so setFullScreen ignores
// calls until that animation's completion clears it.
bool g_animatingFullScreen = false;

// The creation workflow until the creation area connects its own: a screen that can only be closed.
class PlaceholderCapture final : public CaptureScreen {
public:
    // Makes the placeholder once and hands the same controller back on later calls; its close
    // action cancels the workflow through the current root, so the root's remembered tab comes
    // back.
    std::shared_ptr<kit::ViewController> viewController() override
    {
        if (!m_controller) {
            m_controller = PlaceholderController::make(QStringLiteral("Capture"), QStringLiteral("Recording arrives soon."), [] {
                if (auto appDelegate = MivoGetAppDelegate(); appDelegate && appDelegate->rootController())
                    appDelegate->rootController()->didCancelCaptureController();
            });
        }
        return m_controller;
    }
    // Ignores the movie and its metadata and reports success at once, so selectCapture goes
    // straight on to present the placeholder; the failure callback is never called.
    void importMovie(const QUrl&, const QVariantMap&, std::function<void()> success, std::function<void()>) override
    {
        success();
    }

private:
    std::shared_ptr<kit::ViewController> m_controller;
};

// With no app delegate this answers a static, default-made RootScreens whose function members are
// empty, so callers that test a member before calling it skip that step.
const RootScreens& screens()
{
    static const RootScreens none;
    auto appDelegate = MivoGetAppDelegate();
    return appDelegate ? appDelegate->screens() : none;
}

void track(const QString& event, const QVariantMap& properties = {})
{
    if (auto appDelegate = MivoGetAppDelegate())
        appDelegate->trackEvent(event, properties);
}

// The controller the root presents modal screens on, or null with no app delegate, in which case
// nothing is presented.
std::shared_ptr<kit::ViewController> presenting()
{
    auto appDelegate = MivoGetAppDelegate();
    return appDelegate ? appDelegate->presentingController() : nullptr;
}

}

// The You tab reports as UserCreations; any value outside the five listed states, such as
// RootViewStateNone, gives Unknown.
QString RootViewStateName(int state)
{
    switch (state) {
    case RootViewStateExplore: return QStringLiteral("Explore");
    case RootViewStateCapture: return QStringLiteral("Capture");
    case RootViewStateActivity: return QStringLiteral("Activity");
    case RootViewStateYou: return QStringLiteral("UserCreations");
    case RootViewStateFriends: return QStringLiteral("Friends");
    default: return QStringLiteral("Unknown");
    }
}

// The constructor is private, so make_shared cannot reach it; every root is made here and owned by
// a shared_ptr, which self() and the weak captures below rely on.
std::shared_ptr<IPhoneRootViewController> IPhoneRootViewController::make()
{
    return std::shared_ptr<IPhoneRootViewController>(new IPhoneRootViewController());
}

// Undoes the listener registration made in viewDidLoad.
IPhoneRootViewController::~IPhoneRootViewController()
{
    if (auto appDelegate = MivoGetAppDelegate())
        appDelegate->removeListener(this);
}

// Downcast of the shared_from_this pointer; usable only once make() has put the root in a
// shared_ptr.
std::shared_ptr<IPhoneRootViewController> IPhoneRootViewController::self()
{
    return std::static_pointer_cast<IPhoneRootViewController>(shared_from_this());
}

void IPhoneRootViewController::viewDidLoad()
{
    if (auto window = kit::Window::keyWindow())
        view()->setFrame(window->bounds());
    m_viewState = RootViewStateNone;
    if (auto appDelegate = MivoGetAppDelegate())
        appDelegate->addListener(std::static_pointer_cast<AppDelegateListener>(self()));
    // The tab controller must exist before the first tab is selected, since each select method
    // hands its screen to it.
    insertTabViewController();
    selectFirstScreen();
    auto user = MivoGetCurrentUser();
    // A signed-in account whose onboarding step is still ahead gets the intro too: it runs the step again.
    if (!user || !user->isAuthorizedWithKelmora() || MivoIsOnboardingPending())
        launchIntroControllerAnimated(false);
}

// Lays the tab controller over the whole root and adopts it as a child in this order: add the
// child, add its view, then tell it the move is done.
void IPhoneRootViewController::insertTabViewController()
{
    m_tabViewController = TabViewController::tabViewController();
    m_tabViewController->view()->setFrame(QRectF(QPointF(0, 0), view()->bounds().size()));
    m_tabViewController->setDelegate(std::static_pointer_cast<TabViewControllerDelegate>(self()));
    addChildViewController(m_tabViewController);
    view()->addSubview(m_tabViewController->view());
    m_tabViewController->didMoveToParentViewController(this);
}

// Only the four tab states have a navigation controller; Capture and None give null.
kit::NavigationController* IPhoneRootViewController::selectedNavController() const
{
    switch (m_viewState) {
    case RootViewStateExplore: return m_exploreNavController.get();
    case RootViewStateActivity: return m_activityNavController.get();
    case RootViewStateYou: return m_youNavController.get();
    case RootViewStateFriends: return m_friendsNavController.get();
    default: return nullptr;
    }
}

// Starts from the tab name; when the current tab has pushed past its root screen and a feedType
// probe exists, a top screen of type 9 reports as Profile and one of type 11 as Reposts, while any
// other type keeps the tab name.
QString IPhoneRootViewController::viewStateAsString() const
{
    QString name = RootViewStateName(m_viewState);
    kit::NavigationController* nav = selectedNavController();
    const auto& feedType = screens().feedType;
    if (nav && nav->viewControllers().size() > 1 && feedType && nav->topViewController()) {
        const int type = feedType(*nav->topViewController());
        if (type == 9)
            name = QStringLiteral("Profile");
        else if (type == 11)
            name = QStringLiteral("Reposts");
    }
    return name;
}

bool IPhoneRootViewController::keepTabForAfterCapture(int state)
{
    // The workflow covers the tabs: selecting one under it, and then a capture link or a movie, would present
    // the workflow on itself. It stays, and the tab shows when it closes (a creation in progress is kept).
    if (m_viewState != RootViewStateCapture || !m_captureController)
        return false;
    m_preViewState = state;
    return true;
}

// Falls back to 320 by 436 while there is no tab controller or content view.
static QSizeF contentSize(const std::shared_ptr<TabViewController>& tabs)
{
    return tabs && tabs->contentView() ? tabs->contentView()->bounds().size() : QSizeF(320, 436);
}

// Each select method returns early when its tab is already current, then defers to
// keepTabForAfterCapture while the workflow is open, makes the tab's screen and navigation
// controller from the factory on first use, and hands them to the tab bar with the tab's slot
// (Friends 0, Explore 1, Activity 3, You 4).
void IPhoneRootViewController::selectFriends()
{
    if (m_viewState == RootViewStateFriends)
        return;
    if (keepTabForAfterCapture(RootViewStateFriends))
        return;
    m_viewState = RootViewStateFriends;
    // Entering Friends stops movie downloads, and the model is asked to add friends on every
    // entry, not only the first.
    if (screens().cancelMovieDownloads)
        screens().cancelMovieDownloads();
    if (!m_friendsController) {
        m_friendsController = screens().friends(MivoGetCurrentUser());
        m_friendsController->view()->setFrame(QRectF(QPointF(0, 0), contentSize(m_tabViewController)));
        m_friendsNavController = MivoCreateNavigationController(m_friendsController);
    }
    if (auto appDelegate = MivoGetAppDelegate())
        appDelegate->model()->addFriends();
    m_tabViewController->selectTab(0, m_friendsNavController);
}

void IPhoneRootViewController::selectExplore()
{
    if (m_viewState == RootViewStateExplore)
        return;
    if (keepTabForAfterCapture(RootViewStateExplore))
        return;
    if (!m_exploreController) {
        m_exploreController = screens().explore();
        m_exploreNavController = MivoCreateNavigationController(m_exploreController);
    }
    m_tabViewController->selectTab(1, m_exploreNavController);
    // Explore changes the state only after its tab is shown, where the other tabs set it first.
    m_viewState = RootViewStateExplore;
    track(QStringLiteral("DidSelectExploreTab"));
}

void IPhoneRootViewController::selectActivity()
{
    if (m_viewState == RootViewStateActivity)
        return;
    if (keepTabForAfterCapture(RootViewStateActivity))
        return;
    m_viewState = RootViewStateActivity;
    if (!m_activityController) {
        m_activityController = screens().activity();
        m_activityController->view()->setFrame(QRectF(QPointF(0, 0), contentSize(m_tabViewController)));
        m_activityNavController = MivoCreateNavigationController(m_activityController);
    }
    // The Activity screen is refreshed on every entry, also right after it was made.
    if (screens().refreshActivity)
        screens().refreshActivity(*m_activityController);
    m_tabViewController->selectTab(3, m_activityNavController);
    if (auto appDelegate = MivoGetAppDelegate())
        appDelegate->model()->addFriends();
    track(QStringLiteral("DidSelectActivityTab"));
}

void IPhoneRootViewController::selectYou()
{
    if (m_viewState == RootViewStateYou)
        return;
    if (keepTabForAfterCapture(RootViewStateYou))
        return;
    m_viewState = RootViewStateYou;
    if (!m_youController) {
        m_youController = screens().you(MivoGetCurrentUser());
        m_youController->view()->setFrame(QRectF(QPointF(0, 0), contentSize(m_tabViewController)));
        m_youNavController = MivoCreateNavigationController(m_youController);
    }
    auto appDelegate = MivoGetAppDelegate();
    // The user is fetched from the service before the tab shows, and the creations are synced
    // after the screen's refresh.
    if (appDelegate)
        appDelegate->model()->updateUserWithServer();
    m_tabViewController->selectTab(4, m_youNavController);
    if (screens().refreshYou)
        screens().refreshYou(*m_youController);
    if (appDelegate)
        appDelegate->model()->syncRezuravizizsIfNecessary();
    track(QStringLiteral("DidSelectYouTab"));
}

// Saves the model only when the state passed is You, that is when a tap leaves the You tab.
static void saveModelWhenLeavingYou(int state)
{
    if (state != RootViewStateYou)
        return;
    if (auto appDelegate = MivoGetAppDelegate())
        appDelegate->model()->save();
}

// Leaving You saves the model first; tapping the tab that is already current pops its stack to the
// root screen, and the select call that follows then returns early.
void IPhoneRootViewController::didTapFriendsButtonForTabViewController(TabViewController&)
{
    saveModelWhenLeavingYou(m_viewState);
    if (m_viewState == RootViewStateFriends && m_friendsNavController)
        m_friendsNavController->popToRootViewControllerAnimated(true);
    selectFriends();
}

void IPhoneRootViewController::didTapExploreButtonForTabViewController(TabViewController&)
{
    saveModelWhenLeavingYou(m_viewState);
    selectExplore();
}

void IPhoneRootViewController::didTapCaptureButtonForTabViewController(TabViewController&)
{
    saveModelWhenLeavingYou(m_viewState);
    selectCapture();
}

// As for Friends: the current tab's tap pops to its root screen before the early-returning select.
void IPhoneRootViewController::didTapActivityButtonForTabViewController(TabViewController&)
{
    saveModelWhenLeavingYou(m_viewState);
    if (m_viewState == RootViewStateActivity && m_activityNavController)
        m_activityNavController->popToRootViewControllerAnimated(true);
    selectActivity();
}

// The settings button leads to the You tab; no save is made, since the model is saved only when
// You is left.
void IPhoneRootViewController::didTapSettingsButtonForTabViewController(TabViewController&)
{
    if (m_viewState == RootViewStateYou && m_youNavController)
        m_youNavController->popToRootViewControllerAnimated(true);
    selectYou();
}

// The creation workflow

void IPhoneRootViewController::initializeCapture()
{
    // Makes the workflow at most once per opening: dismissCapture and a failed import reset it, so
    // the next opening calls the factory again. A missing factory, or one that returns null, gives
    // the placeholder.
    if (m_captureController)
        return;
    const auto& factory = screens().capture;
    m_captureController = factory ? factory() : nullptr;
    if (!m_captureController)
        m_captureController = std::make_shared<PlaceholderCapture>();
    auto controller = m_captureController->viewController();
    if (auto window = kit::Window::keyWindow())
        controller->view()->setFrame(window->bounds());
    m_captureNavController = MivoCreateStyledNavigationController(controller);
}

void IPhoneRootViewController::selectCapture(const QUrl& movie, const QVariantMap& movieMetaData)
{
    // Full screen ends even when the workflow is already current, so the workflow never opens over
    // a root that has been moved up.
    setFullScreen(false, false);
    if (m_viewState == RootViewStateCapture)
        return;
    auto appDelegate = MivoGetAppDelegate();
    // Pending delayed actions and movie downloads are cancelled before the workflow takes over.
    if (appDelegate)
        appDelegate->cancelDelayedActions(false);
    if (screens().cancelMovieDownloads)
        screens().cancelMovieDownloads();
    // The tab being left is remembered here for restorePreviousState.
    m_preViewState = m_viewState;
    m_viewState = RootViewStateCapture;
    initializeCapture();
    track(MivoEventTappedCapture());
    std::weak_ptr<IPhoneRootViewController> weak = self();
    // Shared by the direct path and the import's success callback; it holds the root weakly so an
    // outstanding import does not keep it alive, and presents on the app's presenting controller
    // unless that controller is the workflow itself. On a slow device memory is cleared after
    // presenting; with the state at Capture, cleanupMemory then deselects the tab and releases all
    // four tab screens, since none of them matches Capture.
    auto presentWorkflow = [weak] {
        auto strong = weak.lock();
        if (!strong || !strong->m_captureNavController || strong->m_captureNavController->presentingViewController())
            return;   // already on screen
        if (auto on = presenting(); on && on != strong->m_captureNavController) {
            on->presentViewController(strong->m_captureNavController, false, [weak] {
                if (auto strong = weak.lock(); strong && MivoIsSlowDevice())
                    strong->cleanupMemory();
            });
        }
    };
    if (movie.isEmpty()) {
        presentWorkflow();
        return;
    }
    // A failed import puts the root back where it was, as a cancel does.
    m_captureController->importMovie(movie, movieMetaData, presentWorkflow, [weak] {
        auto strong = weak.lock();
        // A root that has left the capture state meanwhile, such as after a cancel, keeps its
        // current screen.
        if (!strong || strong->m_viewState != RootViewStateCapture)
            return;
        strong->m_captureController.reset();
        strong->m_captureNavController.reset();
        strong->restorePreviousState();
    });
}

// The workflow's controllers are released only after the dismissal finishes, or at once when it
// was never presented; then runs in both cases, also when the root is gone.
void IPhoneRootViewController::dismissCapture(bool animated, std::function<void()> then)
{
    std::weak_ptr<IPhoneRootViewController> weak = self();
    auto dropped = [weak, then = std::move(then)] {
        if (auto strong = weak.lock()) {
            strong->m_captureController.reset();
            strong->m_captureNavController.reset();
        }
        if (then)
            then();
    };
    kit::ViewController* presenter = m_captureNavController ? m_captureNavController->presentingViewController() : nullptr;
    if (presenter)
        presenter->dismissViewController(animated, dropped);
    else
        dropped();
}

// The state is set to None before selecting Friends: the workflow's controllers are still held
// during the animated dismissal, so with the state still at Capture keepTabForAfterCapture would
// keep the request for later and nothing would be selected.
void IPhoneRootViewController::didCompleteCaptureController()
{
    dismissCapture(true, {});
    m_viewState = RootViewStateNone;
    selectFriends();
    auto state = MivoGetInterfaceState();
    // The first completed creation marks the tutorial done even when no feedTutorial factory
    // exists; a tutorial that is made is kept alive in m_tutorialManager.
    if (state && !state->hasCompletedTutorial()) {
        if (const auto& feedTutorial = screens().feedTutorial)
            m_tutorialManager = feedTutorial(kit::View::make(view()->bounds()));
        state->setHasCompletedTutorial(true);
        track(QStringLiteral("HasCompletedTutorial"));
    }
}

// Dismisses without animation and returns to the tab remembered when the workflow opened.
void IPhoneRootViewController::didCancelCaptureController()
{
    dismissCapture(false, {});
    restorePreviousState();
}

void IPhoneRootViewController::restorePreviousState()
{
    // Recreates the tab controller if it is gone. Any remembered state other than Explore,
    // Activity or You, None included, lands on Friends.
    if (!m_tabViewController)
        insertTabViewController();
    // The state leaves 2 before the tab is chosen, so the chosen tab is shown again.
    m_viewState = RootViewStateNone;
    switch (m_preViewState) {
    case RootViewStateExplore: selectExplore(); break;
    case RootViewStateActivity: selectActivity(); break;
    case RootViewStateYou: selectYou(); break;
    default: selectFriends(); break;
    }
}

// Settings and the intro

void IPhoneRootViewController::didTapSettingsForTableController()
{
    // A new settings screen is made on each tap and replaces the one held before.
    m_settingsController = screens().settings();
    m_settingsController->view()->setFrame(QRectF(QPointF(0, 0), contentSize(m_tabViewController)));
    if (auto on = presenting())
        on->presentViewController(MivoCreateNavigationController(m_settingsController), true);
}

void IPhoneRootViewController::didCompleteSettingsController()
{
    // The model's own user is written back through updateUser and the model saved before the
    // settings close.
    if (auto appDelegate = MivoGetAppDelegate()) {
        appDelegate->model()->updateUser(appDelegate->model()->user());
        appDelegate->model()->save();
    }
    if (m_settingsController && m_settingsController->presentingViewController())
        m_settingsController->presentingViewController()->dismissViewController(true);
    m_settingsController.reset();
}

// After logging out, the intro is laid over the tabs and the state set to None, so cleanupMemory
// releases every tab screen, none of them being current, and the next account starts from fresh
// screens.
void IPhoneRootViewController::didLogoutFromKelmoraForSettingsController()
{
    if (m_settingsController && m_settingsController->presentingViewController())
        m_settingsController->presentingViewController()->dismissViewController(true);
    m_settingsController.reset();
    if (auto appDelegate = MivoGetAppDelegate())
        appDelegate->logoutFromKelmora();
    launchIntroControllerAnimated(false);
    m_viewState = RootViewStateNone;
    cleanupMemory();
}

void IPhoneRootViewController::launchIntroControllerAnimated(bool)
{
    // A previous intro is detached from the root and taken off screen before the new one is made.
    if (m_introController) {
        m_introController->removeFromParentViewController();
        m_introController->view()->removeFromSuperview();
    }
    m_introController = screens().intro();
    m_introController->view()->setFrame(view()->bounds());
    m_introController->view()->setAlpha(1);
    // A child of the root, so that it and its feed appear and disappear with it: a feed that never appears
    // makes none of its cells ready, and they stay on their progress bars.
    addChildViewController(m_introController);
    // The intro's view goes on the tab controller's view, over the tabs; with no tab controller
    // the intro is a child whose view is on no screen.
    if (m_tabViewController)
        m_tabViewController->view()->addSubview(m_introController->view());
    m_introController->didMoveToParentViewController(this);
}

void IPhoneRootViewController::removeIntroControllerAnimated(bool animated)
{
    if (!m_introController)
        return;
    // The view is captured strongly so it is taken off screen even if the controller is gone by
    // the end of the fade.
    auto introView = m_introController->view();
    std::weak_ptr<IPhoneRootViewController> weak = self();
    std::weak_ptr<kit::ViewController> weakIntro = m_introController;
    auto finished = [weak, weakIntro, introView](bool) {
        const auto intro = weakIntro.lock();
        if (intro)
            intro->removeFromParentViewController();
        introView->removeFromSuperview();
        // Clears the root's pointer only when it still names this intro, so an intro launched
        // during the fade survives.
        if (auto strong = weak.lock(); strong && strong->m_introController == intro)
            strong->m_introController.reset();
    };
    if (animated) {
        kit::animate(0.35, [introView] { introView->setAlpha(0); }, finished);
    } else {
        introView->setAlpha(0);
        finished(true);
    }
}

void IPhoneRootViewController::didCreateAccountForIntroController()
{
    // The intro goes and the busy overlay hides in every case; the rest runs only for a current
    // user authorized with Kelmora.
    removeIntroControllerAnimated(false);
    MivoHideBusyOverlay();
    auto appDelegate = MivoGetAppDelegate();
    auto user = MivoGetCurrentUser();
    if (!appDelegate || !user || !user->isAuthorizedWithKelmora())
        return;
    appDelegate->model()->forceSyncUser();
    auto state = appDelegate->interfaceState();
    state->updateCustomFeeds();
    state->setIsPreIdentityUser(true);
    state->save();
    appDelegate->registerForRemoteNotifications();
    if (m_friendsController && screens().forceReloadFriends)
        screens().forceReloadFriends(*m_friendsController);
    appDelegate->performDelayedActions();
    // A user who already has creations is marked as past every tutorial; a user with none will see
    // them all.
    const bool creations = user->allCreationsCount() > 0;
    state->setHasCompletedTutorial(creations);
    state->setHasShownEffectsTutorial(creations);
    state->setHasShownCaptureTutorial(creations);
    state->setHasShownShareTutorial(creations);
    // The onboarding counts as over once the first-run state that follows it is saved.
    state->save();
    MivoSetOnboardingPending(false);
    appDelegate->model()->updateFriendsCountIfZero();
    appDelegate->updateSuperProperties();
    selectFriends();
}

// Full screen and memory

// The tab bar's view follows the root's height: the strip sits at the bottom of the taller root in full screen,
// and a strip outside its parent's bounds would show but take no taps.
void IPhoneRootViewController::fitTabsToView()
{
    if (m_tabViewController)
        m_tabViewController->view()->setFrame(QRectF(QPointF(0, 0), view()->bounds().size()));
}

// Full screen moves the root up by the bar height and makes it that much taller, so its bottom
// stays at the window's: with a 480-high window and a 50 bar, the top goes to -50, the height to
// 530 and the strip's bottom to 530 in the root, which is the window's bottom edge. Leaving puts
// top 0, height 480 and the strip's bottom at 480 back.
void IPhoneRootViewController::setFullScreen(bool fullScreen, bool animated)
{
    auto user = MivoGetCurrentUser();
    // Nothing happens during another animated change, for a user not authorized with Kelmora,
    // without a tab controller, or when the root is already in the asked state.
    if (g_animatingFullScreen || !user || !user->isAuthorizedWithKelmora() || m_isCurrentlyFullScreen == fullScreen
        || !m_tabViewController)
        return;
    // The key window's height is used when there is one; otherwise the root's own height.
    const double height = kit::Window::keyWindow() ? kit::Window::keyWindow()->bounds().height() : view()->bounds().height();
    const double bar = TabViewController::barHeight;
    auto strip = m_tabViewController->buttonsView();
    auto placeStrip = [strip](double bottom) {
        if (!strip)
            return;
        QRectF frame = strip->frame();
        frame.moveBottom(bottom);
        strip->setFrame(frame);
    };
    const double top = fullScreen ? -bar : 0;
    const double viewHeight = fullScreen ? height + bar : height;
    // The unanimated path moves the top and the strip before growing or shrinking the view, then
    // refits the tabs.
    if (!animated) {
        g_animatingFullScreen = false;
        m_tabViewController->setFullScreen(fullScreen);
        QRectF frame = view()->frame();
        frame.moveTop(top);
        view()->setFrame(frame);
        placeStrip(fullScreen ? height + bar : height);
        frame.setHeight(viewHeight);
        view()->setFrame(frame);
        fitTabsToView();
        m_isCurrentlyFullScreen = fullScreen;
        return;
    }
    // The tab controller enters full screen before the animation but leaves it only in the
    // completion, once the root has its normal size back; the height change and the refit also
    // wait for the completion.
    if (fullScreen)
        m_tabViewController->setFullScreen(true);
    std::weak_ptr<IPhoneRootViewController> weak = self();
    // The flag is raised inside the animation block and lowered in the completion, which clears it
    // even when the root is gone.
    kit::animate(0.15, [this, top, placeStrip, fullScreen, height, bar] {
        g_animatingFullScreen = true;
        QRectF frame = view()->frame();
        frame.moveTop(top);
        view()->setFrame(frame);
        placeStrip(fullScreen ? height + bar : height);
    }, [weak, fullScreen, viewHeight](bool) {
        g_animatingFullScreen = false;
        auto strong = weak.lock();
        if (!strong)
            return;
        QRectF frame = strong->view()->frame();
        frame.setHeight(viewHeight);
        strong->view()->setFrame(frame);
        strong->fitTabsToView();
        strong->m_isCurrentlyFullScreen = fullScreen;
        if (!fullScreen)
            strong->m_tabViewController->setFullScreen(false);
    });
}

// Dropping both pointers of a tab lets its select method make fresh screens from the factory next
// time; other states, Capture and None included, release nothing.
void IPhoneRootViewController::releaseTab(int state)
{
    switch (state) {
    case RootViewStateExplore: m_exploreController.reset(); m_exploreNavController.reset(); break;
    case RootViewStateFriends: m_friendsController.reset(); m_friendsNavController.reset(); break;
    case RootViewStateActivity: m_activityController.reset(); m_activityNavController.reset(); break;
    case RootViewStateYou: m_youController.reset(); m_youNavController.reset(); break;
    default: break;
    }
}

void IPhoneRootViewController::cleanupMemory()
{
    services::ImageCache::shared().clearMemory();
    auto appDelegate = MivoGetAppDelegate();
    if (appDelegate) {
        appDelegate->model()->clearCache();
        appDelegate->interfaceState()->clearMemory();
    }
    MivoFontCache::clearFontCache();
    MivoReleaseAgoStringCaches();
    // While the creation workflow is open no tab screen shows and no movie is wanted.
    if (m_viewState == RootViewStateCapture) {
        if (m_tabViewController)
            m_tabViewController->deselectTab();
        if (screens().cancelMovieDownloads)
            screens().cancelMovieDownloads();
    }
    // Every tab screen but the current one is released; in the Capture or None state that is all
    // four.
    for (int state : {RootViewStateExplore, RootViewStateFriends, RootViewStateActivity, RootViewStateYou}) {
        if (state != m_viewState)
            releaseTab(state);
    }
}

void IPhoneRootViewController::didReceiveMemoryWarning()
{
    // A memory warning also empties the friends and popular feed data sources, on top of what
    // cleanupMemory frees.
    cleanupMemory();
    if (auto state = MivoGetInterfaceState()) {
        state->setFriendsFeedDataSource({});
        state->setPopularFeedDataSource({});
    }
}
