#include "platform/base/NotificationCenter.h"
#include "platform/media/AudioSink.h"
#include "platform/media/MovieReader.h"
#include "platform/media/Player.h"
#include "tests/support/AppTest.h"
#include "tests/support/MediaFixtures.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

using namespace media;

namespace {

// The number of sound samples an asset holds, as a player decodes them.
std::int64_t soundSamplesOf(const MovieAsset& asset)
{
    MediaError error;
    const auto reader = MovieReader::open(asset, {}, &error);
    std::int64_t count = 0;
    if (!reader)
        return count;
    while (const auto samples = reader->readSamples())
        count += samples->sampleCount();
    return count;
}

// The 30-frame, 1 s clip repeated `copies` times, copy k starting at k x (1 s - 0.06 s): each copy loses its
// last 0.06 s, as a looped cine does.
MovieAsset loopedClip(int copies, bool sound)
{
    const MovieAsset clip = MovieAsset::file(indexedClip(QSize(160, 120), 30, 30, sound));
    const MediaTime step = clip.duration() - MediaTime::make(3, 50);
    MovieAsset composition;
    for (int k = 0; k < copies; ++k)
        composition.insertTimeRange({MediaTime::zero(), clip.duration()}, clip, step.multipliedBy(k, 1));
    const MediaTime end = step.multipliedBy(copies, 1);
    composition.removeTimeRange({end, composition.duration() - end});
    return composition;
}

class PlayerTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        setAudioSinkFactory([sound = m_sound] { return std::make_unique<RecordingAudioSink>(sound); });
    }
    void TearDown() override
    {
        setAudioSinkFactory(nullptr);
        AppTest::TearDown();
    }

    std::shared_ptr<Player> readyPlayer(const MovieAsset& asset)
    {
        auto player = Player::make(PlayerItem::make(asset));
        EXPECT_TRUE(runUntil([&] { return player->currentItem()->status() != PlayerStatus::Unknown; }));
        return player;
    }

    // Advances the clock in steps of a binary fraction of a second (sums stay exact), each only once the player has
    // decoded ahead of it. With the length of the item's whole sound (soundSamples, played from its start without a
    // seek), each step also waits for the sound it plays: near its end the item counts as buffered a little before
    // its last sound is decoded, and a clock run past the sound the sink holds would leave the sound behind.
    void play(const std::shared_ptr<Player>& player, double seconds, double step = 1.0 / 128, std::int64_t soundSamples = 0)
    {
        PlayerItem& item = *player->currentItem();
        const auto soundThere = [&] {
            if (soundSamples == 0 || item.currentTime() >= item.duration())
                return true;
            const double through = item.currentTime().seconds() + step * 2;
            return m_sound->count() >= std::min(soundSamples, std::int64_t(std::ceil(through * AudioSink::sampleRate)));
        };
        for (double done = 0; done < seconds - 1e-9; done += step) {
            ASSERT_TRUE(runUntil([&] { return item.isBufferedAhead(step * 2) && soundThere(); }));
            advance(step);
        }
    }

    // What the player's sink was written, by its decoder's thread.
    std::shared_ptr<SoundRecording> m_sound = std::make_shared<SoundRecording>();
};

struct Shown {
    std::vector<int> indexes;
    double worstLateness = 0;
};

std::shared_ptr<Shown> record(PlayerItem& item)
{
    auto shown = std::make_shared<Shown>();
    item.addFrameObserver([shown](const FramePresentation& p) {
        shown->indexes.push_back(frameIndexOf(p.frame));
        shown->worstLateness = std::max(shown->worstLateness, std::abs(p.lateness));
    });
    return shown;
}

std::vector<int> expectedLoops(int copies, int perCopy)
{
    std::vector<int> indexes;
    for (int k = 0; k < copies; ++k)
        for (int i = 0; i < perCopy; ++i)
            indexes.push_back(i);
    return indexes;
}

}

