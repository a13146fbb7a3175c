/*
 * Loads pictures by address for image views, serving them from a memory cache, then a folder of
 * downloaded files, then the network. Every ask becomes a waiter id inside a Fetch shared by all
 * asks for the same key, so one address is read or downloaded once however many views want it.
 * Disk reads and decodes run on the reader queue and report back on the main thread; disk writes
 * and removals run in order on the writer queue. A generation number, bumped by clearDisk, keeps
 * the results of fetches started before a clearing out of memory and off the disk. Views are tied
 * to their current load through bindings keyed by the view's address.
 */
#include "platform/services/ImageCache.h"
#include "platform/base/ArchiveWriter.h"

#include "platform/base/Dispatch.h"
#include "platform/base/OperationQueue.h"
#include "platform/base/Paths.h"
#include "platform/base/SerialQueue.h"
#include "platform/kit/ImageView.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/Loopback.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSaveFile>

#include <algorithm>

Q_LOGGING_CATEGORY(lcImageCache, "kelmora.services.imagecache")

namespace services {

// One load in progress for a key. It stays in m_fetches until finishFetch runs or its last waiter
// is cancelled, and it owns both its request and the listener that request reports to.
struct ImageCache::Fetch {
    QUrl url;
    QString key;
    // The cache's m_generation when the fetch was created; finishFetch compares the two to decide
    // whether the result may be kept.
    quint64 generation = 0;
    QHash<quint64, Waiter> waiters;
    std::shared_ptr<net::HttpRequest> request;
    std::shared_ptr<net::HttpRequestDelegate> listener;
};

struct ImageCache::Binding {
    std::weak_ptr<kit::ImageView> view;
    QUrl url;
    Load load;
    // What runs once the picture is set: the latest ask's, also when it asked for the address already loading.
    Completion done;
};

namespace {

// Log lines name the picture without its query, user info or fragment, so those parts never reach
// the log.
QString logUrl(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment);
}

// A GET that keeps at most maximumImageBytes and refuses a body shorter than its announced length.
class ImageDownload final : public net::HttpRequest {
public:
    static std::shared_ptr<ImageDownload> make(const QUrl& url)
    {
        return std::shared_ptr<ImageDownload>(new ImageDownload(url));
    }

private:
    explicit ImageDownload(const QUrl& url) : net::HttpRequest(url) {}

    QNetworkReply* send(QNetworkAccessManager& manager, const QNetworkRequest& request, QString&) override
    {
        m_reply = manager.get(request);
        return m_reply;
    }
    // Every chunk is counted, so the download is refused as soon as the running total passes
    // maximumImageBytes; until then the base class keeps the bytes.
    bool receive(const QByteArray& bytes) override
    {
        m_size += bytes.size();
        return m_size <= ImageCache::maximumImageBytes && net::HttpRequest::receive(bytes);
    }
    // With a Content-Length header the body must be exactly that long: 5000 announced and 4096
    // received fails. With no header, or once the reply object is gone, any length passes.
    bool completeBody(int) override
    {
        if (!m_reply)
            return true;
        bool known = false;
        const qint64 announced = m_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        return !known || announced == m_size;
    }

    QPointer<QNetworkReply> m_reply;
    qint64 m_size = 0;
};

// A JPEG without its end marker decodes with a grey tail; such a picture is not whole.
bool looksCutShort(const QByteArray& bytes, const QByteArray& format)
{
    if (format != "jpeg" && format != "jpg")
        return false;
    // Only the last 32 bytes are searched, so a marker followed by a little trailing data still
    // counts as whole.
    const QByteArray tail = bytes.right(32);
    return !tail.contains("\xFF\xD9");
}

QImage decode(const QByteArray& bytes, QString& reason)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Qt takes this limit in megabytes; a picture whose decoded size would exceed it fails in
    // read() with an error instead of allocating.
    reader.setAllocationLimit(128);
    // format() looks at the content, so bytes that no image plugin recognises come out empty here.
    const QByteArray format = reader.format();
    if (format.isEmpty()) {
        reason = QStringLiteral("not a picture");
        return {};
    }
    if (looksCutShort(bytes, format)) {
        reason = QStringLiteral("the picture is cut short");
        return {};
    }
    QImage image = reader.read();
    if (image.isNull())
        reason = QStringLiteral("the picture does not decode: ") + reader.errorString();
    return image;
}

