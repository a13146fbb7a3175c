#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class PhotoAsset;
class QPainter;

// Turns picked photos into a looping slideshow movie. With transitions each photo is held and then dissolves
// into the next (the last into the first) at 20 frames a second; without, the movie flips through the photos
// five times a second. Runs on the caller's thread, which should be a background thread.
class TransitionMovieMaker {
public:
    // One picked photo: its pixel dimensions and how to load its full-screen image.
    struct Photo {
        QSize dimensions;
        std::function<QImage()> fullScreenImage;
    };
    // A photo of an image file.
    static Photo photoWithFile(const QString& path);
    // A photo of an image in memory.
    static Photo photoWithImage(QImage image);
    // A photo of the photo library.
    static Photo photoWithAsset(std::shared_ptr<PhotoAsset> asset);

    // Steps per photo and dissolve frames per photo for n photos.
    static int stepsPerPhoto(bool transitions) { return transitions ? 45 : 1; }
    static int dissolveFrames(int count, bool transitions);
    static int framesPerSecond(bool transitions) { return transitions ? 20 : 5; }
    // The eased blend of dissolve frame k (1 to T) of T.
    static double dissolveProgress(int k, int T);

    // Writes the movie into a new temporary file on a canvas of `canvas` (wider than tall) and answers its path;
    // empty when `photos` is empty or the movie cannot be written. `progress` (i / n before photo i) is posted
    // to the main thread.
    static QString createMovieWithAssets(const std::vector<Photo>& photos, bool transitions, QSize canvas,
                                         std::function<void(float)> progress = {});
    static QString createMovieWithAssets(const std::vector<std::shared_ptr<PhotoAsset>>& assets, bool transitions,
                                         QSize canvas, std::function<void(float)> progress = {});
    // Fills `frame` with black and draws the image over it, scaled to cover it and centred.
    static QImage cropAndDrawImage(const QImage& image, QImage& context, const QRectF& frame);
};
