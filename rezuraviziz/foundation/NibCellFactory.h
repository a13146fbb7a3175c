#pragma once

#include "platform/kit/TableView.h"
#include "platform/kit/TableViewCell.h"
#include "rezuraviziz/foundation/CellBaseView.h"
#include "rezuraviziz/foundation/MivoSmallViews.h"
#include "rezuraviziz/foundation/MivoTableSection.h"

#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

class PlaceCellView;

// Makes or recycles the plain cells that host one nib-loaded view each (tag 1 in the content view): a recycled
// cell's view comes back with resetToDefaults applied. Any CellBaseView class with loadFromNib() and
// className() can be hosted; the named operations cover the shared kit's own views.
class NibCellFactory {
public:
    template<class T>
    static std::shared_ptr<kit::TableViewCell> createOrReuseCellForTable(kit::TableView& table, const QString& reuseIdentifier)
    {
        return createOrReuseCell(table, reuseIdentifier, [] { return std::shared_ptr<kit::View>(T::loadFromNib()); });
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
    // The place row lives with the model's places: a caller includes rezuraviziz/foundationkit/PlaceCellView.h.
    template<class T = PlaceCellView>
    static std::shared_ptr<kit::TableViewCell> placeCellForTable(kit::TableView& table)
    {
        return createOrReuseCellForTable<T>(table);
    }

    // Hosted classes of the areas that come later (the feed's found-friends rows are the people area's), by class
    // name: the area registers them when it is connected. Without one, the cell hosts nothing.
    using HostedViewLoader = std::function<std::shared_ptr<CellBaseView>()>;
    static void registerHostedClass(const QString& className, HostedViewLoader loadFromNib);
    template<class T>
    static void registerHostedClass()
    {
        registerHostedClass(T::className(), [] { return std::shared_ptr<CellBaseView>(T::loadFromNib()); });
    }
    static bool hostsClass(const QString& className);
    static std::shared_ptr<kit::TableViewCell> createOrReuseCellOfClass(kit::TableView& table, const QString& className);
    static std::shared_ptr<kit::TableViewCell> newFriendsCellViewForTable(kit::TableView& table);
    static std::shared_ptr<kit::TableViewCell> facebookFindFriendsCellForTable(kit::TableView& table);

    // A settings row whose background follows its place in its section: kind 0 top, 1 middle, 2 bottom, 3 the
    // only row (never recycled). Size and backgrounds are set when the cell is made.
    static std::shared_ptr<kit::TableViewCell> settingsSimpleCellForTable(kit::TableView& table, const MivoTableSection& section,
                                                                          const kit::IndexPath& indexPath, const QSizeF& cellSize);
    static std::shared_ptr<kit::View> internalCreateCellBackgroundViewForKind(int kind, bool selected, const QSizeF& size);
    // The kind and reuse identifier of row r among n rows (an empty identifier for a single row).
    static std::pair<int, QString> settingsKind(int row, int rowCount);

private:
    static std::shared_ptr<kit::TableViewCell> createOrReuseCell(kit::TableView& table, const QString& reuseIdentifier,
                                                                 const std::function<std::shared_ptr<kit::View>()>& loadFromNib);
    static void resetHostedView(kit::TableViewCell& cell);
};
