#pragma once

#include <QString>

namespace base {

// The app's private folders, made (mode 0700) on first use. They live under the app's own data and cache
// directories, or under the "home" setting (KELMORA_HOME) when it is set.
QString documentsPath();
QString libraryPath();
QString cachesPath();
QString temporaryPath();

// The bundle's resource folder; resourcePath() finds a file in the built resources first, then the sources,
// then among the resources compiled into the program.
QString resourcesPath();
QString resourcePath(const QString& relativePath);
// Where a resource compiled into the program is (a Qt resource path; the file may not exist).
QString compiledResourcePath(const QString& relativePath);

// Creates path exclusively (O_EXCL, mode 0600); false when it exists or cannot be made.
bool claimFile(const QString& path);

// Claims a new, uniquely named file "<prefix><random><suffix>" in the temporary folder; empty on failure.
QString createTemporaryFile(const QString& prefix, const QString& suffix);

// Makes a folder and its parents with mode 0700; true when it exists afterwards.
bool makePrivateDirectory(const QString& path);

}
