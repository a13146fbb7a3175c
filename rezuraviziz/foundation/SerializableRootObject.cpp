/*
 * Loads a root object from its archive file in the library folder and writes it back, with every
 * write started from the main thread. When a load finds the file present but unreadable, it
 * records the path in a process-wide set guarded by a mutex, and save() checks that set so such a
 * file is not overwritten. save() re-posts itself to the main thread, folds a request made during
 * a write into one flag, opens a background task if none is held, archives the object and hands
 * the bytes to ArchiveWriter. didSaveUIState then reports the outcome and either runs the folded
 * save or ends the task. destroy() raises a flag that stops later saves, clears the path's unread
 * mark and removes the file.
 */
#include "rezuraviziz/foundation/SerializableRootObject.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/BackgroundTasks.h"
#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"

#include <QLoggingCategory>
#include <QSet>

#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcPersistence, "kelmora.foundation.persistence")

// Files that were there but could not be read at load (out of descriptors, an I/O error). The object that stands
// in for such a file never writes over it: the file may hold everything the user had, and is read again at the
// next launch.
std::mutex& unreadFilesMutex()
{
    // A function-local static is built on first use, so the set can be reached from any
    // translation unit's static code without depending on initialization order.
    static std::mutex mutex;
    return mutex;
}

QSet<QString>& unreadFiles()
{
    static QSet<QString> files;
    return files;
}

bool isUnreadFile(const QString& path)
{
    // Lookups and updates take the same mutex, so a load marking a path and a save checking it
    // never see a half-changed set.
    std::lock_guard lock(unreadFilesMutex());
    return unreadFiles().contains(path);
}

// A true flag inserts the path and a false one removes it, so a later successful read of the same
// path lifts an earlier mark.
void setUnreadFile(const QString& path, bool unread)
{
    std::lock_guard lock(unreadFilesMutex());
    if (unread)
        unreadFiles().insert(path);
    else
        unreadFiles().remove(path);
}

}

QString SerializableRootObject::fullSaveFilePath(const QString& fileName)
{
    // The path is only composed here; the file need not exist.
    return MivoGetLibraryDirectory() + QLatin1Char('/') + fileName;
}

QString SerializableRootObject::saveFileName() const
{
    // The name is read under the object's mutex because save() may be asked for from any thread
    // while another thread renames the object.
    std::lock_guard lock(objectMutex());
    return m_saveFileName;
}

void SerializableRootObject::setSaveFileName(QString fileName)
{
    std::lock_guard lock(objectMutex());
    m_saveFileName = std::move(fileName);
}

std::shared_ptr<SerializableRootObject> SerializableRootObject::loadStateFromSaveFileName(const QString& fileName,
                                                                                         const QString& rootKey)
{
    const QString path = fullSaveFilePath(fileName);
    const base::ArchiveReadResult result = base::readArchiveFile(path, rootKey);
    // Every load rewrites the mark for this path, so any status other than NotRead clears a mark
    // left by an earlier load.
    setUnreadFile(path, result.status == base::ArchiveReadStatus::NotRead);
    if (result.status == base::ArchiveReadStatus::NotRead)
        qCWarning(lcPersistence) << "root object" << fileName << "could not be read now; it is kept and not written over";
    // The cast is null both when the archive gave no object and when it held a class not derived
    // from SerializableRootObject; the warning is logged only when the read itself reported Ok.
    auto object = std::dynamic_pointer_cast<SerializableRootObject>(result.object);
    if (object)
        object->setSaveFileName(fileName);
    else if (result.status == base::ArchiveReadStatus::Ok)
        qCWarning(lcPersistence) << "root object" << fileName << "holds an object of another kind";
    return object;
}

void SerializableRootObject::save()
{
    // After destroy() a request is dropped silently, without a didFinishSaving call.
    if (m_isBeingDestroyed)
        return;
    // The posted call holds a strong pointer, so the object lives until it runs; shared_from_this
    // requires the object to be owned by a std::shared_ptr.
    if (!base::isMainThread()) {
        base::dispatchMain([self = std::static_pointer_cast<SerializableRootObject>(shared_from_this())] { self->save(); });
        return;
    }
    // A request during a write only raises m_needsSaving, so three requests during one write
    // produce exactly one more write after it.
    if (m_isSaving) {
        m_needsSaving = true;
        return;
    }
    // This check runs before m_isSaving is set, so a refused save leaves no write pending; the
    // subclass still hears didFinishSaving(false).
    if (isUnreadFile(saveFullFilePath())) {
        qCWarning(lcPersistence) << "Not saving root object" << saveFileName()
                                 << "over a file that could not be read at launch";
        didFinishSaving(false);
        return;
    }
    // The task is opened only when none is held, so a chained save from didSaveUIState keeps the
    // same task. The callback given to begin holds only a weak pointer and forgets the id on the
    // main thread without ending it.
    if (m_savingBackgroundTask == base::BackgroundTasks::invalidTask) {
        std::weak_ptr<SerializableRootObject> weak = std::static_pointer_cast<SerializableRootObject>(shared_from_this());
        m_savingBackgroundTask = base::BackgroundTasks::begin(QStringLiteral("save ") + saveFileName(), [weak] {
            base::dispatchMain([weak] {
                if (auto self = weak.lock())
                    self->m_savingBackgroundTask = base::BackgroundTasks::invalidTask;
            });
        });
    }
    // The archive is built synchronously from the current state; edits made after this point go
    // into the next write.
    m_isSaving = true;
    writeToSaveFileAsync(base::archivedData(rootKey(), *this));
}

void SerializableRootObject::writeToSaveFileAsync(QByteArray data)
{
    // The completion handler holds a strong pointer, so the object outlives the background write.
    auto self = std::static_pointer_cast<SerializableRootObject>(shared_from_this());
    base::ArchiveWriter::save(saveFullFilePath(), std::move(data), [self](bool ok) { self->didSaveUIState(ok); });
}

void SerializableRootObject::didSaveUIState(bool ok)
{
    // Cleared first, so a save() made from inside didFinishSaving starts a new write instead of
    // being folded.
    m_isSaving = false;
    // A write that finishes after destroy() is reported as failed whatever ok was, and a folded
    // request is not run.
    if (m_isBeingDestroyed) {
        endSavingBackgroundTask();
        didFinishSaving(false);
        return;
    }
    if (ok)
        qCInfo(lcPersistence) << "Saved root object" << saveFileName();
    else
        qCWarning(lcPersistence) << "Could not save root object" << saveFileName();
    didFinishSaving(ok);
    if (m_needsSaving) {
        m_needsSaving = false;
        // The task is not ended here; it stays open across the chained write, and that write's
        // completion ends it.
        save();
        return;
    }
    endSavingBackgroundTask();
}

void SerializableRootObject::endSavingBackgroundTask()
{
    // exchange reads and clears the id in one step, so an id the begin callback already cleared is
    // not ended, and no id is ended twice.
    const int task = m_savingBackgroundTask.exchange(base::BackgroundTasks::invalidTask);
    if (task != base::BackgroundTasks::invalidTask)
        base::BackgroundTasks::end(task);
}

void SerializableRootObject::destroy()
{
    m_isBeingDestroyed = true;
    // The mark is lifted so the path is not remembered after its file is removed. A write still in
    // flight is not awaited; its completion sees m_isBeingDestroyed.
    setUnreadFile(saveFullFilePath(), false);
    base::ArchiveWriter::remove(saveFullFilePath());
}
