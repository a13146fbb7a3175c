#include "service/MovieGif.h"
#include "tests/support/AppTest.h"
#include "tests/support/WaitLimit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using service::GifQueue;

// Stands for the GIF maker: notes each movie it is given and holds it until the test lets the makers go.
class HeldMaker {
public:
    GifQueue::Maker maker()
    {
        return [this](service::Id, const std::string& movie) {
            std::unique_lock lock(m_mutex);
            m_taken.push_back(movie);
            ++m_making;
            m_changed.notify_all();
            m_changed.wait(lock, [&] { return m_open; });
            --m_making;
            return service::MovieWork::Made{true, false, 0};
        };
    }
    // Waits until `count` movies are being made at once; false when that does not happen within the wait limit.
    bool waitUntilMaking(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [&] { return m_making == count; });
    }
    void letGo()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // The movies given to the makers so far, in the order they were taken.
    std::vector<std::string> taken() const
    {
        std::lock_guard lock(m_mutex);
        return m_taken;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_taken;
    int m_making = 0;
    bool m_open = false;
};

constexpr service::Id ada = 1, ben = 2, cy = 3;

// Waits until the queue has made every GIF queued; false (and a test failure saying so) when the wait limit passes
// first.
[[nodiscard]] bool madeAll(GifQueue& queue)
{
    if (queue.waitUntilIdle(std::chrono::milliseconds(waitLimitMs)))
        return true;
    ADD_FAILURE() << "waited " << waitLimitSeconds << " s for the GIF queue to make every GIF queued";
    return false;
}

// People's GIFs are made in turn, one movie each: a person who queued many delays another's first only by the one
// being made when it came.
TEST(ServiceGifQueue, MakesEachPersonsMoviesInTurn)
{
    HeldMaker held;
    GifQueue queue("/nonexistent", held.maker(), 1);
    queue.add(ada, "a1.mov");
    ASSERT_TRUE(held.waitUntilMaking(1));
    for (const char* movie : {"a2.mov", "a3.mov", "a4.mov"})
        queue.add(ada, movie);
    queue.add(ben, "b1.mov");
    queue.add(ben, "b2.mov");
    queue.add(ada, "a2.mov");   // already waiting: made once
    queue.add(cy, "c1.mov");
    held.letGo();
    ASSERT_TRUE(madeAll(queue));
    EXPECT_EQ(held.taken(),
              (std::vector<std::string>{"a1.mov", "b1.mov", "c1.mov", "a2.mov", "b2.mov", "a3.mov", "a4.mov"}));
}

// Charges each person the processor seconds their movie work took.
void charge(service::MovieTurns& turns, const std::map<service::Id, double>& costs)
{
    for (const auto& [person, seconds] : costs) {
        ASSERT_TRUE(turns.begin(person, service::MovieTurns::Kind::Check));
        turns.end(person, seconds);
    }
}

// The creators whose movies have lately cost the least go first, however long the others have waited: one who has
// uploaded much waits behind one who has uploaded little.
TEST(ServiceGifQueue, MakesTheGifsOfThoseWhoseMoviesCostLeastFirst)
{
    service::MovieTurns turns(2);
    charge(turns, {{ada, 5.0}, {cy, 1.0}});
    HeldMaker held;
    GifQueue queue("/nonexistent", held.maker(), 1, &turns);
    queue.add(ada, "a1.mov");
    ASSERT_TRUE(held.waitUntilMaking(1));
    queue.add(ada, "a2.mov");
    queue.add(cy, "c1.mov");
    queue.add(ben, "b1.mov");
    held.letGo();
    ASSERT_TRUE(madeAll(queue));
    EXPECT_EQ(held.taken(), (std::vector<std::string>{"a1.mov", "b1.mov", "c1.mov", "a2.mov"}));
}

