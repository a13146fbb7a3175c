/*
 * Tests MovieFrameIterator on synthetic clips made by syntheticClip from a ClipShape, and on two
 * hand-made bad files. The tests check the figures it reports before any read, frames coming in
 * stored order and size, sound read once the frames are done, cancelling, reading a time range,
 * and the errors it gives for a sound-only file, a truncated file and a playlist. Each test builds
 * its own iterator through iteratorWithAsset, so no reading state carries from one test to the
 * next; only files written into fixtureFolder() are shared.
 */
#include "rezuraviziz/engine/MivoEngineUtils.h"
#include "rezuraviziz/engine/MovieFrameIterator.h"
#include "tests/support/MediaFixtures.h"

#include <QFile>

#include <gtest/gtest.h>

using media::MediaTime;
using media::MovieAsset;

namespace {

// Wraps a fresh synthetic clip of the given shape in an iterator with no time range, so it reads
// the whole movie.
std::shared_ptr<MovieFrameIterator> iteratorOver(const ClipShape& shape)
{
    return MovieFrameIterator::iteratorWithAsset(MovieAsset::file(syntheticClip(shape)));
}

// A movie cut off right after its index: the track promises samples, the first one among them, that are
// not there.
QString movieWithoutSamples()
{
    // A half-second, 30 fps clip with sound. Its bytes are cut so the movie's index survives and
    // its samples do not.
    QFile source(syntheticClip({64, 48, 30, 1, 0.5, 0, true}));
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray data = source.readAll();
    // The four-letter box type is preceded by the box's four-byte size, so a match must lie past
    // offset 0. Keeping everything up to the end of the tag leaves the media-data header with none
    // of the bytes it declares.
    const qsizetype mdat = data.indexOf("mdat");
    EXPECT_GT(mdat, 0);
    const QString path = fixtureFolder() + QStringLiteral("/no-samples.mov");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Both QFile objects close when they go out of scope, which flushes the cut file before the
    // caller opens the returned path.
    file.write(data.left(mdat + 4));
    return path;
}

}

