#pragma once

#include <QHash>
#include <QString>

#include <vector>

// The numbered UI texts. Each id from 0 to 269 names a localisation key and its English text; a few ids have
// a fixed text that is never translated, and a few have no text at all. The table is read once from
// resources/texts/en.json; the translations of one language come from resources/texts/<language>.json
// ({"strings": {key: text}}) when that file exists, and a key it lacks gives the English text.
class LocalisationManager {
public:
    static constexpr int textCount = 270;

    // The shared manager, for the default locale's language; made on first use.
    static LocalisationManager& defaultManager();

    // language: a language code such as "fr"; empty for English only.
    explicit LocalisationManager(const QString& language);

    // The text of id, or a null QString for an id without text or outside 0...269. Any thread.
    QString translate(int textId) const;

private:
    struct Entry {
        QString key;    // empty: a fixed text, never translated
        QString text;   // null: no text
    };

    std::vector<Entry> m_entries;
    QHash<QString, QString> m_translations;
};
