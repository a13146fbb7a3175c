/*
 * Tests TableView against Rows, one object serving as both data source and delegate. Rows hands
 * out cells named by text from its sections, takes heights from heightOf, and records every cell
 * it must make, each selection and deletion, and the scroll events it hears. The fixture fills a
 * 320 by 480 window with the table. Each test sets rows->sections, and any header, footer or
 * onMade hook, before attach connects Rows and lays out cells. Tests then drive touches, taps,
 * drags, wheel turns, keys and the test clock, and check geometry, reuse, event order, batch
 * updates, editing, refresh and offsets as content shrinks.
 */
#include "platform/kit/Button.h"
#include "platform/kit/LoadMoreView.h"
#include "platform/kit/PullToRefreshView.h"
#include "platform/kit/SwipeGestureRecognizer.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TextField.h"
#include "platform/kit/Window.h"
#include "tests/platform/kit/Drag.h"
#include "tests/support/AppTest.h"

#include <QStringList>

#include <map>
#include <set>

using kit::IndexPath;
using kit::TableView;
using kit::TableViewCell;

namespace {

// Rows named by text, in sections; row heights from a function of the row's text.
class Rows final : public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    // One list of row texts per section, looked up as sections[section][row]. A row's text also
    // decides its height and whether it is editable.
    std::vector<QStringList> sections;
    // Every row is 44 points unless a test replaces this.
    std::function<double(const QString&)> heightOf = [](const QString&) { return 44.0; };
    // QStringList::value gives an empty title for a section past the list's end.
    QStringList headerTitles;
    // Only cells Rows had to create land here. Its size therefore counts allocations, and
    // membership shows that a cell came from this data source.
    std::set<const TableViewCell*> made;
    // Runs once per created cell and never for a dequeued one, so per-cell subviews or recognisers
    // are added only once.
    std::function<void(TableViewCell&)> onMade;
    std::vector<IndexPath> selected;
    QStringList events;

    int numberOfSectionsInTableView(TableView&) override { return int(sections.size()); }
    int numberOfRowsInSection(TableView&, int section) override { return int(sections[size_t(section)].size()); }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override
    {
        // A pooled cell comes back with its old subviews and text; only a new one is recorded and
        // passed to onMade.
        auto cell = table.dequeueReusableCellWithIdentifier(QStringLiteral("Row"));
        if (!cell) {
            cell = TableViewCell::make(TableViewCell::Style::Default, QStringLiteral("Row"));
            made.insert(cell.get());
            if (onMade)
                onMade(*cell);
        }
        // The text is set on every call, so a reused cell shows the row it is now handed.
        cell->textLabel().setText(sections[size_t(path.section)][path.row]);
        return cell;
    }
    QString titleForHeaderInSection(TableView&, int section) override { return headerTitles.value(section); }
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& path) override
    {
        return heightOf(sections[size_t(path.section)][path.row]);
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& path) override { selected.push_back(path); }

    std::set<QString> editable;
    QStringList deleted;
    std::optional<bool> canEditRowAtIndexPath(TableView&, const IndexPath& path) override
    {
        // A row is editable exactly when its text is in editable, so the optional here always
        // holds a value.
        return editable.count(sections[size_t(path.section)][path.row]) > 0;
    }
    void commitEditingStyle(TableView& table, kit::TableViewCellEditingStyle style, const IndexPath& path) override
    {
        // Only deletion is handled; any other style leaves the data and the table alone.
        if (style != kit::TableViewCellEditingStyle::Delete)
            return;
        // The row leaves the data before deleteRowsAtIndexPaths, so the counts the table asks for
        // afterwards already match the deletion.
        deleted << sections[size_t(path.section)].takeAt(path.row);
        table.deleteRowsAtIndexPaths({path}, TableView::RowAnimation::Automatic);
    }

    void scrollViewDidScroll(kit::ScrollView&) override
    {
        // Consecutive scroll callbacks collapse into one "scroll", so expected lists do not depend
        // on how many frames moved.
        if (events.isEmpty() || events.last() != "scroll")
            events << "scroll";
    }
    void scrollViewWillBeginDragging(kit::ScrollView&) override { events << "willBeginDragging"; }
    void scrollViewDidEndDragging(kit::ScrollView&, bool decelerate) override
    {
        // The decelerate flag is folded into the text, so the lists show whether a drag ended in a
        // throw.
        events << (decelerate ? "didEndDragging(decelerate)" : "didEndDragging");
    }
    void scrollViewWillBeginDecelerating(kit::ScrollView&) override { events << "willBeginDecelerating"; }
    void scrollViewDidEndDecelerating(kit::ScrollView&) override { events << "didEndDecelerating"; }
    void scrollViewDidEndScrollingAnimation(kit::ScrollView&) override { events << "didEndScrollingAnimation"; }
    void scrollViewDidScrollToTop(kit::ScrollView&) override { events << "didScrollToTop"; }
};

// numbered("row ", 3) gives "row 0", "row 1", "row 2"; most tests take their row texts from here.
QStringList numbered(const QString& prefix, int count)
{
    QStringList rows;
    for (int i = 0; i < count; ++i)
        rows << prefix + QString::number(i);
    return rows;
}

class TableViewTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        // The table fills the whole 320 by 480 window, so 480 points of rows are in sight at
        // offset 0.
        window = kit::Window::make({0, 0, 320, 480});
        table = TableView::make({0, 0, 320, 480});
        rows = std::make_shared<Rows>();
        window->addSubview(table);
    }

    void attach()
    {
        // Rows is connected only after its sections are filled, and layoutIfNeeded makes the first
        // screen of cells at once, so tests can count and inspect them right away.
        table->setDataSource(rows);
        table->setDelegate(rows);
        window->layoutIfNeeded();
    }

    QStringList visibleTexts()
    {
        QStringList texts;
        for (const auto& cell : table->visibleCells())
            texts << cell->textLabel().text();
        return texts;
    }

    // Goes through the shared drag helper, advancing the test clock between steps so the table
    // sees a velocity.
    void drag(const QPointF& from, const QPointF& to, double seconds = 0.1, int steps = 6)
    {
        ::drag(*window, [this](double s) { advance(s); }, from, to, seconds, steps);
    }

    void type(const QString& text)
    {
        for (const QChar c : text) {
            // Each character goes as its own key press with key code 0, carrying only its text.
            QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            window->sendKey(event);
        }
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Rows> rows;
};

}

TEST_F(TableViewTest, CellsScrolledAwayAreHandedOutAgain)
{
    rows->sections = {numbered("row ", 200)};
    attach();
    const size_t firstScreen = rows->made.size();
    EXPECT_EQ(firstScreen, 11u);   // 480 / 44 rows in sight

    for (int step = 1; step <= 40; ++step) {
        table->setContentOffset({0, step * 100.0});
        window->layoutIfNeeded();
    }
    // Every row passed through a dozen cells at most: those leaving sight came back from the pool.
    EXPECT_LE(rows->made.size(), firstScreen + 1);
    for (const auto& cell : table->visibleCells())
        EXPECT_TRUE(rows->made.count(cell.get()));

    // A shorter table needs fewer cells: the rest wait in the pool.
    table->setFrame({0, 0, 320, 100});
    window->layoutIfNeeded();
    auto spare = table->dequeueReusableCellWithIdentifier("Row");
    ASSERT_TRUE(spare);
    EXPECT_TRUE(rows->made.count(spare.get()));
    EXPECT_FALSE(spare->superview());
    // Dequeuing goes by identifier, and nothing was ever made as "Other".
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Other"), nullptr);
}

TEST_F(TableViewTest, TheRowsInSightFollowTheOffsetOverRowsOfMixedHeights)
{
    // Heights 30, 60, 90 by turn: each group of three rows is 180 points.
    rows->sections = {numbered("", 300)};
    // Row n is 30 × (n % 3 + 1) points high. For example, rows 9, 10 and 11 span 540 to 570, 570
    // to 630 and 630 to 720.
    rows->heightOf = [](const QString& text) { return 30.0 * (text.toInt() % 3 + 1); };
    attach();
    struct Case { double offset; int first; int last; };
    const Case cases[] = {
        {0, 0, 8},          // 0..480: rows 0-8 (row 8 starts at 420)
        {180, 3, 11},       // starts exactly at row 3
        {200, 3, 11},       // row 3 ends at 210, row 11 starts at 630 < 680
        {1791, 29, 38},     // row 29 spans 1770..1800
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        table->setContentOffset({0, c.offset});
        const auto paths = table->indexPathsForVisibleRows();
        ASSERT_FALSE(paths.empty());
        EXPECT_EQ(paths.front(), IndexPath::forRow(c.first, 0));
        EXPECT_EQ(paths.back(), IndexPath::forRow(c.last, 0));
        // Visible rows are contiguous, so their count is last − first + 1.
        EXPECT_EQ(int(paths.size()), c.last - c.first + 1);
        const auto first = table->cellForRowAtIndexPath(paths.front());
        ASSERT_TRUE(first);
        EXPECT_EQ(first->frame(), table->rectForRowAtIndexPath(paths.front()));
        EXPECT_EQ(first->textLabel().text(), QString::number(c.first));
    }
    // 300 rows make 100 groups of 180 points, 18000 in all.
    EXPECT_EQ(table->contentSize().height(), 100 * 180.0);
    // Rows 3 and 4 span 180 to 210 and 210 to 240, so y 215 falls in row 4.
    EXPECT_EQ(table->indexPathForRowAtPoint({10, 215}), IndexPath::forRow(4, 0));

    // Row 10 spans 570..630.
    using Position = TableView::ScrollPosition;
    struct Scroll { Position position; double from; double offset; };
    // Top puts row 10's top, 570, at the view's top. Middle centres its middle, 600, in the
    // 480-point view, giving 360, and Bottom puts its bottom, 630, at the view's bottom, giving
    // 150. None moves only as far as needed: from 0 the row lies below sight (150), from 1000
    // above it (570), and from 500 the view spans 500 to 980 and already holds it, so the offset
    // stays.
    const Scroll scrolls[] = {
        {Position::Top, 0, 570}, {Position::Middle, 0, 600 - 240}, {Position::Bottom, 0, 630 - 480},
        {Position::None, 0, 630 - 480}, {Position::None, 1000, 570}, {Position::None, 500, 500},
    };
    for (const Scroll& s : scrolls) {
        table->setContentOffset({0, s.from});
        table->scrollToRowAtIndexPath(IndexPath::forRow(10, 0), s.position, false);
        EXPECT_EQ(table->contentOffset().y(), s.offset) << int(s.position) << " from " << s.from;
    }
}

