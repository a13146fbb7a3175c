/*
 * Exercises the process-wide state kept by the MivoGlobals functions. This covers device-class
 * detection from the 'machine' setting and the limits derived from it, cached machine, model and
 * system-version values, and accessor and camera hooks installed by the app. It also covers
 * audio-session setup and the fixed analytics and external-app keys. Because that state is shared,
 * GlobalsTest resets the globals and the shared AudioSession both before and after each test, and
 * loops that change settings reset again inside each case. WarningCapture swaps in a Qt message
 * handler for its lifetime so the once-only warnings of uninstalled accessors can be counted.
 */
#include "platform/services/AudioSession.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "tests/support/AppTest.h"

// The real classes live in higher libraries; these stand in for them here.
class AppData {
public:
    // Read by the currentUser accessor the test installs, so a user appears only once both this
    // pointer and the AppData holder are set.
    std::shared_ptr<AppUser> user;
};
class AppUser {};
class MivoCamera {
public:
    // Raised by the startRunning hook in the camera test, so the test can tell whether
    // MivoStartSharedCamera started the camera.
    int startCount = 0;
};

namespace {

class GlobalsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // Reset after AppTest::SetUp so each test starts undetected, class 0, with no accessors or
        // hooks, whatever earlier tests left behind.
        MivoResetGlobalsForTesting();
        services::AudioSession::shared().reset();
    }
    void TearDown() override
    {
        // Cleared before the base teardown so no accessor or hook installed by a test, whose
        // lambdas capture that test's locals by reference, stays installed after it.
        MivoResetGlobalsForTesting();
        services::AudioSession::shared().reset();
        AppTest::TearDown();
    }
};

}

TEST_F(GlobalsTest, DeviceClassFollowsTheMachineNamePrefix)
{
    struct Case {
        const char* machine;
        int deviceClass;
        bool tall, slow, verySlow, midRange;
        int maxFrames, maxImportImages, maxTransitionImages;
    };
    // The class depends on the whole machine name, version included. The very slow classes get 80
    // frames, 30 import images and 5 transition images, the mid-range ones 120, 70 and 10, and the
    // rest 150, 70 and 10. Unrecognised names, including an empty one, all map to class 11.
    const Case cases[] = {
        {"iPod3,1", 1, false, true, true, false, 80, 30, 5},
        {"iPod4,1", 2, false, true, true, false, 80, 30, 5},
        {"iPod5,1", 3, true, false, false, true, 120, 70, 10},
        {"iPhone2,1", 4, false, true, true, false, 80, 30, 5},
        {"iPad1,1", 5, false, true, true, false, 80, 30, 5},
        {"iPad2,5", 6, false, false, false, true, 120, 70, 10},
        {"iPad3,4", 7, false, false, false, false, 150, 70, 10},
        {"iPhone3,1", 8, false, true, false, true, 120, 70, 10},
        {"iPhone4,1", 9, false, false, false, true, 120, 70, 10},
        {"iPhone5,2", 10, true, false, false, false, 150, 70, 10},
        {"iPhone1,2", 11, false, false, false, false, 150, 70, 10},
        {"iPad4,1", 11, false, false, false, false, 150, 70, 10},
        {"x86_64", 11, false, false, false, false, 150, 70, 10},
        {"", 11, false, false, false, false, 150, 70, 10},   // unreadable: "Unknown"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        // A fresh ScopedSetting per case, released at the end of the iteration, and
        // MivoDetectDeviceClass is called again each time so the new name is used.
        ScopedSetting machine("machine", QString::fromLatin1(c.machine));
        MivoDetectDeviceClass();
        EXPECT_EQ(MivoDeviceClass(), c.deviceClass);
        EXPECT_EQ(MivoIsTallScreenDevice(), c.tall);
        EXPECT_EQ(MivoIsSlowDevice(), c.slow);
        // Fast is checked as the exact negation of slow, so no class can be both or neither.
        EXPECT_EQ(MivoIsFastDevice(), !c.slow);
        EXPECT_EQ(MivoIsVerySlowDevice(), c.verySlow);
        EXPECT_EQ(MivoIsMidRangeDevice(), c.midRange);
        EXPECT_EQ(MivoGetMaxCineFrames(), c.maxFrames);
        EXPECT_EQ(MivoGetMaxImportImages(), c.maxImportImages);
        EXPECT_EQ(MivoGetMaxImagesForTransitions(), c.maxTransitionImages);
        // The cine duration limit is the same for every class.
        EXPECT_EQ(MivoGetMaxCineDuration(), 6.0f);
    }
}

