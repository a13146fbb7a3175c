/*
 * Serves a table whose row kinds follow a cycle of seven heights: rows of 120 or more get a card
 * cell, rows taller than 44 a subtitle cell, the rest a plain line. Cells are reused by identifier
 * and counted only when newly made. Pull to refresh ends itself after 1.5 s, and a selected row
 * pushes a compose screen.
 */
#include "platform/kit/demo/DemoTable.h"

#include "platform/base/Clock.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/PullToRefreshView.h"
#include "platform/kit/demo/DemoCompose.h"

namespace kit {

namespace {

// Row heights repeat every seven rows; heightForRow indexes them by row modulo 7.
constexpr double heights[] = {44, 64, 120, 44, 88, 64, 44};
const QString names[] = {QStringLiteral("Mira Okafor"), QStringLiteral("Jonas Berg"), QStringLiteral("Ana Lima"),
                         QStringLiteral("Kenji Mori"), QStringLiteral("Lea Novak")};

// A tall row: a coloured picture and a caption beside it.
class CardCell final : public TableViewCell {
public:
    static std::shared_ptr<CardCell> make()
    {
        auto cell = std::shared_ptr<CardCell>(new CardCell());
        cell->contentView().addSubview(cell->m_picture);
        cell->contentView().addSubview(cell->m_caption);
        return cell;
    }

    void show(int row)
    {
        // The hue steps by 37 degrees a row, wrapped at 360, so row 2 gets hue 74; odd rows name
        // one city, even rows the other.
        m_picture->setBackgroundColor(QColor::fromHsv((row * 37) % 360, 140, 220));
        m_caption->setText(QStringLiteral("%1 made a cine in %2").arg(names[row % 5], row % 2 ? QStringLiteral("Lisbon") : QStringLiteral("Oslo")));
    }

protected:
    void layoutSubviews() override
    {
        TableViewCell::layoutSubviews();
        const QRectF area = contentView().bounds();
        // The picture is a square inset 10 from the row's height, and the caption takes the rest
        // less a 10 margin: in a 320 by 120 area the picture is 100 square at (10, 10) and the
        // caption starts at x 120, 190 wide.
        m_picture->setFrame(QRectF(10, 10, area.height() - 20, area.height() - 20));
        m_caption->setFrame(QRectF(area.height(), 10, area.width() - area.height() - 10, area.height() - 20));
    }

private:
    CardCell() : TableViewCell(Style::Default, QStringLiteral("Card")), m_picture(View::make()), m_caption(Label::make())
    {
        m_picture->setCornerRadius(4);
        m_caption->setFont(Fonts::medium(15));
        m_caption->setNumberOfLines(0);
        m_caption->setLineBreakMode(LineBreakMode::WordWrap);
        m_caption->setHighlightedTextColor(Qt::white);
    }

    std::shared_ptr<View> m_picture;
    std::shared_ptr<Label> m_caption;
};

}

std::shared_ptr<DemoTable> DemoTable::make(int rows)
{
    auto table = std::shared_ptr<DemoTable>(new DemoTable(rows));
    table->setTitle(QStringLiteral("Kelmora"));
    return table;
}

double DemoTable::heightForRow(int row)
{
    return heights[row % std::size(heights)];
}

void DemoTable::loadView()
{
    auto table = TableView::make(QRectF(0, 0, 320, 480));
    auto refresh = PullToRefreshView::make();
    std::weak_ptr<DemoTable> weak = std::static_pointer_cast<DemoTable>(shared_from_this());
    refresh->addAction(ControlEvent::ValueChanged, [weak](Control&) {
        if (auto self = weak.lock())
            self->didPullToRefresh();
    });
    table->setPullToRefreshView(refresh);
    setView(table);
    table->setDataSource(std::static_pointer_cast<DemoTable>(shared_from_this()));
    table->setDelegate(std::static_pointer_cast<DemoTable>(shared_from_this()));
}

void DemoTable::didPullToRefresh()
{
    std::weak_ptr<DemoTable> weak = std::static_pointer_cast<DemoTable>(shared_from_this());
    // The list is held weakly, so a list freed within the 1.5 s ends nothing.
    base::after(1.5, [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        auto& refresh = *self->tableView().pullToRefreshView();
        refresh.setLastRefreshDate(base::currentDateTime());
        refresh.endRefreshing();
    });
}

int DemoTable::numberOfRowsInSection(TableView&, int)
{
    // Every section reports the same count.
    return m_rows;
}

std::optional<double> DemoTable::heightForRowAtIndexPath(TableView&, const IndexPath& path)
{
    return heightForRow(path.row);
}

std::shared_ptr<TableViewCell> DemoTable::cellForRowAtIndexPath(TableView& table, const IndexPath& path)
{
    const double height = heightForRow(path.row);
    if (height >= 120) {
        // Only CardCell uses the "Card" identifier here, which is what the cast relies on.
        auto cell = std::static_pointer_cast<CardCell>(table.dequeueReusableCellWithIdentifier(QStringLiteral("Card")));
        if (!cell) {
            cell = CardCell::make();
            ++m_cellsMade;
        }
        cell->show(path.row);
        return cell;
    }
    // Heights of 64 and 88 take the subtitle style; 44 takes the plain style.
    const bool detail = height > 44;
    const QString identifier = detail ? QStringLiteral("Detail") : QStringLiteral("Line");
    auto cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        cell = TableViewCell::make(detail ? TableViewCell::Style::Subtitle : TableViewCell::Style::Default, identifier);
        cell->textLabel().setFont(Fonts::medium(detail ? 17 : 16));
        cell->setAccessoryType(TableViewCell::AccessoryType::DisclosureIndicator);
        ++m_cellsMade;
    }
    cell->textLabel().setText(QStringLiteral("%1 · row %2").arg(names[path.row % 5]).arg(path.row + 1));
    // The detail text is set only when the cell has a detail label: row 1 (height 64) reads "7
    // likes", row 4 (height 88) gets the long comment.
    if (auto* label = cell->detailTextLabel())
        label->setText(height > 64 ? QStringLiteral("Liked your cine and left a long comment about it")
                                   : QStringLiteral("%1 likes").arg((path.row * 7) % 300));
    return cell;
}

void DemoTable::didSelectRowAtIndexPath(TableView& table, const IndexPath& path)
{
    // Deselected with animation whether or not a compose screen can be pushed.
    table.deselectRowAtIndexPath(path, true);
    if (NavigationController* navigation = navigationController())
        navigation->pushViewController(DemoCompose::make(), true);
}

}
