/*
 * Holds one stage's reader and writer for a MovieOperation. The input is iterated from
 * construction, and the recorder exists only after startRecording or startIntermediateRecording.
 * The usual order is start, then forEachFrame with writeFrame or writePicture, then copySound,
 * then finish. finish keeps the movie only when nothing failed, nothing was cancelled and frames
 * were written. Otherwise it, abandon and fail cancel the recording and, unless the operation is
 * cancelled, leave a reason on the operation. The destructor calls abandon, which after finish
 * only stops reading again.
 */
#include "rezuraviziz/engine/MovieStage.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/engine/AudioProcessor.h"
#include "rezuraviziz/engine/MovieOperation.h"

MovieStage::MovieStage(MovieOperation& operation, const media::MovieAsset& input)
    : m_operation(operation), m_iterator(MovieFrameIterator::iteratorWithAsset(input))
{
}

MovieStage::~MovieStage()
{
    abandon();
}

void MovieStage::startRecording(RecorderQuality quality, int keyFrameInterval)
{
    // Not lossless, and no cap on frames held by the writer.
    startRecording(quality, false, 0, keyFrameInterval);
}

void MovieStage::startIntermediateRecording(int queuedFrames)
{
    // Quality 1, lossless, and the recorder's default key frame interval of 0.
    startRecording(1, true, queuedFrames, 0);
}

void MovieStage::startRecording(RecorderQuality quality, bool lossless, int queuedFrames, int keyFrameInterval)
{
    const MovieOperationData& data = m_operation.operationData();
    // A second call replaces the earlier recorder.
    m_recorder = std::make_unique<MivoRealTimeVideoRecorder>(quality);
    m_recorder->setLossless(lossless);
    m_recorder->setQueuedFrames(queuedFrames);
    m_recorder->setKeyFrameInterval(keyFrameInterval);
    m_recorder->startRecordingWithOrientation(data.recordingOrientation, data.recordingCameraType,
                                              data.videoResolution, data.recordingTransform);
}

void MovieStage::writeFrame(const media::Frame& frame, media::MediaTime time)
{
    write(frame, time);
}

void MovieStage::writePicture(const media::WriterPicture& picture, media::MediaTime time)
{
    write(picture, time);
}

template <typename Image>
void MovieStage::write(const Image& image, media::MediaTime time)
{
    // Writes before recording starts, and null images, are dropped without counting.
    if (!m_recorder || image.isNull())
        return;
    m_recorder->addPixelBuffer(image, time);
    // Frames count only while the recorder reports no error, so one failed append stops the count.
    if (!m_recorder->error())
        ++m_framesWritten;
}

void MovieStage::copySound()
{
    if (m_recorder && MivoIsSoundEnabled())
        AudioProcessor::copySound(*m_iterator, *m_recorder, m_operation);
}

bool MovieStage::isCancelled() const
{
    return m_operation.isCancelled();
}

bool MovieStage::failed() const
{
    // Either side's error counts; a recorder not yet made adds none.
    return (m_recorder && m_recorder->error()) || m_iterator->error();
}

QString MovieStage::finish()
{
    // Set first so that abandon, called here or from the destructor, does not record a read or
    // write error over the reason set below.
    m_finished = true;
    QString path;
    // For example, a cancelled operation leaves the path empty and sets no reason; it only cancels
    // the recording.
    if (m_recorder && !isCancelled() && !failed() && m_framesWritten > 0) {
        m_recorder->stopRecording();
        // Stopping can fail on its own, and then no path is returned.
        if (!m_recorder->error())
            path = m_recorder->outVideoPath();
    }
    if (path.isEmpty()) {
        if (!isCancelled())
            m_operation.setFailureReason(failureReason());
        abandon();
    }
    // After a success the recorder is dropped without cancelRecording, so the written movie stays.
    m_recorder.reset();
    m_iterator->cancelReading();
    return path;
}

void MovieStage::abandon()
{
    // A stage that gives up after a read or write error keeps the error as its reason.
    if (!m_finished && !isCancelled() && m_operation.failureReason().isEmpty())
        if (const QString error = readOrWriteError(); !error.isEmpty())
            m_operation.setFailureReason(error);
    if (m_recorder) {
        m_recorder->cancelRecording();
        m_recorder.reset();
    }
    m_iterator->cancelReading();
}

void MovieStage::fail(const QString& reason)
{
    // abandon may record a read or write error first; fail's reason then replaces it unless the
    // operation is cancelled.
    abandon();
    if (!isCancelled())
        m_operation.setFailureReason(reason);
}

QString MovieStage::failureReason() const
{
    // Checked in order: a read or write error, then no recorder, then no frame written. The answer
    // is empty when none applies.
    if (const QString error = readOrWriteError(); !error.isEmpty())
        return error;
    if (!m_recorder)
        return QStringLiteral("no movie was started");
    if (m_framesWritten == 0)
        return QStringLiteral("the movie held no frame to write");
    return {};
}

QString MovieStage::readOrWriteError() const
{
    const auto describe = [](const char* what, const media::MediaError& error) {
        // For example "reading the movie failed (domain code): description".
        return QStringLiteral("%1 failed (%2 %3): %4")
            .arg(QLatin1String(what), error.domain)
            .arg(error.code)
            .arg(error.description);
    };
    // A read error with the Cancelled code is not reported as a reason.
    if (const media::MediaError error = m_iterator->error(); error && error.code != media::MediaError::Cancelled)
        return describe("reading the movie", error);
    if (m_recorder && m_recorder->error())
        return describe("writing the movie", m_recorder->error());
    return {};
}
