/*
 * Describes a bar button as a title or image with an action, or as a custom view. view builds a
 * Button for the first two lazily and replaces it when the tint changes; updateButton pushes
 * title, image, enabled state, background and size onto it. Setters call updateButton, which does
 * nothing until view has made a button. backgroundImage paints a rounded or back-arrow shape with
 * a gradient at twice the scale and makes it resizable.
 */
#include "platform/kit/BarButtonItem.h"

#include "platform/kit/Button.h"
#include "platform/kit/Fonts.h"

#include <QLinearGradient>
#include <QPainterPath>

namespace kit {

std::shared_ptr<BarButtonItem> BarButtonItem::make(const QString& title, Style style, std::function<void()> action)
{
    auto item = std::shared_ptr<BarButtonItem>(new BarButtonItem());
    item->m_title = title;
    item->m_style = style;
    item->m_action = std::move(action);
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::makeWithImage(const Image& image, Style style, std::function<void()> action)
{
    auto item = make({}, style, std::move(action));
    item->m_image = image;
    return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::makeWithCustomView(std::shared_ptr<View> view)
{
    // A custom view item has no title or action; view returns the view as it is.
    auto item = std::shared_ptr<BarButtonItem>(new BarButtonItem());
    item->m_customView = std::move(view);
    return item;
}

void BarButtonItem::setTitle(const QString& title)
{
    m_title = title;
    updateButton();
}

void BarButtonItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    // The enabled state reaches the custom view only when it is a Control.
    if (auto* control = dynamic_cast<Control*>(m_customView.get()))
        control->setEnabled(enabled);
    updateButton();
}

Image BarButtonItem::backgroundImage(Style style, const QColor& tint, bool back)
{
    // A 20×30 point image is drawn as 40×60 pixels.
    const double scale = 2;
    const QSizeF size(back ? 30 : 20, 30);
    QImage pixels((size * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
    pixels.fill(Qt::transparent);
    QPainter painter(&pixels);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    const QColor base = style == Style::Done ? QColor(36, 100, 210) : tint;
    // Keeps the 1-point outline inside the image; the extra point at the bottom leaves room for
    // the light copy drawn one point lower.
    const QRectF area = QRectF(QPointF(0, 0), size).adjusted(0.5, 0.5, -0.5, -1.5);
    QPainterPath path;
    if (back) {
        path.moveTo(area.left(), area.center().y());
        path.lineTo(area.left() + 11, area.top());
        path.lineTo(area.right() - 5, area.top());
        path.quadTo(area.right(), area.top(), area.right(), area.top() + 5);
        path.lineTo(area.right(), area.bottom() - 5);
        path.quadTo(area.right(), area.bottom(), area.right() - 5, area.bottom());
        path.lineTo(area.left() + 11, area.bottom());
        path.closeSubpath();
    } else {
        path.addRoundedRect(area, 5, 5);
    }
    QLinearGradient fill(area.topLeft(), area.bottomLeft());
    fill.setColorAt(0, base.lighter(118));
    fill.setColorAt(1, base.darker(108));
    // A translucent white copy one point lower shows as a highlight under the bottom edge.
    painter.fillPath(path.translated(0, 1), QColor(255, 255, 255, 60));
    painter.fillPath(path, fill);
    painter.setPen(QPen(base.darker(160), 1));
    painter.drawPath(path);
    painter.end();
    // The caps keep the corners and, for the back shape, the arrow from stretching.
    const EdgeInsets caps = back ? EdgeInsets{14, 14, 14, 6} : EdgeInsets::all(8);
    return Image(pixels, scale).resizable(caps);
}

std::shared_ptr<View> BarButtonItem::view(const QColor& tint)
{
    if (m_customView)
        return m_customView;
    // A tint change replaces the button; anyone still holding the old one keeps it, unchanged.
    if (!m_button || m_tint != tint) {
        m_tint = tint;
        auto button = Button::make();
        // Weak, since the item owns the button and the button owns this action.
        std::weak_ptr<BarButtonItem> weak = weak_from_this();
        button->addAction(ControlEvent::TouchUpInside, [weak](Control&) {
            auto self = weak.lock();
            if (self && self->m_action)
                self->m_action();
        });
        m_button = button;
        updateButton();
    }
    return m_button;
}

void BarButtonItem::updateButton()
{
    auto* button = dynamic_cast<Button*>(m_button.get());
    if (!button)
        return;
    button->setEnabled(m_enabled);
    button->titleLabel().setFont(Fonts::bold(12));
    button->titleLabel().setTextShadowOffset(QPointF(0, -1));
    button->setTitleShadowColor(QColor(0, 0, 0, 110));
    button->setTitle(m_title);
    button->setImage(m_image);
    if (m_style != Style::Plain)
        button->setBackgroundImage(backgroundImage(m_style, m_tint, false));
    // The title's width plus 20, or the image's plus 16, at least 32, e.g. a title 40 wide gives
    // 60 and one 5 wide gives 32.
    const double width = m_image.isNull() ? button->titleLabel().sizeThatFits({200, 30}).width() + 20 : m_image.size().width() + 16;
    button->setFrame(QRectF(button->frame().topLeft(), QSizeF(std::max(32.0, width), 30)));
}

}
