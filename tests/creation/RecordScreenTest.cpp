#include "tests/creation/CreationFixtures.h"

#include "platform/kit/BarButtonItem.h"
#include "platform/kit/NavigationItem.h"
#include "platform/services/Accelerometer.h"
#include "platform/services/PhotoAlbum.h"
#include "rezuraviziz/creation/CaptureWorkflow.h"
#include "rezuraviziz/creation/TimerProgress.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/creation/EffectsEditor.h"
#include "rezuraviziz/creation/SoundFilterController.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "tests/support/DrawnPrompts.h"
#include "tests/support/SmallFileSystem.h"
#include "tests/support/WindowInput.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QAccelerometer>
#include <QImage>
#include <QOrientationSensor>
#include <QSensorBackend>
#include <QSensorManager>

#include <optional>

namespace {

class RecordScreenTest : public CreationTest {
protected:
    // Records a short clip and waits for the editor to have its cine.
    void recordClip(double seconds)
    {
        holdRecordButton();
        runFor(seconds);
        releaseRecordButton();
        tapBarButton(controller->navigationItem().rightBarButtonItem());
        ASSERT_TRUE(runUntil([this] { return controller->rezuraviziz() != nullptr; }, 60));
        processEvents();
        advance(0.5);
    }
};

TEST_F(RecordScreenTest, RendersTheCameraAndItsControlsAndTheRecordingState)
{
    presentCapture();
    advance(0.1);
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("RecordScreen.png"))));
    const QImage idle(pngPath(QStringLiteral("RecordScreen.png")));
    EXPECT_EQ(idle.size(), QSize(640, 960));
    auto controls = controller->videoPreviewControls();
    EXPECT_EQ(controls->importButton()->alpha(), 1);
    EXPECT_EQ(controls->discardButton()->alpha(), 0);
    EXPECT_EQ(controls->flashButton()->alpha(), 0) << "desktop cameras have no torch";

    holdRecordButton();
    runFor(1.0);
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("RecordScreenRecording.png"))));
    EXPECT_EQ(controller->captureToolbar()->recordTitleLabel()->text(), QStringLiteral("RECORDING"));
    EXPECT_EQ(controller->timerProgress()->alpha(), 1);
    EXPECT_EQ(controls->importButton()->alpha(), 0);
    EXPECT_EQ(controls->cameraSwitchButton()->alpha(), 0);
    releaseRecordButton();
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("RecordScreenPaused.png"))));
    EXPECT_EQ(controls->discardButton()->alpha(), 1);
    EXPECT_EQ(controls->importButton()->alpha(), 0);
    controller->cancelRecording();
}

// The record screen lies under its see-through bar, the camera's 3:4 picture right below the bar on the smaller
// screen and under it on the tall one, where the bar shows the top of the picture; a screen pushed after it starts
// below the bar, and the record screen lies under it again when it comes back.
TEST_F(RecordScreenTest, TheRecordScreenLiesUnderItsTranslucentBarAndOtherScreensBelowIt)
{
    struct Case { const char* machine; double windowHeight; bool pictureUnderBar; double toolbarHeight; };
    for (const Case c : {Case{"x86_64", 480, false, 53}, Case{"iPhone5,2", 568, true, 141}}) {
        SCOPED_TRACE(c.machine);
        ScopedSetting device("machine", QString::fromLatin1(c.machine));
        MivoDetectDeviceClass();
        window = kit::Window::make(QRectF(0, 0, 320, c.windowHeight));
        presentCapture();
        window->layoutIfNeeded();
        const double barBottom = navigation->navigationBar().frame().bottom();
        ASSERT_GT(barBottom, 0);
        EXPECT_TRUE(navigation->navigationBar().isTranslucent());
        const auto inWindow = [](const kit::View& view) { return view.convertRectToView(view.bounds(), nullptr); };
        EXPECT_EQ(inWindow(*controller->view()), window->bounds());
        const QRectF preview = inWindow(*controller->videoPreviewControls());
        EXPECT_EQ(preview.top(), c.pictureUnderBar ? 0 : barBottom);
        EXPECT_EQ(preview.height(), 427);
        const QRectF toolbar = inWindow(*controller->captureToolbar());
        EXPECT_EQ(toolbar.bottom(), c.windowHeight);
        EXPECT_EQ(toolbar.height(), c.toolbarHeight);
        advance(0.1);
        ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("RecordScreen-%1.png").arg(QString::fromLatin1(c.machine)))));

        auto next = kit::ViewController::make();
        navigation->pushViewController(next, false);
        window->layoutIfNeeded();
        EXPECT_EQ(inWindow(*next->view()).top(), barBottom);
        tapBackInWindow(*navigation);
        advance(0.5);
        window->layoutIfNeeded();
        EXPECT_EQ(inWindow(*controller->view()), window->bounds());
        controller->cancelRecording();
    }
    MivoDetectDeviceClass();
}

