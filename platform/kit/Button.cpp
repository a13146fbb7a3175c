/*
 * Keeps titles, colours, images and background images per control state in maps keyed by the raw
 * state bits, and pushes the values for the current state into its title label and image view
 * whenever a value or the state changes. updateContent is where values are chosen, images
 * adjusted, and layout and redraw requested. layoutSubviews then places image and title side by
 * side, and draw paints the chosen background and the optional glow. lookup falls back from the
 * exact state combination to single flags, then to the normal value.
 */
#include "platform/kit/Button.h"

#include "platform/kit/Fonts.h"

#include <QRadialGradient>

namespace kit {

std::shared_ptr<Button> Button::make(const QRectF& frame)
{
    auto button = std::shared_ptr<Button>(new Button(frame));
    button->addSubview(button->m_imageView);
    button->addSubview(button->m_titleLabel);
    // Fills the label and image view from the stored values before the button is handed out.
    button->updateContent();
    return button;
}

Button::Button(const QRectF& frame)
    : Control(frame)
    , m_titleLabel(Label::make())
    , m_imageView(ImageView::make())
{
    m_titleLabel->setFont(Fonts::medium(15));
    m_titleLabel->setLineBreakMode(LineBreakMode::TruncateMiddle);
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    // Only the normal title colour has a default, so every state falls back to white until another
    // colour is set.
    m_titleColors[0] = Qt::white;
}

template<class T>
T Button::lookup(const PerState<T>& values, ControlStates state, bool* exact)
{
    // The key is the whole bitmask, so Highlighted|Selected is an entry apart from Highlighted and
    // Selected.
    const std::uint32_t bits = state.toInt();
    if (auto it = values.find(bits); it != values.end()) {
        if (exact)
            *exact = true;
        return it->second;
    }
    if (exact)
        *exact = false;
    // Example: with entries for Normal and Disabled, Highlighted|Disabled gets the disabled value;
    // given a Highlighted entry too, that wins. exact stays false for every fallback.
    for (ControlState single : {ControlState::Highlighted, ControlState::Selected, ControlState::Disabled}) {
        if (!state.testFlag(single))
            continue;
        if (auto it = values.find(std::uint32_t(single)); it != values.end())
            return it->second;
    }
    if (auto it = values.find(0); it != values.end())
        return it->second;
    // With nothing stored, not even for normal, the result is default-constructed: an empty title,
    // an invalid colour, a null image.
    return {};
}

template<class T>
void Button::store(PerState<T>& values, ControlStates state, const T& value)
{
    // Stores under the exact bits given; states that fell back to this key pick up the new value
    // too.
    values[state.toInt()] = value;
    updateContent();
}

void Button::setTitle(const QString& title, ControlStates state) { store(m_titles, state, title); }
QString Button::titleForState(ControlStates state) const { return lookup(m_titles, state); }
void Button::setTitleColor(const QColor& color, ControlStates state) { store(m_titleColors, state, color); }
QColor Button::titleColorForState(ControlStates state) const { return lookup(m_titleColors, state); }
void Button::setTitleShadowColor(const QColor& color, ControlStates state) { store(m_titleShadowColors, state, color); }
QColor Button::titleShadowColorForState(ControlStates state) const { return lookup(m_titleShadowColors, state); }
void Button::setImage(const Image& image, ControlStates state) { store(m_images, state, image); }
Image Button::imageForState(ControlStates state) const { return lookup(m_images, state); }
void Button::setBackgroundImage(const Image& image, ControlStates state) { store(m_backgroundImages, state, image); }
Image Button::backgroundImageForState(ControlStates state) const { return lookup(m_backgroundImages, state); }

void Button::setAdjustsImageWhenHighlighted(bool adjusts)
{
    m_adjustsWhenHighlighted = adjusts;
    updateContent();
}

void Button::setAdjustsImageWhenDisabled(bool adjusts)
{
    m_adjustsWhenDisabled = adjusts;
    updateContent();
}

void Button::setShowsTouchWhenHighlighted(bool shows)
{
    m_showsTouch = shows;
    // The glow is only drawn, so only a redraw is needed.
    setNeedsDisplay();
}

void Button::stateDidChange()
{
    updateContent();
}

// A darker copy while highlighted, a faded one while disabled, unless the state has an image of its own.
Image Button::adjusted(const Image& image, bool ownImage) const
{
    if (image.isNull() || ownImage)
        return image;
    const bool darken = isHighlighted() && m_adjustsWhenHighlighted;
    const bool fade = !isEnabled() && m_adjustsWhenDisabled;
    if (!darken && !fade)
        return image;
    // Works on a copy so the stored image is left as it was.
    QImage pixels = image.image().copy();
    QPainter painter(&pixels);
    if (darken) {
        // SourceAtop darkens only where the image has pixels, so transparent areas stay
        // transparent.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.fillRect(pixels.rect(), QColor(0, 0, 0, 90));
    }
    if (fade) {
        // DestinationIn scales every pixel's alpha by 110/255, about 43%.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.fillRect(pixels.rect(), QColor(0, 0, 0, 110));
    }
    painter.end();
    // Keeps scale and cap insets so a resizable background still stretches the same way.
    return Image(pixels, image.scale()).resizable(image.capInsets());
}

void Button::updateContent()
{
    const ControlStates current = state();
    const QString title = titleForState(current);
    m_titleLabel->setText(title);
    m_titleLabel->setHidden(title.isEmpty());
    m_titleLabel->setTextColor(titleColorForState(current));
    const QColor shadow = titleShadowColorForState(current);
    m_titleLabel->setTextShadowColor(shadow);
    bool ownImage = false;
    const Image image = lookup(m_images, current, &ownImage);
    // An image stored for exactly this state is shown as is; one reached by fallback may be
    // darkened or faded.
    m_imageView->setImage(adjusted(image, ownImage && current != ControlState::Normal));
    // Hiding follows the lookup; the adjusted image is null only when the source is.
    m_imageView->setHidden(image.isNull());
    bool ownBackground = false;
    const Image background = lookup(m_backgroundImages, current, &ownBackground);
    // Kept for draw, which paints it across the bounds.
    m_shownBackground = adjusted(background, ownBackground && current != ControlState::Normal);
    setNeedsLayout();
    setNeedsDisplay();
}

bool Button::pointInside(const QPointF& point) const
{
    // Zero insets, a disabled or a hidden button use the base test.
    if (m_hitTestInsets.isZero() || !isEnabled() || isHidden())
        return Control::pointInside(point);
    return insetRect(bounds(), m_hitTestInsets).contains(point);
}

QSizeF Button::sizeThatFits(const QSizeF&) const
{
    // Natural size: image beside title plus the content insets, as tall as the taller one, and at
    // least the background image's size.
    const QSizeF image = m_imageView->isHidden() ? QSizeF() : m_imageView->image().size();
    const QSizeF title = m_titleLabel->isHidden() ? QSizeF() : m_titleLabel->sizeThatFits({});
    QSizeF content(image.width() + title.width() + m_contentInsets.left + m_contentInsets.right,
                   std::max(image.height(), title.height()) + m_contentInsets.top + m_contentInsets.bottom);
    const Image background = currentBackgroundImage();
    if (!background.isNull())
        content = content.expandedTo(background.size());
    return content;
}

void Button::layoutSubviews()
{
    const QRectF content = insetRect(bounds(), m_contentInsets);
    QSizeF image = m_imageView->isHidden() ? QSizeF() : m_imageView->image().size();
    QSizeF title = m_titleLabel->isHidden() ? QSizeF() : m_titleLabel->sizeThatFits({});
    // With Fill and no image the title spans the full content width.
    if (m_horizontal == ContentHorizontalAlignment::Fill && image.isEmpty())
        title.setWidth(content.width());
    // The title gets at most the width left beside the image; the image never shrinks. Content 100
    // wide, image 40, title 80 gives a title of 60.
    title.setWidth(std::min(title.width(), std::max(0.0, content.width() - image.width())));
    if (m_vertical == ContentVerticalAlignment::Fill) {
        // Fill stretches both to the content height; a missing image stays at zero.
        image.setHeight(image.isEmpty() ? 0 : content.height());
        title.setHeight(content.height());
    }
    const double total = image.width() + title.width();
    double x = content.left();
    // Left and Fill start at the content's left edge.
    if (m_horizontal == ContentHorizontalAlignment::Center)
        x = content.center().x() - total / 2;
    else if (m_horizontal == ContentHorizontalAlignment::Right)
        x = content.right() - total;
    const auto top = [&](double height) {
        switch (m_vertical) {
        case ContentVerticalAlignment::Top:
        case ContentVerticalAlignment::Fill: return content.top();
        case ContentVerticalAlignment::Bottom: return content.bottom() - height;
        case ContentVerticalAlignment::Center: break;
        }
        // Centre: content from 0, 44 high, with an 18-high title gives a top of 13.
        return content.center().y() - height / 2;
    };
    // Insets move an element by half their difference, as they shrink the area it is centred in.
    const auto shifted = [](const QRectF& rect, const EdgeInsets& insets) {
        // Example: left 10 and right 0 move the element 5 points right.
        return rect.translated((insets.left - insets.right) / 2, (insets.top - insets.bottom) / 2);
    };
    m_imageView->setFrame(shifted(QRectF(x, top(image.height()), image.width(), image.height()), m_imageInsets));
    m_titleLabel->setFrame(shifted(QRectF(x + image.width(), top(title.height()), title.width(), title.height()), m_titleInsets));
}

void Button::draw(QPainter& painter, const QRectF& rect)
{
    // The title and image are subviews drawn above this background.
    m_shownBackground.draw(painter, rect);
    if (m_showsTouch && isHighlighted()) {
        // A 44-point-high button gives a radius of 34.4, so the glow spills past the shorter side.
        const double radius = std::min(rect.width(), rect.height()) * 0.6 + 8;
        QRadialGradient glow(rect.center(), radius);
        glow.setColorAt(0, QColor(255, 255, 255, 200));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(rect.center(), radius, radius);
    }
}

}
