#pragma once

#include "rezuraviziz/creation/SoundFilterController.h"

// Plain tool bars for the editor's filter, mask, loop and tab roles, used while the capture workflow installs
// none of its own: rows of titled buttons that report to the editor as the real tool bars do.
EditorToolbarViews makeEditorStandInToolbars(SoundFilterController& editor);
