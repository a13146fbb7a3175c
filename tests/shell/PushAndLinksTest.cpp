/*
 * Drives the app shell from outside and checks how it reacts. The inputs are push notifications,
 * links in the app's own scheme, movie and cine files, photo-album movie links and a Facebook
 * dialog's return link. The outputs are which fetch the events manager sends, which root tab
 * shows, which analytics events are logged and what the capture workflow receives. The fixture
 * points the app at a test service and holds its "show" and "userInfo" replies, so a fetch stays
 * in flight and `fetched()` can read its parameters from the recorded requests. Most cases must
 * run signIn and makeApp before launch, and only then open a link or deliver a push.
 * `recordingCaptures` builds capture workflows that log what the root asks of them and hand the
 * movie straight to success or failure.
 */
#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"
#include "platform/kit/AlertView.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/shell/ExternalEventsManager.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "rezuraviziz/shell/ShellLinks.h"
#include "platform/kit/UrlOpener.h"
#include "platform/services/FacebookDialog.h"
#include "platform/services/PhotoAlbum.h"
#include "rezuraviziz/appstate/RootScreens.h"
#include "rezuraviziz/creation/CaptureWorkflow.h"
#include "rezuraviziz/creation/CreationScreens.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/shell/ShellFixtures.h"
#include "tests/support/FakeService.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace {

// Fixture shared by every test here and by ExternalEventsTest. It owns the service the app talks
// to and the scoped setting that names that service's address.
class PushAndLinksTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // The setting is held in an optional so TearDown can restore it at a chosen point: after
        // the service stops and before the shell fixture tears down.
        url.emplace(QStringLiteral("serviceUrl"), service.baseUrl());
        // A held reply stays pending until `service.release()`. A cine or person fetch therefore
        // stays recorded and in flight, and the events manager remains in its fetching state while
        // a test inspects it.
        service.route(QStringLiteral("show"), FakeReply::hold());
        service.route(QStringLiteral("userInfo"), FakeReply::hold());
    }
    void TearDown() override
    {
        // Order matters here. The service is stopped first, then the setting naming its address is
        // restored, then the base fixture tears down.
        service.stop();
        url.reset();
        ShellTest::TearDown();
    }

    // What the events manager asked the service for: "show 5", "userInfo 7", or "" when nothing. A fetch that
    // is expected is waited for; when none is, the app is run until it has nothing in flight.
    QString fetched(bool expected = true)
    {
        // Queued events run first, so a fetch started from a deferred call is already recorded
        // before the scan.
        processEvents();
        // Only the two call ids the events manager uses count. Other traffic, such as the
        // "activity_personal" refresh, never ends the wait.
        const auto anyFetch = [&] {
            for (const RecordedRequest& r : service.requests()) {
                if (r.callId == QLatin1String("show") || r.callId == QLatin1String("userInfo"))
                    return true;
            }
            return false;
        };
        // A failed runUntil only records a test failure; the scan below still runs and then
        // returns "".
        if (expected)
            EXPECT_TRUE(runUntil(anyFetch)) << "nothing was fetched";
        else
            settle();
        const auto requests = service.requests();
        // The first matching request decides the answer, even if more were sent. The id field
        // depends on the call: a "show" request with kelmora_id 5 gives "show 5", a "userInfo"
        // request with user_id 7 gives "userInfo 7".
        for (const RecordedRequest& r : requests) {
            if (r.callId == QLatin1String("show"))
                return QStringLiteral("show ") + r.fields.value(QStringLiteral("kelmora_id"));
            if (r.callId == QLatin1String("userInfo"))
                return QStringLiteral("userInfo ") + r.fields.value(QStringLiteral("user_id"));
        }
        return {};
    }

    FakeService service;
    std::optional<ScopedSetting> url;
};

// Wraps the parsed JSON under "aps", the shape `deliver` is given. Text that does not parse as a
// JSON object yields an empty "aps" object.
QJsonObject payload(const char* aps)
{
    return QJsonObject{{QStringLiteral("aps"), QJsonDocument::fromJson(aps).object()}};
}

// Writes a new file with these bytes; false when it cannot be written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // WriteOnly truncates a file that already exists. Comparing the written count against the size
    // turns a short write into false as well.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}

// Each case builds a fresh app, launches it, sets the badge to 3 and delivers the push as a click.
// Every case must end on the activity tab with the badge cleared, whatever the push names.
TEST_F(PushAndLinksTest, APushThatOpensTheAppShowsWhatItNamesAndTheActivityTab)
{
    struct Case {
        const char* aps;
        const char* kind;
        const char* fetch;
    };
    // What the table shows. A follow fetches its followerId's person. A comment fetches its
    // kelmoraId's cine. A like prefers the liker's person over the cine (userInfo 8, not show 5).
    // A repost takes a numeric likerId. A poke, or a follow without an id, fetches nothing. A
    // missing "kinda" is logged as "unknown".
    const Case cases[] = {
        {R"({"kinda":"follow","followerId":"7"})", "follow", "userInfo 7"},
        {R"({"kinda":"comment","kelmoraId":5})", "comment", "show 5"},
        {R"({"kinda":"like","likerId":"8","kelmoraId":"5"})", "like", "userInfo 8"},
        {R"({"kinda":"repost","likerId":9})", "repost", "userInfo 9"},
        {R"({"kinda":"poke","likerId":"9"})", "poke", ""},
        {R"({"kinda":"follow"})", "follow", ""},
        {R"({"followerId":"7"})", "unknown", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aps);
        // Requests are cleared per case so the scan in fetched() sees only this case's traffic.
        service.clearRequests();
        makeApp();
        launch();
        app->pushClient().setBadge(3);
        app->pushClient().deliver(payload(c.aps), services::PushDelivery::Click);
        // `*c.fetch != 0` means a fetch is expected, so fetched() waits for one. An empty string
        // makes it settle instead, and then demand that nothing was fetched.
        EXPECT_EQ(fetched(*c.fetch != 0), QString::fromLatin1(c.fetch));
        EXPECT_EQ(app->viewState(), RootViewStateActivity);
        EXPECT_EQ(app->pushClient().badge(), 0);
        // The analytics type recorded for the push equals its "kinda", or "unknown" when absent.
        // The same value is also set as a super property.
        EXPECT_EQ(analytics->last(QStringLiteral("PushNotificationReceived")).properties.value(QStringLiteral("pushNotificationType")).toString(),
                  QString::fromLatin1(c.kind));
        EXPECT_EQ(analytics->superPropertyCalls.back().value(QStringLiteral("ReactivatedByPushNotificationType")).toString(),
                  QString::fromLatin1(c.kind));
        // After the app goes to the background, the super property ReactivatedByPushNotification
        // must read false.
        app->lifeCycle().enterBackground();
        EXPECT_FALSE(app->superProperties().value(QStringLiteral("ReactivatedByPushNotification")).toBool());
        // A held fetch leaves the busy overlay up. It is hidden here so it does not carry into the
        // next case's app.
        MivoHideBusyOverlay();
    }
}

