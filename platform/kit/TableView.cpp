/*
 * Lays out a scrolling table of sections and rows. reloadData only marks the data stale;
 * ensureLoaded later rebuilds a Geometry holding the top and height of every row, header and
 * footer. layoutSubviews then makes cells only for rows inside the bounds, taking them from a
 * reuse pool keyed by identifier, and recycles the rest. Inserts, deletes and reloads collect in a
 * Batch between beginUpdates and endUpdates. applyBatch maps old indices to new ones and animates
 * the change, holding the cells that leave in m_outgoing until the animation ends. A left swipe on
 * a row asks for that row's delete confirmation.
 */
#include "platform/kit/TableView.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Button.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/Label.h"
#include "platform/kit/LoadMoreView.h"
#include "platform/kit/PullToRefreshView.h"
#include "platform/kit/SwipeGestureRecognizer.h"
#include "platform/kit/Window.h"

#include <QLinearGradient>
#include <QLoggingCategory>

#include <algorithm>

namespace kit {

namespace {

Q_LOGGING_CATEGORY(lcTable, "kelmora.kit.table")

// The title bar of a section in a plain table: a soft grey band with white text.
class PlainSectionTitleView final : public View {
public:
    static std::shared_ptr<View> make(const QString& title)
    {
        auto view = std::shared_ptr<PlainSectionTitleView>(new PlainSectionTitleView());
        auto label = Label::make();
        label->setText(title);
        label->setFont(Fonts::bold(18));
        label->setTextColor(Qt::white);
        label->setTextShadowColor(QColor(0, 0, 0, 110));
        label->setTextShadowOffset(QPointF(0, 1));
        view->m_label = label;
        view->addSubview(label);
        return view;
    }

protected:
    void draw(QPainter& painter, const QRectF& rect) override
    {
        // The gradient runs from the top to the bottom of the rect being drawn, at the same
        // translucency at both ends.
        QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
        fill.setColorAt(0, QColor(144, 159, 170, 235));
        fill.setColorAt(1, QColor(184, 193, 200, 235));
        painter.fillRect(rect, fill);
    }
    void layoutSubviews() override { m_label->setFrame(bounds().adjusted(12, 0, -12, 0)); }

private:
    PlainSectionTitleView() : View({}) { setUserInteractionEnabled(false); }

    std::shared_ptr<Label> m_label;
};

// The text above or below a group of a grouped table.
class GroupedSectionTitleView final : public View {
public:
    static std::shared_ptr<View> make(const QString& title, bool header)
    {
        auto view = std::shared_ptr<GroupedSectionTitleView>(new GroupedSectionTitleView());
        auto label = Label::make();
        label->setText(title);
        label->setFont(header ? Fonts::bold(17) : Fonts::book(15));
        label->setTextColor(QColor(76, 86, 108));
        label->setTextShadowColor(Qt::white);
        label->setTextShadowOffset(QPointF(0, 1));
        // Zero lines lets a long title wrap. Footers are centred, while headers stay left-aligned.
        label->setNumberOfLines(0);
        if (!header)
            label->setTextAlignment(TextAlignment::Center);
        view->m_label = label;
        view->m_header = header;
        view->addSubview(label);
        return view;
    }

protected:
    void layoutSubviews() override
    {
        const QRectF area = bounds().adjusted(19, 0, -19, 0);
        // The label is as tall as its text needs at the inset width, capped at the view's height.
        // A header sits 6 points above the bottom and a footer 6 points below the top, so each
        // hugs its group.
        const double height = std::min(area.height(), m_label->sizeThatFits(area.size()).height());
        m_label->setFrame(QRectF(area.left(), m_header ? area.bottom() - height - 6 : area.top() + 6, area.width(), height));
    }

private:
    GroupedSectionTitleView() : View({}) { setUserInteractionEnabled(false); }

    std::shared_ptr<Label> m_label;
    bool m_header = true;
};

// Puts a row in the state it starts an insertion from, or ends a deletion in.
void applyOffState(View& cell, TableView::RowAnimation animation, const QRectF& rect, double width)
{
    using A = TableView::RowAnimation;
    // Right and Left shift the row a full table width sideways at full opacity. Top and Bottom
    // shift it by its own height at alpha 0. None keeps it in place and opaque, and Fade, Middle
    // and Automatic keep it in place at alpha 0. For example, a 44-point row at y 88 with Top
    // starts at y 44 with alpha 0.
    QRectF frame = rect;
    double alpha = 0;
    switch (animation) {
    case A::Right: frame.translate(width, 0); alpha = 1; break;
    case A::Left: frame.translate(-width, 0); alpha = 1; break;
    case A::Top: frame.translate(0, -rect.height()); break;
    case A::Bottom: frame.translate(0, rect.height()); break;
    case A::None: alpha = 1; break;
    case A::Fade:
    case A::Middle:
    case A::Automatic: break;
    }
    cell.setFrame(frame);
    cell.setAlpha(alpha);
}

// True when the window's first responder is the cell or lies in it.
bool holdsFirstResponder(const View& table, const TableViewCell& cell)
{
    const Window* window = table.window();
    // The answer is false when there is no window or no first responder.
    return window && window->firstResponder() && window->firstResponder()->isDescendantOf(&cell);
}

}

// What an update animation needs to place rows: where the surviving rows were, and which rows are new.
struct TableView::UpdateContext {
    // The layout from before the batch, used to start surviving rows from their old frames.
    Geometry oldGeometry;
    // Maps new indices to old ones; −1 marks a section or row with no old counterpart.
    std::vector<int> sectionNewToOld;
    std::vector<std::vector<int>> rowNewToOld;
    // Rows that come in with an animation instead of moving from an old place.
    std::map<IndexPath, RowAnimation> arriving;

