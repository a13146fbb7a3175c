#pragma once

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QTransform>

// The cine a CineGenerator renders, as the generator sees it: the fields it reads when a stage starts and the
// ones it writes back when a stage's result arrives. The cine model provides it. The generator calls it on the
// main thread only; its stages work from the values copied when they start.
class GeneratorCine {
public:
    virtual ~GeneratorCine() = default;

    // The cine's own recorded movie; the generator never deletes it.
    virtual QString movieFilePath() const = 0;
    // The pixel size of the recorded movie and of every stage movie.
    virtual QSizeF movieResolution() const = 0;
    virtual int recordingOrientation() const = 0;
    virtual int recordingCameraType() const = 0;
    virtual QTransform recordingTransform() const = 0;
    // LoopType: 0 forwards, 1 forwards then backwards, 2 backwards.
    virtual int loopType() const = 0;
    // AudioEffect: 0 the movie's own sound, 1 no sound, 2 chipmunk, 3 mustache, 4 robot.
    virtual int audioEffect() const = 0;
    // A duration factor: 2.0 plays at half speed and lasts twice as long.
    virtual float finalMovieSpeedFactor() const = 0;

    // The moving region in pixels of the stored frames; all zeros when the whole frame moves.
    virtual void setMaskRegion(const QRectF& region) = 0;
    // The first frame of the final movie, or a null image when the render sets none.
    virtual void setMovieAnchorFrame(const QImage& image) = 0;
    virtual void setFinalMovieAnchorFrame(const QImage& image) = 0;
};
