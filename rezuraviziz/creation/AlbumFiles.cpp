/*
 * Checks outside files before they join the photo album, then adds them. MivoAlbumFileProblem
 * looks at the file's type, size, suffix and readable content, and returns a reason or an empty
 * string. addFiles runs that check on each path in order before copying it with
 * PhotoAlbum::addFile. The blocking entry point returns only the added addresses. The background
 * one runs the same loop on a global queue and hands both lists to the main thread.
 */
#include "rezuraviziz/creation/AlbumFiles.h"

#include "platform/base/Dispatch.h"
#include "platform/media/MovieInfo.h"
#include "platform/services/PhotoAlbum.h"

#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(lcAlbumFiles, "kelmora.creation.albumfiles")

namespace {

// Adds the files one by one; answers the new addresses and what was left out.
std::pair<QStringList, QStringList> addFiles(const QStringList& paths)
{
    QStringList added, refused;
    for (const QString& path : paths) {
        QString problem = MivoAlbumFileProblem(path);
        QString url;
        if (problem.isEmpty()) {
            url = services::PhotoAlbum::addFile(path);
            // An empty address from addFile counts as a failed copy, so a file that passed the
            // check can still be refused.
            if (url.isEmpty())
                problem = QStringLiteral("it could not be copied into the album");
        }
        if (problem.isEmpty()) {
            added << url;
        } else {
            qCWarning(lcAlbumFiles).noquote() << "not added to the photo album:" << path << "-" << problem;
            refused << QStringLiteral("%1: %2").arg(path, problem);
        }
    }
    return {added, refused};
}

}

QString MivoAlbumFileProblem(const QString& path)
{
    // stat, not open: opening a pipe would wait for a writer.
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("there is no such file");
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("it is not a regular file");
    // st_size is in bytes, so the limit is compared in bytes; the shift turns it into whole
    // megabytes for the message, e.g. 52428800 >> 20 gives 50.
    if (status.st_size > services::PhotoAlbum::maximumFileSize)
        return QStringLiteral("it is larger than %1 MB").arg(services::PhotoAlbum::maximumFileSize >> 20);
    const QString suffix = path.section(QLatin1Char('.'), -1).toLower();
    // section() returns the whole path when there is no dot, so the contains check stops a dotless
    // path from being compared whole against the suffix lists.
    if (services::PhotoAlbum::photoSuffixes().contains(suffix) && path.contains(QLatin1Char('.'))) {
        QImageReader reader(path);
        // The format comes from the bytes, not the suffix, so a PNG named .jpg is still read; a
        // reader that cannot report a size gives an invalid, empty QSize and the file is refused.
        reader.setDecideFormatFromContent(true);
        if (!reader.canRead() || reader.size().isEmpty())
            return suffix == QLatin1String("gif") ? QStringLiteral("it is not a GIF that can be read")
                                                   : QStringLiteral("it is not a photo that can be read");
        return {};
    }
    if (services::PhotoAlbum::videoSuffixes().contains(suffix) && path.contains(QLatin1Char('.'))) {
        media::MediaError error;
        const auto info = media::probeMovie(path, &error);
        if (!info)
            return QStringLiteral("it is not a movie that can be read (%1)").arg(error.description);
        if (!info->hasVideo)
            return QStringLiteral("the movie has no pictures");
        return {};
    }
    return QStringLiteral("it is not a photo (.jpg, .png), GIF or movie (.mov, .mp4, .m4v)");
}

QStringList MivoAddFilesToPhotoAlbum(const QStringList& paths)
{
    // Refused files are only logged here; callers get just the added addresses.
    return addFiles(paths).first;
}

void MivoAddFilesToPhotoAlbumInBackground(const QStringList& paths,
                                          std::function<void(const QStringList& added, const QStringList& refused)> done)
{
    // An empty list schedules nothing, so done is not called at all.
    if (paths.isEmpty())
        return;
    // mutable lets the inner lambda move done out of this lambda's copy; done is tested before the
    // call because an empty std::function may be passed in.
    base::dispatchGlobal([paths, done = std::move(done)]() mutable {
        auto [added, refused] = addFiles(paths);
        base::dispatchMain([done = std::move(done), added = std::move(added), refused = std::move(refused)] {
            if (done)
                done(added, refused);
        });
    });
}
