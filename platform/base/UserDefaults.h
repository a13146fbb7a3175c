#pragma once

#include <QCborMap>
#include <QString>
#include <QVariant>

namespace base {

// A small persistent key-value store in the Library folder ("KelmoraDidLoginOnce" and the like).
// Each change is written at once; the store follows the Library folder when the home setting moves.
class UserDefaults {
public:
    static UserDefaults& standard();

    bool boolForKey(const QString& key, bool fallback = false);
    QString stringForKey(const QString& key);
    qint64 integerForKey(const QString& key, qint64 fallback = 0);
    double doubleForKey(const QString& key, double fallback = 0);
    bool contains(const QString& key);

    void setBool(const QString& key, bool value) { setValue(key, value); }
    void setString(const QString& key, const QString& value) { setValue(key, value); }
    void setInteger(const QString& key, qint64 value) { setValue(key, value); }
    void setDouble(const QString& key, double value) { setValue(key, value); }
    void removeObjectForKey(const QString& key);

private:
    void setValue(const QString& key, const QCborValue& value);
    QCborMap& values();
    void write();

    QString m_path;
    QCborMap m_values;
};

}
