/*
 * Wraps each photo source as its size plus a loader that runs only when the photo is drawn, then
 * writes a slideshow through a real-time recorder. Every photo is drawn onto one reused canvas,
 * cropped to cover it. For each photo the loop writes the held frame and then, in the last T of
 * its b steps, blended frames that fade into the next photo. Frame times count steps at the frame
 * rate, so a photo lasts b steps whether or not a step writes a frame.
 */
#include "rezuraviziz/creation/TransitionMovieMaker.h"

#include "platform/base/Dispatch.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/creation/PhotoAsset.h"
#include "rezuraviziz/engine/MivoRealTimeVideoRecorder.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

TransitionMovieMaker::Photo TransitionMovieMaker::photoWithFile(const QString& path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Reads only the header's size; the size is not decoded from the pixels.
    QSize size = reader.size();
    // A 90-degree rotation swaps width and height, so the dimensions match the image as it will be
    // shown.
    if (reader.transformation() & QImageIOHandler::TransformationRotate90)
        size.transpose();
    // The loader reopens and decodes the file on each call; no decoded image is kept.
    return {size, [path] {
                QImageReader image(path);
                image.setAutoTransform(true);
                return image.read();
            }};
}

TransitionMovieMaker::Photo TransitionMovieMaker::photoWithImage(QImage image)
{
    const QSize size = image.size();
    return {size, [image = std::move(image)] { return image; }};
}

TransitionMovieMaker::Photo TransitionMovieMaker::photoWithAsset(std::shared_ptr<PhotoAsset> asset)
{
    // A null asset gives a Photo with an empty size and no loader; prepare then draws it as plain
    // black.
    if (!asset)
        return {};
    const QSize size = asset->dimensions();
    return {size, [asset = std::move(asset)] { return asset->fullScreenImage(); }};
}

QString TransitionMovieMaker::createMovieWithAssets(const std::vector<std::shared_ptr<PhotoAsset>>& assets, bool transitions,
                                                   QSize canvas, std::function<void(float)> progress)
{
    std::vector<Photo> photos;
    for (const auto& asset : assets)
        photos.push_back(photoWithAsset(asset));
    return createMovieWithAssets(photos, transitions, canvas, std::move(progress));
}

int TransitionMovieMaker::dissolveFrames(int count, bool transitions)
{
    if (!transitions || count <= 0)
        return 0;
    // For 4 photos: 40/4 - 1 = 9 dissolve frames. For 2 photos: 40/2 - 1 = 19, capped to 10. For
    // 41 photos the result is -1, and the loop's k >= 1 test then writes no blends.
    return int(std::floor(std::min(40.0 / count - 1.0, 10.0)));
}

// Half a cosine: for k from 1 to T the result stays strictly between 0 and 1. With T = 9, k = 5
// gives (1 - cos(pi/2)) / 2 = 0.5.
double TransitionMovieMaker::dissolveProgress(int k, int T) { return (1.0 - std::cos(std::numbers::pi * k / (T + 1))) / 2.0; }

QImage TransitionMovieMaker::cropAndDrawImage(const QImage& image, QImage& context, const QRectF& frame)
{
    QPainter painter(&context);
    painter.fillRect(frame, Qt::black);
    if (!image.isNull()) {
        // The larger ratio covers the frame: a 1000x500 image on a 640x480 canvas takes max(0.64,
        // 0.96) = 0.96, giving 960x480 at x = -160.
        const double scale = std::max(frame.width() / image.width(), frame.height() / image.height());
        const int width = int(image.width() * scale), height = int(image.height() * scale);
        const int x = int((frame.width() - width) / 2), y = int((frame.height() - height) / 2);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(x, y, width, height), image);
    }
    painter.end();
    // Returns a copy because the same context is painted over for the next photo.
    return context.copy();
}

QString TransitionMovieMaker::createMovieWithAssets(const std::vector<Photo>& photos, bool transitions, QSize canvas,
                                                   std::function<void(float)> progress)
{
    if (photos.empty() || canvas.isEmpty())
        return {};
    const int n = int(photos.size());
    // One landscape photo is enough to make the whole movie landscape.
    const bool landscape = std::any_of(photos.begin(), photos.end(),
                                       [](const Photo& photo) { return photo.dimensions.width() > photo.dimensions.height(); });
    MivoRealTimeVideoRecorder recorder(1);
    // If the recorder cannot start, no movie is made and the path is empty.
    if (!recorder.startRecordingWithOrientation(landscape ? 0 : 1, 0, QSizeF(canvas)))
        return {};
    const int rate = framesPerSecond(transitions);
    const int b = stepsPerPhoto(transitions);
    const int T = dissolveFrames(n, transitions);
    std::int64_t step = 1;   // the first frame is shown one step in, not at zero
    auto now = [&] { return media::MediaTime::make(step, rate); };

    QImage context(canvas, QImage::Format_ARGB32_Premultiplied);
    const QRectF whole(QPointF(0, 0), QSizeF(canvas));
    auto prepare = [&](const Photo& photo) {
        QImage image = photo.fullScreenImage ? photo.fullScreenImage() : QImage();
        // When no photo is landscape, each image is turned a quarter turn before it is cropped
        // onto the canvas.
        if (!landscape && !image.isNull())
            image = MivoRotateImage(image, -1.5707964, false);
        return cropAndDrawImage(image, context, whole);
    };

    QImage current = prepare(photos.front());
    for (int i = 0; i < n; ++i) {
        if (progress) {
            // Photo i reports i / n, so the last report is (n-1)/n; completion is shown by the
            // returned path.
            const float value = float(i) / float(n);
            base::dispatchMain([progress, value] { progress(value); });
        }
        // With transitions the last photo fades into the first. Without them, the last photo's
        // next image is null, and it is never drawn because T is 0.
        const QImage next = transitions ? prepare(photos[std::size_t((i + 1) % n)])
                                        : (i + 1 < n ? prepare(photos[std::size_t(i + 1)]) : QImage());
        recorder.addImageAsFrame(current, now());
        for (int s = 0; s < b; ++s) {
            // k counts the last T steps of the photo from 1: with b = 45 and T = 9, steps 36 to 44
            // give k = 1 to 9. Earlier steps write no frame, and the held frame covers them.
            const int k = s - (b - T) + 1;
            if (k >= 1) {
                QImage blend = current.copy();
                QPainter painter(&blend);
                painter.setOpacity(dissolveProgress(k, T));
                painter.drawImage(0, 0, next);
                painter.end();
                recorder.addImageAsFrame(blend, now());
            }
            // The step advances on every pass, so each photo spans b steps: 45 steps at 20 fps is
            // 2.25 s, and 1 step at 5 fps is 0.2 s.
            ++step;
        }
        // Stops at the first recorder error; the recorder is still stopped, and the error then
        // yields an empty path.
        if (recorder.error())
            break;
        // Each photo is prepared once per loop, except that with transitions the first is prepared
        // again for the final fade.
        current = next;
    }
    recorder.stopRecording();
    if (recorder.error())
        return {};
    return recorder.outVideoPath();
}