TEST_F(TableViewTest, SectionsHeadersAndTheTableHeaderViewStackInOrder)
{
    rows->sections = {numbered("a", 3), numbered("b", 2)};
    rows->headerTitles = {"First", "Second"};
    auto header = kit::View::make({0, 0, 320, 100});
    table->setTableHeaderView(header);
    attach();
    // The table header takes the first 100 points, each section header 22 and each row 44, stacked
    // in order. The second section's header therefore starts after three rows, at 122 + 132 = 254.
    EXPECT_EQ(table->rectForHeaderInSection(0), QRectF(0, 100, 320, 22));
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath::forRow(0, 0)), QRectF(0, 122, 320, 44));
    EXPECT_EQ(table->rectForHeaderInSection(1), QRectF(0, 122 + 3 * 44, 320, 22));
    EXPECT_EQ(table->rectForRowAtIndexPath(IndexPath::forRow(1, 1)), QRectF(0, 122 + 3 * 44 + 22 + 44, 320, 44));
    // 100 + 2 × 22 + 5 × 44 = 364.
    EXPECT_EQ(table->contentSize().height(), 100 + 2 * 22 + 5 * 44.0);
    EXPECT_EQ(header->frame(), QRectF(0, 0, 320, 100));
}

TEST_F(TableViewTest, ADragThatIsThrownReportsItsPhasesInOrderOnTheClock)
{
    rows->sections = {numbered("row ", 200)};
    attach();
    // 200 points in 0.1 seconds is fast enough that the content keeps moving after the finger
    // lifts.
    drag({160, 400}, {160, 200}, 0.1);
    const double released = table->contentOffset().y();
    EXPECT_GT(released, 150);
    EXPECT_TRUE(table->isDecelerating());
    advance(0.5);
    EXPECT_GT(table->contentOffset().y(), released + 100);   // still moving after the finger left
    advance(5);
    EXPECT_FALSE(table->isDecelerating());
    // The phases come in order: the drag starts, it scrolls, it ends saying it will decelerate,
    // the deceleration scrolls on, and then it ends.
    EXPECT_EQ(rows->events, (QStringList{"willBeginDragging", "scroll", "didEndDragging(decelerate)",
                                         "willBeginDecelerating", "scroll", "didEndDecelerating"}));

    // A slow drag that stops before lifting does not decelerate.
    rows->events.clear();
    window->touchBegan(0, {160, 300});
    advance(0.05);
    window->touchMoved(0, {160, 250});
    advance(0.05);
    window->touchMoved(0, {160, 240});
    advance(0.3);
    // After a 0.3-second pause, a move to the same point leaves no speed at the lift, so the drag
    // ends without deceleration.
    window->touchMoved(0, {160, 240});
    window->touchEnded(0, {160, 240});
    EXPECT_EQ(rows->events, (QStringList{"willBeginDragging", "scroll", "didEndDragging"}));
}

TEST_F(TableViewTest, ContentPulledPastTheTopSpringsBackAndAnimatedScrollsEnd)
{
    rows->sections = {numbered("row ", 50)};
    attach();
    // Pulling down 200 points at offset 0 goes past the top, and the offset follows by more than
    // 40 but less than the finger's travel.
    drag({160, 100}, {160, 300}, 0.5, 10);
    EXPECT_LT(table->contentOffset().y(), -40);
    EXPECT_GT(table->contentOffset().y(), -200);   // rubber band: less than the finger's travel
    EXPECT_TRUE(rows->events.contains("didEndDragging(decelerate)"));
    // The spring back is reported as a deceleration that ends at offset 0.
    advance(2);
    EXPECT_EQ(table->contentOffset().y(), 0);
    EXPECT_EQ(rows->events.last(), "didEndDecelerating");

    rows->events.clear();
    table->scrollToRowAtIndexPath(IndexPath::forRow(20, 0), TableView::ScrollPosition::Top, true);
    // An animated scroll does not move at once. After animationDuration it rests with row 20's
    // top, 20 × 44 = 880, at the view's top.
    EXPECT_EQ(table->contentOffset().y(), 0);
    advance(kit::ScrollView::animationDuration + 0.05);
    EXPECT_EQ(table->contentOffset().y(), 20 * 44.0);
    EXPECT_EQ(rows->events, (QStringList{"scroll", "didEndScrollingAnimation"}));
    rows->events.clear();
    table->scrollToTop();
    advance(kit::ScrollView::animationDuration + 0.05);
    EXPECT_EQ(table->contentOffset().y(), 0);
    // scrollToTop animates like any animated scroll and then adds its own notice.
    EXPECT_EQ(rows->events, (QStringList{"scroll", "didEndScrollingAnimation", "didScrollToTop"}));

    // Setting the offset without animation stops a running deceleration where it is.
    drag({160, 400}, {160, 150}, 0.1);
    ASSERT_TRUE(table->isDecelerating());
    // Even an unchanged offset, set without animation, ends the deceleration, and the content
    // stays there afterwards.
    table->setContentOffset(table->contentOffset());
    EXPECT_FALSE(table->isDecelerating());
    const double stopped = table->contentOffset().y();
    advance(1);
    EXPECT_EQ(table->contentOffset().y(), stopped);
}

