/*
 * Tests that a table's cells, which keep a painted picture of themselves between frames, never
 * leave the window showing something stale. Each test makes a change: edits inside a cell,
 * scrolling, content past a cell's edge, rows of other heights, an animation, or alpha and
 * transforms. It then compares the frame the window composes (render) with the same view tree
 * painted from scratch (snapshot). The fixture builds a 320 by 480 window holding a full-size
 * table, fed by one Cells object that is both data source and delegate.
 */
#include "platform/kit/Animation.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"

#include <functional>
#include <vector>

using kit::IndexPath;
using kit::TableView;
using kit::TableViewCell;

namespace {

// One opaque 30 by 20 picture of a single colour, so each row's image differs only by hue.
QImage filled(const QColor& color)
{
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Rows of 120 points, each with a label, a badge view and a picture the test can reach.
class Cells final : public kit::TableViewDataSource, public kit::TableViewDelegate {
public:
    // Forty rows of 120 points give 4800 points of content, enough for the offsets the scrolling
    // tests jump to.
    int count = 40;
    int numberOfSectionsInTableView(TableView&) override { return 1; }
    int numberOfRowsInSection(TableView&, int) override { return count; }
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override
    {
        // A dequeued cell already has its badge and picture, so only a new cell gets them added.
        // The lines after the branch must therefore reset every piece of content, or a reused cell
        // would keep the previous row's text, colour or image.
        auto cell = table.dequeueReusableCellWithIdentifier(QStringLiteral("Cell"));
        if (!cell) {
            cell = TableViewCell::make(TableViewCell::Style::Default, QStringLiteral("Cell"));
            auto badge = kit::View::make({200, 20, 40, 40});
            badge->setTag(1);
            cell->contentView().addSubview(badge);
            auto picture = kit::ImageView::make(QRectF(250, 20, 60, 40));
            picture->setTag(2);
            cell->contentView().addSubview(picture);
        }
        cell->textLabel().setText(QStringLiteral("Row %1").arg(path.row));
        // Hue steps 40 degrees per row: row 3 gets 120, and row 9 wraps to 0 like row 0, so badge
        // colours repeat every nine rows.
        cell->contentView().viewWithTag(1)->setBackgroundColor(QColor::fromHsv((path.row * 40) % 360, 200, 200));
        // Picture hue steps 70 degrees per row: row 5 gets 350, and row 6 wraps to 60.
        std::static_pointer_cast<kit::ImageView>(cell->contentView().viewWithTag(2))
            ->setImage(kit::Image(filled(QColor::fromHsv((path.row * 70) % 360, 255, 160))));
        return cell;
    }
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& path) override
    {
        // Heights cycle by row: with the six heights set below, row 7 takes index 1 and is 170
        // points tall.
        return heights.empty() ? 120.0 : heights[size_t(path.row) % heights.size()];
    }
    std::vector<double> heights;   // by row, repeating; 120 points when empty
};

// Each test starts from a window already rendered once at scale 2.
class BackingStoreTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        window = kit::Window::make({0, 0, 320, 480});
        table = TableView::make({0, 0, 320, 480});
        cells = std::make_shared<Cells>();
        window->addSubview(table);
        table->setDataSource(cells);
        table->setDelegate(cells);
        window->render(2);
    }

    // Takes the front of visibleCells, so at least one cell must be on screen; which row it is
    // depends on visibleCells' order.
    TableViewCell& firstCell() { return *table->visibleCells().front(); }

    // The window's next frame (composed from the cells' kept pictures) against the same tree painted afresh.
    void expectFreshFrame(const char* what)
    {
        // ASSERT in this void helper returns only from the helper, so a size mismatch stops the
        // pixel comparison but the calling test carries on.
        const QImage composed = window->render(2);
        const QImage painted = window->snapshot(2);
        ASSERT_EQ(composed.size(), painted.size()) << what;
        EXPECT_TRUE(composed == painted) << what << ": the window shows a stale picture";
    }

    std::shared_ptr<kit::Window> window;
    std::shared_ptr<TableView> table;
    std::shared_ptr<Cells> cells;
};

}

TEST_F(BackingStoreTest, AChangeInsideAKeptCellShowsOnTheNextFrame)
{
    // Without a kept picture, a fresh frame would match trivially. The changes run in order on the
    // same cell and build on each other: "shown" undoes "hidden", and the badge is removed only
    // after every step that looks up tag 1.
    ASSERT_TRUE(firstCell().keepsBackingStore());
    const std::vector<std::pair<const char*, std::function<void(TableViewCell&)>>> changes = {
        {"a label's text", [](TableViewCell& cell) { cell.textLabel().setText(QStringLiteral("Changed")); }},
        {"a subview's background", [](TableViewCell& cell) { cell.contentView().viewWithTag(1)->setBackgroundColor(Qt::black); }},
        {"an image", [](TableViewCell& cell) {
             std::static_pointer_cast<kit::ImageView>(cell.contentView().viewWithTag(2))->setImage(kit::Image(filled(Qt::green)));
         }},
        {"the cell's background", [](TableViewCell& cell) { cell.setBackgroundColor(QColor(250, 240, 200)); }},
        {"a subview hidden", [](TableViewCell& cell) { cell.contentView().viewWithTag(1)->setHidden(true); }},
        {"a subview shown", [](TableViewCell& cell) { cell.contentView().viewWithTag(1)->setHidden(false); }},
        {"a subview moved", [](TableViewCell& cell) { cell.contentView().viewWithTag(1)->setFrame({20, 60, 40, 40}); }},
        {"a subview faded", [](TableViewCell& cell) { cell.contentView().viewWithTag(2)->setAlpha(0.3); }},
        {"a subview removed", [](TableViewCell& cell) { cell.contentView().viewWithTag(1)->removeFromSuperview(); }},
        {"a subview added", [](TableViewCell& cell) {
             auto view = kit::View::make({100, 70, 50, 30});
             view->setBackgroundColor(Qt::red);
             cell.contentView().addSubview(view);
         }},
    };
    for (const auto& [what, change] : changes) {
        change(firstCell());
        expectFreshFrame(what);
    }
}

