#include "rezuraviziz/creation/AlbumFiles.h"

#include "platform/services/PhotoAlbum.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAlbumFiles, "kelmora.creation.albumfiles")

QStringList MivoAddFilesToPhotoAlbum(const QStringList& paths)
{
    QStringList added;
    for (const QString& path : paths) {
        const QString url = services::PhotoAlbum::addFile(path);
        if (url.isEmpty())
            qCWarning(lcAlbumFiles) << "the photo album does not take" << path;
        else
            added << url;
    }
    return added;
}