TEST_F(RecordScreenTest, AFingerHeldOnThePreviewRecordsAndItsReleasePauses)
{
    presentCapture();
    auto controls = controller->videoPreviewControls();
    const QPointF middle = centreOf(*controls), inControls = controls->bounds().center();
    // Two fingers landing together start nothing.
    fingerDownOn(*controls, inControls, 1);
    fingerDownOn(*controls, inControls + QPointF(30, 0), 2);
    advance(0.1);
    window->touchEnded(1, middle);
    window->touchEnded(2, middle + QPointF(30, 0));
    EXPECT_EQ(controller->recordingState(), 0);
    // A tap that ends before the next turn starts nothing.
    fingerDownOn(*controls, inControls, 1);
    window->touchEnded(1, middle);
    advance(0.1);
    EXPECT_EQ(controller->recordingState(), 0);
    // Held: recording; released: paused.
    fingerDownOn(*controls, inControls, 1);
    advance(0.1);
    EXPECT_EQ(controller->recordingState(), 1);
    runFor(0.5);
    window->touchEnded(1, middle);
    EXPECT_EQ(controller->recordingState(), 2);
    // A touch cancelled by the system does not pause.
    fingerDownOn(*controls, inControls, 1);
    advance(0.1);
    EXPECT_EQ(controller->recordingState(), 1);
    window->touchCancelled(1);
    EXPECT_EQ(controller->recordingState(), 1);
    controller->cancelRecording();
    // Without a running camera a held finger starts nothing.
    controls->setCaptureEnabled(false);
    fingerDownOn(*controls, inControls, 1);
    advance(0.1);
    window->touchEnded(1, middle);
    EXPECT_EQ(controller->recordingState(), 0);
}

// A sensor of the test's own, registered with Qt Sensors as a convertible's would be: it reports what the test
// pushes, in Qt's units, and says whether the app keeps it running.
template<class Reading>
class TestSensorBackend final : public QSensorBackend {
public:
    explicit TestSensorBackend(QSensor* sensor) : QSensorBackend(sensor), m_reading(setReading<Reading>(nullptr))
    {
        addDataRate(1, 100);
        s_current = this;
    }
    ~TestSensorBackend() override
    {
        if (s_current == this)
            s_current = nullptr;
    }
    void start() override { m_running = true; }
    void stop() override { m_running = false; }

    static bool running() { return s_current && s_current->m_running; }
    template<class Set>
    static void push(Set set)
    {
        ASSERT_TRUE(running()) << "the app is not listening to the sensor";
        set(*s_current->m_reading);
        s_current->m_reading->setTimestamp(s_current->m_reading->timestamp() + 1);
        s_current->newReadingAvailable();
    }

private:
    Reading* m_reading;
    bool m_running = false;
    static inline TestSensorBackend* s_current = nullptr;
};

template<class Reading>
class TestSensor final : public QSensorBackendFactory {
public:
    TestSensor(const QByteArray& type, const QByteArray& identifier) : m_type(type), m_identifier(identifier)
    {
        QSensorManager::registerBackend(m_type, m_identifier, this);
    }
    ~TestSensor() override
    {
        services::Accelerometer::shared().setDelegate({});
        QSensorManager::unregisterBackend(m_type, m_identifier);
    }
    QSensorBackend* createBackend(QSensor* sensor) override { return new TestSensorBackend<Reading>(sensor); }

private:
    QByteArray m_type, m_identifier;
};

using TestAccelerometer = TestSensorBackend<QAccelerometerReading>;
using TestOrientationSensor = TestSensorBackend<QOrientationReading>;

void accelerate(double x, double y, double z)
{
    constexpr double g = 9.80665;   // Qt reads the push that holds the machine up, in m/s²
    TestAccelerometer::push([&](QAccelerometerReading& reading) {
        reading.setX(-x * g);
        reading.setY(-y * g);
        reading.setZ(-z * g);
    });
}

