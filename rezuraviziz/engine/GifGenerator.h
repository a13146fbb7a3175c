#pragma once

#include "platform/media/MediaError.h"

#include <QAbstractEventDispatcher>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QTransform>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class GifGenerator;

// Receives the result of a GIF build; both callbacks are always sent.
class GifGeneratorDelegate {
public:
    virtual ~GifGeneratorDelegate() = default;
    virtual void didGenerateGif(const QString& gifPath, GifGenerator& generator) = 0;
    virtual void failedToGenerateGifForGenerator(GifGenerator& generator) = 0;
};

// Turns a cine's final movie into an animated GIF at the cine's GIF path: the first frame whole and every
// later frame cropped to the animated region, made smaller and thinned to a frame cap first. A generator is
// made for one build.
class GifGenerator : public std::enable_shared_from_this<GifGenerator> {
public:
    // What a build reads of its cine.
    struct Cine {
        QString objectId;
        QString finalMovieCachePath;
        QString finalGifCachePath;
        QRectF maskRegion;                  // in pixels of the stored frames; all zero when the whole frame moves
        QSizeF movieResolution{480, 360};
    };

    // Failures of the build itself, in the domain "Kelmora"; the reader's own failures keep theirs.
    static constexpr int kNoMovieTracksCode = 9999;
    static constexpr int kWriteFailedCode = 9998;

    // Computes the animated region and deletes the cine's old GIF.
    static std::shared_ptr<GifGenerator> generatorWithRezuraviziz(Cine cine);
    ~GifGenerator();

    void setDelegate(std::weak_ptr<GifGeneratorDelegate> delegate);
    void setNoDownScale(bool noDownScale) { m_noDownScale = noDownScale; }
    bool noDownScale() const { return m_noDownScale; }
    // 1 raises the frame cap to 100 unless the device is of the slowest class.
    void setQuality(int quality) { m_quality = quality; }
    int quality() const { return m_quality; }

    // Builds on a background thread; the delegate hears the result on the main thread.
    void asyncGenerateGif();
    // Builds on the calling thread and returns when the GIF is on disk; the delegate's callback is queued to
    // the calling thread.
    void generateGif();

    const QString& gifPath() const { return m_cine.finalGifCachePath; }
    // Size in bytes of the finished GIF; 0 until a build succeeds.
    qint64 gifSize() const { return m_gifSize; }
    // The failure of the last build; no error after a success.
    media::MediaError error() const;
    // In pixels of the stored frames, scaled with the movie once a build has chosen its scale.
    QRect animatedRegion() const;
    int maxMovieNumFrames() const { return m_maxMovieNumFrames; }
    // Pixel size of the first frame as written, before turning.
    QSize movieSize() const;
    int originalMovieRotationDegrees() const { return m_rotation; }
    // The movie's nominal frame rate, then the GIF's: frames written per second of the movie.
    float originalMovieFPS() const { return m_fps; }
    float originalMovieDuration() const { return m_duration; }

    // The region at creation: the mask region snapped outward to multiples of 5 pixels within the movie, or
    // the whole movie when the mask region is empty (the whole frame moves).
    static QRect animatedRegionForMaskRegion(const QRectF& maskRegion, const QSizeF& movieResolution);
    // The downscaling factor and frame cap for a region's area and a movie's frame count.
    struct Downscale {
        double scale;
        int cap;
        bool operator==(const Downscale&) const = default;
    };
    static Downscale downscaleForRegion(int area, int frameCount);
    // The frame indices kept from 0 to frameCount - 1 when thinning to cap: multiples of a fixed list of
    // divisors are dropped, index 0 never.
    static std::vector<int> framePlan(int frameCount, int cap);
    // Viewers show a frame of 0 or 1 centiseconds for 10, which would slow a fast cine's GIF down many times: a
    // plan holding more than one frame per kMinDelayCentiseconds of the movie keeps that many, evenly spread
    // (index 0 first; never fewer than two), so every delay is at least 2 centiseconds and the GIF still lasts
    // the movie.
    static constexpr int kMinDelayCentiseconds = 2;
    static std::vector<int> pacedFramePlan(std::vector<int> plan, double durationSeconds);
    // A display transform's rotation as 0, 90, 180 or 270 degrees (a turn by -90 degrees is 270).
    static int rotationDegrees(const QTransform& transform);
    // "generatedFinalGif<id>.gif": an id of letters, digits, "-" and "_" is used as it is, any other is hashed.
    static QString finalGifFileName(const QString& objectId);

private:
    explicit GifGenerator(Cine cine);

    // Builds the GIF and tells the delegate on the caller's thread; `self`, when given, is the builder's
    // reference, which goes with that message so the generator never ends on a worker.
    void build(std::shared_ptr<GifGenerator> self = nullptr);
    media::MediaError buildGif();
    static QString claimTemporaryGif();
    QString claimPartialGif() const;
    // The scale and frame cap of this build; scales the animated region with the movie.
    Downscale chooseDownscale(int frameCount);
    void notify(media::MediaError error, std::shared_ptr<GifGenerator> self);
    void postToCaller(std::function<void()> fn);

    const Cine m_cine;
    std::atomic<bool> m_noDownScale = false;
    std::atomic<int> m_quality = 0;
    std::atomic<int> m_maxMovieNumFrames = 80;
    std::atomic<int> m_rotation = 0;
    std::atomic<float> m_fps = 0;
    std::atomic<float> m_duration = 0;
    std::atomic<qint64> m_gifSize = 0;

    mutable std::mutex m_mutex;   // guards what follows
    std::weak_ptr<GifGeneratorDelegate> m_delegate;
    QRect m_animatedRegion;
    QSize m_movieSize;
    media::MediaError m_error;
    // The thread of a synchronous build off the main thread, whose callbacks are queued to it.
    QPointer<QAbstractEventDispatcher> m_callerDispatcher;
    bool m_callerIsMain = true;
};
