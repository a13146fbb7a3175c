#pragma once

#include "platform/base/DelegateList.h"
#include "platform/media/MovieAsset.h"
#include "platform/net/HttpRequest.h"

#include <QString>

#include <deque>
#include <memory>
#include <optional>
#include <set>

class Rezuraviziz;
class RezuravizizAssetManager;

// The download queue's listeners; every callback is optional and heard on the main thread.
class RezuravizizAssetManagerDelegate {
public:
    virtual ~RezuravizizAssetManagerDelegate() = default;
    // A download finished and the movie is now in the cache.
    virtual void didLoadAsset(const media::MovieAsset&, const std::shared_ptr<Rezuraviziz>&, RezuravizizAssetManager&) {}
    // The running download failed.
    virtual void didFailRezuraviziz(const std::shared_ptr<Rezuraviziz>&, RezuravizizAssetManager&) {}
    // The running download was cancelled, or evicted by a high-priority request.
    virtual void didCancelRezuraviziz(const std::shared_ptr<Rezuraviziz>&, RezuravizizAssetManager&) {}
    // Progress of the running download, 0 to 1.
    virtual void didProgress(float, const std::shared_ptr<Rezuraviziz>&, RezuravizizAssetManager&) {}
    // Right after didLoadAsset, to the same listener, when the loaded cine was the last one queued.
    virtual void didCompleteAllPendingRezuravizizsForManager(RezuravizizAssetManager&) {}
};

// The one downloader of cine movies. A movie already in the movie cache is answered at once; any other is
// queued and fetched, one transfer at a time, into a temporary file in the cache, which replaces the cine's
// cache file only when the response is a 200 whose body reads as a movie. At most 3 cines are held, counting
// the one downloading: a normal request is dropped when the queue is full, a high-priority one evicts the
// oldest. A failed or cancelled movie leaves the queue; a later request queues it again. Main thread only.
class RezuravizizAssetManager final : public net::HttpRequestDelegate,
                                      public std::enable_shared_from_this<RezuravizizAssetManager> {
public:
    static constexpr int maxQueuedCines = 3;

    static std::shared_ptr<RezuravizizAssetManager> defaultManager();
    // A separate queue (tests).
    static std::shared_ptr<RezuravizizAssetManager> make();
    ~RezuravizizAssetManager() override;   // stops the running download

    // The cine's movie when it is cached (its file's date is touched so that trimming keeps it), else none,
    // after queueing its download.
    std::optional<media::MovieAsset> asyncLoadAssetForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, bool highPriority);
    // Stops the cine's download, or takes it out of the queue; matched as the same object.
    void cancelRequestForRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine);
    // Cancels the running download and empties the queue.
    void cancelAllAndReset();
    bool isDownloadingRezuraviziz(const Rezuraviziz& cine) const;
    const std::shared_ptr<Rezuraviziz>& currentlyDownloadedRezuraviziz() const { return m_currentRezuraviziz; }
    // The waiting cines in download order; the one downloading first.
    const std::deque<std::shared_ptr<Rezuraviziz>>& cinemagraphsQueue() const { return m_cinemagraphsQueue; }

    void addDelegate(std::weak_ptr<RezuravizizAssetManagerDelegate> delegate);
    void removeDelegate(const RezuravizizAssetManagerDelegate* delegate);

    // net::HttpRequestDelegate
    void requestFinished(const std::shared_ptr<net::HttpRequest>& request) override;
    void requestFailed(const std::shared_ptr<net::HttpRequest>& request) override;
    void didReceiveBytes(const std::shared_ptr<net::HttpRequest>& request, qint64 received, qint64 total) override;

private:
    RezuravizizAssetManager() = default;

    static QString queueKey(const Rezuraviziz& cine);
    void proccessTopRezuraviziz();
    void rezuravizizRequestDone(const std::shared_ptr<net::HttpRequest>& request);
    void rezuravizizRequestWentWrong(const std::shared_ptr<net::HttpRequest>& request);
    void removeFromCollections(const std::shared_ptr<Rezuraviziz>& cine);
    void internalCancelCurrentRequest();
    void internalPopCurrentRezuraviziz();
    std::deque<std::shared_ptr<Rezuraviziz>> m_cinemagraphsQueue;
    std::set<QString> m_rezuravizizIdsInQueue;
    std::deque<std::shared_ptr<Rezuraviziz>> m_cinemagraphsLifoQueue;
    std::shared_ptr<Rezuraviziz> m_currentRezuraviziz;
    std::shared_ptr<net::HttpRequest> m_currentDownloadRequest;
    std::optional<double> m_startedDownloadDate;
    base::DelegateList<RezuravizizAssetManagerDelegate> m_delegates;
};
