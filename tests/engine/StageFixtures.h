#pragma once

#include "platform/media/Frame.h"
#include "platform/media/MediaTime.h"
#include "rezuraviziz/engine/GeneratorCine.h"
#include "rezuraviziz/engine/MovieOperation.h"
#include "tests/support/MediaFixtures.h"

#include <QSize>
#include <QString>

#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

// A cine with settable fields that records what the generator writes back and on which thread.
class FakeCine : public GeneratorCine {
public:
    QString path;
    QSizeF resolution{64, 48};
    int loop = 0;
    int effect = 0;
    float speed = 1.0f;

    QRectF maskRegion;
    QImage movieAnchorFrame;
    QImage finalMovieAnchorFrame;
    int anchorWrites = 0;
    bool writesOnMainThread = true;

    QString movieFilePath() const override { return path; }
    QSizeF movieResolution() const override { return resolution; }
    int recordingOrientation() const override { return 0; }
    int recordingCameraType() const override { return 2; }
    QTransform recordingTransform() const override { return {}; }
    int loopType() const override { return loop; }
    int audioEffect() const override { return effect; }
    float finalMovieSpeedFactor() const override { return speed; }
    void setMaskRegion(const QRectF& region) override;
    void setMovieAnchorFrame(const QImage& image) override;
    void setFinalMovieAnchorFrame(const QImage& image) override;
};


// A movie written from the given frames, one every 1/rate s (losslessly, as the stages write their movies, when
// asked); empty when it cannot be written.
QString clipFromFrames(const std::vector<media::Frame>& frames, int rate, const QString& name, bool lossless = false);

// A snapshot for running one stage body directly: the cine's values at their defaults.
MovieOperationData stageData(const QString& sourcePath, QSize size);
std::shared_ptr<MovieOperation> stageOperation(MovieOperationData data);

// What a movie holds, decoded.
struct DecodedMovie {
    std::vector<media::Frame> frames;
    std::vector<media::MediaTime> times;
    std::vector<std::int16_t> sound;
    double duration = 0;
    bool hasSound = false;
    std::vector<int> indexes() const;   // frameIndexOf of each frame
};
DecodedMovie decodeMovie(const QString& path);

// The mean difference of two frames' bytes over the pixels where inside(x, y) holds.
template <typename Predicate>
double meanDifference(const media::Frame& a, const media::Frame& b, Predicate inside)
{
    double sum = 0;
    long count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (inside(x, y))
                for (int c = 0; c < 3; ++c, ++count)
                    sum += std::abs(int(a.scanLine(y)[4 * x + c]) - int(b.scanLine(y)[4 * x + c]));
    return count ? sum / double(count) : 0;
}

// The same over every pixel.
inline double meanDifference(const media::Frame& a, const media::Frame& b)
{
    return meanDifference(a, b, [](int, int) { return true; });
}

// The "tempMovie<n>.mov" files now in the temporary folder.
QStringList tempMovies();
