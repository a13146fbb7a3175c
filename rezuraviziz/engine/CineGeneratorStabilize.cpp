#include "rezuraviziz/engine/CineGenerator.h"

#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/FilterEngine.h"
#include "rezuraviziz/engine/HomographyProgram.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MovieStage.h"
#include "rezuraviziz/engine/UnshakeWrapper.h"

namespace {

// At this many frames with too few tracked points stabilisation gives up and the input is passed on unchanged.
constexpr int maxTrackingFailures = 9;

}

void CineGenerator::generateStabilizedMovieOperation(MovieOperation& operation)
{
    const MovieOperationData& data = operation.operationData();
    MovieStage stage(operation, media::MovieAsset::file(data.sourceMoviePath));
    stage.startIntermediateRecording();

    const std::shared_ptr<UnshakeWrapper> unshake = UnshakeWrapper::unshake();
    const int frameCount = stage.iterator().movieNumFrames();
    const QSize resolution = data.videoResolution.toSize();
    const std::shared_ptr<HomographyProgram> program = HomographyProgram::programWithResolution(resolution);
    // No engine (no GPU): no frame can be warped, and the stage fails.
    const std::shared_ptr<FilterEngine> engine = FilterEngine::filterEngineWithProgram(program);
    bool warpFailed = !engine;
    bool gaveUp = false;

    stage.forEachFrame([&](const media::Frame& sample, int index) {
        if (warpFailed)
            return false;
        const QImage image = MivoImageFromSampleBuffer(sample);
        if (index == 0) {
            unshake->setAnchorFrame(image);
            stage.writeFrame(sample, sample.time());
        } else {
            // A frame whose tracking failed is warped with the last good homography, or not at all.
            const UnshakeWrapper::Homography homography = unshake->computeHomography(image);
            if (unshake->failedCount() >= maxTrackingFailures) {
                gaveUp = true;
                return false;
            }
            program->setHomography(homography);
            const media::Frame warped = engine->applyFilterOnPixelBuffer(sample);
            warpFailed = warped.isNull();
            if (warpFailed)
                return false;
            stage.writeFrame(warped, sample.time());
        }
        operation.setProgress(frameCount > 0 ? float(index) / float(frameCount) : 0.0f);
        return true;
    });
    operation.setProgress(1.0f);

    if (warpFailed) {
        stage.fail(stage.failed() ? stage.failureReason() : QStringLiteral("the frames could not be warped (no GPU engine)"));
        operation.setOutput({});
    } else if (gaveUp) {
        // The input goes on as it is, as if it were stabilised.
        const bool usable = !stage.isCancelled() && !stage.failed();
        if (!usable)
            stage.fail(stage.failureReason());
        stage.abandon();
        operation.setOutput(StageOutput::movie(
            usable ? MivoCopyMovieToPath(data.sourceMoviePath, MivoGetUniqueTempMoviePath()) : QString()));
    } else {
        stage.copySound();
        operation.setOutput(StageOutput::movie(stage.finish()));
    }
}
