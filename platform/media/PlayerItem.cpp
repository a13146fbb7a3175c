#include "platform/media/PlayerItem.h"

#include "platform/base/Clock.h"
#include "platform/base/Dispatch.h"
#include "platform/base/NotificationCenter.h"
#include "platform/base/OperationQueue.h"
#include "platform/base/SerialQueue.h"
#include "platform/media/AudioSink.h"
#include "platform/media/MovieReader.h"
#include "platform/media/Player.h"

#include <QLoggingCategory>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

Q_DECLARE_LOGGING_CATEGORY(lcMedia)

namespace media {

QString playerItemDidPlayToEndTimeNotification()
{
    return QStringLiteral("PlayerItemDidPlayToEndTimeNotification");
}

namespace {

constexpr std::size_t videoAhead = 5;       // frames decoded past the one on show (a loaded machine stalls a decoder now and then)
constexpr std::size_t nextPassFrames = 2;   // frames of the next pass decoded once this pass is read
constexpr double nextPassLead = 1.0;        // seconds before the end of a pass its next pass is opened
constexpr double audioAhead = 0.25;         // seconds of sound queued in the sink
constexpr double dueTolerance = 0.0005;     // a frame this close to the position counts as due
constexpr int maxDecodeThreads = 4;         // the decode queue's threads, for all items together
constexpr int tasksPerTurn = 4;             // pieces of work an item does before the other items get a turn
constexpr double idleBeforeSuspending = 0.5;   // seconds a paused item keeps its readers, for a quick restart

// Every item decodes on this queue: a few threads shared by all items, each item taking turns of a few pieces
// of work, so a feed of many players holds no thread per player and an idle item holds none at all.
base::OperationQueue& decodeQueue()
{
    static auto* queue = new base::OperationQueue(std::clamp(QThread::idealThreadCount(), 2, maxDecodeThreads),
                                                  QStringLiteral("player decoding"));   // never deleted, as below
    return *queue;
}

// Calls a function after a short real-time delay, from a thread of its own: an item whose sound sink drains
// without telling looks again soon without holding a decode thread while it waits.
class Poller {
public:
    static Poller& shared()
    {
        static auto* poller = new Poller();   // never deleted: items may go while statics do
        return *poller;
    }

    void after(std::chrono::milliseconds delay, std::function<void()> fn)
    {
        {
            std::lock_guard lock(m_mutex);
            m_due.emplace(std::chrono::steady_clock::now() + delay, std::move(fn));
        }
        m_wake.notify_one();
    }

private:
    Poller() { std::thread([this] { loop(); }).detach(); }

    void loop()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_due.empty()) {
                m_wake.wait(lock);
                continue;
            }
            const auto first = m_due.begin();
            if (first->first > std::chrono::steady_clock::now()) {
                m_wake.wait_until(lock, first->first);
                continue;
            }
            std::function<void()> fn = std::move(first->second);
            m_due.erase(first);
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_due;
};

// Where finished items end their decoding. A decoder in the middle of opening a movie or decoding a
// large frame on a loaded machine takes a while to notice, and the main thread, which lets items go as
// players are recycled while the user scrolls, must never wait for it.
base::SerialQueue& teardownQueue()
{
    static auto* queue = new base::SerialQueue(QStringLiteral("player teardown"));   // never deleted: items may go while statics do
    return *queue;
}

}

struct PlayerItem::Private : std::enable_shared_from_this<Private> {
    MovieAsset asset;
    ReadOptions options;
    PlayerItem* item = nullptr;   // the owner, the notifications' sender

    // Shared with the decoding turns, under mutex. Only a decoding turn (one at a time) reads from or deletes a
    // reader; the main thread moves readers it no longer wants to `retired`.
    mutable std::mutex mutex;
    bool stop = false;
    bool running = false;     // a decoding turn is queued or under way
    bool suspended = false;   // paused with its frame on show: no reader open, nothing decoded ahead
    bool opened = false;
    MovieInfo info;
    MediaTime duration = MediaTime::zero();
    MediaError error;
    std::optional<MediaTime> videoOpenAt = MediaTime::zero();
    std::unique_ptr<MovieReader> videoReader;
    std::deque<Frame> videoQueue;
    bool videoEnded = false;
    std::unique_ptr<MovieReader> nextPassReader;
    std::deque<Frame> nextPassQueue;
    bool nextPassEnded = false;
    bool nextPassFailed = false;
    bool audioWanted = false;
    std::optional<MediaTime> audioOpenAt;
    std::unique_ptr<MovieReader> audioReader;
    bool audioEnded = true;
    std::unique_ptr<AudioSink> sink;   // made on the main thread when sound is first wanted, kept until the end
    std::shared_ptr<const AudioMix> mix;
    std::vector<std::unique_ptr<MovieReader>> retired;
    std::atomic<bool> wantsTick = false;   // the main thread waits for the next frame
    bool readyPosted = false;
    bool decodeFailurePosted = false;

