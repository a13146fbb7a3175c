#include "service/ServiceStore.h"
#include "tests/service/StoreFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using service::FeedEntry;
using service::FeedKind;
using service::FeedQuery;
using service::Id;

// Every page of a user's home feed of `limit` entries, each asked for from the last one given, as the app pages.
std::vector<std::vector<FeedEntry>> homePages(service::ServiceStore& store, Id user, Id viewer, int limit)
{
    std::vector<std::vector<FeedEntry>> pages;
    FeedQuery query;
    query.kind = FeedKind::Home;
    query.userId = query.visibleTo = user;
    query.viewerId = viewer;
    query.limit = limit;
    for (;;) {
        std::vector<FeedEntry> page = store.feed(query);
        if (page.empty())
            return pages;
        query.uptoTline = page.back().tline;
        pages.push_back(std::move(page));
        if (pages.size() > 100) {
            ADD_FAILURE() << "the feed never ends";
            return pages;
        }
    }
}

// A home feed is the user's own posts and those of the people the user follows, newest first, each once, a whole
// page at a time: also past a person with more posts than a page, and for a user who follows themselves.
TEST_F(StoreOfTwo, AHomeFeedGivesEveryPostOnceInFullPagesWhateverEachPersonPosted)
{
    const Id cy = newUser(*store, "Cy"), dee = newUser(*store, "Dee");
    std::vector<Id> made;
    for (int i = 0; i < 9; ++i)
        made.push_back(publish(*store, bo));
    made.push_back(publish(*store, ada));
    made.push_back(publish(*store, ada, true));   // her own private cine shows to her
    made.push_back(publish(*store, cy));
    made.push_back(publish(*store, bo, true));    // Bo's private one does not
    made.push_back(publish(*store, dee));         // nor does anything of someone Ada does not follow
    for (int i = 0; i < 4; ++i)
        made.push_back(publish(*store, cy));
    ASSERT_EQ(store->repost(made[0], cy, true), service::Outcome::Done);
    ASSERT_EQ(store->repost(made[13], bo, true), service::Outcome::Done);   // Dee's, reposted by someone Ada follows
    for (const Id followed : {bo, cy, ada})
        ASSERT_EQ(store->follow(ada, followed), service::Outcome::Done);

    const std::string sql = "SELECT id FROM posts WHERE user_id IN (" + std::to_string(ada) + ", " + std::to_string(bo) +
                            ", " + std::to_string(cy) + ") AND (private = 0 OR (user_id = " + std::to_string(ada) +
                            " AND is_repost = 0)) ORDER BY id DESC";
    const std::vector<Id> expected = idsRead(path, sql);
    ASSERT_EQ(expected.size(), 18u);
    for (const int limit : {1, 3, 4, 40}) {
        SCOPED_TRACE("pages of " + std::to_string(limit));
        std::vector<Id> tlines;
        const auto pages = homePages(*store, ada, ada, limit);
        for (size_t i = 0; i < pages.size(); ++i) {
            if (i + 1 < pages.size())
                EXPECT_EQ(pages[i].size(), size_t(limit)) << "page " << i;
            for (const FeedEntry& entry : pages[i])
                tlines.push_back(entry.tline);
        }
        EXPECT_EQ(tlines, expected);
    }
}

// The viewer's flags in a feed: a viewer who reposted a cine sees it reposted (and liked where liked), and once the
// repost is undone, nothing is shown reposted any more.
TEST_F(StoreOfTwo, AFeedShowsWhatTheViewerLikedAndRepostedAsItIsNow)
{
    const Id first = publish(*store, ada), second = publish(*store, ada);
    ASSERT_EQ(store->follow(bo, ada), service::Outcome::Done);
    const auto flags = [&](Id viewer) {
        std::vector<std::pair<bool, bool>> shown;
        const auto pages = homePages(*store, ada, viewer, 40);
        for (const FeedEntry& entry : pages.at(0))
            shown.emplace_back(entry.cine.likedByViewer, entry.cine.repostedByViewer);
        return shown;
    };
    using Flags = std::vector<std::pair<bool, bool>>;
    EXPECT_EQ(flags(bo), (Flags{{false, false}, {false, false}}));
    ASSERT_EQ(store->repost(first, bo, true), service::Outcome::Done);
    ASSERT_EQ(store->like(second, bo, true), service::Outcome::Done);
    EXPECT_EQ(flags(bo), (Flags{{true, false}, {false, true}}));
    EXPECT_EQ(flags(ada), (Flags{{false, false}, {false, false}}));
    ASSERT_EQ(store->repost(first, bo, false), service::Outcome::Done);
    EXPECT_EQ(flags(bo), (Flags{{true, false}, {false, false}}));
}

}