    std::optional<IndexPath> oldPath(const IndexPath& path) const
    {
        // Gives nothing for an inserted or reloaded section or row, or for an index beyond the
        // maps.
        if (path.section >= int(sectionNewToOld.size()) || sectionNewToOld[size_t(path.section)] < 0)
            return std::nullopt;
        const auto& rows = rowNewToOld[size_t(path.section)];
        if (path.row >= int(rows.size()) || rows[size_t(path.row)] < 0)
            return std::nullopt;
        return IndexPath{sectionNewToOld[size_t(path.section)], rows[size_t(path.row)]};
    }
};

std::shared_ptr<TableView> TableView::make(const QRectF& frame, Style style)
{
    return std::shared_ptr<TableView>(new TableView(frame, style));
}

TableView::TableView(const QRectF& frame, Style style)
    : ScrollView(frame)
{
    // setStyle also calls reloadData, so a new table starts marked for its first load.
    setAlwaysBounceVertical(true);
    setStyle(style);
    m_editingSwipe = SwipeGestureRecognizer::make(SwipeGestureRecognizer::Left);
    // Acts only once the swipe is Recognized. The row under the swipe's location, if there is one,
    // gets the delete confirmation.
    m_editingSwipe->addAction([this](GestureRecognizer& swipe) {
        if (swipe.state() != GestureRecognizer::Recognized)
            return;
        if (auto path = indexPathForRowAtPoint(swipe.locationInView(this)))
            showDeleteConfirmation(*path);
    });
    addGestureRecognizer(m_editingSwipe);
    // One button is made here and shared by whichever row confirms a deletion.
    m_deleteButton = Button::make(QRectF(0, 0, deleteButtonWidth, 44));
    m_deleteButton->setBackgroundColor(QColor(0xff, 0x3b, 0x30));
    m_deleteButton->setTitle(QStringLiteral("Delete"));
    m_deleteButton->setTitleColor(Qt::white);
    m_deleteButton->titleLabel().setFont(Fonts::bold(15));
    m_deleteButton->addAction(ControlEvent::TouchUpInside, [this](Control&) { deleteButtonTapped(); });
}

void TableView::setStyle(Style style)
{
    m_style = style;
    setBackgroundColor(style == Style::Grouped ? QColor(214, 218, 225) : QColor(Qt::white));
    // Setting the style also resets the separator style: grouped tables get none and plain tables
    // get single lines. A custom separator style must therefore be set after the style.
    m_separatorStyle = style == Style::Grouped ? SeparatorStyle::None : SeparatorStyle::SingleLine;
    reloadData();
}

TableView::~TableView()
{
    // Cancels any pending highlight so its callback cannot run after destruction.
    m_highlightTimer.cancel();
}

void TableView::setDataSource(std::weak_ptr<TableViewDataSource> dataSource)
{
    m_dataSource = std::move(dataSource);
    reloadData();
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> delegate)
{
    // The same object also serves as the scroll view's delegate.
    ScrollView::setDelegate(delegate);
    m_delegate = std::move(delegate);
    reloadData();
}

void TableView::setRowHeight(double height)
{
    // Negative heights become 0.
    m_rowHeight = std::max(0.0, height);
    reloadData();
}

void TableView::setSectionHeaderHeight(double height)
{
    // A negative value makes sectionViewHeight fall back to the delegate or to the style's
    // default.
    m_sectionHeaderHeight = height;
    reloadData();
}

void TableView::setSectionFooterHeight(double height)
{
    m_sectionFooterHeight = height;
    reloadData();
}

void TableView::setSeparatorStyle(SeparatorStyle style)
{
    m_separatorStyle = style;
    setNeedsLayout();
}

void TableView::setSeparatorColor(const QColor& color)
{
    m_separatorColor = color;
    setNeedsLayout();
}

void TableView::setTableHeaderView(std::shared_ptr<View> view)
{
    replaceSubview(m_tableHeaderView, std::move(view));
    reloadData();
}

void TableView::setTableFooterView(std::shared_ptr<View> view)
{
    replaceSubview(m_tableFooterView, std::move(view));
    reloadData();
}

void TableView::setBackgroundView(std::shared_ptr<View> view)
{
    // Index 0 keeps the background view below everything else; makeCell inserts cells just above
    // it.
    replaceSubview(m_backgroundView, std::move(view), 0);
}

void TableView::setPullToRefreshView(std::shared_ptr<PullToRefreshView> view)
{
    // The old view stops observing scrolling before it is replaced, and the new one starts
    // observing after.
    if (m_pullToRefreshView)
        removeScrollObserver(m_pullToRefreshView.get());
    replaceSubview(m_pullToRefreshView, std::move(view));
    if (m_pullToRefreshView)
        addScrollObserver(m_pullToRefreshView);
}

void TableView::setLoadMoreView(std::shared_ptr<LoadMoreView> view)
{
    if (m_loadMoreView)
        removeScrollObserver(m_loadMoreView.get());
    replaceSubview(m_loadMoreView, std::move(view));
    if (m_loadMoreView)
        addScrollObserver(m_loadMoreView);
    // Recomputes the content size, since the load-more strip adds to the height only while that
    // view is enabled.
    applyContentSize();
}

void TableView::reloadData()
{
    // Drops the delete confirmation and recycles cells still animating out. The reload itself
    // waits for ensureLoaded at the next layout or query.
    hideDeleteConfirmation(false);
    finishOutgoing();
    m_needsReload = true;
    setNeedsLayout();
}

void TableView::ensureLoaded()
{
    if (!m_needsReload)
        return;
    m_needsReload = false;
    // Keeps the table alive while the delegate callbacks in recycle run.
    auto keep = shared_from_this();
    // The map is emptied before the loop so callbacks cannot change it during iteration.
    const auto cells = std::exchange(m_visibleCells, {});
    for (const auto& [path, cell] : cells)
        recycle(cell, path);
    // true removes every header and footer view so they are rebuilt for the new data.
    layoutSectionViews(true);
    // Selection and the pressed row are cleared because their index paths may now name other rows.
    m_selected.reset();
    m_pressed.reset();
    m_geometry = computeGeometry();
    applyContentSize();
}

// The delegate's answer, else the table's height, else what the style gives a section with or without a title.
double TableView::sectionViewHeight(int section, bool header, const QString& title)
{
    if (auto delegate = m_delegate.lock()) {
        const auto height = header ? delegate->heightForHeaderInSection(*this, section)
                                   : delegate->heightForFooterInSection(*this, section);
        // An empty answer from the delegate falls through to the fixed height; a negative answer
        // becomes 0.
        if (height)
            return std::max(0.0, *height);
    }
    const double fixed = header ? m_sectionHeaderHeight : m_sectionFooterHeight;
    if (fixed >= 0)
        return fixed;
    // With no delegate answer and a negative fixed height, plain gives 22 with a title and 0
    // without. Grouped gives 40 for a titled header, 36 for a titled footer and 10 without a
    // title.
    if (m_style == Style::Plain)
        return title.isEmpty() ? 0 : 22;
    return title.isEmpty() ? 10 : header ? 40 : 36;
}

TableView::Geometry TableView::computeGeometry()
{
    Geometry geometry;
    auto dataSource = m_dataSource.lock();
    auto delegate = m_delegate.lock();
    // Negative counts are treated as 0, and a table without a data source has no sections.
    const int sections = dataSource ? std::max(0, dataSource->numberOfSectionsInTableView(*this)) : 0;
    // Positions start below the table header view, using its current frame height.
    double y = m_tableHeaderView ? m_tableHeaderView->frame().height() : 0;
    geometry.sections.resize(size_t(sections));
    for (int s = 0; s < sections; ++s) {
        SectionGeometry& section = geometry.sections[size_t(s)];
        // dataSource is non-null here, since sections is 0 without it.
        const int rows = std::max(0, dataSource->numberOfRowsInSection(*this, s));
        section.top = y;
        section.header = sectionViewHeight(s, true, dataSource->titleForHeaderInSection(*this, s));
        y += section.header;
        section.rowTops.reserve(size_t(rows));
        section.rowHeights.reserve(size_t(rows));
        for (int r = 0; r < rows; ++r) {
            // Each row's height is the delegate's answer, with negatives made 0, or else
            // rowHeight. For example, with no table header, a 20-point header and two 44-point
            // rows, the rows start at 20 and 64 and the footer at 108.
            double height = m_rowHeight;
            if (delegate) {
                if (auto answer = delegate->heightForRowAtIndexPath(*this, IndexPath{s, r}))
                    height = std::max(0.0, *answer);
            }
            section.rowTops.push_back(y);
            section.rowHeights.push_back(height);
            y += height;
        }
        section.footer = sectionViewHeight(s, false, dataSource->titleForFooterInSection(*this, s));
        y += section.footer;
    }
    // The table footer view follows the last section, and the total height includes it.
    geometry.footerViewTop = y;
    if (m_tableFooterView)
        y += m_tableFooterView->frame().height();
    geometry.height = y;
    return geometry;
}

void TableView::applyContentSize()
{
    double height = m_geometry.height;
    if (m_loadMoreView && m_loadMoreView->isEnabled())
        height += LoadMoreView::height;
    // The content width follows the bounds, so it always matches the view's width.
    setContentSize(QSizeF(bounds().width(), height));
}

int TableView::numberOfSections()
{
    ensureLoaded();
    // Queries call ensureLoaded, so they report fresh counts even before the next layout.
    return int(m_geometry.sections.size());
}

int TableView::numberOfRowsInSection(int section)
{
    ensureLoaded();
    if (section < 0 || section >= int(m_geometry.sections.size()))
        return 0;
    return int(m_geometry.sections[size_t(section)].rowTops.size());
}

QRectF TableView::rectForSection(int section)
{
    ensureLoaded();
    if (section < 0 || section >= int(m_geometry.sections.size()))
        return {};
    const SectionGeometry& s = m_geometry.sections[size_t(section)];
    // A section's rect runs from its header's top to the end of its footer.
    return QRectF(0, s.top, bounds().width(), s.bottom() - s.top);
}

QRectF TableView::rectForHeaderInSection(int section)
{
    ensureLoaded();
    if (section < 0 || section >= int(m_geometry.sections.size()))
        return {};
    const SectionGeometry& s = m_geometry.sections[size_t(section)];
    return QRectF(0, s.top, bounds().width(), s.header);
}

QRectF TableView::rectForFooterInSection(int section)
{
    ensureLoaded();
    if (section < 0 || section >= int(m_geometry.sections.size()))
        return {};
    const SectionGeometry& s = m_geometry.sections[size_t(section)];
    return QRectF(0, s.footerTop(), bounds().width(), s.footer);
}

QRectF TableView::rowRect(const Geometry& geometry, const IndexPath& path) const
{
    if (path.section < 0 || path.section >= int(geometry.sections.size()))
        return {};
    const SectionGeometry& s = geometry.sections[size_t(path.section)];
    if (path.row < 0 || path.row >= int(s.rowTops.size()))
        return {};
    return QRectF(0, s.rowTops[size_t(path.row)], bounds().width(), s.rowHeights[size_t(path.row)]);
}

QRectF TableView::rectForRowAtIndexPath(const IndexPath& path)
{
    ensureLoaded();
    return rowRect(m_geometry, path);
}

int TableView::firstSectionReaching(double y) const
{
    const auto& sections = m_geometry.sections;
    // Sections are stored in order, so a binary search finds the first one whose bottom is below
    // y. The result is sections.size() when there is none. A section ending exactly at y is
    // skipped.
    auto it = std::partition_point(sections.begin(), sections.end(), [y](const SectionGeometry& s) { return s.bottom() <= y; });
    return int(it - sections.begin());
}

std::vector<IndexPath> TableView::visiblePaths(const QRectF& rect) const
{
    std::vector<IndexPath> paths;
    for (int s = firstSectionReaching(rect.top()); s < int(m_geometry.sections.size()); ++s) {
        const SectionGeometry& section = m_geometry.sections[size_t(s)];
        if (section.top >= rect.bottom())
            break;
        // Skips sections with no rows, sections whose rows end above rect and sections whose rows
        // start at or below its bottom.
        if (section.rowTops.empty() || section.footerTop() < rect.top() || section.rowsTop() >= rect.bottom())
            continue;
        // The first row that ends below the top of rect.
        auto it = std::upper_bound(section.rowTops.begin(), section.rowTops.end(), rect.top());
        // With row tops 20, 64 and 108 and rect.top 70, upper_bound gives index 2, so row 1 (64 to
        // 108) is the first checked.
        int row = std::max(0, int(it - section.rowTops.begin()) - 1);
        for (; row < int(section.rowTops.size()); ++row) {
            const double top = section.rowTops[size_t(row)], height = section.rowHeights[size_t(row)];
            if (top >= rect.bottom())
                break;
            // Zero-height rows count when they sit inside rect, since they have no extent to
            // overlap it.
            if (top + height > rect.top() || (height == 0 && top >= rect.top()))
                paths.push_back(IndexPath{s, row});
        }
    }
    // Paths come out sorted by section and then row, and the binary searches in layoutRows and
    // indexPathsForVisibleRows rely on this.
    return paths;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(const QPointF& point)
{
    ensureLoaded();
    for (int s = 0; s < int(m_geometry.sections.size()); ++s) {
        const SectionGeometry& section = m_geometry.sections[size_t(s)];
        // Points in a header or footer area match no row.
        if (point.y() < section.rowsTop() || point.y() >= section.footerTop())
            continue;
        auto it = std::upper_bound(section.rowTops.begin(), section.rowTops.end(), point.y());
        const int row = int(it - section.rowTops.begin()) - 1;
        if (row >= 0)
            return IndexPath{s, row};
    }
    return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell& cell) const
{
    // Searches only the cells that currently exist, so a row without a cell gives nothing.
    for (const auto& [path, visible] : m_visibleCells) {
        if (visible.get() == &cell)
            return path;
    }
    return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(const QRectF& rect)
{
    ensureLoaded();
    return visiblePaths(rect);
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& path)
{
    // Lays out first, so a row just scrolled into view already has its cell. Rows without a cell
    // give null.
    layoutIfNeeded();
    auto it = m_visibleCells.find(path);
    return it == m_visibleCells.end() ? nullptr : it->second;
}

// The cells of the rows in sight: a cell kept out of sight for its first responder is not among them.
std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells()
{
    const std::vector<IndexPath> paths = indexPathsForVisibleRows();
    std::vector<std::shared_ptr<TableViewCell>> cells;
    cells.reserve(paths.size());
    for (const IndexPath& path : paths)
        cells.push_back(m_visibleCells.at(path));
    return cells;
}

// The rows in sight that have their cells.
std::vector<IndexPath> TableView::indexPathsForVisibleRows()
{
    layoutIfNeeded();
    const std::vector<IndexPath> paths = visiblePaths(bounds());
    std::vector<IndexPath> visible;
    visible.reserve(m_visibleCells.size());
    for (const auto& [path, cell] : m_visibleCells) {
        // Keeps only the cells whose rows are inside the bounds, leaving out a cell held
        // off-screen for its first responder.
        if (std::binary_search(paths.begin(), paths.end(), path))
            visible.push_back(path);
    }
    return visible;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& path, ScrollPosition position, bool animated)
{
    ensureLoaded();
    // Paths outside the table are ignored.
    if (path.section < 0 || path.section >= int(m_geometry.sections.size()) || path.row < 0
        || path.row >= int(m_geometry.sections[size_t(path.section)].rowTops.size()))
        return;
    const QRectF rect = rowRect(m_geometry, path);
    const EdgeInsets insets = contentInset();
    const double height = bounds().height();
    double y = contentOffset().y();
    switch (position) {
    case ScrollPosition::Top: y = rect.top() - insets.top; break;
    // Middle centres the row in the area left by the insets. For example, a row centred at 500 in
    // a 400-point view with insets 64 and 0 gives y = 500 − 232 = 268.
    case ScrollPosition::Middle: y = rect.center().y() - (height + insets.top - insets.bottom) / 2; break;
    case ScrollPosition::Bottom: y = rect.bottom() - height + insets.bottom; break;
    // None scrolls only as far as needed to bring the row fully inside the inset area, and not at
    // all if it is already there.
    case ScrollPosition::None:
        if (rect.top() < y + insets.top)
            y = rect.top() - insets.top;
        else if (rect.bottom() > y + height - insets.bottom)
            y = rect.bottom() - height + insets.bottom;
        break;
    }
    // The offset is clamped to the scrollable range.
    y = std::clamp(y, minimumContentOffset().y(), maximumContentOffset().y());
    setContentOffset(QPointF(contentOffset().x(), y), animated);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const QString& identifier)
{
    auto it = m_reusePool.find(identifier);
    // Gives null when no cell with that identifier is waiting, and the caller then makes one.
    if (it == m_reusePool.end() || it->empty())
        return nullptr;
    auto cell = std::move(it->back());
    it->pop_back();
    cell->prepareForReuse();
    return cell;
}

TableViewCell::GroupPosition TableView::positionOf(const IndexPath& path) const
{
    using Position = TableViewCell::GroupPosition;
    if (m_style == Style::Plain)
        return Position::Plain;
    // Expects a valid section. The grouped position comes from the row count: a single row is
    // Single, the first Top, the last Bottom and the others Middle.
    const int rows = int(m_geometry.sections[size_t(path.section)].rowTops.size());
    if (rows == 1)
        return Position::Single;
    if (path.row == 0)
        return Position::Top;
    return path.row == rows - 1 ? Position::Bottom : Position::Middle;
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& path)
{
    std::shared_ptr<TableViewCell> cell;
    {
        // Views the data source makes take their first values at once, even inside an update's animation.
        Transaction transaction;
        transaction.setDisableActions(true);
        if (auto dataSource = m_dataSource.lock())
            cell = dataSource->cellForRowAtIndexPath(*this, path);
        if (!cell) {
            // A missing cell is replaced by a default one so layout can go on.
            qCWarning(lcTable) << "the data source gave no cell for" << path;
            cell = TableViewCell::make();
        }
        cell->m_table = std::static_pointer_cast<TableView>(shared_from_this());
        waitForEditingSwipe(*cell);
        cell->setTableAppearance(positionOf(path), m_separatorStyle, m_separatorColor);
        cell->setSelected(m_selected == path);
        // Cells go just above the background view when it is a subview and at the bottom
        // otherwise, so views added later stay above them.
        insertSubview(cell, m_backgroundView && m_backgroundView->superview() == this ? 1 : 0);
    }
    return cell;
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell, const IndexPath& path)
{
    // The row losing its cell also loses its delete confirmation.
    if (m_deleteConfirmation == path)
        hideDeleteConfirmation(false);
    cell->setDeleteConfirmation(nullptr);
    cell->removeFromSuperview();
    if (auto delegate = m_delegate.lock())
        delegate->didEndDisplayingCell(*this, *cell, path);
    // Cells without a reuse identifier are not pooled.
    if (!cell->reuseIdentifier().isEmpty())
        m_reusePool[cell->reuseIdentifier()].push_back(cell);
}

void TableView::finishOutgoing()
{
    // The list is taken first, so recycle's delegate callbacks see an empty m_outgoing.
    const auto outgoing = std::exchange(m_outgoing, {});
    for (const auto& [cell, path] : outgoing)
        recycle(cell, path);
}

void TableView::layoutSubviews()
{
    // Keeps the table alive for the whole pass, even if a callback drops the last other reference.
    auto keep = shared_from_this();
    ensureLoaded();
    applyContentSize();
    layoutRows(nullptr);
    // Section views are laid out after the rows, and plain headers are brought in front of the
    // cells.
    layoutSectionViews(false);
    layoutAccessories();
    ScrollView::layoutSubviews();
}

void TableView::layoutRows(UpdateContext* update)
{
    const std::vector<IndexPath> paths = visiblePaths(bounds());
    const auto delegate = m_delegate.lock();

    // Rows out of sight give their cells back; in an update they first move to their new place. The cell being
    // typed into stays, out of sight at its row, so the keys go on reaching it and it comes back as it was.
    for (auto it = m_visibleCells.begin(); it != m_visibleCells.end();) {
        // paths is sorted, which is why the binary search works.
        if (std::binary_search(paths.begin(), paths.end(), it->first)) {
            ++it;
            continue;
        }
        if (holdsFirstResponder(*this, *it->second)) {
            it->second->setFrame(rowRect(m_geometry, it->first));
            ++it;
            continue;
        }
        if (update) {
            // In an update the cell moves to its row's new frame inside the animation and is
            // recycled when the animation finishes.
            it->second->setFrame(rowRect(m_geometry, it->first));
            m_outgoing.push_back({it->second, it->first});
        } else {
            recycle(it->second, it->first);
        }
        it = m_visibleCells.erase(it);
    }

    const double width = bounds().width();
    for (const IndexPath& path : paths) {
        const QRectF target = rowRect(m_geometry, path);
        auto it = m_visibleCells.find(path);
        std::shared_ptr<TableViewCell> cell;
        if (it != m_visibleCells.end()) {
            cell = it->second;
            // Existing cells refresh their group position, which changes when neighbouring rows
            // are inserted or deleted.
            cell->setTableAppearance(positionOf(path), m_separatorStyle, m_separatorColor);
        } else {
            cell = makeCell(path);
            // Actions are disabled so a new cell appears at its start frame without animating
            // there.
            Transaction transaction;
            transaction.setDisableActions(true);
            cell->setFrame(target);
            if (update) {
                // An arriving row starts from its off state. A row that existed before but had no
                // cell starts from its old frame, so it moves in with the rest. Any other new cell
                // starts at its target.
                if (auto arriving = update->arriving.find(path); arriving != update->arriving.end())
                    applyOffState(*cell, arriving->second, target, width);
                else if (auto old = update->oldPath(path))
                    cell->setFrame(rowRect(update->oldGeometry, *old));
            }
            m_visibleCells.emplace(path, cell);
            if (delegate)
                delegate->willDisplayCell(*this, *cell, path);
        }
        // This runs outside the disabled transaction, so inside an update the frame and alpha
        // animate from the start state to the target.
        cell->setFrame(target);
        cell->setAlpha(1);
    }
}

QRectF TableView::floatingHeaderRect(int section) const
{
    const SectionGeometry& s = m_geometry.sections[size_t(section)];
    QRectF rect(0, s.top, bounds().width(), s.header);
    if (m_style == Style::Plain) {
        // Plain headers stay at the top of the view while their section passes under them.
        const double pinned = bounds().top() + contentInset().top;
        // The pinned y is clamped between the section's top and the last spot where the header
        // still fits above the section's bottom. For a section from 100 to 300 with a 22-point
        // header, pinned 150 gives 150, 290 gives 278 and 50 gives 100.
        rect.moveTop(std::max(s.top, std::min(pinned, s.bottom() - s.header)));
    }
    return rect;
}

std::shared_ptr<View> TableView::makeSectionView(int section, bool header, const QString& title)
{
    Transaction transaction;
    transaction.setDisableActions(true);
    std::shared_ptr<View> view;
    if (auto delegate = m_delegate.lock())
        view = header ? delegate->viewForHeaderInSection(*this, section) : delegate->viewForFooterInSection(*this, section);
    // A delegate view comes first, then a built-in title view if there is a title. With neither
    // the result is null, which the maps store as an empty entry.
    if (!view && !title.isEmpty())
        view = m_style == Style::Plain ? PlainSectionTitleView::make(title) : GroupedSectionTitleView::make(title, header);
    if (view)
        addSubview(view);
    return view;
}

void TableView::layoutSectionViews(bool resetAll)
{
    // The first pass drops views of sections that no longer exist, or every view on a full reset.
    for (auto* views : {&m_headerViews, &m_footerViews}) {
        for (auto it = views->begin(); it != views->end();) {
            const bool gone = resetAll || it->first >= int(m_geometry.sections.size());
            if (gone) {
                if (it->second)
                    it->second->removeFromSuperview();
                it = views->erase(it);
            } else {
                ++it;
            }
        }
    }
    if (resetAll)
        return;
    const QRectF visible = bounds();
    auto dataSource = m_dataSource.lock();
    // Sections out of sight have no views: those in the maps beyond the range are dropped below.
    const int first = firstSectionReaching(visible.top());
    for (auto* views : {&m_headerViews, &m_footerViews}) {
        for (auto it = views->begin(); it != views->end();) {
            const SectionGeometry& section = m_geometry.sections[size_t(it->first)];
            // Drops views of sections before the first one reaching the top, or starting at or
            // below the bottom.
            if (it->first < first || section.top >= visible.bottom()) {
                if (it->second)
                    it->second->removeFromSuperview();
                it = views->erase(it);
            } else {
                ++it;
            }
        }
    }
    for (int s = first; s < int(m_geometry.sections.size()); ++s) {
        const SectionGeometry& section = m_geometry.sections[size_t(s)];
        if (section.top >= visible.bottom())
            break;
        for (const bool header : {true, false}) {
            auto& views = header ? m_headerViews : m_footerViews;
            const double height = header ? section.header : section.footer;
            const QRectF rect = header ? floatingHeaderRect(s) : QRectF(0, section.footerTop(), visible.width(), height);
            // Zero-height and off-screen views are removed rather than kept hidden.
            const bool shown = height > 0 && rect.intersects(visible);
            auto it = views.find(s);
            if (!shown) {
                if (it != views.end()) {
                    if (it->second)
                        it->second->removeFromSuperview();
                    views.erase(it);
                }
                continue;
            }
            if (it == views.end()) {
                // The titles are fetched whenever a view is made, because makeSectionView falls
                // back to them when the delegate gives no view.
                const QString title = !dataSource ? QString()
                    : header ? dataSource->titleForHeaderInSection(*this, s) : dataSource->titleForFooterInSection(*this, s);
                it = views.emplace(s, makeSectionView(s, header, title)).first;
                if (it->second) {
                    // A new view appears at its place at once. An existing view moves there, and
                    // the move animates during an update.
                    Transaction transaction;
                    transaction.setDisableActions(true);
                    it->second->setFrame(rect);
                }
            }
            if (it->second) {
                it->second->setFrame(rect);
                // Plain headers float over the rows, so each layout brings them in front of the
                // cells.
                if (header && m_style == Style::Plain)
                    bringSubviewToFront(it->second.get());
            }
        }
    }
}

void TableView::layoutAccessories()
{
    const QRectF visible = bounds();
    if (m_backgroundView)
        m_backgroundView->setFrame(visible);
    if (m_tableHeaderView)
        m_tableHeaderView->setFrame(QRectF(0, 0, visible.width(), m_tableHeaderView->frame().height()));
    if (m_tableFooterView)
        m_tableFooterView->setFrame(QRectF(0, m_geometry.footerViewTop, visible.width(), m_tableFooterView->frame().height()));
    // Pull-to-refresh sits just above the content's top. Load-more sits just below the geometry's
    // end, a height applyContentSize adds while that view is enabled.
    if (m_pullToRefreshView)
        m_pullToRefreshView->setFrame(QRectF(0, -PullToRefreshView::height, visible.width(), PullToRefreshView::height));
    if (m_loadMoreView)
        m_loadMoreView->setFrame(QRectF(0, m_geometry.height, visible.width(), LoadMoreView::height));
}

void TableView::addUpdate(const std::function<void(Batch&)>& change)
{
    // A change made outside beginUpdates and endUpdates becomes its own batch and is applied at
    // once.
    const bool implicit = m_updateDepth == 0;
    if (implicit)
        beginUpdates();
    change(m_batch);
    if (implicit)
        endUpdates();
}

void TableView::beginUpdates()
{
    // Only the outermost beginUpdates clears the batch; nested pairs add to it.
    if (m_updateDepth++ == 0)
        m_batch = {};
}

void TableView::endUpdates()
{
    // An unbalanced endUpdates is ignored, and only the outermost one applies the batch.
    if (m_updateDepth == 0 || --m_updateDepth > 0)
        return;
    const Batch batch = std::exchange(m_batch, {});
    applyBatch(batch);
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation animation)
{
    addUpdate([&](Batch& b) {
        // A repeated path overwrites the earlier animation, so the batch keeps one entry per path.
        for (const auto& path : paths)
            b.insertedRows[path] = animation;
    });
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation animation)
{
    addUpdate([&](Batch& b) {
        for (const auto& path : paths)
            b.deletedRows[path] = animation;
    });
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation animation)
{
    addUpdate([&](Batch& b) {
        for (const auto& path : paths)
            b.reloadedRows[path] = animation;
    });
}

void TableView::insertSections(const std::vector<int>& sections, RowAnimation animation)
{
    addUpdate([&](Batch& b) {
        for (int section : sections)
            b.insertedSections[section] = animation;
    });
}

void TableView::deleteSections(const std::vector<int>& sections, RowAnimation animation)
{
    addUpdate([&](Batch& b) {
        for (int section : sections)
            b.deletedSections[section] = animation;
    });
}

void TableView::reloadSections(const std::vector<int>& sections, RowAnimation animation)
{
    addUpdate([&](Batch& b) {
        for (int section : sections)
            b.reloadedSections[section] = animation;
    });
}

// Matches the rows before the batch with the rows after it, checks that the data source's new counts agree
// with the batch, then moves the cells in sight to their new places while deleted rows leave and inserted
// rows arrive, all in one animation.
void TableView::applyBatch(const Batch& batch)
{
    hideDeleteConfirmation(false);
    if (m_needsReload)
        return;   // the next layout loads everything as it is now
    auto keep = std::static_pointer_cast<TableView>(shared_from_this());
    // Cells still leaving from an earlier update are recycled now, so they don't mix with this
    // batch's.
    finishOutgoing();
    // The old geometry is copied before computeGeometry reads the data source's new counts.
    const Geometry old = m_geometry;
    Geometry fresh = computeGeometry();
    const int oldSections = int(old.sections.size()), newSections = int(fresh.sections.size());

    // For example, 3 old sections with one deleted and two inserted require 4 new sections.
    bool valid = newSections == oldSections - int(batch.deletedSections.size()) + int(batch.insertedSections.size());
    const auto inRange = [](int value, int count) { return value >= 0 && value < count; };
    for (const auto& [s, a] : batch.deletedSections)
        valid = valid && inRange(s, oldSections);
    for (const auto& [s, a] : batch.reloadedSections)
        valid = valid && inRange(s, oldSections) && !batch.deletedSections.count(s);
    for (const auto& [s, a] : batch.insertedSections)
        valid = valid && inRange(s, newSections);

    std::vector<int> sectionOldToNew(size_t(oldSections), -1), sectionNewToOld(size_t(newSections), -1);
    std::vector<std::vector<int>> rowOldToNew(static_cast<size_t>(oldSections));
    std::vector<std::vector<int>> rowNewToOld(static_cast<size_t>(newSections));
    if (valid) {
        std::vector<int> survivors;
        for (int s = 0; s < oldSections; ++s) {
            if (!batch.deletedSections.count(s))
                survivors.push_back(s);
        }
        // The surviving old sections fill the non-inserted new slots in order. For example, old
        // sections 0, 1 and 2 with 1 deleted and new section 0 inserted map new 1 to old 0 and new
        // 2 to old 2.
        size_t next = 0;
        for (int ns = 0; ns < newSections && valid; ++ns) {
            if (batch.insertedSections.count(ns))
                continue;
            valid = next < survivors.size();
            if (valid) {
                sectionNewToOld[size_t(ns)] = survivors[next];
                sectionOldToNew[size_t(survivors[next++])] = ns;
            }
        }
        // A row deleted inside a section deleted in the same batch leaves with its section; one reloaded there has
        // nothing to be reloaded into.
        for (const auto& rows : {batch.deletedRows, batch.reloadedRows}) {
            const bool reloaded = &rows == &batch.reloadedRows;
            for (const auto& [path, a] : rows) {
                // Deleted and reloaded rows use old indices, while inserted rows use new ones.
                valid = valid && inRange(path.section, oldSections)
                    && !(reloaded && batch.deletedSections.count(path.section))
                    && inRange(path.row, int(old.sections[size_t(path.section)].rowTops.size()));
            }
        }
        for (const auto& [path, a] : batch.insertedRows)
            valid = valid && inRange(path.section, newSections) && inRange(path.row, int(fresh.sections[size_t(path.section)].rowTops.size()));
    }
    for (int ns = 0; ns < newSections && valid; ++ns) {
        const int os = sectionNewToOld[size_t(ns)];
        // Inserted and reloaded sections get no row mapping, because all their rows arrive.
        if (os < 0 || batch.reloadedSections.count(os))
            continue;
        const int oldRows = int(old.sections[size_t(os)].rowTops.size());
        const int newRows = int(fresh.sections[size_t(ns)].rowTops.size());
        std::vector<int> surviving;
        for (int r = 0; r < oldRows; ++r) {
            if (!batch.deletedRows.count(IndexPath{os, r}))
                surviving.push_back(r);
        }
        auto& newToOld = rowNewToOld[size_t(ns)];
        auto& oldToNew = rowOldToNew[size_t(os)];
        newToOld.assign(size_t(newRows), -1);
        oldToNew.assign(size_t(oldRows), -1);
        size_t next = 0;
        // For example, old rows 0 to 3 with row 1 deleted and new row 0 inserted, giving 4 new
        // rows, map old 0, 2 and 3 to new 1, 2 and 3.
        for (int nr = 0; nr < newRows; ++nr) {
            if (batch.insertedRows.count(IndexPath{ns, nr}))
                continue;
            if (next >= surviving.size()) {
                valid = false;
                break;
            }
            newToOld[size_t(nr)] = surviving[next];
            oldToNew[size_t(surviving[next++])] = nr;
        }
        // Every surviving row must get a new place; one left over or one missing means the counts
        // disagree.
        valid = valid && next == surviving.size();
    }
    if (!valid) {
        qCWarning(lcTable) << "the data source's counts do not match the rows inserted and deleted; reloading";
        // A mismatch falls back to a full reload instead of animating.
        reloadData();
        return;
    }

    UpdateContext context{old, sectionNewToOld, rowNewToOld, {}};
    for (const auto& [ns, animation] : batch.insertedSections) {
        for (int r = 0; r < int(fresh.sections[size_t(ns)].rowTops.size()); ++r)
            context.arriving[IndexPath{ns, r}] = animation;
    }
    for (const auto& [os, animation] : batch.reloadedSections) {
        const int ns = sectionOldToNew[size_t(os)];
        for (int r = 0; r < int(fresh.sections[size_t(ns)].rowTops.size()); ++r)
            context.arriving[IndexPath{ns, r}] = animation;
    }
    for (const auto& [path, animation] : batch.insertedRows)
        context.arriving[path] = animation;
    for (const auto& [path, animation] : batch.reloadedRows)
        context.arriving[IndexPath{sectionOldToNew[size_t(path.section)], rowOldToNew[size_t(path.section)][size_t(path.row)]}] = animation;

    // The cells in sight either follow their row to its new index or leave with the row's animation.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> kept;
    std::vector<std::pair<Outgoing, RowAnimation>> leaving;
    for (const auto& [path, cell] : m_visibleCells) {
        const int ns = sectionOldToNew[size_t(path.section)];
        std::optional<RowAnimation> leaves;
        // A section with no new index was deleted, so its animation is in deletedSections.
        if (ns < 0)
            leaves = batch.deletedSections.at(path.section);
        else if (auto it = batch.reloadedSections.find(path.section); it != batch.reloadedSections.end())
            leaves = it->second;
        else if (auto it = batch.deletedRows.find(path); it != batch.deletedRows.end())
            leaves = it->second;
        else if (auto it = batch.reloadedRows.find(path); it != batch.reloadedRows.end())
            leaves = it->second;
        if (leaves)
            leaving.push_back({{cell, path}, *leaves});
        else
            kept.emplace(IndexPath{ns, rowOldToNew[size_t(path.section)][size_t(path.row)]}, cell);
    }
    m_visibleCells = std::move(kept);
    if (m_selected) {
        const int ns = sectionOldToNew[size_t(m_selected->section)];
        // The selection follows its row, or clears if the row was deleted or reloaded.
        const bool gone = ns < 0 || batch.reloadedSections.count(m_selected->section) || batch.deletedRows.count(*m_selected)
            || batch.reloadedRows.count(*m_selected);
        m_selected = gone ? std::nullopt : std::optional<IndexPath>(IndexPath{ns, rowOldToNew[size_t(m_selected->section)][size_t(m_selected->row)]});
    }
    // The pressed row is dropped, since its index may have changed.
    m_pressed.reset();
    for (auto* views : {&m_headerViews, &m_footerViews}) {
        std::map<int, std::shared_ptr<View>> moved;
        for (const auto& [s, view] : *views) {
            const int ns = sectionOldToNew[size_t(s)];
            // Section views follow their section to its new index. Views of deleted or reloaded
            // sections are removed, and layout makes new ones.
            if (ns >= 0 && !batch.reloadedSections.count(s))
                moved.emplace(ns, view);
            else if (view)
                view->removeFromSuperview();
        }
        *views = std::move(moved);
    }

    // The new geometry takes effect before the animation block lays everything out from it.
    m_geometry = std::move(fresh);
    const double width = bounds().width();
    // The completion holds only a weak reference, so a pending animation does not keep the table
    // alive.
    std::weak_ptr<TableView> weak = keep;
    // The completion recycles only the cells listed here; the list is set to m_outgoing after
    // animate returns.
    auto sent = std::make_shared<std::vector<Outgoing>>();
    animate(updateDuration, [&] {
        for (const auto& [outgoing, animation] : leaving) {
            // None recycles the cell at once. Other animations move it to its off state and keep
            // it in m_outgoing until the completion.
            if (animation == RowAnimation::None) {
                recycle(outgoing.cell, outgoing.path);
                continue;
            }
            applyOffState(*outgoing.cell, animation, outgoing.cell->frame(), width);
            m_outgoing.push_back(outgoing);
        }
        // Inside the animation, so that an offset the smaller content pulls back moves with the rows.
        applyContentSize();
        // Rows are laid out with the context, so new cells start from their old places or off
        // states and animate to their targets.
        layoutRows(&context);
        layoutSectionViews(false);
        layoutAccessories();
    }, [weak, sent](bool) {
        auto self = weak.lock();
        if (!self)
            return;
        // Only the cells this update sent away; a later update or reload may have taken care of them already.
        for (const Outgoing& gone : *sent) {
            auto it = std::find_if(self->m_outgoing.begin(), self->m_outgoing.end(), [&](const Outgoing& o) { return o.cell == gone.cell; });
            if (it == self->m_outgoing.end())
                continue;
            self->m_outgoing.erase(it);
            self->recycle(gone.cell, gone.path);
        }
    });
    *sent = m_outgoing;
}


}
