#pragma once

#include "platform/media/Frame.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/SampleBuffer.h"

#include <QImage>
#include <QSizeF>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace media {
class MovieReader;
}

// Reads one movie once, front to back: its first video track as BGRA frames (untransformed, at their
// presentation times) and its first audio track as 16-bit mono sound at 44,100 Hz, with the figures callers
// size their work by. Read all video before the sound. Single-pass: after cancelReading() every read gives
// nothing and reading again takes a new iterator. One thread at a time.
class MovieFrameIterator {
public:
    // Over the whole asset. Outside movies are opened as local QuickTime/MPEG-4 files only.
    static std::shared_ptr<MovieFrameIterator> iteratorWithAsset(const media::MovieAsset& asset);
    // Over a range of the asset's timeline; frames keep their own times.
    static std::shared_ptr<MovieFrameIterator> iteratorWithAsset(const media::MovieAsset& asset,
                                                                 std::optional<media::MediaTimeRange> timeRange);
    ~MovieFrameIterator();

    MovieFrameIterator(const MovieFrameIterator&) = delete;
    MovieFrameIterator& operator=(const MovieFrameIterator&) = delete;

    static constexpr int kNoMovieTracksError = 100;

    const media::MovieAsset& movieAsset() const { return m_asset; }
    // Nothing means the whole movie (from 0, without end).
    const std::optional<media::MediaTimeRange>& timeRange() const { return m_timeRange; }

    // A video track is there to read (false without one and after cancelReading()).
    bool hasMovieTrack() const { return m_reader != nullptr; }
    // The movie has sound; false too when it has no video. Kept after cancelReading().
    bool hasAudioTrack() const { return m_hasAudioTrack; }

    // The next frame with its presentation time; a null frame at the end, after a failure or when nothing
    // can be read.
    media::Frame copyNextSample();
    // The next run of sound; nothing without sound, at the end, after a failure or when nothing can be read.
    std::optional<media::SampleBuffer> copyNextAudioSample();
    // The next frame as an image of the frame's own size (not turned by transform()); null at the end.
    QImage nextFrame();

    // How many frames are decoded ahead of the caller (a few unless set): more let a caller that pauses find them
    // ready. Set before the first copyNextSample().
    void setFramesReadAhead(std::size_t frames) { m_framesReadAhead = std::max<std::size_t>(1, frames); }

    // The video has delivered its last frame (or failed); never goes back.
    bool isDone() const { return m_isDone.load(); }
    // The last failure; no error while all is well.
    media::MediaError error() const;

    // Stops reading for good.
    void cancelReading();

    double movieFPS() const { return m_movieFPS; }
    double movieDuration() const { return m_movieDuration; }   // the whole asset, whatever the range
    media::MediaTime exactMovieDuration() const { return m_exactMovieDuration; }
    std::int32_t movieNumFrames() const { return m_movieNumFrames; }
    QTransform transform() const { return m_transform; }
    QSizeF resolution() const { return m_resolution; }

private:
    MovieFrameIterator(media::MovieAsset asset, std::optional<media::MediaTimeRange> timeRange);
    void setUp();
    void setError(media::MediaError error);
    void takeReaderError();
    void readAhead();
    void stopReadingAhead();

    media::MovieAsset m_asset;
    std::optional<media::MediaTimeRange> m_timeRange;
    std::unique_ptr<media::MovieReader> m_reader;
    bool m_hasAudioTrack = false;
    std::atomic<bool> m_isDone = false;

    // Frames are decoded a few ahead on a thread of their own, so that decoding overlaps with the caller's work.
    std::thread m_readAheadThread;
    std::mutex m_aheadMutex;
    std::condition_variable m_aheadChanged;
    std::deque<media::Frame> m_aheadFrames;
    bool m_aheadEnded = false;     // the video has ended, failed or stopped: no more frames come
    bool m_stopAhead = false;
    std::size_t m_framesReadAhead = 4;   // enough to cover a slow frame of the decoder; the reader's pool keeps more
    mutable std::mutex m_errorMutex;
    media::MediaError m_error;

    double m_movieFPS = 0;
    double m_movieDuration = 0;
    media::MediaTime m_exactMovieDuration = media::MediaTime::zero();
    std::int32_t m_movieNumFrames = 0;
    QTransform m_transform = QTransform(0, 0, 0, 0, 0, 0);
    QSizeF m_resolution;
};