// Motion that no lifted drag ends: a mouse wheel, which ends once it pauses, and a throw or an animated scroll that a
// finger catches and lets go without dragging, which ends where it was caught. Each tells its end once; a wheel that
// cannot move and a finger on content at rest tell nothing.
TEST_F(TableViewTest, AWheelThatPausesAndAMotionCaughtByAFingerTellTheirEndOnce)
{
    rows->sections = {numbered("row ", 300)};
    attach();
    window->scrollWheel({160, 240}, {0, 40});
    advance(kit::ScrollView::wheelPause / 2);
    // Two turns half a wheelPause apart keep the wheel's motion going, so the offset adds up to 80
    // and no end is told yet.
    window->scrollWheel({160, 240}, {0, 40});
    advance(kit::ScrollView::wheelPause / 2);
    EXPECT_EQ(table->contentOffset().y(), 80);
    EXPECT_EQ(rows->events, QStringList{"scroll"}) << "the wheel still turns";
    // A full wheelPause without a turn ends the motion, told as didEndDecelerating, and told only
    // once.
    advance(kit::ScrollView::wheelPause);
    EXPECT_EQ(rows->events, (QStringList{"scroll", "didEndDecelerating"}));
    advance(1);
    EXPECT_EQ(rows->events.count("didEndDecelerating"), 1);

    rows->events.clear();
    // A turn of −400 from 80 stops at the top with one scroll and one end. The next turn, at the
    // top, moves nothing and adds neither.
    window->scrollWheel({160, 240}, {0, -400});
    advance(kit::ScrollView::wheelPause + 0.05);
    window->scrollWheel({160, 240}, {0, -40});   // already at the top
    advance(kit::ScrollView::wheelPause + 0.05);
    EXPECT_EQ(rows->events, (QStringList{"scroll", "didEndDecelerating"}));

    struct Motion {
        const char* name;
        std::function<void()> start;
        QString end;
    };
    const Motion motions[] = {
        {"a throw", [&] { drag({160, 400}, {160, 200}, 0.1); }, "didEndDecelerating"},
        {"an animated scroll",
         [&] { table->setContentOffset(table->contentOffset() + QPointF(0, 2000), true); }, "didEndScrollingAnimation"},
    };
    for (const Motion& motion : motions) {
        SCOPED_TRACE(motion.name);
        motion.start();
        advance(0.1);
        // Either a running deceleration or an animation target shows the motion is still under way
        // when the finger comes down.
        ASSERT_TRUE(table->isDecelerating() || table->scrollAnimationTarget());
        rows->events.clear();
        window->tap({160, 240});
        EXPECT_FALSE(table->isDecelerating() || table->scrollAnimationTarget());
        // The catching tap ends the motion with the event that kind of motion ends with, and
        // nothing is added later.
        EXPECT_EQ(rows->events, QStringList{motion.end});
        advance(5);
        EXPECT_EQ(rows->events, QStringList{motion.end});
    }
    rows->events.clear();
    window->tap({160, 240});
    advance(1);
    // A tap on content at rest reports no scroll event; any selection it makes goes to selected,
    // not events.
    EXPECT_EQ(rows->events, QStringList());
}

TEST_F(TableViewTest, InsertionsAndDeletionsKeepEachRowWithItsCell)
{
    rows->sections = {{"A", "B", "C", "D", "E"}, {"F", "G"}};
    attach();
    const auto cellOf = [&](int row, int section) { return table->cellForRowAtIndexPath(IndexPath::forRow(row, section)); };
    // The cells showing C and F are kept so the test can check that they follow their rows through
    // the updates.
    const auto c = cellOf(2, 0), f = cellOf(0, 1);

    // Deletions name rows as they were, insertions as they become.
    rows->sections = {{"A", "C", "D", "E"}, {"X", "F", "Y", "G"}};
    table->beginUpdates();
    // X and Y are placed by their new indexes, 0 and 2 in section 1, while B is deleted at its old
    // index, 1 in section 0.
    table->insertRowsAtIndexPaths({IndexPath::forRow(0, 1), IndexPath::forRow(2, 1)}, TableView::RowAnimation::Right);
    table->deleteRowsAtIndexPaths({IndexPath::forRow(1, 0)}, TableView::RowAnimation::Fade);
    table->endUpdates();
    EXPECT_EQ(visibleTexts(), (QStringList{"A", "C", "D", "E", "X", "F", "Y", "G"}));
    EXPECT_EQ(cellOf(1, 0), c);     // C kept its cell and moves up with its row
    EXPECT_EQ(cellOf(1, 1), f);
    EXPECT_EQ(c->frame(), table->rectForRowAtIndexPath(IndexPath::forRow(1, 0)));
    // The frame is final at once, while the presentation frame still animates towards it.
    EXPECT_NE(c->presentationFrame(), c->frame());   // still moving there
    advance(TableView::updateDuration + 0.05);
    EXPECT_EQ(c->presentationFrame(), c->frame());
    // The deleted row's cell left the table for the pool once its animation ended.
    int cellsInTable = 0;
    for (const auto& view : table->subviews())
        cellsInTable += dynamic_cast<TableViewCell*>(view.get()) != nullptr;
    // Eight rows remain and all fit in sight, so B's cell is no longer among the table's subviews.
    EXPECT_EQ(cellsInTable, 8);

    // Sections come and go the same way.
    rows->sections = {{"X", "F", "Y", "G"}, {"Z"}};
    table->beginUpdates();
    // Old section 0 goes and new section 1 comes, so the old section 1 holding F becomes section 0
    // and F keeps its cell.
    table->deleteSections({0}, TableView::RowAnimation::Left);
    table->insertSections({1}, TableView::RowAnimation::Bottom);
    table->endUpdates();
    EXPECT_EQ(visibleTexts(), (QStringList{"X", "F", "Y", "G", "Z"}));
    EXPECT_EQ(cellOf(1, 0), f);

    // A reloaded row gets a cell asked for anew; its neighbours keep theirs.
    rows->sections[0][1] = "F2";
    table->reloadRowsAtIndexPaths({IndexPath::forRow(1, 0)}, TableView::RowAnimation::Fade);
    // The reload gets its cell from the data source again instead of keeping F's.
    EXPECT_NE(cellOf(1, 0), f);
    EXPECT_EQ(cellOf(1, 0)->textLabel().text(), "F2");
    EXPECT_EQ(cellOf(0, 0)->textLabel().text(), "X");
    advance(TableView::updateDuration + 0.05);

    // Counts that do not match the batch load the table afresh instead of guessing.
    rows->sections = {{"F"}, {"Z"}};
    // Section 0 drops from four rows to one with no deletion named, and section 1 is said to gain
    // a row yet still holds one. The counts do not add up, so the table loads everything afresh.
    table->insertRowsAtIndexPaths({IndexPath::forRow(0, 1)}, TableView::RowAnimation::Fade);
    EXPECT_EQ(visibleTexts(), (QStringList{"F", "Z"}));

    // A row deleted with its section in one batch leaves with it, animated; the rest keep their cells.
    advance(TableView::updateDuration + 0.05);
    // Z, row 0 of section 1, keeps its cell through the batch and animates up into section 0.
    const auto z = cellOf(0, 1);
    rows->sections = {{"Z"}};
    table->beginUpdates();
    table->deleteRowsAtIndexPaths({IndexPath::forRow(0, 0)}, TableView::RowAnimation::Automatic);
    // Deleting a row together with its section is consistent: section 0 leaves with its row
    // counted in, and only Z remains.
    table->deleteSections({0}, TableView::RowAnimation::Automatic);
    table->endUpdates();
    EXPECT_EQ(visibleTexts(), (QStringList{"Z"}));
    EXPECT_EQ(cellOf(0, 0), z);
    EXPECT_NE(z->presentationFrame(), z->frame());   // moving up into the deleted section's place
}

