/*
 * Drives the root screen and its five-button tab strip through taps on the window, checking
 * selection, badges, full screen, memory clean-up, the capture flow, the feed tutorial and feed
 * tracking. Screenshots are written into a "screens" folder beside the test executable. Tests that
 * need a signed-in user call signIn before launch, so the delegate's loaded model carries that
 * user. TabBarTest adds shortcuts to the current delegate's tab and root controllers.
 */
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoText.h"
#include "rezuraviziz/feeds/RezuravizizTableController.h"
#include "rezuraviziz/foundation/MivoFontCache.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/shell/TabViewController.h"
#include "tests/shell/ShellFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>

namespace {

class TabBarTest : public ShellTest {
protected:
    // Both shortcuts dereference the current delegate, so they are used only after makeApp or
    // launch.
    TabViewController& tabs() { return *app->tabViewController(); }
    IPhoneRootViewController& root() { return *app->rootController(); }
    QString pngPath(const QString& name) const
    {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
        // mkpath also succeeds when the folder already exists, so every call can make it.
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }
};

}

TEST_F(TabBarTest, RendersTheRootScreenWithItsTabBar)
{
    signIn();
    launch();
    state().setActivitiesBadgeCount(3);
    state().setFriendsBadgeCount(12);
    const QString path = pngPath(QStringLiteral("RootFriends.png"));
    ASSERT_TRUE(app->window()->renderToFile(path));
    const QImage image(path);
    // The render is twice the point size: the window is 480 points high (see the full-screen test)
    // and the image has 960 rows.
    ASSERT_EQ(image.size(), QSize(640, 960));
    // The strip is dark, the capture button orange, and the badges red on their buttons.
    EXPECT_LT(qGray(image.pixel(20, 950)), 60);
    // This samples x 270, y 880, inside the capture button just left of the strip's centre.
    const QColor capture = image.pixelColor(320 - 50, 960 - 80);
    EXPECT_GT(capture.red(), 200);
    EXPECT_LT(capture.blue(), 80);
    ASSERT_TRUE(tabs().activitiesBadge());
    ASSERT_TRUE(tabs().userBadge());
    EXPECT_EQ(tabs().activitiesBadge()->text(), QStringLiteral("3"));
    // The friends count of 12 shows on the user badge as "9+".
    EXPECT_EQ(tabs().userBadge()->text(), QStringLiteral("9+"));
}

TEST_F(TabBarTest, TappingTheTabsSelectsTheirScreens)
{
    signIn();
    launch();
    ASSERT_TRUE(tabs().isTabSelected(0));
    // Kept so that returning to the tab later can be checked to show the same controller.
    auto friendsNav = tabs().currentChildController();
    fingerOnTab(1);
    processEvents();
    EXPECT_EQ(root().viewState(), RootViewStateExplore);
    EXPECT_TRUE(tabs().isTabSelected(1));
    EXPECT_FALSE(tabs().isTabSelected(0));
    EXPECT_EQ(analytics->count(QStringLiteral("DidSelectExploreTab")), 1);
    fingerOnTab(3);
    processEvents();
    EXPECT_EQ(root().viewState(), RootViewStateActivity);
    fingerOnTab(4);
    processEvents();
    EXPECT_EQ(root().viewState(), RootViewStateYou);
    // The You tab reports its state string as "UserCreations".
    EXPECT_EQ(root().viewStateAsString(), QStringLiteral("UserCreations"));
    // The log is cleared so that the first call recorded is the one made on leaving the You tab.
    log->clear();
    fingerOnTab(0);
    processEvents();
    EXPECT_EQ(calls().first(), QStringLiteral("model.save")) << "leaving the you tab saves the model";
    EXPECT_EQ(tabs().currentChildController(), friendsNav) << "a tab screen is made once";
    ASSERT_TRUE(app->window()->renderToFile(pngPath(QStringLiteral("RootYouThenFriends.png"))));
}

