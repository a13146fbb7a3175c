/*
 * Keeps the user defaults as one CBOR map in UserDefaults.cbor under the library folder. values()
 * loads the file on first use and again whenever libraryPath() changes, as when the "home" setting
 * changes; each setter changes the map and rewrites the whole file through writeFileAtomically.
 * Getters give the fallback when a key is missing or holds another type.
 */
#include "platform/base/UserDefaults.h"

#include "platform/base/ArchiveWriter.h"
#include "platform/base/Dispatch.h"
#include "platform/base/Log.h"
#include "platform/base/Paths.h"

#include <QFile>

namespace base {

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults;
    Q_ASSERT(isMainThread());
    return defaults;
}

QCborMap& UserDefaults::values()
{
    const QString path = libraryPath() + QStringLiteral("/UserDefaults.cbor");
    if (path != m_path) {
        m_path = path;
        m_values = {};
        ArchiveWriter::clearStaleTemporaries(path);
        QFile file(path);
        // A missing file, one of 16 MiB or more, or one that is not a CBOR map leaves the map
        // empty, and the next write replaces it.
        if (file.size() < 16 * 1024 * 1024 && file.open(QIODevice::ReadOnly)) {
            const QCborValue stored = QCborValue::fromCbor(file.readAll());
            if (stored.isMap())
                m_values = stored.toMap();
        }
    }
    return m_values;
}

void UserDefaults::write()
{
    // m_path is the one the last values() call set; both setters call values() first, so it is
    // current.
    if (!writeFileAtomically(m_path, QCborValue(m_values).toCbor()))
        qCWarning(lcBase) << "user defaults were not saved";
}

bool UserDefaults::boolForKey(const QString& key, bool fallback)
{
    const QCborValue v = values().value(key);
    return v.isBool() ? v.toBool() : fallback;
}

QString UserDefaults::stringForKey(const QString& key)
{
    const QCborValue v = values().value(key);
    // Missing and non-string values both give a null QString.
    return v.isString() ? v.toString() : QString();
}

qint64 UserDefaults::integerForKey(const QString& key, qint64 fallback)
{
    const QCborValue v = values().value(key);
    return v.isInteger() ? v.toInteger() : fallback;
}

double UserDefaults::doubleForKey(const QString& key, double fallback)
{
    const QCborValue v = values().value(key);
    // A stored integer reads as a double (3 gives 3.0), but integerForKey of 3.0 gives the
    // fallback.
    return v.isDouble() || v.isInteger() ? v.toDouble() : fallback;
}

bool UserDefaults::contains(const QString& key)
{
    return values().contains(key);
}

void UserDefaults::setValue(const QString& key, const QCborValue& value)
{
    values().insert(key, value);
    write();
}

void UserDefaults::removeObjectForKey(const QString& key)
{
    values().remove(key);
    write();
}

}
