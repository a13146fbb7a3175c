/*
 * Downloads cine movies one at a time. asyncLoadAssetForRezuraviziz answers from the cache or
 * queues the cine and calls proccessTopRezuraviziz, which starts a file download for the queue's
 * front cine. The download's callbacks come back through requestFinished, requestFailed and
 * didReceiveBytes. They validate and move the file into the cache, tell the delegates, pop the
 * cine and start the next one. m_cinemagraphsQueue, m_cinemagraphsLifoQueue and
 * m_rezuravizizIdsInQueue always change together through removeFromCollections, and
 * m_currentRezuraviziz is the queue's front while a download runs.
 */
#include "rezuraviziz/feeds/RezuravizizAssetManager.h"

#include "platform/base/Clock.h"
#include "platform/media/MovieInfo.h"
#include "platform/net/FileDownload.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/feeds/FeedsLog.h"
#include "rezuraviziz/feeds/PlaybackServices.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

std::shared_ptr<RezuravizizAssetManager> RezuravizizAssetManager::defaultManager()
{
    static const std::shared_ptr<RezuravizizAssetManager> manager = make();
    return manager;
}

std::shared_ptr<RezuravizizAssetManager> RezuravizizAssetManager::make()
{
    return std::shared_ptr<RezuravizizAssetManager>(new RezuravizizAssetManager());
}

RezuravizizAssetManager::~RezuravizizAssetManager()
{
    // The delegate is cleared before cancelling so the cancelled request cannot call back into an
    // object being destroyed.
    if (m_currentDownloadRequest) {
        m_currentDownloadRequest->setDelegate({});
        m_currentDownloadRequest->cancel();
    }
}

QString RezuravizizAssetManager::queueKey(const Rezuraviziz& cine)
{
    // Cines without a remote path are deduplicated by object id instead; two cines with the same
    // remote path count as one queued download.
    return cine.remotePath().isEmpty() ? cine.objectId() : cine.remotePath();
}

void RezuravizizAssetManager::addDelegate(std::weak_ptr<RezuravizizAssetManagerDelegate> delegate)
{
    m_delegates.add(std::move(delegate));
}

void RezuravizizAssetManager::removeDelegate(const RezuravizizAssetManagerDelegate* delegate)
{
    m_delegates.remove(delegate);
}

bool RezuravizizAssetManager::isDownloadingRezuraviziz(const Rezuraviziz& cine) const
{
    return m_rezuravizizIdsInQueue.count(queueKey(cine)) > 0;
}

std::optional<media::MovieAsset> RezuravizizAssetManager::asyncLoadAssetForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine,
                                                                                       bool highPriority)
{
    if (!cine)
        return std::nullopt;
    if (cine->isFinalMovieCachedLocally()) {
        // The file is opened read-write only to set its modification time to now; if it cannot be
        // opened the cached asset is still returned.
        QFile file(cine->finalMovieCachePath());
        if (file.open(QIODevice::ReadWrite))
            file.setFileTime(base::currentDateTime(), QFileDevice::FileModificationTime);
        return cine->finalMovieAsset();
    }
    const QString key = queueKey(*cine);
    // A cine already queued or downloading is not queued twice; the caller learns of the result
    // through the delegates.
    if (m_rezuravizizIdsInQueue.count(key))
        return std::nullopt;
    // Full means 3 or more cines are held, the running one included.
    const bool full = int(m_cinemagraphsQueue.size()) >= maxQueuedCines;
    // A normal request on a full queue is dropped; the call still makes sure the front cine is
    // downloading.
    if (!highPriority && full) {
        proccessTopRezuraviziz();
        return std::nullopt;
    }
    // A high-priority request on a full queue evicts the oldest request still held; if that is the
    // running download, it is cancelled and its delegates hear didCancelRezuraviziz.
    if (full && !m_cinemagraphsLifoQueue.empty())
        cancelRequestForRezuraviziz(std::shared_ptr<Rezuraviziz>(m_cinemagraphsLifoQueue.front()));
    if (highPriority) {
        // While a download runs it sits at the front, so the urgent cine goes right behind it
        // rather than interrupting it: with [A downloading, B], a high-priority C gives [A, C, B];
        // with nothing running, C goes first.
        const std::size_t index = m_currentDownloadRequest && !m_cinemagraphsQueue.empty() ? 1 : 0;
        m_cinemagraphsQueue.insert(m_cinemagraphsQueue.begin() + std::ptrdiff_t(index), cine);
    } else {
        m_cinemagraphsQueue.push_back(cine);
    }
    m_rezuravizizIdsInQueue.insert(key);
    m_cinemagraphsLifoQueue.push_back(cine);
    proccessTopRezuraviziz();
    return std::nullopt;
}

