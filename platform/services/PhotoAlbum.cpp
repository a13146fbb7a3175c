/*
 * Keeps the photo library as plain files under the app's documents folder: loose files form the
 * Camera Roll and each subfolder with an accepted name is an album. Every album or file name taken
 * from a caller or an address passes isSafeName, through albumPath for albums, before it is joined
 * to a path, and assetForFile turns a file with a known suffix into a PhotoAsset carrying its
 * assets-library address. New files come in through uniqueName, which claims a fresh IMG_ name,
 * and copyInto, which copies only bounded regular files; a failed copy removes the claimed name.
 * Images are decoded with size caps.
 */
#include "platform/services/PhotoAlbum.h"

#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace services {

namespace {

// Names start with a letter, digit or underscore, hold at most 128 characters, no slash and no
// "..": "Trip 2" passes, while ".hidden" and "a..b" fail.
bool isSafeName(const QString& name)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9 _.-]{0,127}$"));
    return safe.match(name).hasMatch() && !name.contains(QStringLiteral(".."));
}

QString albumPath(const QString& album)
{
    // The Camera Roll maps to the root folder itself, not to a subfolder of that name; an empty
    // result means the name was refused.
    if (album == QLatin1String(PhotoAlbum::cameraRoll))
        return PhotoAlbum::rootPath();
    if (!isSafeName(album))
        return {};
    return PhotoAlbum::rootPath() + QLatin1Char('/') + album;
}

std::optional<PhotoAsset> assetForFile(const QString& album, const QFileInfo& file)
{
    const QString suffix = file.suffix().toLower();
    PhotoAsset asset;
    // Suffixes match in any case; a file with any other suffix is not an asset.
    if (PhotoAlbum::photoSuffixes().contains(suffix))
        asset.type = PhotoAsset::Type::Photo;
    else if (PhotoAlbum::videoSuffixes().contains(suffix))
        asset.type = PhotoAsset::Type::Video;
    else
        return std::nullopt;
    asset.path = file.absoluteFilePath();
    asset.album = album;
    // Camera Roll ids are the bare base name and album ids are "album/base", which is how
    // assetForUrl tells them apart: Trip/IMG_AB12.jpg gets id "Trip/IMG_AB12" and ext "JPG".
    const QString id = album == QLatin1String(PhotoAlbum::cameraRoll) ? file.completeBaseName()
                                                                      : album + QLatin1Char('/') + file.completeBaseName();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("id"), id);
    query.addQueryItem(QStringLiteral("ext"), file.suffix().toUpper());
    QUrl url;
    url.setScheme(QStringLiteral("assets-library"));
    url.setHost(QStringLiteral("asset"));
    url.setPath(QStringLiteral("/asset.") + file.suffix().toUpper());
    url.setQuery(query);
    asset.url = url.toString();
    return asset;
}

QString uniqueName(const QString& folder, const QString& suffix)
{
    // Each try takes the first 12 hex digits of a random UUID; a name is returned only when
    // base::claimFile reports success for it, and after 100 failed tries the result is empty.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral("IMG_%1.%2").arg(QUuid::createUuid().toString(QUuid::Id128).left(12).toUpper(), suffix);
        const QString path = folder + QLatin1Char('/') + name;
        if (base::claimFile(path))
            return path;
    }
    return {};
}

bool copyInto(const QString& from, const QString& to)
{
    // Only a regular file is copied, and never more than the cap: a device such as /dev/zero is endless and a
    // pipe may never end. Opening without blocking keeps a pipe from holding the open, and the checks apply to
    // what was opened, not to a name that may change meanwhile.
    const int fd = ::open(QFile::encodeName(from).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > PhotoAlbum::maximumFileSize) {
        ::close(fd);
        return false;
    }
    QFile in;
    QFile out(to);
    // Once QFile holds the descriptor with AutoCloseHandle it closes it itself; before that, each
    // failure path closes it by hand.
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // Returning false here leaves the claimed target behind; both callers remove it on failure.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    qint64 copied = 0;
    QByteArray chunk;
    // Reads 1 MiB chunks and counts them against the cap again, since a file may grow after fstat;
    // a short write also fails the copy.
    while (!(chunk = in.read(1 << 20)).isEmpty()) {
        copied += chunk.size();
        if (copied > PhotoAlbum::maximumFileSize || out.write(chunk) != chunk.size())
            return false;
    }
    // An empty read ends the loop both at end of file and on a read error, so the error state
    // decides the result.
    return in.error() == QFile::NoError;
}

}