    // Main thread.
    PlayerStatus status = PlayerStatus::Unknown;
    MediaError mainError;
    std::vector<PlayerItemTrack> tracks;
    std::optional<AudioMix> audioMix;
    bool attached = false;
    float rate = 0;
    Player::ActionAtItemEnd actionAtItemEnd = Player::ActionAtItemEnd::Pause;
    double anchorItem = 0;    // item seconds at anchorClock (app clock)
    double anchorClock = 0;
    bool audioClock = false;  // the sink's played samples move the position
    double audioAnchor = 0;   // item seconds of the sink's first sample since its flush
    bool audioDrained = false;
    bool heldAtEnd = false;
    bool endReported = false;
    Frame current;
    base::TimerHandle timer;
    base::TimerHandle suspendTimer;
    int presented = 0;
    int dropped = 0;
    int nextToken = 1;
    std::vector<std::pair<int, Observer>> observers;
    std::vector<std::pair<int, std::function<void(const FramePresentation&)>>> frameObservers;

    ~Private()
    {
        timer.cancel();
        suspendTimer.cancel();
    }

    // Ends decoding; the readers close with the last turn's hold on this object, or with it.
    void stopDecoding()
    {
        std::lock_guard lock(mutex);
        stop = true;
    }

    // ---- decoding turns, on the decode queue ----

    // Queues a decoding turn when there is work and none is queued or under way. Any thread, without the mutex.
    void kick()
    {
        {
            std::lock_guard lock(mutex);
            MovieReader* reader = nullptr;
            MediaTime openAt;
            if (running || stop || (retired.empty() && nextTask(&reader, &openAt) == Task::None))
                return;
            running = true;
        }
        queueTurn();
    }

    void queueTurn()
    {
        decodeQueue().addOperation([self = shared_from_this()](base::Operation&) { self->turn(); });
    }

    std::unique_ptr<MovieReader> openReader(MediaTime at, MediaError* failure)
    {
        ReaderOptions readerOptions;
        static_cast<ReadOptions&>(readerOptions) = options;
        readerOptions.decoderThreads = 1;   // many players run at once; one thread each keeps them fair
        if (at > MediaTime::zero() && duration > at)
            readerOptions.range = MediaTimeRange{at, duration - at};
        return MovieReader::open(asset, std::move(readerOptions), failure);
    }

    void postTickIfWaiting()
    {
        if (wantsTick.exchange(false)) {
            base::dispatchMain([weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->tick();
            });
        }
    }

    void postReady(bool failed)
    {
        base::dispatchMain([weak = weak_from_this(), failed] {
            if (auto self = weak.lock())
                self->becomeReady(failed);
        });
    }

    enum class Task { None, OpenVideo, OpenAudio, Video, Audio, NextPass };

    // Picks the next piece of work; None when there is nothing to do now. Called with the mutex held.
    Task nextTask(MovieReader** reader, MediaTime* openAt)
    {
        if (suspended)
            return Task::None;
        const bool audioRoom = sink && sink->queuedSamples() < std::int64_t(audioAhead * AudioSink::sampleRate);
        if (videoOpenAt) {
            *openAt = *videoOpenAt;
            return Task::OpenVideo;
        }
        if (!opened)
            return Task::None;
        if (audioWanted && audioOpenAt) {
            *openAt = *audioOpenAt;
            return Task::OpenAudio;
        }
        if (videoReader && !videoEnded && videoQueue.size() < videoAhead) {
            *reader = videoReader.get();
            return Task::Video;
        }
        if (audioWanted && audioReader && !audioEnded && audioRoom) {
            *reader = audioReader.get();
            return Task::Audio;
        }
        const bool nearEnd = videoEnded
                             || (videoQueue.size() >= videoAhead && videoQueue.back().time().seconds() >= duration.seconds() - nextPassLead);
        if (info.hasVideo && !nextPassFailed && nearEnd
            && (!nextPassReader || (!nextPassEnded && nextPassQueue.size() < nextPassFrames))) {
            *reader = nextPassReader.get();   // null: open it first
            return Task::NextPass;
        }
        return Task::None;
    }

