#pragma once

#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <memory>

namespace kit {

// The kit's demo list: rows of three kinds and mixed heights (a plain line, a line with a detail, and a tall
// card), with pull to refresh; a tap opens the compose screen when the list sits in a navigation controller.
// The kit's benchmark scrolls it.
class DemoTable : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    static std::shared_ptr<DemoTable> make(int rows = 1000);

    static double heightForRow(int row);

    TableView& tableView() { return static_cast<TableView&>(*view()); }
    int rows() const { return m_rows; }
    // How many cells the table ever asked this list to make.
    int cellsMade() const { return m_cellsMade; }

    int numberOfRowsInSection(TableView&, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& table, const IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(TableView&, const IndexPath& path) override;
    void didSelectRowAtIndexPath(TableView& table, const IndexPath& path) override;

protected:
    explicit DemoTable(int rows) : m_rows(rows) {}

    void loadView() override;

private:
    void didPullToRefresh();

    int m_rows;
    int m_cellsMade = 0;
};

}