TEST_F(PlayerTest, PlaysTheCopiesOfALoopOneAfterAnotherWithoutGapOrRepeatedFrame)
{
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "timed by its sound" : "timed by the app clock");
        const MovieAsset looped = loopedClip(4, sound);
        const std::int64_t soundSamples = soundSamplesOf(looped);
        EXPECT_EQ(soundSamples > 0, sound);
        const auto player = readyPlayer(looped);
        PlayerItem& item = *player->currentItem();
        ASSERT_EQ(item.status(), PlayerStatus::ReadyToPlay);
        EXPECT_EQ(item.hasAudioTrack(), sound);
        EXPECT_EQ(item.duration(), MediaTime::make(94 * 4, 100));
        EXPECT_EQ(frameIndexOf(item.currentFrame()), 0);   // the first frame shows before playing

        auto shown = record(item);
        int ends = 0;
        auto owner = std::make_shared<int>();
        base::NotificationCenter::defaultCenter().addObserver(owner, playerItemDidPlayToEndTimeNotification(), &item,
                                                              [&](const base::Notification&) { ++ends; });
        player->play();
        play(player, 4.0, 1.0 / 128, soundSamples);

        // Frames 0 to 28 of each copy: frame 29 lies in the cut 0.06 s.
        std::vector<int> expected = expectedLoops(4, 29);
        expected.erase(expected.begin());   // frame 0 was on show before play
        EXPECT_EQ(shown->indexes, expected);
        EXPECT_EQ(item.droppedFrameCount(), 0);
        EXPECT_LT(shown->worstLateness, 0.001);
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(player->rate(), 0.0f);   // the default action at the end pauses
        EXPECT_EQ(item.currentTime(), item.duration());
    }
}

TEST_F(PlayerTest, LoopsBySeekingToTheStartAtTheEndWithoutAGap)
{
    const auto player = readyPlayer(MovieAsset::file(indexedClip(QSize(160, 120), 30, 30, false)));
    PlayerItem& item = *player->currentItem();
    player->setActionAtItemEnd(Player::ActionAtItemEnd::None);
    auto owner = std::make_shared<int>();
    int ends = 0;
    base::NotificationCenter::defaultCenter().addObserver(owner, playerItemDidPlayToEndTimeNotification(), &item,
                                                          [&](const base::Notification&) {
                                                              ++ends;
                                                              item.seekToTime(MediaTime::zero());
                                                          });
    auto shown = record(item);
    player->play();
    play(player, 3.05);
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(player->rate(), 1.0f);
    std::vector<int> expected = expectedLoops(3, 30);
    expected.erase(expected.begin());
    expected.push_back(0);   // the fourth pass begins at 3.0 s
    expected.push_back(1);
    EXPECT_EQ(shown->indexes, expected);
    EXPECT_EQ(item.droppedFrameCount(), 0);
    EXPECT_LT(shown->worstLateness, 0.001);
}

TEST_F(PlayerTest, FollowsRatePauseAndSeek)
{
    const auto player = readyPlayer(MovieAsset::file(indexedClip(QSize(160, 120), 30, 30, true)));
    PlayerItem& item = *player->currentItem();
    item.setAudioTracksEnabled(false);

    player->setRate(2.0f);
    play(player, 0.25);
    EXPECT_NEAR(item.currentTime().seconds(), 0.5, 0.002);
    EXPECT_EQ(frameIndexOf(item.currentFrame()), 15);
    EXPECT_EQ(m_sound->count(), 0);   // a disabled sound track is not even decoded

    player->pause();
    advance(1.0);
    EXPECT_NEAR(item.currentTime().seconds(), 0.5, 0.002);

    player->seekToTime(MediaTime::make(1, 5));
    ASSERT_TRUE(runUntil([&] { return frameIndexOf(item.currentFrame()) == 6; }));   // shown while paused
    player->setRate(1.0f);
    play(player, 0.125);
    EXPECT_NEAR(item.currentTime().seconds(), 0.325, 0.002);
    EXPECT_EQ(frameIndexOf(item.currentFrame()), 9);
}

TEST_F(PlayerTest, APausedItemLetsGoOfItsMovieAndPlaysOnFromItsFrame)
{
    const QString clip = indexedClip(QSize(160, 120), 30, 30, false);
    const auto player = readyPlayer(MovieAsset::file(clip));
    PlayerItem& item = *player->currentItem();
    player->play();
    play(player, 0.25);
    ASSERT_EQ(frameIndexOf(item.currentFrame()), 7);
    EXPECT_GT(openDescriptorsOn(clip), 0);

    // Paused a moment, it keeps its frame on show and closes the movie; nothing decoded ahead is kept.
    auto shown = record(item);
    player->pause();
    advance(1.0);
    ASSERT_TRUE(runUntil([&] { return openDescriptorsOn(clip) == 0; })) << "the paused item still holds its movie open";
    EXPECT_EQ(frameIndexOf(item.currentFrame()), 7);
    EXPECT_NEAR(item.currentTime().seconds(), 0.25, 0.002);

    // Played again, it goes on from the next frame.
    player->play();
    play(player, 0.125);
    EXPECT_EQ(frameIndexOf(item.currentFrame()), 11);
    EXPECT_EQ(shown->indexes, (std::vector<int>{8, 9, 10, 11}));
    EXPECT_EQ(item.droppedFrameCount(), 0);
}