TEST_F(GlobalsTest, BeforeDetectionOnlyTheFastPredicateHolds)
{
    // Class 0 means detection has not run; the limits then match the fastest class.
    EXPECT_EQ(MivoDeviceClass(), 0);
    EXPECT_TRUE(MivoIsFastDevice());
    EXPECT_FALSE(MivoIsSlowDevice() || MivoIsVerySlowDevice() || MivoIsMidRangeDevice() || MivoIsTallScreenDevice());
    EXPECT_EQ(MivoGetMaxCineFrames(), 150);
    EXPECT_EQ(MivoGetMaxImportImages(), 70);
    EXPECT_EQ(MivoGetMaxImagesForTransitions(), 10);
}

TEST_F(GlobalsTest, InitGlobalsCachesTheNamesOnce)
{
    ScopedSetting machine("machine", QStringLiteral("iPhone5,2"));
    ScopedSetting model("model", QStringLiteral("N42AP"));
    MivoInitGlobals();
    EXPECT_EQ(MivoDeviceClass(), 10);
    EXPECT_EQ(MivoGetMachineName(), "iPhone5,2");
    EXPECT_EQ(MivoGetModelName(), "N42AP");
    // The temp path is AppTest's home folder plus '/tmp'.
    EXPECT_EQ(MivoGetTempPath(), home() + "/tmp");

    ScopedSetting otherMachine("machine", QStringLiteral("iPod5,1"));
    MivoInitGlobals();
    // The second MivoInitGlobals does not re-read the machine setting, so the name cached by the
    // first call stays until the globals are reset.
    EXPECT_EQ(MivoGetMachineName(), "iPhone5,2");
}

TEST_F(GlobalsTest, SysctlValuesFallBackToUnknown)
{
    // Unknown names, including a relative path with '..', yield the literal 'Unknown' rather than
    // an empty string.
    EXPECT_EQ(MivoGetSysctlString("no.such.value"), "Unknown");
    EXPECT_EQ(MivoGetSysctlString("../../etc/passwd"), "Unknown");
    // A real kernel value is read here, so this expectation holds only when the tests run on
    // Linux.
    EXPECT_EQ(MivoGetSysctlString("kernel.ostype"), "Linux");
}

