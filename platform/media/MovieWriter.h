#pragma once

#include "platform/media/Frame.h"
#include "platform/media/MediaError.h"
#include "platform/media/SampleBuffer.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QTransform>

#include <memory>

namespace media {

struct WriterSettings {
    QSize size;                    // every frame must have it
    // 0: the encoder's own defaults. Otherwise an average bit rate in bit/s, with H.264 Main profile, level 4.1.
    std::int64_t videoBitRate = 0;
    QTransform transform;          // the video track's display transform
    double frameRate = 30;         // the rate frames are expected at: a rate-control hint, not a constraint
    int keyFrameInterval = 0;      // the most frames between key frames; 0: the encoder's default
    std::int64_t audioBitRate = 64000;
    QString preset = QStringLiteral("veryfast");   // the x264 speed preset
    int threads = 0;               // encoder threads; 0 lets the encoder choose
    // The frames handed in and not yet encoded before an append waits: a few keep the picture threads busy while
    // the caller works; more let the encoder go on through the caller's pauses and the caller through the
    // encoder's slow frames.
    int queuedFrames = 4;
    // Every frame kept exactly as converted (constant quantizer 0, no rate control) and the sound as it came (16-bit
    // PCM): for movies that only this program reads again, written fast with `preset` "ultrafast". The bit rates
    // are then ignored.
    bool lossless = false;
    // The index at the front of the file, for progressive playback; completing the file then moves everything
    // written after the index. Movies only this program reads again can do without.
    bool indexAtFront = true;
};

// A frame converted once to the writer's colours (planar 4:2:0 YUV, BT.601 limited range, as the writer converts
// frames itself): for a frame written more than once, or converted on a thread of the caller's while its pixels are
// still in the cache. Copies share the planes, which never change once made.
class WriterPicture {
public:
    WriterPicture() = default;
    // The frame's picture, converted on the calling thread; null for a null frame or an odd width or height.
    static WriterPicture fromFrame(const Frame& frame);
    // The same for a frame that differs from the one `reference` was made from only inside `area`: the reference's
    // planes, converted again only where that area reaches. The whole frame is converted when the reference does
    // not fit.
    static WriterPicture fromFrame(const Frame& frame, const QRect& area, const WriterPicture& reference);
    // A picture of that size (even) whose planes the caller fills through plane() before handing it on.
    static WriterPicture allocate(int width, int height);

    bool isNull() const { return !m_planes; }
    explicit operator bool() const { return !isNull(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    // Plane 0 is the luma, 1 and 2 the chroma at half the width and height.
    const std::uint8_t* plane(int index) const { return m_planes.get() + m_offsets[index]; }
    std::uint8_t* plane(int index) { return m_planes.get() + m_offsets[index]; }
    int stride(int index) const { return m_strides[index]; }

private:
    friend class MovieWriter;
    std::shared_ptr<std::uint8_t[]> m_planes;
    std::size_t m_bytes = 0;
    std::size_t m_offsets[3] = {};
    int m_strides[3] = {};
    int m_width = 0;
    int m_height = 0;
};

// Writes a QuickTime movie (H.264 video, AAC mono 44.1 kHz sound, or PCM for a lossless movie) from frames and
// sound timed on the caller's timeline; the movie's time 0 is the session start. The sound track exists only when
// sound is appended. The index is placed at the front of the file for progressive playback unless the settings say
// otherwise.
//
// Appends are checked at once on the caller's thread and queued; the writer works on three threads of its own, one
// converting the pictures to the encoder's colours, one encoding them and one encoding the sound, each a little
// behind the caller, so that the caller's work, conversion and encoding overlap. A frame stays held until it is
// converted, so draw into a frame again only after detach() (pool frames are only reused once released).
// finish() drains the threads, then flushes the encoders and completes the file on the caller's thread. One caller
// thread at a time.
class MovieWriter {
public:
    static std::unique_ptr<MovieWriter> create(const QString& path, const WriterSettings& settings, MediaError* error);
    ~MovieWriter();

    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    const WriterSettings& settings() const;

    // Fixes the caller's time that becomes the movie's 0. Frames before it are left out; sound is cut at it.
    void startSession(MediaTime start);
    MediaTime sessionStart() const;
    bool isSessionStarted() const { return sessionStart().isValid(); }

    // Queues a BGRA frame shown from `time` on for the picture threads; waits while they already have a few
    // frames in hand. False, with error() set, when the frame has another size or comes at or before the
    // previous frame's time, or when encoding an earlier piece failed; the writer then takes nothing more.
    bool appendFrame(const Frame& frame, MediaTime time);
    // The same for a picture already converted: the picture threads only encode it.
    bool appendPicture(const WriterPicture& picture, MediaTime time);
    // Queues sound at its own time for the sound thread: overlaps with earlier sound are cut, gaps filled with
    // silence.
    bool appendSamples(const SampleBuffer& samples);

    // Waits until the threads have encoded everything queued, then drains the encoders and completes the file
    // on the calling thread. False with error() set when the file cannot be completed.
    bool finish();
    bool isFinished() const;

    // Stops writing; the incomplete file is left for the caller to delete.
    void cancel();

    MediaError error() const;
    int framesWritten() const;

private:
    struct Private;
    explicit MovieWriter(std::unique_ptr<Private> d);
    static std::shared_ptr<std::uint8_t[]> planesOf(const WriterPicture& picture);
    std::unique_ptr<Private> d;
};

}
