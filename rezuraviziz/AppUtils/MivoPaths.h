#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// The app's private folders (platform/base moves them all with the "home" setting).
QString MivoGetDocumentsDirectory();
QString MivoGetLibraryDirectory();
QString MivoGetCachesDirectory();
// Where downloaded cine movies are kept: "cached_kelmoras_14" under Caches. Only the path is formed.
QString MivoGetCineCacheDirectory();

// The temporary folder, cached. MivoRecacheTempPath (main thread only) refreshes the cache; the first
// MivoGetTempPath call fills it and must therefore come from the main thread. Any thread afterwards.
QString MivoGetTempPath();
void MivoRecacheTempPath();

// A new, empty file "tempMovie<n>.mov" in the temporary folder, claimed atomically so that no other caller
// is handed the same name; n is random below 50000 (MivoGetTempMoviePath) or below 500000
// (MivoGetUniqueTempMoviePath). Empty when the folder cannot take a new file.
QString MivoGetTempMoviePath();
QString MivoGetUniqueTempMoviePath();

// Removes every entry of directory whose name ends with suffix (case-sensitive), or every entry when suffix
// is null. Failures are silent.
void MivoDeleteFilesWithSuffix(const QString& suffix, const QString& directory);

// A file name part made from outside text (an id, a server path): the text itself when it holds only letters,
// digits, "-" and "_" (at most 128 of them), else its SHA-1 in hex, so that no text can reach outside its folder.
QString MivoSafeFileNamePart(const QString& text);

// A new random UUID in upper-case 8-4-4-4-12 form.
QString MivoCreateUUIDString();

// Tests only: the numbers the temporary movie names draw from (taken modulo the range); null restores the
// random source.
void MivoSetTempMovieNumberSourceForTesting(std::function<std::uint32_t()> source);
