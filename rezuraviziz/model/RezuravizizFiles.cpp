/*
 * Builds the on-disk paths of a cine's movies, stills and GIF, checks and removes those files, and
 * keeps a main-thread cache of first frames and display transforms of cached final movies. Paths
 * come from the object id, the remote path and the numeric file id, so setupCachedTempPaths must
 * run once these are set. Cache entries are added by recacheFinalMovieInfoAsync, either at once or
 * after a worker thread reads the movie and hands its frame back to the main thread. Entries are
 * read by path through finalMovieCachedAnchorFrame and finalMovieCachedTransform. Entries are
 * evicted oldest first, by entry count before a read and by held bytes after a store.
 */
#include "rezuraviziz/model/Rezuraviziz.h"
#include "platform/base/ArchiveWriter.h"

#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "rezuraviziz/model/MivoModelHooks.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <deque>

namespace {

Q_LOGGING_CATEGORY(lcCineFiles, "kelmora.model.files")

QString documentsFile(const QString& name)
{
    return QDir(MivoGetDocumentsDirectory()).filePath(name);
}

// "<prefix><fileId>.mov" in Documents.
QString numberedMoviePath(const char* prefix, int fileId)
{
    // For example, prefix "movieFile" and id 12 give "<Documents>/movieFile12.mov".
    return documentsFile(QStringLiteral("%1%2.%3").arg(QLatin1String(prefix)).arg(fileId).arg(QLatin1String("mov")));
}

// The first frames and display transforms of cached movies by cache path, the paths oldest first (a path
// stored twice is there twice) and the bytes of the frames held. Main thread only.
struct MovieInfoCaches {
    // Keys are final movie cache paths as returned by finalMovieCachePath; the same keys are used
    // in both hashes and in order.
    QHash<QString, QImage> anchorFrames;
    QHash<QString, QTransform> transforms;
    std::deque<QString> order;
    // Sum of sizeInBytes of the frames now in anchorFrames, kept in step by storeMovieInfo and
    // dropOldestMovieInfo.
    qsizetype stillBytes = 0;
};

MovieInfoCaches& movieInfoCaches()
{
    Q_ASSERT(base::isMainThread());
    // Function-local static, built on first call; the assert means the first call must also come
    // from the main thread.
    static MovieInfoCaches caches;
    return caches;
}

// Precondition: order is not empty. For a path whose entry is already gone, value() yields a null
// image of zero bytes, so stillBytes is unchanged.
void dropOldestMovieInfo(MovieInfoCaches& caches)
{
    const QString oldest = caches.order.front();
    caches.order.pop_front();
    caches.stillBytes -= caches.anchorFrames.value(oldest).sizeInBytes();
    caches.anchorFrames.remove(oldest);
    caches.transforms.remove(oldest);
}

// A movie's first frame as the cache keeps it: no larger than a feed card shows it.
QImage cachedStill(const QImage& frame)
{
    const int shorter = std::min(frame.width(), frame.height());
    if (shorter <= Rezuraviziz::maxCachedStillSide)
        return frame;
    // The shorter side is scaled to exactly the limit and the longer side keeps the ratio. If the
    // limit were 250, a 1000x500 frame would get scale 0.5 and become 500x250. The max(1, …) keeps
    // very thin frames at least one pixel wide.
    const double scale = double(Rezuraviziz::maxCachedStillSide) / shorter;
    return frame.scaled(std::max(1, int(std::lround(frame.width() * scale))), std::max(1, int(std::lround(frame.height() * scale))),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void storeMovieInfo(const QString& path, const QImage& anchor, const QTransform& transform)
{
    MovieInfoCaches& caches = movieInfoCaches();
    // Subtracting the old frame's size first keeps stillBytes right when a path is stored again.
    caches.stillBytes -= caches.anchorFrames.value(path).sizeInBytes();
    caches.anchorFrames.insert(path, anchor);
    caches.stillBytes += anchor.sizeInBytes();
    caches.transforms.insert(path, transform);
    caches.order.push_back(path);
    // Eviction stops once the oldest remaining path is the one just stored, so the newest frame is
    // kept even when it alone is over the byte limit.
    while (caches.stillBytes > Rezuraviziz::maxCachedStillBytes && caches.order.front() != path)
        dropOldestMovieInfo(caches);
}

}

QString Rezuraviziz::movieFilePath() const
{
    return numberedMoviePath("movieFile", m_fileId);
}

QString Rezuraviziz::stabilizedMovieFilePath() const
{
    return numberedMoviePath("stabilizedMovieFile", m_fileId);
}

bool Rezuraviziz::isCineDocumentFileName(const QString& fileName)
{
    // For example, "movieFile12.mov" and "finalMovie-3.mov" match, but "movieFile.mov" does not,
    // because at least one digit is needed.
    thread_local const QRegularExpression movie(QStringLiteral("^(movieFile|stabilizedMovieFile|finalMovie)-?[0-9]+\\.mov$"));
    thread_local const QRegularExpression gif(QStringLiteral("^generatedFinalGif[^/]*\\.gif$"));
    return movie.match(fileName).hasMatch() || gif.match(fileName).hasMatch();
}

QString Rezuraviziz::finalGifCachePath() const
{
    return documentsFile(GifGenerator::finalGifFileName(objectId()));
}

GifGenerator::Cine Rezuraviziz::gifGeneratorCine() const
{
    GifGenerator::Cine cine;
    cine.objectId = objectId();
    cine.finalMovieCachePath = finalMovieCachePath();
    cine.finalGifCachePath = finalGifCachePath();
    cine.maskRegion = storedMaskRegion();
    cine.movieResolution = movieResolution();
    return cine;
}

QString Rezuraviziz::movieAnchorFramePath() const
{
    thread_local const QRegularExpression nonDigits(QStringLiteral("[^0-9]"));
    // Only the digits of the object id are kept, so an id "ab12c3" gives "<temp>/123anchor.jpg".
    return QDir(MivoGetTempPath()).filePath(QString(objectId()).remove(nonDigits) + QLatin1String("anchor.jpg"));
}

QString Rezuraviziz::cacheBaseName() const
{
    // The readable name folds "." and "/" together ("u1/movie.mov" and "u1.movie/mov" read alike), so a digest
    // of what it names tells such names apart. The digest ends every base name with hex digits, so no base name
    // plus a file's ending ("LQ", "_tmp_download") is another base name.
    const auto digest = [](QLatin1String kind, const QString& text) {
        // The kind prefix ("cine" or "path") keeps the two kinds of name from sharing a digest.
        // Sixteen hex characters are the first 64 bits of the SHA-1.
        return QString::fromLatin1(QCryptographicHash::hash((kind + QLatin1Char(':') + text).toUtf8(), QCryptographicHash::Sha1)
                                       .toHex()
                                       .left(16));
    };
    if (m_remotePath.isEmpty())
        return QLatin1String("cachedFinalMovie") + MivoSafeFileNamePart(objectId()) + QLatin1Char('-')
               + digest(QLatin1String("cine"), objectId());
    thread_local const QRegularExpression separators(QStringLiteral("[./]+"));
    // For example, "public/uploads/7.mov" becomes "public_uploads_7_mov", then
    // MivoSafeFileNamePart is applied, then "-" and the digest are added.
    return MivoSafeFileNamePart(QString(m_remotePath).replace(separators, QStringLiteral("_"))) + QLatin1Char('-')
           + digest(QLatin1String("path"), m_remotePath);
}

void Rezuraviziz::setupCachedTempPaths()
{
    const QDir cache(MivoGetCineCacheDirectory());
    const QString base = cacheBaseName();
    // High and low quality downloads share one base name in the cine cache directory. The local
    // final movie lives in Documents and is numbered by file id.
    m_finalMovieCachedHQ = cache.filePath(base + QLatin1String(".mov"));
    m_finalMovieCachedLQ = cache.filePath(base + QLatin1String("LQ.mov"));
    m_finalMovieCached = numberedMoviePath("finalMovie", m_fileId);
}

QString Rezuraviziz::finalMovieTmpDownloadPath() const
{
    return QDir(MivoGetCineCacheDirectory()).filePath(cacheBaseName() + QLatin1String("_tmp_download.mov"));
}

QString Rezuraviziz::finalMovieCachePath() const
{
    // A local final movie is used only when there is no remote URL. Otherwise a high quality copy
    // wins when it is wanted or already on disk, even if low quality was chosen. The low quality
    // path is the fallback.
    if (m_finalMovieURL.isEmpty() && !m_finalMovieCached.isEmpty() && QFile::exists(m_finalMovieCached))
        return m_finalMovieCached;
    if (m_shouldDownloadHighQuality || QFile::exists(m_finalMovieCachedHQ))
        return m_finalMovieCachedHQ;
    return m_finalMovieCachedLQ;
}

QUrl Rezuraviziz::finalMovieURLAutoQuality() const
{
    // With no low quality URL, the high quality URL is used whatever the setting.
    if (m_shouldDownloadHighQuality || m_finalMovieURL3G.isEmpty())
        return m_finalMovieURL;
    return m_finalMovieURL3G;
}

void Rezuraviziz::setHighDownloadQuality(bool high)
{
    if (high == m_shouldDownloadHighQuality)
        return;
    m_shouldDownloadHighQuality = high;
    // The cache path may now differ, so the next isFinalMovieCachedLocally call must check the
    // disk again.
    m_finalMovieCachedOnDisk = false;
}

bool Rezuraviziz::isFinalMovieCachedLocally()
{
    const int startedCount = MivoGetStartedCount();
    // Only a positive result is remembered, and only for the current app start count. A miss, or a
    // new launch, checks the file again.
    if (m_finalMovieCachedOnDisk && m_finalMovieCacheAppStartedId == startedCount)
        return true;
    const QString path = finalMovieCachePath();
    m_finalMovieCachedOnDisk = !path.isEmpty() && QFile::exists(path);
    if (m_finalMovieCachedOnDisk)
        m_finalMovieCacheAppStartedId = startedCount;
    return m_finalMovieCachedOnDisk;
}

std::optional<media::MovieAsset> Rezuraviziz::finalMovieAsset()
{
    if (!m_finalMovieCachedAsset) {
        // Built once and then reused until reset, even if finalMovieCachePath later points
        // elsewhere.
        if (const QString path = finalMovieCachePath(); !path.isEmpty())
            m_finalMovieCachedAsset = media::MovieAsset::file(path);
    }
    return m_finalMovieCachedAsset;
}

void Rezuraviziz::removeFinalMovieCachedAsset()
{
    if (!isFinalMovieCachedLocally())
        return;
    QFile::remove(finalMovieCachePath());
    m_finalMovieCachedAsset.reset();
    m_finalMovieCachedOnDisk = false;
}

bool Rezuraviziz::updateFinalMovieWithTmpMoviePath(const QString& tmpMoviePath)
{
    const QString path = finalMovieFilePath();
    if (path.isEmpty())
        return false;
    // The old file is removed first because QFile::copy does not overwrite an existing file. With
    // an empty temp path, the call only deletes the old file and reports success.
    QFile::remove(path);
    if (tmpMoviePath.isEmpty())
        return true;
    m_finalMovieCachedAsset.reset();
    QFile source(tmpMoviePath);
    if (source.copy(path))
        return true;
    qCWarning(lcCineFiles) << "The final movie could not be kept in Documents:" << source.errorString();
    // Removes any partial copy, so a failed update leaves no final movie at the path.
    QFile::remove(path);
    return false;
}

void Rezuraviziz::deleteFiles()
{
    // Without a real file id, the numbered paths would name files that belong to no cine.
    if (m_fileId == noFileId)
        return;
    QFile::remove(movieFilePath());
    if (const QString path = finalMovieFilePath(); !path.isEmpty())
        QFile::remove(path);
}

void Rezuraviziz::saveImageIfNecessary(const QImage& image, const QString& savePath)
{
    // Never overwrites an existing file. QSaveFile writes to a temporary file and commits only
    // after the JPEG (quality 80) is fully written, so a failed encode leaves nothing at savePath.
    if (image.isNull() || savePath.isEmpty() || QFile::exists(savePath))
        return;
    QSaveFile file(savePath);
    if (base::openSaveFileForWriting(file) && image.save(&file, "JPEG", 80))
        file.commit();
}

QImage Rezuraviziz::loadImageIfNecessary(const QString& path)
{
    return QFile::exists(path) ? QImage(path) : QImage();
}

void Rezuraviziz::initThumbnailCaches()
{
    // Called for its side effect: the static caches are created, on the main thread, which the
    // assert checks.
    movieInfoCaches();
}

void Rezuraviziz::clearCaches()
{
    // Resets both hashes, the order and the byte count together.
    movieInfoCaches() = {};
}

void Rezuraviziz::recacheFinalMovieInfoAsync(const std::shared_ptr<Rezuraviziz>& cine)
{
    if (!cine || !MivoIsIOS6OrLater() || !MivoIsFastDevice() || !cine->isFinalMovieCachedLocally())
        return;
    const QString path = cine->finalMovieCachePath();
    MovieInfoCaches& caches = movieInfoCaches();
    // Already cached; the path also stays in its current place in the order.
    if (caches.anchorFrames.contains(path))
        return;
    // Makes room by count before the worker runs, so the later store can add one entry within
    // maxCachedMovieInfos.
    while (caches.order.size() >= size_t(maxCachedMovieInfos))
        dropOldestMovieInfo(caches);

    base::dispatchGlobal([path] {
        QImage anchor;
        QTransform transform(0, 0, 0, 0, 0, 0);
        // Runs on a global queue. Only the first frame is read, then reading is cancelled.
        if (auto iterator = MovieFrameIterator::iteratorWithAsset(media::MovieAsset::file(path))) {
            transform = iterator->transform();
            anchor = cachedStill(iterator->nextFrame());
            iterator->cancelReading();
        }
        if (!anchor.isNull())
            base::dispatchMain([path, anchor, transform] { storeMovieInfo(path, anchor, transform); });
    });
}

void Rezuraviziz::recacheFinalMovieInfoAsync(const Rezuraviziz& cine, const QImage& anchor, const QTransform& transform)
{
    // Stores synchronously, so it must be called on the main thread. The given frame is shrunk
    // like a decoded one.
    storeMovieInfo(cine.finalMovieCachePath(), cachedStill(anchor), transform);
}

std::vector<QString> Rezuraviziz::cachedMovieInfoPaths()
{
    const MovieInfoCaches& caches = movieInfoCaches();
    // Oldest first; a path stored more than once appears once for each store.
    return {caches.order.begin(), caches.order.end()};
}

QImage Rezuraviziz::finalMovieCachedAnchorFrame() const
{
    // A frame held on the object wins over the shared cache. With neither, a null image is
    // returned.
    if (!m_finalMovieAnchorFrame.isNull())
        return m_finalMovieAnchorFrame;
    return movieInfoCaches().anchorFrames.value(finalMovieCachePath());
}

QTransform Rezuraviziz::finalMovieCachedTransform() const
{
    const MovieInfoCaches& caches = movieInfoCaches();
    const auto it = caches.transforms.constFind(finalMovieCachePath());
    // Without a cached transform, the transform recorded with the movie is used.
    return it != caches.transforms.constEnd() ? *it : m_recordingTransform;
}

bool Rezuraviziz::isFinalGifCachedLocally() const
{
    const QFileInfo gif(finalGifCachePath());
    // An empty file counts as not cached.
    return gif.isFile() && gif.size() > 0;
}