// A held movie plays on when its file is deleted and another movie takes its name: paused long enough to let go of
// its readers, played again, and looped back to its start, it shows its own frames. A plain file asset reopens the
// name and finds the other movie.
TEST_F(PlayerTest, AHeldMoviePlaysOnWhenItsFileIsReplaced)
{
    const QString path = home() + QStringLiteral("/shown.mov");
    const QString other = syntheticClip({160, 120, 30, 1, 1.0, 0, false});
    ASSERT_TRUE(QFile::copy(indexedClip(QSize(160, 120), 30, 30, false), path));
    const auto player = readyPlayer(MovieAsset::heldFile(path));
    const auto plain = readyPlayer(MovieAsset::file(path));
    PlayerItem& item = *player->currentItem();
    player->play();
    play(player, 0.25);
    ASSERT_EQ(frameIndexOf(item.currentFrame()), 7);

    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(other, path));
    auto shown = record(item);
    player->pause();
    advance(1.0);
    player->play();
    play(player, 0.125);
    EXPECT_EQ(shown->indexes, (std::vector<int>{8, 9, 10, 11}));
    player->seekToTime(MediaTime::zero());
    play(player, 0.0625);
    EXPECT_EQ(frameIndexOf(item.currentFrame()), 1);
    EXPECT_EQ(item.status(), PlayerStatus::ReadyToPlay);

    plain->seekToTime(MediaTime::make(1, 2));
    plain->play();
    play(plain, 0.0625);
    EXPECT_NE(frameIndexOf(plain->currentItem()->currentFrame()), 16) << "the plain asset did not read the name again";
}

TEST_F(PlayerTest, OpensTheNextPassOfALongLoopOnlyInItsLastSecond)
{
    const QString clip = indexedClip(QSize(160, 120), 30, 30, false);
    const auto player = readyPlayer(loopedClip(11, false));
    PlayerItem& item = *player->currentItem();
    player->setActionAtItemEnd(Player::ActionAtItemEnd::None);
    player->play();
    play(player, 0.5);
    EXPECT_EQ(openDescriptorsOn(clip), 1) << "a second reader is open nine seconds before the end of the pass";

    // Near the end the next pass is read ahead, so the seek back to the start shows its first frame at once.
    const double end = item.duration().seconds();
    player->seekToTime(MediaTime::fromSeconds(end - 0.5, 600));
    play(player, 0.5);
    item.seekToTime(MediaTime::zero());
    EXPECT_EQ(frameIndexOf(item.currentFrame()), 0);
}

TEST_F(PlayerTest, ManyPlayingItemsShareAFewDecodeThreads)
{
    const int before = processThreadCount();
    std::vector<std::shared_ptr<Player>> players;
    for (int i = 0; i < 12; ++i) {
        players.push_back(readyPlayer(loopedClip(3, false)));
        players.back()->play();
    }
    int most = processThreadCount();
    for (int step = 0; step < 64; ++step) {
        ASSERT_TRUE(runUntil([&] {
            return std::all_of(players.begin(), players.end(), [](const auto& p) { return p->currentItem()->isBufferedAhead(1.0 / 32); });
        }));
        advance(1.0 / 64);
        most = std::max(most, processThreadCount());
    }
    for (const auto& player : players)
        EXPECT_GE(player->currentItem()->presentedFrameCount(), 29);
    // The decode threads, the poller of sound sinks and the thread that lets items go.
    EXPECT_LE(most - before, 6) << "threads while 12 items play";
}

TEST_F(PlayerTest, ScalesTheSoundByTheVolumeRampsOfItsMix)
{
    const auto player = readyPlayer(MovieAsset::file(indexedClip(QSize(160, 120), 30, 30, true)));
    PlayerItem& item = *player->currentItem();
    // Silent between 0.4 s and 0.6 s, fading over 0.06 s on either side.
    AudioMix mix;
    mix.addRamp(1, 0, MediaTime::make(34, 100), MediaTime::make(6, 100));
    mix.addRamp(0, 1, MediaTime::make(60, 100), MediaTime::make(6, 100));
    item.setAudioMix(mix);
    player->play();
    play(player, 0.9);
    // The decoder writes the sound on its own thread, a little ahead of the clock or just behind it.
    ASSERT_TRUE(runUntil([&] { return m_sound->count() >= std::int64_t(44100 * 0.9); }));
    const std::vector<std::int16_t> samples = m_sound->samples();

    const auto loudest = [&](double from, double to) {
        int peak = 0;
        for (auto i = std::size_t(from * 44100); i < std::size_t(to * 44100); ++i)
            peak = std::max(peak, std::abs(int(samples[i])));
        return peak;
    };
    EXPECT_GT(loudest(0.1, 0.3), 12000);
    EXPECT_LT(loudest(0.41, 0.59), 50);
    EXPECT_GT(loudest(0.37, 0.38), 3000);    // half-way down the ramp
    EXPECT_LT(loudest(0.37, 0.38), 12000);
    EXPECT_GT(loudest(0.7, 0.85), 12000);
}

