#pragma once

// The tools of the effects tab bar, in the order of its tabs and of the editor's tool bars.
enum EditToolType : int {
    EditToolSpeed = 0,
    EditToolLoop = 1,
    EditToolMask = 2,
    EditToolTrim = 3,
};

// 0 editing; 2 finishing: Next waits for the next final movie.
enum EditorState : int {
    EditorStateEditing = 0,
    EditorStateFinishing = 2,
};

// Which tool panel the editor shows.
enum EditorViewMode : int {
    EditorViewModeFilter = 0,
    EditorViewModeEffects = 1,
};

// The height of every tool bar of the editor, in points (ToolbarBase::defaultHeight).
constexpr double kEditorToolbarHeight = 66.0;

// The duration factor of a speed slider position (0 to 1): 0.5 is the movie's own speed, below it slower
// (up to 10 times as long), above it faster (down to a fifth).
inline double MivoSpeedFactorForSliderValue(double s)
{
    return s <= 0.5 ? 1.0 / (1.8 * s + 0.1) : 1.0 / (8.0 * s - 3.0);
}