// A push that arrives while the app is active must not open anything. It triggers one held
// "activity_personal" request, leaves the friends tab in place and creates no events manager, yet
// is still logged once.
TEST_F(PushAndLinksTest, APushWhileActiveOnlyRefreshesTheBadge)
{
    signIn();
    launch();
    app->cancelDelayedActions(true);
    state().setActivitiesLastId(QStringLiteral("1"));
    service.route(QStringLiteral("activity_personal"), FakeReply::hold());
    // The third argument passes whether the app is active at delivery time; here it is, after
    // launch.
    app->pushClient().deliver(payload(R"({"kinda":"like","likerId":"8"})"), services::PushDelivery::Arrival, app->isActive());
    // Waits for exactly one pending refresh, which proves the push reached the activity reload.
    ASSERT_TRUE(runUntil([&] { return service.pending(QStringLiteral("activity_personal")) == 1; }));
    EXPECT_FALSE(app->eventsManager());
    EXPECT_EQ(app->viewState(), RootViewStateFriends);
    EXPECT_EQ(analytics->count(QStringLiteral("PushNotificationReceived")), 1);
    // Lets the held refresh reply through so it does not stay pending past the test.
    service.release();
}

// In the background an arrival is handed to the notification presenter, with nothing logged yet.
// Tapping it after the app becomes active behaves like a click: the cine is fetched and the
// activity tab shows.
TEST_F(PushAndLinksTest, AnArrivalInTheBackgroundWaitsForAClick)
{
    launch();
    std::function<void()> click;
    // The presenter keeps the click callback so the test can fire it later, the way a user tapping
    // the notification would.
    app->pushClient().setNotificationPresenter([&](const QJsonObject&, std::function<void()> clicked) { click = clicked; });
    app->lifeCycle().enterBackground();
    app->pushClient().deliver(payload(R"({"kinda":"comment","kelmoraId":"5"})"), services::PushDelivery::Arrival, app->isActive());
    EXPECT_EQ(analytics->count(QStringLiteral("PushNotificationReceived")), 0);
    ASSERT_TRUE(click);
    // becomeActive runs before the click, matching the order in which a real tap reactivates the
    // app.
    app->lifeCycle().becomeActive();
    click();
    EXPECT_EQ(fetched(), QStringLiteral("show 5"));
    EXPECT_EQ(app->viewState(), RootViewStateActivity);
}

// Without a signed-in user, launch does not register for remote notifications. A token handed over
// anyway is stored, but no alias is set.
TEST_F(PushAndLinksTest, OnlyASignedInUserRegistersAndTheTokenGetsItsAlias)
{
    launch();
    EXPECT_FALSE(app->didRegisterRemoteNotifications());
    app->pushClientDidRegisterDeviceToken("token-1");
    EXPECT_TRUE(app->pushClient().alias().isEmpty());
    EXPECT_EQ(app->pushClient().registeredDeviceToken(), QByteArray("token-1"));

    signIn();
    // A new app is made after signIn so that launch runs with a user present. The false argument
    // is passed as in OpeningAURLAsksEveryListener.
    makeApp(false);
    launch();
    EXPECT_TRUE(app->didRegisterRemoteNotifications());
    EXPECT_EQ(app->pushClient().registeredTypes(), 7);
    // The device token arrives asynchronously after registration, so the alias check waits for it.
    ASSERT_TRUE(runUntil([&] { return !app->pushClient().registeredDeviceToken().isEmpty(); }));
    EXPECT_EQ(app->pushClient().alias(), QStringLiteral("42"));
    // A second installation-level read of the token must match what was registered.
    EXPECT_EQ(app->pushClient().registeredDeviceToken(), services::PushClient::deviceToken())
        << "the synthetic token stays the same for this installation";
}

// Every listener is asked about an opened URL, so the two didOpen calls add up to 2. The result is
// true when some listener answers true. When A has no answer and B says false, the result is
// false.
TEST_F(PushAndLinksTest, OpeningAURLAsksEveryListener)
{
    makeApp(false);
    auto a = std::make_shared<RecordingListener>(log, QStringLiteral("A"));
    auto b = std::make_shared<RecordingListener>(log, QStringLiteral("B"));
    a->urlAnswer = true;
    b->urlAnswer = false;
    app->addListener(a);
    app->addListener(b);
    launch();
    EXPECT_TRUE(app->openURL(QStringLiteral("fb123://authorize")));
    EXPECT_EQ(calls(QStringLiteral("A.didOpen")).size() + calls(QStringLiteral("B.didOpen")).size(), 2);
    a->urlAnswer = std::nullopt;
    EXPECT_FALSE(app->openURL(QStringLiteral("other://x")));
}

