#pragma once

#include "platform/kit/ProgressView.h"
#include "platform/kit/View.h"

#include <memory>

// The one full-window overlay that swallows every touch while the app waits: the busy kind (translucent black,
// the progress HUD with "Please wait" and a thin progress bar that shows once progress is set) or the
// transparent kind (touches only). The first show decides the kind until it is hidden. It covers the key
// window. Main thread only.
bool MivoIsBlockingOverlayShown();
void MivoShowBlockingOverlay(bool showHud, bool translucent);
void MivoShowBusyOverlay();
void MivoShowTransparentBlockingOverlay();
// Shows the bar at progress (0 to 1); nothing without a bar.
void MivoSetBusyOverlayProgress(float progress);
void MivoHideBlockingOverlay();
void MivoHideBusyOverlay();

// The overlay and its bar while shown, else nullptr.
std::shared_ptr<kit::View> MivoGetBlockingOverlayView();
std::shared_ptr<kit::ProgressView> MivoGetBusyOverlayProgressView();