// GIFs and the checks of uploads share the turns of movie work by the same rule: the check of someone whose movies
// have cost more waits behind another person's GIF, which takes the turn that comes free first.
TEST(ServiceGifQueue, ACostlierPersonsCheckWaitsBehindAnotherPersonsGif)
{
    service::MovieTurns turns(1);
    charge(turns, {{ada, 5.0}});
    HeldMaker held;
    GifQueue queue("/nonexistent", held.maker(), 1, &turns);
    ASSERT_TRUE(turns.begin(ada, service::MovieTurns::Kind::Check));
    queue.add(ben, "b1.mov");
    ASSERT_TRUE(runUntil([&] { return turns.offeredGif() == ben; }));
    auto adasNextCheck = std::async(std::launch::async, [&] { return turns.begin(ada, service::MovieTurns::Kind::Check); });
    ASSERT_TRUE(runUntil([&] { return turns.waiting() == 1; }));

    turns.end(ada, 1.0);
    ASSERT_TRUE(held.waitUntilMaking(1));
    EXPECT_EQ(held.taken(), std::vector<std::string>{"b1.mov"});
    EXPECT_EQ(turns.waiting(), 1) << "Ada's check took a turn beside Ben's GIF";
    held.letGo();
    EXPECT_TRUE(adasNextCheck.get());
    turns.end(ada, 0);
}

// The turn kept for small movies is taken by the next small movie's GIF while every other turn makes a large one's:
// Ben's cine of the app's size is made beside Ada's large movie, before Cy's large one that waits and costs less.
TEST(ServiceGifQueue, ASmallMoviesGifIsMadeBesideALargeOnesInTheTurnKeptForIt)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdString();
    for (const char* name : {"a1.mov", "a2.mov", "c1.mov"}) {
        std::ofstream(folder / name) << "x";
        std::filesystem::resize_file(folder / name, std::uintmax_t(service::kSmallMovieBytes) + 1);
    }
    std::ofstream(folder / "b1.mov") << "a movie of the app's size";
    service::MovieTurns turns(1);
    charge(turns, {{ben, 2.0}});
    HeldMaker held;
    GifQueue queue(folder.string(), held.maker(), 2, &turns);
    queue.add(ada, "a1.mov");
    ASSERT_TRUE(held.waitUntilMaking(1));
    queue.add(ada, "a2.mov");
    queue.add(cy, "c1.mov");
    queue.add(ben, "b1.mov");
    ASSERT_TRUE(held.waitUntilMaking(2));
    EXPECT_EQ(held.taken(), (std::vector<std::string>{"a1.mov", "b1.mov"}));
    held.letGo();
    ASSERT_TRUE(madeAll(queue));
    EXPECT_EQ(held.taken(), (std::vector<std::string>{"a1.mov", "b1.mov", "c1.mov", "a2.mov"}));
}

// Two makers work at once, never on two movies of one person: while one of Ada's is being made, Ben's is made
// beside it, not her next. The GIFs of hers in hand are those waiting and the one being made.
TEST(ServiceGifQueue, NeverMakesTwoOfOnePersonsMoviesAtOnce)
{
    HeldMaker held;
    GifQueue queue("/nonexistent", held.maker(), 2);
    queue.add(ada, "a1.mov");
    ASSERT_TRUE(held.waitUntilMaking(1));
    queue.add(ada, "a2.mov");
    queue.add(ben, "b1.mov");
    ASSERT_TRUE(held.waitUntilMaking(2));
    const std::vector<std::string> first = held.taken();
    EXPECT_EQ(std::set<std::string>(first.begin(), first.end()), (std::set<std::string>{"a1.mov", "b1.mov"}));
    EXPECT_EQ(queue.inHand(ada), 2);
    EXPECT_EQ(queue.inHand(ben), 1);
    EXPECT_EQ(queue.inHand(cy), 0);
    held.letGo();
    ASSERT_TRUE(madeAll(queue));
    EXPECT_EQ(held.taken().size(), 3u);
    EXPECT_EQ(held.taken().back(), "a2.mov");
    EXPECT_EQ(queue.inHand(ada), 0);
}

