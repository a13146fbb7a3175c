#pragma once

#include "rezuraviziz/foundation/SerializableObject.h"

#include <QString>

#include <atomic>
#include <memory>

// A model object kept whole in a file of its own in the Library folder, under a root key ("RootObject").
// save() archives on the main thread and writes the file atomically on a background thread; saves asked for
// while a write runs merge into one more write after it. The object must be owned by a std::shared_ptr.
class SerializableRootObject : public SerializableObject {
public:
    SerializableRootObject() = default;
    explicit SerializableRootObject(QString saveFileName) : m_saveFileName(std::move(saveFileName)) {}

    // The Library folder joined with fileName.
    static QString fullSaveFilePath(const QString& fileName);
    QString saveFullFilePath() const { return fullSaveFilePath(saveFileName()); }

    QString saveFileName() const;
    void setSaveFileName(QString fileName);

    // The object saved in fileName under rootKey, of the class its archive names, with its saveFileName set;
    // null when there is no such file, or when the file cannot be read (it is then moved aside), or when it is
    // there but cannot be opened or read now: then no object of this process saves over it.
    static std::shared_ptr<SerializableRootObject> loadStateFromSaveFileName(
        const QString& fileName, const QString& rootKey = QStringLiteral("RootObject"));

    // The T saved in fileName, or a new T for that file when there is none or it cannot be read.
    template<class T>
    static std::shared_ptr<T> loadOrCreate(const QString& fileName, const QString& rootKey = QStringLiteral("RootObject"))
    {
        if (auto loaded = std::dynamic_pointer_cast<T>(loadStateFromSaveFileName(fileName, rootKey)))
            return loaded;
        auto fresh = std::make_shared<T>();
        fresh->setSaveFileName(fileName);
        return fresh;
    }

    // Asks for the object to be written; returns at once. From any thread. Reports a failed save, writing nothing,
    // for a file that was there but could not be read at load.
    void save();
    // Deletes the file; the object stays usable but never saves again.
    void destroy();

    bool isBeingDestroyed() const { return m_isBeingDestroyed; }
    bool needsSaving() const { return m_needsSaving; }
    bool isSaving() const { return m_isSaving; }
    int savingBackgroundTask() const { return m_savingBackgroundTask; }

protected:
    // The key the object is archived under in its file; a subclass with a root key of its own overrides it
    // and loads with the same key.
    virtual QString rootKey() const { return QStringLiteral("RootObject"); }

    // Called on the main thread after each write with its outcome (false also when destroy() dropped it).
    virtual void didFinishSaving(bool /*ok*/) {}

private:
    void writeToSaveFileAsync(QByteArray data);
    void didSaveUIState(bool ok);
    void endSavingBackgroundTask();

    QString m_saveFileName;
    std::atomic<bool> m_isBeingDestroyed = false;
    std::atomic<bool> m_needsSaving = false;
    std::atomic<bool> m_isSaving = false;
    std::atomic<int> m_savingBackgroundTask = 0;
};