// Covers the forms a link in the app's scheme can take. A key placed directly after "//" works;
// one behind "?" is rejected with no deep-link event. target_url overrides cine_id and movie_url:
// its path's last part becomes the cine id (77, 8) and the type becomes "facebook". Of two links
// joined by "&", the user link is the one acted on (userInfo 3). An unknown key is rejected.
TEST_F(PushAndLinksTest, TheLinkFormsOfTheAppsOwnScheme)
{
    struct Case {
        const char* url;
        bool answer;
        const char* fetch;
        int state;
        const char* type;
    };
    const Case cases[] = {
        {"ruvareduzov://cine_id=5", true, "show 5", RootViewStateFriends, "cine"},
        {"ruvareduzov://?cine_id=5", false, "", RootViewStateFriends, nullptr},
        {"ruvareduzov://user_id=7", true, "userInfo 7", RootViewStateFriends, "user"},
        {"ruvareduzov://activity", true, "", RootViewStateActivity, "activity"},
        {"ruvareduzov://friends=1", true, "", RootViewStateFriends, "friends"},
        {"ruvareduzov://capture", true, "", RootViewStateCapture, "capture"},
        {"ruvareduzov://cine_id=5&target_url=http%3A%2F%2Fkelmora.com%2Fshow%2F77", true, "show 77", RootViewStateFriends, "facebook"},
        {"ruvareduzov://activity&ruvareduzov://user_id=3", true, "userInfo 3", RootViewStateFriends, "user"},
        {"ruvareduzov://nothing=1", false, "", RootViewStateFriends, nullptr},
        {"ruvareduzov://movie_url=assets-library%3A%2F%2Fasset%2F1.mov&target_url=http%3A%2F%2Fk.com%2Fshow%2F8", true, "show 8",
         RootViewStateFriends, "facebook"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        service.clearRequests();
        analytics->events.clear();
        // Signing in before makeApp gives each case a new app that starts with a user, as links
        // act only for one.
        signIn();
        makeApp();
        launch();
        // The second argument is the source application. Every accepted link must log it on the
        // FBDeepLinkEvent.
        EXPECT_EQ(app->openURL(QString::fromLatin1(c.url), QStringLiteral("com.example.other")), c.answer);
        EXPECT_EQ(fetched(*c.fetch != 0), QString::fromLatin1(c.fetch));
        EXPECT_EQ(app->viewState(), c.state);
        // `last` gives an event with an empty name when none was logged, which is how rejected
        // links are checked below.
        const auto event = analytics->last(QStringLiteral("FBDeepLinkEvent"));
        if (c.type) {
            EXPECT_EQ(event.properties.value(QStringLiteral("deepLinkType")).toString(), QString::fromLatin1(c.type));
            EXPECT_EQ(event.properties.value(QStringLiteral("sourceApplication")).toString(), QStringLiteral("com.example.other"));
        } else {
            EXPECT_TRUE(event.name.isEmpty());
        }
        // Hides the overlay a held fetch may have left before the next case builds its app.
        MivoHideBusyOverlay();
    }
}

// Without a signed-in user, each link form answers false, the friends tab stays and nothing is
// fetched, even once the app has settled.
TEST_F(PushAndLinksTest, NoLinkActsWhileNobodyIsSignedIn)
{
    launch();
    for (const char* url : {"ruvareduzov://cine_id=5", "ruvareduzov://activity", "ruvareduzov://capture"}) {
        SCOPED_TRACE(url);
        EXPECT_FALSE(app->openURL(QString::fromLatin1(url)));
    }
    EXPECT_EQ(app->viewState(), RootViewStateFriends);
    EXPECT_EQ(fetched(false), QString());
}

// A capture link opened while the workflow is already up keeps the same capture controller object,
// so nothing in progress is lost. It is still logged once as a deep link.
TEST_F(PushAndLinksTest, ACaptureLinkWhileCreatingKeepsTheWorkflowAndStillCounts)
{
    signIn();
    launch();
    tapTab(2);
    auto workflow = app->rootController()->captureController();
    EXPECT_TRUE(app->openURL(QStringLiteral("ruvareduzov://capture")));
    EXPECT_EQ(app->rootController()->captureController(), workflow);
    EXPECT_EQ(analytics->count(QStringLiteral("FBDeepLinkEvent")), 1);
}

namespace {

// A creation workflow that records what the root asks of it.
struct RecordingCapture final : CaptureScreen {
    // Shared with the fixture's log, so `calls()` and the tests can read entries such as
    // "cancelCreation".
    std::shared_ptr<QStringList> log;
    bool importSucceeds = true;
    // One view controller per workflow, made once and returned on every call, so identity checks
    // against the root's controllers hold.
    std::shared_ptr<kit::ViewController> controller = kit::ViewController::make();

    std::shared_ptr<kit::ViewController> viewController() override { return controller; }
    // Records the file name, metadata and URL, then calls success or failure synchronously before
    // returning, as set by importSucceeds.
    void importMovie(const QUrl& movie, const QVariantMap& metaData, std::function<void()> success,
                     std::function<void()> failure) override
    {
        log->append(QStringLiteral("import ") + movie.fileName());
        lastMetaData = metaData;
        lastMovie = movie;
        (importSucceeds ? success : failure)();
    }
    void cancelCreation() override { log->append(QStringLiteral("cancelCreation")); }
    // Reads inProgress, which a test sets to make the root ask before discarding this workflow.
    bool hasCreationInProgress() const override { return inProgress; }

    bool inProgress = false;
    QVariantMap lastMetaData;
    QUrl lastMovie;
};

// Every workflow the root asks for, recording into the log and kept in `made`.
std::function<std::shared_ptr<CaptureScreen>()> recordingCaptures(const std::shared_ptr<QStringList>& log,
                                                                 std::vector<std::shared_ptr<RecordingCapture>>& made)
{
    // `made` is captured by reference. The vector must outlive the factory installed in
    // environment.screens.capture, so each test declares it first.
    return [log, &made] {
        auto capture = std::make_shared<RecordingCapture>();
        capture->log = log;
        made.push_back(capture);
        return capture;
    };
}

}

// A cine file is copied into the temporary folder under a new ".mov" name and imported from there;
// the original is left in place. A movie file is imported where it lies. The view switches to
// capture and the source application is logged on ExternalAppEvent.
TEST_F(PushAndLinksTest, MovieFilesOpenTheWorkflowAndACineFileGetsAMovieCopyOfItsOwn)
{
    std::vector<std::shared_ptr<RecordingCapture>> made;
    environment.screens.capture = recordingCaptures(log, made);
    signIn();
    launch();
    QTemporaryDir outside;
    const QString cine = outside.filePath(QStringLiteral("holiday.cine"));
    ASSERT_TRUE(writeFile(cine, "movie bytes"));
    // A file of the same name already waits in the temporary folder: the copy must not take its place.
    ASSERT_TRUE(writeFile(base::temporaryPath() + QStringLiteral("/holiday.mov"), "other"));

    // The file URL is opened as a link, with "files" as the source application.
    EXPECT_TRUE(app->openURL(QUrl::fromLocalFile(cine).toString(), QStringLiteral("files")));
    ASSERT_EQ(made.size(), 1u);
    const QString copy = made[0]->lastMovie.toLocalFile();
    EXPECT_TRUE(copy.startsWith(base::temporaryPath()));
    EXPECT_TRUE(copy.endsWith(QLatin1String(".mov")));
    // The copy must differ from the existing holiday.mov, so a name clash picks another name
    // rather than overwriting.
    EXPECT_NE(QFileInfo(copy).fileName(), QStringLiteral("holiday.mov"));
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), QByteArray("movie bytes"));
    EXPECT_TRUE(QFile::exists(cine)) << "the opened file stays where it is";
    EXPECT_EQ(app->viewState(), RootViewStateCapture);
    EXPECT_EQ(analytics->last(QStringLiteral("ExternalAppEvent")).properties.value(QStringLiteral("sourceApplication")).toString(),
              QStringLiteral("files"));

    // A second movie while the workflow is open: the creation is given up, and a cancel then lands on friends.
    const QString movie = outside.filePath(QStringLiteral("second.mov"));
    ASSERT_TRUE(writeFile(movie, "m"));
    log->clear();
    EXPECT_TRUE(app->openURL(QUrl::fromLocalFile(movie).toString()));
    // The replacement workflow is created on a later turn of the event loop, so the test waits for
    // it.
    ASSERT_TRUE(runUntil([&] { return made.size() == 2; }));
    // The first workflow is told to cancel exactly once before the second one takes over.
    EXPECT_EQ(calls(QStringLiteral("cancelCreation")).size(), 1);
    EXPECT_EQ(made[1]->lastMovie.toLocalFile(), movie) << "a movie file is used where it lies";
    app->rootController()->didCancelCaptureController();
    EXPECT_EQ(app->viewState(), RootViewStateFriends);
}

