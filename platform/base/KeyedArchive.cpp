/*
 * Turns Archivable objects into CBOR and back: each object becomes a map of its encoded fields
 * plus a "$class" entry, and decoding looks that name up in a process-wide factory registry, makes
 * an empty object and lets it read its fields through initWithCoder. archivedData and
 * unarchiveData wrap the root under one key of a top-level map. readArchiveFile reads such a file
 * and renames one that is present but does not decode, keeping only the newest such copy.
 */
#include "platform/base/KeyedArchive.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/Clock.h"
#include "platform/base/Log.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <mutex>

namespace base {
namespace {

const QString classKey = QStringLiteral("$class");
// Wraps the array of a QSet to set it apart from a QStringList; readers accept the array with or
// without a tag.
constexpr QCborTag setTag = QCborTag(258);

std::mutex& registryMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, ArchiveClassRegistry::Factory>& classRegistry()
{
    static QHash<QString, ArchiveClassRegistry::Factory> factories;
    return factories;
}

QCborArray stringArray(const QStringList& list)
{
    QCborArray array;
    for (const QString& s : list)
        array.append(s);
    return array;
}

bool readStrings(const QCborValue& value, QStringList& out)
{
    // Either form is read; any element that is not a string fails the whole read and leaves out as
    // it was.
    const QCborValue content = value.isTag() ? value.taggedValue() : value;
    if (!content.isArray())
        return false;
    QStringList list;
    for (const QCborValue& element : content.toArray()) {
        if (!element.isString())
            return false;
        list.append(element.toString());
    }
    out = std::move(list);
    return true;
}

}

void ArchiveClassRegistry::registerClass(const QString& name, Factory factory)
{
    std::lock_guard lock(registryMutex());
    classRegistry().insert(name, std::move(factory));
}

std::shared_ptr<Archivable> ArchiveClassRegistry::make(const QString& name)
{
    Factory factory;
    {
        std::lock_guard lock(registryMutex());
        // The factory is copied out under the lock and called after it is released, so a factory
        // may itself register classes; an unregistered name gives nullptr.
        factory = classRegistry().value(name);
    }
    return factory ? factory() : nullptr;
}

void ArchiveEncoder::encode(const QString& key, const QString& value)
{
    // A null string is stored as CBOR null and decodes back to a null QString, so null and empty
    // strings stay apart.
    m_map.insert(key, value.isNull() ? QCborValue(nullptr) : QCborValue(value));
}

void ArchiveEncoder::encode(const QString& key, const QDateTime& value)
{
    // Stored in UTC; an invalid time becomes null and decodes back to an invalid QDateTime.
    m_map.insert(key, value.isValid() ? QCborValue(value.toUTC()) : QCborValue(nullptr));
}

void ArchiveEncoder::encode(const QString& key, const QStringList& value)
{
    m_map.insert(key, stringArray(value));
}

void ArchiveEncoder::encode(const QString& key, const QSet<QString>& value)
{
    // Sorting gives one set the same bytes whatever its hash order.
    QStringList sorted(value.begin(), value.end());
    sorted.sort();
    m_map.insert(key, QCborValue(setTag, stringArray(sorted)));
}

void ArchiveEncoder::encodeObject(const QString& key, const std::shared_ptr<const Archivable>& object)
{
    m_map.insert(key, object ? objectValue(*object) : QCborValue(nullptr));
}

QCborValue ArchiveEncoder::objectValue(const Archivable& object)
{
    ArchiveEncoder coder;
    object.encodeWithCoder(coder);
    QCborMap map = coder.map();
    // Inserted after the object's own fields, so it replaces any "$class" field the object
    // encoded.
    map.insert(classKey, object.archiveClassName());
    return map;
}

bool ArchiveDecoder::decode(const QString& key, bool& out) const
{
    const QCborValue v = value(key);
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

bool ArchiveDecoder::decode(const QString& key, int& out) const
{
    qint64 wide = 0;
    // Read as 64 bits and range-checked, so a stored 2147483648 fails instead of wrapping.
    if (!decode(key, wide) || wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
        return false;
    out = int(wide);
    return true;
}

bool ArchiveDecoder::decode(const QString& key, qint64& out) const
{
    const QCborValue v = value(key);
    if (!v.isInteger())
        return false;
    out = v.toInteger();
    return true;
}

bool ArchiveDecoder::decode(const QString& key, double& out) const
{
    const QCborValue v = value(key);
    // An integer is accepted too, so a stored 3 reads as 3.0.
    if (v.isDouble())
        out = v.toDouble();
    else if (v.isInteger())
        out = double(v.toInteger());
    else
        return false;
    return true;
}

bool ArchiveDecoder::decode(const QString& key, QString& out) const
{
    const QCborValue v = value(key);
    if (v.isNull()) {
        out = QString();
        return true;
    }
    if (!v.isString())
        return false;
    out = v.toString();
    return true;
}

bool ArchiveDecoder::decode(const QString& key, QByteArray& out) const
{
    const QCborValue v = value(key);
    if (!v.isByteArray())
        return false;
    out = v.toByteArray();
    return true;
}

bool ArchiveDecoder::decode(const QString& key, QDateTime& out) const
{
    const QCborValue v = value(key);
    if (v.isNull()) {
        out = QDateTime();
        return true;
    }
    if (!v.isDateTime())
        return false;
    out = v.toDateTime();
    return true;
}

bool ArchiveDecoder::decode(const QString& key, QStringList& out) const
{
    return readStrings(value(key), out);
}

bool ArchiveDecoder::decode(const QString& key, QSet<QString>& out) const
{
    QStringList list;
    if (!readStrings(value(key), list))
        return false;
    out = QSet<QString>(list.begin(), list.end());
    return true;
}

std::shared_ptr<Archivable> ArchiveDecoder::objectFromValue(const QCborValue& value)
{
    if (!value.isMap())
        return nullptr;
    const QCborMap map = value.toMap();
    // A value that is not a map, or names no registered class, gives nullptr without calling
    // initWithCoder.
    auto object = ArchiveClassRegistry::make(map.value(classKey).toString());
    if (!object) {
        qCWarning(lcBase) << "archive names an unknown class" << map.value(classKey).toString();
        return nullptr;
    }
    object->initWithCoder(ArchiveDecoder(map));
    return object;
}

QByteArray archivedData(const QString& key, const Archivable& root)
{
    QCborMap archive;
    archive.insert(key, ArchiveEncoder::objectValue(root));
    return QCborValue(archive).toCbor();
}

std::shared_ptr<Archivable> unarchiveData(const QByteArray& data, const QString& key)
{
    QCborParserError error;
    const QCborValue archive = QCborValue::fromCbor(data, &error);
    // Bytes that do not parse, or a top level that is not a map, give nullptr, as does a missing
    // key, whose value is not a map.
    if (error.error != QCborError::NoError || !archive.isMap())
        return nullptr;
    return ArchiveDecoder::objectFromValue(archive.toMap().value(key));
}

ArchiveReadResult readArchiveFile(const QString& path, const QString& key)
{
    ArchiveReadResult result;
    // Temporaries left by killed writes are cleared first, as ArchiveWriter requires of readers.
    ArchiveWriter::clearStaleTemporaries(path);
    QFile file(path);
    if (!file.exists())
        return result;

    // A file over maxArchiveFileSize is never read; with no object it falls through and is set
    // aside as unreadable.
    if (file.size() <= maxArchiveFileSize) {
        // Only what was read and failed to decode is set aside: a file that cannot be read now may be whole.
        QByteArray data;
        // A read that returns fewer bytes than the file's size counts as not read, not as bad
        // data.
        const bool read = file.open(QIODevice::ReadOnly) && ((data = file.readAll()).size() == file.size());
        if (!read) {
            qCWarning(lcBase) << "archive" << QFileInfo(path).fileName() << "could not be read:" << file.errorString();
            result.status = ArchiveReadStatus::NotRead;
            return result;
        }
        file.close();
        result.object = unarchiveData(data, key);
    }
    if (result.object) {
        result.status = ArchiveReadStatus::Ok;
        return result;
    }

    result.status = ArchiveReadStatus::Unreadable;
    const QString stamp = currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // The name carries the clock's UTC time as yyyyMMdd-hhmmss; when taken, "-1", "-2" and so on
    // are added until one is free.
    QString aside = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 1; QFileInfo::exists(aside); ++n)
        aside = path + QStringLiteral(".unreadable-%1-%2").arg(stamp).arg(n);
    // When the rename fails, movedAsidePath stays empty, the file stays in place and older copies
    // are kept.
    if (QFile::rename(path, aside)) {
        result.movedAsidePath = aside;
        // Only the latest unreadable copy is kept; earlier ones would pile up for good.
        const QFileInfo info(path);
        const QDir folder = info.dir();
        for (const QString& name : folder.entryList({info.fileName() + QStringLiteral(".unreadable-*")}, QDir::Files)) {
            if (folder.filePath(name) != aside)
                QFile::remove(folder.filePath(name));
        }
    }
    qCWarning(lcBase) << "archive" << QFileInfo(path).fileName() << "could not be read; moved aside";
    return result;
}

}
