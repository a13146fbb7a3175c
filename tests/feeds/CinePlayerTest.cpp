/*
 * Tests the CinePlayer view on a fake clock against a fake service. Each test builds a cine
 * through the fixture, sometimes with its movie already copied into the movie cache, and wraps it
 * in a view. It then flips the view's display and play flags, polls with runUntil and moves time
 * forward with advance. Views are kept in the fixture so teardown can mute the active one, release
 * them, and reset the shared player and asset managers before the next test. Frame indexes read
 * back from decoded frames check the loop order exactly, and a recording audio sink checks the
 * volume around each seam.
 */
#include "platform/kit/Window.h"
#include "platform/media/AudioSink.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/feeds/RezuravizizAVPlayerManager.h"
#include "tests/feeds/FeedsFixtures.h"
#include "tests/support/MediaFixtures.h"

#include <QCoreApplication>
#include <QFile>

#include <mutex>

namespace {

class CinePlayerTest : public FeedsTest {
protected:
    // Muting first clears the class-wide active player (activePlayer is null afterwards, as
    // KeepsOneViewAudibleAtATime checks) while its view still exists. The views are released
    // before the managers run their activation call and asset reset.
    void TearDown() override
    {
        CinePlayer::muteActivePlayer();
        views.clear();
        RezuravizizAVPlayerManager::defaultManager()->applicationDidBecomeActive();   // lets returned players go
        RezuravizizAssetManager::defaultManager()->cancelAllAndReset();
        FeedsTest::TearDown();
    }

    // A cine whose 1 s movie of 30 indexed frames (with a tone) is already in the movie cache.
    std::shared_ptr<Rezuraviziz> cachedCine(const QString& id)
    {
        auto cine = serviceCine(id);
        // The destination is the path the cine reads its cached movie from, so a view of this cine
        // finds the movie without a download.
        QFile::copy(indexedClip(QSize(160, 120), 30, 30, true), cine->finalMovieCachePath());
        return cine;
    }

    // Every view made here is kept in views for TearDown. A test that builds a view another way
    // pushes it itself, as PlaysALocalMovieFile does.
    std::shared_ptr<CinePlayer> makeView(const std::shared_ptr<Rezuraviziz>& cine)
    {
        auto view = CinePlayer::playerWithRezuraviziz(cine);
        views.push_back(view);
        return view;
    }

    // A view without a player, or with a player paused at rate 0, counts as not playing.
    static bool isPlaying(const CinePlayer& view)
    {
        const auto player = view.player();
        return player && player->rate() == 1.0f;
    }

    // Plays on the fake clock in steps of 1/128 s, each once the player has decoded ahead of it.
    void play(const CinePlayer& view, double seconds)
    {
        // 1/128 is exact in binary, so done grows without drift and 3.0 s takes exactly 384 steps.
        // The 1e-9 margin keeps a rounding remainder from adding one more step.
        const double step = 1.0 / 128;
        for (double done = 0; done < seconds - 1e-9; done += step) {
            // The item must be buffered two steps (1/64 s) ahead before each step, so the clock
            // never outruns the decoder. A failed wait returns from play at once.
            ASSERT_TRUE(runUntil([&] { return view.playerItem() && view.playerItem()->isBufferedAhead(2 * step); }));
            advance(step);
        }
    }

    std::vector<std::shared_ptr<CinePlayer>> views;
};

// Appends the index of each presented frame to a shared list. The shared_ptr keeps the list alive
// for as long as the observer or the caller holds it.
std::shared_ptr<std::vector<int>> recordFrames(media::PlayerItem& item)
{
    auto shown = std::make_shared<std::vector<int>>();
    item.addFrameObserver([shown](const media::FramePresentation& p) { shown->push_back(frameIndexOf(p.frame)); });
    return shown;
}

// Repeats 0..perLoop-1 count times and then drops the first startingAt entries. For example,
// loops(2, 3, 1) gives 1, 2, 0, 1, 2.
std::vector<int> loops(int count, int perLoop, int startingAt)
{
    std::vector<int> indexes;
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < perLoop; ++i)
            indexes.push_back(i);
    indexes.erase(indexes.begin(), indexes.begin() + startingAt);
    return indexes;
}

}