TEST(MovieFrameIterator, ReportsTheMovieFiguresBeforeReading)
{
    struct Case { ClipShape shape; double fps; std::int32_t frames; double duration; };
    const Case cases[] = {
        // 59.94 + 0.5 frames, truncated.
        {{64, 48, 30000, 1001, 2.0, 0, false}, 30000.0 / 1001, 60, 2.002},
        {{64, 48, 15, 1, 1.0, 0, true}, 15.0, 15, 1.0},
        {{96, 64, 30, 1, 0.5, 270, true}, 30.0, 15, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        const auto iterator = iteratorOver(c.shape);
        EXPECT_FALSE(iterator->error());
        EXPECT_TRUE(iterator->hasMovieTrack());
        EXPECT_EQ(iterator->hasAudioTrack(), c.shape.sound);
        // The rate is compared at float precision. 30000/1001 is first rounded to float, so the
        // iterator holds it as a float.
        EXPECT_EQ(iterator->movieFPS(), double(float(c.fps)));
        EXPECT_EQ(iterator->movieNumFrames(), c.frames);
        EXPECT_NEAR(iterator->movieDuration(), c.duration, 0.002);
        EXPECT_EQ(iterator->resolution(), QSizeF(c.shape.width, c.shape.height));
        EXPECT_EQ(iterator->transform(), rotationTransform(c.shape.rotation, QSize(c.shape.width, c.shape.height)));
        // No range was passed to iteratorWithAsset, so timeRange() is empty.
        EXPECT_FALSE(iterator->timeRange());
        EXPECT_FALSE(iterator->isDone());
    }
}

TEST(MovieFrameIterator, ReadsFramesAsStoredThenTheSound)
{
    const auto iterator = iteratorOver({160, 120, 30, 1, 0.5, 90, true});
    int frames = 0;
    while (const media::Frame frame = iterator->copyNextSample()) {
        // Frame k is stamped k/30 s. It starts at zero and has no gaps.
        EXPECT_EQ(frame.time(), MediaTime::make(frames, 30));
        EXPECT_EQ(QSize(frame.width(), frame.height()), QSize(160, 120));   // not turned by the transform
        ++frames;
    }
    // 0.5 s at 30 fps gives 15 frames.
    EXPECT_EQ(frames, 15);
    EXPECT_TRUE(iterator->isDone());
    EXPECT_FALSE(iterator->error());
    // Past the end, both ways of reading frames keep returning nothing, with no error set.
    EXPECT_FALSE(iterator->copyNextSample());
    EXPECT_TRUE(iterator->nextFrame().isNull());

    std::int64_t samples = 0;
    while (const auto sound = iterator->copyNextAudioSample())
        samples += sound->sampleCount();
    // All the sound is still readable after the frames are finished.
    EXPECT_EQ(samples, 22050);
    EXPECT_FALSE(iterator->error());
}

TEST(MovieFrameIterator, NextFrameGivesImagesOfTheStoredSize)
{
    const auto iterator = iteratorOver({96, 64, 30, 1, 0.5, 180, false});
    const QImage image = iterator->nextFrame();
    EXPECT_EQ(image.size(), QSize(96, 64));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_FALSE(iterator->isDone());
}

TEST(MovieFrameIterator, AMovieWithoutSoundHasNothingToHear)
{
    const auto iterator = iteratorOver({64, 48, 30, 1, 0.5, 0, false});
    EXPECT_FALSE(iterator->hasAudioTrack());
    EXPECT_FALSE(iterator->copyNextAudioSample());
    EXPECT_FALSE(iterator->error());
    EXPECT_TRUE(iterator->copyNextSample());
}

TEST(MovieFrameIterator, ASoundOnlyFileHasNoMovieTracks)
{
    // With the shape's eighth flag off, the file has sound but no picture track.
    const auto iterator = iteratorOver({64, 48, 30, 1, 0.5, 0, true, false});
    const media::MediaError error = iterator->error();
    EXPECT_EQ(error.domain, QStringLiteral("MovieFrameIterator"));
    EXPECT_EQ(error.code, MovieFrameIterator::kNoMovieTracksError);
    EXPECT_EQ(error.description, QStringLiteral("No movie tracks found"));
    // On this error the iterator reports no tracks at all, even though the file holds sound, and
    // every figure reads as zero.
    EXPECT_FALSE(iterator->hasAudioTrack());
    EXPECT_FALSE(iterator->hasMovieTrack());
    EXPECT_EQ(iterator->movieFPS(), 0.0);
    EXPECT_EQ(iterator->movieDuration(), 0.0);
    EXPECT_EQ(iterator->movieNumFrames(), 0);
    // The transform is all zeros here, not the identity.
    EXPECT_EQ(iterator->transform(), QTransform(0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(iterator->resolution().isEmpty());
    EXPECT_FALSE(iterator->copyNextSample());
    EXPECT_FALSE(iterator->copyNextAudioSample());
    EXPECT_TRUE(iterator->nextFrame().isNull());
    // An error does not count as being done.
    EXPECT_FALSE(iterator->isDone());
}

TEST(MovieFrameIterator, ReadsNothingAfterCancelling)
{
    struct Case { bool readToTheEnd; };
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.readToTheEnd);
        const auto iterator = iteratorOver({64, 48, 30, 1, 0.5, 0, true});
        ASSERT_TRUE(iterator->copyNextSample());
        while (c.readToTheEnd && iterator->copyNextSample()) {
        }
        iterator->cancelReading();
        EXPECT_FALSE(iterator->copyNextSample());
        EXPECT_FALSE(iterator->copyNextAudioSample());
        EXPECT_TRUE(iterator->nextFrame().isNull());
        // Cancelling does not mark the iterator done. isDone() stays true only when the frames
        // were read to the end first.
        EXPECT_EQ(iterator->isDone(), c.readToTheEnd);
        // After cancelling, the movie track is dropped while the audio flag stays set.
        EXPECT_FALSE(iterator->hasMovieTrack());
        EXPECT_TRUE(iterator->hasAudioTrack());
        EXPECT_EQ(iterator->movieNumFrames(), 15);   // the figures stay
    }
}

TEST(MovieFrameIterator, AMovieWithoutItsFirstSampleGivesNothing)
{
    const auto iterator = MovieFrameIterator::iteratorWithAsset(MovieAsset::file(movieWithoutSamples()));
    EXPECT_TRUE(iterator->hasMovieTrack());
    EXPECT_TRUE(iterator->nextFrame().isNull());
    // The first read fails on the missing sample. That failure both ends reading and sets a
    // Corrupt error.
    EXPECT_TRUE(iterator->isDone());
    EXPECT_EQ(iterator->error().code, media::MediaError::Corrupt);
    EXPECT_FALSE(iterator->copyNextSample());
    EXPECT_TRUE(MivoImageFromSampleBuffer(media::Frame()).isNull());
}

TEST(MovieFrameIterator, ReadsOnlyItsTimeRange)
{
    // Starts at 0.2 s and lasts 0.1 s. At 30 fps that keeps the frames at 6/30, 7/30 and 8/30 s;
    // the frame at 9/30 = 0.3 s falls on the range's end and is left out.
    const media::MediaTimeRange range{MediaTime::make(1, 5), MediaTime::make(1, 10)};
    const auto iterator = MovieFrameIterator::iteratorWithAsset(
        MovieAsset::file(syntheticClip({64, 48, 30, 1, 1.0, 0, true})), range);
    std::vector<MediaTime> times;
    while (const media::Frame frame = iterator->copyNextSample())
        times.push_back(frame.time());
    EXPECT_EQ(times, (std::vector<MediaTime>{MediaTime::make(6, 30), MediaTime::make(7, 30), MediaTime::make(8, 30)}));
    EXPECT_NEAR(iterator->movieDuration(), 1.0, 0.001);   // the whole movie's
    EXPECT_EQ(iterator->timeRange()->start, range.start);
}

TEST(MovieFrameIterator, ReportsMoviesItCannotRead)
{
    const QString playlist = fixtureFolder() + QStringLiteral("/playlist.mov");
    QFile file(playlist);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A concat playlist given a movie's extension, pointing at a real clip; the iterator refuses
    // it rather than following it.
    file.write("ffconcat version 1.0\nfile '" + QFile::encodeName(syntheticClip({64, 48, 30, 1, 0.5, 0, true})) + "'\n");
    file.close();

    const auto iterator = MovieFrameIterator::iteratorWithAsset(MovieAsset::file(playlist));
    EXPECT_EQ(iterator->error().code, media::MediaError::NotAllowed);
    EXPECT_FALSE(iterator->hasMovieTrack());
    EXPECT_FALSE(iterator->copyNextSample());
    EXPECT_FALSE(iterator->isDone());
}
