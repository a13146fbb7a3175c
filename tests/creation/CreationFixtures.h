#pragma once

#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/creation/CreationScreens.h"
#include "rezuraviziz/creation/IPhoneCaptureController.h"
#include "rezuraviziz/model/AppData.h"
#include "rezuraviziz/appstate/InterfaceState.h"
#include "tests/support/AppTest.h"
#include "tests/support/FakeService.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class SelectedImagesViewController;
namespace kit {
class BarButtonItem;
}

// Makes the app's folders again (temporary, documents, caches): for a test that has put a new file system over the
// app's home folder.
void remakeAppFolders();

// Taps one of the app's bar buttons (a custom button inside the item's view) through its window.
void tapBarButton(const std::shared_ptr<kit::BarButtonItem>& item);

// Taps the photo at index on the review of the chosen photos and, once its sheet has risen (advance moves the
// clock), the sheet's button at sheetButton.
void answerReviewedPhoto(SelectedImagesViewController& review, int index, int sheetButton,
                         const std::function<void(double)>& advance);

// The real editor, whose render is a movie of the temporary folder, while it lives; the tests after keep the
// stand-in.
struct RealEditor {
    RealEditor();
    ~RealEditor() { MivoSetCreationScreens(standIns); }
    const CreationScreens standIns = MivoGetCreationScreens();
};

// The creation workflow on the synthetic camera: a fresh home, the fake clock, AppData talking to a loopback
// fake service, and a phone-sized window to show the screens in.
class CreationTest : public AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The files in the app's temporary folder, by name.
    static QStringList temporaryFiles();
    static QString pngPath(const QString& name);

    // Shows a new capture controller in a styled navigation controller and waits for its camera to run.
    void presentCapture();
    // Moves the fake clock in camera-frame steps, so each tick sees the time it is due at.
    void runFor(double seconds);
    // The centre of a view in window coordinates.
    QPointF centreOf(const kit::View& view) const;
    // A tap at a place of the navigation bar (leftBarButton, rightBarButton), which must land on a button the bar
    // shows there.
    void tapBarAt(const QPointF& point);
    // Where the styled bar shows its left and right buttons, in the window.
    static constexpr QPointF leftBarButton{40, 22}, rightBarButton{283, 22};
    // Taps the record screen's import button, lets its sheet rise and taps the sheet's button at sheetButton.
    void tapImportSheetButton(int sheetButton);
    void holdRecordButton();
    void releaseRecordButton();

    FakeService service;
    std::optional<ScopedSetting> serviceUrl;
    std::optional<ScopedSetting> cameraSetting;
    std::shared_ptr<AppData> appData;
    std::shared_ptr<InterfaceState> interfaceState;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<IPhoneCaptureController> controller;
    std::shared_ptr<kit::NavigationController> navigation;
};