TEST_F(RecordScreenTest, TheScreenTurnsWithTheAccelerometerOnlyWhileShownAndNotRecording)
{
    TestSensor<QAccelerometerReading> sensor(QAccelerometer::sensorType, "test.accelerometer");
    presentCapture();
    ASSERT_TRUE(TestAccelerometer::running());
    auto controls = controller->videoPreviewControls();
    struct Case { double x, y, z; int orientation; };
    const Case cases[] = {
        {-1, 0, 0, 4}, {0, -1, 0, 1}, {0, 1, 0, 2}, {1, 0, 0, 3},
        {0.01, 0.01, -0.99, 3},     // lying flat: unchanged
        {-0.7, -0.7, 0, 1}, {-0.7, 0.7, 0, 2}, {0.7, 0.7, 0, 3},   // -0.79, 0.79 and 2.36 rad
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z);
        accelerate(c.x, c.y, c.z);
        EXPECT_EQ(controller->currentOrientation(), c.orientation);
        EXPECT_EQ(controls->manualOrientation(), c.orientation);
    }
    accelerate(-1, 0, 0);
    advance(0.6);
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("RecordScreenTurned.png"))));
    EXPECT_NEAR(controls->importButton()->transform().m12(), -1, 1e-9) << "the buttons turn a quarter";

    // A recording keeps the orientation it started with: the sensor is not listened to meanwhile.
    accelerate(0, -1, 0);
    holdRecordButton();
    EXPECT_FALSE(TestAccelerometer::running());
    EXPECT_EQ(controller->currentOrientation(), 1);
    releaseRecordButton();
    accelerate(1, 0, 0);
    EXPECT_EQ(controller->currentOrientation(), 3);
    controller->cancelRecording();

    // Another screen on top: the sensor stops until the record screen is back.
    navigation->pushViewController(kit::ViewController::make(), false);
    advance(0.5);
    EXPECT_FALSE(TestAccelerometer::running());
    navigation->popViewControllerAnimated(false);
    advance(0.5);
    accelerate(0, 1, 0);
    EXPECT_EQ(controller->currentOrientation(), 2);
}

TEST_F(RecordScreenTest, AnOrientationSensorTurnsTheScreenAsTheAccelerometerWould)
{
    TestSensor<QOrientationReading> sensor(QOrientationSensor::sensorType, "test.orientation");
    presentCapture();
    struct Case { QOrientationReading::Orientation pose; int orientation; };
    const Case cases[] = {
        {QOrientationReading::RightUp, 4}, {QOrientationReading::TopUp, 1}, {QOrientationReading::FaceUp, 1},
        {QOrientationReading::TopDown, 2}, {QOrientationReading::FaceDown, 2}, {QOrientationReading::Undefined, 2},
        {QOrientationReading::LeftUp, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.pose));
        TestOrientationSensor::push([&](QOrientationReading& reading) { reading.setOrientation(c.pose); });
        EXPECT_EQ(controller->currentOrientation(), c.orientation);
    }
}

TEST_F(RecordScreenTest, WithoutASensorTheScreenStaysUpright)
{
    presentCapture();
    EXPECT_FALSE(services::Accelerometer::shared().isRunning()) << "Qt's dummy accelerometer is no sensor";
    EXPECT_EQ(controller->currentOrientation(), 1);
}