TEST_F(CinePlayerTest, ShowsTheStillUntilReadyThenLoopsTheCineWithoutGapOrRepeatedFrame)
{
    // Each pass uses its own cine id, so the second pass does not start from the first pass's
    // cine.
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "global sound on: the looped composition" : "global sound off: the movie itself");
        soundActive = sound;
        const int viewsBefore = cineViews;
        auto view = makeView(cachedCine(sound ? "1" : "2"));
        // 300 by 225 is 4:3, the same shape as the 160x120 movie.
        EXPECT_EQ(view->frame().size(), QSizeF(300, 225));
        EXPECT_TRUE(view->progressView()->isHidden());   // cached: no progress bar
        EXPECT_FALSE(view->player());

        view->setIsReadyForDisplay(true);
        ASSERT_TRUE(runUntil([&] { return isPlaying(*view); }));
        ASSERT_TRUE(view->playerLayer());
        EXPECT_EQ(view->playerLayer()->superview(), view.get());
        // With sound the item is eleven copies of 0.94 s each (94 * 11 / 100 = 10.34 s). Without
        // sound it is the 1 s movie.
        EXPECT_EQ(view->playerItem()->duration(), sound ? media::MediaTime::make(94 * 11, 100) : media::MediaTime::make(1, 1));
        EXPECT_EQ(cineViews, viewsBefore + 1);
        EXPECT_EQ(seenCines.count(view->rezuraviziz()->objectId()), 1u);
        EXPECT_TRUE(view->rezuraviziz()->hasAudio());

        // Recording starts after playback has begun, so frame 0 of the first loop is already gone
        // and the expected list starts at 1.
        auto shown = recordFrames(*view->playerItem());
        play(*view, 3.0);
        // Each loop shows every frame once: frames 0 to 28 in the composition (each copy loses its last 0.06 s),
        // all 30 when the movie itself loops by seeking back at its end.
        const int perLoop = sound ? 29 : 30;
        std::vector<int> expected = loops(4, perLoop, 1);
        // Cutting the expected list to the number of frames shown compares only what was shown. 3
        // s at 30 frames per second is about 90 frames, so the next line asks for at least 87 with
        // sound (3 × 29) or 90 without.
        expected.resize(shown->size());
        EXPECT_EQ(*shown, expected);
        EXPECT_GE(shown->size(), std::size_t(3 * perLoop));
        EXPECT_EQ(view->playerItem()->droppedFrameCount(), 0);
        // Leaving display drops both the player and its layer, not just the playback.
        view->setIsReadyForDisplay(false);
        EXPECT_FALSE(view->player());
        EXPECT_FALSE(view->playerLayer());
    }
}

TEST_F(CinePlayerTest, KeepsOneViewAudibleAtATime)
{
    auto first = makeView(cachedCine("1"));
    auto second = makeView(cachedCine("2"));
    first->setIsReadyForDisplay(true);
    second->setIsReadyForDisplay(true);
    ASSERT_TRUE(runUntil([&] { return isPlaying(*first) && isPlaying(*second); }));
    // Playing alone makes no view the active one; only unmuting does.
    EXPECT_EQ(CinePlayer::activePlayer(), nullptr);

    // Gives the enabled flag of the first audio track in the item's list, or false when the list
    // has no audio track.
    const auto audioEnabled = [](const CinePlayer& view) {
        for (const auto& track : view.playerItem()->tracks())
            if (track.kind == media::PlayerItemTrack::Kind::Audio)
                return track.enabled;
        return false;
    };
    EXPECT_FALSE(audioEnabled(*first));   // muted by default, also once the tracks are known

    first->setMuted(false);
    EXPECT_TRUE(first->isPlayingAudio());
    EXPECT_TRUE(audioEnabled(*first));
    ASSERT_TRUE(first->playerItem()->audioMix());   // the ramps of the looped composition

    // Unmuting the second view mutes the first and removes its audio mix, so only the second one
    // is audible.
    second->setMuted(false);
    EXPECT_TRUE(first->muted());
    EXPECT_FALSE(first->isPlayingAudio());
    EXPECT_FALSE(audioEnabled(*first));
    EXPECT_FALSE(first->playerItem()->audioMix());
    EXPECT_TRUE(second->isPlayingAudio());
    EXPECT_EQ(CinePlayer::activePlayer(), second);

    // The class-wide call mutes whichever view is active and leaves no active view.
    CinePlayer::muteActivePlayer();
    EXPECT_TRUE(second->muted());
    EXPECT_EQ(CinePlayer::activePlayer(), nullptr);
    EXPECT_FALSE(audioEnabled(*second));
}

