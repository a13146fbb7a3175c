/*
 * Implements two generator operations that read a source movie and set a new movie file as the
 * operation's output. Trimming copies the file unchanged when no valid range is given; otherwise
 * it runs a MovieStage over the range and re-records each frame at its own time. Enhancing runs
 * every frame through an Enhancer that takes the first frame as its reference, and it abandons the
 * stage at the first frame that cannot be enhanced. In both, startIntermediateRecording comes
 * before any frame is written, and copySound comes after the last frame and before finish.
 */
#include "rezuraviziz/engine/CineGenerator.h"

#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/Enhancer.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MovieStage.h"

void CineGenerator::generateTrimmedMovieOperation(MovieOperation& operation)
{
    const MovieOperationData& data = operation.operationData();
    const media::MovieAsset input = media::MovieAsset::file(data.sourceMoviePath);
    // A missing range and a range that reports itself invalid both take the copy path.
    if (!data.trimmedRange || !data.trimmedRange->isValid()) {
        // Nothing to cut: a copy, without decoding.
        const QString copy = MivoCopyMovieToPath(data.sourceMoviePath, MivoGetUniqueTempMoviePath());
        if (copy.isEmpty())
            operation.setFailureReason(QStringLiteral("the movie could not be copied"));
        operation.setOutput(StageOutput::movie(copy));
        return;
    }
    // The range laid from time zero: the trimmed movie's first frame and sound start at 0.
    MovieStage stage(operation, media::MovieAsset::timeRange(input, *data.trimmedRange));
    stage.startIntermediateRecording();
    // Returning true keeps the iteration going, and each frame keeps the time it has within the
    // range.
    stage.forEachFrame([&stage](const media::Frame& sample, int) {
        stage.writeFrame(sample, sample.time());
        return true;
    });
    stage.copySound();
    operation.setOutput(StageOutput::movie(stage.finish()));
}

void CineGenerator::generateEnhancedMovieOperation(MovieOperation& operation)
{
    const MovieOperationData& data = operation.operationData();
    if (data.sourceMoviePath.isEmpty()) {
        operation.setFailureReason(QStringLiteral("no movie to enhance"));
        return;   // no output: a failure
    }
    Enhancer enhancer;
    MovieStage stage(operation, media::MovieAsset::file(data.sourceMoviePath));
    stage.startIntermediateRecording();
    const int frameCount = stage.iterator().movieNumFrames();
    bool enhancerFailed = false;   // without a GPU engine no frame can be enhanced
    // Returning false stops the iteration, and enhancerFailed then records that it stopped early.
    stage.forEachFrame([&](const media::Frame& sample, int index) {
        // The first frame is the reference for the whole movie.
        if (index == 0)
            enhancerFailed = !enhancer.setReferenceImage(MivoImageFromSampleBuffer(sample));
        const media::Frame enhanced = enhancerFailed ? media::Frame() : enhancer.enhancePixelBuffer(sample);
        // This also catches a frame the enhancer refuses, such as one whose size differs from the
        // reference.
        enhancerFailed = enhanced.isNull();
        if (enhancerFailed)
            return false;
        stage.writeFrame(enhanced, sample.time());
        // With 100 frames, frame 50 reports 0.5 and the last reports 0.99; 1.0 comes after the
        // loop, and a count of 0 reports 0.
        operation.setProgress(frameCount > 0 ? float(index) / float(frameCount) : 0.0f);
        return true;
    });
    // Frees the reference distributions whether every frame was done or the loop stopped.
    enhancer.clear();
    operation.setProgress(1.0f);
    if (enhancerFailed) {
        stage.fail(QStringLiteral("the enhancer could not run (no GPU engine)"));
        // An empty output marks the failure: no sound is copied and the stage is not finished.
        operation.setOutput({});
        return;
    }
    stage.copySound();
    operation.setOutput(StageOutput::movie(stage.finish()));
}