TEST_F(RecordScreenTest, CancellingAtEachStepLeavesNoCineAndNoTemporaryFile)
{
    presentCapture();
    const QStringList before = temporaryFiles();

    // While recording: Cancel.
    holdRecordButton();
    runFor(0.8);
    releaseRecordButton();
    tapBarButton(controller->navigationItem().leftBarButtonItem());
    EXPECT_EQ(controller->recordingState(), 0);
    EXPECT_EQ(temporaryFiles(), before);

    // In the editor: Back asks to delete, and Delete drops the cine and its files.
    presentCapture();
    recordClip(1.0);
    auto cine = controller->rezuraviziz();
    const QString cineMovie = cine->movieFilePath();
    EXPECT_TRUE(QFileInfo::exists(cineMovie));
    controller->didCancelSoundFilterController(*controller->soundFilterController());
    ASSERT_TRUE(controller->deleteAlert() && controller->deleteAlert()->isVisible());
    advance(0.3);
    tapAlertButton(*controller->deleteAlert(), 1);
    EXPECT_FALSE(controller->rezuraviziz());
    EXPECT_EQ(controller->stateStack(), std::vector<int>{CaptureViewStateRecord});
    ASSERT_TRUE(runUntil([&] { return temporaryFiles() == before; })) << temporaryFiles().join(",").toStdString();
    EXPECT_FALSE(QFileInfo::exists(cineMovie));
    EXPECT_TRUE(appData->cinemagraphs().empty());

    // Save to camera roll: the movie goes to the album, nothing stays behind.
    advance(0.5);
    ASSERT_TRUE(runUntil([this] { return controller->camera()->isRunning() || !controller->camera()->device().isBusy(); }));
    controller->applicationDidBecomeActive();
    ASSERT_TRUE(runUntil([this] { return controller->camera()->isRunning(); }));
    recordClip(1.0);
    controller->didCancelSoundFilterController(*controller->soundFilterController());
    advance(0.3);
    tapAlertButton(*controller->deleteAlert(), 2);
    ASSERT_TRUE(runUntil([&] { return services::PhotoAlbum::assets(QStringLiteral("Camera Roll")).size() == 1; }));
    ASSERT_TRUE(runUntil([&] { return temporaryFiles() == before; })) << temporaryFiles().join(",").toStdString();

    // The controller's end deletes what it still holds.
    advance(0.5);   // the editor slides away
    controller->applicationDidBecomeActive();
    ASSERT_TRUE(runUntil([this] { return controller->camera()->isRunning(); }));
    holdRecordButton();
    runFor(0.5);
    releaseRecordButton();
    ASSERT_EQ(controller->recordingState(), 2) << "the record button took no finger";
    window->setRootViewController(nullptr);
    navigation.reset();
    controller.reset();
    ASSERT_TRUE(runUntil([&] { return temporaryFiles() == before; })) << temporaryFiles().join(",").toStdString();
}

TEST_F(RecordScreenTest, FinishingAddsTheCineAndSavesToTheAlbumOnlyWhenAsked)
{
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save);
        interfaceState->setSaveOriginalCinesToCamera(save);
        const size_t albumBefore = services::PhotoAlbum::assets(QStringLiteral("Camera Roll")).size();
        presentCapture();
        struct Owner : IPhoneCaptureControllerDelegate {
            std::shared_ptr<Rezuraviziz> completed;
            int freed = 0;
            void didCompleteCaptureController(IPhoneCaptureController&, const std::shared_ptr<Rezuraviziz>& cine) override { completed = cine; }
            void requiresAllAvailableRessources(IPhoneCaptureController&) override { ++freed; }
        };
        auto owner = std::make_shared<Owner>();
        controller->setDelegate(owner);
        recordClip(1.0);
        EXPECT_EQ(owner->freed, 1);
        EXPECT_EQ(controller->stateStack(), std::vector<int>({0, 4}));
        controller->didCompleteSoundFilterController(*controller->soundFilterController());
        EXPECT_EQ(controller->viewState(), CaptureViewStateShare);
        ASSERT_TRUE(controller->shareController());
        if (save) {
            ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("ShareStandIn.png"))));
        }
        controller->didShareDone(*controller->shareController());
        ASSERT_TRUE(owner->completed);
        EXPECT_EQ(owner->completed->shareState(), RezuravizizShareState(4));
        EXPECT_EQ(appData->cinemagraphs().size(), save ? 2u : 1u);
        const size_t expected = albumBefore + (save ? 2 : 0);
        ASSERT_TRUE(runUntil([&] { return services::PhotoAlbum::assets(QStringLiteral("Camera Roll")).size() == expected; }));
        processEvents();
        EXPECT_EQ(services::PhotoAlbum::assets(QStringLiteral("Camera Roll")).size(), expected);
        window->setRootViewController(nullptr);
        navigation.reset();
        controller.reset();
    }
}