TEST_F(PlayerTest, FailsOnAFileThatIsNoMovieAndOnNothingToPlay)
{
    const QString path = fixtureFolder() + QStringLiteral("/not-a-movie.mov");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><body>Not found</body></html>");
    file.close();
    int changes = 0;
    auto item = PlayerItem::make(MovieAsset::file(path));
    item->addObserver([&](PlayerItem::Change change) { changes += change == PlayerItem::Change::Status; });
    ASSERT_TRUE(runUntil([&] { return item->status() != PlayerStatus::Unknown; }));
    EXPECT_EQ(item->status(), PlayerStatus::Failed);
    EXPECT_TRUE(item->error());
    EXPECT_EQ(changes, 1);

    // Nothing to play (an empty composition) fails too, rather than ending and looping in no time.
    auto empty = PlayerItem::make(MovieAsset());
    ASSERT_TRUE(runUntil([&] { return empty->status() != PlayerStatus::Unknown; }));
    EXPECT_EQ(empty->status(), PlayerStatus::Failed);
}

TEST_F(PlayerTest, AMovieThatStopsDecodingPartWayFailsInsteadOfFreezing)
{
    // The first half of a movie whose index comes first: it opens and shows its first frames.
    QFile file(syntheticClip({160, 120, 30, 1, 1.0, 0, true}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    const QString path = fixtureFolder() + QStringLiteral("/cut-short.mov");
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(whole.left(whole.size() / 2));
    cut.close();

    auto player = readyPlayer(MovieAsset::file(path));
    auto item = player->currentItem();
    ASSERT_EQ(item->status(), PlayerStatus::ReadyToPlay);
    int changes = 0;
    item->addObserver([&](PlayerItem::Change change) { changes += change == PlayerItem::Change::Status; });
    player->play();
    for (int step = 0; step < 200 && item->status() != PlayerStatus::Failed; ++step) {
        ASSERT_TRUE(runUntil([&] { return item->isBufferedAhead(0.05) || item->status() == PlayerStatus::Failed; })) << step;
        advance(0.02);
    }
    EXPECT_EQ(item->status(), PlayerStatus::Failed);
    EXPECT_EQ(item->error().code, MediaError::Corrupt) << item->error().description.toStdString();
    EXPECT_EQ(changes, 1);
}

namespace {

// Holds the first thread other than the main one that logs a media message until released: a decoder caught in
// the middle of its work, outside any lock of its item.
struct HeldDecoder {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    bool releasedByWatchdog = false;
    QtMessageHandler previous = nullptr;
};

HeldDecoder& heldDecoder()
{
    static HeldDecoder state;
    return state;
}

void holdDecoderInItsMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    HeldDecoder& state = heldDecoder();
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
        std::unique_lock lock(state.mutex);
        if (!state.held) {
            state.held = true;
            state.changed.notify_all();
            state.changed.wait(lock, [&] { return state.released; });
        }
        return;
    }
    if (state.previous)
        state.previous(type, context, text);
}

}

