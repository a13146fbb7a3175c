/*
 * Tests BubbleSelectView with three fixture feeds served through the feed hooks. It checks rows,
 * separators, height and default selection, renders a screenshot, then checks tap handling with
 * the fade-out and how setFeeds moves the selection.
 */
#include "tests/feeds/FeedScreenFixtures.h"

#include "platform/kit/Label.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/feeds/BubbleSelectView.h"
#include "rezuraviziz/model/FeedInfo.h"
#include "tests/support/AppTest.h"
#include "tests/support/Tap.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Records every index the view reports.
struct RecordingBubbleDelegate final : BubbleSelectViewDelegate {
    std::vector<int> selections;
    void bubbleSelectView(BubbleSelectView&, int index) override { selections.push_back(index); }
};

class Bubble : public FeedScreenTest {
protected:
    void SetUp() override
    {
        FeedScreenTest::SetUp();
        for (const char* name : {"Trending", "Entertainment", "Pets"})
            feeds.push_back(FeedInfo::feedInfoWithDisplayName(QString::fromLatin1(name), QStringLiteral("/x.json")));
        FeedsHooks hooks = MivoFeedsHooks();
        // The hooks capture the fixture, so a later change to feeds or defaultFeed is seen at the
        // next call.
        hooks.customFeeds = [this] { return feeds; };
        hooks.defaultCustomFeed = [this] { return defaultFeed; };
        MivoSetFeedsHooks(hooks);
    }
    std::vector<std::shared_ptr<FeedInfo>> feeds;
    std::shared_ptr<FeedInfo> defaultFeed;
};

TEST_F(Bubble, ListsTheFeedsWithTheDefaultSelectedAndAnswersTaps)
{
    defaultFeed = feeds[1];
    auto bubble = BubbleSelectView::loadFromNib();
    auto delegate = std::make_shared<RecordingBubbleDelegate>();
    bubble->setDelegate(delegate);
    ASSERT_EQ(bubble->labels().size(), 3u);
    EXPECT_EQ(bubble->separatorImageViews().size(), 2u);
    EXPECT_EQ(bubble->selectedFeedIndex(), 1);
    // 42 per row plus 26: three rows give 152, and the one-row list at the end gives 68.
    EXPECT_DOUBLE_EQ(bubble->frame().height(), 3 * 42 + 26);
    EXPECT_EQ(bubble->selectedLabel()->textColor(), QColor(Qt::white));
    EXPECT_NE(bubble->labels()[0]->textColor(), QColor(Qt::white));
    bubble->layoutIfNeeded();
    EXPECT_DOUBLE_EQ(bubble->labels()[0]->frame().top(), 5);
    // The second row starts 42 below the first, the same step as in the height.
    EXPECT_DOUBLE_EQ(bubble->labels()[1]->frame().top(), 5 + 40 + 2);

    auto window = kit::Window::make(QRectF(0, 0, 200, 160));
    window->setBackgroundColor(QColor(60, 60, 60));
    window->addSubview(bubble);
    const QString dir = QDir::current().absoluteFilePath(QStringLiteral("screens"));
    QDir().mkpath(dir);
    // Written under screens/ in the working folder, to be looked at by eye.
    ASSERT_TRUE(window->renderToFile(dir + QStringLiteral("/BubbleSelectView.png")));

    // The selected line only hides the bubble; another one is reported, then the bubble fades out.
    tapCentreOf(*bubble->labels()[1]);
    EXPECT_TRUE(delegate->selections.empty());
    advance(0.5);
    EXPECT_TRUE(bubble->isHidden());
    // Shown and made opaque again so the second tap meets a visible bubble.
    bubble->setHidden(false);
    bubble->setAlpha(1);
    tapCentreOf(*bubble->labels()[2]);
    processEvents();
    EXPECT_EQ(delegate->selections, std::vector<int>({2}));
    advance(0.5);
    EXPECT_TRUE(bubble->isHidden());
    bubble->hideBubbleAnimated(true);   // already hidden: nothing
    EXPECT_TRUE(bubble->isHidden());

    // A new list moves the selection to the default feed; a list without it keeps the old index.
    std::vector<std::shared_ptr<FeedInfo>> moved{feeds[2], feeds[0], feeds[1]};
    bubble->setFeeds(moved);
    // The default feed now sits at index 2.
    EXPECT_EQ(bubble->selectedFeedIndex(), 2);
    bubble->setFeeds({feeds[0]});
    // Index 2 is kept though only one row exists, so no label is selected.
    EXPECT_EQ(bubble->selectedFeedIndex(), 2);
    EXPECT_EQ(bubble->selectedLabel(), nullptr);
    EXPECT_DOUBLE_EQ(bubble->frame().height(), 42 + 26);
}

}