TEST_F(TableViewTest, ATapSelectsItsRowButATapThatStopsAThrowDoesNot)
{
    rows->sections = {numbered("row ", 100)};
    attach();
    // y 98 lies in row 2, which spans 88 to 132.
    window->tap({100, 44 * 2 + 10});
    ASSERT_EQ(rows->selected.size(), 1u);
    EXPECT_EQ(rows->selected[0], IndexPath::forRow(2, 0));
    EXPECT_EQ(table->indexPathForSelectedRow(), IndexPath::forRow(2, 0));
    EXPECT_TRUE(table->cellForRowAtIndexPath(IndexPath::forRow(2, 0))->isSelected());

    table->deselectRowAtIndexPath(IndexPath::forRow(2, 0), true);
    EXPECT_FALSE(table->indexPathForSelectedRow());

    drag({160, 400}, {160, 100}, 0.1);
    ASSERT_TRUE(table->isDecelerating());
    // The tap comes down on a moving table, so it only catches the throw and selects nothing,
    // leaving the one earlier selection.
    window->tap({100, 200});
    EXPECT_FALSE(table->isDecelerating());
    EXPECT_EQ(rows->selected.size(), 1u);
}

TEST_F(TableViewTest, PullingPastTheThresholdRefreshesAndTheFooterLoadsMore)
{
    rows->sections = {numbered("row ", 20)};
    auto refresh = kit::PullToRefreshView::make();
    auto more = kit::LoadMoreView::make();
    int refreshes = 0, loads = 0;
    refresh->addAction(kit::ControlEvent::ValueChanged, [&](kit::Control&) { ++refreshes; });
    more->addAction(kit::ControlEvent::ValueChanged, [&](kit::Control&) { ++loads; });
    table->setPullToRefreshView(refresh);
    table->setLoadMoreView(more);
    attach();
    // The load-more footer's height is added below the 20 rows of 44 points.
    EXPECT_EQ(table->contentSize().height(), 20 * 44 + kit::LoadMoreView::height);

    // A short pull springs back without refreshing.
    drag({160, 100}, {160, 180}, 0.4, 8);
    // The 80-point pull stays short of the refresh threshold, so the content only springs back.
    advance(2);
    EXPECT_EQ(refreshes, 0);
    EXPECT_EQ(table->contentOffset().y(), 0);

    drag({160, 50}, {160, 450}, 0.6, 12);
    // The 400-point pull has triggered the refresh by the time the drag ends.
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(refresh->isRefreshing());
    advance(2);
    // While refreshing, the top inset equals the header's height, so the content rests at −height
    // with the header in sight.
    EXPECT_EQ(table->contentInset().top, kit::PullToRefreshView::height);
    EXPECT_EQ(table->contentOffset().y(), -kit::PullToRefreshView::height);   // the header stays in sight

    refresh->endRefreshing();
    advance(1);
    // Ending the refresh takes the inset back to 0 and the content back to offset 0.
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_EQ(table->contentOffset().y(), 0);

    // A refresh begun and ended before its scroll into sight is over (a load that answers at once): the header
    // goes back above the content and stays there.
    for (const double endAfter : {0.0, 0.05}) {
        SCOPED_TRACE(endAfter);
        refresh->beginRefreshing();
        advance(endAfter);
        refresh->endRefreshing();
        advance(2);
        EXPECT_EQ(table->contentInset().top, 0);
        EXPECT_EQ(table->contentOffset().y(), 0) << "the header is left in sight at rest";
        // The refresh header must end up outside the table's bounds, out of sight above the
        // content.
        EXPECT_FALSE(refresh->frame().intersects(table->bounds()));
    }

    // A refresh begun far down, with a scroll back to the first row: its load ending on the way up does not stop
    // the scroll short of the top.
    table->setContentOffset(table->maximumContentOffset());
    refresh->beginRefreshing();
    table->scrollToRowAtIndexPath(IndexPath::forRow(0, 0), TableView::ScrollPosition::Top, true);
    advance(0.1);
    // 0.1 seconds in, the scroll up is still more than a row from the top when the refresh ends.
    ASSERT_GT(table->contentOffset().y(), 44);
    refresh->endRefreshing();
    advance(2);
    EXPECT_EQ(table->contentOffset().y(), 0);

    table->setContentOffset(table->maximumContentOffset());
    drag({160, 400}, {160, 380}, 0.3, 6);
    // A 20-point drag at the content's end triggers one load.
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(more->isLoading());
    drag({160, 400}, {160, 380}, 0.3, 6);
    EXPECT_EQ(loads, 1);   // no second trigger while loading
    more->endLoading();

    more->setEnabled(false);
    window->layoutIfNeeded();
    // With the footer disabled, the content is 20 × 44 = 880 points.
    EXPECT_EQ(table->contentSize().height(), 20 * 44.0);
}

