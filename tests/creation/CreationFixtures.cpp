/*
 * Sets up and tears down the fixture of the creation tests and gives them helpers that press the
 * app's screens as a finger would. SetUp installs a fresh app state: test globals, service and
 * camera settings, app data and interface state reached through weak accessors, a synthetic camera
 * hook and a 320 by 480 key window. TearDown takes these down in close to reverse order, letting
 * pending bridge work, archive writes and queued events finish while the data still exists.
 */
#include "tests/creation/CreationFixtures.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/kit/AlertPresenter.h"
#include "platform/kit/BarButtonItem.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/Control.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/creation/EffectsEditor.h"
#include "rezuraviziz/creation/MivoCamera.h"
#include "rezuraviziz/creation/SelectedImagesViewController.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "tests/support/Tap.h"

#include <QCoreApplication>
#include <QDir>

void CreationTest::SetUp()
{
    AppTest::SetUp();
    MivoResetGlobalsForTesting();   // the temporary folder of this test's home
    serviceUrl.emplace("serviceUrl", service.baseUrl());
    cameraSetting.emplace("camera", QStringLiteral("synthetic"));
    appData = AppData::appDataWithSaveFileName("AppData");
    interfaceState = InterfaceState::stateWithSaveFileName("InterfaceState");
    MivoAppAccessors accessors;
    // The accessors hold only weak pointers, so the fixture alone keeps the data alive and, once
    // TearDown resets it, they return null rather than an old test's state.
    std::weak_ptr<AppData> weakData = appData;
    std::weak_ptr<InterfaceState> weakState = interfaceState;
    accessors.appData = [weakData] { return weakData.lock(); };
    accessors.currentUser = [weakData] {
        auto data = weakData.lock();
        return data ? data->user() : nullptr;
    };
    accessors.interfaceState = [weakState] { return weakState.lock(); };
    MivoSetAppAccessors(std::move(accessors));
    // Every camera the app makes during a test is synthetic.
    MivoInstallCameraHooks([] { return media::Camera::makeSynthetic(); });
    window = kit::Window::make(QRectF(0, 0, 320, 480));
    window->makeKeyWindow();
}

void CreationTest::TearDown()
{
    // Controllers and views go first, and the shared camera is stopped, before the window that
    // shows them is dropped.
    navigation.reset();
    controller.reset();
    kit::AlertPresenter::setShared(nullptr);   // an alert a test left up does not hold back the next test's
    if (auto camera = MivoGetSharedCamera())
        camera->stopRunning();
    window.reset();
    // Bridge work is cancelled and writes awaited before processEvents, so their last callbacks
    // run while appData and interfaceState still exist.
    if (appData)
        appData->appDataBridge()->cancellAll();
    base::ArchiveWriter::waitForWrites();
    processEvents();
    appData.reset();
    interfaceState.reset();
    MivoResetGlobalsForTesting();
    // cameraSetting and serviceUrl are reset only after the globals.
    cameraSetting.reset();
    serviceUrl.reset();
    AppTest::TearDown();
}

QStringList CreationTest::temporaryFiles()
{
    // Only file names, sorted by name, so two listings taken around a step compare equal when no
    // file was added or left behind.
    return QDir(MivoGetTempPath()).entryList(QDir::Files, QDir::Name);
}

