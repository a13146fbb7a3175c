/*
 * Drives the application delegate through the ShellTest fixture: each test makes an app,
 * optionally signs in, launches it and moves it through the life cycle. Meanwhile a shared log
 * records the model, friends and server calls, and a fake analytics records events. Expectations
 * cover the order of those calls, which delayed jobs are pending after a given advance of the test
 * clock, and which files survive in the cache, documents and temporary folders. Shared singletons
 * such as the audio session, the image cache and the camera hooks are set or reset by the tests
 * themselves.
 */
#include "platform/base/ArchiveWriter.h"
#include "platform/services/AudioSession.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "platform/services/CrashReports.h"
#include "platform/services/ImageCache.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/people/FriendsFinder.h"
#include "rezuraviziz/shell/ApplicationMain.h"
#include "rezuraviziz/shell/ExternalEventsManager.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/shell/TabViewController.h"
#include "rezuraviziz/model/MivoModelHooks.h"
#include "tests/shell/ShellFixtures.h"
#include "tests/support/FakePactl.h"
#include "tests/support/FakeService.h"
#include "tests/support/MediaFixtures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sys/time.h>

namespace {

class AppDelegateTest : public ShellTest {};

// Writes one byte and stamps a chosen modification time, so tests can order files by age without
// waiting.
void touch(const QString& path, const QDateTime& modified)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.flush();   // a write still buffered would stamp the file with the time of closing
    file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// The texts of the help labels the window shows.
QStringList helpLabelTexts(const kit::View& window)
{
    QStringList texts;
    for (const auto& view : window.subviews())
        if (auto label = std::dynamic_pointer_cast<HelpLabel>(view); label && !label->isHidden() && label->alpha() > 0)
            texts << label->label().text();
    return texts;
}

int entryCount(const QString& directory)
{
    // Folders count as entries too; "." and ".." do not.
    return int(QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

}

TEST_F(AppDelegateTest, AFirstLaunchMakesANewModelAndRepairsTheAnonymousName)
{
    makeApp();
    app->applicationDidFinishLaunching(QVariantMap());
    EXPECT_TRUE(app->firstStartup());
    // The expected list is the whole log of the launch, so any extra call, such as a social
    // refresh, fails it.
    EXPECT_EQ(calls(), QStringList({"model.create", "friends.load", "forceSyncUser", "addFriends"}))
        << "no social refresh on a first start; the missing name is written back and synced";
    // The first start writes this name in place of the missing one.
    EXPECT_EQ(model().user()->name(), QStringLiteral("An Unknown User"));
    EXPECT_EQ(app->startedCount(), 0);
    EXPECT_TRUE(app->window());
    EXPECT_EQ(app->viewState(), RootViewStateFriends);
    EXPECT_TRUE(app->rootController()->introController()) << "the intro lies over a signed-out app";

    // firstStartup stays true through the launch and turns false once the app has become active.
    app->applicationDidBecomeActive();
    EXPECT_FALSE(app->firstStartup());
}

TEST_F(AppDelegateTest, ALaunchDoesNotWaitForTheAudioRoute)
{
    FakePactl pactl;
    // The fake reports a headphone port while the session still says "Speaker", so a route read
    // too early would show here.
    pactl.setActivePort(QStringLiteral("analog-output-headphones"));
    services::AudioSession::shared().setCurrentRouteName(QStringLiteral("Speaker"));
    makeApp();
    launch();   // returns while pactl holds its answer at the gate
    EXPECT_EQ(services::AudioSession::shared().currentRouteName(), QStringLiteral("Speaker"))
        << "until the answer comes, the route the session knew holds";
    bool ran = false;
    // A zero-delay timer firing shows the event loop turning while pactl has not answered.
    QTimer::singleShot(0, [&] { ran = true; });
    ASSERT_TRUE(runUntil([&] { return ran; })) << "the main loop runs while pactl holds its answer";
    EXPECT_EQ(services::AudioSession::shared().currentRouteName(), QStringLiteral("Speaker"));

    pactl.release();
    // Once released, the headphone port is read as "Headphones".
    EXPECT_TRUE(runUntil([] { return services::AudioSession::shared().currentRouteName() == QLatin1String("Headphones"); }));
    // The audio session is shared, so its route goes back to "Speaker" for later tests.
    services::AudioSession::shared().setCurrentRouteName(QStringLiteral("Speaker"));
}

TEST_F(AppDelegateTest, ALaunchAfterAnUpdateSyncsASignedInUserAndSwitchesTheRepostLinksOff)
{
    makeApp(false);
    {
        // The old state is saved under the name the app loads, with an older version and both
        // links on. Draining the writes and processing events puts it on disk before the next app
        // reads it.
        auto old = InterfaceState::stateWithSaveFileName(QStringLiteral("InterfaceState"));
        old->setLastAppVersionUsed(QStringLiteral("0.9"));
        old->setLinkWithTumblr(true);
        old->setLinkWithTwitter(true);
        old->save();
        base::ArchiveWriter::waitForWrites();
        processEvents();
    }
    signIn(1);
    makeApp();
    launch();
    // Only the first four calls are compared; more may follow them.
    const QStringList launchCalls = calls().mid(0, 4);
    EXPECT_EQ(launchCalls, QStringList({"friends.load", "updateUserDataForFacebook", "updateUserDataForTwitter", "forceSyncUser"}));
    // After an update, both link settings are off and the three tutorials are marked shown.
    EXPECT_FALSE(state().linkWithTumblr());
    EXPECT_FALSE(state().linkWithTwitter());
    EXPECT_TRUE(state().hasShownEffectsTutorial());
    EXPECT_TRUE(state().hasShownCaptureTutorial());
    EXPECT_TRUE(state().hasShownShareTutorial());
    EXPECT_FALSE(app->rootController()->introController());
}

TEST_F(AppDelegateTest, TheFindFriendsAlertShowsOnceForAGmailAddress)
{
    signIn();
    store->saved->user()->setEmail(QStringLiteral("ada@gmail.com"));
    // A launch with this address marks the find-friends alert as shown.
    launch();
    EXPECT_TRUE(state().hasShownFindGoogleFriends());

    auto other = std::make_shared<RecordingRootModel>(log);
    other->user()->setEmail(QStringLiteral("ada@example.com"));
    // A second launch with a model whose address is at another domain leaves the flag unset.
    store->saved = other;
    makeApp(false);
    launch();
    EXPECT_FALSE(state().hasShownFindGoogleFriends());
}

TEST_F(AppDelegateTest, AFriendSearchReportingToTheAppCountsTheUsersFoundInAHelpLabel)
{
    signIn();
    launch();
    ASSERT_TRUE(app->window());
    // A finder that reports to the application, as a search would: a failure shows nothing, users found their number.
    auto finder = FriendsFinder::finderWithFindingOnTwitter(true, false, false);
    // The app is made the finder's delegate, so the finder's reports reach it.
    finder->setDelegate(app);
    app->failedToFindFriends(*finder);
    // Advancing past showDelay gives a label time to appear; after a failure none does.
    advance(HelpLabel::showDelay + 0.1);
    EXPECT_TRUE(helpLabelTexts(*app->window()).isEmpty());

    app->didFindFriends({AppUser::userWithId(QStringLiteral("1")), AppUser::userWithId(QStringLiteral("2")),
                         AppUser::userWithId(QStringLiteral("3"))},
                        *finder);
    advance(HelpLabel::showDelay + 0.1);
    EXPECT_EQ(helpLabelTexts(*app->window()), QStringList({QStringLiteral("Found 3 friends")}));
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
    QDir().mkpath(dir);
    EXPECT_TRUE(app->window()->renderToFile(dir + QStringLiteral("/FoundFriendsHelpLabel.png")));
    // Past the show and fade durations, the label is gone again.
    advance(HelpLabel::showDuration + HelpLabel::fadeDuration + 0.1);
    EXPECT_TRUE(helpLabelTexts(*app->window()).isEmpty());
}

TEST_F(AppDelegateTest, SignedInActivationSchedulesTheDelayedWorkOnceAndTheBackgroundCancelsIt)
{
    signIn();
    launch();
    // Clearing the log keeps only the calls made from here on.
    log->clear();
    EXPECT_TRUE(app->hasPendingFriendsReload());
    EXPECT_TRUE(app->hasPendingCustomFeeds());
    EXPECT_TRUE(app->hasPendingActivitiesCount());
    // At 0.6 s the friends reload has run once, while the custom feeds still wait.
    advance(0.6);
    EXPECT_EQ(calls(QStringLiteral("reloadFriends")).size(), 1);
    EXPECT_TRUE(app->hasPendingCustomFeeds());
    advance(1.4);
    // At 2.0 s, entering the background cancels the feed and activity-count jobs before they run.
    app->lifeCycle().enterBackground();
    EXPECT_FALSE(app->hasPendingCustomFeeds());
    EXPECT_FALSE(app->hasPendingActivitiesCount());
    // Ten more seconds bring no second reload, so nothing reschedules it in the background.
    advance(10);
    EXPECT_EQ(calls(QStringLiteral("reloadFriends")).size(), 1);

    app->lifeCycle().becomeActive();
    EXPECT_TRUE(app->hasPendingFriendsReload());
    // After activation, at 3.1 s the feeds have run while the activity count still waits; 4.0 s
    // later it has run too.
    advance(3.1);
    EXPECT_FALSE(app->hasPendingCustomFeeds());
    EXPECT_TRUE(app->hasPendingActivitiesCount());
    advance(4.0);
    EXPECT_FALSE(app->hasPendingActivitiesCount());

    // An interruption without a trip to the background schedules nothing again.
    app->lifeCycle().resignActive();
    app->lifeCycle().becomeActive();
    EXPECT_FALSE(app->hasPendingFriendsReload());
    EXPECT_FALSE(app->hasPendingActivitiesCount());
}

TEST_F(AppDelegateTest, ASignedOutActivationSchedulesOnlyTheExploreUpdateEveryTime)
{
    launch();
    EXPECT_FALSE(app->hasPendingFriendsReload());
    EXPECT_TRUE(app->hasPendingCustomFeeds());
    advance(1.1);
    EXPECT_FALSE(app->hasPendingCustomFeeds());
    app->lifeCycle().resignActive();
    // Each activation schedules the explore update again, even with no trip to the background in
    // between.
    app->lifeCycle().becomeActive();
    EXPECT_TRUE(app->hasPendingCustomFeeds());
    EXPECT_EQ(calls(QStringLiteral("updatePushEnabled")).size(), 0);
}

TEST_F(AppDelegateTest, ActivationWhileCreatingSkipsTheServerWork)
{
    signIn();
    launch();
    // Tab 2 opens the capture workflow.
    tapTab(2);
    ASSERT_EQ(app->viewState(), RootViewStateCapture);
    EXPECT_FALSE(app->hasPendingCustomFeeds()) << "opening the workflow cancels the explore and badge updates";
    EXPECT_FALSE(app->hasPendingActivitiesCount());
    EXPECT_TRUE(app->hasPendingFriendsReload()) << "a pending friends reload still runs";
    app->lifeCycle().enterBackground();
    log->clear();
    // Activation from the background while capture shows makes neither a sync nor a cleanup call.
    app->lifeCycle().becomeActive();
    EXPECT_TRUE(calls(QStringLiteral("syncWithServer")).isEmpty());
    EXPECT_TRUE(calls(QStringLiteral("cleanupRezuravizizs")).isEmpty());
    EXPECT_FALSE(app->hasPendingFriendsReload());
    EXPECT_FALSE(app->hasPendingCustomFeeds());
}

TEST_F(AppDelegateTest, ActivationAndBackgroundInTheirOrder)
{
    signIn();
    makeApp(false);
    auto listener = std::make_shared<RecordingListener>(log, QStringLiteral("L"));
    app->addListener(listener);
    launch();
    EXPECT_TRUE(app->isObservingAudioRoute());
    EXPECT_TRUE(app->isReachabilityRunning());
    // Waiting for wifi here is what lets the session-end event below carry isWIFI true.
    ASSERT_TRUE(runUntil([&] { return app->isWIFI(); }));
    const QStringList activation = calls();
    // The order checked is: cleanup, then sync, then the listener's didBecomeActive, then the push
    // update.
    const int sync = int(activation.indexOf(QStringLiteral("syncWithServer")));
    const int heard = int(activation.indexOf(QStringLiteral("L.didBecomeActive")));
    EXPECT_GE(sync, 0);
    EXPECT_LT(activation.indexOf(QStringLiteral("cleanupRezuravizizs")), sync);
    EXPECT_LT(sync, heard);
    EXPECT_LT(heard, activation.indexOf(QStringLiteral("updatePushEnabled")));
    EXPECT_EQ(analytics->count(QStringLiteral("SessionStarted")), 1);
    EXPECT_EQ(analytics->count(QStringLiteral("SessionStartedNewUser")), 0);

    // Thirty seconds of session give timeSpentFloat 30 and timeSpentMinutes 30 / 60 = 0.5.
    advance(30);
    log->clear();
    app->lifeCycle().enterBackground();
    // This is the whole background sequence: listeners hear resign and background before the app
    // records the start and saves model and friends.
    EXPECT_EQ(calls(), QStringList({"L.willResignActive", "L.didEnterBackground", "appHasStarted", "model.save", "friends.save"}));
    EXPECT_TRUE(app->isCurrentlyInBackground());
    EXPECT_TRUE(MivoIsAppInBackground());   // what the engine's threads ask
    EXPECT_FALSE(app->isObservingAudioRoute());
    EXPECT_FALSE(app->isReachabilityRunning());
    EXPECT_EQ(state().lastAppVersionUsed(), InterfaceState::bundleVersion());
    const auto ended = analytics->last(QStringLiteral("SessionEnded"));
    EXPECT_FLOAT_EQ(ended.properties.value(QStringLiteral("timeSpentFloat")).toFloat(), 30.0f);
    EXPECT_FLOAT_EQ(ended.properties.value(QStringLiteral("timeSpentMinutes")).toFloat(), 0.5f);
    EXPECT_TRUE(ended.properties.value(QStringLiteral("isWIFI")).toBool());
    // No download time was recorded, so no average is reported.
    EXPECT_FALSE(ended.properties.contains(QStringLiteral("avgDownloadTime")));
    // Saves are written behind, so the writes are drained before the file is looked for.
    base::ArchiveWriter::waitForWrites();
    EXPECT_TRUE(QFile::exists(state().saveFullFilePath()));

    app->lifeCycle().becomeActive();
    EXPECT_FALSE(app->isCurrentlyInBackground());
    EXPECT_FALSE(MivoIsAppInBackground());
}

TEST_F(AppDelegateTest, SessionEndReportsTheDownloadTimes)
{
    launch();
    for (double t : {4.0, 1.0, 9.0})
        state().appendCineDownloadTime(t);
    // The three times average to 14 / 3 ≈ 4.6667, and the median of 1, 4 and 9 is 4.
    QVariantMap ended = app->sessionEndedProperties();
    EXPECT_NEAR(ended.value(QStringLiteral("avgDownloadTime")).toDouble(), 4.6667, 1e-3);
    EXPECT_FLOAT_EQ(ended.value(QStringLiteral("medianDownloadTime")).toFloat(), 4.0f);
    // The times are kept sorted largest first.
    EXPECT_EQ(state().cineDownloadTimes(), std::vector<double>({9.0, 4.0, 1.0}));
    state().setCineDownloadTimes({1, 2, 3, 4});
    ended = app->sessionEndedProperties();
    // With an even count the lower middle value is taken: 1, 2, 3, 4 gives 2, not 2.5.
    EXPECT_FLOAT_EQ(ended.value(QStringLiteral("medianDownloadTime")).toFloat(), 2.0f);
}

TEST_F(AppDelegateTest, TheForegroundAsksTheRatingGateUntilTheFirstNo)
{
    bool gate = true;
    // The rating hook records whether the app may show the prompt.
    environment.ratingPrompt = [&](bool canShow) { gate = canShow; };
    makeApp(false);
    auto first = std::make_shared<RecordingListener>(log, QStringLiteral("A"));
    auto second = std::make_shared<RecordingListener>(log, QStringLiteral("B"));
    auto third = std::make_shared<RecordingListener>(log, QStringLiteral("C"));
    // A says yes, B says no and C says yes. Asking stops at B's no, so C is never asked and the
    // gate ends closed.
    first->ratingAnswer = true;
    second->ratingAnswer = false;
    third->ratingAnswer = true;
    for (const auto& l : {first, second, third})
        app->addListener(l);
    launch();
    app->lifeCycle().enterBackground();
    log->clear();
    app->lifeCycle().becomeActive();
    EXPECT_FALSE(gate);
    // A and B are each asked once, two questions in all.
    EXPECT_EQ(calls(QStringLiteral("A.canTriggerRating")).size() + calls(QStringLiteral("B.canTriggerRating")).size(), 2);
    EXPECT_TRUE(calls(QStringLiteral("C.canTriggerRating")).isEmpty());
    EXPECT_EQ(app->startedCount(), 1);
    // C's willBecomeActive comes before A's didBecomeActive, so the "will" round reaches every
    // listener before the "did" round starts.
    EXPECT_LT(calls().indexOf(QStringLiteral("C.willBecomeActive")), calls().indexOf(QStringLiteral("A.didBecomeActive")));
}

TEST_F(AppDelegateTest, ListenersHearEachEventOnceAndMayLeaveDuringDelivery)
{
    makeApp(false);
    struct Leaving final : AppDelegateListener {
        AppDelegate* app = nullptr;
        std::shared_ptr<QStringList> log;
        void applicationWillResignActive() override
        {
            log->append(QStringLiteral("leaving"));
            // Removing itself mid-delivery must neither skip B nor stop the delivery.
            app->removeListener(this);
        }
    };
    auto a = std::make_shared<RecordingListener>(log, QStringLiteral("A"));
    auto leaving = std::make_shared<Leaving>();
    leaving->app = app.get();
    leaving->log = log;
    auto b = std::make_shared<RecordingListener>(log, QStringLiteral("B"));
    app->addListener(a);
    // Adding a listener twice still gives one delivery per event.
    app->addListener(a);
    app->addListener(leaving);
    app->addListener(b);
    launch();
    log->clear();
    app->lifeCycle().resignActive();
    EXPECT_EQ(calls(), QStringList({"A.willResignActive", "leaving", "B.willResignActive"}));
    app->removeListener(a.get());
    log->clear();
    app->lifeCycle().becomeActive();
    app->lifeCycle().resignActive();
    // Leaving removed itself during the first delivery, and A is removed here, so neither hears
    // the later events.
    EXPECT_EQ(calls(QStringLiteral("A.")), QStringList());
    EXPECT_EQ(calls(QStringLiteral("leaving")), QStringList());
}

TEST_F(AppDelegateTest, UnpluggingHeadphonesTurnsToTheSpeakerBeforeTheListenersHear)
{
    makeApp(false);
    struct Checking final : AppDelegateListener {
        bool speakerWhenHeard = false;
        int plugged = 0;
        void headphonesWereUnplugged() override
        {
            speakerWhenHeard = services::AudioSession::shared().isRouteOverriddenToSpeaker();
        }
        void headphonesWerePlugged() override { ++plugged; }
    };
    auto listener = std::make_shared<Checking>();
    app->addListener(listener);
    launch();
    // Resetting the shared session starts the test with no speaker override.
    services::AudioSession::shared().reset();
    // In this test, 1 is heard as plugging headphones in and 2 as unplugging them.
    app->audioRouteChanged(1);
    EXPECT_EQ(listener->plugged, 1);
    EXPECT_FALSE(services::AudioSession::shared().isRouteOverriddenToSpeaker()) << "plugging in changes no route";
    app->audioRouteChanged(2);
    // The listener found the speaker override already set when it was told of the unplug.
    EXPECT_TRUE(listener->speakerWhenHeard);
    app->lifeCycle().enterBackground();
    app->audioRouteChanged(1);
    EXPECT_EQ(listener->plugged, 1) << "nobody listens to routes in the background";
}

TEST_F(AppDelegateTest, TheBackgroundKeepsTheNewestCachedMoviesAndCineFiles)
{
    launch();
    const QString cache = MivoGetCineCacheDirectory();
    const QString documents = MivoGetDocumentsDirectory();
    const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
    // 151 movies one second apart, with movie0 the oldest.
    for (int i = 0; i < 151; ++i)
        touch(cache + QStringLiteral("/movie%1.mov").arg(i), start.addSecs(i));
    for (int i = 0; i < 72; ++i)
        touch(documents + QStringLiteral("/%1%2.mov").arg(i % 2 ? "finalMovie" : "movieFile").arg(i), start.addSecs(i));
    // The oldest files of all: the photo album, a file of another kind, and an own cine not yet on the service.
    const QString album = documents + QStringLiteral("/PhotoAlbum");
    ASSERT_TRUE(QDir().mkpath(album));
    touch(album + QStringLiteral("/IMG_0001.png"), start.addDays(-3));
    const struct timeval old[2] = {{start.addDays(-3).toSecsSinceEpoch(), 0}, {start.addDays(-3).toSecsSinceEpoch(), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(album).constData(), old), 0);
    touch(documents + QStringLiteral("/notes.txt"), start.addDays(-3));
    touch(documents + QStringLiteral("/finalMovie500.mov"), start.addDays(-3));
    touch(documents + QStringLiteral("/movieFile500.mov"), start.addDays(-3));
    // These two are listed as the model's own cines, so they must stay although they are older
    // than every other movie.
    model().ownCineFiles = {documents + QStringLiteral("/movieFile500.mov"), documents + QStringLiteral("/finalMovie500.mov")};
    // A gif newer than every document movie, which is still expected to go.
    touch(documents + QStringLiteral("/loop.gif"), start.addSecs(500));

    app->lifeCycle().enterBackground();
    // The 150 newest of 151 stay, so only movie0 goes.
    EXPECT_EQ(entryCount(cache), 150);
    EXPECT_FALSE(QFile::exists(cache + QStringLiteral("/movie0.mov")));
    EXPECT_FALSE(QFile::exists(documents + QStringLiteral("/loop.gif")));
    EXPECT_FALSE(QFile::exists(documents + QStringLiteral("/movieFile0.mov")));
    EXPECT_FALSE(QFile::exists(documents + QStringLiteral("/finalMovie1.mov")));
    EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/movieFile2.mov")));
    EXPECT_TRUE(QFile::exists(album + QStringLiteral("/IMG_0001.png"))) << "the photo album is not the pruning's";
    EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/notes.txt")));
    EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/movieFile500.mov"))) << "an own cine's movie is kept";
    EXPECT_TRUE(QFile::exists(documents + QStringLiteral("/finalMovie500.mov")));
    // 70 newest movies, plus the album folder, notes.txt and the two own movies, make 74.
    EXPECT_EQ(entryCount(documents), 70 + 4);
}

TEST_F(AppDelegateTest, TheShellEmptiesOnlyItsOwnPrivateFolders)
{
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    touch(outside.filePath(QStringLiteral("keep.mov")), QDateTime::currentDateTimeUtc());
    // Both cleanups are pointed at a folder outside the app's own, the second with nothing to
    // keep, and the file must still be there afterwards.
    AppDelegate::internalCleanupFileSuffix(QString(), outside.path());
    AppDelegate::keepOnlyRecentlyCachedMovies(0, outside.path());
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("keep.mov"))));
}

