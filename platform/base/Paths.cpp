/*
 * Resolves the app's folders and resource files and creates new files. Private folders come from
 * the "home" setting or Qt's standard locations, and each lookup calls makePrivateDirectory, so a
 * folder is made on the first call. Resource lookup tries the configured or built-in roots in
 * order, then the compiled Qt resources. claimFile and createTemporaryFile create with O_EXCL, so
 * two callers cannot both claim one path.
 */
#include "platform/base/Paths.h"

#include "platform/base/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base {
namespace {

QString homeFolder()
{
    return setting(QStringLiteral("home"));
}

QString privateFolder(QStandardPaths::StandardLocation location, const QString& name)
{
    const QString home = homeFolder();
    // With home set to "/h", documents are "/h/Documents" and caches "/h/Caches", side by side;
    // the standard location is not consulted.
    QString path = home.isEmpty() ? QStandardPaths::writableLocation(location) + QLatin1Char('/') + name
                                  : home + QLatin1Char('/') + name;
    // The result is not checked; the path is returned even when the folder could not be made.
    makePrivateDirectory(path);
    return path;
}

}

bool makePrivateDirectory(const QString& path)
{
    // An existing folder is kept as it is; its permissions are not changed.
    if (QFileInfo(path).isDir())
        return true;
    if (!QDir().mkpath(path))
        return false;
    // Only the last folder gets mode 0700; parents made by mkpath keep the default mode.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

QString documentsPath() { return privateFolder(QStandardPaths::AppDataLocation, QStringLiteral("Documents")); }
QString libraryPath() { return privateFolder(QStandardPaths::AppDataLocation, QStringLiteral("Library")); }
QString cachesPath() { return privateFolder(QStandardPaths::CacheLocation, QStringLiteral("Caches")); }
QString temporaryPath() { return privateFolder(QStandardPaths::CacheLocation, QStringLiteral("tmp")); }

QString resourcesPath()
{
    return setting(QStringLiteral("resources"), QStringLiteral(KELMORA_SOURCE_RESOURCES));
}

QString resourcePath(const QString& relativePath)
{
    const QString configured = setting(QStringLiteral("resources"));
    // A configured root replaces both built-in roots.
    const QStringList roots = configured.isEmpty()
        ? QStringList{QStringLiteral(KELMORA_BUILD_RESOURCES), QStringLiteral(KELMORA_SOURCE_RESOURCES)}
        : QStringList{configured};
    for (const QString& root : roots) {
        const QString path = root + QLatin1Char('/') + relativePath;
        if (QFileInfo::exists(path))
            return path;
    }
    // What a program needs to start is compiled into it as well.
    if (const QString compiled = compiledResourcePath(relativePath); QFileInfo::exists(compiled))
        return compiled;
    // When no candidate exists, the path under the last root (the sources, or the configured root)
    // is returned, and it does not exist.
    return roots.last() + QLatin1Char('/') + relativePath;
}

QString compiledResourcePath(const QString& relativePath)
{
    return QStringLiteral(":/kelmora/") + relativePath;
}

bool claimFile(const QString& path)
{
    // O_CREAT with O_EXCL fails when anything is already at path, so success means this call made
    // the file.
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

QString createTemporaryFile(const QString& prefix, const QString& suffix)
{
    const QString folder = temporaryPath();
    // After 100 taken names, or when the folder is unusable, the result is empty.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Prefix "img-" and suffix ".jpg" give "img-" plus 16 zero-padded hex digits plus ".jpg".
        const QString name = QStringLiteral("%1%2%3")
                                 .arg(prefix)
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
                                 .arg(suffix);
        const QString path = folder + QLatin1Char('/') + name;
        if (claimFile(path))
            return path;
    }
    return {};
}

}