// At start the GIFs that stored movies lack are queued by their creators, each one's oldest first, and made in turn;
// movies no cine holds and GIFs or stills without their movie are removed.
TEST(ServiceGifQueue, AtStartMakesWhatStoredMoviesLackInTurn)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path folder = dir.path().toStdString();
    const auto now = std::filesystem::file_time_type::clock::now();
    int age = 10;
    for (const char* name : {"a-old.mov", "b-old.mov", "a-new.mov", "b-half.mov", "b-half.gif", "a-made.mov",
                             "a-made.gif", "a-made.jpg", "stray.mov", "gone.gif"}) {
        std::ofstream(folder / name) << "x";
        std::filesystem::last_write_time(folder / name, now - std::chrono::minutes(age--));
    }
    HeldMaker held;
    held.letGo();
    {
        GifQueue queue(folder.string(), held.maker(), 1);
        queue.recover({{"a-old.mov", ada}, {"a-new.mov", ada}, {"a-made.mov", ada}, {"b-old.mov", ben}, {"b-half.mov", ben}});
        ASSERT_TRUE(madeAll(queue));
    }
    EXPECT_EQ(held.taken(), (std::vector<std::string>{"a-old.mov", "b-old.mov", "a-new.mov", "b-half.mov"}));
    EXPECT_FALSE(std::filesystem::exists(folder / "stray.mov"));
    EXPECT_FALSE(std::filesystem::exists(folder / "gone.gif"));
    EXPECT_TRUE(std::filesystem::exists(folder / "a-made.gif"));
}


// A checked movie is handed to its keeper, with the picture its check found, once its GIF and still are made, or
// refused with the reason once no GIF can be made of it; one that could not be made now (the movie program not
// running) is made again later and handed over then, as is one its keeper could not keep at once. A movie its cine
// holds already is never handed over.
TEST(ServiceGifQueue, HandsACheckedMovieToItsKeeperOnceItsGifIsMadeOrNoneCanBe)
{
    using Made = service::MovieWork::Made;
    const Made made{true, false, 0}, refused{false, false, 0, true, false, "unreadable"}, notNow{false, false, 0};
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::vector<Made>> results = {
        {"made.mov", {made}}, {"none.mov", {refused}}, {"later.mov", {notNow, made}}, {"busy.mov", {made, made}},
        {"attached.mov", {made}}};
    std::map<std::string, int> makes;
    std::vector<std::string> handed;
    bool busyOnce = true;
    const auto maker = [&](service::Id, const std::string& movie) {
        std::lock_guard lock(mutex);
        const int turn = makes[movie]++;
        return turn < int(results[movie].size()) ? results[movie][size_t(turn)] : made;
    };
    const auto keeper = [&](service::Id, const std::string& movie, QSize picture, const std::string& refusal) {
        std::lock_guard lock(mutex);
        handed.push_back(movie + (refusal.empty() ? " made " : " " + refusal + " ") + std::to_string(picture.width()));
        changed.notify_all();
        return movie != "busy.mov" || !std::exchange(busyOnce, false);
    };
    GifQueue queue("/nonexistent", maker, 1, nullptr, keeper);
    for (const char* movie : {"made.mov", "none.mov", "later.mov", "busy.mov"})
        queue.add(ada, movie, QSize(640, 480));
    queue.add(ben, "attached.mov");

    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::milliseconds(waitLimitMs), [&] { return handed.size() >= 5; }));
    lock.unlock();
    ASSERT_TRUE(madeAll(queue));
    lock.lock();
    std::sort(handed.begin(), handed.end());
    EXPECT_EQ(handed, (std::vector<std::string>{"busy.mov made 640", "busy.mov made 640", "later.mov made 640",
                                                "made.mov made 640", "none.mov unreadable 640"}));
    EXPECT_EQ(makes, (std::map<std::string, int>{{"attached.mov", 1}, {"busy.mov", 2}, {"later.mov", 2}, {"made.mov", 1},
                                                 {"none.mov", 1}}));
}

