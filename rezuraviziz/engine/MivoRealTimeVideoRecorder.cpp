/*
 * Writes one recorded movie through a media::MovieWriter to a path fixed at construction inside
 * the temporary folder. A start claims the file anew and builds the writer from the quality,
 * lossless, queue and key-frame settings. The first append of any kind opens the writer's session
 * at its media time. stopRecording() finishes the file, and cancelRecording() drops the writer and
 * deletes the file. The first failure is kept in m_error and blocks every later append until the
 * next start, and delegate callbacks run on the calling thread through a weak pointer.
 */
#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"

#include "platform/base/Paths.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "platform/media/MovieWriter.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <cstring>

namespace {

// Rejects empty names, "." and "..", any slash and NUL, so the joined path cannot leave the
// temporary folder.
bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

media::MediaError recorderError(int code, const QString& description)
{
    return media::MediaError::make(code, description, QStringLiteral("MivoRealTimeVideoRecorder"));
}

}

// Only the file name of the generated temporary path is kept; the constructor below joins it back
// onto MivoGetTempPath().
MivoRealTimeVideoRecorder::MivoRealTimeVideoRecorder(RecorderQuality quality)
    : MivoRealTimeVideoRecorder(QFileInfo(MivoGetTempMoviePath()).fileName(), quality)
{
}

MivoRealTimeVideoRecorder::MivoRealTimeVideoRecorder(QString outFileName, RecorderQuality quality)
    : m_outFileName(std::move(outFileName)),
      m_outVideoPath(MivoGetTempPath() + QLatin1Char('/') + m_outFileName),
      m_videoQuality(quality)
{
}

MivoRealTimeVideoRecorder::~MivoRealTimeVideoRecorder()
{
    if (m_writer)
        m_writer->cancel();
}

// Quality 1 gives no properties, so a start sets no video bit rate and the encoder keeps its own.
std::optional<MivoCompressionProperties> MivoRealTimeVideoRecorder::compressionPropertiesForQuality(RecorderQuality quality)
{
    const QString mainLevel41 = QStringLiteral("H264Main41");
    switch (quality) {
    case 1: return std::nullopt;
    case 2: return MivoCompressionProperties{2400000, mainLevel41};
    case 3: return MivoCompressionProperties{1800000, mainLevel41};
    case 4: return MivoCompressionProperties{1400000, mainLevel41};
    default: return MivoCompressionProperties{400000, mainLevel41};
    }
}

template <typename Call>
void MivoRealTimeVideoRecorder::tellDelegate(Call call)
{
    // The delegate is locked only for the call, so a delegate already destroyed is skipped and a
    // living one cannot vanish mid-call.
    if (const auto delegate = m_delegate.lock())
        call(*delegate);
}

bool MivoRealTimeVideoRecorder::startRecordingWithOrientation(int orientation, int cameraType, QSizeF resolution)
{
    return startRecordingWithOrientation(orientation, cameraType, resolution,
                                         MivoTransformForOrientation(cameraType, orientation));
}

bool MivoRealTimeVideoRecorder::startRecordingWithOrientation(int orientation, int cameraType, QSizeF resolution,
                                                              const QTransform& transform)
{
    // Any earlier writer is cancelled first and the error cleared, so each start begins with no
    // session and no failure.
    cleanupWriter();
    m_error = {};
    m_resolution = resolution;
    m_recordingOrientation = orientation;
    m_cameraType = cameraType;

    // Checked before any file is touched.
    if (!isPlainFileName(m_outFileName)) {
        m_error = recorderError(media::MediaError::InvalidArgument, QStringLiteral("no usable output file name"));
        return false;
    }
    // The file is claimed anew (O_EXCL) so that nothing else can have put a file or link in its place.
    if (QFileInfo::exists(m_outVideoPath) || QFileInfo(m_outVideoPath).isSymLink()) {
        if (!QFile::remove(m_outVideoPath)) {
            m_error = recorderError(media::MediaError::WriteFailed, QStringLiteral("cannot delete the earlier movie"));
            return false;
        }
    }
    if (!base::claimFile(m_outVideoPath)) {
        m_error = recorderError(media::MediaError::WriteFailed, QStringLiteral("cannot create the movie file"));
        return false;
    }

    // The writer's x264 defaults stay: "veryfast" with the encoder's own frame threads. Faster presets at the same
    // rate factor make movies 1.7 to 2.8 times as large (quality 1), or overshoot the bit rate by a tenth and lose up
    // to 1 dB (qualities 2 to 4); sliced threads encode more slowly than frame threads.
    media::WriterSettings settings;
    settings.size = QSize(int(resolution.width()), int(resolution.height()));
    if (const auto compression = compressionProperties())
        settings.videoBitRate = compression->averageBitRate;
    settings.transform = transform;
    settings.audioBitRate = 64000;
    // Lossless mode replaces the defaults with ultrafast, the index at the end and
    // MivoEngineCodecThreads(); the key frame interval below is then ignored.
    if (m_lossless) {
        settings.lossless = true;
        settings.preset = QStringLiteral("ultrafast");
        settings.indexAtFront = false;
        settings.threads = MivoEngineCodecThreads();
    }
    if (m_queuedFrames > 0)
        settings.queuedFrames = m_queuedFrames;
    if (m_keyFrameInterval > 0 && !m_lossless)
        settings.keyFrameInterval = m_keyFrameInterval;
    // create() reports through m_error, so success is judged by the error staying empty rather
    // than by the pointer.
    m_writer = media::MovieWriter::create(m_outVideoPath, settings, &m_error);
    return !m_error;
}