// A killed run leaves its render stages behind; the next start empties the temporary folder as termination would.
TEST_F(AppDelegateTest, AStartAfterAKillEmptiesTheTemporaryFolder)
{
    signIn();
    // The globals are set up before the launch so the temporary folder can be made and filled
    // first.
    MivoInitGlobals();
    ASSERT_TRUE(QDir().mkpath(MivoGetTempPath()));
    touch(MivoGetTempPath() + QStringLiteral("/tempMovie7.mov"), QDateTime::currentDateTimeUtc());
    ASSERT_EQ(entryCount(MivoGetTempPath()), 1);
    launch();
    EXPECT_EQ(entryCount(MivoGetTempPath()), 0);
}

TEST_F(AppDelegateTest, TerminationDrainsTheArchiveWritesAndEmptiesTheTemporaryFolder)
{
    signIn();
    launch();
    touch(MivoGetTempPath() + QStringLiteral("/tempMovie1.mov"), QDateTime::currentDateTimeUtc());
    state().setFriendsBadgeCount(4);
    state().save();
    state().save();   // merged: written after the first write ends
    // terminate returns only after the queued writes are done, as the file loaded below shows.
    app->lifeCycle().terminate();
    EXPECT_EQ(app->lifeCycle().state(), base::ApplicationState::Terminated);
    EXPECT_TRUE(app->pushClient().hasLanded());
    EXPECT_EQ(entryCount(MivoGetTempPath()), 0);
    EXPECT_FALSE(state().isSaving());
    EXPECT_FALSE(state().needsSaving());
    // Loading the file afresh shows what reached disk: the badge of 4.
    auto saved = InterfaceState::loadStateFromSaveFileName(QStringLiteral("InterfaceState"));
    ASSERT_TRUE(saved) << "the saves were written before termination returned";
    EXPECT_EQ(saved->friendsBadgeCount(), 4);
    const QStringList order = calls();
    EXPECT_LT(order.lastIndexOf(QStringLiteral("friends.save")), order.lastIndexOf(QStringLiteral("model.save")))
        << "termination saves again after the background's saves";
}