TEST_F(TableViewTest, ASwipeRevealsTheDeleteButtonOfAnEditableRowWhichDeletesIt)
{
    rows->sections = {numbered("row", 5)};
    rows->editable = {"row1", "row3"};
    attach();
    // Drags 100 points left across the middle of the given row, at y 22 + 44 × row.
    const auto swipeLeft = [&](int row) { drag({260, 22.0 + 44 * row}, {160, 22.0 + 44 * row}, 0.1, 5); };

    swipeLeft(0);
    advance(TableView::updateDuration);
    EXPECT_FALSE(table->indexPathForDeleteConfirmation()) << "a row the data source does not let go";
    rows->selected.clear();   // a drag that moved nothing ends as a tap on its row

    swipeLeft(1);
    advance(TableView::updateDuration);
    // A braced IndexPath lists the section first, so {0, 1} is row 1 of section 0, the first
    // editable row.
    ASSERT_EQ(table->indexPathForDeleteConfirmation(), (IndexPath{0, 1}));
    auto cell = table->cellForRowAtIndexPath({0, 1});
    // The content view slides left by the button's width to uncover the button.
    EXPECT_EQ(cell->contentView().frame().left(), -TableView::deleteButtonWidth);
    EXPECT_TRUE(rows->selected.empty());

    // A tap elsewhere only puts the button away.
    window->tap({160, 22 + 44 * 2});
    advance(TableView::updateDuration);
    EXPECT_FALSE(table->indexPathForDeleteConfirmation());
    EXPECT_EQ(cell->contentView().frame().left(), 0);
    EXPECT_TRUE(rows->selected.empty());
    // With no button showing, the second tap selects row 2.
    window->tap({160, 22 + 44 * 2});
    EXPECT_EQ(rows->selected, std::vector<IndexPath>({{0, 2}}));

    // Revealed again, its button deletes the row.
    swipeLeft(3);
    advance(TableView::updateDuration);
    // x = 320 − width / 2 is the middle of the button at the row's right edge.
    window->tap({320 - TableView::deleteButtonWidth / 2, 22 + 44 * 3});
    EXPECT_EQ(rows->deleted, QStringList{"row3"});
    advance(TableView::updateDuration);
    EXPECT_FALSE(table->indexPathForDeleteConfirmation());
    // row3's deletion runs through commitEditingStyle, which removes it from both the data and the
    // table.
    EXPECT_EQ(visibleTexts(), QStringList({"row0", "row1", "row2", "row4"}));
}

TEST_F(TableViewTest, ARowsOwnLeftSwipeGivesWayOnlyOverAnEditableRow)
{
    rows->sections = {{"plain", "editable"}};
    rows->editable = {"editable"};
    QStringList swiped;
    // Each made cell gets its own left-swipe recogniser on its content view, logging the row's
    // text each time it is recognised.
    rows->onMade = [&swiped](TableViewCell& cell) {
        auto swipe = kit::SwipeGestureRecognizer::make(kit::SwipeGestureRecognizer::Left);
        swipe->addAction([&swiped, &cell](kit::GestureRecognizer& r) {
            if (r.state() == kit::GestureRecognizer::Recognized)
                swiped << cell.textLabel().text();
        });
        cell.contentView().addGestureRecognizer(swipe);
    };
    attach();

    drag({260, 22}, {160, 22}, 0.1, 5);
    drag({260, 66}, {160, 66}, 0.1, 5);
    advance(TableView::updateDuration);
    // Over the plain row the cell's swipe wins. Over the editable row the table's delete swipe
    // wins, and the cell's recogniser logs nothing.
    EXPECT_EQ(swiped, QStringList{"plain"});
    EXPECT_EQ(table->indexPathForDeleteConfirmation(), (IndexPath{0, 1}));
}

TEST_F(TableViewTest, AGroupedRowsOwnBackgroundsStandWithinTheGroupsMarginsAsItsContentDoes)
{
    table->removeFromSuperview();
    // The fixture's plain table is swapped for a grouped one before Rows is attached.
    table = TableView::make({0, 0, 320, 480}, TableView::Style::Grouped);
    window->addSubview(table);
    rows->sections = {{"own", "kit's"}};
    std::vector<std::shared_ptr<kit::View>> backgrounds, selectedBackgrounds;
    rows->onMade = [&](TableViewCell& cell) {
        // Only the first cell made gets views of its own, so row 0 has custom backgrounds and row
        // 1 keeps the kit's.
        if (backgrounds.empty()) {
            backgrounds.push_back(kit::View::make());
            selectedBackgrounds.push_back(kit::View::make());
            cell.setBackgroundView(backgrounds.back());
            cell.setSelectedBackgroundView(selectedBackgrounds.back());
        }
    };
    attach();
    auto own = table->cellForRowAtIndexPath(IndexPath::forRow(0, 0));
    auto kits = table->cellForRowAtIndexPath(IndexPath::forRow(1, 0));
    ASSERT_TRUE(own && kits && backgrounds.size() == 1);
    // Tapping the row's centre selects it, so its selected background is laid out too.
    window->tap(own->convertRectToView(own->bounds(), nullptr).center());
    window->layoutIfNeeded();
    ASSERT_TRUE(own->isSelected());

    const QRectF row = own->convertRectToView(own->bounds(), nullptr);
    const QRectF content = own->contentView().convertRectToView(own->contentView().bounds(), nullptr);
    for (const auto& view : {backgrounds[0], selectedBackgrounds[0]}) {
        const QRectF frame = view->convertRectToView(view->bounds(), nullptr);
        // Both backgrounds are inset by groupedMargin on each side, lining up with the content
        // view's left edge.
        EXPECT_EQ(frame, row.adjusted(TableViewCell::groupedMargin, 0, -TableViewCell::groupedMargin, 0));
        EXPECT_EQ(frame.left(), content.left());
        EXPECT_DOUBLE_EQ(frame.left() - row.left(), row.right() - frame.right());   // centred
    }
    // The kit's own rounded background spans the row and keeps the margins clear as it draws.
    ASSERT_TRUE(kits->backgroundView());
    // The kit's own background instead fills the whole cell.
    EXPECT_EQ(kits->backgroundView()->frame(), kits->bounds());
}