void RezuravizizAssetManager::proccessTopRezuraviziz()
{
    // Only one transfer at a time; the next one starts from the request callbacks once this one
    // ends.
    if (m_currentDownloadRequest)
        return;
    while (!m_cinemagraphsQueue.empty()) {
        const std::shared_ptr<Rezuraviziz> cine = m_cinemagraphsQueue.front();
        // A cine that reached the cache some other way since it was queued is dropped without a
        // download, and the loop looks at the next one.
        if (cine->isFinalMovieCachedLocally()) {
            removeFromCollections(cine);
            continue;
        }
        m_currentRezuraviziz = cine;
        const QString temporary = cine->finalMovieTmpDownloadPath();
        // Any leftover partial file from an earlier attempt is removed, and the folder is created,
        // before the download writes there.
        if (QFile::exists(temporary))
            QFile::remove(temporary);
        QDir().mkpath(QFileInfo(temporary).absolutePath());
        auto request = net::FileDownload::make(cine->finalMovieURLAutoQuality(), temporary);
        // The manager hears the request through a weak reference, so a pending download does not
        // keep it alive.
        request->setDelegate(weak_from_this());
        m_currentDownloadRequest = request;
        // The start time is recorded only on fast devices, matching the only place the download
        // time is reported.
        if (MivoIsFastDevice())
            m_startedDownloadDate = base::now();
        request->start();
        return;
    }
}

void RezuravizizAssetManager::requestFinished(const std::shared_ptr<net::HttpRequest>& request)
{
    rezuravizizRequestDone(request);
}

void RezuravizizAssetManager::requestFailed(const std::shared_ptr<net::HttpRequest>& request)
{
    rezuravizizRequestWentWrong(request);
}

void RezuravizizAssetManager::didReceiveBytes(const std::shared_ptr<net::HttpRequest>& request, qint64 received, qint64 total)
{
    // A total of 0 or less means the length is unknown, and no progress is sent; 512 of 2048 bytes
    // gives 0.25, clamped to 0..1.
    if (request != m_currentDownloadRequest || !m_currentRezuraviziz || total <= 0)
        return;
    const float progress = std::clamp(float(double(received) / double(total)), 0.0f, 1.0f);
    const std::shared_ptr<Rezuraviziz> cine = m_currentRezuraviziz;
    m_delegates.forEach([&](RezuravizizAssetManagerDelegate& d) { d.didProgress(progress, cine, *this); });
}

void RezuravizizAssetManager::rezuravizizRequestDone(const std::shared_ptr<net::HttpRequest>& request)
{
    // Callbacks from a request that is no longer the current one are ignored.
    if (request != m_currentDownloadRequest || !m_currentRezuraviziz)
        return;
    const std::shared_ptr<Rezuraviziz> cine = m_currentRezuraviziz;
    const int status = request->responseStatusCode();
    if (!cine->shouldDownloadHighQuality() && status == 404) {
        // The low-quality movie is missing: fetch the high-quality one instead, once, without telling anyone.
        cine->setHighDownloadQuality(true);
        // The cine is neither popped nor notified, so it stays at the front and
        // proccessTopRezuraviziz restarts it at once.
        cine->removeFinalMovieCachedAsset();
        m_currentRezuraviziz.reset();
        m_currentDownloadRequest.reset();
        proccessTopRezuraviziz();
        return;
    }
    // A status of 0 is handled like 200; every other status is a failure.
    if (status != 200 && status != 0)
        return rezuravizizRequestWentWrong(request);

    const QString temporary = cine->finalMovieTmpDownloadPath();
    if (QFile::exists(temporary)) {
        // A 200 whose body is no movie (an error page), or a movie cut short by a connection that closed early
        // without announcing its length: nothing of it is kept.
        if (const media::MediaError error = media::checkMovieIsWhole(temporary)) {
            qCWarning(lcFeeds) << "downloaded movie" << request->url().toString() << "is not a whole movie:" << error.description;
            QFile::remove(temporary);
            return rezuravizizRequestWentWrong(request);
        }
        const QString cachePath = cine->finalMovieCachePath();
        if (QFile::exists(cachePath))
            QFile::remove(cachePath);
        // Any old cache file is removed first so the rename can take its place.
        QFile::rename(temporary, cachePath);
    }
    // The load counts only if the request was not cancelled and the movie is now in the cache;
    // otherwise the cine leaves the queue silently.
    const bool counts = !request->isCancelled() && request == m_currentDownloadRequest && cine->isFinalMovieCachedLocally();
    if (!counts) {
        cine->removeFinalMovieCachedAsset();
        internalPopCurrentRezuraviziz();
        proccessTopRezuraviziz();
        return;
    }
    const std::optional<media::MovieAsset> asset = cine->finalMovieAsset();
    if (MivoIsFastDevice() && m_startedDownloadDate)
        MivoPlaybackAddCineDownloadTime(base::now() - *m_startedDownloadDate);
    Rezuraviziz::recacheFinalMovieInfoAsync(cine);
    // Holds the manager while delegates run, in case one of them drops the last reference to it.
    const auto keep = shared_from_this();
    m_delegates.forEach([&](RezuravizizAssetManagerDelegate& d) {
        d.didLoadAsset(asset.value_or(media::MovieAsset()), cine, *this);
        // The finished cine is still in the queue here, so a size of 1 means nothing else is
        // waiting.
        if (m_cinemagraphsQueue.size() == 1)
            d.didCompleteAllPendingRezuravizizsForManager(*this);
    });
    // A delegate may have cancelled or replaced the current download during its callback; only the
    // cine that just finished is popped.
    if (m_currentRezuraviziz == cine)
        internalPopCurrentRezuraviziz();
    proccessTopRezuraviziz();
}