TEST_F(CinePlayerTest, RampsTheVolumeDownAndUpAroundEachSeam)
{
    auto sound = std::make_shared<SoundRecording>();
    // Audio sinks made after this write into the shared recording that the test reads below.
    media::setAudioSinkFactory([sound] { return std::make_unique<RecordingAudioSink>(sound); });
    auto view = makeView(cachedCine("1"));
    view->setMuted(false);
    view->setIsReadyForDisplay(true);
    ASSERT_TRUE(runUntil([&] { return isPlaying(*view); }));
    play(*view, 2.0);
    // Written by the player's decoder on its own thread: read only through the recording's lock.
    // Up to the end of the last stretch read below.
    ASSERT_TRUE(runUntil([&] { return sound->count() >= std::int64_t(44100 * 2.08) + 1; }));
    const std::vector<std::int16_t> samples = sound->samples();

    // Peak absolute sample from one time to another, at one sample per 1/44100 s.
    const auto loudest = [&](double from, double to) {
        int peak = 0;
        for (auto i = std::size_t(from * 44100); i < std::size_t(to * 44100); ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        return peak;
    };
    EXPECT_LT(loudest(0, 0.005), 3000);   // fading in at the start
    // A seam comes every 0.94 s, where one copy of the movie meets the next.
    for (const double seam : {0.94, 1.88}) {
        SCOPED_TRACE(seam);
        // The sound is loud 0.3 to 0.1 s before the seam and loud again from 0.13 s after it.
        EXPECT_GT(loudest(seam - 0.3, seam - 0.1), 12000);
        EXPECT_LT(loudest(seam, seam + 0.058), 300);   // down before the seam, up again only after it
        // Between 30 and 25 ms before the seam the peak is still above 4000, so the level falls
        // over a span rather than in one step.
        EXPECT_GT(loudest(seam - 0.03, seam - 0.025), 4000);   // half-way down
        EXPECT_GT(loudest(seam + 0.13, seam + 0.2), 12000);
    }
}

TEST_F(CinePlayerTest, StopsAndRewindsWhenNotAllowedToPlay)
{
    auto view = makeView(cachedCine("1"));
    view->setIsReadyForDisplay(true);
    ASSERT_TRUE(runUntil([&] { return isPlaying(*view); }));
    play(*view, 0.5);
    // Stopping sets rate 0 and rewinds to zero at once. The frame shown reaches index 0 only after
    // decoding catches up, hence the wait.
    view->setIsReadyToPlay(false);
    EXPECT_EQ(view->player()->rate(), 0.0f);
    EXPECT_EQ(view->playerItem()->currentTime(), media::MediaTime::zero());
    ASSERT_TRUE(runUntil([&] { return frameIndexOf(view->playerItem()->currentFrame()) == 0; }));
    // Activation leaves a view that may not play alone.
    applicationDidBecomeActive();
    EXPECT_EQ(view->player()->rate(), 0.0f);

    // Being allowed to play again starts the player in the same call, from the rewound position.
    view->setIsReadyToPlay(true);
    EXPECT_EQ(view->player()->rate(), 1.0f);
    play(*view, 0.25);
    EXPECT_NEAR(view->playerItem()->currentTime().seconds(), 0.25, 0.01);
}

TEST_F(CinePlayerTest, AViewOutOfItsWindowStandsStillWithoutItsMovieOpenUntilItIsBack)
{
    auto window = kit::Window::make(QRectF(0, 0, 320, 480));
    auto view = makeView(cachedCine("1"));
    window->addSubview(view);
    view->setIsReadyForDisplay(true);
    ASSERT_TRUE(runUntil([&] { return isPlaying(*view); }));
    play(*view, 0.5);
    const QString movie = view->rezuraviziz()->finalMovieCachePath();
    // A positive count shows that the playing item holds the cached movie file open.
    ASSERT_GT(openDescriptorsOn(movie), 0);

    // A feed cell scrolled away waits for reuse out of the window: its movie stands still and is let go,
    // and activation does not start it again; it stays ready for display.
    view->removeFromSuperview();
    EXPECT_EQ(view->player()->rate(), 0.0f);
    // Where it stood is kept to check that it resumes from the same spot.
    const double leftAt = view->playerItem()->currentTime().seconds();
    applicationDidBecomeActive();
    EXPECT_EQ(view->player()->rate(), 0.0f);
    advance(1.0);
    // The file must be closed once the view is out of its window, while the view keeps its item
    // and player.
    ASSERT_TRUE(runUntil([&] { return openDescriptorsOn(movie) == 0; })) << "the movie out of the window is still open";
    EXPECT_TRUE(view->isReadyForDisplay());
    // The last frame stays available though the file is no longer open.
    EXPECT_FALSE(view->playerItem()->currentFrame().isNull());

    // Back in the window it plays on from where it stood.
    window->addSubview(view);
    // Adding the view to the window again restarts it in that call, without waiting.
    EXPECT_TRUE(isPlaying(*view));
    EXPECT_NEAR(view->playerItem()->currentTime().seconds(), leftAt, 0.01);
    play(*view, 0.25);
    EXPECT_NEAR(view->playerItem()->currentTime().seconds(), leftAt + 0.25, 0.01);
    view->removeFromSuperview();
}

TEST_F(CinePlayerTest, PaintsNoStillUnderAMovieThatCoversIt)
{
    struct Case {
        const char* name;
        QSize movie;
        bool stillUnder;
    };
    // 160x120 has the 4:3 shape of the view. 192x108 is wider and does not fill it.
    const Case cases[] = {
        {"a movie of the card's shape covers the still", QSize(160, 120), false},
        {"a wider movie leaves bands where the still shows", QSize(192, 108), true},
    };
    // A fresh id per case gives each case its own cine and cache path.
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto cine = serviceCine(QString::number(++id));
        ASSERT_TRUE(QFile::copy(indexedClip(c.movie, 30, 30, false), cine->finalMovieCachePath()));
        auto view = makeView(cine);
        EXPECT_FALSE(view->anchorImageView()->isHidden());
        view->setIsReadyForDisplay(true);
        // Waiting also for the layer's first frame means the check below sees a movie that can
        // actually show.
        ASSERT_TRUE(runUntil([&] { return isPlaying(*view) && view->playerLayer()->isReadyForDisplay(); }));
        play(*view, 0.25);
        // The layout pass is run before the check so that its result is what gets read.
        view->layoutIfNeeded();
        EXPECT_EQ(view->anchorImageView()->isHidden(), !c.stillUnder);

        // Back to the still once the movie goes.
        view->setIsReadyForDisplay(false);
        EXPECT_FALSE(view->anchorImageView()->isHidden());
    }
}

