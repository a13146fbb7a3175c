/*
 * Helpers for the engine: frames as shared images, a render-loop pause chosen by device speed,
 * rotation and mask transforms, a chunked movie copy, an eleven-fold looped preview with audio
 * fades, and the codec thread count shared by readers and writers. The functions keep no state of
 * their own apart from the device and screen queries they call.
 */
#include "rezuraviziz/engine/MivoEngineUtils.h"

#include "platform/base/Dispatch.h"
#include "platform/media/MovieInfo.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"

#include <QFile>

#include <chrono>
#include <thread>

QImage MivoImageFromSampleBuffer(const media::Frame& sample)
{
    return MivoImageFromPixelBuffer(sample);
}

QImage MivoImageFromPixelBuffer(const media::Frame& pixelBuffer)
{
    return pixelBuffer.sharedImage();
}

QImage MivoImageTurnedByDisplayTransform(const QImage& image, const QTransform& displayTransform)
{
    return media::pictureAsShown(image, displayTransform);
}

// Frame 0 pauses on every device because 0 % 30 is 0; on a mid-range device frame 45 pauses (45 %
// 15 == 0) even though 45 % 30 is not 0.
bool MivoShouldThrottleRenderLoop(int frameIndex, bool verySlowDevice, bool midRangeDevice)
{
    return (verySlowDevice && frameIndex % 8 == 0) || (midRangeDevice && frameIndex % 15 == 0) || frameIndex % 30 == 0;
}

void MivoThrottleRenderLoop(int frameIndex)
{
    if (MivoShouldThrottleRenderLoop(frameIndex, MivoIsVerySlowDevice(), MivoIsMidRangeDevice()))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

QTransform MivoTransformForOrientation(int cameraType, int orientation)
{
    int degrees = 0;
    switch (orientation) {
    case 1:
    case 5: degrees = 90; break;
    case 2: degrees = -90; break;
    case 3: degrees = -180; break;
    default: break;
    }
    QTransform transform;
    transform.rotate((degrees + 360) % 360);   // exact for quarter turns in [0, 360)
    if (cameraType == 1)
        transform.scale(1, -1);
    return transform;
}

QTransform MivoMaskTransformFromDisplayTransform(const QTransform& displayTransform, float videoWidth, float videoHeight)
{
    const int angle = MivoRotationDegrees(displayTransform);
    QTransform m = displayTransform.inverted();
    // A quarter-turned video shows its height across the screen, so its height sets the scale;
    // e.g. a 1920 x 1080 video turned 90 degrees on a 360-wide screen gives 1080 / 360 = 3.
    const double scale = double(angle % 180 != 0 ? videoHeight : videoWidth) / MivoGetScreenSize().width();
    // A coefficient below -0.01 means that axis of the inverse runs backwards, so it is offset by
    // the matching video extent; the tolerance ignores rounding noise in coefficients that should
    // be zero.
    if (m.m11() < -0.01)
        m.translate(-videoWidth, 0);
    if (m.m12() < -0.01)
        m.translate(-videoHeight, 0);
    if (m.m21() < -0.01)
        m.translate(0, -videoWidth);
    if (m.m22() < -0.01)
        m.translate(0, -videoHeight);
    return m.scale(scale, scale);
}

QString MivoCopyMovieToPath(const QString& source, const QString& target)
{
    if (target.isEmpty())
        return {};
    QFile in(source);
    QFile out(target);
    bool copied = !source.isEmpty() && in.open(QIODevice::ReadOnly)
        && out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    while (copied && !in.atEnd()) {
        // Reads at most 1 MiB at a time; an empty chunk before the end or a short write stops the
        // loop as a failure.
        const QByteArray chunk = in.read(1 << 20);
        copied = !chunk.isEmpty() && out.write(chunk) == chunk.size();
    }
    copied = copied && out.flush();
    out.close();
    if (!copied) {
        QFile::remove(target);
        return {};
    }
    return target;
}

MivoLoopedComposition MivoCreateLoopedComposition(const media::MovieAsset& asset)
{
    using media::MediaTime;
    const MediaTime fade = MediaTime::make(3, 50);   // 0.06 s
    const MediaTime duration = asset.duration();
    const media::MediaTimeRange whole{MediaTime::zero(), duration};

    MivoLoopedComposition result;
    // 0.29999998f is the float just below 0.3f, so a duration that converts to 0.3f itself also
    // gets the audio mix.
    if (float(duration.seconds()) > 0.29999998f) {
        result.audioMix.emplace();
        result.audioMix->addRamp(0, 1, MediaTime::zero(), fade);
    }
    media::MovieAsset& composition = result.composition;
    // A movie no longer than the cut would repeat backwards in time; it is shown once.
    const MediaTime step = duration - fade;
    if (composition.insertTimeRange(whole, asset, MediaTime::zero()) && step > MediaTime::zero()) {
        // For a 2 s movie the step is 1.94 s: copies go in at 1.94, 3.88 … 19.4 s, each seam with
        // a fade-out starting at seam - 0.06 and a fade-in starting at seam + 0.06.
        for (int k = 1; k <= 10; ++k) {
            const MediaTime seam = step.multipliedBy(k, 1);
            if (result.audioMix) {
                result.audioMix->addRamp(1, 0, seam - fade, fade);
                result.audioMix->addRamp(0, 1, seam + fade, fade);
            }
            composition.insertTimeRange(whole, asset, seam);
        }
        // Everything past 11 steps is removed, so the 2 s example ends at 21.34 s, whose last 0.06
        // s get the final fade-out.
        const MediaTime loopEnd = step.multipliedBy(11, 1);
        composition.removeTimeRange({loopEnd, composition.duration() - loopEnd});
    }
    if (result.audioMix)
        result.audioMix->addRamp(1, 0, composition.duration() - fade, fade);
    return result;
}

int MivoEngineCodecThreads()
{
    return base::globalPoolThreadCount() <= 2 ? 1 : 0;
}
