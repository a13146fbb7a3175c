/*
 * Resolves settings from a mutex-guarded table of in-process overrides, then the environment, then
 * the caller's fallback; the table and its mutex are function-local statics made on first use.
 */
#include "platform/base/Settings.h"

#include <QHash>

#include <mutex>

namespace base {
namespace {

std::mutex& overridesMutex()
{
    static std::mutex mutex;
    return mutex;
}

QHash<QString, QString>& overrides()
{
    static QHash<QString, QString> values;
    return values;
}

}

QString settingEnvironmentName(const QString& key)
{
    QString name = QStringLiteral("KELMORA_");
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        // Each capital after the first letter starts a new word: "serviceUrl" gives
        // "KELMORA_SERVICE_URL"; a leading capital gets no underscore.
        if (c.isUpper() && i > 0)
            name += QLatin1Char('_');
        name += c.toUpper();
    }
    return name;
}

QString setting(const QString& key, const QString& fallback)
{
    {
        std::lock_guard lock(overridesMutex());
        auto it = overrides().constFind(key);
        // An override set to "" still wins and returns empty.
        if (it != overrides().constEnd())
            return *it;
    }
    const QByteArray env = qgetenv(settingEnvironmentName(key).toLatin1().constData());
    // An empty variable counts as unset and falls through to the fallback.
    if (!env.isEmpty())
        return QString::fromUtf8(env);
    return fallback;
}

void setSettingOverride(const QString& key, std::optional<QString> value)
{
    std::lock_guard lock(overridesMutex());
    if (value)
        overrides().insert(key, *value);
    else
        overrides().remove(key);
}

}