// A movie opened while the user is making a cine would throw that cine away: the user is asked first, and only
// "Discard" gives it up for the new movie.
TEST_F(PushAndLinksTest, AMovieOpenedWhileACineIsInTheMakingAsksBeforeDiscardingIt)
{
    std::vector<std::shared_ptr<RecordingCapture>> made;
    environment.screens.capture = recordingCaptures(log, made);
    ScopedDrawnPrompts prompts;
    signIn();
    launch();
    QTemporaryDir outside;
    const QString first = outside.filePath(QStringLiteral("first.mov")), second = outside.filePath(QStringLiteral("second.mov"));
    ASSERT_TRUE(writeFile(first, "m"));
    ASSERT_TRUE(writeFile(second, "m"));
    EXPECT_TRUE(app->openURL(QUrl::fromLocalFile(first).toString()));
    ASSERT_EQ(made.size(), 1u);
    // Marking creation in progress is what makes the next opened movie ask first.
    made[0]->inProgress = true;
    log->clear();

    // "Keep Editing": the workflow and its cine stay.
    EXPECT_TRUE(app->openURL(QUrl::fromLocalFile(second).toString()));
    // Exactly one prompt is drawn. Its message names the file that would replace the current cine.
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts[0].title, QStringLiteral("Discard Your Cine?"));
    EXPECT_EQ(prompts->prompts[0].buttons, QStringList({QStringLiteral("Keep Editing"), QStringLiteral("Discard")}));
    EXPECT_NE(prompts->prompts[0].message.indexOf(QLatin1String("second.mov")), -1);
    EXPECT_TRUE(log->isEmpty()) << "the cine was given up before the user answered";
    // ASSERT_NO_FATAL_FAILURE stops the test if the tap fails, since the remaining checks depend
    // on the answer.
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Keep Editing")));
    // Runs any deferred reaction to the answer before checking that nothing changed.
    processEvents();
    EXPECT_EQ(made.size(), 1u);
    EXPECT_TRUE(calls(QStringLiteral("cancelCreation")).isEmpty());
    EXPECT_EQ(app->rootController()->captureController(), made[0]);

    // "Discard": the cine is given up and the workflow opens on the new movie.
    EXPECT_TRUE(app->openURL(QUrl::fromLocalFile(second).toString()));
    ASSERT_EQ(prompts->prompts.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("Discard")));
    ASSERT_TRUE(runUntil([&] { return made.size() == 2; }));
    EXPECT_EQ(calls(QStringLiteral("cancelCreation")).size(), 1);
    EXPECT_EQ(made[1]->lastMovie.toLocalFile(), second);

    // With nothing made yet, the new movie replaces the workflow's without a question.
    EXPECT_TRUE(app->openURL(QUrl::fromLocalFile(first).toString()));
    ASSERT_TRUE(runUntil([&] { return made.size() == 3; }));
    EXPECT_EQ(prompts->prompts.size(), 2u);
}

