/*
 * Implements the machinery shared by settings-style lists: the table comes from the named nib, or
 * from a bare 320×416 view with a new grouped table when the nib or its outlet is missing, and the
 * controller then acts as the table's data source and delegate. Every count, height, header and
 * cell is read from m_sections, which only the subclass's updateSections fills. Each cell's
 * SettingsSimpleCell, found under tag 1 of its content view, is reset to a blank look and then
 * handed to configureRow. reload delivers pending switch changes, rebuilds the sections, then
 * redraws, in that order.
 */
#include "rezuraviziz/onboarding/SettingsListController.h"

#include "platform/kit/Label.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/MivoSmallViews.h"
#include "rezuraviziz/foundation/NibCellFactory.h"
#include "rezuraviziz/foundation/ScreenRootView.h"

// The outlet entry lets the nib loader fill m_tableView from the nib's "tableView" outlet; the
// table is built once, on first call.
const kit::NibOwnerClass<SettingsListController>& SettingsListController::nibOwnerClass()
{
    static const kit::NibOwnerClass<SettingsListController> table =
        kit::NibOwnerClass<SettingsListController>(QStringLiteral("SettingsListController"))
            .inherit(kit::ViewController::nibOwnerClass())
            .outlet(QStringLiteral("tableView"), &SettingsListController::m_tableView);
    return table;
}

void SettingsListController::loadView()
{
    QString error;
    // On failure the warning names the nib, and an empty 320×416 view takes its place so the steps
    // below still have a view to work on.
    if (!loadViewFromNib(m_nibName, nibOwnerClass(), &error)) {
        qWarning("%s: %s", qPrintable(m_nibName), qPrintable(error));
        setView(kit::View::make(QRectF(0, 0, 320, 416)));
    }
    // A nib without the outlet, or the fallback view, leaves the table null; a grouped table the
    // size of the view is made then.
    if (!m_tableView)
        m_tableView = kit::TableView::make(view()->bounds(), kit::TableView::Style::Grouped);
    // The list fills whatever size the screen is shown at, not the one its nib was drawn at.
    setView(MivoMakeRootFilledBy(*view(), m_tableView));
}

void SettingsListController::viewDidLoad()
{
    kit::ViewController::viewDidLoad();
    // The sections are built before the table is wired and loaded, so the first row count the
    // table asks for already reflects updateSections.
    updateSections();
    view()->setBackgroundColor(m_backgroundColor);
    m_tableView->setBackgroundColor(Qt::transparent);
    m_tableView->setSeparatorStyle(kit::TableView::SeparatorStyle::None);
    // The one object serves as both data source and delegate; it is handed over as each base
    // pointer in turn.
    const auto self = std::dynamic_pointer_cast<SettingsListController>(shared_from_this());
    m_tableView->setDataSource(std::static_pointer_cast<kit::TableViewDataSource>(self));
    m_tableView->setDelegate(std::static_pointer_cast<kit::TableViewDelegate>(self));
    m_tableView->reloadData();
}

void SettingsListController::reload()
{
    if (m_tableView) {
        // A switch tapped just now tells its change 0.2 s later, naming only its row view; once the rows are
        // handed out anew that view may show another row, or none. It tells now, while it still shows its own.
        for (const auto& cell : m_tableView->visibleCells()) {
            // Only cells whose tag-1 view is a SettingsSimpleCell are asked; any other custom cell
            // is skipped.
            if (auto row = std::dynamic_pointer_cast<SettingsSimpleCell>(cell->contentView().viewWithTag(1)))
                row->deliverPendingSwitchChange();
        }
    }
    // The sections must be rebuilt before reloadData, or the table would ask for counts from the
    // old lists; with no table yet, only the lists are rebuilt.
    updateSections();
    if (m_tableView)
        m_tableView->reloadData();
}

std::shared_ptr<kit::View> SettingsListController::createDefaultHeaderView(const QString& title, double height)
{
    auto header = kit::View::make(QRectF(0, 0, 200, height));
    header->setBackgroundColor(Qt::transparent);
    // An empty title gives a clear spacer of the requested height with no label.
    if (title.isEmpty())
        return header;
    auto label = kit::Label::make(QRectF(18, 0, 200, height));
    label->setFont(MivoGetBoldFont(14));
    label->setText(title.toUpper());
    label->setTextColor(QColor(133, 133, 133));
    label->setTextAlignment(kit::TextAlignment::Left);
    label->setShadowColor(Qt::white);
    label->setShadowOffset(QPointF(0, 1));
    label->setBackgroundColor(Qt::transparent);
    // Example: with height 34 the label is fitted within 200×34, then moved so its bottom sits at
    // 27, 7 above the header's bottom.
    MivoSizeLabelToFit(*label, 200, float(height));
    QRectF frame = label->frame();
    frame.moveBottom(height - 7);
    label->setFrame(frame);
    header->addSubview(label);
    return header;
}