// A GIF is expected later the more GIFs go before it: its creator's own, made one at a time after the one being made,
// and those of others that the makers take in turn; a movie not in the queue as if it came now.
TEST(ServiceGifQueue, ExpectsAGifLaterTheMoreGifsGoBeforeIt)
{
    HeldMaker held;
    GifQueue queue("/nonexistent", held.maker(), 1);
    queue.add(ada, "a1.mov");
    ASSERT_TRUE(held.waitUntilMaking(1));
    for (const char* movie : {"a2.mov", "a3.mov"})
        queue.add(ada, movie);
    queue.add(ben, "b1.mov");
    // Asked in the order they are compared: what is left of the GIF being made only grows once it has taken longer
    // than GIFs take.
    const double a1 = queue.expectedEnd(ada, "a1.mov"), b1 = queue.expectedEnd(ben, "b1.mov"),
                 a2 = queue.expectedEnd(ada, "a2.mov"), a3 = queue.expectedEnd(ada, "a3.mov"),
                 next = queue.expectedEnd(ada, "a4.mov");
    EXPECT_GT(a1, 0);
    EXPECT_LT(a1, a2);
    EXPECT_LT(a2, a3);
    EXPECT_LT(a3, next);
    EXPECT_GT(b1, a1) << "Ben's waits for the maker Ada's holds";
    EXPECT_LT(b1, a3) << "Ben's goes before Ada's third";
    held.letGo();
    ASSERT_TRUE(madeAll(queue));
}

// A GIF being made is expected when GIFs lately take: what is left of that while it runs, and once it has run past it
// (the machine busier than it was) a short step at a time, never as long again as it has taken, so that a caller
// told the wait asks again within a few seconds of its end; the GIF after it waits for it in those steps too. Timed on
// the queue's own clock, which the test moves.
TEST(ServiceGifQueue, ExpectsAGifThatRunsPastItsEstimateInShortSteps)
{
    std::mutex clockMutex;
    GifQueue::Clock::time_point now{std::chrono::hours(1)};
    const auto advance = [&](double seconds) {
        std::lock_guard lock(clockMutex);
        now += std::chrono::duration_cast<GifQueue::Clock::duration>(std::chrono::duration<double>(seconds));
    };
    HeldMaker held;
    const GifQueue::Maker heldMaker = held.maker();
    // The first GIF takes 20 s: what GIFs are expected to take from then on.
    const auto maker = [&](service::Id creator, const std::string& movie) {
        if (movie != "timed.mov")
            return heldMaker(creator, movie);
        advance(20);
        return service::MovieWork::Made{true, false, 0};
    };
    GifQueue queue("/nonexistent", maker, 1, nullptr, {}, [&] {
        std::lock_guard lock(clockMutex);
        return now;
    });
    queue.add(ada, "timed.mov");
    ASSERT_TRUE(madeAll(queue));
    queue.add(ada, "a1.mov");
    ASSERT_TRUE(held.waitUntilMaking(1));
    queue.add(ada, "a2.mov");

    struct Case {
        double spent;   // of a1's making
        double a1, a2;  // their expected ends, in seconds from then
    };
    const Case cases[] = {
        {0, 20, 40}, {15, 5, 25}, {19.5, 0.5, 20.5}, {20, 2, 22}, {21, 2, 22}, {46, 2, 22}, {80, 2, 22}, {300, 2, 22},
    };
    double spent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spent);
        advance(c.spent - spent);
        spent = c.spent;
        EXPECT_NEAR(queue.expectedEnd(ada, "a1.mov"), c.a1, 1e-6);
        EXPECT_NEAR(queue.expectedEnd(ada, "a2.mov"), c.a2, 1e-6);
    }
    held.letGo();
    ASSERT_TRUE(madeAll(queue));
}

// Movie work is asked about again at each wait told: the first asked after it ends comes within a few seconds of its
// end, whether it ends much sooner than foretold, at its estimate, or (the machine busier) long after it. A long wait
// is told in parts; a short one whole.
TEST(ServiceMovieEstimate, AWorkAskedAboutAtEachWaitToldIsSeenSoonAfterItEnds)
{
    const double expected = 60;
    for (const double ends : {5.0, 30.0, 48.0, 59.5, 60.0, 61.0, 75.0, 200.0}) {
        SCOPED_TRACE(ends);
        double asked = 0;
        int asks = 0;
        while (asked < ends && asks < 1000) {
            asked += service::toldWait(service::expectedLeft(expected, asked));
            ++asks;
        }
        EXPECT_GE(asked, ends);
        EXPECT_LE(asked - ends, 4.0);
    }
    EXPECT_DOUBLE_EQ(service::toldWait(1.5), 1.5);
    EXPECT_DOUBLE_EQ(service::toldWait(2), 2);
    EXPECT_DOUBLE_EQ(service::toldWait(32), 4);
}

}
