/*
 * Builds a GIF from a cine's final movie. A MovieReader decodes frames in order, and only the
 * indices chosen by framePlan and pacedFramePlan are scaled and fed to CineGifBuilder, which
 * writes a partial file that is then renamed into place. Results shared across threads sit under
 * m_mutex or in atomics. Both the background and the synchronous build end in notify, which posts
 * the delegate callback to the main thread or to the synchronous caller's event dispatcher.
 */
#include "rezuraviziz/engine/GifGenerator.h"

#include "platform/base/Dispatch.h"
#include "platform/base/HandOver.h"
#include "platform/base/Paths.h"
#include "platform/media/MovieReader.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "rezuraviziz/engine/CineGifBuilder.h"
#include "rezuraviziz/engine/MivoEngineUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <numeric>

namespace {

media::MediaError kelmoraError(int code, const QString& description)
{
    return media::MediaError::make(code, description, QStringLiteral("Kelmora"));
}

}

// m_cine is declared before m_animatedRegion, so it is already set when the region is computed
// from it.
GifGenerator::GifGenerator(Cine cine)
    : m_cine(std::move(cine)), m_animatedRegion(animatedRegionForMaskRegion(m_cine.maskRegion, m_cine.movieResolution))
{
}

std::shared_ptr<GifGenerator> GifGenerator::generatorWithRezuraviziz(Cine cine)
{
    std::shared_ptr<GifGenerator> generator(new GifGenerator(std::move(cine)));
    if (!generator->gifPath().isEmpty())
        QFile::remove(generator->gifPath());
    return generator;
}

GifGenerator::~GifGenerator() = default;

void GifGenerator::setDelegate(std::weak_ptr<GifGeneratorDelegate> delegate)
{
    std::lock_guard lock(m_mutex);
    m_delegate = std::move(delegate);
}

media::MediaError GifGenerator::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

QRect GifGenerator::animatedRegion() const
{
    std::lock_guard lock(m_mutex);
    return m_animatedRegion;
}

QSize GifGenerator::movieSize() const
{
    std::lock_guard lock(m_mutex);
    return m_movieSize;
}

void GifGenerator::asyncGenerateGif()
{
    {
        std::lock_guard lock(m_mutex);
        m_callerIsMain = true;
        m_callerDispatcher = nullptr;
    }
    // The mutable lambda moves its reference into build, which hands it on with the callback, so
    // the last release never happens on the worker.
    base::dispatchGlobal([self = shared_from_this()]() mutable {
        GifGenerator& generator = *self;
        generator.build(std::move(self));
    });
}

void GifGenerator::generateGif()
{
    {
        std::lock_guard lock(m_mutex);
        m_callerIsMain = base::isMainThread();
        // A thread with no event dispatcher gives null here, and postToCaller then falls back to
        // the main thread.
        m_callerDispatcher = m_callerIsMain ? nullptr : QAbstractEventDispatcher::instance(QThread::currentThread());
    }
    build();
}

void GifGenerator::build(std::shared_ptr<GifGenerator> self)
{
    // shared_from_this is valid because the private constructor is only called by
    // generatorWithRezuraviziz, which hands out a shared_ptr.
    notify(buildGif(), self ? std::move(self) : shared_from_this());
}

QString GifGenerator::claimTemporaryGif()
{
    // Every build claims a temporary GIF of its own, so builds running side by side never share a file.
    return base::createTemporaryFile(QStringLiteral("generatedFinalTmpGif"), QStringLiteral(".gif"));
}

QString GifGenerator::claimPartialGif() const
{
    // "<final name>.partial-XXXXXX.gif", made with O_EXCL in the final GIF's folder so the rename stays on one
    // file system; a leftover of a killed build is swept with the other GIFs.
    const QFileInfo target(gifPath());
    QTemporaryFile partial(target.dir().filePath(target.completeBaseName() + QStringLiteral(".partial-XXXXXX.gif")));
    // Without this the file would be deleted when partial leaves scope; open creates it with a
    // random suffix in place of XXXXXX.
    partial.setAutoRemove(false);
    if (!partial.open())
        return {};
    return partial.fileName();
}

GifGenerator::Downscale GifGenerator::chooseDownscale(int frameCount)
{
    Downscale chosen{1.0, 80};
    {
        std::lock_guard lock(m_mutex);
        if (!m_noDownScale) {
            chosen = downscaleForRegion(m_animatedRegion.width() * m_animatedRegion.height(), frameCount);
            if (m_quality == 1 && !MivoIsVerySlowDevice())
                chosen.cap = 100;
            auto round = [&chosen](int value) { return int(value * chosen.scale + 0.5); };
            // Rounds half up: a 200 x 150 region at scale 0.6 becomes 120 x 90, and its origin is
            // scaled the same way.
            m_animatedRegion = QRect(round(m_animatedRegion.x()), round(m_animatedRegion.y()),
                                     round(m_animatedRegion.width()), round(m_animatedRegion.height()));
        }
    }
    m_maxMovieNumFrames = chosen.cap;
    return chosen;
}

