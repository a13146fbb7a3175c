/*
 * Exercises desktop shell services using AppTest's event loop and test clock. It covers parsing
 * pactl sink lists into route names and change reasons, and an AudioRouteWatcher fed by FakePactl
 * that must keep the main loop running while pactl's answer is held. It also covers a pactl
 * question dropped along with its asker, the PushClient's token and delivery rules, and the local
 * analytics queue. The rest covers crash-report opt-in, signal handling by QtLifeCycleDriver and
 * the orientation setting. FakePactl holds pactl's answers until release() is called.
 */
#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"
#include "platform/services/Analytics.h"
#include "platform/services/AudioRoute.h"
#include "platform/services/AudioSession.h"
#include "platform/services/CrashReports.h"
#include "platform/services/PushClient.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakePactl.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace {

class ShellServicesTest : public AppTest {};

// Keeps the last token and every delivered payload together with its delivery kind.
struct PushRecorder final : services::PushClientDelegate {
    QByteArray token;
    std::vector<std::pair<QJsonObject, services::PushDelivery>> received;
    void pushClientDidRegisterDeviceToken(const QByteArray& t) override { token = t; }
    void pushClientDidReceive(const QJsonObject& payload, services::PushDelivery delivery) override
    {
        received.emplace_back(payload, delivery);
    }
};

}

TEST_F(ShellServicesTest, TheAudioRouteFollowsTheDefaultSinksActivePort)
{
    // Two sink blocks in tab-indented form; the default sink's name chooses which block's Active
    // Port decides the route.
    const QString sinks = QStringLiteral(
        "Sink #0\n\tName: speakers\n\tActive Port: analog-output-speaker\n"
        "Sink #1\n\tName: jack\n\tActive Port: analog-output-headphones\n");
    EXPECT_EQ(services::audioRouteNameFromSinkList(sinks, QStringLiteral("jack")), QStringLiteral("Headphones"));
    EXPECT_EQ(services::audioRouteNameFromSinkList(sinks, QStringLiteral("speakers")), QStringLiteral("Speaker"));
    // An empty default name, and an empty sink list, both fall back to Speaker.
    EXPECT_EQ(services::audioRouteNameFromSinkList(sinks, QString()), QStringLiteral("Speaker"));
    EXPECT_EQ(services::audioRouteNameFromSinkList(QString(), QString()), QStringLiteral("Speaker"));
    // Space-indented lines are read too, and a port whose text contains Headset counts as
    // Headphones.
    EXPECT_EQ(services::audioRouteNameFromSinkList(QStringLiteral("Sink #3\n Name: h\n Active Port: [Out] Headset\n"),
                                                   QStringLiteral("h")),
              QStringLiteral("Headphones"));
}

TEST_F(ShellServicesTest, RouteChangesAreToldByTheirReason)
{
    // 1 is expected when the route goes from Speaker to Headphones, and 2 for the reverse. 0 is
    // expected when the route is unchanged or moves between two non-speaker routes.
    EXPECT_EQ(services::audioRouteChangeReason(QStringLiteral("Speaker"), QStringLiteral("Headphones")), 1);
    EXPECT_EQ(services::audioRouteChangeReason(QStringLiteral("Headphones"), QStringLiteral("Speaker")), 2);
    EXPECT_EQ(services::audioRouteChangeReason(QStringLiteral("Speaker"), QStringLiteral("Speaker")), 0);
    EXPECT_EQ(services::audioRouteChangeReason(QStringLiteral("Headphones"), QStringLiteral("HeadsetInOut")), 0);
}

TEST_F(ShellServicesTest, ASinkChangeIsToldOncePactlAnswersAndTheMainLoopRunsMeanwhile)
{
    FakePactl pactl;
    // The shared session starts at Speaker so the first change has a known previous route; it is
    // set back at the end so later tests see the same start.
    services::AudioSession::shared().setCurrentRouteName(QStringLiteral("Speaker"));
    std::vector<int> reasons;
    services::AudioRouteWatcher watcher([&](int reason) { reasons.push_back(reason); });
    ASSERT_TRUE(watcher.start());

    const struct {
        const char* port;
        const char* route;
        int reason;
    } changes[] = {
        {"analog-output-headphones", "Headphones", 1},
        {"analog-output-speaker", "Speaker", 2},
    };
    for (const auto& change : changes) {
        SCOPED_TRACE(change.port);
        reasons.clear();
        pactl.setActivePort(QString::fromLatin1(change.port));
        pactl.sendEvent(QStringLiteral("Event 'change' on sink #2"));
        // The watcher's reaction to the event is scheduled on the test clock, so a pending timer
        // shows the event was heard.
        ASSERT_TRUE(runUntil([&] { return clock().pendingCount() > 0; })) << "the event was heard";
        advance(0.2);   // the burst has settled: pactl is asked, and holds its answer at the gate

        // A zero-delay timer that fires proves the event loop is not blocked on pactl's held
        // answer, and no reason may be reported before the answer comes.
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        ASSERT_TRUE(runUntil([&] { return ran; })) << "the main loop runs while pactl holds its answer";
        EXPECT_TRUE(reasons.empty());

        // Once released, pactl's answer yields exactly one reason, and the shared session's route
        // name follows it.
        pactl.release();
        ASSERT_TRUE(runUntil([&] { return !reasons.empty(); }));
        EXPECT_EQ(reasons, std::vector<int>{change.reason});
        EXPECT_EQ(services::AudioSession::shared().currentRouteName(), QString::fromLatin1(change.route));
    }
    services::AudioSession::shared().setCurrentRouteName(QStringLiteral("Speaker"));
}

