#include "rezuraviziz/foundation/SerializableRootObject.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/BackgroundTasks.h"
#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"

#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcPersistence, "kelmora.foundation.persistence")

}

QString SerializableRootObject::fullSaveFilePath(const QString& fileName)
{
    return MivoGetLibraryDirectory() + QLatin1Char('/') + fileName;
}

QString SerializableRootObject::saveFileName() const
{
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
    const base::ArchiveReadResult result = base::readArchiveFile(fullSaveFilePath(fileName), rootKey);
    auto object = std::dynamic_pointer_cast<SerializableRootObject>(result.object);
    if (object)
        object->setSaveFileName(fileName);
    else if (result.status == base::ArchiveReadStatus::Ok)
        qCWarning(lcPersistence) << "root object" << fileName << "holds an object of another kind";
    return object;
}

void SerializableRootObject::save()
{
    if (m_isBeingDestroyed)
        return;
    if (!base::isMainThread()) {
        base::dispatchMain([self = std::static_pointer_cast<SerializableRootObject>(shared_from_this())] { self->save(); });
        return;
    }
    if (m_isSaving) {
        m_needsSaving = true;
        return;
    }
    if (m_savingBackgroundTask == base::BackgroundTasks::invalidTask) {
        std::weak_ptr<SerializableRootObject> weak = std::static_pointer_cast<SerializableRootObject>(shared_from_this());
        m_savingBackgroundTask = base::BackgroundTasks::begin(QStringLiteral("save ") + saveFileName(), [weak] {
            base::dispatchMain([weak] {
                if (auto self = weak.lock())
                    self->m_savingBackgroundTask = base::BackgroundTasks::invalidTask;
            });
        });
    }
    m_isSaving = true;
    writeToSaveFileAsync(base::archivedData(rootKey(), *this));
}

void SerializableRootObject::writeToSaveFileAsync(QByteArray data)
{
    auto self = std::static_pointer_cast<SerializableRootObject>(shared_from_this());
    base::ArchiveWriter::save(saveFullFilePath(), std::move(data), [self](bool ok) { self->didSaveUIState(ok); });
}

void SerializableRootObject::didSaveUIState(bool ok)
{
    m_isSaving = false;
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
        save();
        return;
    }
    endSavingBackgroundTask();
}

void SerializableRootObject::endSavingBackgroundTask()
{
    const int task = m_savingBackgroundTask.exchange(base::BackgroundTasks::invalidTask);
    if (task != base::BackgroundTasks::invalidTask)
        base::BackgroundTasks::end(task);
}

void SerializableRootObject::destroy()
{
    m_isBeingDestroyed = true;
    base::ArchiveWriter::remove(saveFullFilePath());
}
