#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/IndexPath.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/TableViewCell.h"

#include <QHash>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kit {

class Button;
class LoadMoreView;
class PullToRefreshView;
class SwipeGestureRecognizer;
class TableView;

enum class TableViewCellEditingStyle { None, Delete, Insert };

// Where a table's rows come from.
class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSectionsInTableView(TableView&) { return 1; }
    virtual int numberOfRowsInSection(TableView&, int section) = 0;
    // A cell for the row, typically taken from dequeueReusableCellWithIdentifier or made anew.
    virtual std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath& path) = 0;
    virtual QString titleForHeaderInSection(TableView&, int section) { (void)section; return {}; }
    virtual QString titleForFooterInSection(TableView&, int section) { (void)section; return {}; }
    // Rows the user may delete: a swipe to the left over one reveals its delete button. Unanswered: not editable.
    virtual std::optional<bool> canEditRowAtIndexPath(TableView&, const IndexPath&) { return std::nullopt; }
    // The user tapped a revealed delete button; the data source removes the row and tells the table.
    virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, const IndexPath&) {}
};

// Sizes, views and events of a table; every method is optional (an unanswered height takes the table's).
class TableViewDelegate : public ScrollViewDelegate {
public:
    virtual std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath&) { return std::nullopt; }
    virtual std::optional<double> heightForHeaderInSection(TableView&, int) { return std::nullopt; }
    virtual std::optional<double> heightForFooterInSection(TableView&, int) { return std::nullopt; }
    virtual std::shared_ptr<View> viewForHeaderInSection(TableView&, int) { return nullptr; }
    virtual std::shared_ptr<View> viewForFooterInSection(TableView&, int) { return nullptr; }
    virtual void willDisplayCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void didEndDisplayingCell(TableView&, TableViewCell&, const IndexPath&) {}
    virtual void didSelectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void didDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
    virtual void accessoryButtonTappedForRowWithIndexPath(TableView&, const IndexPath&) {}
    // A swipe is about to reveal the row's delete button.
    virtual void willBeginEditingRowAtIndexPath(TableView&, const IndexPath&) {}
};

// A scrolling list of rows in sections, with section headers and footers and a header and footer view for
// the whole table. Only the rows in sight have cells: cells scrolled away go to a pool by reuse identifier and
// come back from dequeueReusableCellWithIdentifier, except the cell holding the window's first responder, which
// keeps its row while out of sight. Row heights come from the delegate, asked for every row
// when the table loads. Rows and sections can be inserted, deleted and reloaded with animation, in batches
// between beginUpdates and endUpdates: deletions and reloads name rows as they were before the batch,
// insertions as they are after it. A row the data source lets the user edit reveals a delete button at its
// right edge when swiped to the left (a row's own left swipes wait until the table has let that swipe go); the
// next touch anywhere in the table, a reload or an update puts it away.
class TableView : public ScrollView {
public:
    enum class Style { Plain, Grouped };
    enum class RowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
    enum class ScrollPosition { None, Top, Middle, Bottom };
    using SeparatorStyle = TableViewCell::SeparatorStyle;

    static std::shared_ptr<TableView> make(const QRectF& frame = {}, Style style = Style::Plain);
    ~TableView() override;

    static constexpr double updateDuration = 0.3;

    Style style() const { return m_style; }
    // Also resets the background colour and separators to the style's.
    void setStyle(Style style);

    void setDataSource(std::weak_ptr<TableViewDataSource> dataSource);
    std::shared_ptr<TableViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDelegate(std::weak_ptr<TableViewDelegate> delegate);
    std::shared_ptr<TableViewDelegate> delegate() const { return m_delegate.lock(); }

    double rowHeight() const { return m_rowHeight; }
    void setRowHeight(double height);
    // Negative: as the style and the section's title want.
    double sectionHeaderHeight() const { return m_sectionHeaderHeight; }
    void setSectionHeaderHeight(double height);
    double sectionFooterHeight() const { return m_sectionFooterHeight; }
    void setSectionFooterHeight(double height);
    SeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(SeparatorStyle style);
    const QColor& separatorColor() const { return m_separatorColor; }
    void setSeparatorColor(const QColor& color);
    bool allowsSelection() const { return m_allowsSelection; }
    void setAllowsSelection(bool allows) { m_allowsSelection = allows; }