TEST_F(ShellServicesTest, AnAskerThatGoesTakesItsOpenPactlQuestionWithIt)
{
    FakePactl pactl;
    bool answered = false;
    {
        // The asker lives only in this block. Once it is destroyed, the pending answer must not
        // reach the callback, which would set the captured flag.
        QObject asker;
        services::askAudioRouteName(&asker, [&](const QString&) { answered = true; });
        // One event-loop turn lets the question to pactl start before the asker goes away.
        bool ran = false;
        QTimer::singleShot(0, [&] { ran = true; });
        ASSERT_TRUE(runUntil([&] { return ran; }));
    }
    pactl.release();   // nobody is left to take it
    processEvents();
    EXPECT_FALSE(answered);
}

TEST_F(ShellServicesTest, ThePushClientKeepsOneTokenAndCountsUnopenedArrivals)
{
    services::PushClient client;
    auto recorder = std::make_shared<PushRecorder>();
    client.setDelegate(recorder);
    client.takeOff({}, {});
    // Push is off at this point, so registering yields no token.
    client.registerForRemoteNotificationTypes(7);
    processEvents();
    EXPECT_TRUE(recorder->token.isEmpty()) << "nothing while push is off";
    client.setPushEnabled(true);
    client.registerForRemoteNotificationTypes(7);
    // Once push is enabled, registering delivers the same token that deviceToken() reports.
    ASSERT_TRUE(runUntil([&] { return !recorder->token.isEmpty(); }));
    EXPECT_EQ(recorder->token, services::PushClient::deviceToken());
    QFile token(base::libraryPath() + QStringLiteral("/pushDeviceToken"));
    // The stored token file must carry neither group nor other read permission.
    EXPECT_EQ(token.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    const QJsonObject payload{{QStringLiteral("aps"), QJsonObject{{QStringLiteral("kinda"), QStringLiteral("like")}}}};
    // With false as the last argument, an arrival is not handed to the delegate but raises the
    // badge to 1; with true it is delivered.
    client.deliver(payload, services::PushDelivery::Arrival, false);
    EXPECT_TRUE(recorder->received.empty());
    EXPECT_EQ(client.badge(), 1);
    client.deliver(payload, services::PushDelivery::Arrival, true);
    ASSERT_EQ(recorder->received.size(), 1u);
    EXPECT_EQ(recorder->received[0].second, services::PushDelivery::Arrival);
    // After land, a click delivery reaches nobody: the received count stays at 1.
    client.land();
    client.deliver(payload, services::PushDelivery::Click);
    EXPECT_EQ(recorder->received.size(), 1u);
}

TEST_F(ShellServicesTest, ALaunchPayloadArrivesAsALaunch)
{
    services::PushClient client;
    auto recorder = std::make_shared<PushRecorder>();
    client.setDelegate(recorder);
    QVariantMap launch;
    // A remote-notification map under the launch-options key makes takeOff deliver it as a Launch,
    // through the event loop.
    launch.insert(services::PushClient::launchOptionsRemoteNotificationKey(),
                  QVariantMap{{QStringLiteral("aps"), QVariantMap{{QStringLiteral("kinda"), QStringLiteral("follow")}}}});
    client.takeOff(launch, {});
    ASSERT_TRUE(runUntil([&] { return !recorder->received.empty(); }));
    EXPECT_EQ(recorder->received[0].second, services::PushDelivery::Launch);
}

TEST_F(ShellServicesTest, TheAnalyticsSinkQueuesEventsWithTheSuperProperties)
{
    services::LocalAnalyticsSink sink;
    // Super properties join each tracked event's properties. The queue file holds one JSON object
    // per line, and the first line is read back below.
    sink.registerSuperProperties({{QStringLiteral("isLogged"), false}, {QStringLiteral("appVersion"), QStringLiteral("1")}});
    sink.track(QStringLiteral("Like"), {{QStringLiteral("feed"), QStringLiteral("Friends")}, {QStringLiteral("isLogged"), true}});
    sink.flush();   // no endpoint: nothing leaves, the queue stays
    QFile queue(services::LocalAnalyticsSink::queuePath());
    ASSERT_TRUE(queue.open(QIODevice::ReadOnly));
    const QJsonObject line = QJsonDocument::fromJson(queue.readLine()).object();
    EXPECT_EQ(line.value(QStringLiteral("event")).toString(), QStringLiteral("Like"));
    const QJsonObject properties = line.value(QStringLiteral("properties")).toObject();
    EXPECT_EQ(properties.value(QStringLiteral("feed")).toString(), QStringLiteral("Friends"));
    EXPECT_TRUE(properties.value(QStringLiteral("isLogged")).toBool()) << "the event's own value wins";
    EXPECT_EQ(properties.value(QStringLiteral("appVersion")).toString(), QStringLiteral("1"));
}

TEST_F(ShellServicesTest, CrashReportsStayOnDiskUnlessTheUserOptedIn)
{
    // An endpoint is configured so that the zero sent below comes from the missing opt-in, not
    // from a missing endpoint.
    ScopedSetting endpoint(QStringLiteral("crashReportEndpoint"), QStringLiteral("https://crash.invalid/report"));
    services::CrashReporter& reporter = services::CrashReporter::shared();
    const QString path = reporter.writeReport(QStringLiteral("std::runtime_error"), QStringLiteral("boom"), {QStringLiteral("main")});
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(services::CrashReporter::pendingReports(), QStringList({path}));
    EXPECT_EQ(reporter.sendPendingReports(), 0);
    services::CrashReporter::setUserOptedIn(true);
    EXPECT_TRUE(services::CrashReporter::userOptedIn());
    // The opt-in is set back to false so later tests start opted out.
    services::CrashReporter::setUserOptedIn(false);
}

#include "platform/services/QtLifeCycleDriver.h"

#include <csignal>

namespace {

struct SignalRecorder final : base::LifeCycleHandler {
    QStringList calls;
    void applicationDidReceiveMemoryWarning() override { calls << QStringLiteral("memory"); }
    void applicationWillTerminate() override { calls << QStringLiteral("terminate"); }
};

}

TEST_F(ShellServicesTest, SignalsBecomeAMemoryWarningAndTheEnd)
{
    // Before any driver, SIGUSR1 is ignored here (it would otherwise end the test program).
    struct sigaction ignore {};
    // SIGUSR1's earlier disposition is saved in original, to be restored and compared at the end.
    ignore.sa_handler = SIG_IGN;
    struct sigaction original {};
    ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &original), 0);

    // A second driver, made once the first is gone, takes the signals over.
    for (const int driverNumber : {1, 2}) {
        SCOPED_TRACE(driverNumber);
        auto recorder = std::make_shared<SignalRecorder>();
        // The life cycle is launched before the driver installs its handlers, so a termination
        // signal can move it to Terminated.
        base::LifeCycle lifeCycle(recorder);
        lifeCycle.launch();
        services::QtLifeCycleDriver driver(lifeCycle);
        driver.installSignalHandlers();
        ::raise(SIGUSR1);
        // raise returns only after the signal is handled, but the recorder is updated later,
        // through the event loop, hence the wait.
        ASSERT_TRUE(runUntil([&] { return !recorder->calls.isEmpty(); }));
        EXPECT_EQ(recorder->calls, QStringList({QStringLiteral("memory")}));
        // Ctrl+C in a terminal ends the program as SIGTERM does.
        ::raise(driverNumber == 1 ? SIGINT : SIGTERM);
        ASSERT_TRUE(runUntil([&] { return recorder->calls.size() == 2; }));
        // The extra events make sure nothing further is recorded after terminate.
        processEvents();
        EXPECT_EQ(recorder->calls, QStringList({QStringLiteral("memory"), QStringLiteral("terminate")}));
        EXPECT_EQ(lifeCycle.state(), base::ApplicationState::Terminated);
    }

    // With no driver left, SIGUSR1 is back to what it was before the first.
    struct sigaction now {};
    // Restoring original also reads the current disposition into now, which must be SIG_IGN again
    // after both drivers are destroyed.
    ASSERT_EQ(::sigaction(SIGUSR1, &original, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
}

#include "platform/services/Orientation.h"

TEST_F(ShellServicesTest, TheOrientationIsPortraitUnlessTold)
{
    // With no orientation setting, the source reports Portrait.
    services::OrientationSource source;
    EXPECT_EQ(source.orientation(), services::OrientationSource::Portrait);
    {
        ScopedSetting landscape(QStringLiteral("orientation"), QStringLiteral("3"));
        EXPECT_EQ(source.orientation(), services::OrientationSource::LandscapeLeft);
        // 3 maps to LandscapeLeft, but 9 is outside the enum and falls back to Portrait.
        ScopedSetting nonsense(QStringLiteral("orientation"), QStringLiteral("9"));
        EXPECT_EQ(source.orientation(), services::OrientationSource::Portrait);
    }
    // An explicit setOrientation is reported once the settings are gone.
    source.setOrientation(services::OrientationSource::PortraitUpsideDown);
    EXPECT_EQ(source.orientation(), services::OrientationSource::PortraitUpsideDown);
}
