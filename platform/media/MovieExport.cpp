/*
 * Re-encodes an asset by pulling decoded frames and sound from a MovieReader, reshaping each frame
 * with FrameRenderer and appending it to a MovieWriter. runExport takes the writer's size, display
 * transform and frame rate from the settings, falling back to the source's MovieInfo. With a
 * constant frame duration it samples the source at each output tick and holds the newest frame
 * whose time has come; otherwise it keeps the source's frame times. Sound is written in buffers
 * that follow the frames. exportMovie deletes the output file whenever runExport returns an error,
 * cancellation included.
 */
#include "platform/media/MovieExport.h"

#include "platform/media/FramePool.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <QFile>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace media {
namespace {

// Draws source frames into the output as the frame transform says.
class FrameRenderer {
public:
    // Chooses the path once for all frames: pass-through when nothing changes, one swscale call
    // when the transform is a positive scale with translation whose view of the source is a
    // whole-pixel rectangle inside it, and QPainter otherwise.
    FrameRenderer(QSize sourceSize, QSize renderSize, const QTransform& transform)
        : m_renderSize(renderSize), m_transform(transform), m_pool(renderSize.width(), renderSize.height())
    {
        m_passThrough = transform.isIdentity() && sourceSize == renderSize;
        // A scale with a crop inside the source is one swscale call; anything else is painted.
        if (!m_passThrough && transform.type() <= QTransform::TxScale && transform.m11() > 0 && transform.m22() > 0) {
            // The part of the source that reaches the output: the render rectangle mapped back
            // through the inverse. Example: a translation by (-100, -50) with an 800x600 render
            // size gives the source rectangle (100, 50, 800, 600).
            const QRectF source = transform.inverted().mapRect(QRectF(QPointF(0, 0), QSizeF(renderSize)));
            const QRect whole(QPoint(0, 0), sourceSize);
            const QRect rounded = source.toAlignedRect();
            // swscale reads from a plane offset by whole pixels, so the crop's corner must lie
            // within half a pixel of an integer and the crop must sit wholly inside the source;
            // otherwise m_sws stays null and frames are painted.
            if (whole.contains(rounded) && std::abs(source.left() - rounded.left()) < 0.5
                && std::abs(source.top() - rounded.top()) < 0.5) {
                m_crop = source.toRect().intersected(whole);
                m_sws = sws_getContext(m_crop.width(), m_crop.height(), AV_PIX_FMT_BGRA, renderSize.width(),
                                       renderSize.height(), AV_PIX_FMT_BGRA, SWS_BICUBIC, nullptr, nullptr, nullptr);
            }
        }
    }
    ~FrameRenderer() { sws_freeContext(m_sws); }