bool MivoRealTimeVideoRecorder::internalStartRecording(media::MediaTime time)
{
    // Only the first call opens the session, so the earliest media time handed in, whether video
    // or sound, becomes the movie's start; later calls return true at once.
    if (m_startTime.isValid())
        return true;
    if (!m_writer || m_error)
        return false;
    m_startTime = time;
    m_writer->startSession(time);
    tellDelegate([this](auto& delegate) { delegate.didStartRecording(*this); });
    return true;
}

bool MivoRealTimeVideoRecorder::append(const media::Frame& frame, media::MediaTime time)
{
    return append([&] { return m_writer->appendFrame(frame, time); }, time);
}

bool MivoRealTimeVideoRecorder::append(const media::WriterPicture& picture, media::MediaTime time)
{
    return append([&] { return m_writer->appendPicture(picture, time); }, time);
}

template <typename Append>
bool MivoRealTimeVideoRecorder::append(Append appendToWriter, media::MediaTime time)
{
    if (!internalStartRecording(time) || m_error || !m_writer)
        return false;
    // A refusal copies the writer's error into m_error, which turns every later append into a
    // no-op.
    if (!appendToWriter()) {
        m_error = m_writer->error();
        return false;
    }
    return true;
}

void MivoRealTimeVideoRecorder::addVideoSample(const media::Frame& sample)
{
    if (sample.isNull() || !append(sample, sample.time()))
        return;
    // Counts only frames the writer took; readyToStopRecording is sent for the 11th counted frame
    // and for every frame after it.
    if (++m_numberOfFrames >= 11)
        tellDelegate([this](auto& delegate) { delegate.readyToStopRecording(*this); });
}

void MivoRealTimeVideoRecorder::addVideoSample(const media::Frame& sample, media::MediaTime presentationTime)
{
    if (!sample.isNull())
        append(sample, presentationTime);
}

void MivoRealTimeVideoRecorder::addPixelBuffer(const media::Frame& pixelBuffer, media::MediaTime presentationTime)
{
    if (!pixelBuffer.isNull())
        append(pixelBuffer, presentationTime);
}

void MivoRealTimeVideoRecorder::addPixelBuffer(const media::WriterPicture& picture, media::MediaTime presentationTime)
{
    if (!picture.isNull())
        append(picture, presentationTime);
}

void MivoRealTimeVideoRecorder::addImageAsFrame(const QImage& image, media::MediaTime presentationTime)
{
    // The session is started before the size check, so a mismatched first image still sets the
    // start time before it fails the recording.
    if (image.isNull() || !internalStartRecording(presentationTime) || m_error || !m_writer)
        return;
    const QSize size(int(m_resolution.width()), int(m_resolution.height()));
    if (image.size() != size) {
        m_error = recorderError(media::MediaError::InvalidArgument,
                                QStringLiteral("an image of %1 x %2 does not fit a movie of %3 x %4")
                                    .arg(image.width()).arg(image.height()).arg(size.width()).arg(size.height()));
        return;
    }
    // The two-frame pool is rebuilt only when the resolution differs from the pool's.
    if (!m_imagePool || m_imagePool->width() != size.width() || m_imagePool->height() != size.height())
        m_imagePool = std::make_unique<media::FramePool>(size.width(), size.height(), 2);
    media::Frame frame = m_imagePool->acquire();
    // Both 32-bit formats are copied row by row, width x 4 bytes per row, because the image's row
    // stride may differ from the frame's; other formats are drawn onto a transparent frame, which
    // converts them.
    if (image.format() == QImage::Format_ARGB32_Premultiplied || image.format() == QImage::Format_RGB32) {
        for (int y = 0; y < size.height(); ++y)
            std::memcpy(frame.scanLine(y), image.constScanLine(y), std::size_t(size.width()) * 4);
    } else {
        QImage target = frame.imageView();
        target.fill(Qt::transparent);
        QPainter(&target).drawImage(0, 0, image);
    }
    append(frame, presentationTime);
}

void MivoRealTimeVideoRecorder::addAudioSample(const media::SampleBuffer& sample)
{
    if (sample.isEmpty() || !internalStartRecording(sample.time()) || m_error || !m_writer)
        return;
    if (!m_writer->appendSamples(sample))
        m_error = m_writer->error();
}

void MivoRealTimeVideoRecorder::stopRecording()
{
    if (!m_writer)
        return;
    // The writer is finished only for a started session with no failure; otherwise only its
    // pending error is kept. In both cases the start time is cleared and didStopRecording is sent.
    if (m_startTime.isValid() && !m_error && !m_writer->isFinished()) {
        if (!m_writer->finish())
            m_error = m_writer->error();
    } else if (const media::MediaError writerError = m_writer->error()) {
        m_error = writerError;
    }
    m_startTime = media::MediaTime::invalid();
    tellDelegate([this](auto& delegate) { delegate.didStopRecording(*this); });
}

void MivoRealTimeVideoRecorder::cleanupWriter()
{
    if (m_writer && !m_writer->isFinished())
        m_writer->cancel();
    m_writer.reset();
    m_startTime = media::MediaTime::invalid();
}

void MivoRealTimeVideoRecorder::cancelRecording()
{
    // The delegate hears of the cancel before the file is deleted.
    cleanupWriter();
    tellDelegate([this](auto& delegate) { delegate.didCancelRecording(*this); });
    QFile::remove(m_outVideoPath);
}
