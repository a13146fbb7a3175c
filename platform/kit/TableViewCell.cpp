/*
 * Builds and lays out a table row. The row holds a content view with an image view and a text
 * label, plus a detail label for every style except Default. It can also carry an accessory, a
 * separator, plain and selected backgrounds and a delete button. setTableAppearance sets the row's
 * place in a group and its separator line, setSelected and setHighlighted route through
 * showSelection, and prepareForReuse clears both states at once without animation. layoutSubviews
 * works from the right edge inward: the accessory first, then the content view in the width left
 * over, then the labels within it. Two file-local views draw the grouped or selected fill and the
 * accessory glyphs.
 */
#include "platform/kit/TableViewCell.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Button.h"
#include "platform/kit/Fonts.h"
#include "platform/kit/TableView.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace kit {

namespace {

// Corner radius, in points, of the first and last rows of a grouped section.
constexpr double groupRadius = 8;

// The fill of a cell, plain or in the rounded shape of its place in a group; also the selected highlight.
class CellBackgroundView final : public View {
public:
    static std::shared_ptr<CellBackgroundView> make(QColor top, QColor bottom)
    {
        // The constructor is private, so std::make_shared cannot reach it and the object is built
        // with new.
        auto view = std::shared_ptr<CellBackgroundView>(new CellBackgroundView());
        view->m_top = top;
        view->m_bottom = bottom;
        // A purely drawn backdrop; with interaction off, touches fall through to the cell.
        view->setUserInteractionEnabled(false);
        return view;
    }