    // Does a few pieces of work, then queues the next turn behind the other items' when work is left.
    void turn()
    {
        bool again = false;
        bool pollSink = false;
        for (int done = 0;; ++done) {
            std::vector<std::unique_ptr<MovieReader>> toDelete;
            Task task = Task::None;
            MovieReader* reader = nullptr;
            MediaTime openAt;
            {
                std::lock_guard lock(mutex);
                if (stop) {
                    running = false;
                    return;
                }
                task = nextTask(&reader, &openAt);
                if (task != Task::None && done >= tasksPerTurn) {
                    again = true;
                    break;
                }
                toDelete = std::move(retired);
                retired.clear();
                if (task == Task::None && toDelete.empty()) {
                    running = false;
                    pollSink = audioWanted && audioReader && !audioEnded;   // the sink drains without telling
                    break;
                }
            }
            toDelete.clear();   // readers are closed outside the lock
            switch (task) {
            case Task::None:
                break;
            case Task::OpenVideo:
                openVideo(openAt);
                break;
            case Task::OpenAudio:
                openAudio(openAt);
                break;
            case Task::Video:
                decodeVideo(reader);
                break;
            case Task::Audio:
                decodeAudio(reader);
                break;
            case Task::NextPass:
                decodeNextPass(reader);
                break;
            }
        }
        if (again)
            queueTurn();
        if (pollSink) {
            Poller::shared().after(std::chrono::milliseconds(10), [weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->kick();
            });
        }
    }

    void openVideo(MediaTime at)
    {
        MediaError failure;
        auto reader = openReader(at, &failure);
        std::lock_guard lock(mutex);
        if (videoOpenAt != at)
            return;   // a newer seek asked for another place meanwhile
        videoOpenAt.reset();
        if (!reader) {
            if (!opened) {
                error = failure;
                postReady(true);
            }
            videoEnded = true;
            return;
        }
        if (!opened && reader->info().duration <= MediaTime::zero()) {
            // An empty composition, or a movie of no length: nothing to play, nothing to loop.
            error = MediaError::make(MediaError::Corrupt, QStringLiteral("the movie holds nothing to play"));
            retired.push_back(std::move(reader));
            videoEnded = true;
            postReady(true);
            return;
        }
        if (!opened) {
            opened = true;
            info = reader->info();
            duration = info.duration;
            if (!info.hasVideo)
                postReady(false);
        }
        videoEnded = !info.hasVideo;
        videoQueue.clear();
        retired.push_back(std::move(videoReader));
        videoReader = std::move(reader);
    }

    void openAudio(MediaTime at)
    {
        MediaError failure;
        auto reader = openReader(at, &failure);
        std::lock_guard lock(mutex);
        if (audioOpenAt != at || !audioWanted)
            return;
        audioOpenAt.reset();
        retired.push_back(std::move(audioReader));
        audioReader = std::move(reader);
        audioEnded = !audioReader;
    }

    void decodeVideo(MovieReader* reader)
    {
        Frame frame = reader->readFrame();
        std::lock_guard lock(mutex);
        if (reader != videoReader.get())
            return pushNextPass(reader, std::move(frame));
        if (frame) {
            videoQueue.push_back(std::move(frame));
            if (!readyPosted) {
                readyPosted = true;
                postReady(false);
            }
        } else {
            videoEnded = true;
            if (!readyPosted) {
                readyPosted = true;
                error = reader->error() ? reader->error() : MediaError::make(MediaError::Corrupt, QStringLiteral("the movie holds no frame"));
                postReady(true);
            } else if (reader->error()) {
                postDecodeFailure(reader->error());
            }
        }
        postTickIfWaiting();
    }

    // A movie that stops decoding part of the way through (damaged or cut short) fails the item instead of
    // freezing on its last good frame. Called with the mutex held.
    void postDecodeFailure(const MediaError& failure)
    {
        if (decodeFailurePosted)
            return;
        decodeFailurePosted = true;
        error = failure;
        base::dispatchMain([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->failAfterReady();
        });
    }

