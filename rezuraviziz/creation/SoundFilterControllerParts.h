#pragma once

#include <QLoggingCategory>
#include <QString>

#include <memory>

class CinePlayer;

// What the files of the effects editor (SoundFilterController) share.

Q_DECLARE_LOGGING_CATEGORY(lcEditor)

namespace soundfilter {

// Whether the user went through the first-time tutorial (no interface state counts as done).
bool tutorialCompleted();

// Stops a preview and deletes its copy of the movie.
void dropPreviewPlayer(std::shared_ptr<CinePlayer>& preview, QString& copy);

}
