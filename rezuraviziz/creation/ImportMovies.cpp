/*
 * Turns imported media into movies at the app's capture size. GIF conversion checks the header's
 * screen and the file size first. It then decodes the file twice with readGifFrames: once for the
 * delays, which give the frame rate, and again to draw each frame onto one canvas that a real-time
 * recorder writes out. Movie import probes the source and derives a placement transform and a
 * display transform from its size and stored orientation. It passes both to exportMovie, with an
 * optional time cut. A mutex-guarded hook lets tests see each written frame.
 */
#include "rezuraviziz/creation/ImportMovies.h"

#include "platform/graphics/GifReader.h"
#include "platform/media/MovieExport.h"
#include "platform/media/MovieInfo.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

Q_LOGGING_CATEGORY(lcImport, "kelmora.import")

namespace {

// The logical screen of a GIF file from its first 10 bytes; empty when it is not a GIF.
QSize gifScreen(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Bytes 6–9 hold width and height as little-endian 16-bit values; for example, bytes 0xE0 0x01
    // at 6 and 7 give a width of 480.
    const QByteArray head = file.read(10);
    if (head.size() < 10 || !(head.startsWith("GIF87a") || head.startsWith("GIF89a")))
        return {};
    const auto byte = [&](int i) { return int(static_cast<unsigned char>(head[i])); };
    return QSize(byte(6) | (byte(7) << 8), byte(8) | (byte(9) << 8));
}

// The hook can be set from any thread, so every read and write of it goes through this mutex.
std::mutex frameHookMutex;
std::function<void(int)> frameHook;

}

double GifFrameLoader::framesPerSecondForDelays(const std::vector<int>& delays)
{
    if (delays.empty())
        return 0;
    double sum = 0;
    // Negative delays count as 0. Delays of 10, 10 and 5 give a mean of 8.33 and so 12 frames per
    // second; delays of 0 and 1 give a mean of 0.5 and so 20.
    for (int delay : delays)
        sum += std::max(delay, 0);
    const double mean = sum / double(delays.size());
    // Viewers show shorter delays as a default rate, and a rate far above the movie's clock would give
    // frames the same time.
    if (mean < 2)
        return 20;
    // Delays are hundredths of a second.
    return 100.0 / mean;
}

void GifFrameLoader::setFrameHookForTesting(std::function<void(int framesWritten)> hook)
{
    const std::lock_guard lock(frameHookMutex);
    frameHook = std::move(hook);
}

GifMovie GifFrameLoader::convertGifAtPath(const QString& gifPath, media::ExportProgress* job)
{
    GifMovie movie;
    const QSize screen = gifScreen(gifPath);
    const qint64 fileBytes = QFileInfo(gifPath).size();
    // An empty screen means the header is not a GIF's or has a zero side.
    if (screen.isEmpty() || fileBytes > maxFileBytes || screen.width() > 4096 || screen.height() > 4096) {
        qCWarning(lcImport, "refused a GIF that is not one or is too large");
        return movie;
    }
    const auto cancelled = [job] { return job && job->isCancelled(); };
    const auto progress = [job](double done) {
        if (job)
            job->setFraction(float(std::clamp(done, 0.0, 1.0)));
    };
    // A first pass learns the delays, which set the frame rate; the second draws the frames. The first only
    // decodes, so it takes a quarter of the bar, measured in bytes read since the frame count is not known yet.
    constexpr double firstPass = 0.25;
    std::vector<int> delays;
    // Returning false from the callback stops decoding, which is how cancelling ends the first
    // pass early. With half the file's bytes read, the bar stands at 0.125.
    const auto timing = graphics::readGifFrames(gifPath, maxFrames, [&](const graphics::GifAnimation::Frame& frame) {
        delays.push_back(frame.delayCentiseconds);
        progress(firstPass * double(frame.bytesRead) / double(std::max<qint64>(fileBytes, 1)));
        return !cancelled();
    });
    if (!timing || delays.empty() || cancelled()) {
        if (!cancelled())
            qCWarning(lcImport, "the GIF could not be decoded to its end");
        return movie;
    }
    movie.framesPerSecond = framesPerSecondForDelays(delays);
    const QSize canvasSize(480, 360);
    const QSize first = timing->screen;
    QRect drawn;
    // Fits the first frame's screen inside 480 x 360. A 640 x 240 screen is width-bound (0.75 <
    // 1.5) and is drawn 480 x 180 at y 90. A 100 x 200 screen is drawn 180 x 360 at x 150.
    if (480.0 / first.width() < 360.0 / first.height()) {
        const int h = int(first.height() * 480.0 / first.width());
        drawn = QRect(0, int((360 - h) / 2), 480, h);
    } else {
        const int w = int(first.width() * 360.0 / first.height());
        drawn = QRect(int((480 - w) / 2), 0, w, 360);
    }
    MivoRealTimeVideoRecorder recorder(1);
    if (!recorder.startRecordingWithOrientation(0, 0, QSizeF(canvasSize)))
        return movie;
    QImage canvas(canvasSize, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::black);
    // Frame i shows for one frame duration; the first one starts one frame duration in.
    const std::int32_t timescale = 600;
    const double frameTicks = timescale / movie.framesPerSecond;
    const std::size_t count = delays.size();
    // The hook is copied once under the lock, so frames don't lock and a hook replaced mid-run
    // doesn't affect this conversion.
    const auto hook = [] {
        const std::lock_guard lock(frameHookMutex);
        return frameHook;
    }();
    // Only as many frames as the first pass counted are decoded, so the progress fraction ends at
    // 1.
    graphics::readGifFrames(gifPath, int(count), [&](const graphics::GifAnimation::Frame& frame) {
        {
            // The canvas is never cleared, so each frame is drawn over the previous ones. The
            // painter's scope ends before the recorder reads the canvas.
            QPainter painter(&canvas);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(drawn, frame.image);
        }
        // Frame n is stamped at (n + 1) × frameTicks. At 12 frames per second that is 50 ticks of
        // 600, so frames fall at 50, 100, 150 and so on.
        recorder.addImageAsFrame(canvas, media::MediaTime::make(std::llround(double(movie.frames + 1) * frameTicks), timescale));
        if (recorder.error() || cancelled())
            return false;
        ++movie.frames;
        progress(firstPass + (1 - firstPass) * double(movie.frames) / double(count));
        if (hook)
            hook(movie.frames);
        return true;
    });
    recorder.stopRecording();
    // Any failure or a cancel removes the partial file and resets the count, so the path stays
    // empty.
    if (recorder.error() || movie.frames == 0 || cancelled()) {
        QFile::remove(recorder.outVideoPath());
        movie.frames = 0;
        return movie;
    }
    movie.path = recorder.outVideoPath();
    return movie;
}

