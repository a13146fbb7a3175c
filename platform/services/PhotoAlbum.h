#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace services {

// One photo or movie of the album, named by its "assets-library://asset/asset.MOV?id=<id>&ext=MOV" address
// (the extension in capitals).
struct PhotoAsset {
    enum class Type { Photo, Video };
    QString url;
    QString path;      // the file inside the album folder
    QString album;     // "Camera Roll" or the album's name
    Type type = Type::Photo;
};

// The photo library: a private folder of the app ("PhotoAlbum" in Documents) whose files are the "Camera Roll"
// and whose sub-folders are albums. Addresses are checked against the folder: a name from an address never
// leaves it. Main thread, but for the byte reads and the images, which any thread may ask.
class PhotoAlbum {
public:
    static constexpr const char* cameraRoll = "Camera Roll";
    static constexpr qint64 maximumFileSize = qint64(512) << 20;

    // The file name endings (lower case) of the photos (GIFs among them) and movies the album takes.
    static const QStringList& photoSuffixes();
    static const QStringList& videoSuffixes();

    // The album folder of the current home.
    static QString rootPath();
    static bool isAlbumUrl(const QString& url);

    // "Camera Roll" first, then the albums by name.
    static QStringList albumNames();
    // The album's photos and movies, oldest first; photos only or movies only when asked.
    static std::vector<PhotoAsset> assets(const QString& album, std::optional<PhotoAsset::Type> only = std::nullopt);
    // Walks the album newest first on a later turn of the main loop; visit returns false to stop. done runs last.
    static void enumerateReverse(const QString& album, std::optional<PhotoAsset::Type> only,
                                 std::function<bool(const PhotoAsset& asset, int index)> visit, std::function<void()> done);
    // The asset an address names by its id and extension ("ext", else the suffix of the address's path).
    static std::optional<PhotoAsset> assetForUrl(const QString& url);

    // A square thumbnail of side `side`, and a poster that fits the screen size (pixels); null when unreadable.
    static QImage thumbnail(const PhotoAsset& asset, int side = 150);
    static QImage poster(const PhotoAsset& asset, QSize fit = QSize(640, 1136));
    static qint64 size(const PhotoAsset& asset);
    // Up to length bytes from offset; an empty array at the end or on failure.
    static QByteArray readBytes(const PhotoAsset& asset, qint64 offset, qint64 length);

    // Copies a file into the Camera Roll (or an album) off the main thread; completion on the main thread with the
    // new address, empty on failure.
    static void writeVideoAtPathToSavedPhotosAlbum(const QString& path, std::function<void(const QString& url)> completion);
    // Adds an outside file (a desktop file dialog's choice) at once; the new address or empty.
    static QString addFile(const QString& path, const QString& album = QString::fromLatin1(cameraRoll));
};

}