    const std::shared_ptr<View>& tableHeaderView() const { return m_tableHeaderView; }
    void setTableHeaderView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& tableFooterView() const { return m_tableFooterView; }
    void setTableFooterView(std::shared_ptr<View> view);
    // Behind every row, filling the table's bounds.
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);

    // A header over the content that a pull past the top reveals, and a footer after the last row; both send
    // ValueChanged when the user triggers them.
    const std::shared_ptr<PullToRefreshView>& pullToRefreshView() const { return m_pullToRefreshView; }
    void setPullToRefreshView(std::shared_ptr<PullToRefreshView> view);
    const std::shared_ptr<LoadMoreView>& loadMoreView() const { return m_loadMoreView; }
    void setLoadMoreView(std::shared_ptr<LoadMoreView> view);

    // Asks the data source and delegate again for everything; clears the selection.
    void reloadData();

    int numberOfSections();
    int numberOfRowsInSection(int section);
    QRectF rectForSection(int section);
    QRectF rectForHeaderInSection(int section);
    QRectF rectForFooterInSection(int section);
    QRectF rectForRowAtIndexPath(const IndexPath& path);
    std::optional<IndexPath> indexPathForRowAtPoint(const QPointF& point);
    std::optional<IndexPath> indexPathForCell(const TableViewCell& cell) const;
    std::vector<IndexPath> indexPathsForRowsInRect(const QRectF& rect);
    // The cell of a row in sight (or of the row being typed into, kept while out of sight), or nullptr.
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& path);
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();

    void scrollToRowAtIndexPath(const IndexPath& path, ScrollPosition position, bool animated);

    // A cell that left sight with that identifier, reset by prepareForReuse, or nullptr.
    std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const QString& identifier);

    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation animation);
    void deleteRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation animation);
    void reloadRowsAtIndexPaths(const std::vector<IndexPath>& paths, RowAnimation animation);
    void insertSections(const std::vector<int>& sections, RowAnimation animation);
    void deleteSections(const std::vector<int>& sections, RowAnimation animation);
    void reloadSections(const std::vector<int>& sections, RowAnimation animation);

    static constexpr double deleteButtonWidth = 82;
    // The row whose delete button is revealed.
    std::optional<IndexPath> indexPathForDeleteConfirmation() const { return m_deleteConfirmation; }
    void hideDeleteConfirmation(bool animated);
    SwipeGestureRecognizer& editingSwipeGestureRecognizer() const { return *m_editingSwipe; }

    bool gestureRecognizerShouldBegin(const GestureRecognizer& recognizer) const override;
    std::shared_ptr<View> hitTest(const QPointF& point) override;

    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    // Selects a row without telling the delegate; nullopt deselects.
    void selectRowAtIndexPath(const std::optional<IndexPath>& path, bool animated, ScrollPosition position);
    void deselectRowAtIndexPath(const IndexPath& path, bool animated);

protected:
    TableView(const QRectF& frame, Style style);

    void layoutSubviews() override;
    void touchesBegan(const TouchSet& touches) override;
    void touchesEnded(const TouchSet& touches) override;
    void touchesCancelled(const TouchSet& touches) override;

private:
    friend class TableViewCell;

    struct SectionGeometry {
        double top = 0;                   // the header's top
        double header = 0;
        double footer = 0;
        std::vector<double> rowTops;      // content y of each row
        std::vector<double> rowHeights;
        double rowsTop() const { return top + header; }
        double footerTop() const { return rowTops.empty() ? rowsTop() : rowTops.back() + rowHeights.back(); }
        double bottom() const { return footerTop() + footer; }
    };
    struct Geometry {
        std::vector<SectionGeometry> sections;
        double footerViewTop = 0;
        double height = 0;
    };
    struct Batch {
        std::map<int, RowAnimation> deletedSections, insertedSections, reloadedSections;
        std::map<IndexPath, RowAnimation> deletedRows, insertedRows, reloadedRows;
    };
    struct UpdateContext;
    struct Outgoing {
        std::shared_ptr<TableViewCell> cell;
        IndexPath path;
    };

    void ensureLoaded();
    Geometry computeGeometry();
    double sectionViewHeight(int section, bool header, const QString& title);
    void applyContentSize();
    // The first section whose bottom lies below y.
    int firstSectionReaching(double y) const;
    std::vector<IndexPath> visiblePaths(const QRectF& rect) const;
    QRectF rowRect(const Geometry& geometry, const IndexPath& path) const;
    TableViewCell::GroupPosition positionOf(const IndexPath& path) const;
    void layoutRows(UpdateContext* update);
    void layoutSectionViews(bool resetAll);
    void layoutAccessories();
    std::shared_ptr<View> makeSectionView(int section, bool header, const QString& title);
    QRectF floatingHeaderRect(int section) const;
    std::shared_ptr<TableViewCell> makeCell(const IndexPath& path);
    void waitForEditingSwipe(View& view);
    void recycle(const std::shared_ptr<TableViewCell>& cell, const IndexPath& path);
    void finishOutgoing();
    void addUpdate(const std::function<void(Batch&)>& change);
    void applyBatch(const Batch& batch);
    void userSelect(const IndexPath& path);
    void accessoryButtonTapped(TableViewCell& cell);
    bool canEditRow(const IndexPath& path);
    void showDeleteConfirmation(const IndexPath& path);
    void deleteButtonTapped();

    Style m_style;
    std::weak_ptr<TableViewDataSource> m_dataSource;
    std::weak_ptr<TableViewDelegate> m_delegate;
    double m_rowHeight = 44;
    double m_sectionHeaderHeight = -1;
    double m_sectionFooterHeight = -1;
    SeparatorStyle m_separatorStyle = SeparatorStyle::SingleLine;
    QColor m_separatorColor = QColor(224, 224, 224);
    bool m_allowsSelection = true;
    std::shared_ptr<View> m_tableHeaderView;
    std::shared_ptr<View> m_tableFooterView;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<PullToRefreshView> m_pullToRefreshView;
    std::shared_ptr<LoadMoreView> m_loadMoreView;

    bool m_needsReload = true;
    Geometry m_geometry;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visibleCells;
    std::vector<Outgoing> m_outgoing;            // cells animating out of an update
    std::map<int, std::shared_ptr<View>> m_headerViews;
    std::map<int, std::shared_ptr<View>> m_footerViews;
    QHash<QString, std::vector<std::shared_ptr<TableViewCell>>> m_reusePool;

    int m_updateDepth = 0;
    Batch m_batch;

    std::optional<IndexPath> m_selected;
    std::optional<IndexPath> m_pressed;
    base::TimerHandle m_highlightTimer;

    std::shared_ptr<SwipeGestureRecognizer> m_editingSwipe;
    std::shared_ptr<Button> m_deleteButton;
    std::optional<IndexPath> m_deleteConfirmation;
    bool m_touchPutAwayConfirmation = false;   // the current touch only closed a delete button
};

}