QImage readFile(const QString& path, QString& reason)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("cannot read the file: ") + file.errorString();
        return {};
    }
    // The size is checked before readAll, so an oversized file is never read into memory.
    if (file.size() > ImageCache::maximumImageBytes) {
        reason = QStringLiteral("the picture is too large");
        return {};
    }
    return decode(file.readAll(), reason);
}

// Removes the oldest files of folder until the rest fit in limit bytes.
void trimFolder(const QString& folder, qint64 limit)
{
    // QDir::Time sorts newest first; Reversed makes the loop below meet the oldest modification
    // times first.
    QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo& file : std::as_const(files))
        total += file.size();
    // Example: files of 40, 30 and 50 KB, oldest first, with a limit of 80 KB. The total of 120
    // drops to 80 after the first removal, and the loop stops. A file that cannot be removed stays
    // counted, and the next one is tried.
    for (const QFileInfo& file : std::as_const(files)) {
        if (total <= limit)
            break;
        if (QFile::remove(file.absoluteFilePath()))
            total -= file.size();
    }
}

class DownloadListener final : public net::HttpRequestDelegate {
public:
    DownloadListener(std::function<void(const QByteArray&)> finished, std::function<void(const QString&)> failed)
        : m_finished(std::move(finished)), m_failed(std::move(failed)) {}

    // A reply that arrived but did not succeed is still a failure, reported by its status, e.g.
    // "status 404".
    void requestFinished(const std::shared_ptr<net::HttpRequest>& request) override
    {
        if (request->succeeded())
            m_finished(request->responseData());
        else
            m_failed(QStringLiteral("status %1").arg(request->responseStatusCode()));
    }
    void requestFailed(const std::shared_ptr<net::HttpRequest>& request) override
    {
        m_failed(request->errorString().isEmpty() ? QStringLiteral("the download failed") : request->errorString());
    }

private:
    std::function<void(const QByteArray&)> m_finished;
    std::function<void(const QString&)> m_failed;
};

}

// Resetting m_cache makes a second cancel do nothing, and isActive returns false from then on.
void ImageCache::Load::cancel()
{
    if (auto cache = m_cache.lock())
        cache->cancelWaiter(m_id);
    m_cache.reset();
}

bool ImageCache::Load::isActive() const
{
    auto cache = m_cache.lock();
    // A waiter's id stays in m_waiterKeys until its completion runs or it is cancelled, so this is
    // true exactly while the load is pending.
    return cache && cache->m_waiterKeys.contains(m_id);
}

std::shared_ptr<ImageCache> ImageCache::make(const QString& folder, Limits limits)
{
    return std::shared_ptr<ImageCache>(new ImageCache(folder, limits));
}

ImageCache::ImageCache(QString folder, Limits limits)
    : m_folder(std::move(folder))
    , m_limits(limits)
    , m_readers(std::make_unique<base::OperationQueue>(2, QStringLiteral("image cache")))
    , m_writer(std::make_unique<base::SerialQueue>(QStringLiteral("image cache writer")))
{
    // Each picture's cost is its sizeInBytes, so this is a budget of decoded bytes; QCache drops
    // the least recently used pictures to stay within it.
    m_memory.setMaxCost(qsizetype(limits.memoryBytes));
    // Folders moved aside by a clearing that did not finish (the app ended first) go now.
    const QFileInfo here(m_folder);
    // For a folder ".../Images" this removes sibling folders named "Images.cleared-*", the names
    // clearDisk moves the folder aside to. It is queued on the writer, so it runs before any write
    // the cache queues later.
    m_writer->async([parent = here.absolutePath(), pattern = here.fileName() + QStringLiteral(".cleared-*")] {
        QDir folder(parent);
        for (const QString& aside : folder.entryList({pattern}, QDir::Dirs | QDir::NoDotAndDotDot))
            QDir(folder.filePath(aside)).removeRecursively();
    });
}