QString CreationTest::pngPath(const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

void CreationTest::presentCapture()
{
    controller = IPhoneCaptureController::make();
    navigation = MivoCreateStyledNavigationController(controller);
    window->setRootViewController(navigation);
    processEvents();
    // The capture screen counts as ready only once its controller has a camera and that camera
    // runs.
    ASSERT_TRUE(runUntil([this] { return controller->camera() && controller->camera()->isRunning(); }));
    advance(0.5);   // any transition ends
}

void CreationTest::runFor(double seconds)
{
    const double step = 1.0 / 30.0;
    // The last step is cut short so the total is exact, and the 1e-9 keeps rounding from adding a
    // sliver: for 0.1 s three steps of 1/30 are taken and no fourth.
    for (double done = 0; done + 1e-9 < seconds; done += step)
        advance(std::min(step, seconds - done));
}

QPointF CreationTest::centreOf(const kit::View& view) const
{
    // Layout first so the bounds are current; a null target converts into window coordinates.
    window->layoutIfNeeded();
    return view.convertPointToView(view.bounds().center(), nullptr);
}

void CreationTest::tapBarAt(const QPointF& point)
{
    window->layoutIfNeeded();
    const auto hit = window->hitTest(point);
    const kit::View* button = hit.get();
    // From the hit view up to the first control, then from that control up to a navigation bar;
    // both must be found, so a point off a bar's buttons fails the test.
    while (button && !dynamic_cast<const kit::Control*>(button))
        button = button->superview();
    const kit::View* bar = button;
    while (bar && !dynamic_cast<const kit::NavigationBar*>(bar))
        bar = bar->superview();
    ASSERT_TRUE(button && bar) << "no button of a navigation bar lies at (" << point.x() << ", " << point.y() << ")";
    tapWindowPoint(point, *button);
}

void CreationTest::tapImportSheetButton(int sheetButton)
{
    tapCentreOf(*controller->videoPreviewControls()->importButton());
    ASSERT_TRUE(controller->importSheet()) << "the import button offers no sheet";
    // The sheet is given time to come in before its button is tapped.
    advance(0.5);
    tapAlertButton(*controller->importSheet(), sheetButton);
}

void CreationTest::holdRecordButton()
{
    const kit::View& record = *controller->captureToolbar()->recordButton();
    // Finger 1 stays down until releaseRecordButton lifts it at the button's centre.
    fingerDownOn(record, record.bounds().center(), 1);
}

void CreationTest::releaseRecordButton()
{
    window->touchEnded(1, centreOf(*controller->captureToolbar()->recordButton()));
}

void remakeAppFolders()
{
    MivoRecacheTempPath();
    QDir().mkpath(MivoGetDocumentsDirectory());
    QDir().mkpath(MivoGetCineCacheDirectory());
}

RealEditor::RealEditor() { MivoInstallEffectsEditor(); }

void tapBarButton(const std::shared_ptr<kit::BarButtonItem>& item)
{
    // The bar item's custom view must hold a control as its first subview, and that control is
    // tapped.
    ASSERT_TRUE(item && item->customView() && !item->customView()->subviews().empty());
    auto button = std::dynamic_pointer_cast<kit::Control>(item->customView()->subviews().front());
    ASSERT_TRUE(button);
    tapCentreOf(*button);
}

namespace {

// The thumbnail on the review that shows the photo at index, or nullptr while its row is not on show.
std::shared_ptr<kit::View> reviewedPhoto(SelectedImagesViewController& review, int index)
{
    const auto& rows = review.rows();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // rows holds the photo indices shown in each row; the photo's place in its row picks the
        // thumbnail.
        const auto slot = std::find(rows[row].begin(), rows[row].end(), index);
        if (slot == rows[row].end())
            continue;
        const auto cell = review.tableView()->cellForRowAtIndexPath(kit::IndexPath{0, int(row)});
        // A row off screen has no cell.
        if (!cell)
            return nullptr;
        // A row's thumbnails are tagged by their place in it, from 1.
        for (const auto& view : cell->contentView().subviews()) {
            if (view->tag() == int(slot - rows[row].begin()) + 1)
                return view;
        }
    }
    return nullptr;
}

}

// advance is passed in because this free function has no fixture; the half second lets the delete
// sheet appear before its button is tapped.
void answerReviewedPhoto(SelectedImagesViewController& review, int index, int sheetButton,
                         const std::function<void(double)>& advance)
{
    const auto photo = reviewedPhoto(review, index);
    ASSERT_TRUE(photo) << "photo " << index << " is not on the review";
    tapCentreOf(*photo);
    ASSERT_TRUE(review.deleteSheet());
    advance(0.5);
    tapAlertButton(*review.deleteSheet(), sheetButton);
}
