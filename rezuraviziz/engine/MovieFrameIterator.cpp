/*
 * Wraps a media::MovieReader so that video frames are decoded on a read-ahead thread while the
 * caller works, while sound is read directly on the caller's thread. setUp() opens the reader and
 * records the movie's figures. The first copyNextSample() starts the thread, which fills a queue
 * bounded by m_framesReadAhead; the two sides meet on m_aheadMutex and m_aheadChanged. The end of
 * the video, a failure or a stop sets m_aheadEnded, after which the caller joins the thread and
 * takes the reader's error.
 */
#include "rezuraviziz/engine/MovieFrameIterator.h"

#include "platform/media/MovieReader.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"

std::shared_ptr<MovieFrameIterator> MovieFrameIterator::iteratorWithAsset(const media::MovieAsset& asset)
{
    return iteratorWithAsset(asset, std::nullopt);
}

std::shared_ptr<MovieFrameIterator> MovieFrameIterator::iteratorWithAsset(const media::MovieAsset& asset,
                                                                          std::optional<media::MediaTimeRange> timeRange)
{
    // setUp() runs after construction, so a failed open still returns an iterator, with error()
    // set and no reader.
    std::shared_ptr<MovieFrameIterator> iterator(new MovieFrameIterator(asset, timeRange));
    iterator->setUp();
    return iterator;
}

MovieFrameIterator::MovieFrameIterator(media::MovieAsset asset, std::optional<media::MediaTimeRange> timeRange)
    : m_asset(std::move(asset)), m_timeRange(timeRange)
{
}

MovieFrameIterator::~MovieFrameIterator() { cancelReading(); }

void MovieFrameIterator::setUp()
{
    cancelReading();
    m_stopAhead = false;
    m_aheadEnded = false;
    setError({});
    media::ReaderOptions options;
    options.range = m_timeRange;
    options.decoderThreads = MivoEngineCodecThreads();
    media::MediaError failure;
    auto reader = media::MovieReader::open(m_asset, options, &failure);
    if (!reader) {
        setError(failure);
        return;
    }
    const media::MovieInfo& info = reader->info();
    if (!info.hasVideo) {
        setError(media::MediaError::make(kNoMovieTracksError, QStringLiteral("No movie tracks found"),
                                         QStringLiteral("MovieFrameIterator")));
        return;
    }
    m_hasAudioTrack = info.hasAudio;
    m_movieFPS = double(float(info.nominalFrameRate));
    m_movieDuration = info.duration.seconds();
    m_exactMovieDuration = info.duration;
    // Rounded to the nearest frame: 10 s at 29.97 fps is 299.7 + 0.5, giving 300.
    m_movieNumFrames = std::int32_t(m_movieDuration * m_movieFPS + 0.5);
    m_transform = info.transform;
    m_resolution = QSizeF(info.naturalSize);
    m_reader = std::move(reader);
}

media::MediaError MovieFrameIterator::error() const
{
    std::lock_guard lock(m_errorMutex);
    return m_error;
}

void MovieFrameIterator::setError(media::MediaError error)
{
    std::lock_guard lock(m_errorMutex);
    m_error = std::move(error);
}

void MovieFrameIterator::takeReaderError()
{
    setError(m_reader ? m_reader->error() : media::MediaError());
}

media::Frame MovieFrameIterator::copyNextSample()
{
    if (!m_reader)
        return {};
    // The thread starts on the first call only; once m_isDone is set no new one starts, and later
    // calls find m_aheadEnded true and return a null frame at once.
    if (!m_readAheadThread.joinable() && !m_isDone)
        m_readAheadThread = std::thread([this] { readAhead(); });
    {
        std::unique_lock lock(m_aheadMutex);
        m_aheadChanged.wait(lock, [this] { return !m_aheadFrames.empty() || m_aheadEnded; });
        if (!m_aheadFrames.empty()) {
            media::Frame frame = std::move(m_aheadFrames.front());
            m_aheadFrames.pop_front();
            lock.unlock();
            // Notified after unlocking so the read-ahead thread, waiting for room in the queue,
            // can read the next frame.
            m_aheadChanged.notify_all();
            return frame;
        }
    }
    m_isDone = true;
    stopReadingAhead();
    takeReaderError();
    return {};
}

void MovieFrameIterator::readAhead()
{
    for (;;) {
        {
            std::unique_lock lock(m_aheadMutex);
            m_aheadChanged.wait(lock, [this] { return m_aheadFrames.size() < m_framesReadAhead || m_stopAhead; });
            if (m_stopAhead)
                break;
        }
        // The frame is read outside the lock so the caller can take queued frames during decoding;
        // a reader error or finished video leaves it null, which ends the loop.
        media::Frame frame;
        if (!m_reader->error() && !m_reader->videoFinished())
            frame = m_reader->readFrame();
        std::lock_guard lock(m_aheadMutex);
        if (!frame)
            break;
        m_aheadFrames.push_back(std::move(frame));
        m_aheadChanged.notify_all();
    }
    std::lock_guard lock(m_aheadMutex);
    m_aheadEnded = true;
    m_aheadChanged.notify_all();
}

void MovieFrameIterator::stopReadingAhead()
{
    {
        std::lock_guard lock(m_aheadMutex);
        m_stopAhead = true;
    }
    m_aheadChanged.notify_all();
    // Joined before the queue is cleared, so no frame can be pushed after the clear.
    if (m_readAheadThread.joinable())
        m_readAheadThread.join();
    std::lock_guard lock(m_aheadMutex);
    m_aheadFrames.clear();
}

std::optional<media::SampleBuffer> MovieFrameIterator::copyNextAudioSample()
{
    if (!m_hasAudioTrack || !m_reader)
        return std::nullopt;
    if (!m_reader->error() && !m_reader->audioFinished()) {
        if (auto samples = m_reader->readSamples())
            return samples;
    }
    // Reached at the end as well as on failure; it replaces any earlier error with the reader's,
    // which may be none.
    takeReaderError();
    return std::nullopt;
}

QImage MovieFrameIterator::nextFrame()
{
    if (!m_reader)
        return {};
    const media::Frame frame = copyNextSample();
    takeReaderError();
    return MivoImageFromSampleBuffer(frame);
}

void MovieFrameIterator::cancelReading()
{
    if (m_reader)
        m_reader->cancel();
    stopReadingAhead();
    m_reader.reset();
}