ImageCache::~ImageCache()
{
    // Completions still queued hold only weak pointers to the cache, so once it is gone they do
    // nothing; cancelling here just stops the work early.
    for (const auto& fetch : std::as_const(m_fetches)) {
        if (fetch->request)
            fetch->request->cancel();
    }
    m_readers->cancelAllOperations();
}

ImageCache& ImageCache::shared()
{
    static std::shared_ptr<ImageCache> cache;
    const QString folder = base::cachesPath() + QStringLiteral("/Images");
    // The cache is rebuilt when the caches path changes, so pictures land in the current Images
    // folder.
    if (!cache || cache->folder() != folder)
        cache = make(folder, Limits{});
    return *cache;
}

QString ImageCache::keyOf(const QUrl& url)
{
    // The 40-character hex SHA-1 of the encoded address serves as both the memory key and the file
    // name on disk.
    return QString::fromLatin1(QCryptographicHash::hash(url.toEncoded(), QCryptographicHash::Sha1).toHex());
}

QString ImageCache::pathOf(const QString& key) const
{
    return m_folder + QLatin1Char('/') + key;
}

QImage ImageCache::imageFromMemory(const QUrl& url) const
{
    const QImage* image = m_memory.object(keyOf(url));
    return image ? *image : QImage();
}

void ImageCache::remember(const QString& key, const QImage& image)
{
    // QCache takes ownership of the copy; an image costing more than the whole budget is dropped
    // at once.
    m_memory.insert(key, new QImage(image), qsizetype(image.sizeInBytes()));
}

ImageCache::Load ImageCache::load(const QUrl& url, Completion done)
{
    Load handle;
    handle.m_cache = weak_from_this();
    handle.m_id = addWaiter(url, Waiter{std::move(done), false});
    return handle;
}

quint64 ImageCache::addWaiter(const QUrl& url, Waiter waiter)
{
    Q_ASSERT(base::isMainThread());
    const quint64 id = m_nextId++;
    const QString key = keyOf(url);
    m_waiterKeys.insert(id, key);
    // operator[] inserts an empty pointer for a new key, which the code below fills. Asks for the
    // same address join the existing fetch: two views asking for one picture get ids 5 and 6 in a
    // single Fetch and one download.
    auto& fetch = m_fetches[key];
    if (fetch) {
        fetch->waiters.insert(id, std::move(waiter));
        return id;
    }
    fetch = std::make_shared<Fetch>();
    fetch->url = url;
    fetch->key = key;
    fetch->generation = m_generation;
    fetch->waiters.insert(id, std::move(waiter));
    startFetch(fetch);
    return id;
}

void ImageCache::cancelWaiter(quint64 id)
{
    // take returns an empty key for an unknown or already finished id, which finds no fetch, so
    // cancelling twice is harmless.
    const auto key = m_waiterKeys.take(id);
    auto fetch = m_fetches.value(key);
    if (!fetch)
        return;
    fetch->waiters.remove(id);
    if (fetch->waiters.isEmpty()) {
        // Nobody wants the picture any more: the download stops; a disk read or decode runs out unheard.
        if (fetch->request)
            fetch->request->cancel();
        m_fetches.remove(key);
    }
}