TEST_F(TableViewTest, TheRowBeingTypedIntoKeepsItsCellAndTheKeysWhileScrolledOutOfSight)
{
    rows->sections = {numbered("row ", 60)};
    std::map<const TableViewCell*, std::shared_ptr<kit::TextField>> fields;
    rows->onMade = [&fields](TableViewCell& cell) {
        // Each new cell holds a text field spanning x 100 to 300, so a tap at x 200 on a row lands
        // in it.
        auto field = kit::TextField::make({100, 6, 200, 32});
        cell.contentView().addSubview(field);
        fields[&cell] = field;
    };
    attach();
    // {0, 1} is row 1 of section 0, spanning y 44 to 88, which the tap at y 66 hits.
    const auto editing = table->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(editing);
    const auto field = fields.at(editing.get());
    window->tap({200, 44 + 22});
    ASSERT_EQ(window->firstResponder(), field.get());
    type("ab");

    // Drags above the keyboard take the row out of sight: its cell is neither shown nor handed to another row, and
    // keys still reach it.
    ASSERT_TRUE(window->isKeyboardShown());
    for (int i = 0; i < 2; ++i) {
        // Each drag moves the finger 230 points up in the window's upper part. The two drags leave
        // the offset past 88, row 1's bottom.
        drag({50, 250}, {50, 20}, 1.0, 20);
        advance(5);
    }
    window->layoutIfNeeded();
    ASSERT_GT(table->contentOffset().y(), 88);
    EXPECT_EQ(window->firstResponder(), field.get());
    // The first visible row is the offset divided by 44, so the row kept for typing is not listed
    // among the visible ones.
    EXPECT_EQ(table->indexPathsForVisibleRows().front().row, int(table->contentOffset().y() / 44));
    for (const auto& cell : table->visibleCells())
        EXPECT_NE(cell.get(), editing.get());
    // The cell out of sight still belongs to row 1.
    EXPECT_EQ(table->indexPathForCell(*editing), IndexPath::forRow(1, 0));
    type("cd");
    EXPECT_EQ(field->text(), "abcd");

    // The wheel brings it back as it was, still taking the keys.
    window->scrollWheel({160, 240}, {0, -5000});
    window->layoutIfNeeded();
    ASSERT_EQ(table->contentOffset().y(), 0);
    EXPECT_EQ(table->cellForRowAtIndexPath({0, 1}).get(), editing.get());
    EXPECT_EQ(editing->frame(), table->rectForRowAtIndexPath({0, 1}));
    EXPECT_EQ(visibleTexts().value(1), "row 1");
    type("e");
    EXPECT_EQ(window->firstResponder(), field.get());
    EXPECT_EQ(field->text(), "abcde");

    // Once another row takes the keys, the cell leaves sight like any other and goes back to the pool.
    const auto next = fields.at(table->cellForRowAtIndexPath({0, 3}).get());
    window->tap({200, 3 * 44 + 22});
    ASSERT_EQ(window->firstResponder(), next.get());
    // With focus on row 3, a 400-point turn takes row 1 out of sight, and its cell is free for
    // reuse.
    window->scrollWheel({160, 240}, {0, 400});
    window->layoutIfNeeded();
    EXPECT_NE(table->indexPathForCell(*editing), std::optional<IndexPath>(IndexPath::forRow(1, 0)));
    const auto shown = table->visibleCells();
    // If the old cell is still in the table, it must be one of the visible cells, possibly serving
    // another row.
    EXPECT_TRUE(!editing->superview() || std::find(shown.begin(), shown.end(), editing) != shown.end());
    EXPECT_EQ(window->firstResponder(), next.get());
}

// A finger that comes down on a throw catches it and nothing more: the button under it is not pressed. At rest, or
// while the program scrolls the table animated, the same tap presses it.
TEST_F(TableViewTest, ATapThatCatchesAThrowPressesNothingUnderIt)
{
    rows->sections = {numbered("row ", 300)};
    int pressed = 0;
    rows->onMade = [&](TableViewCell& cell) {
        // Each cell carries a full-width, row-high button that counts its presses.
        auto button = kit::Button::make({0, 0, 320, 44});
        button->addAction(kit::ControlEvent::TouchUpInside, [&](kit::Control&) { ++pressed; });
        cell.contentView().addSubview(button);
    };
    attach();
    drag({160, 400}, {160, 200}, 0.1);
    advance(0.1);
    ASSERT_TRUE(table->isDecelerating());
    // The tap lands while the throw still runs, so it stops the table and the button under it sees
    // no press.
    window->tap({160, 240});
    EXPECT_FALSE(table->isDecelerating());
    EXPECT_EQ(pressed, 0);

    window->tap({160, 240});
    EXPECT_EQ(pressed, 1);
    // An animated scroll, unlike a throw, lets the tap through to the button.
    table->setContentOffset(table->contentOffset() + QPointF(0, 2000), true);
    advance(0.1);
    ASSERT_TRUE(table->scrollAnimationTarget());
    window->tap({160, 240});
    EXPECT_EQ(pressed, 2);
}

