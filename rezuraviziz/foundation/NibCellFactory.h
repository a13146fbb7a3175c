#pragma once

#include "platform/kit/TableView.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/foundation/CellBaseView.h"
#include "rezuraviziz/foundation/MivoSmallViews.h"
#include "rezuraviziz/foundation/MivoTableSection.h"

#include <QSizeF>
#include <QString>

#include <memory>

// Makes or recycles the plain cells that host one nib-loaded view each (tag 1 in the content view): a recycled
// cell's view comes back with resetToDefaults applied. Any CellBaseView class with loadFromNib() and
// className() can be hosted; the named operations cover the shared kit's own views.
class NibCellFactory {
public:
    template<class T>
    static std::shared_ptr<kit::TableViewCell> createOrReuseCellForTable(kit::TableView& table, const QString& reuseIdentifier)
    {
        std::shared_ptr<kit::TableViewCell> cell = table.dequeueReusableCellWithIdentifier(reuseIdentifier);
        if (!cell) {
            std::shared_ptr<kit::View> hosted = T::loadFromNib();
            cell = kit::TableViewCell::make(kit::TableViewCell::Style::Default, reuseIdentifier);
            hosted->setTag(1);
            cell->contentView().addSubview(hosted);
        }
        resetHostedView(*cell);
        return cell;
    }
    template<class T>
    static std::shared_ptr<kit::TableViewCell> createOrReuseCellForTable(kit::TableView& table)
    {
        return createOrReuseCellForTable<T>(table, T::className());
    }

    static std::shared_ptr<kit::TableViewCell> labelCellForTable(kit::TableView& table);
    static std::shared_ptr<kit::TableViewCell> switchCellForTable(kit::TableView& table);
    static std::shared_ptr<kit::TableViewCell> textFieldCellForTable(kit::TableView& table);
    static std::shared_ptr<kit::TableViewCell> gradientButtonCellForTable(kit::TableView& table);
    static std::shared_ptr<kit::TableViewCell> sourceCellForTable(kit::TableView& table);

    // A settings row whose background follows its place in its section: kind 0 top, 1 middle, 2 bottom, 3 the
    // only row (never recycled). Size and backgrounds are set when the cell is made.
    static std::shared_ptr<kit::TableViewCell> settingsSimpleCellForTable(kit::TableView& table, const MivoTableSection& section,
                                                                          const kit::IndexPath& indexPath, const QSizeF& cellSize);
    static std::shared_ptr<kit::View> internalCreateCellBackgroundViewForKind(int kind, bool selected, const QSizeF& size);
    // The kind and reuse identifier of row r among n rows (an empty identifier for a single row).
    static std::pair<int, QString> settingsKind(int row, int rowCount);

private:
    static void resetHostedView(kit::TableViewCell& cell);
};