TEST_F(TabBarTest, TheYouTabClearsTheFriendsBadgeAndTheActivityTabKeepsTheMessagesCount)
{
    signIn();
    launch();
    state().setFriendsBadgeCount(4);
    state().setActivitiesPrivateMessagesBadgeCount(2);
    state().setActivitiesBadgeCount(6);
    ASSERT_TRUE(tabs().userBadge());
    tapTab(3);
    // Opening the activity tab lowers the count from 6 to 2, the private-messages count, and the
    // badge stays up.
    EXPECT_EQ(state().activitiesBadgeCount(), 2);
    ASSERT_TRUE(tabs().activitiesBadge()) << "the activities badge shows on its own tab";
    tapTab(4);
    EXPECT_EQ(state().friendsBadgeCount(), 0);
    EXPECT_FALSE(tabs().userBadge());
    tabs().showUserBadge(QStringLiteral("5"));
    // showUserBadge is ignored while the You tab is selected.
    EXPECT_FALSE(tabs().userBadge()) << "no user badge while the you tab shows";
}

TEST_F(TabBarTest, TheBadgesOfTheLastRunShowAsSoonAsTheAppStartsAgain)
{
    signIn();
    launch();
    state().setActivitiesBadgeCount(3);
    state().setFriendsBadgeCount(2);
    // After terminating, the delegate is released and events drained, so the launch below builds a
    // fresh delegate from the same store.
    app->lifeCycle().terminate();
    app.reset();
    processEvents();

    // The next start, with the service out of reach: no poll can bring the counts back.
    launch();
    EXPECT_EQ(state().activitiesBadgeCount(), 3);
    ASSERT_TRUE(tabs().activitiesBadge()) << "the activity count kept from the last run shows on the tab";
    EXPECT_EQ(tabs().activitiesBadge()->text(), QStringLiteral("3"));
    ASSERT_TRUE(tabs().userBadge());
    EXPECT_EQ(tabs().userBadge()->text(), QStringLiteral("2"));
    fingerOnTab(3);
    processEvents();
    EXPECT_FALSE(tabs().activitiesBadge()) << "opening the activity tab still clears it";
}

TEST_F(TabBarTest, ASecondCaptureTapDuringThePressAnimationDoesNothing)
{
    signIn();
    launch();
    fingerOnTab(2);
    // The second tap lands while the press animation from the first one runs.
    fingerOnTab(2);
    EXPECT_TRUE(tabs().isAnimatingDarken());
    EXPECT_EQ(root().viewState(), RootViewStateFriends) << "the capture call waits for the next turn";
    advance(0);
    EXPECT_EQ(root().viewState(), RootViewStateCapture);
    EXPECT_EQ(analytics->count(QStringLiteral("TappedCapture")), 1);
    // preViewState remembers Friends, which is where cancelling the capture returns to.
    EXPECT_EQ(root().preViewState(), RootViewStateFriends);
    EXPECT_FALSE(tabs().isTabSelected(2)) << "the capture button is never marked";
    // 0.1 past the press duration, so the animation has surely ended.
    advance(TabViewController::capturePressDuration + 0.1);
    EXPECT_FALSE(tabs().isAnimatingDarken());
    ASSERT_TRUE(app->window()->renderToFile(pngPath(QStringLiteral("CapturePlaceholder.png"))));
    root().didCancelCaptureController();
    EXPECT_EQ(root().viewState(), RootViewStateFriends);
}

TEST_F(TabBarTest, TheStripAnswersTapsInFullScreen)
{
    signIn();
    launch();
    // Each round leaves full screen again and re-selects Friends, so the animated round starts
    // from the same state as the immediate one.
    for (const bool animated : {false, true}) {
        SCOPED_TRACE(animated ? "animated" : "at once");
        fingerOnTab(0);
        processEvents();
        ASSERT_EQ(root().viewState(), RootViewStateFriends);
        root().setFullScreen(true, animated);
        advance(0.2);
        ASSERT_TRUE(root().isCurrentlyFullScreen());
        fingerOnTab(1);
        advance(0.5);
        EXPECT_EQ(root().viewState(), RootViewStateExplore) << "a tap on the strip shown in full screen did nothing";
        root().setFullScreen(false, animated);
        advance(0.2);
        ASSERT_FALSE(root().isCurrentlyFullScreen());
    }
}

