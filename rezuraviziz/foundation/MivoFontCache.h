#pragma once

#include <QFont>
#include <QRawFont>
#include <QString>

#include <memory>

// The process-wide cache of prepared fonts for attributed text: one per font name and whole point size (a
// 14.5-point font shares the entry of the 14-point one made first). A font taken from the cache stays valid
// until clearFontCache; callers use it at once. Main thread only.
class MivoFontCache {
public:
    static std::shared_ptr<const QRawFont> cachedFontWithFont(const QFont& font);
    static void clearFontCache();

    // The entry's key: the font's name followed by its whole point size ("Roboto Condensed-Medium14").
    static QString cacheKey(const QFont& font);
    // A font's name: its family, its weight and its slant.
    static QString fontName(const QFont& font);
    static int cachedFontCount();
};
