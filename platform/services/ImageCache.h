#pragma once

#include "platform/base/FailurePause.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QUrl>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace base {
class OperationQueue;
class SerialQueue;
}

namespace kit {
class Image;
class ImageView;
}

namespace services {

// Pictures of the network kept by address: decoded in memory (bounded by their pixel bytes) and as the bytes
// that came on disk under the caches folder (bounded by file bytes, oldest dropped first). Only a whole picture
// is kept: a body cut short, larger than maximumImageBytes or that does not decode is never stored, and its address
// is not asked for again until a pause has passed (firstRetryPause, doubling with each failure in a row up to
// longestRetryPause; clearDisk forgets the failures). Several loads of one address share one download. Local files are read as they are, never kept. Main thread only;
// reading, decoding and writing run on the cache's own queues.
class ImageCache : public std::enable_shared_from_this<ImageCache> {
public:
    struct Limits {
        qint64 memoryBytes = 48 * 1024 * 1024;
        qint64 diskBytes = 96 * 1024 * 1024;
    };
    static constexpr qint64 maximumImageBytes = 4 * 1024 * 1024;
    static constexpr double firstRetryPause = 30;
    static constexpr double longestRetryPause = 30 * 60;

    // image is null when the picture could not be had; reason then says why.
    using Completion = std::function<void(const QImage& image, const QString& reason)>;

    static std::shared_ptr<ImageCache> make(const QString& folder, Limits limits);
    ~ImageCache();

    // The app's cache, in "Images" under the caches folder (made again when that folder moves, as in tests).
    static ImageCache& shared();

    // A load in flight; cancel() (or the handle's owner calling it) means done never runs.
    class Load {
    public:
        Load() = default;
        void cancel();
        bool isActive() const;

    private:
        friend class ImageCache;
        std::weak_ptr<ImageCache> m_cache;
        quint64 m_id = 0;
    };

    // done runs once, later, on the main thread.
    Load load(const QUrl& url, Completion done);

    // The view extension: the view shows placeholder (empty when none) and then the picture at url when it
    // comes; done runs after the picture is set, or with the reason when it failed (the view keeps the
    // placeholder). A new load on the same view replaces its earlier one, whose picture never lands (a load of
    // the address it is already loading leaves that one running, and its done is the one that runs); a picture already in memory is shown before
    // this returns. The view is never kept alive by its load.
    void setImageWithURL(const std::shared_ptr<kit::ImageView>& view, const QUrl& url, const kit::Image& placeholder,
                         Completion done = {});
    void cancelImageLoad(const kit::ImageView& view);
    // The address the view is loading, or an empty one.
    QUrl imageLoadURL(const kit::ImageView& view) const;

    // Fetches the pictures into the cache in the background; cancelPrefetching() stops those still coming.
    void prefetchURLs(const QList<QUrl>& urls);
    void cancelPrefetching();

    QImage imageFromMemory(const QUrl& url) const;
    void clearMemory();
    // Empties memory and disk; a download already running is delivered but not kept.
    void clearDisk();
    // Blocks until the pictures already handed to the disk are written and the folder trimmed (shutdown, tests).
    void waitForDiskWrites();

    const QString& folder() const { return m_folder; }
    qint64 memoryBytes() const { return m_memory.totalCost(); }
    // Addresses being read, decoded or downloaded for someone.
    int pendingLoads() const { return int(m_fetches.size()); }
    bool isLoading(const QUrl& url) const { return m_fetches.contains(keyOf(url)); }

private:
    struct Waiter {
        Completion done;
        bool prefetch = false;
    };
    struct Fetch;
    struct Binding;

    ImageCache(QString folder, Limits limits);

    static QString keyOf(const QUrl& url);
    QString pathOf(const QString& key) const;
    quint64 addWaiter(const QUrl& url, Waiter waiter);
    void cancelWaiter(quint64 id);
    void startFetch(const std::shared_ptr<Fetch>& fetch);
    void fetchFromNetwork(const std::shared_ptr<Fetch>& fetch);
    void decodeDownload(const std::shared_ptr<Fetch>& fetch, QByteArray bytes);
    void finishFetch(const std::shared_ptr<Fetch>& fetch, const QImage& image, const QString& reason, const QByteArray& keep);
    void remember(const QString& key, const QImage& image);
    void dropDeadBindings();

    QString m_folder;
    Limits m_limits;
    QCache<QString, QImage> m_memory;
    quint64 m_generation = 0;                         // moves on at every clearDisk()
    // The generation the writer may still write for; a write of an older one is dropped.
    std::shared_ptr<std::atomic<quint64>> m_diskGeneration = std::make_shared<std::atomic<quint64>>(0);
    quint64 m_nextId = 1;
    QHash<QString, std::shared_ptr<Fetch>> m_fetches;   // by key
    base::FailurePause m_failures{firstRetryPause, longestRetryPause};   // by key, the downloads that failed
    QHash<quint64, QString> m_waiterKeys;               // waiter id -> key
    std::map<const kit::ImageView*, std::unique_ptr<Binding>> m_bindings;
    std::unique_ptr<base::OperationQueue> m_readers;   // disk reads and decoding
    std::unique_ptr<base::SerialQueue> m_writer;       // disk writes, trims and clears, in order
};

}