// Next keeps the rendered movie in Documents before the share screen opens. When it cannot be written there (a
// full disk, a place that refuses it), the user hears why and stays in the editor with the work as it was; Next
// goes on once the movie can be kept, and the cine's upload has its movie.
TEST_F(RecordScreenTest, NextThatCannotKeepTheMovieSaysWhyAndStaysInTheEditor)
{
    struct Case {
        const char* name;
        bool fullDisk;
        const char* says;
    };
    const RealEditor realEditor;
    // The full disk last: where no small file system can be mounted, its case skips the rest of the test.
    for (const Case& c : {Case {"a refused write", false, "could not be saved"}, Case {"a full disk", true, "not enough free space"}}) {
        SCOPED_TRACE(c.name);
        presentCapture();
        recordClip(1.0);
        auto editor = std::dynamic_pointer_cast<SoundFilterController>(controller->soundFilterController()->viewController());
        ASSERT_TRUE(editor);
        ASSERT_TRUE(runUntil([&] { return editor->isFinalMovieReady(); }, 120));
        const auto cine = controller->rezuraviziz();
        ASSERT_TRUE(cine);
        const QString kept = cine->finalMovieFilePath();

        std::optional<SmallFileSystem> disk;
        if (c.fullDisk) {
            disk.emplace(4, MivoGetDocumentsDirectory());
            if (!disk->mounted())
                GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk->error() << "); the full-disk case needs it";
            disk->fill();
        } else {
            ASSERT_TRUE(QDir().mkpath(kept));   // a folder where the movie goes: the copy is refused
        }
        const auto tapNext = [&] {
            const auto item = editor->navigationItem().rightBarButtonItem();
            ASSERT_TRUE(item && item->customView() && !item->customView()->subviews().empty());
            const kit::View& next = *item->customView()->subviews().front();
            const QPointF at = fingerDownOn(next, next.bounds().center(), 2);
            advance(0.05);
            window->touchEnded(2, at);
            advance(0.5);
        };
        tapNext();
        ASSERT_TRUE(controller->failureAlert());
        EXPECT_EQ(controller->failureAlert()->title(), QStringLiteral("Cine Not Saved"));
        EXPECT_NE(controller->failureAlert()->message().indexOf(QLatin1String(c.says)), -1)
            << controller->failureAlert()->message().toStdString();
        EXPECT_FALSE(controller->shareController()) << "the share screen opened for a cine that has no movie to upload";
        EXPECT_EQ(controller->viewState(), CaptureViewStateEditor);
        EXPECT_EQ(service.requests("upload").size(), 0u);
        advance(0.3);
        tapAlertButton(*controller->failureAlert(), 0);

        if (disk)
            disk->makeRoom();
        else
            ASSERT_TRUE(QDir(kept).removeRecursively());
        tapNext();
        ASSERT_TRUE(controller->shareController());
        EXPECT_TRUE(QFileInfo(kept).isFile());
        EXPECT_GT(QFileInfo(kept).size(), 0);
        window->setRootViewController(nullptr);
        navigation.reset();
        controller.reset();
        disk.reset();
    }
}


// A recording that could not be written is told on the record screen with its reason: the editor does not open on it
// and nothing of it is kept. Alike when the recorder cannot write it (the whole home folder full) and when the cine
// cannot keep its copy (only Documents full). Once there is room again, the next recording reaches the editor.
TEST_F(RecordScreenTest, ARecordingThatCouldNotBeWrittenIsToldOnTheRecordScreen)
{
    struct Case {
        const char* name;
        bool wholeHome;
    };
    const RealEditor realEditor;
    for (const Case& c : {Case {"the home folder full", true}, Case {"Documents full", false}}) {
        SCOPED_TRACE(c.name);
        SmallFileSystem disk(8, c.wholeHome ? home() : MivoGetDocumentsDirectory());
        if (!disk.mounted())
            GTEST_SKIP() << "a small tmpfs cannot be mounted here (" << disk.error() << "); the full-disk test needs it";
        remakeAppFolders();
        presentCapture();
        disk.fill();
        const QDir documents(MivoGetDocumentsDirectory());
        const QStringList temporaryBefore = temporaryFiles();
        const QStringList documentsBefore = documents.entryList(QDir::Files);

        holdRecordButton();
        runFor(1.0);
        releaseRecordButton();
        tapBarButton(controller->navigationItem().rightBarButtonItem());
        ASSERT_TRUE(runUntil([&] { advance(0.05); return controller->failureAlert() && !controller->isCompletingRecordingSession(); }, 60))
            << "the lost recording was not told";
        EXPECT_EQ(controller->failureAlert()->title(), QStringLiteral("Recording Not Saved"));
        EXPECT_NE(controller->failureAlert()->message().indexOf(QLatin1String("No space left on device")), -1)
            << controller->failureAlert()->message().toStdString();
        advance(0.5);
        EXPECT_EQ(controller->stateStack(), std::vector<int>{CaptureViewStateRecord});
        EXPECT_EQ(navigation->topViewController(), controller.get()) << "the editor opened on a movie that was not written";
        EXPECT_FALSE(controller->rezuraviziz());
        EXPECT_TRUE(appData->cinemagraphs().empty());
        EXPECT_EQ(temporaryFiles(), temporaryBefore);
        EXPECT_EQ(documents.entryList(QDir::Files), documentsBefore);
        tapAlertButton(*controller->failureAlert(), 0);
        ASSERT_TRUE(runUntil([&] { return controller->camera()->isRunning(); })) << "the camera did not come back";

        disk.makeRoom();
        recordClip(1.0);
        const auto cine = controller->rezuraviziz();
        ASSERT_TRUE(cine);
        EXPECT_GT(QFileInfo(cine->movieFilePath()).size(), 0);
        EXPECT_EQ(controller->viewState(), CaptureViewStateEditor);
        window->setRootViewController(nullptr);
        navigation.reset();
        controller.reset();
        appData->cancelRezuravizizCreation(cine);
    }
}

