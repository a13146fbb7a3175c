#pragma once

#include <QByteArray>
#include <QCborArray>
#include <QCborMap>
#include <QCborValue>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace base {

class ArchiveEncoder;
class ArchiveDecoder;

// An object that can be kept in a keyed archive. It is stored with its class name and restored through
// ArchiveClassRegistry, so a list of a base class restores each element as its own class.
class Archivable {
public:
    virtual ~Archivable() = default;
    virtual QString archiveClassName() const = 0;
    virtual void encodeWithCoder(ArchiveEncoder& coder) const = 0;
    virtual void initWithCoder(const ArchiveDecoder& coder) = 0;
};

// Class name -> factory of a fresh instance. Classes register before their archives are read (a static
// library drops unreferenced registrars, so registration is an explicit call of the owning module).
class ArchiveClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Archivable>()>;
    static void registerClass(const QString& name, Factory factory);
    static std::shared_ptr<Archivable> make(const QString& name);

    template<class T>
    static void registerClass(const QString& name)
    {
        registerClass(name, [] { return std::static_pointer_cast<Archivable>(std::make_shared<T>()); });
    }
};

// Writes values under string keys into a CBOR map. A null QString (nil) is kept apart from "".
class ArchiveEncoder {
public:
    void encode(const QString& key, bool value) { m_map.insert(key, value); }
    void encode(const QString& key, int value) { m_map.insert(key, qint64(value)); }
    void encode(const QString& key, qint64 value) { m_map.insert(key, value); }
    void encode(const QString& key, double value) { m_map.insert(key, value); }
    void encode(const QString& key, const QString& value);
    void encode(const QString& key, const char* value) = delete;
    void encode(const QString& key, const QByteArray& value) { m_map.insert(key, value); }
    void encode(const QString& key, const QDateTime& value);
    void encode(const QString& key, const QStringList& value);
    void encode(const QString& key, const QSet<QString>& value);
    void encodeValue(const QString& key, const QCborValue& value) { m_map.insert(key, value); }
    void encodeObject(const QString& key, const std::shared_ptr<const Archivable>& object);

    template<class T>
    void encodeObjects(const QString& key, const std::vector<std::shared_ptr<T>>& objects)
    {
        QCborArray array;
        for (const auto& object : objects)
            array.append(object ? objectValue(*object) : QCborValue(nullptr));
        m_map.insert(key, array);
    }

    const QCborMap& map() const { return m_map; }

    // An object as a CBOR map of its keys plus its class name.
    static QCborValue objectValue(const Archivable& object);

private:
    QCborMap m_map;
};

// Reads values back. Each decode leaves `out` untouched and returns false when the key is missing or holds
// another type, so a missing key keeps the object's default.
class ArchiveDecoder {
public:
    explicit ArchiveDecoder(QCborMap map) : m_map(std::move(map)) {}

    bool contains(const QString& key) const { return m_map.contains(key); }
    QCborValue value(const QString& key) const { return m_map.value(key); }

    bool decode(const QString& key, bool& out) const;
    bool decode(const QString& key, int& out) const;
    bool decode(const QString& key, qint64& out) const;
    bool decode(const QString& key, double& out) const;
    bool decode(const QString& key, QString& out) const;
    bool decode(const QString& key, QByteArray& out) const;
    bool decode(const QString& key, QDateTime& out) const;
    bool decode(const QString& key, QStringList& out) const;
    bool decode(const QString& key, QSet<QString>& out) const;

    std::shared_ptr<Archivable> decodeObject(const QString& key) const { return objectFromValue(value(key)); }

    template<class T>
    std::shared_ptr<T> decodeObject(const QString& key) const
    {
        return std::dynamic_pointer_cast<T>(decodeObject(key));
    }

    // Elements of another class or unknown classes are left out.
    template<class T>
    std::vector<std::shared_ptr<T>> decodeObjects(const QString& key) const
    {
        std::vector<std::shared_ptr<T>> objects;
        const QCborValue list = value(key);
        if (!list.isArray())
            return objects;
        for (const QCborValue& element : list.toArray()) {
            if (auto object = std::dynamic_pointer_cast<T>(objectFromValue(element)))
                objects.push_back(std::move(object));
        }
        return objects;
    }

    static std::shared_ptr<Archivable> objectFromValue(const QCborValue& value);

private:
    QCborMap m_map;
};

// A whole archive: the root object under `key` ("RootObject", "AppData").
QByteArray archivedData(const QString& key, const Archivable& root);
// Null when the data is not an archive, or holds no object of a registered class under `key`.
std::shared_ptr<Archivable> unarchiveData(const QByteArray& data, const QString& key);

// NotRead: the file is there but could not be opened or read now (out of file descriptors, a permission, an
// I/O error); it is left where it is.
enum class ArchiveReadStatus { Missing, Ok, Unreadable, NotRead };

struct ArchiveReadResult {
    ArchiveReadStatus status = ArchiveReadStatus::Missing;
    std::shared_ptr<Archivable> object;
    QString movedAsidePath;   // where an unreadable file now lies
};

// Reads an archive file. A file that was read but does not decode, or is larger than any archive, is moved
// aside (renamed, kept) and reported as Unreadable, so the caller starts with a new object; one that cannot
// be opened or read is left in place and reported as NotRead.
ArchiveReadResult readArchiveFile(const QString& path, const QString& key);

// The largest archive file read.
constexpr qint64 maxArchiveFileSize = 256 * 1024 * 1024;

}