    Frame render(const Frame& source)
    {
        if (m_passThrough)
            return source;
        Frame out = m_pool.acquire();
        if (m_sws) {
            // The input plane starts at the crop's top-left pixel: that row, plus four bytes for
            // each BGRA pixel to its left. The source stride still steps whole rows, so only the
            // crop's rows and columns are read.
            const std::uint8_t* planes[4] = {source.scanLine(m_crop.top()) + 4 * m_crop.left(), nullptr, nullptr, nullptr};
            const int strides[4] = {source.stride(), 0, 0, 0};
            std::uint8_t* outPlanes[4] = {out.bits(), nullptr, nullptr, nullptr};
            const int outStrides[4] = {out.stride(), 0, 0, 0};
            sws_scale(m_sws, planes, strides, 0, m_crop.height(), outPlanes, outStrides);
        } else {
            QImage target = out.imageView();
            // Areas the transform leaves uncovered, such as the margins of a shrunk or turned
            // picture, come out black.
            target.fill(Qt::black);
            QPainter painter(&target);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.setTransform(m_transform);
            painter.drawImage(QPointF(0, 0), source.imageView());
        }
        out.setTime(source.time());
        return out;
    }

private:
    QSize m_renderSize;
    QTransform m_transform;
    FramePool m_pool;
    bool m_passThrough = false;
    QRect m_crop;
    SwsContext* m_sws = nullptr;
};

MediaError runExport(const MovieAsset& asset, const QString& outputPath, const ExportSettings& settings,
                     ExportProgress* progress)
{
    MediaError error;
    const auto reader = MovieReader::open(asset, {}, &error);
    if (!reader)
        return error;
    const MovieInfo& info = reader->info();
    if (!info.hasVideo)
        return MediaError::make(MediaError::Unsupported, QStringLiteral("the movie has no video"));

    // An empty renderSize keeps the stored size, which comes before the display transform, so a
    // quarter-turned source keeps its unturned width and height.
    const QSize renderSize = settings.renderSize.isEmpty() ? info.naturalSize : settings.renderSize;
    WriterSettings writing;
    writing.size = renderSize;
    writing.videoBitRate = settings.videoBitRate;
    writing.transform = settings.displayTransform.value_or(
        settings.frameTransform.isIdentity() ? info.transform : QTransform());
    // Example: a frameDuration of 1/30 s gives 30 frames per second. Without one, or with a
    // duration that is not positive, the source's nominal rate is passed on.
    writing.frameRate = settings.frameDuration && settings.frameDuration->value > 0
        ? 1.0 / settings.frameDuration->seconds()
        : info.nominalFrameRate;
    const auto writer = MovieWriter::create(outputPath, writing, &error);
    if (!writer)
        return error;
    writer->startSession(MediaTime::zero());

    FrameRenderer renderer(info.naturalSize, renderSize, settings.frameTransform);
    // The video track bounds the output: a sound track or a header may claim far more than the pictures hold.
    const MediaTime videoEnd = info.videoEnd.isValid() ? info.videoEnd : info.duration;
    const bool withSound = settings.includeSound && info.hasAudio;

    // Sound is written alongside the video, a little ahead of it, so that the file interleaves well.
    const auto writeSoundUntil = [&](MediaTime until) {
        // Writes whole buffers until one ends at or after `until`, or until the sound runs out.
        // Because each buffer is written whole, the sound can end a little past `until`. Only a
        // failed append returns false.
        while (withSound && !reader->audioFinished()) {
            const auto samples = reader->readSamples();
            if (!samples)
                break;
            if (!writer->appendSamples(*samples))
                return false;
            if (samples->endTime() >= until)
                break;
        }
        return true;
    };
    MediaTime lastVideoTime = MediaTime::zero();
    const auto writeFrame = [&](const Frame& frame, MediaTime time) {
        // The guard skips progress when the video end is zero, which would otherwise divide by
        // zero.
        if (progress && videoEnd > MediaTime::zero())
            progress->setFraction(float(std::clamp(time.seconds() / videoEnd.seconds(), 0.0, 1.0)));
        lastVideoTime = time;
        // Each frame pulls sound up to half a second past its own time. Example: a frame at 2.0 s
        // writes buffers until one ends at or after 2.5 s.
        return writer->appendFrame(renderer.render(frame), time)
            && writeSoundUntil(time + MediaTime::make(1, 2));
    };
    const auto cancelled = [&] { return progress && progress->isCancelled(); };

    bool written = true;
    const bool constantRate = settings.frameDuration && settings.frameDuration->isValid() && settings.frameDuration->value > 0;
    // How long the last source frame shows: its own interval, at least one output interval.
    const double sourceInterval = info.nominalFrameRate > 0 ? 1.0 / info.nominalFrameRate : 0.1;
    const MediaTime lastFrameLength = constantRate && settings.frameDuration->seconds() >= sourceInterval
        ? *settings.frameDuration : MediaTime::fromSeconds(sourceInterval, 60000);
    if (constantRate) {
        const MediaTime interval = *settings.frameDuration;
        // `next` looks one frame ahead, so each tick can tell whether a later source frame is
        // already due.
        Frame current = reader->readFrame();
        Frame next = reader->readFrame();
        for (std::int64_t k = 0; current && written && !cancelled(); ++k) {
            const MediaTime time = interval.multipliedBy(k, 1);
            // Tick zero is written whenever a first frame exists. Later ticks stop at the video's
            // end, or once the source has run out and its last frame has been shown for
            // lastFrameLength.
            if (k > 0 && (time >= videoEnd || (!next && time >= current.time() + lastFrameLength)))
                break;
            // Moves to the newest source frame at or before the tick and drops the frames in
            // between. Example: with frames at 0, 0.04 and 0.08 s, the tick at 0.0667 s takes the
            // 0.04 s frame and keeps 0.08 s as next.
            while (next && next.time() <= time) {
                current = std::move(next);
                next = reader->readFrame();
            }
            written = writeFrame(current, time);
        }
    } else {
        while (written && !cancelled()) {
            const Frame frame = reader->readFrame();
            if (!frame)
                break;
            written = writeFrame(frame, frame.time());
        }
    }
    // Tops the sound up to the last frame's end, but never past the video track's end.
    if (written && !cancelled())
        written = writeSoundUntil(std::min(videoEnd, lastVideoTime + lastFrameLength));

    // Cancellation is reported before any other outcome. A read failure is caught here, because it
    // ends readFrame early just as the end of the file would.
    if (cancelled())
        return MediaError::make(MediaError::Cancelled, QStringLiteral("the export was cancelled"));
    if (!written)
        return writer->error();
    if (const MediaError readError = reader->error())
        return readError;
    // An export in which every read gave nothing is refused before the writer finishes the file.
    if (writer->framesWritten() == 0)
        return MediaError::make(MediaError::Corrupt, QStringLiteral("the movie has no frames to export"));
    if (!writer->finish())
        return writer->error();
    if (progress)
        progress->setFraction(1.0f);
    return {};
}

}

// The negated comparison also rejects NaN, as well as zero and negative rates. A rate so high that
// its interval comes out as zero ticks is rejected too.
std::optional<MediaTime> frameDurationForRate(double framesPerSecond)
{
    if (!(framesPerSecond > 0))
        return std::nullopt;
    const MediaTime interval = MediaTime::fromSeconds(1.0 / framesPerSecond, 60000);
    if (interval.value <= 0)
        return std::nullopt;
    return interval;
}

MediaError exportMovie(const MovieAsset& asset, const QString& outputPath, const ExportSettings& settings,
                       ExportProgress* progress)
{
    // Every error, cancellation included, deletes the partly written output.
    MediaError error = runExport(asset, outputPath, settings, progress);
    if (error)
        QFile::remove(outputPath);
    return error;
}

}