TEST_F(GlobalsTest, SystemVersionIsTheLeadingNumber)
{
    struct Case {
        const char* version;
        float number;
        bool ios6, ios7;
    };
    // Only the leading number is parsed: '6.1.3' gives 6.1 and '12' gives 12.0. The two flags
    // compare it with 6 and 7, so 5.1 sets neither and 12 sets both.
    const Case cases[] = {
        {"6.1.3", 6.1f, true, false},
        {"7.0", 7.0f, true, true},
        {"5.1.1", 5.1f, false, false},
        {"12", 12.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // Reset inside the loop so each case's version is read afresh rather than taken from the
        // previous case.
        MivoResetGlobalsForTesting();
        ScopedSetting version("systemVersion", QString::fromLatin1(c.version));
        EXPECT_FLOAT_EQ(MivoGetSystemVersion(), c.number);
        EXPECT_EQ(MivoIsIOS6OrLater(), c.ios6);
        EXPECT_EQ(MivoIsIOS7OrLater(), c.ios7);
    }
}

TEST_F(GlobalsTest, AccessorsAnswerNullUntilTheirOwnersExist)
{
    // With no accessors installed every getter returns an empty pointer.
    EXPECT_FALSE(MivoGetAppDelegate());
    EXPECT_FALSE(MivoGetAppHost());
    EXPECT_FALSE(MivoGetAppData());
    EXPECT_FALSE(MivoGetCurrentUser());
    EXPECT_FALSE(MivoGetInterfaceState());

    std::shared_ptr<AppData> appData;
    MivoAppAccessors accessors;
    accessors.appData = [&] { return appData; };
    accessors.currentUser = [&] { return appData ? appData->user : nullptr; };
    MivoSetAppAccessors(accessors);
    // appData is still empty here, so the currentUser accessor's guard returns null.
    EXPECT_FALSE(MivoGetCurrentUser());
    appData = std::make_shared<AppData>();
    appData->user = std::make_shared<AppUser>();
    EXPECT_EQ(MivoGetAppData(), appData);
    EXPECT_EQ(MivoGetCurrentUser(), appData->user);
    // A field left unset in MivoAppAccessors keeps its getter returning null.
    EXPECT_FALSE(MivoGetAppDelegate());
}

TEST_F(GlobalsTest, SharedCameraIsMadeOnceAndStartedOnlyOnFastDevices)
{
    // Without a make hook no camera exists yet.
    EXPECT_FALSE(MivoGetSharedCamera());

    // One machine of a fast class and one of a slow class, each starting from reset globals.
    for (const char* machine : {"iPhone5,2", "iPhone3,1"}) {
        SCOPED_TRACE(machine);
        MivoResetGlobalsForTesting();
        ScopedSetting setting("machine", QString::fromLatin1(machine));
        MivoDetectDeviceClass();
        int made = 0;
        // Only make and startRunning are supplied; MivoStartSharedCamera must work with isRunning
        // and stopRunning left empty.
        MivoSetCameraHooks({
            .make = [&] { ++made; return std::make_shared<MivoCamera>(); },
            .startRunning = [](MivoCamera& camera) { ++camera.startCount; },
            .isRunning = {},
            .stopRunning = {},
        });
        MivoStartSharedCamera();
        const auto camera = MivoGetSharedCamera();
        ASSERT_TRUE(camera);
        // A second get returns the same object and make ran once, so the camera is created once
        // and then kept.
        EXPECT_EQ(MivoGetSharedCamera(), camera);
        EXPECT_EQ(made, 1);
        // On the slow class of the second machine the camera is made but startRunning is never
        // called.
        EXPECT_EQ(camera->startCount, MivoIsSlowDevice() ? 0 : 1);
    }
}

TEST_F(GlobalsTest, AudioSessionPlaysThroughTheSpeakerUnlessHeadphonesArePlugged)
{
    struct Case {
        const char* route;
        bool headphones;
    };
    // Route names such as 'Headphone', 'HeadsetInOut' and 'HeadphonesAndMicrophone' count as
    // headphones, and the match is case-sensitive, so 'headphone' does not.
    const Case cases[] = {
        {"Speaker", false},
        {"ReceiverAndMicrophone", false},
        {"Headphone", true},
        {"HeadsetInOut", true},
        {"HeadphonesAndMicrophone", true},
        {"headphone", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        services::AudioSession& session = services::AudioSession::shared();
        // The shared session is reset per case so the speaker override from the previous case does
        // not carry over.
        session.reset();
        session.setCurrentRouteName(QString::fromLatin1(c.route));
        EXPECT_EQ(MivoAreHeadphonesPlugged(), c.headphones);
        MivoSetupAudioSession();
        EXPECT_EQ(session.category(), services::AudioSession::Category::PlayAndRecord);
        EXPECT_TRUE(session.mixesWithOthers());
        EXPECT_TRUE(session.ducksOthers());
        // Output is forced to the speaker only when no headphones are detected.
        EXPECT_EQ(session.isRouteOverriddenToSpeaker(), !c.headphones);
        EXPECT_TRUE(session.isActive());
    }
    // An empty route name counts as no headphones.
    services::AudioSession::shared().setCurrentRouteName(QString());
    EXPECT_FALSE(MivoAreHeadphonesPlugged());
}

TEST_F(GlobalsTest, TestServerMayBeReplacedButTheTestLoginIsNeverOffered)
{
    MivoSetTestServerUrl(QStringLiteral("http://127.0.0.1:9001"));
    EXPECT_EQ(MivoGetTestServerUrl(), "http://127.0.0.1:9001");
    // Replacing the server address does not make the test login appear.
    EXPECT_FALSE(MivoShouldShowTestLogin());
}

TEST(Analytics, EventNamesAreTheAccessorNames)
{
    // Most event names are the accessor name without 'MivoEvent', but DidTapLargeUserImage keeps a
    // 'Mivo' prefix.
    EXPECT_EQ(MivoEventLike(), "Like");
    EXPECT_EQ(MivoEventIMessage(), "iMessage");
    EXPECT_EQ(MivoEventSMS(), "SMS");
    EXPECT_EQ(MivoEventRefreshKelmoras(), "RefreshKelmoras");
    EXPECT_EQ(MivoEventDidTapLargeUserImage(), "MivoDidTapLargeUserImage");
    EXPECT_EQ(MivoEventFBDeepLinkEvent(), "FBDeepLinkEvent");
}

TEST(ExternalApp, KeysAreFixed)
{
    EXPECT_EQ(MivoGetExternalAppNameKey(), "KelmoraKeyAppName");
    EXPECT_EQ(MivoGetExternalAppCallbackUrlKey(), "KelmoraKeyCallbackUrl");
    EXPECT_EQ(MivoGetExternalAppAppleIdKey(), "KelmoraKeyAppAppleId");
}

namespace {

// The warnings logged while it lives.
class WarningCapture {
public:
    // Clears the static list so earlier captures do not count, then installs the handler and keeps
    // the one it replaced.
    WarningCapture() { s_messages.clear(); m_previous = qInstallMessageHandler(&WarningCapture::handle); }
    // Restores whichever handler was installed before this capture was made.
    ~WarningCapture() { qInstallMessageHandler(m_previous); }
    int countContaining(const QString& text) const
    {
        return int(std::count_if(s_messages.begin(), s_messages.end(), [&](const QString& m) { return m.contains(text); }));
    }

private:
    // Only warnings are kept; every message, warning or not, stops here and is not passed to the
    // previous handler.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtWarningMsg)
            s_messages.append(message);
    }
    // Static because a Qt message handler is a plain function pointer and cannot reach an
    // instance.
    static inline QStringList s_messages;
    QtMessageHandler m_previous;
};

}

TEST_F(GlobalsTest, AnAccessorUsedBeforeItWasInstalledIsLoggedOnce)
{
    WarningCapture warnings;
    // Three rounds of calls with nothing installed still produce one warning per accessor, so
    // repeats are suppressed.
    for (int i = 0; i < 3; ++i) {
        MivoGetAppData();
        MivoGetSharedCamera();
    }
    EXPECT_EQ(warnings.countContaining("appData"), 1);
    EXPECT_EQ(warnings.countContaining("camera"), 1);
    // currentUser is never called in this test, so it has no warning.
    EXPECT_EQ(warnings.countContaining("currentUser"), 0);

    // Installing the accessors again starts over: one still missing is logged once more.
    MivoSetAppAccessors({});
    MivoGetAppData();
    MivoGetAppData();
    // The count reaching 2 shows that MivoSetAppAccessors clears the once-only record even when
    // given an empty set.
    EXPECT_EQ(warnings.countContaining("appData"), 2);
}
