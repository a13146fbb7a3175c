#pragma once

#include "rezuraviziz/creation/SoundFilterController.h"

// The editor's filter strip, mask and loop tool bars and effects tab bar, each reporting to the editor.
EditorToolbarViews makeEditorToolbars(SoundFilterController& editor);