// A cine finished while the service is away is kept and goes up once the service is back, without a word; one
// the service refuses looks published in the feeds though it is not: the user hears that once, however often
// the sync tries again.
TEST_F(RecordScreenTest, ACineFinishedWhileTheServiceIsAwayGoesUpLaterAndARefusalIsToldOnce)
{
    ScopedDrawnPrompts prompts;
    service.route("new", FakeReply::drop());
    presentCapture();
    recordClip(1.0);
    const auto cine = controller->rezuraviziz();
    ASSERT_TRUE(cine);
    // (A dropped connection may be tried twice by the network layer: each try here counts the calls made since.)
    const auto triedAgain = [&](qsizetype& sent) {
        const bool tried = runUntil([&] { return service.requests("new").size() > sent && !appData->isRezuravizizSyncing(cine); });
        sent = service.requests("new").size();
        return tried;
    };
    qsizetype sent = 0;
    ASSERT_TRUE(triedAgain(sent));

    controller->didCompleteSoundFilterController(*controller->soundFilterController());
    ASSERT_TRUE(controller->shareController());
    controller->didShareDone(*controller->shareController());
    ASSERT_TRUE(triedAgain(sent));
    appData->syncRezuravizizsIfNecessary();
    ASSERT_TRUE(triedAgain(sent));
    EXPECT_TRUE(prompts->prompts.empty()) << "the service cannot be reached: the cine is kept and sent again";

    service.route("new", {500, "{}"});
    appData->syncRezuravizizsIfNecessary();
    ASSERT_TRUE(triedAgain(sent));
    ASSERT_EQ(prompts->prompts.size(), 1u);
    EXPECT_EQ(prompts->prompts.front().title, QStringLiteral("Cine Not Uploaded Yet"));
    EXPECT_NE(prompts->prompts.front().message.indexOf(QLatin1String("status 500")), -1);
    EXPECT_NE(prompts->prompts.front().message.indexOf(QLatin1String("kept here")), -1);
    ASSERT_NO_FATAL_FAILURE(prompts.tap(QStringLiteral("OK")));
    appData->syncRezuravizizsIfNecessary();
    ASSERT_TRUE(triedAgain(sent));
    EXPECT_EQ(prompts->prompts.size(), 1u) << "the next tries say nothing more";

    // The service takes it: the cine goes up with its movie at the next sync.
    service.route("new", {200, R"({"kelmora":{"id":"c77"}})"});
    service.route("upload", {200, R"({"kelmora":{"id":"c77","path":"public/uploads/c77.mov"}})"});
    service.route("update", {200, R"({"kelmora":{"id":"c77"}})"});
    appData->syncRezuravizizsIfNecessary();
    ASSERT_TRUE(runUntil([&] { return cine->syncState() == RezuravizizSyncState::Synced; }));
    EXPECT_EQ(service.requests("upload").size(), 1u);
    EXPECT_EQ(prompts->prompts.size(), 1u);
}