// Content that shrinks under the offset (a reload with fewer rows, a load-more footer that goes, a batch that deletes
// rows) pulls the offset back to its new end, so what is left of it shows and the delegate hears of the move.
TEST_F(TableViewTest, ContentThatShrinksUnderTheOffsetPullsItBackToItsNewEnd)
{
    auto more = kit::LoadMoreView::make();
    table->setLoadMoreView(more);
    const double footer = kit::LoadMoreView::height;
    struct Case {
        const char* name;
        int before;
        std::function<void(QStringList&)> shrink;
        double end;   // the offset the content rests at afterwards
    };
    // With 480 points in sight, each end is the content height − 480. 20 rows plus the footer give
    // 880 + footer − 480. 3 rows (132 points) fit in sight, giving 0, and 30 rows without the
    // footer give 1320 − 480 = 840. The batch leaves 20 rows plus the footer.
    const Case cases[] = {
        {"a reload with fewer rows", 170, [&](QStringList& left) {
             left = numbered("ana ", 20);
             rows->sections = {left};
             table->reloadData();
         }, 20 * 44 + footer - 480},
        {"a reload with fewer rows than fill the table", 170, [&](QStringList& left) {
             left = numbered("ana ", 3);
             rows->sections = {left};
             table->reloadData();
         }, 0},
        {"the load-more footer gone", 30, [&](QStringList&) {
             more->setEnabled(false);
             window->layoutIfNeeded();
         }, 30 * 44 - 480},
        {"a batch that deletes rows", 30, [&](QStringList& left) {
             left = left.mid(0, 20);
             rows->sections = {left};
             std::vector<IndexPath> gone;
             for (int r = 20; r < 30; ++r)
                 gone.push_back(IndexPath::forRow(r, 0));
             table->deleteRowsAtIndexPaths(gone, TableView::RowAnimation::Fade);
             advance(TableView::updateDuration + 0.05);
         }, 20 * 44 + footer - 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with the footer back on and fresh rows, so an earlier case's shrink
        // does not carry over.
        more->setEnabled(true);
        QStringList left = numbered("sam ", c.before);
        rows->sections = {left};
        attach();
        table->reloadData();
        window->layoutIfNeeded();
        // A turn of 1e6 points stops at the content's end, and the pause then ends the wheel's
        // motion.
        window->scrollWheel({160, 240}, {0, 1e6});
        advance(kit::ScrollView::wheelPause + 0.05);
        // The start must lie more than 40 points beyond the new end, so that the pull back is a
        // real move.
        ASSERT_GT(table->contentOffset().y(), c.end + 40);
        rows->events.clear();

        c.shrink(left);
        window->layoutIfNeeded();
        EXPECT_EQ(table->contentOffset().y(), c.end);
        const QStringList shown = visibleTexts();
        ASSERT_FALSE(shown.isEmpty()) << "the table shows nothing";
        EXPECT_EQ(shown.back(), left.back());
        // The pull back is reported as exactly one scroll.
        EXPECT_EQ(rows->events, QStringList{"scroll"});
    }
}

// A finger that holds the content past its new end keeps it there until it lets go, then the content springs back;
// an animated scroll under way past the new end comes to rest at it.
TEST_F(TableViewTest, ContentThatShrinksUnderAFingerOrAScrollAnimationEndsAtItsNewEnd)
{
    rows->sections = {numbered("sam ", 100)};
    attach();
    // The 100 rows end at 100 × 44 − 480 = 3920.
    window->scrollWheel({160, 240}, {0, 1e6});
    advance(kit::ScrollView::wheelPause + 0.05);
    window->touchBegan(0, {160, 400});
    for (int i = 1; i <= 5; ++i) {
        advance(0.1);
        // Moving the finger up 50 points in steps drags the content past its end.
        window->touchMoved(0, {160, 400.0 - 10 * i});
    }
    ASSERT_TRUE(table->isDragging());
    const double held = table->contentOffset().y();
    rows->sections = {numbered("ana ", 20)};
    table->reloadData();
    window->layoutIfNeeded();
    EXPECT_EQ(table->contentOffset().y(), held) << "the content left the finger";
    // After a pause and a move to the same point, the finger lifts with no speed. The content only
    // springs back to the new end, 20 × 44 − 480 = 400, where row 9 (396 to 440) is the first in
    // sight.
    advance(0.3);
    window->touchMoved(0, {160, 350});
    window->touchEnded(0, {160, 350});
    advance(3);
    window->layoutIfNeeded();
    EXPECT_EQ(table->contentOffset().y(), 20 * 44 - 480);
    EXPECT_EQ(visibleTexts().value(0), "ana 9");

    rows->sections = {numbered("sam ", 100)};
    table->reloadData();
    window->layoutIfNeeded();
    table->setContentOffset({0, 0});
    // Halfway through the animated scroll towards row 90, the rows shrink to 20, whose end is 400.
    // The animation comes to rest there and leaves no target.
    table->scrollToRowAtIndexPath(IndexPath::forRow(90, 0), TableView::ScrollPosition::Top, true);
    advance(kit::ScrollView::animationDuration / 2);
    rows->sections = {numbered("ana ", 20)};
    table->reloadData();
    window->layoutIfNeeded();
    advance(kit::ScrollView::animationDuration);
    window->layoutIfNeeded();
    EXPECT_FALSE(table->scrollAnimationTarget());
    EXPECT_EQ(table->contentOffset().y(), 20 * 44 - 480);
    EXPECT_EQ(visibleTexts().value(0), "ana 9");
}