void ImageCache::startFetch(const std::shared_ptr<Fetch>& fetch)
{
    const QUrl url = fetch->url;
    std::weak_ptr<ImageCache> weak = weak_from_this();
    auto result = std::make_shared<std::pair<QImage, QString>>();

    // Even a memory hit is reported on a later main-thread turn, so load() never runs its
    // completion before returning.
    if (const QImage* image = m_memory.object(fetch->key)) {
        const QImage found = *image;
        base::dispatchMain([weak, fetch, found] {
            if (auto self = weak.lock())
                self->finishFetch(fetch, found, {}, {});
        });
        return;
    }

    // Local files skip the cache folder and the failure pause, and finishFetch keeps them out of
    // memory.
    if (url.isLocalFile()) {
        const QString path = url.toLocalFile();
        m_readers->addOperation([result, path](base::Operation&) { result->first = readFile(path, result->second); },
                                [weak, fetch, result] {
                                    if (auto self = weak.lock())
                                        self->finishFetch(fetch, result->first, result->second, {});
                                });
        return;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        base::dispatchMain([weak, fetch] {
            if (auto self = weak.lock())
                self->finishFetch(fetch, {}, QStringLiteral("not a picture address"), {});
        });
        return;
    }

    // The disk first; a file that no longer decodes is dropped and fetched again.
    const QString path = pathOf(fetch->key);
    m_readers->addOperation(
        [result, path](base::Operation&) {
            // A missing file leaves the result null with no reason, which the completion takes as
            // a disk miss.
            if (!QFileInfo::exists(path))
                return;
            result->first = readFile(path, result->second);
            if (result->first.isNull())
                QFile::remove(path);
            else
                QFile(path).setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
        },
        [weak, fetch, result] {
            auto self = weak.lock();
            if (!self)
                return;
            if (!result->first.isNull())
                return self->finishFetch(fetch, result->first, {}, {});
            // A picture that just failed would fail again: a broken still costs its download each time it shows.
            if (self->m_failures.isPaused(fetch->key))
                return self->finishFetch(fetch, {}, QStringLiteral("it failed lately; not asked for again yet"), {});
            // Another fetch may have taken this key while the disk was read, after all waiters
            // cancelled and a new ask arrived. A fetch nobody waits for any more is dropped
            // without downloading.
            if (self->m_fetches.value(fetch->key) == fetch && !fetch->waiters.isEmpty())
                self->fetchFromNetwork(fetch);
            else if (self->m_fetches.value(fetch->key) == fetch)
                self->m_fetches.remove(fetch->key);
        });
}

void ImageCache::fetchFromNetwork(const std::shared_ptr<Fetch>& fetch)
{
    std::weak_ptr<ImageCache> weak = weak_from_this();
    // The listener holds the fetch weakly because the fetch owns the listener; a strong capture
    // would keep both alive.
    std::weak_ptr<Fetch> weakFetch = fetch;
    fetch->listener = std::make_shared<DownloadListener>(
        [weak, weakFetch](const QByteArray& bytes) {
            auto self = weak.lock();
            auto fetch = weakFetch.lock();
            if (self && fetch)
                self->decodeDownload(fetch, bytes);
        },
        [weak, weakFetch](const QString& reason) {
            auto self = weak.lock();
            auto fetch = weakFetch.lock();
            if (!self || !fetch)
                return;
            self->m_failures.noteFailure(fetch->key);
            self->finishFetch(fetch, {}, reason, {});
        });
    fetch->request = ImageDownload::make(net::requireHttpsUnlessLoopback(fetch->url));
    fetch->request->setDelegate(fetch->listener);
    fetch->request->start();
}

void ImageCache::decodeDownload(const std::shared_ptr<Fetch>& fetch, QByteArray bytes)
{
    std::weak_ptr<ImageCache> weak = weak_from_this();
    auto result = std::make_shared<std::pair<QImage, QString>>();
    // The bytes are captured twice: once to decode off the main thread, and once so finishFetch
    // can write the exact downloaded file to disk.
    m_readers->addOperation([result, bytes](base::Operation&) { result->first = decode(bytes, result->second); },
                            [weak, fetch, result, bytes] {
                                auto self = weak.lock();
                                if (!self)
                                    return;
                                // A body that does not decode counts as a failure just like a
                                // failed download, pausing further attempts for the key.
                                if (result->first.isNull())
                                    self->m_failures.noteFailure(fetch->key);
                                else
                                    self->m_failures.forget(fetch->key);
                                self->finishFetch(fetch, result->first, result->second, bytes);
                            });
}