    // A frame of a reader that became the next pass's, or the other way round, while it was decoded.
    void pushNextPass(MovieReader* reader, Frame frame)
    {
        if (reader != nextPassReader.get() || !reader)
            return;
        if (frame)
            nextPassQueue.push_back(std::move(frame));
        else
            nextPassEnded = true;
    }

    void decodeNextPass(MovieReader* reader)
    {
        if (!reader) {
            MediaError failure;
            auto opened = openReader(MediaTime::zero(), &failure);
            std::lock_guard lock(mutex);
            if (nextPassReader)
                return;
            if (!opened) {
                nextPassFailed = true;
                return;
            }
            nextPassReader = std::move(opened);
            nextPassEnded = false;
            nextPassQueue.clear();
            return;
        }
        Frame frame = reader->readFrame();
        std::lock_guard lock(mutex);
        if (!frame && reader->error())
            postDecodeFailure(reader->error());
        if (reader == videoReader.get()) {
            if (frame)
                videoQueue.push_back(std::move(frame));
            else
                videoEnded = true;
            postTickIfWaiting();
            return;
        }
        pushNextPass(reader, std::move(frame));
    }

    void decodeAudio(MovieReader* reader)
    {
        std::optional<SampleBuffer> samples = reader->readSamples();
        std::shared_ptr<const AudioMix> currentMix;
        {
            std::lock_guard lock(mutex);
            if (reader != audioReader.get())
                return;
            if (!samples) {
                audioEnded = true;
                return;
            }
            currentMix = mix;
        }
        if (currentMix)
            currentMix->apply(samples->time(), samples->samples().data(), samples->sampleCount());
        std::lock_guard lock(mutex);
        if (reader == audioReader.get() && sink)
            sink->write(samples->samples().data(), samples->sampleCount());
    }

    // ---- main thread ----

    void notify(Change change)
    {
        auto keep = shared_from_this();
        const auto list = observers;
        for (const auto& [token, observer] : list) {
            const auto stillObserving = [&, id = token](const auto& o) { return o.first == id; };
            if (std::any_of(observers.begin(), observers.end(), stillObserving))
                observer(change);
        }
    }

    void failAfterReady()
    {
        if (!item || status == PlayerStatus::Failed)
            return;
        {
            std::lock_guard lock(mutex);
            mainError = error;
        }
        qCWarning(lcMedia).noquote() << "the movie stopped decoding:" << mainError.description;
        status = PlayerStatus::Failed;
        notify(Change::Status);
    }

    void becomeReady(bool failed)
    {
        if (!item || status != PlayerStatus::Unknown)
            return;
        {
            std::lock_guard lock(mutex);
            mainError = error;
        }
        if (failed) {
            status = PlayerStatus::Failed;
            notify(Change::Status);
            return;
        }
        tracks.clear();
        if (info.hasVideo)
            tracks.push_back({PlayerItemTrack::Kind::Video, 1, true});
        if (info.hasAudio)
            tracks.push_back({PlayerItemTrack::Kind::Audio, 2, true});
        status = PlayerStatus::ReadyToPlay;
        anchorClock = base::now();
        auto keep = shared_from_this();
        notify(Change::Tracks);
        notify(Change::Status);
        if (status != PlayerStatus::ReadyToPlay)
            return;
        updateAudio();
        tick();
    }

    double durationSeconds() const { return status == PlayerStatus::ReadyToPlay ? duration.seconds() : 0.0; }

    double position() const
    {
        if (heldAtEnd)
            return durationSeconds();
        double t;
        if (audioClock)
            t = audioAnchor + double(sink->playedSamples()) / AudioSink::sampleRate;
        else
            t = anchorItem + (base::now() - anchorClock) * rate;
        return std::clamp(t, 0.0, std::max(0.0, durationSeconds()));
    }

    void reanchor()
    {
        anchorItem = position();
        anchorClock = base::now();
    }

    bool trackEnabled(PlayerItemTrack::Kind kind) const
    {
        return std::any_of(tracks.begin(), tracks.end(), [kind](const PlayerItemTrack& t) { return t.kind == kind && t.enabled; });
    }