TEST_F(BackingStoreTest, ScrollingMovesKeptCellsAndChangesAfterwardsStillShow)
{
    // Twelve steps of 25.5 points reach 306, past the first two rows (240 points), so cells leave
    // the top while others come in.
    for (int step = 1; step <= 12; ++step) {
        table->setContentOffset(QPointF(0, step * 25.5));
        expectFreshFrame("scrolled");
    }
    firstCell().textLabel().setText(QStringLiteral("After scrolling"));
    expectFreshFrame("a label changed after scrolling");
    // A cell handed out again for another row shows that row.
    table->setContentOffset(QPointF(0, 2400));
    expectFreshFrame("far down");
}

TEST_F(BackingStoreTest, WhatACellPaintsPastItsEdgesBlendsOverTheNextRow)
{
    // At 60.5 the top row is half scrolled off, with its kept picture cut part way down.
    table->setContentOffset(QPointF(0, 60.5));
    expectFreshFrame("scrolled");
    const auto cells = table->visibleCells();
    TableViewCell& top = **std::min_element(cells.begin(), cells.end(),
                                            [](const auto& a, const auto& b) { return a->frame().y() < b->frame().y(); });
    // Spans y 105 to 135 in a 120-point cell, so 15 points hang below its bottom edge over the
    // next row; the label does the same.
    auto overhang = kit::View::make({100, 105, 80, 30});
    overhang->setBackgroundColor(QColor(200, 0, 0, 120));
    top.contentView().addSubview(overhang);
    auto label = kit::Label::make({190, 108, 120, 24});
    label->setText(QStringLiteral("past the edge"));
    top.contentView().addSubview(label);
    const QImage shown = window->render(2);
    // The point (120, 130) lies inside the overhang but 10 points below the cell. It is converted
    // out of the cell and doubled for the scale-2 image.
    const QPointF past = top.convertPointToView(QPointF(120, 130), nullptr) * 2;
    const QRgb pixel = shown.pixel(past.toPoint());
    EXPECT_GT(qRed(pixel) - qGreen(pixel), 60) << "the overhang shows on the next row";
    expectFreshFrame("a translucent view and a label past the bottom edge");
    // Offsets of 85.5 to 160.5: at 110.5 the overhang's bottom (135) is still on screen, and at
    // 160.5 it has scrolled off.
    for (int step = 1; step <= 4; ++step) {
        table->setContentOffset(QPointF(0, 60.5 + step * 25));
        expectFreshFrame("scrolled with the overhang");
    }
}

TEST_F(BackingStoreTest, RowsOfOtherHeightsComingIntoSightShowTheirOwnContent)
{
    // Rows scrolled out hand their pictures' memory to the rows coming in, taller or shorter.
    cells->heights = {100, 170, 130, 240, 90, 60};
    // Heights changed after the first render, so the table must lay its rows out again.
    table->reloadData();
    expectFreshFrame("reloaded");
    for (int step = 1; step <= 60; ++step) {
        table->setContentOffset(QPointF(0, step * 37.5));
        expectFreshFrame("scrolled down");
    }
    // Steps 59, 52, …, 3 jump back 262.5 points at a time and stop short of 0.
    for (int step = 59; step >= 0; step -= 7) {
        table->setContentOffset(QPointF(0, step * 37.5));
        expectFreshFrame("scrolled back up");
    }
}

TEST_F(BackingStoreTest, AnAnimationInsideACellShowsEachFrameAndItsEnd)
{
    kit::animate(1.0, [&] {
        firstCell().contentView().viewWithTag(1)->setFrame({20, 20, 120, 80});
        firstCell().contentView().viewWithTag(2)->setAlpha(0);
    });
    // Four steps of 0.3 seconds pass the one-second end; the check after the loop compares again
    // with no further time.
    for (int i = 0; i < 4; ++i) {
        advance(0.3);
        expectFreshFrame("animating");
    }
    expectFreshFrame("ended");
}

TEST_F(BackingStoreTest, FadedTurnedOrScaledCellsPaintAsBefore)
{
    // The looks accumulate: the table stays at alpha 0.6 while the cell is rotated, and the
    // rotation is then replaced by the quarter-point shift.
    const std::vector<std::pair<const char*, std::function<void()>>> looks = {
        {"the table faded", [&] { table->setAlpha(0.6); }},
        {"a cell turned", [&] { firstCell().setTransform(QTransform().rotate(10)); }},
        {"a cell at half a point", [&] { firstCell().setTransform(QTransform::fromTranslate(0.25, 0.25)); }},
    };
    for (const auto& [what, look] : looks) {
        look();
        expectFreshFrame(what);
        firstCell().textLabel().setText(what);
        expectFreshFrame(what);
    }
    // At another device scale the picture is painted again at that scale.
    table->setAlpha(1);
    firstCell().setTransform(QTransform());
    EXPECT_TRUE(window->render(3) == window->snapshot(3));
}