void ImageCache::finishFetch(const std::shared_ptr<Fetch>& fetch, const QImage& image, const QString& reason,
                             const QByteArray& keep)
{
    // The fetch is removed first, so a completion below that asks for the same address starts a
    // fresh fetch instead of joining this finished one.
    if (m_fetches.value(fetch->key) == fetch)
        m_fetches.remove(fetch->key);
    fetch->request.reset();
    const bool current = fetch->generation == m_generation;
    // Results of a fetch started before clearDisk still go to its waiters, but they are neither
    // remembered nor written.
    if (!image.isNull() && current && !fetch->url.isLocalFile()) {
        remember(fetch->key, image);
        if (!keep.isEmpty()) {
            const QString folder = m_folder;
            const QString path = pathOf(fetch->key);
            const qint64 limit = m_limits.diskBytes;
            const quint64 generation = m_generation;
            // The writer compares the generation that was current when the write was queued with
            // the shared counter, both before writing and before committing, because clearDisk may
            // run in between.
            m_writer->async([folder, path, keep, limit, generation, current = m_diskGeneration] {
                if (generation != current->load() || !base::makePrivateDirectory(folder))
                    return;
                QSaveFile file(path);
                if (!base::openSaveFileForWriting(file) || file.write(keep) != keep.size()) {
                    qCWarning(lcImageCache) << "cannot keep a picture on disk:" << file.errorString();
                    return;
                }
                if (generation != current->load()) {
                    file.cancelWriting();   // the cache was emptied meanwhile
                    return;
                }
                // QSaveFile writes to a temporary file and replaces the target only on commit, so
                // a reader never sees a half-written picture.
                if (!file.commit()) {
                    qCWarning(lcImageCache) << "cannot keep a picture on disk:" << file.errorString();
                    return;
                }
                // Trimming after each write keeps the folder within diskBytes, removing the least
                // recently touched files first.
                trimFolder(folder, limit);
            });
        }
    }
    if (image.isNull())
        qCWarning(lcImageCache) << "no picture from" << logUrl(fetch->url) << reason;
    // The waiters are taken out before any completion runs, so a completion that loads again
    // cannot add to the set being walked.
    const auto waiters = std::exchange(fetch->waiters, {});
    for (auto it = waiters.begin(); it != waiters.end(); ++it) {
        // An earlier completion may have cancelled this one.
        if (!m_waiterKeys.contains(it.key()))
            continue;
        m_waiterKeys.remove(it.key());
        if (it->done)
            it->done(image, image.isNull() ? reason : QString());
    }
}

void ImageCache::setImageWithURL(const std::shared_ptr<kit::ImageView>& view, const QUrl& url,
                                 const kit::Image& placeholder, Completion done)
{
    if (!view)
        return;
    // Bindings are keyed by the raw view address. Dropping expired ones first keeps a new view,
    // allocated at a dead view's address, from matching its stale binding.
    dropDeadBindings();
    // Asked again for the address it is loading (a row laid out again), the view keeps waiting for it; the new
    // ask's completion replaces the earlier one, as a load of another address would.
    if (auto it = m_bindings.find(view.get()); it != m_bindings.end() && it->second->url == url && it->second->load.isActive()) {
        it->second->done = std::move(done);
        return;
    }
    cancelImageLoad(*view);
    // A memory hit sets the picture and runs done right away, unlike load, which always reports on
    // a later turn. Local files never come from memory.
    if (const QImage found = url.isLocalFile() ? QImage() : imageFromMemory(url); !found.isNull()) {
        view->setImage(kit::Image(found));
        if (done)
            done(found, {});
        return;
    }
    // The placeholder shows while the picture loads and stays if the load fails.
    view->setImage(placeholder);
    if (url.isEmpty()) {
        if (done)
            done({}, QStringLiteral("no address"));
        return;
    }
    auto binding = std::make_unique<Binding>();
    binding->view = view;
    binding->url = url;
    binding->done = std::move(done);
    const kit::ImageView* key = view.get();
    std::weak_ptr<kit::ImageView> weakView = view;
    // The binding is erased before done runs, so done may start another load on the same view.
    binding->load = load(url, [this, key, weakView](const QImage& image, const QString& reason) {
        Completion done;
        if (auto it = m_bindings.find(key); it != m_bindings.end()) {
            done = std::move(it->second->done);
            m_bindings.erase(it);
        }
        auto view = weakView.lock();
        if (!view)
            return;
        if (!image.isNull())
            view->setImage(kit::Image(image));
        if (done)
            done(image, reason);
    });
    m_bindings[key] = std::move(binding);
}