TEST_F(CinePlayerTest, PreparesViewsOneAtATimeInTheOrderTheyAsked)
{
    auto first = makeView(cachedCine("1"));
    auto second = makeView(cachedCine("2"));
    auto dropped = makeView(cachedCine("3"));
    first->setIsReadyForDisplay(true);
    second->setIsReadyForDisplay(true);
    dropped->setIsReadyForDisplay(true);
    // The first two are preparing right after asking. The third is only asked and then withdrawn.
    EXPECT_TRUE(first->isPreparing());
    EXPECT_TRUE(second->isPreparing());
    dropped->setIsReadyForDisplay(false);   // leaves the queue without a player
    bool firstBeforeSecond = false;
    // Polls until the second view has a player, noting at that moment whether the first one
    // already had one. This proves the queue order.
    ASSERT_TRUE(runUntil([&] {
        if (second->player())
            firstBeforeSecond = first->player() != nullptr;
        return second->player() != nullptr;
    }));
    EXPECT_TRUE(firstBeforeSecond);
    // Its turn comes, and the set-up is dropped because it no longer may be shown.
    ASSERT_TRUE(runUntil([&] { return !dropped->isPreparing(); }));
    // Events posted when the third view's turn ends are handled before checking that it got no
    // player.
    processEvents();
    EXPECT_FALSE(dropped->player());
}

