/*
 * Renders the filter tool bar's icons by running each offered filter's shader over a square crop
 * of a bundled sample picture, and reads prebuilt icons from the resources. A render pass builds a
 * fresh hash, swaps it into m_filterIcons under m_mutex and then clears m_loadingIcons.
 * loadIconsAsync runs that pass on a background queue, while generateIcons runs it on the calling
 * thread and saves each icon as a JPEG.
 */
#include "rezuraviziz/engine/FilterIconLoader.h"

#include "platform/base/Dispatch.h"
#include "platform/base/Paths.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/FilterLog.h"
#include "rezuraviziz/engine/ShaderProgram.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

std::shared_ptr<FilterIconLoader> FilterIconLoader::sharedInstance()
{
    // Built once, on the first call. A shared_ptr owner is needed because loadIconsAsync calls
    // shared_from_this.
    static const std::shared_ptr<FilterIconLoader> instance = std::make_shared<FilterIconLoader>();
    return instance;
}

QString FilterIconLoader::filterFileName(const QString& filterName)
{
    static const QRegularExpression whiteSpace(QStringLiteral("[\\s]+"));
    return QString(filterName).replace(whiteSpace, QStringLiteral("_")) + QStringLiteral(".jpg");
}

QString FilterIconLoader::filterIconsDirectory()
{
    const QString directory = base::documentsPath() + QStringLiteral("/FilterIcons");
    base::makePrivateDirectory(directory);
    return directory;
}

QImage FilterIconLoader::iconForFilterData(const FilterData& filter) const
{
    const QString path = base::resourcePath(QStringLiteral("FilterIcons/") + filterFileName(filter.filterName()));
    return QFileInfo::exists(path) ? QImage(path) : QImage();
}

QImage FilterIconLoader::loadIconForFilterData(const FilterData& filter)
{
    const QImage sample(base::resourcePath(QStringLiteral("Shaders/Raw.png")));
    if (sample.isNull()) {
        qCWarning(lcFilter) << "No sample picture for the filter icons";
        return {};
    }
    const int side = std::min(sample.width(), sample.height());
    // Crops from the top-left corner, so a 640 x 480 sample gives a 480 x 480 square.
    const QImage square = sample.copy(0, 0, side, side).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (filter.isRaw())
        return square;
    const std::shared_ptr<FilterEngine> engine =
        FilterEngine::filterEngineWithProgram(filter.programWithResolution(QSize(side, side)));
    if (!engine)
        return {};
    const QImage icon = engine->applyFilterOnImage(square);
    // A result with the input's cache key means the engine handed the square back unfiltered, and
    // that counts as a failure.
    return icon.cacheKey() == square.cacheKey() ? QImage() : icon;
}

void FilterIconLoader::internalLoadIcons()
{
    // The hash is filled locally, so readers of filterIcons never see a half-built one.
    QHash<QString, QImage> icons;
    for (const FilterData& filter : FilterData::availableFilters()) {
        const QImage icon = loadIconForFilterData(filter);
        if (!icon.isNull())
            icons.insert(filter.filterName(), icon);
    }
    {
        std::lock_guard lock(m_mutex);
        m_filterIcons = std::move(icons);
    }
    m_loadingIcons = false;
}

bool FilterIconLoader::loadIconsAsync()
{
    bool expected = false;
    // Only the caller that flips the flag from false to true starts a run; internalLoadIcons
    // clears the flag again.
    if (!m_loadingIcons.compare_exchange_strong(expected, true))
        return false;
    base::dispatchGlobal([self = shared_from_this()] { self->internalLoadIcons(); });
    return true;
}

QHash<QString, QImage> FilterIconLoader::filterIcons() const
{
    std::lock_guard lock(m_mutex);
    return m_filterIcons;
}

bool FilterIconLoader::generateIcons(const QString& directory)
{
    if (!QDir().mkpath(directory))
        return false;
    m_loadingIcons = true;
    internalLoadIcons();
    const QHash<QString, QImage> icons = filterIcons();
    // Any filter without an icon makes the result false even when every file saves, as with 11
    // icons for 12 filters.
    bool written = icons.size() == qsizetype(FilterData::availableFilters().size());
    for (auto it = icons.cbegin(); it != icons.cend(); ++it) {
        const QString path = directory + QLatin1Char('/') + filterFileName(it.key());
        if (!it.value().convertToFormat(QImage::Format_RGB32).save(path, "JPG", 60)) {
            qCWarning(lcFilter) << "Cannot write the filter icon" << path;
            written = false;
        }
    }
    return written;
}
