#pragma once

#include "platform/media/Frame.h"
#include "platform/media/FramePool.h"
#include "platform/media/MediaError.h"
#include "platform/media/MovieAsset.h"
#include "platform/media/MovieWriter.h"
#include "platform/media/SampleBuffer.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <memory>
#include <optional>

namespace media {
class MovieWriter;
}

class MivoRealTimeVideoRecorder;

// The quality argument of a recorder: 1 the encoder's defaults; 2, 3 and 4 an average of 2,400,000,
// 1,800,000 and 1,400,000 bit/s; any other value 400,000 bit/s; all but 1 in H.264 Main profile, level 4.1.
using RecorderQuality = int;

// The video compression a quality asks for.
struct MivoCompressionProperties {
    std::int64_t averageBitRate = 0;
    QString profileLevel;   // "H264Main41"
    friend bool operator==(const MivoCompressionProperties&, const MivoCompressionProperties&) = default;
};

// Optional callbacks of a recorder's delegate, on the thread that made the call.
class MivoRealTimeVideoRecorderDelegate {
public:
    virtual ~MivoRealTimeVideoRecorderDelegate() = default;
    virtual void didStartRecording(MivoRealTimeVideoRecorder&) {}
    virtual void didStopRecording(MivoRealTimeVideoRecorder&) {}
    virtual void didCancelRecording(MivoRealTimeVideoRecorder&) {}
    virtual void readyToStopRecording(MivoRealTimeVideoRecorder&) {}
};

// Writes one QuickTime movie (H.264 at a RecorderQuality, AAC mono 44.1 kHz at 64 kbit/s) into the private
// temporary folder from camera samples, rendered frames, images and sound, each at a presentation time.
// The movie's timeline starts at the first media time handed in. Nothing waits on a clock. An append is checked
// on the caller's thread and queued to the movie writer, which converts and encodes the pictures and encodes the
// sound on threads of its own, a few frames behind the caller (an append waits only while the picture threads
// already have a few frames in hand); stopRecording() drains them and completes the file on the calling thread. Calls
// come from one thread at a time. A piece of media that cannot be written fails the recording: error() is set
// (at once for a frame or sound that does not fit, at a later append or at the stop for a failure of the
// encoders) and nothing more is written until the next start.
class MivoRealTimeVideoRecorder {
public:
    // Claims a new "tempMovie<n>.mov" in the temporary folder.
    explicit MivoRealTimeVideoRecorder(RecorderQuality quality);
    // Writes the temporary folder's file `outFileName` (a plain file name).
    MivoRealTimeVideoRecorder(QString outFileName, RecorderQuality quality);
    // Writing still under way is abandoned; the file stays.
    ~MivoRealTimeVideoRecorder();

    MivoRealTimeVideoRecorder(const MivoRealTimeVideoRecorder&) = delete;
    MivoRealTimeVideoRecorder& operator=(const MivoRealTimeVideoRecorder&) = delete;

    static std::optional<MivoCompressionProperties> compressionPropertiesForQuality(RecorderQuality quality);

    // Each start drops an earlier writer and writes the output file anew. False with error() set when the
    // file or the encoder cannot be made.
    bool startRecordingWithOrientation(int orientation, int cameraType, QSizeF resolution, const QTransform& transform);
    // The same with the transform of MivoTransformForOrientation.
    bool startRecordingWithOrientation(int orientation, int cameraType, QSizeF resolution);

    // A camera frame at its own time; counted in numberOfFrames().
    void addVideoSample(const media::Frame& sample);
    // A frame re-timed to `presentationTime`.
    void addVideoSample(const media::Frame& sample, media::MediaTime presentationTime);
    void addAudioSample(const media::SampleBuffer& sample);
    // A rendered frame.
    void addPixelBuffer(const media::Frame& pixelBuffer, media::MediaTime presentationTime);
    // A rendered frame the caller already converted to the writer's colours.
    void addPixelBuffer(const media::WriterPicture& picture, media::MediaTime presentationTime);
    // A still image as a frame; it must have exactly the recorder's resolution.
    void addImageAsFrame(const QImage& image, media::MediaTime presentationTime);

    // Waits for the writer's threads to encode everything appended, then completes the file on the calling
    // thread. Does nothing when nothing was started.
    void stopRecording();
    // Drops the writer and deletes the file.
    void cancelRecording();

    const QString& outFileName() const { return m_outFileName; }
    const QString& outVideoPath() const { return m_outVideoPath; }
    media::MovieAsset outVideoAsset() const { return media::MovieAsset::file(m_outVideoPath); }

    // Movies only this program reads again are kept exactly as converted and encoded fast, whatever the quality,
    // with the index at the end of the file (no second pass over the file to complete it).
    // Takes effect at the next start.
    void setLossless(bool lossless) { m_lossless = lossless; }
    bool isLossless() const { return m_lossless; }
    // How many frames the writer holds before an append waits (media::WriterSettings::queuedFrames); 0 keeps the
    // writer's own. Takes effect at the next start.
    void setQueuedFrames(int frames) { m_queuedFrames = frames; }
    // The most frames between key frames (media::WriterSettings::keyFrameInterval); 0 keeps the encoder's own. Takes
    // effect at the next start.
    void setKeyFrameInterval(int frames) { m_keyFrameInterval = frames; }

    RecorderQuality videoQuality() const { return m_videoQuality; }
    std::optional<MivoCompressionProperties> compressionProperties() const
    {
        return compressionPropertiesForQuality(m_videoQuality);
    }
    QSizeF resolution() const { return m_resolution; }
    int recordingOrientation() const { return m_recordingOrientation; }
    int cameraType() const { return m_cameraType; }
    media::MediaTime startTime() const { return m_startTime; }
    bool isRecording() const { return m_startTime.isValid(); }
    unsigned numberOfFrames() const { return m_numberOfFrames; }
    const media::MediaError& error() const { return m_error; }

    void setDelegate(std::weak_ptr<MivoRealTimeVideoRecorderDelegate> delegate) { m_delegate = std::move(delegate); }

private:
    bool internalStartRecording(media::MediaTime time);
    bool append(const media::Frame& frame, media::MediaTime time);
    bool append(const media::WriterPicture& picture, media::MediaTime time);
    // Starts the session when needed and appends with appendToWriter(), which answers whether the writer took it.
    template <typename Append>
    bool append(Append appendToWriter, media::MediaTime time);
    void cleanupWriter();
    template <typename Call>
    void tellDelegate(Call call);

    QString m_outFileName;
    QString m_outVideoPath;
    RecorderQuality m_videoQuality;
    bool m_lossless = false;
    int m_queuedFrames = 0;
    int m_keyFrameInterval = 0;
    QSizeF m_resolution;
    int m_recordingOrientation = 0;
    int m_cameraType = 0;
    media::MediaTime m_startTime = media::MediaTime::invalid();
    unsigned m_numberOfFrames = 0;
    media::MediaError m_error;
    std::weak_ptr<MivoRealTimeVideoRecorderDelegate> m_delegate;
    std::unique_ptr<media::MovieWriter> m_writer;
    std::unique_ptr<media::FramePool> m_imagePool;
};