TEST_F(TabBarTest, SelectingANilScreenStillMarksTheTab)
{
    signIn();
    launch();
    // A null controller leaves no child shown, but the tab is still marked as selected.
    tabs().selectTab(1, nullptr);
    EXPECT_FALSE(tabs().currentChildController());
    EXPECT_TRUE(tabs().isTabSelected(1));
}

TEST_F(TabBarTest, FullScreenMovesTheStripBelowTheWindowOnlyForASignedInUser)
{
    // Without signIn the store has no saved model to load.
    launch();
    root().setFullScreen(true, false);
    EXPECT_FALSE(root().isCurrentlyFullScreen()) << "signed out: nothing happens";

    signIn();
    // launch reuses an existing delegate, so a new one is made explicitly to load the now
    // signed-in model.
    makeApp();
    launch();
    root().setFullScreen(true, false);
    EXPECT_TRUE(root().isCurrentlyFullScreen());
    // The root moves up 44 points and grows to 524, so the strip's bottom at 524 lies 44 points
    // below the 480-point window and the content fills all 480 points.
    EXPECT_DOUBLE_EQ(root().view()->frame().top(), -44);
    EXPECT_DOUBLE_EQ(root().view()->frame().height(), 524);
    EXPECT_DOUBLE_EQ(tabs().buttonsView()->frame().bottom(), 524);
    EXPECT_DOUBLE_EQ(tabs().contentView()->frame().height(), 480);

    root().setFullScreen(false, true);
    root().setFullScreen(true, true);   // dropped while the change animates
    advance(0.2);
    EXPECT_FALSE(root().isCurrentlyFullScreen());
    EXPECT_DOUBLE_EQ(root().view()->frame().top(), 0);
    // Back out of full screen the strip ends at 480 and the content is 436 high, leaving 44 points
    // for the strip.
    EXPECT_DOUBLE_EQ(tabs().buttonsView()->frame().bottom(), 480);
    EXPECT_DOUBLE_EQ(tabs().contentView()->frame().height(), 436);
}

TEST_F(TabBarTest, MemoryCleanUpReleasesTheScreensNotShown)
{
    signIn();
    launch();
    // Explore, activity and You are each made in turn, and only You is on screen when memory is
    // cleaned up.
    tapTab(1);
    tapTab(3);
    tapTab(4);
    root().cleanupMemory();
    EXPECT_FALSE(root().friendsController());
    EXPECT_FALSE(root().exploreController());
    EXPECT_FALSE(root().activityController());
    EXPECT_TRUE(root().youController());
    tapTab(0);
    EXPECT_TRUE(root().friendsController()) << "made anew on its next selection";
}

TEST_F(TabBarTest, AMemoryWarningWhileCreatingStopsMovieDownloadsAndReleasesEveryTab)
{
    signIn();
    // The lambda copies the log pointer, so it can write to the log as long as the delegate holds
    // the lambda.
    environment.screens.cancelMovieDownloads = [log = log] { log->append(QStringLiteral("cancelMovieDownloads")); };
    launch();
    fingerOnTab(1);
    processEvents();
    ASSERT_TRUE(root().exploreController());
    fingerOnTab(2);
    // Going past the press duration lets the capture screen come up.
    advance(TabViewController::capturePressDuration + 0.1);
    ASSERT_EQ(root().viewState(), RootViewStateCapture);
    log->clear();
    app->lifeCycle().memoryWarning();
    // Each of the two clean-up calls happens exactly once.
    EXPECT_EQ(calls(QStringLiteral("cancelMovieDownloads")).size(), 1);
    EXPECT_EQ(calls(QStringLiteral("clearCache")).size(), 1);
    EXPECT_EQ(tabs().currentChildController(), nullptr) << "the tab bar drops the screen it showed";
    EXPECT_FALSE(root().friendsController());
    EXPECT_FALSE(root().exploreController());
    EXPECT_FALSE(root().activityController());
    EXPECT_FALSE(root().youController());
}