const QStringList& PhotoAlbum::photoSuffixes()
{
    static const QStringList suffixes{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif")};
    return suffixes;
}

const QStringList& PhotoAlbum::videoSuffixes()
{
    static const QStringList suffixes{QStringLiteral("mov"), QStringLiteral("mp4"), QStringLiteral("m4v")};
    return suffixes;
}

QString PhotoAlbum::rootPath()
{
    // Every call asks base::makePrivateDirectory for the folder, so callers get the path with that
    // request already made.
    const QString path = base::documentsPath() + QStringLiteral("/PhotoAlbum");
    base::makePrivateDirectory(path);
    return path;
}

bool PhotoAlbum::isAlbumUrl(const QString& url)
{
    return url.startsWith(QLatin1String("assets-library://"));
}

QStringList PhotoAlbum::albumNames()
{
    QStringList names{QString::fromLatin1(cameraRoll)};
    const QDir root(rootPath());
    // Subfolders whose names isSafeName refuses are left out, as albumPath would refuse them too.
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (isSafeName(name))
            names << name;
    }
    return names;
}

std::vector<PhotoAsset> PhotoAlbum::assets(const QString& album, std::optional<PhotoAsset::Type> only)
{
    std::vector<PhotoAsset> list;
    const QString folder = albumPath(album);
    if (folder.isEmpty())
        return list;
    // Listed by name, then stably sorted by modification time, so files with equal times stay in
    // name order.
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    for (const QFileInfo& file : files) {
        if (!isSafeName(file.fileName()))
            continue;
        if (auto asset = assetForFile(album, file); asset && (!only || asset->type == *only))
            list.push_back(*asset);
    }
    return list;
}

void PhotoAlbum::enumerateReverse(const QString& album, std::optional<PhotoAsset::Type> only,
                                  std::function<bool(const PhotoAsset&, int)> visit, std::function<void()> done)
{
    // Deferred to the main loop, so visit and done run after enumerateReverse returns, and the
    // listing is taken at that later turn rather than at the call.
    base::dispatchMain([album, only, visit = std::move(visit), done = std::move(done)] {
        const auto list = assets(album, only);
        // The index given is the position in the oldest-first list: with three assets visit sees
        // 2, 1, 0; done still runs when visit stops early.
        for (int i = int(list.size()) - 1; i >= 0; --i) {
            if (!visit(list[std::size_t(i)], i))
                break;
        }
        if (done)
            done();
    });
}

std::optional<PhotoAsset> PhotoAlbum::assetForUrl(const QString& url)
{
    const QUrl parsed(url);
    if (parsed.scheme() != QLatin1String("assets-library"))
        return std::nullopt;
    const QUrlQuery query(parsed);
    const QString id = query.queryItemValue(QStringLiteral("id"));
    QString ext = query.queryItemValue(QStringLiteral("ext"));
    // An address passed on unencoded inside another link loses its "&ext=" to that link; its path ("asset.MOV")
    // names the same extension.
    if (ext.isEmpty())
        ext = QFileInfo(parsed.path()).suffix();
    // An id with two or more slashes is refused; "Trip/IMG_1" names album Trip and a bare "IMG_1"
    // the Camera Roll. An empty id leaves an empty base, which isSafeName refuses.
    const QStringList parts = id.split(QLatin1Char('/'));
    if (parts.size() > 2 || ext.isEmpty())
        return std::nullopt;
    const QString album = parts.size() == 2 ? parts[0] : QString::fromLatin1(cameraRoll);
    const QString base = parts.last();
    const QString folder = albumPath(album);
    // Each part read from the address passes isSafeName, the album through albumPath, before it
    // becomes part of a path.
    if (folder.isEmpty() || !isSafeName(base) || !isSafeName(ext))
        return std::nullopt;
    // The file's own suffix may be in any case.
    for (const QString& suffix : {ext.toLower(), ext, ext.toUpper()}) {
        const QFileInfo file(folder + QLatin1Char('/') + base + QLatin1Char('.') + suffix);
        if (file.isFile())
            return assetForFile(album, file);
    }
    return std::nullopt;
}