void ImageCache::cancelImageLoad(const kit::ImageView& view)
{
    auto it = m_bindings.find(&view);
    if (it == m_bindings.end())
        return;
    // The binding leaves the map before its load is cancelled, so the map never holds a cancelled
    // load.
    auto binding = std::move(it->second);
    m_bindings.erase(it);
    binding->load.cancel();
}

QUrl ImageCache::imageLoadURL(const kit::ImageView& view) const
{
    auto it = m_bindings.find(&view);
    return it != m_bindings.end() && !it->second->view.expired() ? it->second->url : QUrl();
}

void ImageCache::dropDeadBindings()
{
    for (auto it = m_bindings.begin(); it != m_bindings.end();) {
        if (it->second->view.expired()) {
            auto binding = std::move(it->second);
            it = m_bindings.erase(it);
            binding->load.cancel();
        } else {
            ++it;
        }
    }
}

void ImageCache::prefetchURLs(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls) {
        // Addresses already in memory, and local files, are skipped. Others join any fetch under
        // way as prefetch waiters with no completion.
        if (url.isEmpty() || url.isLocalFile() || m_memory.contains(keyOf(url)))
            continue;
        addWaiter(url, Waiter{{}, true});
    }
}

void ImageCache::cancelPrefetching()
{
    // The ids are gathered first because cancelWaiter removes fetches from m_fetches, which must
    // not change while it is walked. A fetch that also has a view's waiter carries on.
    QList<quint64> ids;
    for (const auto& fetch : std::as_const(m_fetches)) {
        for (auto it = fetch->waiters.cbegin(); it != fetch->waiters.cend(); ++it) {
            if (it->prefetch)
                ids.append(it.key());
        }
    }
    for (quint64 id : std::as_const(ids))
        cancelWaiter(id);
}

void ImageCache::clearMemory()
{
    m_memory.clear();
}

void ImageCache::waitForDiskWrites()
{
    m_writer->waitUntilIdle();
}

void ImageCache::clearDisk()
{
    clearMemory();
    m_failures.clear();
    // Bumping the generation marks every fetch under way as outdated and makes queued disk writes
    // give up.
    m_diskGeneration->store(++m_generation);
    // Moved aside at once, so that no later read finds an old picture; removed behind.
    const QString aside = m_folder + QStringLiteral(".cleared-%1").arg(QRandomGenerator::global()->generate64(), 0, 16);
    if (!QDir().rename(m_folder, aside) && QFileInfo::exists(m_folder))
        qCWarning(lcImageCache) << "cannot move the cached pictures aside; removing them in place";
    // If the rename failed, the folder is removed in place; if the folder never existed, the
    // removal finds nothing.
    const QString folder = QFileInfo::exists(aside) ? aside : m_folder;
    // The removal is queued on the writer, so it runs after writes queued before the clearing,
    // which see the new generation and give up.
    m_writer->async([folder] { QDir(folder).removeRecursively(); });
}

}