TEST_F(TabBarTest, AMemoryWarningEmptiesTheFontAndAgeTextCaches)
{
    signIn();
    launch();
    // The same caches are checked once after a memory warning and once after a direct clean-up.
    for (const bool warning : {true, false}) {
        SCOPED_TRACE(warning ? "memory warning" : "clean-up");
        MivoFontCache::cachedFontWithFont(MivoGetMediumFont(14));
        // 125 seconds before the test clock's current time.
        const QDateTime posted = clock().currentDateTime().addSecs(-125);
        const QString redux = MivoGetReduxAgoStringFromDate(posted);
        const QString brief = MivoGetAgoStringFromDate(posted);
        // Comparing data pointers checks that the same cached string buffer comes back, not merely
        // equal text.
        ASSERT_EQ(MivoGetReduxAgoStringFromDate(posted).constData(), redux.constData()) << "the text is cached";
        if (warning)
            app->lifeCycle().memoryWarning();
        else
            root().cleanupMemory();
        EXPECT_EQ(MivoFontCache::cachedFontCount(), 0);
        // After emptying, a new buffer is built for the same text.
        EXPECT_NE(MivoGetReduxAgoStringFromDate(posted).constData(), redux.constData());
        EXPECT_NE(MivoGetAgoStringFromDate(posted).constData(), brief.constData());
    }
}

TEST_F(TabBarTest, SignInRemovesTheIntroAndSetsTheTutorialFlags)
{
    launch();
    // Signed out, the launch shows the intro.
    ASSERT_TRUE(root().introController());
    // The user of the model the store created is given ids, so the account counts as created.
    auto user = model().user();
    user->setObjectId(QStringLiteral("42"));
    user->setAuthId(QStringLiteral("t"));
    user->setAllCreationsCount(0);
    log->clear();
    root().didCreateAccountForIntroController();
    EXPECT_FALSE(root().introController());
    EXPECT_EQ(calls().first(), QStringLiteral("forceSyncUser"));
    EXPECT_TRUE(state().isPreIdentityUser());
    EXPECT_FALSE(state().hasCompletedTutorial());
    EXPECT_FALSE(state().hasShownShareTutorial());
    EXPECT_TRUE(app->didRegisterRemoteNotifications());
    EXPECT_TRUE(app->hasPendingActivitiesCount());
    EXPECT_EQ(root().viewState(), RootViewStateFriends);
}

TEST_F(TabBarTest, AFirstFinishedCreationStartsTheFeedTutorialOnce)
{
    std::vector<QSizeF> shown;
    // The factory records the size of the view it is given and returns that view as the object the
    // root keeps.
    environment.screens.feedTutorial = [&](std::shared_ptr<kit::View> contentView) -> std::shared_ptr<void> {
        shown.push_back(contentView->bounds().size());
        return contentView;
    };
    signIn();
    launch();
    // The tutorial is marked unfinished, so the first completed capture can start it.
    state().setHasCompletedTutorial(false);
    fingerOnTab(2);
    advance(TabViewController::capturePressDuration + 0.1);
    ASSERT_EQ(root().viewState(), RootViewStateCapture);
    root().didCompleteCaptureController();
    ASSERT_EQ(shown.size(), 1u) << "the feed tutorial did not start";
    EXPECT_EQ(shown[0], root().view()->bounds().size());
    EXPECT_TRUE(root().tutorialManager()) << "the root keeps the tutorial alive";
    EXPECT_TRUE(state().hasCompletedTutorial());
    EXPECT_EQ(analytics->count(QStringLiteral("HasCompletedTutorial")), 1);
    EXPECT_EQ(root().viewState(), RootViewStateFriends);

    advance(1);
    fingerOnTab(2);
    advance(TabViewController::capturePressDuration + 0.1);
    ASSERT_EQ(root().viewState(), RootViewStateCapture);
    root().didCompleteCaptureController();
    EXPECT_EQ(shown.size(), 1u) << "only the first creation starts it";
}

