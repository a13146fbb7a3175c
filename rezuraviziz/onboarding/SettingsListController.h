#pragma once

#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"
#include "rezuraviziz/foundation/MivoTableSection.h"
#include "rezuraviziz/foundation/SettingsSimpleCell.h"

#include <memory>

// The machinery every settings-style list shares: a grouped table from the screen's nib, its rows kept as
// MivoTableSection lists rebuilt by updateSections, every row a SettingsSimpleCell given its whole look by
// configureRow each time it is drawn, and the settings look's section headers. Main thread only.
class SettingsListController : public kit::ViewController,
                               public kit::TableViewDataSource,
                               public kit::TableViewDelegate,
                               public SettingsSimpleCellDelegate {
public:
    // The settings look: a clear header 200 points wide with the title upper-cased, its bottom 7 above the
    // header's bottom; the header heights of a titled and an untitled section; the padding at each row side.
    static std::shared_ptr<kit::View> createDefaultHeaderView(const QString& title, double height);
    static constexpr double defaultHeaderHeight = 34.0;
    static constexpr double defaultTopHeaderHeight = 14.0;
    static constexpr double defaultCellPadding = 10.0;

    const MivoTableSection::Sections& sections() const { return m_sections; }
    kit::TableView* tableView() const { return m_tableView.get(); }
    std::optional<kit::IndexPath> indexPathForRowId(int rowId) const;
    // The row view drawn for the ids, or null when the row is not on screen.
    std::shared_ptr<SettingsSimpleCell> rowView(int sectionId, int rowId) const;
    std::shared_ptr<SettingsSimpleCell> rowViewAt(const kit::IndexPath& path) const;
    // Rebuilds the rows and redraws the table.
    void reload();

    // kit::TableViewDataSource / Delegate
    int numberOfSectionsInTableView(kit::TableView&) override { return int(m_sections.size()); }
    int numberOfRowsInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::TableViewCell> cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;
    std::optional<double> heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path) override;
    std::optional<double> heightForHeaderInSection(kit::TableView&, int section) override;
    std::optional<double> heightForFooterInSection(kit::TableView&, int) override { return 1; }
    std::shared_ptr<kit::View> viewForHeaderInSection(kit::TableView&, int section) override;
    std::shared_ptr<kit::View> viewForFooterInSection(kit::TableView&, int) override;
    void didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path) override;

protected:
    explicit SettingsListController(QString nibName) : m_nibName(std::move(nibName)) {}
    static const kit::NibOwnerClass<SettingsListController>& nibOwnerClass();

    void loadView() override;
    void viewDidLoad() override;

    virtual void updateSections() = 0;
    virtual double rowHeight(const MivoTableSection& section, const kit::IndexPath& path) const = 0;
    // Gives the row its whole look; cell is the table cell that hosts it.
    virtual void configureRow(SettingsSimpleCell& row, kit::TableViewCell& cell, const MivoTableRow& data) = 0;
    // A row was selected (after it was deselected).
    virtual void didSelectRow(const MivoTableRow&) {}
    // A row not drawn as a SettingsSimpleCell (null: every row is one).
    virtual std::shared_ptr<kit::TableViewCell> customCell(kit::TableView&, const MivoTableRow&) { return nullptr; }

    // Shows an image as the row's icon, in a frame of frameSize (the image's size when empty).
    static void setIcon(SettingsSimpleCell& row, const QString& name, QSizeF frameSize = {});
    // The row data at a path.
    const MivoTableRow& rowAt(const kit::IndexPath& path) const;

    MivoTableSection::Sections m_sections;
    std::shared_ptr<kit::TableView> m_tableView;
    QString m_nibName;
    QColor m_backgroundColor = QColor(250, 250, 250);
};
