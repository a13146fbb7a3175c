#pragma once

#include "platform/media/Frame.h"
#include "platform/media/MovieAsset.h"
#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"

#include <QString>

#include <memory>

class MovieOperation;

// The skeleton every stage of the generator shares: an iterator over the input movie, a recorder of a new
// temporary movie started with the cine's recording values, the frame loop with its failure and cancellation
// tests, the sound copy and the rules for the result. A stage's own work happens in the loop's callback.
class MovieStage {
public:
    MovieStage(MovieOperation& operation, const media::MovieAsset& input);
    // A recording that was neither finished nor abandoned is deleted.
    ~MovieStage();

    MovieStage(const MovieStage&) = delete;
    MovieStage& operator=(const MovieStage&) = delete;

    MovieOperation& operation() { return m_operation; }
    MovieFrameIterator& iterator() { return *m_iterator; }
    // Valid once recording has started.
    MivoRealTimeVideoRecorder& recorder() { return *m_recorder; }
    bool hasStartedRecording() const { return m_recorder != nullptr; }

    // Makes the recorder and starts it with the cine's orientation, camera type and transform at the size of the
    // snapshot's "videoResolution"; keyFrameInterval as the recorder's setKeyFrameInterval.
    void startRecording(RecorderQuality quality = 1, int keyFrameInterval = 0);
    // The same for a movie only a later stage reads: lossless and fast to write.
    // `queuedFrames`, when above 0, is how many frames the writer holds before an append waits.
    void startIntermediateRecording(int queuedFrames = 0);

    // Reads the frames in order and hands each to process(frame, index) until the video ends, reading or writing
    // fails, the operation is cancelled or process answers false.
    template <typename Process>
    void forEachFrame(Process&& process)
    {
        for (int index = 0; !m_iterator->isDone() && !failed(); ++index) {
            const media::Frame sample = m_iterator->copyNextSample();
            if (sample.isNull() || isCancelled() || !process(sample, index))
                break;
        }
    }

    // Appends a frame to the new movie at `time`.
    void writeFrame(const media::Frame& frame, media::MediaTime time);
    // The same for a frame already converted to the writer's colours.
    void writePicture(const media::WriterPicture& picture, media::MediaTime time);
    int framesWritten() const { return m_framesWritten; }

    // Appends the input's sound unchanged.
    void copySound();

    bool isCancelled() const;
    // Reading or writing failed.
    bool failed() const;
    // The new movie when the operation was not cancelled, nothing failed and at least one frame was written;
    // otherwise the partial movie is deleted and the answer is empty. Reading stops either way.
    QString finish();
    // Deletes the partial movie and stops reading.
    void abandon();
    // The same for a stage that cannot go on: the operation keeps the reason unless it was cancelled.
    void fail(const QString& reason);
    // Why no movie can come of the stage: the reader's or the writer's error, or no frame written.
    QString failureReason() const;

private:
    void startRecording(RecorderQuality quality, bool lossless, int queuedFrames, int keyFrameInterval);
    // A frame or picture appended to the new movie.
    template <typename Image>
    void write(const Image& image, media::MediaTime time);
    // The reader's or the writer's error; empty while neither failed.
    QString readOrWriteError() const;

    MovieOperation& m_operation;
    std::shared_ptr<MovieFrameIterator> m_iterator;
    std::unique_ptr<MivoRealTimeVideoRecorder> m_recorder;
    int m_framesWritten = 0;
    bool m_finished = false;
};
