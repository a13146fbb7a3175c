#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "platform/media/PlayerItem.h"
#include "rezuraviziz/feeds/CinePlayer.h"
#include "rezuraviziz/model/Rezuraviziz.h"
#include "rezuraviziz/shell/IPhoneRootViewController.h"
#include "tests/app/WholeAppFixture.h"
#include "tests/support/Tap.h"

#include <QThreadPool>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace {

// The whole app, started as the program starts it, signed out, against the local service with its sample cines,
// with Qt's global pool (which Qt uses to scale images while the main thread waits) and the app's own pool each
// held to a few threads: the freeze of a small machine, where both were used up by tasks waiting for the main
// thread, and the cells that never started, show here.
class FeedPlaybackTest : public WholeAppTest, public testing::WithParamInterface<int> {
protected:
    FeedPlaybackTest() { serviceOptions.seed = true; }

    void SetUp() override
    {
        m_qtPoolThreads = QThreadPool::globalInstance()->maxThreadCount();
        QThreadPool::globalInstance()->setMaxThreadCount(GetParam());
        poolThreads.emplace("poolThreads", QString::number(GetParam()));
        audio.emplace("audioOutput", "null");
        WholeAppTest::SetUp();
    }

    void TearDown() override
    {
        WholeAppTest::TearDown();
        audio.reset();
        poolThreads.reset();
        QThreadPool::globalInstance()->setMaxThreadCount(m_qtPoolThreads);
    }

    int m_qtPoolThreads = 0;
    std::optional<ScopedSetting> poolThreads;
    std::optional<ScopedSetting> audio;
};

}

// Every cell on screen has its movie set up; the one chosen to be heard, nearest the middle, plays it.
TEST_P(FeedPlaybackTest, TheCellsOnScreenOfTheSignedOutIntroFeedSetUpTheirMoviesAndTheMiddleOnePlays)
{
    launch();
    ASSERT_TRUE(app->rootController());
    std::set<QString> played;
    std::size_t mostAtOnce = 0;
    for (int screenful = 0; screenful < 4; ++screenful) {
        SCOPED_TRACE(screenful);
        // The cines on screen come in and their movies download.
        ASSERT_TRUE(runUntil([&] {
            lookAtTheScreen();
            const auto views = visibleCineViews();
            if (views.empty())
                return false;
            for (const auto& view : views)
                if (!view->rezuraviziz() || !view->rezuraviziz()->isFinalMovieCachedLocally())
                    return false;
            return true;
        }, 120)) << "the intro feed did not show its cines" << describeScreen();

        // From then on each of them has its movie set up, and the card the feed lets play, the one whose cell is
        // nearest the middle, goes from frame to frame: on screen where its movie shows, else (its movie under the
        // bar, its texts in the middle) in the frames its player presents.
        const auto cells = visibleCineViews();
        std::map<const CinePlayer*, int> presentedAtFirst;
        EXPECT_TRUE(runUntil([&] {
            lookAtTheScreen();
            const auto visible = visibleCineViews();
            for (const auto& view : visible)
                if (!view->player())
                    return false;
            for (const auto& view : shownCineViews()) {
                if (!view->isReadyToPlay() || !view->player() || !view->playerItem())
                    continue;
                const int presented = view->playerItem()->presentedFrameCount();
                const int first = presentedAtFirst.emplace(view.get(), presented).first->second;
                const bool inSight = std::find(visible.begin(), visible.end(), view) != visible.end();
                if (inSight ? seen[view.get()].changes >= 3 : presented - first >= 3)
                    return true;
            }
            return false;
        })) << describeScreen();
        for (const auto& view : cells)
            played.insert(view->rezuraviziz()->objectId());
        mostAtOnce = std::max(mostAtOnce, cells.size());

        // A finger drags the feed up slowly until a new cine comes on screen, beside or instead of the one there,
        // holds still and lets go.
        std::set<QString> before;
        for (const auto& view : cells)
            before.insert(view->rezuraviziz()->objectId());
        QPointF at(160, 400);
        const kit::View* feed = cells.empty() ? nullptr : cells.front().get();
        while (feed && !dynamic_cast<const kit::TableView*>(feed))
            feed = feed->superview();
        ASSERT_TRUE(feed) << "the cines lie in no list";
        fingerDownOn(*feed, feed->convertPointFromView(at, nullptr), 1);
        const auto newCineShown = [&] {
            for (const auto& view : visibleCineViews())
                if (!before.count(view->rezuraviziz()->objectId()))
                    return true;
            return false;
        };
        while (at.y() > 60 && !newCineShown()) {
            at.ry() -= 10;
            advance(0.05);
            app->window()->touchMoved(1, at);
        }
        advance(0.5);
        app->window()->touchEnded(1, at);
        for (int i = 0; i < 120; ++i)
            lookAtTheScreen();   // the deceleration ends
        seen.clear();
    }
    EXPECT_GE(played.size(), 3u);
    EXPECT_GE(mostAtOnce, 2u) << "never two cines on screen at once";
}

INSTANTIATE_TEST_SUITE_P(PoolThreads, FeedPlaybackTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "Threads"; });
