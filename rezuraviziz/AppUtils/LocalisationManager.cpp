/*
 * Loads the texts once per manager. The English table fills a vector indexed by text id, and any
 * other language fills a map from key to translated string. translate looks an id up in the vector
 * and returns the translation for its key when there is one, else the English text.
 */
#include "rezuraviziz/AppUtils/LocalisationManager.h"

#include "platform/base/Paths.h"
#include "rezuraviziz/AppUtils/MivoLog.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>

namespace {

constexpr qint64 maxTextFileSize = 1024 * 1024;

// The English texts are read from the copy compiled into the program, so that no missing or damaged file can
// blank them; translations are files of the bundle.
QJsonObject readTextFile(const QString& name, bool required)
{
    const QString relative = QStringLiteral("texts/") + name;
    const QString compiled = base::compiledResourcePath(relative);
    // A required file comes from the compiled copy when that exists, else from the bundle. A
    // missing optional file yields an empty object without a warning.
    QFile file(required && QFile::exists(compiled) ? compiled : base::resourcePath(relative));
    if (!file.exists() && !required)
        return {};
    if (file.size() > maxTextFileSize || !file.open(QIODevice::ReadOnly)) {
        qCWarning(lcAppUtils) << "text file" << name << "cannot be read";
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject())
        qCWarning(lcAppUtils) << "text file" << name << "is not a JSON object:" << error.errorString();
    return document.object();
}

}

LocalisationManager& LocalisationManager::defaultManager()
{
    // Built on first call from the system locale's language code and kept for the program's life.
    static LocalisationManager manager(QLocale::languageToCode(QLocale().language()));
    return manager;
}

LocalisationManager::LocalisationManager(const QString& language)
    : m_entries(textCount)
{
    const QJsonArray table = readTextFile(QStringLiteral("en.json"), true).value(QLatin1String("texts")).toArray();
    for (const QJsonValue& value : table) {
        const QJsonObject entry = value.toObject();
        const int id = entry.value(QLatin1String("id")).toInt(-1);
        // Entries with a missing or out-of-range id are skipped, and a later entry with the same
        // id overwrites an earlier one.
        if (id < 0 || id >= textCount)
            continue;
        m_entries[id].key = entry.value(QLatin1String("key")).toString();
        const QJsonValue text = entry.value(QLatin1String("text"));
        m_entries[id].text = text.isString() ? text.toString() : QString();
    }

    if (language.isEmpty() || language == QLatin1String("en"))
        return;
    const QJsonObject strings = readTextFile(language + QStringLiteral(".json"), false)
                                    .value(QLatin1String("strings")).toObject();
    for (auto it = strings.begin(); it != strings.end(); ++it) {
        if (it.value().isString())
            m_translations.insert(it.key(), it.value().toString());
    }
}

QString LocalisationManager::translate(int textId) const
{
    // The unsigned cast makes negative ids huge, so one comparison rejects both ends.
    if (unsigned(textId) >= unsigned(textCount))
        return {};
    const Entry& entry = m_entries[textId];
    // An entry with no key, or whose English text was not a string, is returned as is and never
    // translated.
    if (entry.key.isEmpty() || entry.text.isNull())
        return entry.text;
    return m_translations.value(entry.key, entry.text);
}