    void setPosition(TableViewCell::GroupPosition position) { changeDisplayed(m_position, position); }

protected:
    void draw(QPainter& painter, const QRectF& rect) override
    {
        QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
        fill.setColorAt(0, m_top);
        fill.setColorAt(1, m_bottom);
        using Position = TableViewCell::GroupPosition;
        if (m_position == Position::Plain) {
            painter.fillRect(rect, fill);
            return;
        }
        // The shape stays inside the grouped margins and is pulled in by half a point on each
        // side, so the 1-point outline is drawn along pixel centres and is not clipped at the
        // edges.
        const QRectF area = rect.adjusted(TableViewCell::groupedMargin, 0, -TableViewCell::groupedMargin, 0).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool roundTop = m_position == Position::Top || m_position == Position::Single;
        const bool roundBottom = m_position == Position::Bottom || m_position == Position::Single;
        QPainterPath path;
        // A corner that stays square gets a radius of 0, so its arcTo gets an empty rectangle and
        // the path keeps a sharp corner.
        const double top = roundTop ? groupRadius : 0, bottom = roundBottom ? groupRadius : 0;
        path.moveTo(area.left(), area.top() + top);
        // Qt angles run counter-clockwise from three o'clock, so each negative 90-degree sweep
        // turns clockwise around the shape, from the left edge to the top, then top to right,
        // right to bottom and bottom to left.
        path.arcTo(QRectF(area.left(), area.top(), 2 * top, 2 * top), 180, -90);
        path.lineTo(area.right() - top, area.top());
        path.arcTo(QRectF(area.right() - 2 * top, area.top(), 2 * top, 2 * top), 90, -90);
        path.lineTo(area.right(), area.bottom() - bottom);
        path.arcTo(QRectF(area.right() - 2 * bottom, area.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
        path.lineTo(area.left() + bottom, area.bottom());
        path.arcTo(QRectF(area.left(), area.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
        path.closeSubpath();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(path, fill);
        painter.setPen(QPen(QColor(171, 171, 171), 1));
        painter.drawPath(path);
        // A row that another row follows in its group draws a lighter line over its bottom
        // outline, separating it from the next row; the last row keeps its rounded outline
        // instead.
        if (!roundBottom) {
            painter.setPen(QPen(QColor(224, 224, 224), 1));
            painter.drawLine(QPointF(area.left() + 0.5, area.bottom()), QPointF(area.right() - 0.5, area.bottom()));
        }
    }

private:
    CellBackgroundView() : View({}) {}

    QColor m_top;
    QColor m_bottom;
    TableViewCell::GroupPosition m_position = TableViewCell::GroupPosition::Plain;
};

// The chevron or check mark of a row's accessory; white while the row is highlighted.
class AccessoryGlyphView final : public View {
public:
    static std::shared_ptr<AccessoryGlyphView> make(bool check)
    {
        auto view = std::shared_ptr<AccessoryGlyphView>(new AccessoryGlyphView(check));
        view->setUserInteractionEnabled(false);
        return view;
    }

    void setHighlighted(bool highlighted) { changeDisplayed(m_highlighted, highlighted); }

protected:
    void draw(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        // Highlighting takes precedence over the glyph kind; otherwise the check mark and the
        // chevron have their own inks.
        const QColor ink = m_highlighted ? QColor(Qt::white) : m_check ? QColor(50, 79, 133) : QColor(128, 128, 128);
        QPen pen(ink, m_check ? 2.5 : 3);
        pen.setCapStyle(Qt::SquareCap);
        pen.setJoinStyle(Qt::MiterJoin);
        painter.setPen(pen);
        const QPointF c = rect.center();
        QPainterPath path;
        if (m_check) {
            path.moveTo(c + QPointF(-6, 0));
            path.lineTo(c + QPointF(-2, 5));
            path.lineTo(c + QPointF(6, -6));
        } else {
            path.moveTo(c + QPointF(-2.5, -5));
            path.lineTo(c + QPointF(2.5, 0));
            path.lineTo(c + QPointF(-2.5, 5));
        }
        painter.drawPath(path);
    }

private:
    // Every glyph has a fixed 20 by 20 frame; draw centres its strokes on the middle of that rect.
    explicit AccessoryGlyphView(bool check) : View(QRectF(0, 0, 20, 20)), m_check(check) {}

    bool m_check;
    bool m_highlighted = false;
};

Image detailDisclosureImage()
{
    // Built once, on the first call, and shared by every detail disclosure button after that.
    static const Image image = [] {
        // The pixels are twice the 29 by 31 point size, and the painter is scaled by 2, so the
        // drawing below is written in points.
        QImage pixels(QSize(29, 31) * 2, QImage::Format_ARGB32_Premultiplied);
        pixels.fill(Qt::transparent);
        QPainter painter(&pixels);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(2, 2);
        const QRectF circle(4.5, 5.5, 20, 20);
        QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
        fill.setColorAt(0, QColor(54, 138, 238));
        fill.setColorAt(1, QColor(26, 92, 206));
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(fill);
        painter.drawEllipse(circle);
        QPen chevron(Qt::white, 2.5);
        chevron.setJoinStyle(Qt::MiterJoin);
        painter.setPen(chevron);
        painter.setBrush(Qt::NoBrush);
        const QPointF c = circle.center();
        painter.drawPolyline(QPolygonF({c + QPointF(-2, -4.5), c + QPointF(2.5, 0), c + QPointF(-2, 4.5)}));
        // The 2.0 matches the painter scale above, pairing the double-size pixels with the 29 by
        // 31 point size.
        return Image(pixels, 2.0);
    }();
    return image;
}

// Sets the highlighted look of the labels and image views under view, as a selected row shows.
void highlightTree(View& view, bool highlighted)
{
    // Walks the whole subtree depth first; a matched label or image view is still descended into.
    // The view passed in is not itself changed, only its descendants.
    for (const auto& subview : view.subviews()) {
        if (auto* label = dynamic_cast<Label*>(subview.get()))
            label->setHighlighted(highlighted);
        else if (auto* image = dynamic_cast<ImageView*>(subview.get()))
            image->setHighlighted(highlighted);
        else if (auto* glyph = dynamic_cast<AccessoryGlyphView*>(subview.get()))
            glyph->setHighlighted(highlighted);
        highlightTree(*subview, highlighted);
    }
}

}

std::shared_ptr<TableViewCell> TableViewCell::make(Style style, const QString& reuseIdentifier)
{
    return std::shared_ptr<TableViewCell>(new TableViewCell(style, reuseIdentifier));
}

// Every cell starts at 320 by 44 with a content view of the same size; layoutSubviews resizes both
// to the real bounds later.
TableViewCell::TableViewCell(Style style, const QString& reuseIdentifier)
    : View(QRectF(0, 0, 320, 44))
    , m_style(style)
    , m_reuseIdentifier(reuseIdentifier)
    , m_contentView(View::make(QRectF(0, 0, 320, 44)))
    , m_textLabel(Label::make())
    , m_imageView(ImageView::make())
{
    // Each style sets the text label's font; Value2 also right-aligns its text inside the fixed
    // left column that layoutLabels gives it.
    setKeepsBackingStore(true);
    setBackgroundColor(Qt::white);
    m_textLabel->setHighlightedTextColor(Qt::white);
    m_imageView->setContentMode(ContentMode::Center);
    switch (style) {
    case Style::Default: m_textLabel->setFont(Fonts::bold(20)); break;
    case Style::Subtitle: m_textLabel->setFont(Fonts::bold(18)); break;
    case Style::Value1: m_textLabel->setFont(Fonts::bold(17)); break;
    case Style::Value2:
        m_textLabel->setFont(Fonts::bold(12));
        m_textLabel->setTextColor(QColor(82, 102, 145));
        m_textLabel->setTextAlignment(TextAlignment::Right);
        break;
    }
    // m_detailTextLabel stays null for the Default style. layoutLabels reads it only in the other
    // styles' cases.
    if (style != Style::Default) {
        m_detailTextLabel = Label::make();
        m_detailTextLabel->setHighlightedTextColor(Qt::white);
        switch (style) {
        case Style::Subtitle:
            m_detailTextLabel->setFont(Fonts::book(14));
            m_detailTextLabel->setTextColor(QColor(128, 128, 128));
            break;
        case Style::Value1:
            m_detailTextLabel->setFont(Fonts::book(17));
            m_detailTextLabel->setTextColor(QColor(56, 84, 135));
            m_detailTextLabel->setTextAlignment(TextAlignment::Right);
            break;
        default:
            m_detailTextLabel->setFont(Fonts::bold(15));
            break;
        }
    }
    // The content view goes in first, so backgrounds inserted below it and the separator or delete
    // button brought to front layer correctly around it.
    addSubview(m_contentView);
    m_contentView->addSubview(m_imageView);
    m_contentView->addSubview(m_textLabel);
    if (m_detailTextLabel)
        m_contentView->addSubview(m_detailTextLabel);
}

void TableViewCell::setAccessoryType(AccessoryType type)
{
    // Setting the same type again returns early, so the existing accessory view and its button
    // action are kept.
    if (type == m_accessoryType)
        return;
    m_accessoryType = type;
    if (m_typeAccessory)
        m_typeAccessory->removeFromSuperview();
    m_typeAccessory = makeAccessory(type);
    // A custom accessory view takes precedence: the type's accessory is built and kept, but added
    // only while no accessory view is set.
    if (m_typeAccessory && !m_accessoryView)
        addSubview(m_typeAccessory);
    setNeedsLayout();
}

std::shared_ptr<View> TableViewCell::makeAccessory(AccessoryType type)
{
    switch (type) {
    case AccessoryType::None:
        return nullptr;
    case AccessoryType::DisclosureIndicator:
    case AccessoryType::Checkmark:
        return AccessoryGlyphView::make(type == AccessoryType::Checkmark);
    case AccessoryType::DetailDisclosureButton: {
        auto button = Button::make(QRectF(0, 0, 29, 31));
        button->setImage(detailDisclosureImage());
        // The action holds only a weak handle, so the button stored in this cell does not keep the
        // cell alive. The tap is dropped if the cell or its table is gone.
        std::weak_ptr<View> weakCell = weak_from_this();
        button->addAction(ControlEvent::TouchUpInside, [weakCell](Control&) {
            auto cell = std::static_pointer_cast<TableViewCell>(weakCell.lock());
            if (auto table = cell ? cell->m_table.lock() : nullptr)
                table->accessoryButtonTapped(*cell);
        });
        return button;
    }
    }
    return nullptr;
}

void TableViewCell::setAccessoryView(std::shared_ptr<View> view)
{
    if (view == m_accessoryView)
        return;
    if (m_accessoryView)
        m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(view);
    if (m_accessoryView) {
        // The type's accessory leaves while a custom view is shown and comes back when the custom
        // view is cleared, as in the branch below.
        if (m_typeAccessory)
            m_typeAccessory->removeFromSuperview();
        addSubview(m_accessoryView);
    } else if (m_typeAccessory) {
        addSubview(m_typeAccessory);
    }
    setNeedsLayout();
}

void TableViewCell::setBackgroundView(std::shared_ptr<View> view)
{
    replaceSubview(m_backgroundView, std::move(view), 0);
}

void TableViewCell::setSelectedBackgroundView(std::shared_ptr<View> view)
{
    if (m_selectedBackgroundView)
        m_selectedBackgroundView->removeFromSuperview();
    m_selectedBackgroundView = std::move(view);
    // Putting the new view in place through showSelection means a row that is already selected or
    // highlighted shows it at once, without a fade.
    showSelection(false);
    setNeedsLayout();
}

void TableViewCell::setSelected(bool selected, bool animated)
{
    // Repeating the current state returns early, so no second fade or insertion starts.
    if (selected == m_selected)
        return;
    m_selected = selected;
    showSelection(animated);
}

void TableViewCell::setHighlighted(bool highlighted, bool animated)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    showSelection(animated);
}

void TableViewCell::prepareForReuse()
{
    // Both flags are cleared before a single non-animated showSelection, so a recycled cell never
    // carries a fade over from its previous row.
    m_selected = m_highlighted = false;
    showSelection(false);
}

// The selected background shows under the content while the row is selected or highlighted, and the
// labels turn to their highlighted colours; fading out when animated.
void TableViewCell::showSelection(bool animated)
{
    // A row with SelectionStyle None never shows a background or highlighted labels, even while
    // selected.
    const bool shown = (m_selected || m_highlighted) && m_selectionStyle != SelectionStyle::None;
    std::shared_ptr<View> background = m_selectedBackgroundView;
    if (shown && !background) {
        // The default selected fill is made lazily, once per cell, from the Gray style's gradient
        // or the other one, and takes the current group position. setTableAppearance keeps that
        // position current later.
        if (!m_defaultSelectedBackground) {
            auto view = m_selectionStyle == SelectionStyle::Gray ? CellBackgroundView::make(QColor(188, 188, 188), QColor(153, 153, 153))
                                                                 : CellBackgroundView::make(QColor(5, 140, 245), QColor(1, 93, 230));
            view->setPosition(m_position);
            m_defaultSelectedBackground = view;
        }
        background = m_defaultSelectedBackground;
    }
    if (shown && background) {
        if (background->superview() != this) {
            // Actions are disabled so the insertion, the alpha reset and the new frame appear at
            // once, without implicit animation.
            Transaction transaction;
            transaction.setDisableActions(true);
            background->setAlpha(1);
            insertSubviewBelow(background, m_contentView.get());
            background->setFrame(backgroundFrame(*background));
        }
        // Alpha is also reset for a background still in place, which stops a fade-out started by
        // an earlier animated hide from leaving it transparent.
        background->setAlpha(1);
    } else {
        for (const auto& view : {m_selectedBackgroundView, m_defaultSelectedBackground}) {
            if (!view || view->superview() != this)
                continue;
            if (animated) {
                std::weak_ptr<View> weak = view;
                std::weak_ptr<View> weakCell = weak_from_this();
                // The completion removes the view only if the fade finished, the view still
                // belongs to this cell and the cell has not been selected or highlighted again in
                // the meantime. Otherwise the re-shown background would vanish.
                animate(0.3, [&] { view->setAlpha(0); }, [weak, weakCell](bool finished) {
                    auto v = weak.lock();
                    auto cell = std::static_pointer_cast<TableViewCell>(weakCell.lock());
                    if (finished && v && cell && v->superview() == cell.get() && !(cell->m_selected || cell->m_highlighted))
                        v->removeFromSuperview();
                });
            } else {
                view->removeFromSuperview();
            }
        }
    }
    highlightTree(*this, shown);
}

void TableViewCell::setTableAppearance(GroupPosition position, SeparatorStyle separator, const QColor& separatorColor)
{
    // Only plain rows get a separator view; grouped rows draw their lines in their own
    // backgrounds.
    const bool line = separator == SeparatorStyle::SingleLine && position == GroupPosition::Plain;
    // Returns early when the position, the presence of the line and its colour all match what is
    // already shown.
    if (position == m_position && line == bool(m_separator) && (!line || m_separator->backgroundColor() == separatorColor))
        return;
    // Only a grouped row without a background view of its own gets the drawn white fill; it is
    // made once and then reused when the position changes.
    if (position != GroupPosition::Plain && !m_defaultBackground && !m_backgroundView) {
        // A grouped row draws its own rounded shape; the margins around it stay clear.
        auto view = CellBackgroundView::make(Qt::white, Qt::white);
        m_defaultBackground = view;
        // A plain white cell background becomes transparent so the margins beside the rounded
        // shape stay clear; any other background colour is kept.
        if (backgroundColor() == QColor(Qt::white))
            setBackgroundColor(Qt::transparent);
        setBackgroundView(view);
    }
    m_position = position;
    if (auto* view = dynamic_cast<CellBackgroundView*>(m_defaultBackground.get()))
        view->setPosition(position);
    if (auto* view = dynamic_cast<CellBackgroundView*>(m_defaultSelectedBackground.get()))
        view->setPosition(position);
    if (line && !m_separator) {
        m_separator = View::make();
        m_separator->setUserInteractionEnabled(false);
        addSubview(m_separator);
    } else if (!line && m_separator) {
        m_separator->removeFromSuperview();
        m_separator.reset();
    }
    if (m_separator)
        m_separator->setBackgroundColor(separatorColor);
    setNeedsLayout();
}

void TableViewCell::setDeleteConfirmation(std::shared_ptr<View> button)
{
    if (button == m_deleteConfirmation)
        return;
    // The button is removed only if it is still this cell's subview, so a button that has since
    // moved to another view is left where it is.
    if (m_deleteConfirmation && m_deleteConfirmation->superview() == this)
        m_deleteConfirmation->removeFromSuperview();
    m_deleteConfirmation = std::move(button);
    if (m_deleteConfirmation)
        addSubview(m_deleteConfirmation);
    setNeedsLayout();
}

QRectF TableViewCell::backgroundFrame(const View& background) const
{
    // In a grouped table the row's own backgrounds stand within the group's margins, as its content does; the
    // kit's drawn ones span the row and keep the margins clear themselves.
    if (m_position == GroupPosition::Plain || dynamic_cast<const CellBackgroundView*>(&background))
        return bounds();
    return bounds().adjusted(groupedMargin, 0, -groupedMargin, 0);
}

void TableViewCell::layoutSubviews()
{
    const QRectF area = bounds();
    // The separator takes the bottom point of the row. Every other piece is laid out in the height
    // above it.
    const double separator = m_separator ? 1 : 0;
    const double inset = m_position == GroupPosition::Plain ? 0 : groupedMargin;
    if (m_backgroundView)
        m_backgroundView->setFrame(backgroundFrame(*m_backgroundView));
    for (const auto& view : {m_selectedBackgroundView, m_defaultSelectedBackground}) {
        if (view && view->superview() == this)
            view->setFrame(backgroundFrame(*view));
    }
    if (m_separator) {
        m_separator->setFrame(QRectF(area.left(), area.bottom() - separator, area.width(), separator));
        bringSubviewToFront(m_separator.get());
    }

    double right = area.right() - inset;
    View* accessory = m_accessoryView ? m_accessoryView.get() : m_typeAccessory.get();
    if (accessory) {
        const QSizeF size = accessory->frame().size();
        // Example: in a plain 320 by 44 row with a separator and a 20 by 20 chevron, x is 320 - 10
        // - 20 = 290, y is (44 - 1 - 20) / 2 = 11.5, and the content then ends at 285.
        const double x = right - 10 - size.width();
        accessory->setFrame(QRectF(QPointF(x, area.top() + (area.height() - separator - size.height()) / 2), size));
        right = x - 5;
    }
    QRectF content(area.left() + inset, area.top(), right - area.left() - inset, area.height() - separator);
    if (m_deleteConfirmation) {
        // The button takes the right edge inside the margin. The content view keeps its width and
        // slides left by the button's width, so with an 82-wide button, content that began at 0
        // now begins at -82.
        const double width = m_deleteConfirmation->frame().width();
        m_deleteConfirmation->setFrame(QRectF(area.right() - inset - width, area.top(), width, area.height() - separator));
        bringSubviewToFront(m_deleteConfirmation.get());
        content.translate(-width, 0);
    }
    m_contentView->setFrame(content);
    layoutLabels(m_contentView->bounds());
}

void TableViewCell::layoutLabels(const QRectF& content)
{
    // Example: a content width of 285 with no image gives x = 10 and a label width of 265.
    double x = content.left() + 10;
    const Image& image = m_imageView->image();
    if (!image.isNull()) {
        // An image larger than the row is bounded to a square the content's height on a side and
        // centred vertically. The text then starts 10 points after it.
        const QSizeF size = image.size().boundedTo(QSizeF(content.height(), content.height()));
        m_imageView->setFrame(QRectF(QPointF(x, content.top() + (content.height() - size.height()) / 2), size));
        x = m_imageView->frame().right() + 10;
    } else {
        m_imageView->setFrame(QRectF(x, content.top(), 0, 0));
    }
    const double width = std::max(0.0, content.right() - 10 - x);
    switch (m_style) {
    case Style::Default:
        m_textLabel->setFrame(QRectF(x, content.top(), width, content.height()));
        break;
    case Style::Subtitle: {
        const double textHeight = m_textLabel->sizeThatFits({width, 0}).height();
        // An empty detail text gets zero height, so the single text line centres in the row on its
        // own.
        const double detailHeight = m_detailTextLabel->text().isEmpty() ? 0 : m_detailTextLabel->sizeThatFits({width, 0}).height();
        const double top = content.top() + (content.height() - textHeight - detailHeight) / 2;
        m_textLabel->setFrame(QRectF(x, top, width, textHeight));
        m_detailTextLabel->setFrame(QRectF(x, top + textHeight, width, detailHeight));
        break;
    }
    case Style::Value1: {
        // The detail is right-aligned at its fitted width, capped to the available width. The text
        // label takes what is left, minus a 10-point gap, and never drops below zero.
        const double detailWidth = std::min(width, m_detailTextLabel->sizeThatFits({width, 0}).width());
        m_detailTextLabel->setFrame(QRectF(content.right() - 10 - detailWidth, content.top(), detailWidth, content.height()));
        m_textLabel->setFrame(QRectF(x, content.top(), std::max(0.0, width - detailWidth - 10), content.height()));
        break;
    }
    case Style::Value2: {
        // Value2 uses a fixed 67-point label column and a 6-point gap. With x = 10 and a width of
        // 265, the detail starts at 83 and is 192 wide.
        const double column = 67;
        m_textLabel->setFrame(QRectF(x, content.top(), column, content.height()));
        m_detailTextLabel->setFrame(QRectF(x + column + 6, content.top(), std::max(0.0, width - column - 6), content.height()));
        break;
    }
    }
}

}