    // Sound plays while the item is played at rate 1 with its sound track enabled; the sink is then the clock.
    void updateAudio()
    {
        const bool wanted = status == PlayerStatus::ReadyToPlay && attached && rate == 1.0f && !heldAtEnd && !audioDrained
                            && trackEnabled(PlayerItemTrack::Kind::Audio);
        if (wanted == audioClock)
            return;
        const double t = position();
        if (wanted && !sink) {
            auto made = makeAudioSink();
            std::lock_guard lock(mutex);
            sink = std::move(made);
        }
        sink->flush();
        sink->setPaused(!wanted);
        anchorItem = t;
        anchorClock = base::now();
        audioAnchor = t;
        audioClock = wanted;
        {
            std::lock_guard lock(mutex);
            audioWanted = wanted;
            retired.push_back(std::move(audioReader));
            audioEnded = !wanted;
            audioOpenAt.reset();
            if (wanted)
                audioOpenAt = MediaTime::fromSeconds(t, AudioSink::sampleRate);
        }
        kick();
    }

    void schedule(double delay)
    {
        timer.cancel();
        timer = base::after(std::max(0.0, delay), [weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->tick();
        });
    }

    void present(Frame frame, int skipped, double at)
    {
        current = std::move(frame);
        ++presented;
        dropped += skipped;
        if (!trackEnabled(PlayerItemTrack::Kind::Video))
            return;
        FramePresentation presentation{current, rate > 0 ? (at - current.time().seconds()) / rate : 0.0};
        auto keep = shared_from_this();
        const auto list = frameObservers;
        for (const auto& [token, observer] : list) {
            const auto stillObserving = [&, id = token](const auto& o) { return o.first == id; };
            if (std::any_of(frameObservers.begin(), frameObservers.end(), stillObserving))
                observer(presentation);
        }
    }

    void tick()
    {
        timer.cancel();
        if (!item || status != PlayerStatus::ReadyToPlay)
            return;
        bool audioRanDry = false;
        if (audioClock) {
            std::lock_guard lock(mutex);
            audioRanDry = audioEnded && !audioOpenAt && sink->queuedSamples() == 0;
        }
        if (audioRanDry) {
            // The sound ended before the pictures: the app clock carries on from where the sound stopped.
            audioDrained = true;
            const double t = position();
            audioClock = false;
            anchorItem = t;
            anchorClock = base::now();
            updateAudioWanted(false);
        }
        const double t = position();
        Frame shown;
        int skipped = 0;
        std::optional<double> next;
        bool ended = false;
        {
            std::lock_guard lock(mutex);
            while (!videoQueue.empty() && videoQueue.front().time().seconds() <= t + dueTolerance) {
                if (shown)
                    ++skipped;
                shown = std::move(videoQueue.front());
                videoQueue.pop_front();
            }
            if (!videoQueue.empty())
                next = videoQueue.front().time().seconds();
            ended = videoEnded && videoQueue.empty() && !videoOpenAt;
            if (!next && !ended)
                wantsTick = true;
        }
        kick();
        if (shown && skipped == 0 && current && shown.time() == current.time())
            shown = {};   // the frame on show again, read anew after a pause: nothing new to show
        if (shown)
            present(std::move(shown), skipped, t);
        if (rate == 0 && (next || ended) && !suspendTimer.isActive()) {
            suspendTimer = base::after(idleBeforeSuspending, [weak = weak_from_this()] {
                if (auto self = weak.lock())
                    self->suspendDecoding();
            });
        }
        if (rate == 0 || heldAtEnd)
            return;
        if (next) {
            schedule((*next - t) / rate);
        } else if (ended) {
            const double end = durationSeconds();
            if (t >= end - dueTolerance)
                reachEnd();
            else
                schedule((end - t) / rate);
        }
    }

    void updateAudioWanted(bool wanted)
    {
        std::lock_guard lock(mutex);
        audioWanted = wanted;
    }

    void reachEnd()
    {
        if (endReported)
            return;
        endReported = true;
        heldAtEnd = true;
        anchorItem = durationSeconds();
        anchorClock = base::now();
        if (actionAtItemEnd == Player::ActionAtItemEnd::Pause)
            rate = 0;
        updateAudio();
        auto keep = shared_from_this();
        base::NotificationCenter::defaultCenter().post(playerItemDidPlayToEndTimeNotification(), item);
    }

