#pragma once

#include "rezuraviziz/foundation/SerializableObject.h"

#include <QUrl>

// A URL is archived as its encoded text; an empty URL as nil.
template<>
struct SerializableValue<QUrl> {
    static void encode(base::ArchiveEncoder& coder, const QString& key, const QUrl& value)
    {
        coder.encode(key, value.isEmpty() ? QString() : value.toString(QUrl::FullyEncoded));
    }
    static bool decode(const base::ArchiveDecoder& coder, const QString& key, QUrl& value)
    {
        QString text;
        if (!coder.decode(key, text))
            return false;
        value = text.isEmpty() ? QUrl() : QUrl(text, QUrl::StrictMode);
        return true;
    }
};
