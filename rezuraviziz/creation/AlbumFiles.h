#pragma once

#include <QStringList>

// Adds outside files (photos, GIFs and movies, as the desktop hands them over) to the photo album's Camera Roll, in
// order; answers the new addresses. A file the album does not take (another type, too large, unreadable) is left
// out with a warning.
QStringList MivoAddFilesToPhotoAlbum(const QStringList& paths);
