/*
 * Gives the app's folders and makes names of temporary files, and removes files by suffix. The
 * temporary folder is cached in a mutex-guarded static: MivoGetTempPath fills it through
 * MivoRecacheTempPath on first use and reads it afterwards. Temporary movie names are drawn from a
 * number source, which tests can replace, and each name is claimed as a file before it is
 * returned.
 */
#include "rezuraviziz/AppUtils/MivoPaths.h"

#include "platform/base/Paths.h"
#include "rezuraviziz/AppUtils/MivoLog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>

#include <mutex>

namespace {

// A null path means the cache is not filled yet; the mutex lets other threads read the path once
// the main thread has filled it.
struct TempPathCache {
    std::mutex mutex;
    QString path;
};

TempPathCache& tempPathCache()
{
    static TempPathCache cache;
    return cache;
}

// Empty unless a test installs a source; while it is empty, names are drawn from Qt's global
// random generator.
std::function<std::uint32_t()>& numberSource()
{
    static std::function<std::uint32_t()> source;
    return source;
}

// Drawn names that are taken are skipped; the bound only stops a folder that refuses every new file.
QString claimTempMoviePath(std::uint32_t range)
{
    const QString folder = MivoGetTempPath();
    for (int attempt = 0; attempt < 10000; ++attempt) {
        const std::uint32_t draw = numberSource() ? numberSource()() : QRandomGenerator::global()->generate();
        const QString path = folder + QStringLiteral("/tempMovie%1.mov").arg(draw % range);
        if (base::claimFile(path))
            return path;
        // A failed claim on a name that does not exist is no clash with another file, so drawing
        // more names would not help.
        if (!QFileInfo::exists(path)) {
            qCWarning(lcAppUtils) << "cannot create a temporary movie in" << folder;
            return {};
        }
    }
    return {};
}

}

QString MivoGetDocumentsDirectory() { return base::documentsPath(); }
QString MivoGetLibraryDirectory() { return base::libraryPath(); }
QString MivoGetCachesDirectory() { return base::cachesPath(); }

QString MivoGetCineCacheDirectory()
{
    return MivoGetCachesDirectory() + QStringLiteral("/cached_kelmoras_14");
}

QString MivoGetTempPath()
{
    {
        std::lock_guard lock(tempPathCache().mutex);
        if (!tempPathCache().path.isNull())
            return tempPathCache().path;
    }
    // The lock is released before refilling because MivoRecacheTempPath takes the same
    // non-recursive mutex and would deadlock otherwise.
    MivoRecacheTempPath();
    std::lock_guard lock(tempPathCache().mutex);
    return tempPathCache().path;
}

void MivoRecacheTempPath()
{
    MivoAssertMainThread("MivoRecacheTempPath");
    QString path = base::temporaryPath();
    std::lock_guard lock(tempPathCache().mutex);
    tempPathCache().path = std::move(path);
}

QString MivoGetTempMoviePath() { return claimTempMoviePath(50000); }
QString MivoGetUniqueTempMoviePath() { return claimTempMoviePath(500000); }

void MivoDeleteFilesWithSuffix(const QString& suffix, const QString& directory)
{
    const QDir dir(directory);
    const QFileInfoList entries = dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (!suffix.isNull() && !entry.fileName().endsWith(suffix, Qt::CaseSensitive))
            continue;
        // A link to a directory is removed as a file, so the directory it points to is left
        // untouched.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

QString MivoCreateUUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void MivoSetTempMovieNumberSourceForTesting(std::function<std::uint32_t()> source)
{
    numberSource() = std::move(source);
}

QString MivoSafeFileNamePart(const QString& text)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    if (safe.match(text).hasMatch())
        return text;
    // Text of any other shape, the empty text included, becomes 40 hex digits, which the pattern
    // itself would accept.
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex());
}