// The upload starts when the editor is done, before the share screen's Done. A creation given up on the share
// screen (another movie handed in while it shows) must not stay on the service, where the feeds show it as
// published: its upload stops, the service is told to delete it, and its files go.
TEST_F(RecordScreenTest, ACineGivenUpOnTheShareScreenIsTakenOffTheService)
{
    service.route("new", {200, R"({"kelmora":{"id":"c88"}})"});
    service.route("upload", FakeReply::hold(200, R"({"kelmora":{"id":"c88","path":"public/uploads/c88.mov"}})"));
    service.route("update", {200, R"({"kelmora":{"id":"c88"}})"});
    service.route("delete", {200, "{}"});
    const RealEditor realEditor;
    auto workflow = CaptureWorkflow::make();
    controller = workflow->controller();
    navigation = MivoCreateStyledNavigationController(controller);
    window->setRootViewController(navigation);
    processEvents();
    ASSERT_TRUE(runUntil([this] { return controller->camera() && controller->camera()->isRunning(); }));
    advance(0.5);
    const auto tapNext = [&](kit::ViewController& screen) {
        const auto item = screen.navigationItem().rightBarButtonItem();
        ASSERT_TRUE(item && item->customView() && !item->customView()->subviews().empty());
        tapCentreOf(*item->customView()->subviews().front());
        advance(0.5);
    };

    EXPECT_FALSE(workflow->hasCreationInProgress()) << "nothing recorded yet";
    holdRecordButton();
    runFor(1.0);
    releaseRecordButton();
    EXPECT_TRUE(workflow->hasCreationInProgress()) << "a paused recording";
    tapNext(*controller);
    ASSERT_TRUE(runUntil([&] { return controller->rezuraviziz() && !controller->rezuraviziz()->objectId().isEmpty()
                                      && service.requests("new").size() == 1; }, 60));
    const auto cine = controller->rezuraviziz();
    auto editor = std::dynamic_pointer_cast<SoundFilterController>(controller->soundFilterController()->viewController());
    ASSERT_TRUE(editor);
    ASSERT_TRUE(runUntil([&] { return editor->isFinalMovieReady(); }, 120));
    tapNext(*editor);
    ASSERT_TRUE(controller->shareController());
    EXPECT_TRUE(workflow->hasCreationInProgress()) << "a cine on the share screen";
    ASSERT_TRUE(runUntil([&] { return service.pending("upload") == 1; }));
    const QString movie = cine->movieFilePath(), finalMovie = cine->finalMovieFilePath();
    EXPECT_TRUE(QFileInfo::exists(finalMovie));

    workflow->cancelCreation();
    ASSERT_TRUE(runUntil([&] { return service.requests("delete").size() == 1; })) << "the service keeps the cine";
    EXPECT_EQ(service.requests("delete").front().fields.value(QStringLiteral("kelmora_id")), QStringLiteral("c88"));
    service.release("upload");
    ASSERT_TRUE(runUntil([&] { return service.pending() == 0 && appData->cinemagraphsToDelete().empty(); }));
    settle();
    EXPECT_TRUE(service.requests("update").isEmpty()) << "the given-up cine was published after all";
    EXPECT_FALSE(appData->isRezuravizizSyncing(cine));
    EXPECT_FALSE(QFileInfo::exists(movie));
    EXPECT_FALSE(QFileInfo::exists(finalMovie));
    EXPECT_TRUE(appData->cinemagraphs().empty());
}