TEST_F(CinePlayerTest, PlaysAMovieOnceItsDownloadArrives)
{
    // The route only answers requests. Nothing fetches the movie until the asset manager is asked
    // below.
    routeMovie("1", false, {200, movieBytes(), "video/quicktime"});
    auto view = makeView(serviceCine("1"));
    EXPECT_FALSE(view->progressView()->isHidden());
    view->setIsReadyForDisplay(true);
    settle();
    EXPECT_FALSE(view->player());   // nothing happens until the movie is there
    // Being ready for display does not start a download, for the movie or for anything else.
    EXPECT_TRUE(service.requests().isEmpty());

    RezuravizizAssetManager::defaultManager()->asyncLoadAssetForRezuraviziz(view->rezuraviziz(), true);
    ASSERT_TRUE(runUntil([&] { return isPlaying(*view); }));
    EXPECT_TRUE(view->progressView()->isHidden());
}

TEST_F(CinePlayerTest, DownloadsTheMovieAgainWhenTheCachedOneCannotBePlayed)
{
    routeMovie("1", false, {200, movieBytes(), "video/quicktime"});
    auto cine = serviceCine("1");
    // Bytes that are no movie at the cached path make the first attempt to play fail.
    QFile broken(cine->finalMovieCachePath());
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a movie");
    broken.close();
    auto view = makeView(cine);
    view->setIsReadyForDisplay(true);
    ASSERT_TRUE(runUntil([&] { return isPlaying(*view); }));
    // The failure leads to exactly one fetch of the movie and one counted retry before playback
    // succeeds.
    EXPECT_EQ(service.requests("m/1lq").size(), 1);
    EXPECT_EQ(view->errorRetryCount(), 1);
}

TEST_F(CinePlayerTest, ShowsTheSoundOffBadgeForACineWithSoundWhileGlobalSoundIsOff)
{
    soundActive = false;
    auto view = makeView(cachedCine("1"));
    view->setMuted(false);
    view->setIsReadyForDisplay(true);
    ASSERT_TRUE(runUntil([&] { return isPlaying(*view); }));
    // The view asked to be unmuted, but with global sound off it stays silent and the badge is
    // fully shown.
    EXPECT_EQ(view->mutedImageView()->alpha(), 1.0);
    EXPECT_FALSE(view->isPlayingAudio());
    EXPECT_FALSE(view->playerItem()->audioMix());
}

