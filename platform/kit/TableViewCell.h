#pragma once

#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/View.h"

#include <QString>

#include <memory>

namespace kit {

class Button;
class TableView;

// One row of a table: a content view (where custom cells put their views) with a text label, an optional
// detail label and an image view laid out by the cell's style, an accessory on the right, and backgrounds for
// the normal and the selected state. Tables keep cells with a reuse identifier for rows that come into sight.
class TableViewCell : public View {
public:
    enum class Style { Default, Value1, Value2, Subtitle };
    enum class SelectionStyle { None, Blue, Gray };
    enum class AccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
    enum class SeparatorStyle { None, SingleLine };
    // Where a row of a grouped table sits in its group.
    enum class GroupPosition { Plain, Top, Middle, Bottom, Single };

    static std::shared_ptr<TableViewCell> make(Style style = Style::Default, const QString& reuseIdentifier = {});

    static constexpr double groupedMargin = 10;

    Style style() const { return m_style; }
    const QString& reuseIdentifier() const { return m_reuseIdentifier; }

    View& contentView() const { return *m_contentView; }
    Label& textLabel() const { return *m_textLabel; }
    // nullptr in the default style.
    Label* detailTextLabel() const { return m_detailTextLabel.get(); }
    ImageView& imageView() const { return *m_imageView; }

    AccessoryType accessoryType() const { return m_accessoryType; }
    void setAccessoryType(AccessoryType type);
    // A view of the caller's shown instead of the accessory type's.
    const std::shared_ptr<View>& accessoryView() const { return m_accessoryView; }
    void setAccessoryView(std::shared_ptr<View> view);

    SelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(SelectionStyle style) { m_selectionStyle = style; }
    const std::shared_ptr<View>& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(std::shared_ptr<View> view);
    const std::shared_ptr<View>& selectedBackgroundView() const { return m_selectedBackgroundView; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);

    bool isSelected() const { return m_selected; }
    void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted, bool animated = false);

    // Called when the table hands the cell out again; clears what one use may have changed. The base clears
    // the selected and highlighted states.
    virtual void prepareForReuse();

protected:
    TableViewCell(Style style, const QString& reuseIdentifier);

    void layoutSubviews() override;

private:
    friend class TableView;

    QRectF backgroundFrame(const View& background) const;

    void setTableAppearance(GroupPosition position, SeparatorStyle separator, const QColor& separatorColor);
    void showSelection(bool animated);
    void layoutLabels(const QRectF& content);
    std::shared_ptr<View> makeAccessory(AccessoryType type);
    // The table's delete button at the right edge, the content slid left to make room; nullptr puts it away.
    void setDeleteConfirmation(std::shared_ptr<View> button);

    Style m_style;
    QString m_reuseIdentifier;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailTextLabel;
    std::shared_ptr<ImageView> m_imageView;
    AccessoryType m_accessoryType = AccessoryType::None;
    std::shared_ptr<View> m_accessoryView;
    std::shared_ptr<View> m_typeAccessory;       // drawn for the accessory type
    SelectionStyle m_selectionStyle = SelectionStyle::Blue;
    std::shared_ptr<View> m_backgroundView;
    std::shared_ptr<View> m_selectedBackgroundView;
    std::shared_ptr<View> m_defaultBackground;
    std::shared_ptr<View> m_defaultSelectedBackground;
    std::shared_ptr<View> m_separator;
    GroupPosition m_position = GroupPosition::Plain;
    bool m_selected = false;
    bool m_highlighted = false;
    std::weak_ptr<TableView> m_table;            // set for a detail disclosure button's taps
    std::shared_ptr<View> m_deleteConfirmation;
};

}