    void seek(MediaTime time)
    {
        if (status != PlayerStatus::ReadyToPlay)
            return;
        const MediaTime target = std::clamp(time, MediaTime::zero(), duration);
        if (target == MediaTime::zero() && !heldAtEnd && position() == 0 && (!current || current.time() == MediaTime::zero())) {
            anchorItem = 0;   // already at the start: the pass under way is the one wanted
            anchorClock = base::now();
            return;
        }
        timer.cancel();
        endReported = false;
        heldAtEnd = false;
        audioDrained = false;
        {
            std::lock_guard lock(mutex);
            suspended = false;
            retired.push_back(std::move(videoReader));
            if (target == MediaTime::zero() && nextPassReader && !nextPassQueue.empty()) {
                videoReader = std::move(nextPassReader);
                videoQueue = std::move(nextPassQueue);
                videoEnded = nextPassEnded;
                videoOpenAt.reset();
            } else {
                retired.push_back(std::move(nextPassReader));
                videoQueue.clear();
                videoEnded = !info.hasVideo;
                if (info.hasVideo)
                    videoOpenAt = target;
            }
            nextPassReader.reset();
            nextPassQueue.clear();
            nextPassEnded = false;
            nextPassFailed = false;
            if (audioWanted) {
                retired.push_back(std::move(audioReader));
                audioOpenAt = target;
                audioEnded = false;
            }
            if (sink && audioClock)
                sink->flush();
        }
        kick();
        anchorItem = target.seconds();
        anchorClock = base::now();
        audioAnchor = anchorItem;
        if (!audioClock)
            updateAudio();   // sound that ran dry before the end comes back with the new pass
        tick();
    }

    // A paused item keeps only its frame on show: once that is there, its readers close and what was decoded
    // ahead goes. Playing again reopens them at the position.
    void suspendDecoding()
    {
        if (rate != 0)
            return;
        {
            std::lock_guard lock(mutex);
            if (suspended || stop || videoOpenAt || (videoQueue.empty() && !videoEnded))
                return;   // the frame for the position is not there yet
            suspended = true;
            retired.push_back(std::move(videoReader));
            retired.push_back(std::move(nextPassReader));
            retired.push_back(std::move(audioReader));
            videoQueue.clear();
            nextPassQueue.clear();
            nextPassEnded = false;
            nextPassFailed = false;
            videoEnded = true;
            audioEnded = true;
            audioOpenAt.reset();
            wantsTick = false;
        }
        kick();   // a turn closes the readers
    }

    void resumeDecoding()
    {
        {
            std::lock_guard lock(mutex);
            if (!suspended)
                return;
            suspended = false;
            videoEnded = !info.hasVideo || heldAtEnd;   // held at the end: nothing to show until a seek
            if (!videoEnded)
                videoOpenAt = MediaTime::fromSeconds(position(), 600);
        }
        kick();
    }

    void setRate(float newRate)
    {
        newRate = std::max(0.0f, newRate);
        if (newRate == rate)
            return;
        if (!audioClock)
            reanchor();
        if (newRate > 0) {
            suspendTimer.cancel();
            resumeDecoding();
        }
        rate = newRate;
        if (audioClock && sink)
            sink->setPaused(rate == 0);
        updateAudio();
        if (!audioClock)
            reanchor();
        tick();
    }

    bool bufferedAhead(double seconds) const
    {
        if (status != PlayerStatus::ReadyToPlay)
            return status == PlayerStatus::Failed;
        const double t = position();
        std::lock_guard lock(mutex);
        // Near the end the next pass counts too, so that a seek back to the start finds its first frames.
        const bool nextPassReady = !info.hasVideo || nextPassFailed || !nextPassQueue.empty() || nextPassEnded
                                   || t + seconds < durationSeconds();
        const bool video = videoEnded ? !videoOpenAt && nextPassReady
                                      : (!videoQueue.empty() && videoQueue.back().time().seconds() >= t + seconds);
        const bool audio = !audioWanted || audioEnded
                           || (!audioOpenAt && sink && audioAnchor + double(sink->playedSamples() + sink->queuedSamples()) / AudioSink::sampleRate >= std::min(t + seconds, durationSeconds() - 0.05));
        return video && audio;
    }
};

PlayerItem::PlayerItem(MovieAsset asset, ReadOptions options) : d(std::make_shared<Private>())
{
    d->asset = std::move(asset);
    d->options = options;
    d->item = this;
}

std::shared_ptr<PlayerItem> PlayerItem::make(MovieAsset asset, ReadOptions options)
{
    std::shared_ptr<PlayerItem> item(new PlayerItem(std::move(asset), options));
    item->start();
    return item;
}

void PlayerItem::start() { d->kick(); }

PlayerItem::~PlayerItem()
{
    d->timer.cancel();
    d->suspendTimer.cancel();
    d->item = nullptr;   // what a decoding turn still posts to the main thread finds the item gone
    teardownQueue().async([d = std::move(d)] { d->stopDecoding(); });
}

