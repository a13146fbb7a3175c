#include "rezuraviziz/engine/CineGenerator.h"
#include "rezuraviziz/engine/MaskComposer.h"

#include "platform/media/FramePool.h"
#include "platform/media/VectorClones.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/MivoCGPath.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MovieStage.h"

#include <cstring>

namespace {

// The image mask of the strokes' region: the strokes drawn at video size, feathered, cropped to the painted area
// widened by the feather (the region, written to *region) and turned into coverage (255 where the current frame
// shows).
QImage maskForStrokes(const std::vector<std::shared_ptr<MivoCGPath>>& strokes, const QTransform& transform,
                      QSize size, QRect* region)
{
    QRectF painted;
    const QImage feathered = MivoFeatherMaskImage(MivoMaskImageFromPaths(strokes, transform, size), &painted);
    *region = painted.toRect();
    return MivoCreateImageMask(MivoCropImage(feathered, region->x(), region->y(), region->width(), region->height()));
}

// out = (in * m + first * (255 - m)) / 255, rounded, byte by byte; every intermediate fits in 16 bits.
KELMORA_VECTOR_CLONES
void blendRow(const std::uint8_t* __restrict in, const std::uint8_t* __restrict first,
              const std::uint8_t* __restrict coverage, std::uint8_t* __restrict out, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        const std::uint16_t m = coverage[i];
        const std::uint16_t blended = std::uint16_t(in[i] * m + first[i] * (255 - m) + 127);
        out[i] = std::uint8_t(blended / 255);
    }
}

// The mask's coverage repeated for each of a pixel's four bytes, row after row; empty when the mask does not fit
// the region.
std::vector<std::uint8_t> coveragePerByte(const QImage& mask, const QRect& region)
{
    std::vector<std::uint8_t> bytes;
    if (mask.size() != region.size() || mask.format() != QImage::Format_Alpha8)
        return bytes;
    bytes.reserve(std::size_t(region.width()) * std::size_t(region.height()) * 4);
    for (int y = 0; y < region.height(); ++y) {
        const uchar* coverage = mask.constScanLine(y);
        for (int x = 0; x < region.width(); ++x)
            bytes.insert(bytes.end(), 4, coverage[x]);
    }
    return bytes;
}

// frame = current where the coverage (per byte, over `region`) is full, first elsewhere, blended in between; both
// frames and the output share one size.
void composite(media::Frame& output, const media::Frame& first, const media::Frame& current,
               const std::vector<std::uint8_t>& coverage, const QRect& region)
{
    const std::size_t rowBytes = std::size_t(output.width()) * 4;
    const bool blends = !coverage.empty();
    for (int y = 0; y < output.height(); ++y) {
        const std::uint8_t* still = first.scanLine(y);
        std::uint8_t* out = output.scanLine(y);
        if (!blends || y < region.top() || y > region.bottom()) {
            std::memcpy(out, still, rowBytes);
            continue;
        }
        const std::size_t left = std::size_t(region.x()) * 4;
        const std::size_t width = std::size_t(region.width()) * 4;
        std::memcpy(out, still, left);
        blendRow(current.scanLine(y) + left, still + left, coverage.data() + std::size_t(y - region.y()) * width,
                 out + left, int(width));
        std::memcpy(out + left + width, still + left + width, rowBytes - left - width);
    }
}

}

MaskComposer::MaskComposer(const MovieOperationData& data) : m_size(data.videoResolution.toSize())
{
    std::vector<std::shared_ptr<MivoCGPath>> strokes = data.maskPaths;
    if (strokes.empty())
        strokes.push_back(MivoCreateRectPath(0, 0, float(m_size.width()), float(m_size.height())));
    m_wholeFrame = strokes.size() == 1 && strokes.front() && strokes.front()->isFill();
    if (m_wholeFrame)
        return;
    m_mask = data.cachedMask;
    m_region = data.maskRegion.toRect();
    if (m_mask.isNull() || m_mask.size() != m_region.size() || !QRect(QPoint(), m_size).contains(m_region))
        m_mask = maskForStrokes(strokes, data.maskTransform, m_size, &m_region);
    m_coverage = coveragePerByte(m_mask, m_region);
    m_pool.emplace(m_size.width(), m_size.height(), 4);
}

media::Frame MaskComposer::compose(const media::Frame& sample, int index)
{
    if (sample.width() != m_size.width() || sample.height() != m_size.height())
        return {};
    if (m_wholeFrame)
        return sample;
    if (index == 0 || m_first.isNull()) {
        m_first = sample;   // the still picture every later frame is laid over
        m_firstPicture = media::WriterPicture::fromFrame(sample);
        return sample;
    }
    media::Frame output = m_pool->acquire();
    composite(output, m_first, sample, m_coverage, m_region);
    output.setTime(sample.time());
    return output;
}

media::WriterPicture MaskComposer::picture(const media::Frame& composed) const
{
    if (m_wholeFrame || !m_firstPicture)
        return media::WriterPicture::fromFrame(composed);
    if (composed.bits() == m_first.bits())
        return m_firstPicture;
    return media::WriterPicture::fromFrame(composed, m_region, m_firstPicture);
}

void CineGenerator::generateEffectsMovieOperation(MovieOperation& operation)
{
    const MovieOperationData& data = operation.operationData();
    MaskComposer composer(data);
    if (composer.movesWholeFrame()) {
        // The whole frame moves: the input is the output, and nothing is decoded.
        StageOutput output = StageOutput::movie(MivoCopyMovieToPath(data.sourceMoviePath, MivoGetTempMoviePath()));
        if (output.moviePath.isEmpty())
            operation.setFailureReason(QStringLiteral("the movie could not be copied"));
        output.maskRegion = QRectF();   // all zeros: the whole frame moves
        operation.setOutput(std::move(output));
        return;
    }

    MovieStage stage(operation, media::MovieAsset::file(data.sourceMoviePath));
    stage.startIntermediateRecording();
    bool wrongSize = false;
    stage.forEachFrame([&](const media::Frame& sample, int index) {
        const media::Frame output = composer.compose(sample, index);
        wrongSize = output.isNull();
        if (!wrongSize)
            stage.writePicture(composer.picture(output), sample.time());
        return !wrongSize;
    });

    StageOutput output;
    output.maskRegion = QRectF(composer.region());
    output.cachedMask = composer.mask();
    if (wrongSize) {
        stage.fail(MaskComposer::wrongSizeReason());
    } else {
        stage.copySound();
        output.moviePath = stage.finish();
    }
    operation.setOutput(std::move(output));
}