TEST_F(TabBarTest, TheFriendsScreenMadeAnewWhenACreationFinishesAppears)
{
    signIn();
    launch();
    fingerOnTab(2);
    advance(TabViewController::capturePressDuration + 0.1);
    ASSERT_EQ(root().viewState(), RootViewStateCapture);
    // Memory runs short while the workflow covers the tabs: the screens under it go.
    root().cleanupMemory();
    ASSERT_FALSE(root().friendsController());
    root().didCompleteCaptureController();
    advance(1);
    ASSERT_TRUE(root().friendsController());
    // A feed that never appeared keeps its cards from playing and their loading bars up.
    EXPECT_TRUE(root().friendsController()->isVisible()) << "the friends screen shows but never appeared";
}

// While a feed shows, the tab bar's flag says so (feed cells and players read it) and the cines viewed are counted
// for that feed; a tab that shows no feed clears the flag, and the feed shown again sets it and names itself again.
TEST_F(TabBarTest, AFeedOnScreenSetsTheTabBarsFlagAndNamesTheFeedOfTheCinesViewed)
{
    signIn();
    // The friends tab gets a real feed table over a remote home data source, so a feed shows on
    // it.
    environment.screens.friends = [](const std::shared_ptr<AppUser>& user) {
        return RezuravizizTableController::controllerWithDataSource(
            RezuravizizDataSource::dataSourceWithRemoteType(RezuravizizFeedTypeHome, user), std::shared_ptr<AppUser>());
    };
    launch();
    // With logging on, trackCineView records a CineViewed event whose feed property is read back.
    model().loggingCineViews = true;
    const auto viewedFeed = [&] {
        app->trackCineView();
        return analytics->last(QStringLiteral("CineViewed")).properties.value(QStringLiteral("feed")).toString();
    };
    ASSERT_TRUE(tabs().isTabSelected(0));
    // isFullScreen is the tab bar's flag for a feed being on screen.
    EXPECT_TRUE(tabs().isFullScreen());
    EXPECT_EQ(viewedFeed(), QStringLiteral("homeNoFollow"));

    fingerOnTab(3);
    processEvents();
    ASSERT_EQ(root().viewState(), RootViewStateActivity);
    EXPECT_FALSE(tabs().isFullScreen()) << "the tab bar still says a feed shows";

    // The feed type set here is replaced by the friends feed's own name once that feed shows
    // again.
    state().setCurrentFeedType(QStringLiteral("latest"));
    fingerOnTab(0);
    processEvents();
    EXPECT_TRUE(tabs().isFullScreen());
    EXPECT_EQ(viewedFeed(), QStringLiteral("homeNoFollow"));
}

#include "rezuraviziz/appstate/PlaceholderController.h"

TEST_F(TabBarTest, TheShellsNibsLoad)
{
    // No window is made; only the nibs are loaded.
    makeApp(false);
    auto placeholder = PlaceholderController::make(QStringLiteral("Explore"), QStringLiteral("Soon"));
    ASSERT_EQ(placeholder->view()->subviews().size(), 2u) << "the placeholder's title and message come from its nib";
    auto tabs = TabViewController::tabViewController();
    // Asking for the view makes the controller load its nib before its views are checked.
    tabs->view();
    EXPECT_TRUE(tabs->contentView());
    ASSERT_TRUE(tabs->buttonsView());
    EXPECT_EQ(tabs->buttons().size(), 5u);
    // Every one of the five buttons was connected.
    for (kit::Button* button : tabs->buttons())
        EXPECT_TRUE(button);
}