TEST_F(PushAndLinksTest, ATabAskedForWhileCreatingShowsWhenTheWorkflowClosesAndNothingIsPresentedTwice)
{
    // A link or push that selects a tab while the workflow covers the tabs, then a capture link or a movie file:
    // the workflow is on screen once, a cancel closes it for good, and the tab asked for is shown then.
    environment.screens.capture = [&] {
        // No `made` list here; the root's capture controller is read directly instead.
        auto capture = std::make_shared<RecordingCapture>();
        capture->log = log;
        return capture;
    };
    QTemporaryDir outside;
    const QString movie = outside.filePath(QStringLiteral("clip.mov"));
    ASSERT_TRUE(writeFile(movie, "m"));
    struct Case {
        const char* first;   // a link, or a push's aps
        bool push;
        bool secondIsMovie;
        int tab;
    };
    // Each way of asking for a tab (friends link, activity link, poke push) is paired with each
    // way of asking for capture again. The tab asked for must show once the workflow is cancelled.
    const Case cases[] = {
        {"ruvareduzov://friends", false, false, RootViewStateFriends},
        {"ruvareduzov://friends", false, true, RootViewStateFriends},
        {"ruvareduzov://activity", false, false, RootViewStateActivity},
        {"ruvareduzov://activity", false, true, RootViewStateActivity},
        {R"({"kinda":"poke","likerId":"9"})", true, false, RootViewStateActivity},
        {R"({"kinda":"poke","likerId":"9"})", true, true, RootViewStateActivity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + (c.secondIsMovie ? " then a movie" : " then a capture link"));
        makeApp();
        signIn();
        launch();
        // Another tab is selected first, so the checks after the cancel show the asked-for tab
        // rather than wherever the app started.
        tapTab(1);
        ASSERT_TRUE(app->openURL(QStringLiteral("ruvareduzov://capture")));
        ASSERT_EQ(app->viewState(), RootViewStateCapture);
        if (c.push)
            app->pushClient().deliver(payload(c.first), services::PushDelivery::Click);
        else
            EXPECT_TRUE(app->openURL(QString::fromLatin1(c.first)));
        processEvents();
        // The requested tab is only remembered; the workflow stays the visible state.
        EXPECT_EQ(app->viewState(), RootViewStateCapture) << "the workflow stays on screen";
        if (c.secondIsMovie)
            EXPECT_TRUE(app->openURL(QUrl::fromLocalFile(movie).toString()));
        else
            EXPECT_TRUE(app->openURL(QStringLiteral("ruvareduzov://capture")));
        processEvents();
        ASSERT_EQ(app->viewState(), RootViewStateCapture);
        // The RecordingCapture's controller, whose navigation controller holds the workflow on
        // screen.
        auto workflow = app->rootController()->captureController()->viewController();
        kit::ViewController* navigation = workflow->navigationController();
        ASSERT_TRUE(navigation);
        // Asking for capture again must not present the workflow a second time on top of itself.
        EXPECT_FALSE(navigation->presentedViewController()) << "the workflow is presented on itself";
        // The app's presenting controller is the workflow's navigation, so anything presented next
        // goes above the workflow.
        EXPECT_EQ(app->presentingController().get(), navigation);
        EXPECT_NE(navigation->presentingViewController(), navigation);

        app->rootController()->didCancelCaptureController();
        processEvents();
        EXPECT_EQ(app->viewState(), c.tab);
        // After the cancel the tab controller presents nothing: the workflow was dismissed, not
        // just hidden.
        EXPECT_FALSE(app->tabViewController()->presentedViewController()) << "the workflow is still presented";
        MivoHideBusyOverlay();
    }
}

// When the import fails, the workflow is dropped and the tab shown before it returns; here that is
// the explore tab selected by tapTab(1).
TEST_F(PushAndLinksTest, AFailedImportRestoresThePreviousTab)
{
    environment.screens.capture = [&] {
        auto capture = std::make_shared<RecordingCapture>();
        capture->log = log;
        // Makes importMovie call its failure callback immediately.
        capture->importSucceeds = false;
        return capture;
    };
    signIn();
    launch();
    tapTab(1);
    QTemporaryDir outside;
    const QString movie = outside.filePath(QStringLiteral("clip.mov"));
    ASSERT_TRUE(writeFile(movie, "m"));
    EXPECT_TRUE(app->openURL(QUrl::fromLocalFile(movie).toString()));
    EXPECT_EQ(app->viewState(), RootViewStateExplore);
    EXPECT_FALSE(app->rootController()->captureController());
}

// An album movie link gets its bytes from the photo-library reader, written to a local file that
// is passed to the import. app_name, apple_id and callback_url from the link go into the import's
// metadata.
TEST_F(PushAndLinksTest, APhotoLibraryImportCarriesOnlyOpenableCallbackLinks)
{
    std::shared_ptr<RecordingCapture> capture;
    environment.screens.capture = [&] {
        capture = std::make_shared<RecordingCapture>();
        capture->log = log;
        return capture;
    };
    // This reader answers at once with fixed bytes, which are then looked for in the imported
    // file.
    environment.screens.photoLibraryMovie = [](const QString&, std::function<void(const QByteArray&)> found,
                                               std::function<void()>) { found("library movie"); };
    signIn();
    launch();
    const QString base = QStringLiteral("ruvareduzov://movie_url=assets-library%3A%2F%2Fasset%2F1.mov&app_name=Other&apple_id=12");
    EXPECT_TRUE(app->openURL(base + QStringLiteral("&callback_url=https%3A%2F%2Fexample.com%2Fback")));
    ASSERT_TRUE(capture);
    EXPECT_EQ(capture->lastMetaData.value(MivoGetExternalAppCallbackUrlKey()).toString(), QStringLiteral("https://example.com/back"));
    EXPECT_EQ(capture->lastMetaData.value(MivoGetExternalAppNameKey()).toString(), QStringLiteral("Other"));
    EXPECT_EQ(capture->lastMetaData.value(MivoGetExternalAppAppleIdKey()).toString(), QStringLiteral("12"));
    QFile imported(capture->lastMovie.toLocalFile());
    ASSERT_TRUE(imported.open(QIODevice::ReadOnly));
    EXPECT_EQ(imported.readAll(), QByteArray("library movie"));

    // Callback links with these schemes are left out of the metadata entirely, while the import
    // itself still goes ahead.
    for (const char* callback : {"file%3A%2F%2F%2Fetc%2Fpasswd", "javascript%3Aalert(1)", "sh%3Arm"}) {
        SCOPED_TRACE(callback);
        // Closes the workflow so that the next link builds a new one, whose metadata is then
        // checked.
        app->rootController()->didCancelCaptureController();
        EXPECT_TRUE(app->openURL(base + QStringLiteral("&callback_url=") + QLatin1String(callback)));
        EXPECT_FALSE(capture->lastMetaData.contains(MivoGetExternalAppCallbackUrlKey()));
    }
    // A photo-library movie wins over the link parameters.
    app->rootController()->didCancelCaptureController();
    service.clearRequests();
    // A cine link appended to an album link does not fetch: the view goes to capture and no "show"
    // request is made.
    EXPECT_TRUE(app->openURL(base + QStringLiteral("&ruvareduzov://cine_id=5")));
    EXPECT_EQ(app->viewState(), RootViewStateCapture);
    EXPECT_EQ(fetched(false), QString());
    // isOpenableCallbackUrl also accepts other app schemes and an uppercase "HTTP".
    EXPECT_TRUE(isOpenableCallbackUrl(QStringLiteral("kelmora://user/3")));
    EXPECT_TRUE(isOpenableCallbackUrl(QStringLiteral("HTTP://x")));

    // The app's id and name go to the service with the cine: a link's longer ones are cut to what it keeps (300).
    app->rootController()->didCancelCaptureController();
    // "Other" repeated 80 times is 400 characters and the id is 400 digits; each is expected to be
    // cut to its first 300.
    const QString longName = QStringLiteral("Other").repeated(80), longId = QStringLiteral("9").repeated(400);
    EXPECT_TRUE(app->openURL(QStringLiteral("ruvareduzov://movie_url=assets-library%3A%2F%2Fasset%2F1.mov&app_name=")
                             + longName + QStringLiteral("&apple_id=") + longId));
    EXPECT_EQ(capture->lastMetaData.value(MivoGetExternalAppNameKey()).toString(), longName.left(300));
    EXPECT_EQ(capture->lastMetaData.value(MivoGetExternalAppAppleIdKey()).toString(), longId.left(300));
}

