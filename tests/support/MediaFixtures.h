#pragma once

#include "platform/media/AudioSink.h"
#include "platform/media/Frame.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/SampleBuffer.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>
#include <QTransform>

#include <memory>
#include <mutex>
#include <vector>

// A synthetic movie: the testsrc2 pattern and a 440 Hz tone, H.264 and AAC mono 44.1 kHz in a QuickTime file.
struct ClipShape {
    int width = 160;
    int height = 120;
    int rateNum = 30;         // frame rate as a fraction, 30000/1001 for 29.97
    int rateDen = 1;
    double seconds = 1.0;
    int rotation = 0;         // 0, 90, 180 or 270: stored as the video track's display transform
    bool sound = true;
    bool video = true;        // false: a sound-only file
};

// The clip made once per shape and process by the ffmpeg command; empty (and a test failure) when it
// cannot be made.
QString syntheticClip(const ClipShape& shape = {});

// The display transform a camera stores for a movie of `size` turned by `degrees` (0, 90, 180, 270).
QTransform rotationTransform(int degrees, QSize size);

// The image encoded in a file format ("PNG", "JPEG"), as a picture download brings it.
QByteArray encodedImage(const QImage& image, const char* format = "PNG");
// A picture of one colour, encoded as PNG.
QByteArray solidPng(const QColor& color, QSize size = QSize(8, 8));

// A temporary folder of the process for files a test makes.
QString fixtureFolder();

// A frame whose top two quadrants encode `index` (0 to 255) in grey levels and whose bottom quadrants hold
// the colours indexedFrameColors() returns; it survives lossy compression.
media::Frame indexedFrame(QSize size, int index);
// The index read back from such a frame (after decoding), or -1 when it holds no index.
int frameIndexOf(const media::Frame& frame);
// The bottom-left and bottom-right colours of an indexed frame, as 0xAARRGGBB.
std::pair<unsigned, unsigned> indexedFrameColors();
// The largest difference of any channel of any pixel in the inner area of a decoded frame's bottom
// quadrants from the colours they were written with.
int colorError(const media::Frame& frame);

// The frame an asset shows at `time` (the last one starting at or before it), decoded afresh; null when none.
media::Frame frameOfAssetAt(const media::MovieAsset& asset, media::MediaTime time);

// `count` samples of a sine tone starting at `time`.
media::SampleBuffer toneSamples(media::MediaTime time, int count, double frequency = 440.0, double amplitude = 0.5);

// How many descriptors of this process have the file open (a movie reader holds its movie open), and how many
// threads the process runs.
int openDescriptorsOn(const QString& path);
int processThreadCount();

// A movie of `count` indexed frames (indexedFrame) at `rate` frames per second, with a 440 Hz tone under the
// whole of it when `sound`; made once per shape and process. Empty (and a test failure) when it cannot be made.
QString indexedClip(QSize size, int count, int rate = 30, bool sound = true);

// The samples a RecordingAudioSink was written since its last flush, shared between the player's thread that
// writes them and the test that listens: every call is safe from any thread.
class SoundRecording {
public:
    // A copy of the samples written so far.
    std::vector<std::int16_t> samples() const;
    std::int64_t count() const;
    void append(const std::int16_t* samples, std::int64_t count);
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::int16_t> m_samples;
};

// A null audio sink (it plays out at the app clock's pace) that also keeps every sample written to it since
// its last flush in `record`, for tests that listen to what a player plays.
class RecordingAudioSink final : public media::AudioSink {
public:
    explicit RecordingAudioSink(std::shared_ptr<SoundRecording> record) : m_record(std::move(record)) {}
    void write(const std::int16_t* samples, std::int64_t count) override;
    std::int64_t playedSamples() const override { return m_sink.playedSamples(); }
    std::int64_t queuedSamples() const override { return m_sink.queuedSamples(); }
    void setPaused(bool paused) override { m_sink.setPaused(paused); }
    void flush() override;

private:
    media::NullAudioSink m_sink;
    std::shared_ptr<SoundRecording> m_record;
};