// "Save to camera roll" is the user's way to keep the recording: when the album cannot take it, the recording
// stays where it was, the user hears so, and a later save goes through.
TEST_F(RecordScreenTest, ASaveToTheCameraRollThatFailsKeepsTheRecordingAndSaysSo)
{
    presentCapture();
    holdRecordButton();
    runFor(1.0);
    releaseRecordButton();
    tapBarAt(rightBarButton);   // Next
    ASSERT_TRUE(runUntil([this] { return controller->rezuraviziz() != nullptr; }, 60));
    advance(0.5);
    const auto cine = controller->rezuraviziz();
    const QStringList recorded = temporaryFiles();
    ASSERT_FALSE(recorded.isEmpty());
    // The album's folder cannot be made: a file holds its place.
    const QString albumFolder = MivoGetDocumentsDirectory() + QStringLiteral("/PhotoAlbum");
    ASSERT_FALSE(QFileInfo::exists(albumFolder));
    QFile blocker(albumFolder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    tapBarAt(leftBarButton);   // the editor's Back asks to delete or save
    ASSERT_TRUE(controller->deleteAlert() && controller->deleteAlert()->isVisible());
    advance(0.3);
    tapAlertButton(*controller->deleteAlert(), 2);
    ASSERT_TRUE(runUntil([this] { return controller->failureAlert() != nullptr; })) << "the failed save went unsaid";
    EXPECT_EQ(controller->failureAlert()->title(), QStringLiteral("Video Not Saved"));
    EXPECT_EQ(controller->viewState(), CaptureViewStateEditor);
    EXPECT_EQ(controller->rezuraviziz(), cine);
    EXPECT_EQ(temporaryFiles(), recorded) << "the recording was deleted although it was not saved";
    EXPECT_TRUE(QFileInfo::exists(cine->movieFilePath()));
    advance(0.3);
    tapAlertButton(*controller->failureAlert(), 0);

    ASSERT_TRUE(QFile::remove(albumFolder));
    tapBarAt(leftBarButton);
    ASSERT_TRUE(controller->deleteAlert() && controller->deleteAlert()->isVisible());
    advance(0.3);
    tapAlertButton(*controller->deleteAlert(), 2);
    ASSERT_TRUE(runUntil([&] { return controller->viewState() == CaptureViewStateRecord; }));
    EXPECT_EQ(services::PhotoAlbum::assets(QStringLiteral("Camera Roll")).size(), 1u);
    ASSERT_TRUE(runUntil([&] { return temporaryFiles().isEmpty(); })) << temporaryFiles().join(",").toStdString();
}

}

#include "rezuraviziz/creation/VideoPreviewControls.h"

namespace {

class MarkRecorder final : public VideoPreviewControlsDelegate {
public:
    void didSetFocusAtPoint(QPointF point, VideoPreviewControls&) override { calls.push_back({"focus", point}); }
    void didSetExposureAtPoint(QPointF point, VideoPreviewControls&) override { calls.push_back({"exposure", point}); }
    void didStartRecordingForControls(VideoPreviewControls&) override {}
    void didStopRecordingForControls(VideoPreviewControls&) override {}
    void didDiscardCine(VideoPreviewControls&) override {}
    std::vector<std::pair<QString, QPointF>> calls;
};

// Where the record screen allows them, taps place the focus and exposure marks: one mark for both, split in two
// by a tap on its corner; a mark dragged reports where it was let go; all go 2 s after the last touch.
TEST_F(CreationTest, FocusAndExposureMarksFollowTapsAndDrags)
{
    auto controls = VideoPreviewControls::controlsWithPreviewLayer(nullptr);
    auto marks = std::make_shared<MarkRecorder>();
    controls->setDelegate(marks);
    window->addSubview(controls);
    window->layoutIfNeeded();
    const auto at = [&](QPointF point) { return controls->convertPointToView(point, nullptr); };
    using Calls = std::vector<std::pair<QString, QPointF>>;

    tapInside(*controls, QPointF(100, 150));
    EXPECT_EQ(controls->viewState(), 1);
    EXPECT_EQ(marks->calls, (Calls{{"focus", {100, 150}}, {"exposure", {100, 150}}}));
    advance(0.1);
    EXPECT_EQ(controls->combinedExposureFocusView()->transform(), QTransform()) << "the mark settles to its size";

    // The corner of the combined mark (its bottom right is at 135, 185) splits it: focus stays, exposure goes
    // where the finger was.
    marks->calls.clear();
    tapInside(*controls, QPointF(150, 200));
    EXPECT_EQ(controls->viewState(), 2);
    EXPECT_EQ(marks->calls, (Calls{{"exposure", {150, 200}}, {"focus", {100, 150}}}));
    advance(3.0);
    EXPECT_EQ(controls->viewState(), 2) << "split marks wait for the next touch";

    // The exposure mark dragged with one finger reports where it is let go.
    marks->calls.clear();
    fingerDownOn(*controls, QPointF(150, 200), 1);
    for (int step = 1; step <= 10; ++step) {
        advance(0.016);
        window->touchMoved(1, at(QPointF(150 + 5 * step, 200 + 4 * step)));
    }
    window->touchEnded(1, at(QPointF(200, 240)));
    ASSERT_FALSE(marks->calls.empty());
    EXPECT_EQ(marks->calls.back(), (std::pair<QString, QPointF>{"exposure", {200, 240}}));
    EXPECT_EQ(controls->viewState(), 2);
    advance(1.9);
    EXPECT_EQ(controls->viewState(), 2);
    advance(0.2);
    EXPECT_EQ(controls->viewState(), 0) << "2 s after the drag the marks go";
}

}