// A second suite on the same fixture, for tests that drive the events manager directly.
class ExternalEventsTest : public PushAndLinksTest {};

TEST_F(ExternalEventsTest, AShownCineAndItsDoneButton)
{
    // Replaces the held "show" route with an immediate 200 reply carrying one cine, so the fetch
    // completes.
    service.route(QStringLiteral("show"),
                  {200, QJsonDocument(QJsonObject{{"kelmora", QJsonObject{{"id", 5}, {"created_at", "2013-01-01T00:00:00+0000"},
                                                                          {"user", QJsonObject{{"id", 3}, {"name", "Bo"}}},
                                                                          {"path", "public/movies/5.mov"}}}})
                            .toJson()});
    launch();
    auto manager = ExternalEventsManager::manager();
    auto on = app->presentingController();
    manager->showRezuravizizEvent(QStringLiteral("5"), on);
    // Right after the call, the manager is fetching and a blocking overlay covers the app.
    EXPECT_EQ(manager->state(), ExternalEventStateFetchingCine);
    EXPECT_TRUE(MivoIsBlockingOverlayShown());
    ASSERT_TRUE(runUntil([&] { return manager->state() != ExternalEventStateFetchingCine; }));
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    // Falling back to idle means the cine was rejected; the manager's last alert then gives the
    // reason.
    if (manager->state() == ExternalEventStateIdle)
        FAIL() << "the cine was not accepted: " << qPrintable(manager->lastAlert()->message());
    EXPECT_EQ(manager->state(), ExternalEventStateShowingCine);
    // The shown cine is presented on the controller that was passed in.
    EXPECT_TRUE(on->presentedViewController());
    manager->dismissCurrentEventAnimated(true);
    EXPECT_EQ(manager->state(), ExternalEventStateIdle);
}

// A null cine ends in idle with a "deleted" alert. A 500 for a person ends the request but leaves
// the fetching-person state set, with no overlay. An empty cine id raises "not found" without
// touching the current state.
TEST_F(ExternalEventsTest, ADeletedCineSaysSoAndAFailureKeepsTheFetchState)
{
    launch();
    auto manager = ExternalEventsManager::manager();
    service.route(QStringLiteral("show"), {200, R"({"kelmora":null})"});
    manager->showRezuravizizEvent(QStringLiteral("5"), app->presentingController());
    ASSERT_TRUE(runUntil([&] { return manager->state() == ExternalEventStateIdle; }));
    ASSERT_TRUE(manager->lastAlert());
    EXPECT_EQ(manager->lastAlert()->message(), QStringLiteral("This Cine was deleted"));

    service.route(QStringLiteral("userInfo"), {500, {}});
    manager->showPersonEvent(QStringLiteral("7"), app->presentingController());
    // Waiting for no current request, rather than a state change, since the state does not move on
    // this failure.
    ASSERT_TRUE(runUntil([&] { return !manager->currentRequest(); }));
    EXPECT_EQ(manager->state(), ExternalEventStateFetchingPerson);
    EXPECT_FALSE(MivoIsBlockingOverlayShown());

    manager->showRezuravizizEvent(QString(), app->presentingController());
    // The empty id is rejected before any request, so the state left by the failed person fetch
    // remains.
    EXPECT_EQ(manager->lastAlert()->message(), QStringLiteral("The Cine was not found"));
    EXPECT_EQ(manager->state(), ExternalEventStateFetchingPerson);
}

