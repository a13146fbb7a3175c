/*
 * Builds a process-wide hash from cacheKey strings to shared raw fonts on first use.
 * clearFontCache drops the whole hash, and the next lookup starts an empty one. The key truncates
 * the size, so fonts that differ only in a fraction share one entry.
 */
#include "rezuraviziz/foundation/MivoFontCache.h"

#include <QHash>

#include <optional>

namespace {

std::optional<QHash<QString, std::shared_ptr<const QRawFont>>>& cache()
{
    static std::optional<QHash<QString, std::shared_ptr<const QRawFont>>> fonts;
    return fonts;
}

double pointSizeOf(const QFont& font)
{
    // A font sized in pixels reports a pointSizeF of -1, so its pixel size is used instead.
    return font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
}

}

QString MivoFontCache::fontName(const QFont& font)
{
    // A DemiBold weight lies between Medium and Bold and so yields Medium. Any weight below Medium
    // yields Book.
    const char* weight = font.weight() >= QFont::Bold ? "Bold" : font.weight() >= QFont::Medium ? "Medium" : "Book";
    // A slanted face is a font of its own ("…-BookItalic"), never the upright one of the same size.
    const char* slant = font.style() == QFont::StyleItalic ? "Italic" : font.style() == QFont::StyleOblique ? "Oblique" : "";
    return font.family() + QLatin1Char('-') + QLatin1String(weight) + QLatin1String(slant);
}

QString MivoFontCache::cacheKey(const QFont& font)
{
    return fontName(font) + QString::number(int(pointSizeOf(font)));
}

std::shared_ptr<const QRawFont> MivoFontCache::cachedFontWithFont(const QFont& font)
{
    if (!cache()) {
        cache().emplace();
        cache()->reserve(10);
    }
    const QString key = cacheKey(font);
    if (auto it = cache()->constFind(key); it != cache()->constEnd())
        return *it;
    // Made at the font's own exact size, without a transformation.
    auto raw = std::make_shared<const QRawFont>(QRawFont::fromFont(font));
    cache()->insert(key, raw);
    return raw;
}

void MivoFontCache::clearFontCache()
{
    // A caller still holding a returned pointer keeps its font; only the cache's own references
    // are released.
    cache().reset();
}

int MivoFontCache::cachedFontCount()
{
    return cache() ? int(cache()->size()) : 0;
}
