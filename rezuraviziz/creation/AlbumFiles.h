#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Why an outside file cannot join the photo album, empty when it can: it must be a regular file (not a folder,
// device or pipe) no larger than the album takes, named as a photo, GIF or movie and readable as one. Reads
// only the file's headers (a movie's are probed), never blocks on a pipe; any thread.
QString MivoAlbumFileProblem(const QString& path);

// Adds outside files (photos, GIFs and movies, as the desktop hands them over) to the photo album's Camera Roll, in
// order; answers the new addresses. A file the album does not take is left out with a warning that says why.
// Blocks while it copies: for files the user has just chosen.
QStringList MivoAddFilesToPhotoAlbum(const QStringList& paths);

// The same off the main thread; `done` runs on the main thread with the new addresses and, for each file left
// out, "<path>: <why>".
void MivoAddFilesToPhotoAlbumInBackground(const QStringList& paths,
                                          std::function<void(const QStringList& added, const QStringList& refused)> done);