// Both routes answer 404. A cine link ends in idle with the "deleted" alert. A person link ends
// its request but stays in the fetching-person state and raises no new alert.
TEST_F(ExternalEventsTest, ALinkToACineTheServiceDoesNotHaveSaysSoAndOneToAPersonOnlyEndsItsWait)
{
    // The service answers a cine or a person it does not have, deleted or never there, with 404.
    service.route(QStringLiteral("show"), {404, R"({"error":"no such cine"})"});
    service.route(QStringLiteral("userInfo"), {404, R"({"error":"no such user"})"});
    signIn();
    launch();
    struct Case { const char* link; const char* says; ExternalEventState state; };
    const Case cases[] = {
        {"ruvareduzov://cine_id=5", "This Cine was deleted", ExternalEventStateIdle},
        {"ruvareduzov://user_id=7", nullptr, ExternalEventStateFetchingPerson},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // No manager may exist before the first link, in which case there is no earlier alert to
        // compare against.
        auto manager = app->rootController()->eventsManager();
        const auto alertBefore = manager ? manager->lastAlert() : nullptr;
        EXPECT_TRUE(app->openURL(QString::fromLatin1(c.link)));
        // Read again after openURL, since the link is what leads the root to have a manager.
        manager = app->rootController()->eventsManager();
        ASSERT_TRUE(manager);
        ASSERT_TRUE(runUntil([&] { return !manager->currentRequest(); }));
        EXPECT_FALSE(MivoIsBlockingOverlayShown());
        EXPECT_EQ(manager->state(), c.state);
        if (c.says) {
            ASSERT_TRUE(manager->lastAlert()) << "the person who followed the link is told why nothing opens";
            EXPECT_EQ(manager->lastAlert()->message(), QString::fromLatin1(c.says));
        } else {
            // Comparing against the alert from before the link shows that no new one was raised.
            EXPECT_EQ(manager->lastAlert(), alertBefore) << "a person the service does not have is not announced";
        }
    }
}

// A person event started during a held cine fetch takes over. When the held cine reply is released
// later, it changes nothing.
TEST_F(ExternalEventsTest, ASecondEventCancelsTheFirstFetch)
{
    launch();
    auto manager = ExternalEventsManager::manager();
    manager->showRezuravizizEvent(QStringLiteral("5"), app->presentingController());
    ASSERT_TRUE(runUntil([&] { return service.pending(QStringLiteral("show")) == 1; }));
    // The person route answers immediately, so the second event reaches its showing state while
    // the cine is still held.
    service.route(QStringLiteral("userInfo"), {200, R"({"id":7,"name":"Cy"})"});
    manager->showPersonEvent(QStringLiteral("7"), app->presentingController());
    ASSERT_TRUE(runUntil([&] { return manager->state() == ExternalEventStateShowingPerson; }));
    service.release();
    processEvents();
    EXPECT_EQ(manager->state(), ExternalEventStateShowingPerson) << "the cancelled fetch's reply never arrives";
}