ImportedMovie MivoDownscaleImportedMovie(const QString& path, QSizeF targetSize, media::ExportProgress* job, double maxSeconds)
{
    ImportedMovie result;
    media::MediaError error;
    const auto info = media::probeMovie(path, &error);
    if (!info || !info->hasVideo || info->naturalSize.isEmpty()) {
        // A failed probe keeps its own error. A file that opens but has no usable video gets
        // OpenFailed, as does a failed probe that reported no code.
        result.error = info ? media::MediaError{} : error;
        if (!result.error)
            result.error.code = media::MediaError::OpenFailed;
        return result;
    }
    const QSize target = targetSize.toSize();
    const double w = info->naturalSize.width(), h = info->naturalSize.height();
    QTransform place;
    QTransform recording = info->transform;
    double sw = w, sh = h;
    // For portrait sources, sw and sh become the size of the turned picture, so scaling works on
    // the upright shape.
    if (h > w) {
        // Turned a quarter first: (x, y) lands at (y, w - x).
        place = QTransform(0, -1, 1, 0, 0, w);
        recording = QTransform().rotate(90) * info->transform;
        std::swap(sw, sh);
    }
    // The larger factor covers the target, and the offsets crop both sides evenly. A 1920 x 1080
    // source into 480 x 360 scales by 1/3 to 640 x 360 and shifts 80 pixels left.
    const double s = std::max(target.width() / sw, target.height() / sh);
    place = place * QTransform::fromScale(s, s) * QTransform::fromTranslate(target.width() / 2.0 - sw * s / 2, target.height() / 2.0 - sh * s / 2);
    // Only the 2 x 2 rotation and scale part is kept; translation and perspective terms are
    // zeroed.
    recording.setMatrix(recording.m11(), recording.m12(), 0, recording.m21(), recording.m22(), 0, 0, 0, 1);
    media::ExportSettings settings;
    settings.renderSize = target;
    settings.frameTransform = place;
    settings.displayTransform = recording;
    settings.frameDuration = media::frameDurationForRate(info->nominalFrameRate);
    const QString output = MivoGetUniqueTempMoviePath();
    if (output.isEmpty()) {
        result.error = media::MediaError::make(media::MediaError::WriteFailed, QStringLiteral("no room for the imported movie"));
        return result;
    }
    media::MovieAsset asset = media::MovieAsset::file(path);
    // The cut applies only when the movie runs longer than maxSeconds.
    if (maxSeconds > 0 && info->duration.seconds() > maxSeconds)
        asset = media::MovieAsset::timeRange(asset, {media::MediaTime::zero(), media::MediaTime::fromSeconds(maxSeconds, 600)});
    result.error = media::exportMovie(asset, output, settings, job);
    if (result.error) {
        qCWarning(lcImport).noquote() << "the movie could not be imported:" << result.error.description;
        QFile::remove(output);
        return result;
    }
    result.path = output;
    result.recordingTransform = recording;
    return result;
}