std::optional<kit::IndexPath> SettingsListController::indexPathForRowId(int rowId) const
{
    // The scan runs in section and row order, so when an id appears twice, its first place wins;
    // no match gives nullopt.
    for (size_t s = 0; s < m_sections.size(); ++s) {
        const auto& rows = m_sections[s]->rows();
        for (size_t r = 0; r < rows.size(); ++r) {
            if (rows[r]->objId() == rowId)
                return kit::IndexPath{int(s), int(r)};
        }
    }
    return std::nullopt;
}

std::shared_ptr<SettingsSimpleCell> SettingsListController::rowViewAt(const kit::IndexPath& path) const
{
    if (!m_tableView)
        return nullptr;
    auto cell = m_tableView->cellForRowAtIndexPath(path);
    // A null cell, or one with no SettingsSimpleCell under tag 1, gives null.
    return cell ? std::dynamic_pointer_cast<SettingsSimpleCell>(cell->contentView().viewWithTag(1)) : nullptr;
}

std::shared_ptr<SettingsSimpleCell> SettingsListController::rowView(int sectionId, int rowId) const
{
    const auto path = MivoTableSection::indexPathForSectionId(sectionId, rowId, m_sections);
    return path ? rowViewAt(*path) : nullptr;
}

const MivoTableRow& SettingsListController::rowAt(const kit::IndexPath& path) const
{
    // at() throws std::out_of_range for a path outside the current sections rather than reading
    // past them.
    return *m_sections.at(size_t(path.section))->rows().at(size_t(path.row));
}

int SettingsListController::numberOfRowsInSection(kit::TableView&, int section)
{
    return int(m_sections.at(size_t(section))->rows().size());
}

std::optional<double> SettingsListController::heightForRowAtIndexPath(kit::TableView&, const kit::IndexPath& path)
{
    return rowHeight(*m_sections.at(size_t(path.section)), path);
}

std::optional<double> SettingsListController::heightForHeaderInSection(kit::TableView&, int section)
{
    // Example: an untitled section gets 14 and a titled one 34; viewForHeaderInSection reuses this
    // value, so the header's view and its reported height agree.
    return m_sections.at(size_t(section))->title().isEmpty() ? defaultTopHeaderHeight : defaultHeaderHeight;
}

std::shared_ptr<kit::View> SettingsListController::viewForHeaderInSection(kit::TableView& table, int section)
{
    return createDefaultHeaderView(m_sections.at(size_t(section))->title(), *heightForHeaderInSection(table, section));
}

std::shared_ptr<kit::View> SettingsListController::viewForFooterInSection(kit::TableView&, int)
{
    auto footer = kit::View::make(QRectF(0, 0, 200, 0));
    footer->setBackgroundColor(Qt::transparent);
    return footer;
}

void SettingsListController::setIcon(SettingsSimpleCell& row, const QString& name, QSizeF frameSize)
{
    const kit::Image image = kit::Image::named(name);
    auto& icon = row.imageView();
    icon.setCornerRadius(0);
    icon.setContentMode(kit::ContentMode::Center);
    // An empty frameSize, as with the default, takes the image's own size; in a larger frame the
    // image stays centred at its own size.
    icon.setSize(frameSize.isEmpty() ? image.size() : frameSize);
    row.setImage(image);
}

std::shared_ptr<kit::TableViewCell> SettingsListController::cellForRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    const auto& section = *m_sections.at(size_t(path.section));
    const auto& data = rowAt(path);
    // A subclass's customCell takes the row over entirely; only a null result falls through to the
    // standard row.
    if (auto custom = customCell(table, data))
        return custom;
    const double height = rowHeight(section, path);
    // Example: on a 320-wide table the row is 320 − 2×10 = 300 wide.
    const QSizeF size(table.bounds().width() - 2 * defaultCellPadding, height);
    auto cell = NibCellFactory::settingsSimpleCellForTable(table, section, path, size);
    auto row = std::dynamic_pointer_cast<SettingsSimpleCell>(cell->contentView().viewWithTag(1));
    // A factory cell with no SettingsSimpleCell under tag 1 is returned unconfigured.
    if (!row)
        return cell;
    row->setSize(size);
    row->setDelegate(std::dynamic_pointer_cast<SettingsSimpleCellDelegate>(shared_from_this()));
    row->label().setText(data.title());
    // Every setting configureRow may change is reset first, so a reused cell keeps nothing from
    // the row it last showed.
    row->setImage(kit::Image());
    row->setAccessoryType(0);
    row->setCustomSwitchViewType(0);
    row->setButtonType(0);
    row->setTextEntryType(0);
    row->setImageType(0);
    cell->setSelectionStyle(kit::TableViewCell::SelectionStyle::None);
    configureRow(*row, *cell, data);
    return cell;
}

void SettingsListController::didSelectRowAtIndexPath(kit::TableView& table, const kit::IndexPath& path)
{
    // The row is deselected before the override runs, so a screen pushed from didSelectRow leaves
    // no highlight behind.
    table.deselectRowAtIndexPath(path, true);
    didSelectRow(rowAt(path));
}
