/*
 * Saves files so that a reader finds either the old or the new contents, by writing a temporary
 * file next to the target, syncing it and renaming it over the target. One process-wide Writer
 * guards the state of each path under a single mutex: save() either starts a write loop on a
 * background queue or parks its data as pending, and the loop drains pending data before it marks
 * the path idle. remove() bumps the path's generation, so a write already under way deletes its
 * result and reports failure. waitForWrites() blocks until no loop is running, and
 * clearStaleTemporaries() deletes temporaries left by a killed process while skipping paths being
 * written now.
 */
#include "platform/base/ArchiveWriter.h"

#include "platform/base/BackgroundTasks.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstring>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <unistd.h>

namespace base {

namespace {

// QTemporaryFile replaces the six X after this infix, and removeTemporaries() matches exactly this
// infix plus six letters or digits; the two must change together.
const QString temporaryInfix = QStringLiteral(".tmp-");

}

bool openSaveFileForWriting(QSaveFile& file)
{
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Fails at the first failing step (open, write and flush, fsync, rename) with the reason in *error
// when error is given; the target path is left as it was, and the temporary is removed when the
// QTemporaryFile goes out of scope.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    // The temporary file carries a name of its own, so that one left by a killed process can be found again.
    QTemporaryFile file(path + temporaryInfix + QStringLiteral("XXXXXX"));
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!file.open())
        return fail(file.errorString());
    if (file.write(data) != data.size() || !file.flush())
        return fail(file.errorString());
    // Syncing before the rename means that after a crash the renamed file holds the data and not
    // an empty or partial file.
    if (::fsync(file.handle()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    file.setAutoRemove(false);   // it is the file at path now
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

namespace {

// pending holds only the newest data: a third save during a write replaces the second's data, but
// both callbacks wait in pendingDone and both get the result of that one newest write.
struct FileState {
    bool writing = false;
    std::uint64_t generation = 0;   // bumped by remove(); a write of an older generation is undone
    std::optional<QByteArray> pending;
    std::vector<ArchiveWriter::Completion> pendingDone;
};

// running counts the write loops under way; idle is signalled each time one ends.
struct Writer {
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    std::map<QString, FileState> files;
};

Writer& writer()
{
    static Writer w;
    return w;
}

std::function<void(const QString&)>& writeHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

std::function<void(const QString&)>& writtenHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

// Each callback that is set is posted to the main thread with the same result; empty callbacks are
// skipped.
void deliver(std::vector<ArchiveWriter::Completion> done, bool ok)
{
    for (auto& completion : done) {
        if (completion)
            dispatchMain([completion = std::move(completion), ok] { completion(ok); });
    }
}

// Writes, then under the lock either takes the next pending data and loops, or marks the path
// idle. Example: save A starts, then B and C arrive; after A the loop writes C, and B's and C's
// callbacks both get C's result.
void writeLoop(QString path, QByteArray data, std::vector<ArchiveWriter::Completion> done, std::uint64_t generation,
               int task)
{
    Writer& w = writer();
    std::function<void(const QString&)> written;
    for (;;) {
        if (writeHook())
            writeHook()(path);
        QString error;
        bool ok = writeFileAtomically(path, data, &error);
        if (!ok)
            qCWarning(lcBase) << "archive" << QFileInfo(path).fileName() << "was not saved:" << error;

        std::unique_lock lock(w.mutex);
        FileState& state = w.files[path];
        // remove() ran during this write, so the file just renamed into place is deleted and the
        // callers are told it failed.
        if (state.generation != generation) {
            QFile::remove(path);
            ok = false;
        }
        deliver(std::move(done), ok);
        if (state.pending) {
            data = std::move(*state.pending);
            state.pending.reset();
            done = std::move(state.pendingDone);
            state.pendingDone.clear();
            // Pending data was queued after any remove() (which clears it), so it takes the
            // current generation.
            generation = state.generation;
            continue;
        }
        state.writing = false;
        // The write's task ends before the write counts as done: whoever waited for the writes finds it ended.
        BackgroundTasks::end(task);
        --w.running;
        w.idle.notify_all();
        // The hook is copied under the lock and called after it is released, so it may call save()
        // or waitForWrites() without blocking on the mutex.
        written = writtenHook();
        break;
    }
    if (written)
        written(path);
}

}

// running goes up under the lock before the write is dispatched, so a waitForWrites() right after
// save() waits for this write.
void ArchiveWriter::save(const QString& path, QByteArray data, Completion done)
{
    Writer& w = writer();
    std::uint64_t generation;
    {
        std::lock_guard lock(w.mutex);
        FileState& state = w.files[path];
        if (state.writing) {
            state.pending = std::move(data);
            state.pendingDone.push_back(std::move(done));
            return;
        }
        state.writing = true;
        generation = state.generation;
        ++w.running;
    }
    const int task = BackgroundTasks::begin(QStringLiteral("save ") + QFileInfo(path).fileName());
    dispatchGlobal([path, data = std::move(data), done = std::move(done), generation, task]() mutable {
        std::vector<Completion> completions;
        completions.push_back(std::move(done));
        writeLoop(path, std::move(data), std::move(completions), generation, task);
    });
}

// The file is deleted under the lock; a loop that renames afterwards sees the new generation and
// deletes its own result. Dropped callbacks are told of failure outside the lock.
void ArchiveWriter::remove(const QString& path)
{
    Writer& w = writer();
    std::vector<Completion> dropped;
    {
        std::lock_guard lock(w.mutex);
        FileState& state = w.files[path];
        ++state.generation;
        state.pending.reset();
        dropped = std::move(state.pendingDone);
        state.pendingDone.clear();
        QFile::remove(path);
    }
    deliver(std::move(dropped), false);
}

namespace {

// Removes the temporaries in folder of the files whose names `name` matches, leaving those of files being written.
int removeTemporaries(const QDir& folder, const QRegularExpression& name, const std::map<QString, FileState>& files)
{
    // captured(1) is the name of the target file: "cine.archive.tmp-a1B2c3" gives "cine.archive".
    const QRegularExpression temporary(QStringLiteral("^(.+)%1[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(temporaryInfix)));
    int removed = 0;
    // Hidden and System are included so temporaries of dot-named files are listed as well.
    for (const QString& entry : folder.entryList({QStringLiteral("*") + temporaryInfix + QStringLiteral("*")},
                                                 QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch match = temporary.match(entry);
        if (!match.hasMatch() || !name.match(match.captured(1)).hasMatch())
            continue;
        // A path being written now owns a live temporary, which must stay.
        if (const auto it = files.find(folder.filePath(match.captured(1))); it != files.end() && it->second.writing)
            continue;
        if (QFile::remove(folder.filePath(entry)))
            ++removed;
    }
    if (removed > 0)
        qCInfo(lcBase) << "removed" << removed << "unfinished writes in" << folder.dirName();
    return removed;
}

}

// The name is escaped and anchored, so only temporaries of exactly this file name match.
int ArchiveWriter::clearStaleTemporaries(const QString& path)
{
    Writer& w = writer();
    std::lock_guard lock(w.mutex);   // no write of path starts meanwhile
    const QFileInfo info(path);
    return removeTemporaries(info.dir(), QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(info.fileName()))),
                             w.files);
}

// names is a case-sensitive wildcard such as "*.archive", matched against the target file names.
int ArchiveWriter::clearStaleTemporaries(const QString& folder, const QString& names)
{
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    return removeTemporaries(QDir(folder), QRegularExpression::fromWildcard(names, Qt::CaseSensitive), w.files);
}

// A loop that goes on to pending data keeps running raised, so this also waits for the pending
// writes.
void ArchiveWriter::waitForWrites()
{
    Writer& w = writer();
    std::unique_lock lock(w.mutex);
    w.idle.wait(lock, [&w] { return w.running == 0; });
}

// The hook runs on the writing thread before every attempt, including those for pending data.
void ArchiveWriter::setWriteHookForTesting(std::function<void(const QString& path)> hook)
{
    writeHook() = std::move(hook);
}

void ArchiveWriter::setWrittenHookForTesting(std::function<void(const QString& path)> hook)
{
    std::lock_guard lock(writer().mutex);   // the writing threads copy it under the lock
    writtenHook() = std::move(hook);
}

}
