#pragma once

#include "rezuraviziz/engine/FilterData.h"

#include <QHash>
#include <QImage>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>

// The filter tool bar's icons: the sample picture (resources/Shaders/Raw.png, cropped to a square) as each
// filter renders it. The build renders them into resources/FilterIcons; the loader answers them from there and
// can render them itself.
class FilterIconLoader : public std::enable_shared_from_this<FilterIconLoader> {
public:
    static std::shared_ptr<FilterIconLoader> sharedInstance();

    // The icon from resources/FilterIcons; a null image when there is none.
    QImage iconForFilterData(const FilterData& filter) const;

    // The icon file of a catalogue name: each run of white space becomes one "_", then ".jpg" ("New_York.jpg").
    static QString filterFileName(const QString& filterName);
    // FilterIcons in the Documents folder, made when absent.
    static QString filterIconsDirectory();

    // Renders one icon; the cropped sample itself for the raw filter, null when the sample or the GPU fails.
    static QImage loadIconForFilterData(const FilterData& filter);

    // Renders every offered filter's icon on the calling thread into filterIcons().
    void internalLoadIcons();
    // Starts internalLoadIcons on a background thread unless a run is under way; true when it started one.
    bool loadIconsAsync();
    bool isLoadingIcons() const { return m_loadingIcons.load(); }
    QHash<QString, QImage> filterIcons() const;

    // Renders every icon and writes each as JPEG (quality 60) into directory; true when all were written.
    bool generateIcons(const QString& directory = filterIconsDirectory());

private:
    mutable std::mutex m_mutex;
    QHash<QString, QImage> m_filterIcons;
    std::atomic<bool> m_loadingIcons = false;
};
