/*
 * Creates or reuses table cells that each host one nib-loaded view in the content view.
 * createOrReuseCell is the shared path. It dequeues by reuse identifier, and only when no cell is
 * free does it build a default cell and attach the loaded view. Either way it then resets the
 * hosted view. Classes of later areas go through a static registry keyed by class name. Settings
 * rows pick a kind and a reuse identifier from their position, so cells of different positions
 * never swap backgrounds.
 */
#include "rezuraviziz/foundation/NibCellFactory.h"

#include "rezuraviziz/foundation/CellViews.h"
#include "rezuraviziz/foundation/SettingsSimpleCell.h"

#include <QHash>

namespace {

QHash<QString, NibCellFactory::HostedViewLoader>& hostedClasses()
{
    // A function-local static, so the registry exists on first use whatever the order of static
    // initialisation.
    static QHash<QString, NibCellFactory::HostedViewLoader> classes;
    return classes;
}

}

std::shared_ptr<kit::TableViewCell> NibCellFactory::createOrReuseCell(kit::TableView& table, const QString& reuseIdentifier,
                                                                      const std::function<std::shared_ptr<kit::View>()>& loadFromNib)
{
    std::shared_ptr<kit::TableViewCell> cell = table.dequeueReusableCellWithIdentifier(reuseIdentifier);
    if (!cell) {
        cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, reuseIdentifier);
        // A loader that answers null still leaves a made cell, only one that hosts nothing.
        if (std::shared_ptr<kit::View> hosted = loadFromNib()) {
            // Tag 1 marks the hosted view within the content view.
            hosted->setTag(1);
            cell->contentView().addSubview(hosted);
        }
    }
    // The reset also runs on new cells, so new and recycled cells leave with the same defaults.
    // Only views that are CellBaseView subclasses are reset.
    resetHostedView(*cell);
    return cell;
}

void NibCellFactory::registerHostedClass(const QString& className, HostedViewLoader loadFromNib)
{
    // A second registration under the same name replaces the first loader.
    hostedClasses().insert(className, std::move(loadFromNib));
}

bool NibCellFactory::hostsClass(const QString& className)
{
    return hostedClasses().contains(className);
}

std::shared_ptr<kit::TableViewCell> NibCellFactory::createOrReuseCellOfClass(kit::TableView& table, const QString& className)
{
    // An unregistered name yields an empty function. The lambda then answers null, so the cell
    // hosts nothing yet still reuses under the class name. Capturing load by reference holds
    // because createOrReuseCell calls the loader before returning.
    const HostedViewLoader load = hostedClasses().value(className);
    return createOrReuseCell(table, className, [&load]() -> std::shared_ptr<kit::View> { return load ? load() : nullptr; });
}

std::shared_ptr<kit::TableViewCell> NibCellFactory::newFriendsCellViewForTable(kit::TableView& table)
{
    return createOrReuseCellOfClass(table, QStringLiteral("NewFriendsCellView"));
}

std::shared_ptr<kit::TableViewCell> NibCellFactory::facebookFindFriendsCellForTable(kit::TableView& table)
{
    return createOrReuseCellOfClass(table, QStringLiteral("FacebookFindFriendsCellView"));
}

void NibCellFactory::resetHostedView(kit::TableViewCell& cell)
{
    if (auto hosted = std::dynamic_pointer_cast<CellBaseView>(MivoNibView(cell)))
        hosted->resetToDefaults();
}

std::shared_ptr<kit::TableViewCell> NibCellFactory::labelCellForTable(kit::TableView& table)
{
    return createOrReuseCellForTable<LabelCellView>(table);
}

std::shared_ptr<kit::TableViewCell> NibCellFactory::switchCellForTable(kit::TableView& table)
{
    return createOrReuseCellForTable<SwitchCellView>(table);
}

std::shared_ptr<kit::TableViewCell> NibCellFactory::textFieldCellForTable(kit::TableView& table)
{
    return createOrReuseCellForTable<TextFieldCellView>(table);
}

std::shared_ptr<kit::TableViewCell> NibCellFactory::gradientButtonCellForTable(kit::TableView& table)
{
    return createOrReuseCellForTable<GradientButtonView>(table);
}

std::shared_ptr<kit::TableViewCell> NibCellFactory::sourceCellForTable(kit::TableView& table)
{
    return createOrReuseCellForTable<SourceCellView>(table);
}

std::pair<int, QString> NibCellFactory::settingsKind(int row, int rowCount)
{
    // Worked cases: three rows give Top, Middle, Bottom. Two rows give Top, Bottom. One row, or a
    // row count below two, gives Single with an empty identifier.
    if (row == 0 && rowCount >= 2)
        return {SettingsSimpleCell::KindTop, QStringLiteral("SettingsSimpleCellKindTop")};
    if (rowCount >= 2 && row == rowCount - 1)
        return {SettingsSimpleCell::KindBottom, QStringLiteral("SettingsSimpleCellKindBottom")};
    if (rowCount >= 2)
        return {SettingsSimpleCell::KindMiddle, QStringLiteral("SettingsSimpleCellKindMiddle")};
    return {SettingsSimpleCell::KindSingle, QString()};
}

std::shared_ptr<kit::TableViewCell> NibCellFactory::settingsSimpleCellForTable(kit::TableView& table, const MivoTableSection& section,
                                                                               const kit::IndexPath& indexPath, const QSizeF& cellSize)
{
    const auto [kind, identifier] = settingsKind(indexPath.row, int(section.rows().size()));
    std::shared_ptr<kit::TableViewCell> cell;
    // Single rows carry an empty identifier and are never dequeued, so each gets a fresh cell.
    if (!identifier.isEmpty())
        cell = table.dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        auto row = SettingsSimpleCell::loadFromNib();
        cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, identifier);
        row->setTag(1);
        // Frame and backgrounds are set only at creation, so a recycled cell keeps the size it was
        // built with even if cellSize has changed since.
        row->setFrame(QRectF(QPointF(0, 0), cellSize));
        cell->contentView().addSubview(row);
        // Transparent, so the kind's background view shows through.
        cell->setBackgroundColor(Qt::transparent);
        cell->setBackgroundView(internalCreateCellBackgroundViewForKind(kind, false, cellSize));
        cell->setSelectedBackgroundView(internalCreateCellBackgroundViewForKind(kind, true, cellSize));
    }
    resetHostedView(*cell);
    return cell;
}

std::shared_ptr<kit::View> NibCellFactory::internalCreateCellBackgroundViewForKind(int kind, bool selected, const QSizeF& size)
{
    return SettingsSimpleCell::createDefaultBgView(selected, kind, size);
}