const MovieAsset& PlayerItem::asset() const { return d->asset; }
PlayerStatus PlayerItem::status() const { return d->status; }
MediaError PlayerItem::error() const { return d->mainError; }
MediaTime PlayerItem::duration() const { return d->status == PlayerStatus::ReadyToPlay ? d->duration : MediaTime::zero(); }
QSize PlayerItem::presentationSize() const { return d->status == PlayerStatus::ReadyToPlay ? d->info.naturalSize : QSize(); }
QTransform PlayerItem::preferredTransform() const { return d->status == PlayerStatus::ReadyToPlay ? d->info.transform : QTransform(); }
const std::vector<PlayerItemTrack>& PlayerItem::tracks() const { return d->tracks; }

bool PlayerItem::hasAudioTrack() const
{
    return std::any_of(d->tracks.begin(), d->tracks.end(), [](const PlayerItemTrack& t) { return t.kind == PlayerItemTrack::Kind::Audio; });
}

void PlayerItem::setTrackEnabled(int trackId, bool enabled)
{
    bool changed = false;
    for (PlayerItemTrack& track : d->tracks) {
        if (track.trackId == trackId && track.enabled != enabled) {
            track.enabled = enabled;
            changed = true;
        }
    }
    if (changed)
        d->updateAudio();
}

void PlayerItem::setAudioTracksEnabled(bool enabled)
{
    for (const PlayerItemTrack& track : std::vector<PlayerItemTrack>(d->tracks)) {
        if (track.kind == PlayerItemTrack::Kind::Audio)
            setTrackEnabled(track.trackId, enabled);
    }
}

const std::optional<AudioMix>& PlayerItem::audioMix() const { return d->audioMix; }

void PlayerItem::setAudioMix(std::optional<AudioMix> mix)
{
    d->audioMix = std::move(mix);
    std::shared_ptr<const AudioMix> shared = d->audioMix ? std::make_shared<const AudioMix>(*d->audioMix) : nullptr;
    std::lock_guard lock(d->mutex);
    d->mix = std::move(shared);
}

MediaTime PlayerItem::currentTime() const
{
    return d->status == PlayerStatus::ReadyToPlay ? MediaTime::fromSeconds(d->position(), 600) : MediaTime::zero();
}

void PlayerItem::seekToTime(MediaTime time) { d->seek(time); }
Frame PlayerItem::currentFrame() const { return d->current; }
int PlayerItem::presentedFrameCount() const { return d->presented; }
int PlayerItem::droppedFrameCount() const { return d->dropped; }
bool PlayerItem::isBufferedAhead(double seconds) const { return d->bufferedAhead(seconds); }

int PlayerItem::addObserver(Observer observer)
{
    const int token = d->nextToken++;
    d->observers.emplace_back(token, std::move(observer));
    return token;
}

void PlayerItem::removeObserver(int token)
{
    std::erase_if(d->observers, [token](const auto& o) { return o.first == token; });
}

int PlayerItem::addFrameObserver(std::function<void(const FramePresentation&)> observer)
{
    const int token = d->nextToken++;
    d->frameObservers.emplace_back(token, std::move(observer));
    return token;
}

void PlayerItem::removeFrameObserver(int token)
{
    std::erase_if(d->frameObservers, [token](const auto& o) { return o.first == token; });
}

// ---- Player ----

Player::Player(std::shared_ptr<PlayerItem> item) : m_item(std::move(item))
{
    if (m_item)
        m_item->d->attached = true;
}

std::shared_ptr<Player> Player::make(std::shared_ptr<PlayerItem> item)
{
    return std::shared_ptr<Player>(new Player(std::move(item)));
}

Player::~Player()
{
    if (m_item) {
        m_item->d->setRate(0);
        m_item->d->attached = false;
    }
}

float Player::rate() const { return m_item ? m_item->d->rate : 0.0f; }

void Player::setRate(float rate)
{
    if (m_item)
        m_item->d->setRate(rate);
}

Player::ActionAtItemEnd Player::actionAtItemEnd() const
{
    return m_item ? m_item->d->actionAtItemEnd : ActionAtItemEnd::Pause;
}

void Player::setActionAtItemEnd(ActionAtItemEnd action)
{
    if (m_item)
        m_item->d->actionAtItemEnd = action;
}

}
