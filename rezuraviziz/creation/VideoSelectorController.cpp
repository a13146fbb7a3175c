/*
 * Drives the clip screen. It builds the selector view for an imported movie, puts Cancel and Next
 * into the navigation bar and shows the trim tutorial once. On Next it writes the selected range
 * to a new movie on a background queue, then reports the file path to its delegate. The controller
 * is also the selector view's delegate, so any change to the selection dismisses the tutorial.
 * m_exporting lets only one export run at a time. The last export's path and asset serial are kept
 * so that pressing Next again on an unchanged selection reuses the earlier file. Button actions
 * and background work hold the controller only weakly.
 */
#include "rezuraviziz/creation/VideoSelectorController.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/Animation.h"
#include "platform/kit/Image.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "platform/media/MovieExport.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/appstate/AppHost.h"

#include <QDir>
#include <QFile>

std::shared_ptr<VideoSelectorController> VideoSelectorController::controllerWithAsset(const QString& moviePath, float selectionLengthSeconds,
                                                                                      const QTransform& transform)
{
    // Built with new because the constructor is private, then wrapped at once so that self() and
    // the weak captures below have an owning shared_ptr.
    auto screen = std::shared_ptr<VideoSelectorController>(new VideoSelectorController());
    screen->setTitle(QStringLiteral("CLIP"));
    screen->m_moviePath = moviePath;
    screen->m_transform = transform;
    screen->m_selectorView = VideoSelectorView::selectorViewWithAsset(moviePath, selectionLengthSeconds, transform);
    screen->m_selectorView->setDelegate(std::static_pointer_cast<VideoSelectorViewDelegate>(screen));
    // The bar-button closures capture a weak reference, so the navigation item never keeps the
    // controller alive; a tap after it is gone does nothing.
    std::weak_ptr<VideoSelectorController> weak = screen;
    screen->navigationItem().setLeftBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(60), false, [weak] {
        if (auto self = weak.lock())
            self->didTapCancelButton();
    }));
    screen->navigationItem().setRightBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(MivoGetLocalizedText(92), true, [weak] {
        if (auto self = weak.lock())
            self->didTapDoneButton();
    }));
    return screen;
}

// Releases the selector's thumbnails and player even when the screen is torn down without going
// through Next.
VideoSelectorController::~VideoSelectorController()
{
    if (m_selectorView)
        m_selectorView->cleanup();
}

std::shared_ptr<VideoSelectorController> VideoSelectorController::self()
{
    // Works only because controllerWithAsset puts every controller under a shared_ptr.
    return std::static_pointer_cast<VideoSelectorController>(shared_from_this());
}

// The root view is the selector already built in controllerWithAsset, not a new view.
void VideoSelectorController::loadView() { setView(m_selectorView); }

void VideoSelectorController::viewWillAppear(bool)
{
    // setup reattaches the player and requests thumbnails on every appearance, which undoes the
    // cleanup that Next performs; the tutorial call after it shows nothing after the first time.
    m_selectorView->setup();
    m_selectorView->play();
    showOnBoardingInitial();
    if (auto app = MivoGetAppHost())
        app->trackEvent(MivoEventNewCreationClipScreen(), {});
}

void VideoSelectorController::assetChangedForVideoSelectorView(VideoSelectorView&) { dismissCurrentOnboardingView(); }

void VideoSelectorController::showOnBoardingInitial()
{
    // Once shown, the tutorial never comes back; without a loaded view there is no size for the
    // overlay to cover.
    if (m_didShowOnboarding || !view())
        return;
    const kit::Image image = kit::Image::named(MivoIsTallScreenDevice() ? QStringLiteral("DazudazUdiviz/OnBoarding/TutorialTrim.png")
                                                                        : QStringLiteral("DazudazUdiviz/OnBoarding/SmallerScreen/TutorialTrim.png"));
    // Any earlier overlay still attached is removed first, so at most one is present.
    if (m_currentOnboardingView)
        m_currentOnboardingView->removeFromSuperview();
    auto overlay = kit::ImageView::make(image);
    overlay->setFrame(QRectF(0, 0, view()->bounds().width(), view()->bounds().height()));
    overlay->setContentMode(kit::ContentMode::Center);
    // Black at 0.9 opacity; 0.9 × 255 truncates to an alpha of 229.
    overlay->setBackgroundColor(QColor(0, 0, 0, int(0.9 * 255)));
    overlay->setUserInteractionEnabled(true);
    // Starts transparent and fades in over 0.15 s below.
    overlay->setAlpha(0);
    std::weak_ptr<VideoSelectorController> weak = self();
    auto tap = kit::TapGestureRecognizer::make();
    tap->addAction([weak](kit::GestureRecognizer&) {
        if (auto self = weak.lock())
            self->dismissCurrentOnboardingView();
    }, weak);
    overlay->addGestureRecognizer(tap);
    // The overlay lies in the selector's own root, under the strip, which stays usable.
    auto root = m_selectorView->view() ? m_selectorView->view() : std::static_pointer_cast<kit::View>(m_selectorView);
    root->addSubview(overlay);
    if (auto bar = m_selectorView->framesBackgroundView())
        root->bringSubviewToFront(bar.get());
    m_currentOnboardingView = overlay;
    kit::animate(0.15, [overlay] { overlay->setAlpha(1); });
    // Set even if the user dismisses the overlay at once, so later appearances skip it.
    m_didShowOnboarding = true;
}