TEST_F(CinePlayerTest, PlaysALocalMovieFile)
{
    // A movie only its owner may read: its copy is as private.
    const QString movie = home() + QStringLiteral("/private.mov");
    ASSERT_TRUE(QFile::copy(indexedClip(QSize(160, 120), 30, 30, true), movie));
    ASSERT_TRUE(QFile::setPermissions(movie, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // Built from a file path instead of a cine. The view makes its own cine with a fixed object id
    // and copies the file into the movie cache.
    auto view = CinePlayer::playerWithURL(movie);
    views.push_back(view);
    ASSERT_TRUE(view->rezuraviziz());
    EXPECT_EQ(view->rezuraviziz()->objectId(), "TMPOBJECTID");
    view->setIsReadyForDisplay(true);   // before its copy is made: it plays once the copy is there
    ASSERT_TRUE(runUntil([&] { return isPlaying(*view); }));
    EXPECT_FALSE(view->isCopyingMovie());
    EXPECT_TRUE(view->rezuraviziz()->isFinalMovieCachedLocally());
    // The copy keeps only owner read and write, which Qt also reports as the user bits for the
    // owner running the test.
    EXPECT_EQ(QFile::permissions(view->rezuraviziz()->finalMovieCachePath()),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

TEST_F(CinePlayerTest, ShowsTheCachedFirstFrameElseTheAnchorAddressElseNoStill)
{
    const QByteArray png = solidPng(Qt::blue, QSize(20, 20));
    service.route("anchors/5", {200, png, "image/png"});
    service.route("thumbs/5", {200, png, "image/png"});
    auto cine = serviceCine("5");   // its movie is not in the cache
    cine->setThumbUrl(service.baseUrl() + "/thumbs/5");
    cine->setAnchorURL(service.baseUrl() + "/anchors/5");
    auto view = makeView(cine);
    view->updateAppearance();
    // The still loads asynchronously, so the test polls until an image is set.
    ASSERT_TRUE(runUntil([&] { return !view->anchorImageView()->image().isNull(); }));
    EXPECT_EQ(view->anchorImageView()->image().image().pixelColor(10, 10), QColor(Qt::blue));
    EXPECT_FALSE(view->progressView()->isHidden()) << "the download bar shows over the still";

    // Without an anchor address there is no still, and the thumbnail is not asked for.
    auto bare = serviceCine("7");
    bare->setThumbUrl(service.baseUrl() + "/thumbs/5");
    // The same view is switched to a cine that has a thumbnail address but no anchor address.
    view->setRezuraviziz(bare);
    view->updateAppearance();
    settle();
    EXPECT_TRUE(view->anchorImageView()->image().isNull());
    EXPECT_TRUE(service.requests("thumbs/5").isEmpty());

    // A cine whose first frame is cached shows it at once, never a late anchor.
    service.route("anchors/6", FakeReply::hold(200, png));
    auto kept = cachedCine("6");
    kept->setAnchorURL(service.baseUrl() + "/anchors/6");
    kept->setFinalMovieAnchorFrame(indexedFrame(QSize(160, 120), 3).toImage());
    view->setRezuraviziz(kept);
    view->updateAppearance();
    EXPECT_EQ(service.pending("anchors/6"), 0);
    // The still is the 160x120 cached frame, not the 20x20 anchor image.
    EXPECT_EQ(view->anchorImageView()->image().image().size(), QSize(160, 120));
}

TEST_F(CinePlayerTest, RendersTheStillWithItsDownloadBarThenTheMovie)
{
    auto window = kit::Window::make(QRectF(0, 0, 320, 520));
    window->setBackgroundColor(Qt::white);
    auto waiting = makeView(serviceCine("1"));   // not cached: the still and the download bar
    // The uncached cine gets a cached first frame, so it shows a still over which the download bar
    // appears.
    Rezuraviziz::recacheFinalMovieInfoAsync(*waiting->rezuraviziz(), indexedFrame(QSize(160, 120), 200).toImage(), QTransform());
    waiting->updateAppearance();
    waiting->progressView()->setProgress(0.5);
    waiting->setOrigin(QPointF(10, 10));
    window->addSubview(waiting);

    auto cine = cachedCine("2");
    cine->setManuallyMuted(true);   // the sound-off badge shows
    auto playing = makeView(cine);
    playing->setOrigin(QPointF(10, 260));
    window->addSubview(playing);
    playing->setIsReadyForDisplay(true);
    ASSERT_TRUE(runUntil([&] { return isPlaying(*playing) && playing->playerLayer()->isReadyForDisplay(); }));

    // The render is written next to the test binary and read back from there.
    const QString png = QCoreApplication::applicationDirPath() + QStringLiteral("/CinePlayer.png");
    ASSERT_TRUE(window->renderToFile(png));
    const QImage image(png);
    const auto [left, right] = indexedFrameColors();
    // The image is sampled at doubled coordinates, that is window points (40, 200) and (40, 450).
    // Each lies in the lower left of one view: the waiting view spans y 10 to 235 and the playing
    // view y 260 to 485.
    EXPECT_NEAR(qRed(image.pixel(2 * 40, 2 * 200)), qRed(left), 30);          // the still's lower left
    EXPECT_NEAR(qBlue(image.pixel(2 * 40, 2 * 450)), qBlue(left), 30);        // the movie's lower left
    EXPECT_FALSE(waiting->progressView()->isHidden());
    EXPECT_TRUE(playing->progressView()->isHidden());
    EXPECT_EQ(playing->mutedImageView()->alpha(), 1.0);
}