void RezuravizizAssetManager::rezuravizizRequestWentWrong(const std::shared_ptr<net::HttpRequest>& request)
{
    if (request != m_currentDownloadRequest)
        return;
    const std::shared_ptr<Rezuraviziz> cine = m_currentRezuraviziz;
    // A cancelled request fails silently; only a real failure is logged and reported to the
    // delegates.
    if (cine && !request->isCancelled()) {
        qCWarning(lcFeeds) << "movie download" << request->url().toString() << "failed: status"
                           << request->responseStatusCode() << request->errorString();
        const auto keep = shared_from_this();
        m_delegates.forEach([&](RezuravizizAssetManagerDelegate& d) { d.didFailRezuraviziz(cine, *this); });
    }
    if (request == m_currentDownloadRequest)
        internalPopCurrentRezuraviziz();
    proccessTopRezuraviziz();
}

void RezuravizizAssetManager::cancelRequestForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine)
{
    if (!cine)
        return;
    // The running cine is cancelled and the next queued one starts; a merely queued cine is just
    // removed, and its delegates hear nothing.
    if (cine == m_currentRezuraviziz) {
        internalCancelCurrentRequest();
        proccessTopRezuraviziz();
        return;
    }
    if (std::find(m_cinemagraphsQueue.begin(), m_cinemagraphsQueue.end(), cine) != m_cinemagraphsQueue.end())
        removeFromCollections(cine);
}

void RezuravizizAssetManager::cancelAllAndReset()
{
    internalCancelCurrentRequest();
    m_cinemagraphsQueue = {};
    m_rezuravizizIdsInQueue = {};
    m_cinemagraphsLifoQueue = {};
}

void RezuravizizAssetManager::removeFromCollections(const std::shared_ptr<Rezuraviziz>& cine)
{
    std::erase(m_cinemagraphsQueue, cine);
    std::erase(m_cinemagraphsLifoQueue, cine);
    m_rezuravizizIdsInQueue.erase(queueKey(*cine));
}

void RezuravizizAssetManager::internalCancelCurrentRequest()
{
    if (!m_currentDownloadRequest)
        return;
    // The request and cine are taken out of the members before anything is notified, so a delegate
    // that queues again sees an idle manager.
    const std::shared_ptr<net::HttpRequest> request = std::move(m_currentDownloadRequest);
    request->setDelegate({});
    request->cancel();
    const std::shared_ptr<Rezuraviziz> cine = std::move(m_currentRezuraviziz);
    m_currentDownloadRequest.reset();
    m_currentRezuraviziz.reset();
    if (!cine)
        return;
    // The cancelled cine leaves all three collections, so a later request queues it afresh.
    removeFromCollections(cine);
    const auto keep = shared_from_this();
    m_delegates.forEach([&](RezuravizizAssetManagerDelegate& d) { d.didCancelRezuraviziz(cine, *this); });
}

void RezuravizizAssetManager::internalPopCurrentRezuraviziz()
{
    if (m_currentRezuraviziz)
        removeFromCollections(m_currentRezuraviziz);
    m_currentRezuraviziz.reset();
    m_currentDownloadRequest.reset();
}