// An album link the library cannot serve: when the library fails, its overlay goes and nothing else happens; when
// the library has no asset at the address (no such id, or no extension to find it by), an empty movie goes to the
// workflow's import like any other. Neither says anything of its own.
TEST_F(PushAndLinksTest, AnAlbumLinkTheLibraryCannotServeTakesTheOverlayAwayOrImportsAnEmptyMovie)
{
    ScopedDrawnPrompts prompts;
    std::vector<std::shared_ptr<RecordingCapture>> made;
    environment.screens.capture = recordingCaptures(log, made);
    std::function<void(const QString&, std::function<void(const QByteArray&)>, std::function<void()>)> albumReader;
    {
        // The album reader the creation workflow gives the root; the rest of the workflow stays a stand-in.
        const CreationScreens standIns = MivoGetCreationScreens();
        // Filled by MivoInstallCreation, only to take its photoLibraryMovie reader.
        RootScreens creation;
        MivoInstallCreation(creation);
        // MivoInstallCreation also set the creation screens; restoring the saved ones keeps the
        // album reader as the only thing taken from it.
        MivoSetCreationScreens(standIns);
        albumReader = creation.photoLibraryMovie;
    }
    // Counts calls of the failing reader; a failing case must reach it exactly once.
    int failures = 0;
    const auto failingReader = [&](const QString&, std::function<void(const QByteArray&)>, std::function<void()> failed) {
        ++failures;
        // The failure is reported on a later main-queue turn, not inside the call, so the root
        // sees it asynchronously.
        base::dispatchMain(failed);
    };
    bool failing = false;
    // Chooses per case between the real album reader and the failing one, through `failing`.
    environment.screens.photoLibraryMovie = [&](const QString& url, std::function<void(const QByteArray&)> found,
                                                std::function<void()> failed) {
        (failing ? failingReader : albumReader)(url, std::move(found), std::move(failed));
    };
    signIn();
    launch();
    // The explore tab is selected first; a failed read must leave it showing, and a cancelled
    // import must return to it.
    tapTab(1);

    const struct {
        const char* link;
        bool libraryFails;
    } cases[] = {
        {"ruvareduzov://movie_url=assets-library%3A%2F%2Fasset%2Fasset.MOV%3Fid%3D7%26ext%3DMOV&app_name=Other", true},
        {"ruvareduzov://movie_url=assets-library%3A%2F%2Fasset%2Fasset.MOV%3Fid%3Dnone%26ext%3DMOV&app_name=Other", false},
        {"ruvareduzov://movie_url=assets-library%3A%2F%2Fasset%2Fasset%3Fid%3D7&app_name=Other", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        made.clear();
        analytics->events.clear();
        failing = c.libraryFails;
        failures = 0;
        EXPECT_TRUE(app->openURL(QString::fromLatin1(c.link)));
        // The overlay is up right after openURL and must go away whether the read fails or
        // succeeds.
        EXPECT_TRUE(MivoIsBlockingOverlayShown());
        ASSERT_TRUE(runUntil([&] { return !MivoIsBlockingOverlayShown(); }));
        processEvents();
        // The streamed message is built only when the check fails, so front() is read only when a
        // prompt exists.
        EXPECT_TRUE(prompts->prompts.empty()) << prompts->prompts.front().message.toStdString();
        if (c.libraryFails) {
            EXPECT_EQ(failures, 1);
            EXPECT_TRUE(made.empty());
            EXPECT_EQ(analytics->count(QStringLiteral("ExternalAppEvent")), 0);
            EXPECT_EQ(app->viewState(), RootViewStateExplore);
            continue;
        }
        ASSERT_EQ(made.size(), 1u);
        const QFileInfo movie(made.front()->lastMovie.toLocalFile());
        EXPECT_TRUE(movie.isFile());
        // The movie the library could not find is imported as a zero-byte file in the temporary
        // folder.
        EXPECT_EQ(movie.size(), 0);
        EXPECT_TRUE(movie.filePath().startsWith(base::temporaryPath())) << movie.filePath().toStdString();
        EXPECT_EQ(made.front()->lastMetaData.value(MivoGetExternalAppNameKey()).toString(), QStringLiteral("Other"));
        EXPECT_EQ(analytics->count(QStringLiteral("ExternalAppEvent")), 1);
        EXPECT_EQ(app->viewState(), RootViewStateCapture);
        app->rootController()->didCancelCaptureController();
        // Cancelling returns to the explore tab selected before the link.
        EXPECT_EQ(app->viewState(), RootViewStateExplore);
    }
}

// Another app names an album movie in the link's "movie_url", percent-encoded or written out as it is; written
// out, the movie's "&ext=MOV" becomes a parameter of the outer link and the address keeps only its path's ".MOV".
// Either way the album's movie opens the workflow, with no notice.
TEST_F(PushAndLinksTest, AnAlbumMovieLinkOpensTheMovieEncodedOrWrittenOut)
{
    ScopedDrawnPrompts prompts;
    std::vector<std::shared_ptr<RecordingCapture>> made;
    environment.screens.capture = recordingCaptures(log, made);
    {
        // The album reader the creation workflow gives the root; the rest of the workflow stays a stand-in.
        const CreationScreens standIns = MivoGetCreationScreens();
        RootScreens creation;
        MivoInstallCreation(creation);
        MivoSetCreationScreens(standIns);
        environment.screens.photoLibraryMovie = creation.photoLibraryMovie;
    }
    signIn();
    launch();
    QTemporaryDir outside;
    const QString file = outside.filePath(QStringLiteral("clip.mov"));
    ASSERT_TRUE(writeFile(file, "album movie"));
    // Puts the file in the album and returns its address, whose query carries the asset id used in
    // both links below.
    const QString album = services::PhotoAlbum::addFile(file);
    const QString id = QUrlQuery(QUrl(album)).queryItemValue(QStringLiteral("id"));
    ASSERT_FALSE(id.isEmpty()) << album.toStdString();

    // The first link percent-encodes the whole album address. The second writes it out, so
    // "&ext=MOV" becomes a parameter of the outer link.
    const QString links[] = {
        QStringLiteral("ruvareduzov://movie_url=assets-library%3A%2F%2Fasset%2Fasset.MOV%3Fid%3D") + id
            + QStringLiteral("%26ext%3DMOV&app_name=Other"),
        QStringLiteral("ruvareduzov://movie_url=assets-library://asset/asset.MOV?id=") + id + QStringLiteral("&ext=MOV&app_name=Other"),
    };
    for (const QString& link : links) {
        SCOPED_TRACE(link.toStdString());
        made.clear();
        // albumLinkProblem finds nothing to object to in either form.
        EXPECT_TRUE(albumLinkProblem(link).isEmpty());
        EXPECT_TRUE(app->openURL(link));
        // Waits for a workflow or a prompt, so an unexpected notice ends the wait at once instead
        // of timing out.
        ASSERT_TRUE(runUntil([&] { return !made.empty() || !prompts->prompts.empty(); }));
        EXPECT_TRUE(prompts->prompts.empty()) << prompts->prompts.front().message.toStdString();
        ASSERT_EQ(made.size(), 1u);
        QFile imported(made.front()->lastMovie.toLocalFile());
        ASSERT_TRUE(imported.open(QIODevice::ReadOnly));
        EXPECT_EQ(imported.readAll(), QByteArray("album movie"));
        EXPECT_EQ(made.front()->lastMetaData.value(MivoGetExternalAppNameKey()).toString(), QStringLiteral("Other"));
        EXPECT_EQ(app->viewState(), RootViewStateCapture);
        EXPECT_FALSE(MivoIsBlockingOverlayShown());
        // Closes the workflow so the next form starts fresh, with `made` cleared.
        app->rootController()->didCancelCaptureController();
    }
}

namespace {

// Replaces the shared opener during the test. Each URL is recorded and answered with true.
class RecordingUrlOpener final : public kit::UrlOpener {
public:
    std::vector<QUrl> opened;
    bool openUrl(const QUrl& url) override
    {
        opened.push_back(url);
        return true;
    }
};

// Keeps the parameters of the last completed dialog so the test can read the returned request id.
struct RecordingDialogs final : services::FacebookDialogDelegate {
    services::FacebookDialog::Parameters completed;
    void dialogDidComplete(services::FacebookDialog&, const services::FacebookDialog::Parameters& result) override { completed = result; }
};

}

TEST_F(PushAndLinksTest, AFacebookDialogOpensInTheBrowserAndItsReturnLinkEndsIt)
{
    // A Facebook app id must be set for the dialog to build its address; the setting lasts until
    // the test's scope ends.
    ScopedSetting appId(QStringLiteral("facebookAppId"), QStringLiteral("123"));
    auto opener = std::make_shared<RecordingUrlOpener>();
    kit::UrlOpener::setShared(opener);
    signIn();
    launch();
    auto dialogs = std::make_shared<RecordingDialogs>();
    // Opening the dialog sends one URL to the shared opener and leaves the dialog open until its
    // return link comes in.
    auto dialog = services::FacebookDialog::open(QStringLiteral("apprequests"), {{QStringLiteral("message"), QStringLiteral("Hi")}}, dialogs);
    ASSERT_EQ(opener->opened.size(), 1u);
    EXPECT_EQ(opener->opened.front().host(), QStringLiteral("www.facebook.com"));
    EXPECT_TRUE(dialog->isOpen());
    // The return link in the app's scheme, with the dialog name in its path, closes the dialog.
    // Its query comes back as the result: one parameter whose value is "55".
    EXPECT_TRUE(app->openURL(QStringLiteral("ruvareduzov://facebook-dialog/apprequests?request=55")));
    EXPECT_FALSE(dialog->isOpen());
    ASSERT_EQ(dialogs->completed.size(), 1);
    EXPECT_EQ(dialogs->completed.front().second, QStringLiteral("55"));
    // The opener was installed process-wide through setShared, so it is set back here at the end
    // of the test.
    kit::UrlOpener::setShared(nullptr);
}