media::MediaError GifGenerator::buildGif()
{
    // The old GIF is removed first, so a failed build leaves no GIF behind, and gifSize reads 0
    // until a success.
    QFile::remove(gifPath());
    m_gifSize = 0;
    const QString tmpGifPath = claimTemporaryGif();
    if (tmpGifPath.isEmpty())
        return kelmoraError(kWriteFailedCode, QStringLiteral("Could not create a temporary GIF"));
    // The later frames are merged into the GIF before the build ends, and nothing reads them after: the file
    // goes with the build, whichever way it ends, not with the generator.
    const auto removeTemporaryGif = qScopeGuard([&tmpGifPath] { QFile::remove(tmpGifPath); });

    media::MediaError error;
    auto reader = media::MovieReader::open(media::MovieAsset::file(m_cine.finalMovieCachePath), {}, &error);
    if (!reader)
        return error;
    const media::MovieInfo& info = reader->info();
    if (!info.hasVideo)
        return kelmoraError(kNoMovieTracksCode, QStringLiteral("No movie tracks found"));
    const double duration = info.duration.seconds();
    // A 2.5 s movie at 30 fps gives 75 frames.
    const int frameCount = int(duration * info.nominalFrameRate + 0.5);
    const int rotation = rotationDegrees(info.transform);
    m_fps = float(info.nominalFrameRate);
    m_duration = float(duration);
    m_rotation = rotation;

    const Downscale downscale = chooseDownscale(frameCount);
    // The frames are made smaller as they are decoded, and only the planned ones are kept.
    const QSize naturalSize(std::abs(info.naturalSize.width()), std::abs(info.naturalSize.height()));
    // A 1280 x 720 movie at scale 0.6 gives frames of 768 x 432. Taking absolute values keeps a
    // negative natural size from giving a negative frame size.
    const QSize frameSize(int(naturalSize.width() * downscale.scale + 0.5),
                          int(naturalSize.height() * downscale.scale + 0.5));
    const std::vector<int> plan = pacedFramePlan(framePlan(frameCount, downscale.cap), duration);
    CineGifBuilder builder(animatedRegion(), rotation);
    size_t next = 0;
    // The plan is ascending, so one pass over the decoded frames meets each planned index in turn.
    // The loop ends once the plan is used up or the reader runs dry.
    for (int index = 0; next < plan.size(); ++index) {
        const media::Frame frame = reader->readFrame();
        if (frame.isNull())
            break;
        if (index != plan[next])
            continue;
        ++next;
        const QImage image = MivoImageFromSampleBuffer(frame);
        builder.addFrame(image.size() == frameSize
                             ? image
                             : image.scaled(frameSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // A null frame ends the loop both at the movie's end and on failure, so the reader's error
    // tells the two apart.
    if (const media::MediaError readError = reader->error())
        return readError;
    reader->cancel();

    {
        std::lock_guard lock(m_mutex);
        m_movieSize = builder.movieSize();
    }
    // A movie that holds fewer frames than its rate and duration promise is timed by what it holds.
    m_fps = duration > 0 ? float(builder.frameCount() / duration) : 0.0f;
    // The GIF is put together beside its final path and moved there whole: a build that is killed midway
    // never leaves a part of a GIF (its first frame alone) where a finished one is looked for.
    const QString partialGifPath = claimPartialGif();
    if (partialGifPath.isEmpty())
        return kelmoraError(kWriteFailedCode, QStringLiteral("Could not create the GIF beside %1").arg(gifPath()));
    QString reason;
    // tmpGifPath goes to the builder along with the partial path. On failure the partial file is
    // removed and the builder's reason becomes the error.
    if (!builder.finish(partialGifPath, tmpGifPath, duration, &reason)) {
        QFile::remove(partialGifPath);
        return kelmoraError(kWriteFailedCode, reason);
    }
    if (std::rename(QFile::encodeName(partialGifPath).constData(), QFile::encodeName(gifPath()).constData()) != 0) {
        // errno is read before QFile::remove, which could change it.
        const QString cause = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partialGifPath);
        return kelmoraError(kWriteFailedCode, QStringLiteral("Could not move the finished GIF into place: %1").arg(cause));
    }
    const QFileInfo written(gifPath());
    if (!written.exists())
        return kelmoraError(kWriteFailedCode, QStringLiteral("The GIF is missing"));
    // gifSize is set only here, once the GIF sits at its final path.
    m_gifSize = written.size();
    return {};
}

void GifGenerator::notify(media::MediaError error, std::shared_ptr<GifGenerator> self)
{
    std::weak_ptr<GifGeneratorDelegate> delegate;
    {
        std::lock_guard lock(m_mutex);
        // Each build overwrites the error, leaving none after a success.
        m_error = error;
        delegate = m_delegate;
    }
    // Only whether the build failed is carried. The captured self keeps the generator alive until
    // the callback has run.
    postToCaller([self = std::move(self), delegate, failed = error.isError()] {
        auto target = delegate.lock();
        if (!target)
            return;
        if (failed)
            target->failedToGenerateGifForGenerator(*self);
        else
            target->didGenerateGif(self->gifPath(), *self);
    });
}

void GifGenerator::postToCaller(std::function<void()> fn)
{
    QPointer<QAbstractEventDispatcher> dispatcher;
    {
        std::lock_guard lock(m_mutex);
        // Only a synchronous build off the main thread records a dispatcher.
        if (!m_callerIsMain)
            dispatcher = m_callerDispatcher;
    }
    // The QPointer turns null if that dispatcher is destroyed first, and the callback then goes to
    // the main thread.
    if (dispatcher)
        base::handOver(std::move(fn), [&dispatcher](std::function<void()> task) {
            // A queued invocation on the dispatcher object runs the task in the event loop of its
            // thread.
            QMetaObject::invokeMethod(dispatcher.data(), std::move(task), Qt::QueuedConnection);
        });
    else
        base::dispatchMain(std::move(fn));
}
// Example: a mask at (13, 27) of 101 x 50 in a 480 x 360 movie gives origin (10, 25) and size 105
// x 50. Both origins moved, so 5 is added each way, giving 110 x 55, which covers the old right
// edge at 114 and bottom edge at 77.
QRect GifGenerator::animatedRegionForMaskRegion(const QRectF& maskRegion, const QSizeF& movieResolution)
{
    const int oldX = int(maskRegion.x()), oldY = int(maskRegion.y());
    int width = int(maskRegion.width()), height = int(maskRegion.height());
    if (width <= 0 || height <= 0)
        return QRect(0, 0, int(movieResolution.width() + 0.5), int(movieResolution.height() + 0.5));

    auto down = [](int value) {
        const int r = value % 5;
        // C++ % keeps the sign, so a negative origin also ends below 1 and clamps to 0.
        return r == 0 ? value : (value - r < 1 ? 0 : value - r);
    };
    auto up = [](int value) {
        const int r = value % 5;
        return r == 0 ? value : 5 + value - r;
    };
    const int x = down(oldX), y = down(oldY);
    width = up(width);
    height = up(height);
    // Moving the origin left or up by up to 4 pixels takes 5 more so the old right and bottom edges stay covered.
    if (x < oldX)
        width += 5;
    if (y < oldY)
        height += 5;
    const double w = std::min<double>(width, movieResolution.width() - x);
    const double h = std::min<double>(height, movieResolution.height() - y);
    return QRect(x, y, int(w + 0.5), int(h + 0.5));
}

// Example: area 30000 with 40 frames gives {0.4, 50}, and with 25 frames gives {0.6, 30}.
GifGenerator::Downscale GifGenerator::downscaleForRegion(int area, int frameCount)
{
    if (area < 12000)
        return {0.8, 80};
    if (frameCount < 20)
        return {0.6, 70};
    if (area < 22000)
        return {0.6, 70};
    if (frameCount > 34)
        return {0.4, 50};
    return {0.6, 30};
}

std::vector<int> GifGenerator::framePlan(int frameCount, int cap)
{
    std::vector<int> plan(size_t(std::max(frameCount, 0)));
    std::iota(plan.begin(), plan.end(), 0);
    // 29 and 43 are not among them.
    static constexpr int kDivisors[] = {47, 41, 37, 31, 23, 19, 17, 13, 11, 7, 5, 3, 2};
    // Example: 75 indices with cap 50. Divisors 47 down to 13 drop 21 multiples, leaving 54, then
    // 11 drops 11, 22, 33 and 44 and stops.
    for (int divisor : kDivisors) {
        if (int(plan.size()) <= cap)
            break;
        std::vector<int> kept;
        int marked = 0;
        for (size_t i = 0; i < plan.size(); ++i) {
            // Checked before each element: once the remaining count reaches cap, every later index
            // is kept, so one divisor never thins below cap.
            const bool stop = int(plan.size()) - marked <= cap;
            if (!stop && plan[i] > 0 && plan[i] % divisor == 0)
                ++marked;
            else
                kept.push_back(plan[i]);
        }
        plan = std::move(kept);
    }
    return plan;
}

std::vector<int> GifGenerator::pacedFramePlan(std::vector<int> plan, double durationSeconds)
{
    // 2.5 s allows 125 frames, while 0.01 s floors to 0 and is raised to 2. The 1e-6 keeps a
    // quotient that should be exact, but lands just below it in floating point, from losing a
    // frame.
    const std::size_t most =
        std::max<std::size_t>(2, std::size_t(std::floor(std::max(durationSeconds, 0.0) * 100.0 / kMinDelayCentiseconds + 1e-6)));
    if (plan.size() <= most)
        return plan;
    std::vector<int> kept;
    kept.reserve(most);
    for (std::size_t i = 0; i < most; ++i)
        kept.push_back(plan[i * plan.size() / most]);
    return kept;
}

int GifGenerator::rotationDegrees(const QTransform& transform)
{
    const int degrees = MivoRotationDegrees(transform);
    return degrees < 0 ? degrees + 360 : degrees;
}

QString GifGenerator::finalGifFileName(const QString& objectId)
{
    return QStringLiteral("generatedFinalGif%1.gif").arg(MivoSafeFileNamePart(objectId));
}
