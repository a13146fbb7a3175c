/*
 * Keeps one blocking overlay in two function-local statics: the overlay view and its progress bar.
 * Every show, update, hide and getter here reads them. A show goes through addOverlay, which
 * refuses while an overlay exists, so shows never stack. Hide empties both statics, and only after
 * that can the next show add an overlay.
 */
#include "rezuraviziz/foundation/MivoBusyOverlay.h"

#include "platform/kit/ProgressHud.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"

namespace {

std::shared_ptr<kit::View>& overlayView()
{
    static std::shared_ptr<kit::View> view;
    return view;
}

std::shared_ptr<kit::ProgressView>& progressView()
{
    static std::shared_ptr<kit::ProgressView> view;
    return view;
}

// Steps common to both kinds: nothing while shown, else a black overlay of that alpha over the key window.
std::shared_ptr<kit::Window> addOverlay(double alpha)
{
    // A second show while an overlay is up gets nullptr here, so its caller adds no HUD and no bar
    // either.
    if (overlayView())
        return nullptr;
    kit::ProgressHud::dismiss(false);
    auto window = kit::Window::keyWindow();
    // Without a key window nothing is added and the statics stay empty, so the overlay counts as
    // not shown.
    if (!window)
        return nullptr;
    overlayView() = kit::View::make(window->bounds());
    overlayView()->setBackgroundColor(QColor::fromRgbF(0, 0, 0, alpha));
    window->addSubview(overlayView());
    return window;
}

}

bool MivoIsBlockingOverlayShown()
{
    return overlayView() != nullptr;
}

void MivoShowBlockingOverlay(bool showHud, bool translucent)
{
    auto window = addOverlay(translucent ? 0.3 : 1.0);
    if (!window)
        return;
    if (showHud)
        kit::ProgressHud::showInView(window.get(), MivoGetLocalizedText(94));
    const kit::EdgeInsets caps {1, 5, 1, 5};
    const kit::Image fill = kit::Image::named(QStringLiteral("CineCellAssets/LoadProgress.png")).resizable(caps);
    const kit::Image track = kit::Image::named(QStringLiteral("CineCellAssets/LoadBase.png")).resizable(caps);
    const double height = fill.size().height();
    // The bar's top is the window height minus this margin minus the fill image's height, so the
    // bar's bottom sits margin points above the window's bottom edge.
    const double margin = MivoDeviceClass() == 3 || MivoDeviceClass() == 10 ? 98 : 77;
    auto bar = kit::ProgressView::make(QRectF(0, window->bounds().height() - margin - height, window->bounds().width(), height));
    bar->setProgressImage(fill);
    bar->setTrackImage(track);
    bar->setClipsToBounds(true);
    bar->setCornerRadius(6);
    // The bar stays invisible until MivoSetBusyOverlayProgress sets alpha 1.
    bar->setAlpha(0);
    window->addSubview(bar);
    progressView() = bar;
}

void MivoShowBusyOverlay()
{
    MivoShowBlockingOverlay(true, true);
}

void MivoShowTransparentBlockingOverlay()
{
    addOverlay(0.0);
}

void MivoSetBusyOverlayProgress(float progress)
{
    if (!progressView())
        return;
    progressView()->setProgress(progress);
    progressView()->setAlpha(1);
}

void MivoHideBlockingOverlay()
{
    if (!overlayView())
        return;
    overlayView()->removeFromSuperview();
    if (progressView())
        progressView()->removeFromSuperview();
    kit::ProgressHud::dismiss(true);
    // The statics are emptied last, so MivoIsBlockingOverlayShown turns false and the next show is
    // accepted.
    overlayView().reset();
    progressView().reset();
}

void MivoHideBusyOverlay()
{
    MivoHideBlockingOverlay();
}

std::shared_ptr<kit::View> MivoGetBlockingOverlayView()
{
    return overlayView();
}

std::shared_ptr<kit::ProgressView> MivoGetBusyOverlayProgressView()
{
    return progressView();
}