TEST_F(AppDelegateTest, LogoutLeavesAFreshStateThatTheTabBarFollows)
{
    signIn();
    launch();
    advance(1);
    touch(MivoGetDocumentsDirectory() + QStringLiteral("/movieFile1.mov"), QDateTime::currentDateTimeUtc());
    touch(MivoGetDocumentsDirectory() + QStringLiteral("/generatedFinalGifs1.gif"), QDateTime::currentDateTimeUtc());
    const QString album = MivoGetDocumentsDirectory() + QStringLiteral("/PhotoAlbum");
    ASSERT_TRUE(QDir().mkpath(album));
    touch(album + QStringLiteral("/IMG_0001.png"), QDateTime::currentDateTimeUtc());
    state().setHasCompletedTutorial(false);
    state().save();
    base::ArchiveWriter::waitForWrites();
    processEvents();
    // The old state is kept to check that logout swaps in another object, and that later changes
    // to the old one no longer reach the tab bar.
    auto oldState = app->interfaceState();
    log->clear();

    app->rootController()->didLogoutFromKelmoraForSettingsController();
    EXPECT_EQ(calls().mid(0, 3), QStringList({"model.logout", "friends.destroy", "model.create"}));
    EXPECT_FALSE(app->hasPendingActivitiesCount());
    EXPECT_EQ(app->startedCount(), 0);
    EXPECT_FALSE(app->didRegisterRemoteNotifications());
    EXPECT_FALSE(app->pushClient().pushEnabled());
    EXPECT_NE(app->interfaceState(), oldState);
    EXPECT_TRUE(state().hasCompletedTutorial());
    // A fresh state holds two trending tags.
    EXPECT_EQ(state().trendingTags().size(), 2);
    EXPECT_EQ(QDir(MivoGetDocumentsDirectory()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList({"PhotoAlbum"}))
        << "the account's cine files go, the photo album stays";
    EXPECT_TRUE(QFile::exists(album + QStringLiteral("/IMG_0001.png")));
    EXPECT_TRUE(QFileInfo(MivoGetCineCacheDirectory()).isDir());
    base::ArchiveWriter::waitForWrites();
    // The fresh state is not written by logout itself.
    EXPECT_FALSE(QFile::exists(state().saveFullFilePath())) << "no file until the next save";
    EXPECT_EQ(app->viewState(), RootViewStateNone);
    EXPECT_TRUE(app->rootController()->introController());
    EXPECT_FALSE(app->rootController()->friendsController());

    auto tabs = app->tabViewController();
    state().setFriendsBadgeCount(3);
    ASSERT_TRUE(tabs->userBadge()) << "the tab bar hears the new interface state";
    EXPECT_EQ(tabs->userBadge()->text(), QStringLiteral("3"));
    oldState->setFriendsBadgeCount(7);
    EXPECT_EQ(tabs->userBadge()->text(), QStringLiteral("3"));
}

TEST_F(AppDelegateTest, AMemoryWarningDropsOnlyAnIdleEventsManager)
{
    launch();
    // A follow notification starts the events manager fetching the person.
    app->didReceiveRemoteNotification(QJsonObject{{"aps", QJsonObject{{"kinda", "follow"}, {"followerId", "7"}}}}, false);
    ASSERT_TRUE(app->eventsManager());
    EXPECT_EQ(app->eventsManager()->state(), ExternalEventStateFetchingPerson);
    // A memory warning while the manager is busy keeps it.
    app->lifeCycle().memoryWarning();
    ASSERT_TRUE(app->eventsManager());
    app->eventsManager()->dismissCurrentEventAnimated(false);
    // Dismissed, the manager is idle, so the next warning drops it; both warnings are counted.
    app->lifeCycle().memoryWarning();
    EXPECT_FALSE(app->eventsManager());
    EXPECT_EQ(analytics->count(QStringLiteral("MemoryWarning")), 2);
}

TEST_F(AppDelegateTest, MemoryWarningsEmptyTheImageCachesMemoryAndANewPictureEmptiesItAll)
{
    FakeService service;
    // The fake service answers the picture path with a red PNG and counts its requests.
    service.route("pictures/me", {200, solidPng(Qt::red), "image/png"});
    const QUrl picture(service.baseUrl() + "/pictures/me.jpg");
    auto& cache = services::ImageCache::shared();
    const auto fetch = [&] {
        bool done = false;
        cache.load(picture, [&](const QImage&, const QString&) { done = true; });
        return runUntil([&] { return done; });
    };
    launch();
    ASSERT_TRUE(fetch());
    EXPECT_FALSE(cache.imageFromMemory(picture).isNull());
    // The copy on disk is written after the callback, so the test waits for the file.
    ASSERT_TRUE(runUntil([&] { return QDir(cache.folder()).entryList(QDir::Files).size() == 1; }));   // written behind
    app->lifeCycle().memoryWarning();
    EXPECT_TRUE(cache.imageFromMemory(picture).isNull());
    ASSERT_TRUE(fetch());
    // Still one request: after the warning the image came back from disk.
    EXPECT_EQ(service.requests("pictures/me").size(), 1) << "the copy on disk stays";

    MivoClearImageCache();   // what a new picture of the user asks for
    EXPECT_TRUE(cache.imageFromMemory(picture).isNull());
    ASSERT_TRUE(fetch());
    // Clearing everything sends the fetch back to the service, a second request.
    EXPECT_EQ(service.requests("pictures/me").size(), 2);
}

TEST_F(AppDelegateTest, SuperPropertiesDescribeTheUser)
{
    launch();
    QVariantMap p = app->superProperties();
    EXPECT_FALSE(p.value(QStringLiteral("isLogged")).toBool());
    EXPECT_FALSE(p.contains(QStringLiteral("UserId")));
    EXPECT_EQ(p.value(QStringLiteral("friendsCount")).toInt(), 0);
    EXPECT_TRUE(p.value(QStringLiteral("isNewUser")).toBool());
    EXPECT_EQ(p.value(QStringLiteral("daysActive")).toFloat(), 0.0f);
    EXPECT_EQ(p.value(QStringLiteral("user_type")).toString(), QStringLiteral("alone"));

    auto user = model().user();
    user->setObjectId(QStringLiteral("42"));
    user->setAuthId(QStringLiteral("t"));
    user->setFriendsCount(350);
    user->setCreatedAt(base::currentDateTime().addDays(-10));
    p = app->superProperties();
    EXPECT_TRUE(p.value(QStringLiteral("isLogged")).toBool());
    EXPECT_EQ(p.value(QStringLiteral("UserId")).toString(), QStringLiteral("42"));
    EXPECT_EQ(p.value(QStringLiteral("friendsCount")).toInt(), 350);
    // 350 friends are reported as 350, and as 300 in the capped field.
    EXPECT_EQ(p.value(QStringLiteral("friendsCountMaxed")).toInt(), 300);
    EXPECT_FALSE(p.value(QStringLiteral("isNewUser")).toBool());
    // Ten days give weeksActive 10 / 7 ≈ 1.4286, and monthsActive is expected at that value
    // divided by 30, ≈ 0.0476.
    EXPECT_NEAR(p.value(QStringLiteral("daysActive")).toDouble(), 10.0, 1e-3);
    EXPECT_NEAR(p.value(QStringLiteral("weeksActive")).toDouble(), 1.4286, 1e-3);
    EXPECT_NEAR(p.value(QStringLiteral("monthsActive")).toDouble(), 0.0476, 1e-3);
    EXPECT_FALSE(analytics->superPropertyCalls.empty());
}

TEST_F(AppDelegateTest, CineViewsAreSampledByTheModel)
{
    launch();
    // With loggingCineViews unset on the model, no CineViewed event is sent.
    app->trackCineView();
    EXPECT_EQ(analytics->count(QStringLiteral("CineViewed")), 0);
    model().loggingCineViews = true;
    app->trackCineView();
    const auto viewed = analytics->last(QStringLiteral("CineViewed"));
    // With no feed or search behind the view, the defaults "unknown" and "none" are reported.
    EXPECT_EQ(viewed.properties.value(QStringLiteral("feed")).toString(), QStringLiteral("unknown"));
    EXPECT_EQ(viewed.properties.value(QStringLiteral("searchTerm")).toString(), QStringLiteral("none"));
    EXPECT_FALSE(viewed.properties.value(QStringLiteral("isCurrentUser")).toBool());
}

namespace {

// Counters that the camera hooks share through one shared pointer, so the test can read what the
// hooks did.
struct CameraCounter {
    int made = 0;
    int started = 0;
    int stopped = 0;
    bool running = false;
};

}

TEST_F(AppDelegateTest, TheCameraIsMadeAtStartUpButNotStartedAndNoTabRunsIt)
{
    auto counter = std::make_shared<CameraCounter>();
    MivoCameraHooks hooks;
    hooks.make = [counter] {
        ++counter->made;
        // A stand-in that only the hooks below are handed, and they never look into it. It shares the ownership
        // of an int rather than owning a pointer of its own: owning one, the shared pointer would write the
        // camera's weak self-reference into the int's four bytes.
        const auto standIn = std::make_shared<int>(0);
        return std::shared_ptr<MivoCamera>(standIn, reinterpret_cast<MivoCamera*>(standIn.get()));
    };
    hooks.startRunning = [counter](MivoCamera&) {
        ++counter->started;
        counter->running = true;
    };
    hooks.isRunning = [counter](MivoCamera&) { return counter->running; };
    hooks.stopRunning = [counter](MivoCamera&) {
        ++counter->stopped;
        counter->running = false;
    };
    MivoSetCameraHooks(hooks);
    signIn();
    launch();
    EXPECT_EQ(counter->made, 1);
    EXPECT_EQ(counter->started, 0);
    counter->running = true;   // the record screen started it
    // Leaving for tab 1 stops the running camera once.
    tapTab(1);
    EXPECT_EQ(counter->stopped, 1);
    EXPECT_FALSE(counter->running);
    tapTab(3);
    EXPECT_EQ(counter->stopped, 1) << "a camera that does not run is left alone";
}

TEST_F(AppDelegateTest, ANewSignedOutUserStartsANewUserSession)
{
    launch();
    EXPECT_EQ(analytics->count(QStringLiteral("SessionStarted")), 1);
    EXPECT_EQ(analytics->count(QStringLiteral("SessionStartedNewUser")), 1);
    const auto started = analytics->last(QStringLiteral("SessionStartedNewUser")).properties;
    EXPECT_FALSE(started.value(QStringLiteral("isLogged")).toBool());
    EXPECT_TRUE(started.value(QStringLiteral("hasCompletedTutorial")).toBool());
}

TEST_F(AppDelegateTest, AnEscapedExceptionEndsWithOneCrashEventAndMinusOne)
{
    launch();
    // The thrown exception's text becomes the crash reason. runApplicationMain returns -1, sends
    // one Crash event and leaves one pending report.
    const int result = runApplicationMain([]() -> int { throw std::runtime_error("boom"); }, [this] { return app; });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(analytics->count(QStringLiteral("Crash")), 1);
    const auto crash = analytics->last(QStringLiteral("Crash")).properties;
    EXPECT_EQ(crash.value(QStringLiteral("reason")).toString(), QStringLiteral("boom"));
    EXPECT_FALSE(crash.value(QStringLiteral("description")).toString().isEmpty());
    EXPECT_TRUE(crash.contains(QStringLiteral("stackSymbols")));
    EXPECT_EQ(services::CrashReporter::pendingReports().size(), 1);
    // A body that returns normally has its value passed through, here 3.
    EXPECT_EQ(runApplicationMain([] { return 3; }, [this] { return app; }), 3);
}

TEST_F(AppDelegateTest, TheWifiFlagFollowsReachabilityOnlyWhileActive)
{
    // In this test the second argument is wifi: reachable without wifi gives false, and isWIFI
    // follows each change once events are processed.
    reachability->set(true, false);
    launch();
    EXPECT_FALSE(app->isWIFI());
    reachability->set(true, true);
    processEvents();
    EXPECT_TRUE(app->isWIFI());
    app->lifeCycle().enterBackground();
    // In the background the change is not taken up; the next activation reads it and gives false.
    reachability->set(false);
    processEvents();
    EXPECT_TRUE(app->isWIFI()) << "the last value stays until the next activation";
    app->lifeCycle().becomeActive();
    EXPECT_FALSE(app->isWIFI());
}
