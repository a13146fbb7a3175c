#include "platform/media/FramePool.h"
#include "platform/media/MovieAsset.h"
#include "tests/support/MediaFixtures.h"

#include <gtest/gtest.h>

using namespace media;

namespace {

MediaTime t(int tenths) { return MediaTime::make(tenths, 10); }

// Segments as (file, source start, source end, start) in tenths of a second.
std::vector<std::array<int, 4>> layout(const MovieAsset& asset, const QString& a)
{
    std::vector<std::array<int, 4>> result;
    for (const MovieSegment& s : asset.segments())
        result.push_back({s.path == a ? 0 : 1, int(s.source.start.convertScale(10).value),
                          int(s.source.end().convertScale(10).value), int(s.start.convertScale(10).value)});
    return result;
}

}

TEST(MovieAsset, InsertsAndRemovesRangesOnItsTimeline)
{
    const QString a = syntheticClip({64, 48, 30, 1, 1.0, 0, false});
    const QString b = syntheticClip({64, 48, 30, 1, 0.5, 0, false});
    const MovieAsset fileA = MovieAsset::file(a);
    const MovieAsset fileB = MovieAsset::file(b);
    ASSERT_EQ(fileA.duration(), t(10));

    // Inserting into the middle of a segment splits it and moves its second half back.
    MovieAsset composition = fileA;
    ASSERT_TRUE(composition.insertTimeRange({t(1), t(3)}, fileB, t(4)));
    EXPECT_FALSE(composition.isFile());
    EXPECT_EQ(layout(composition, a), (std::vector<std::array<int, 4>>{{0, 0, 4, 0}, {1, 1, 4, 4}, {0, 4, 10, 7}}));
    EXPECT_EQ(composition.duration(), t(13));

    // A range reaching past the inserted movie's end only inserts what there is.
    ASSERT_TRUE(composition.insertTimeRange({t(3), t(9)}, fileB, t(13)));
    EXPECT_EQ(composition.duration(), t(15));

    // Removing across segments cuts both and closes the gap.
    composition.removeTimeRange({t(2), t(6)});
    EXPECT_EQ(layout(composition, a), (std::vector<std::array<int, 4>>{{0, 0, 2, 0}, {0, 5, 10, 2}, {1, 3, 5, 7}}));
    EXPECT_EQ(composition.duration(), t(9));

    // Nothing of the movie in the range, or a movie that cannot be read: nothing changes.
    EXPECT_FALSE(composition.insertTimeRange({t(20), t(3)}, fileB, t(0)));
    EXPECT_FALSE(composition.insertTimeRange({t(0), t(3)}, MovieAsset::file(QStringLiteral("/nonexistent.mov")), t(0)));
    EXPECT_EQ(composition.duration(), t(9));
    EXPECT_TRUE(MovieAsset().segments().empty());
    EXPECT_EQ(MovieAsset().duration(), MediaTime::zero());
}

TEST(FramePool, RecyclesBuffersOnceNoFrameHoldsThem)
{
    for (const auto memory : {FramePool::Memory::Pages, FramePool::Memory::Heap}) {
        SCOPED_TRACE(memory == FramePool::Memory::Pages ? "pages" : "heap");
        auto pool = std::make_unique<FramePool>(32, 16, 8, memory);
        const std::uint8_t* first = nullptr;
        const std::uint8_t* second = nullptr;
        {
            const Frame a = pool->acquire();
            const Frame b = pool->acquire();   // the first is in use: another buffer
            first = a.bits();
            second = b.bits();
            EXPECT_NE(first, second);
            EXPECT_EQ(a.stride() % 64, 0);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 64, 0u);
        }
        const Frame again = pool->acquire();
        EXPECT_TRUE(again.bits() == first || again.bits() == second);

        Frame survivor = pool->acquire();
        survivor.scanLine(15)[127] = 9;
        pool.reset();   // frames outlive their pool
        EXPECT_EQ(survivor.scanLine(15)[127], 9);
    }
}