void VideoSelectorController::dismissCurrentOnboardingView()
{
    // Clearing the member before the fade makes a second call a no-op; the closures keep the
    // overlay alive until the 0.35 s fade ends and it is removed.
    auto overlay = std::exchange(m_currentOnboardingView, nullptr);
    if (!overlay)
        return;
    kit::animate(0.35, [overlay] { overlay->setAlpha(0); }, [overlay](bool) { overlay->removeFromSuperview(); });
}

void VideoSelectorController::didTapDoneButton()
{
    // Nothing until the first frame is there, and nothing while an export runs.
    if (m_selectorView->anchorFrame().isNull() || m_exporting)
        return;
    // Worked out on every Next, including when the earlier file is reused.
    m_selectionChanged = m_selectorView->firstFrameTime().value >= 6;
    // Playback stops and the selector drops its thumbnails and player before the export;
    // viewWillAppear's setup restores them if the screen shows again.
    m_selectorView->stop();
    m_selectorView->cleanup();
    dismissCurrentOnboardingView();
    const int serial = m_selectorView->editedAssetSerial();
    // Reuse needs the same edited-asset serial, a non-empty stored path and that file still on
    // disk. The stored serial is an empty optional until the first export, so the first Next
    // always exports.
    if (m_lastGeneratedSerial == serial && !m_lastGeneratedFilePath.isEmpty() && QFile::exists(m_lastGeneratedFilePath)) {
        // Keeps the controller alive through the delegate call, in case the delegate lets go of
        // it.
        auto keep = self();
        if (auto delegate = m_delegate.lock())
            delegate->didCompleteVideoSelectionNoChanges(*this, m_lastGeneratedFilePath);
        return;
    }
    // Set before the work is queued, so a second tap during the export returns at the guard above.
    m_exporting = true;
    MivoShowBusyOverlay();
    // The asset, serial and output path are copied into the task, so the background queue never
    // touches the view.
    const media::MovieAsset asset = m_selectorView->editedAsset();
    std::weak_ptr<VideoSelectorController> weak = self();
    const QString edited = QDir(MivoGetTempPath()).filePath(QStringLiteral("editedMovie001.mov"));
    base::dispatchGlobal([weak, asset, serial, edited] {
        // The clip goes to a new movie; a failed export is reported as "".
        QFile::remove(edited);
        QString clip = MivoGetUniqueTempMoviePath();
        if (!clip.isEmpty() && media::exportMovie(asset, clip)) {
            QFile::remove(clip);
            clip.clear();
        }
        // Results return on the main thread. If the controller has gone meanwhile, the busy
        // overlay is still hidden and any file written is deleted, since nothing is left to take
        // it.
        base::dispatchMain([weak, clip, serial] {
            auto self = weak.lock();
            if (!self) {
                MivoHideBusyOverlay();
                if (!clip.isEmpty())
                    QFile::remove(clip);
                return;
            }
            self->postExport(clip, serial);
        });
    });
}

void VideoSelectorController::postExport(const QString& path, int serial)
{
    // Path and serial are stored even when the path is empty; the emptiness check in
    // didTapDoneButton then keeps a failed export from ever being reused.
    m_exporting = false;
    m_lastGeneratedFilePath = path;
    m_lastGeneratedSerial = serial;
    auto keep = self();
    if (auto delegate = m_delegate.lock())
        delegate->didCompleteVideoSelection(*this, path);
    else if (!path.isEmpty())
        QFile::remove(path);
    // Hidden only after the delegate has been told, so the overlay covers its handling too.
    MivoHideBusyOverlay();
}

void VideoSelectorController::didTapCancelButton()
{
    // Cancel only stops playback; the selector is cleaned up later, in the destructor.
    m_selectorView->stop();
    auto keep = self();
    if (auto delegate = m_delegate.lock())
        delegate->didCancelVideoSelection(*this);
}