TEST_F(PlayerTest, LettingAnItemGoNeverWaitsForItsDecoder)
{
    // A movie cut short: its decoder, reading on while the movie plays, logs the cut and is held there.
    QFile file(syntheticClip({160, 120, 30, 1, 1.0, 0, true}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString path = fixtureFolder() + QStringLiteral("/cut-short-held.mov");
    QFile cut(path);
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write(file.readAll().chopped(int(file.size() / 2)));
    cut.close();

    HeldDecoder& state = heldDecoder();
    state.held = state.released = state.releasedByWatchdog = false;
    QLoggingCategory::setFilterRules(QStringLiteral("kelmora.media.debug=true"));
    state.previous = qInstallMessageHandler(holdDecoderInItsMessage);
    // Only when the main thread waits for the held decoder: lets it go so that the test ends and fails.
    std::thread watchdog([&state] {
        std::unique_lock lock(state.mutex);
        if (!state.changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [&] { return state.released; })) {
            state.released = state.releasedByWatchdog = true;
            state.changed.notify_all();
        }
    });
    const auto release = [&] {
        {
            std::lock_guard lock(state.mutex);
            state.released = true;
        }
        state.changed.notify_all();
        watchdog.join();
        qInstallMessageHandler(state.previous);
        QLoggingCategory::setFilterRules({});
    };

    auto player = readyPlayer(MovieAsset::file(path));
    std::weak_ptr<PlayerItem> item = player->currentItem();
    player->play();
    const auto isHeld = [&] {
        std::lock_guard lock(state.mutex);
        return state.held;
    };
    for (int step = 0; step < 200 && !isHeld(); ++step) {
        if (!runUntil([&] { return isHeld() || item.lock()->isBufferedAhead(0.05); }))
            break;
        advance(0.02);
    }
    if (!isHeld()) {
        release();
        FAIL() << "the decoder logged nothing to be held in";
    }

    player.reset();
    const bool gone = item.expired();
    bool waited;
    {
        std::lock_guard lock(state.mutex);
        waited = state.releasedByWatchdog;
    }
    release();
    EXPECT_TRUE(gone);
    EXPECT_FALSE(waited) << "the main thread waited for the decoder of the item it let go";
}

TEST_F(PlayerTest, APausedLoopSoughtNearTheEndOfAPassShowsTheFrameOfThatTime)
{
    struct Case {
        double at;
        int index;   // the clip's frame on show there
    };
    // The 1 s clip played as it is, and looped in copies 0.94 s apart (each losing its frames 29 and part of 28).
    const struct {
        const char* name;
        MovieAsset asset;
        double passEnd;   // where the player was paused, the next pass being decoded
        std::vector<Case> cases;
    } assets[] = {
        {"the clip", MovieAsset::file(indexedClip(QSize(160, 120), 30, 30, true)), 0.99,
         {{0.999, 29}, {0.966, 28}, {0.967, 29}, {0.5, 15}, {0.001, 0}, {0.99, 29}}},
        {"the looped clip", loopedClip(4, true), 0.93,
         {{0.939, 28}, {0.94, 0}, {0.935, 28}, {0.941, 0}, {0.974, 1}, {0.93, 27}, {1.879, 28}, {1.88, 0}, {3.75, 27},
          {0.5, 15}, {3.759, 28}, {2.82, 0}}},
    };
    for (const auto& [name, assetOfCase, passEnd, cases] : assets) {
        SCOPED_TRACE(name);
        const auto& asset = assetOfCase;   // a structured binding cannot be captured by every compiler the project builds with
        const auto player = readyPlayer(asset);
        PlayerItem& item = *player->currentItem();
        ASSERT_EQ(item.status(), PlayerStatus::ReadyToPlay);
        std::vector<Frame> delivered;
        item.addFrameObserver([&](const FramePresentation& p) { delivered.push_back(p.frame); });
        player->play();
        play(player, passEnd);
        player->pause();
        // Waits for the frame of `c` and checks its picture; `after` seeks elsewhere first, without waiting.
        const auto seekTo = [&](const Case& c, std::optional<double> after) {
            SCOPED_TRACE(c.at);
            const MediaTime at = MediaTime::fromSeconds(c.at, 1000);
            const Frame expected = frameOfAssetAt(asset, at);
            ASSERT_EQ(frameIndexOf(expected), c.index);
            if (after)
                player->seekToTime(MediaTime::fromSeconds(*after, 1000));
            player->seekToTime(at);
            ASSERT_TRUE(runUntil([&] { return item.currentFrame() && item.currentFrame().time() == expected.time(); }))
                << "the frame of " << expected.time().seconds() << " s never showed";
            EXPECT_EQ(frameIndexOf(item.currentFrame()), c.index);
            EXPECT_NEAR(item.currentTime().seconds(), c.at, 1.0 / 600);   // the position is told in 1/600 s
            ASSERT_FALSE(delivered.empty());
            EXPECT_EQ(delivered.back().time(), expected.time());
            EXPECT_EQ(frameIndexOf(delivered.back()), c.index);
        };
        for (int round = 0; round < 4; ++round) {
            for (std::size_t i = 0; i < cases.size(); ++i) {
                seekTo(cases[i], std::nullopt);
                seekTo(cases[i], cases[(i + 1) % cases.size()].at);   // a seek overtaking one still opening
            }
        }
        EXPECT_EQ(player->rate(), 0.0f);
    }
}