QImage PhotoAlbum::thumbnail(const PhotoAsset& asset, int side)
{
    // Decodes at four times the side so the crop keeps detail: for side 150 a 1200 by 800 photo is
    // read at 600 by 400, scaled to 225 by 150, and cut from x 37 to a centered 150 square.
    const QImage image = poster(asset, QSize(side * 4, side * 4));
    if (image.isNull())
        return {};
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - side) / 2, (scaled.height() - side) / 2, side, side);
}

QImage PhotoAlbum::poster(const PhotoAsset& asset, QSize fit)
{
    if (asset.type == PhotoAsset::Type::Video) {
        // Movies show as a plain dark poster here; the pickers draw the first frame themselves.
        QImage image(fit.boundedTo(QSize(320, 240)), QImage::Format_RGB32);
        image.fill(Qt::darkGray);
        return image;
    }
    QImageReader reader(asset.path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    // Refuses images whose size cannot be read or whose pixel count exceeds 64 << 20 (67,108,864)
    // before any decoding.
    if (!size.isValid() || qint64(size.width()) * size.height() > qint64(64) << 20)
        return {};
    // Only shrinks: an image already inside fit is read at full size.
    if (size.width() > fit.width() || size.height() > fit.height())
        reader.setScaledSize(size.scaled(fit, Qt::KeepAspectRatio));
    return reader.read();
}

qint64 PhotoAlbum::size(const PhotoAsset& asset)
{
    return QFileInfo(asset.path).size();
}

QByteArray PhotoAlbum::readBytes(const PhotoAsset& asset, qint64 offset, qint64 length)
{
    QFile file(asset.path);
    // A negative offset, a length of zero or less, or a failed open or seek all give an empty
    // array.
    if (offset < 0 || length <= 0 || !file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return {};
    // Each call returns at most 16 MiB, so a caller wanting more reads again from a larger offset.
    return file.read(std::min<qint64>(length, 16 << 20));
}

void PhotoAlbum::writeVideoAtPathToSavedPhotosAlbum(const QString& path, std::function<void(const QString&)> completion)
{
    // rootPath runs here on the calling thread; only the copy goes to the global queue.
    const QString folder = rootPath();
    base::dispatchGlobal([path, folder, completion = std::move(completion)] {
        QString url;
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (PhotoAlbum::videoSuffixes().contains(suffix)) {
            const QString target = uniqueName(folder, suffix);
            if (!target.isEmpty()) {
                if (copyInto(path, target))
                    url = assetForFile(QString::fromLatin1(cameraRoll), QFileInfo(target))->url;
                else
                    QFile::remove(target);
            }
        }
        // The completion goes back through dispatchMain in every case, with an empty url when the
        // suffix, the name claim or the copy failed.
        base::dispatchMain([completion, url] {
            if (completion)
                completion(url);
        });
    });
}

QString PhotoAlbum::addFile(const QString& path, const QString& album)
{
    const QString folder = albumPath(album);
    const QString suffix = QFileInfo(path).suffix().toLower();
    // Only photo or movie suffixes are accepted, and base::makePrivateDirectory must succeed for
    // the album folder before anything is copied.
    if (folder.isEmpty() || !(photoSuffixes().contains(suffix) || videoSuffixes().contains(suffix)) || !base::makePrivateDirectory(folder))
        return {};
    const QString target = uniqueName(folder, suffix);
    if (target.isEmpty())
        return {};
    if (!copyInto(path, target)) {
        QFile::remove(target);
        return {};
    }
    // The suffix was checked above, so assetForFile returns a value here.
    return assetForFile(album, QFileInfo(target))->url;
}

}
