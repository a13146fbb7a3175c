#pragma once

#include <QLoggingCategory>
#include <QString>

// What the files of the effects editor (SoundFilterController) share.

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

namespace soundfilter {

// Whether the user went through the first-time tutorial (no interface state counts as done).
bool tutorialCompleted();

}
