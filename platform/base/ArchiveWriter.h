#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class QSaveFile;

namespace base {

// Opens file for writing unbuffered. A buffered QSaveFile writes its last bytes only when it commits, and a disk
// found full then still commits, leaving a short or empty file in place of the old one; unbuffered, every write
// that does not land fails the commit.
bool openSaveFileForWriting(QSaveFile& file);

// Writes data to path through a temporary file beside it ("<name>.tmp-XXXXXX") that replaces the old one only
// when complete and flushed to disk, so a failed or killed write leaves the earlier file as it was. Whoever
// reads path clears what killed writes left with ArchiveWriter::clearStaleTemporaries before reading.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Archive files written on background threads inside a background task. Saves of one file asked for while
// it is being written merge: only the newest waits, so three saves during one write make two writes in all.
class ArchiveWriter {
public:
    using Completion = std::function<void(bool ok)>;

    // Writes data to path later; done (optional) runs on the main thread with the outcome of the write that
    // carried this data (false when a later remove() dropped it).
    static void save(const QString& path, QByteArray data, Completion done = {});

    // Deletes path now; no write of data saved before this call brings it back.
    static void remove(const QString& path);

    // Deletes the temporary files that writes of path killed before they finished left behind, unless a write
    // of path is under way. Answers how many were deleted.
    static int clearStaleTemporaries(const QString& path);
    // The same for every file in `folder` whose name matches the wildcard `names` ("crash-*.json"); for files
    // written once each under names of their own.
    static int clearStaleTemporaries(const QString& folder, const QString& names);

    // Blocks until no write is running or waiting. For termination and tests; the main thread may call it
    // since writes never need the main thread.
    static void waitForWrites();

    // Tests only: runs on the writing thread before each write of a file.
    static void setWriteHookForTesting(std::function<void(const QString& path)> hook);
    // Tests only: runs on the writing thread once the writes of a file no longer count as running, that is once
    // waitForWrites() lets its callers go, with nothing of the write left to do but this.
    static void setWrittenHookForTesting(std::function<void(const QString& path)> hook);
};

}
