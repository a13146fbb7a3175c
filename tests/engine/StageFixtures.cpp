/*
 * Fixtures shared by the stage tests. FakeCine stores what the generator writes back.
 * clipFromFrames and decodeMovie turn frame lists into movie files and back, stageData and
 * stageOperation prepare one body's run, and tempMovies lists leftover output.
 */
#include "tests/engine/StageFixtures.h"

#include "platform/base/Dispatch.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "rezuraviziz/AppUtils/MivoPaths.h"
#include "tests/support/MediaFixtures.h"

#include <QDir>
#include <QMap>

#include <gtest/gtest.h>

#include <mutex>

void FakeCine::setMaskRegion(const QRectF& region)
{
    // Each setter ands the flag with the current thread check, so one off-thread write keeps it
    // false.
    writesOnMainThread = writesOnMainThread && base::isMainThread();
    maskRegion = region;
}

void FakeCine::setMovieAnchorFrame(const QImage& image)
{
    writesOnMainThread = writesOnMainThread && base::isMainThread();
    movieAnchorFrame = image;
    // Counts movie anchor writes only; the final anchor setter leaves it alone.
    ++anchorWrites;
}

void FakeCine::setFinalMovieAnchorFrame(const QImage& image)
{
    writesOnMainThread = writesOnMainThread && base::isMainThread();
    finalMovieAnchorFrame = image;
}

QString clipFromFrames(const std::vector<media::Frame>& frames, int rate, const QString& name, bool lossless)
{
    if (frames.empty())
        return {};
    const QString path = fixtureFolder() + QLatin1Char('/') + name + QStringLiteral(".mov");
    // Removing the old file first means a failed write cannot leave an older clip at this path for
    // a test to read.
    QFile::remove(path);
    media::WriterSettings settings;
    settings.size = QSize(frames.front().width(), frames.front().height());
    settings.frameRate = rate;
    settings.lossless = lossless;
    media::MediaError error;
    const auto writer = media::MovieWriter::create(path, settings, &error);
    if (!writer)
        return {};
    writer->startSession(media::MediaTime::zero());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Frame i is stamped i/rate seconds; for example frame 3 at 30 fps lands at 0.1 s. Any
        // refused frame makes the whole clip a failure.
        if (!writer->appendFrame(frames[i], media::MediaTime::make(std::int64_t(i), rate)))
            return {};
    }
    return writer->finish() ? path : QString();
}

MovieOperationData stageData(const QString& sourcePath, QSize size)
{
    MovieOperationData data;
    data.videoResolution = QSizeF(size);
    data.moviePath = sourcePath;
    data.sourceMoviePath = sourcePath;
    // All three movie paths point at the source, so whichever one a stage reads, it gets the given
    // clip.
    data.effectsMoviePath = sourcePath;
    data.filterData = FilterData(QStringLiteral("Raw"));
    data.recordingCameraType = 2;
    return data;
}

std::shared_ptr<MovieOperation> stageOperation(MovieOperationData data)
{
    // No target, so nothing listens for progress or completion.
    return MovieOperation::operationWithTarget({}, {}, std::move(data));
}

std::vector<int> DecodedMovie::indexes() const
{
    std::vector<int> result;
    for (const media::Frame& frame : frames)
        result.push_back(frameIndexOf(frame));
    return result;
}

DecodedMovie decodeMovie(const QString& path)
{
    DecodedMovie movie;
    media::MediaError error;
    const auto reader = media::MovieReader::open(media::MovieAsset::file(path), {}, &error);
    if (!reader) {
        // An unreadable movie counts as a test failure. The empty result then lets the caller's
        // size checks fail instead of indexing into nothing.
        ADD_FAILURE() << "cannot read " << path.toStdString() << ": " << error.description.toStdString();
        return movie;
    }
    movie.duration = reader->info().duration.seconds();
    movie.hasSound = reader->info().hasAudio;
    // All frames are read before any sound, and each loop stops at its first empty result.
    while (media::Frame frame = reader->readFrame()) {
        movie.times.push_back(frame.time());
        frame.detach();
        movie.frames.push_back(frame);
    }
    while (const auto samples = reader->readSamples())
        movie.sound.insert(movie.sound.end(), samples->samples().begin(), samples->samples().end());
    // Checked after both loops, so an error that ended either loop early is reported.
    EXPECT_FALSE(reader->error()) << reader->error().description.toStdString();
    return movie;
}

QStringList tempMovies()
{
    // Sorted by name so that failure messages list leftovers in a stable order.
    return QDir(MivoGetTempPath()).entryList({QStringLiteral("tempMovie*.mov")}, QDir::Files, QDir::Name);
}
