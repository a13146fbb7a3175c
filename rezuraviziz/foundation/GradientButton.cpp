/*
 * Draws the glossy button as two views set behind the title of a nib-loaded inner button: a
 * rounded root layer painted with a flat tint or a gradient, and a glass layer over its top half.
 * awakeFromNib fills the outlets, then initialize sets the default colours and fonts and marks the
 * view ready. updateAppearance, which runs again after every colour or type setter, restyles the
 * inner button and creates the two layers the first time it runs. layoutSubviews keeps the layers
 * matched to the bounds and places the count label. The title, enabled and action calls are passed
 * to the inner button and do nothing when it is absent.
 */
#include "rezuraviziz/foundation/GradientButton.h"

#include "platform/kit/Animation.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include <QLinearGradient>

std::shared_ptr<GradientLayerView> GradientLayerView::make(const QRectF& frame)
{
    return std::shared_ptr<GradientLayerView>(new GradientLayerView(frame));
}

void GradientLayerView::setColors(const QColor& top, const QColor& bottom)
{
    m_top = top;
    m_bottom = bottom;
    setNeedsDisplay();
}

void GradientLayerView::draw(QPainter& painter, const QRectF& rect)
{
    // Unless both colours are set, nothing is painted, so only the view's background colour shows.
    if (!hasGradient())
        return;
    // Top-left to bottom-left makes the gradient vertical, running over the full height of the
    // drawn rectangle.
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, m_top);
    gradient.setColorAt(1, m_bottom);
    painter.fillRect(rect, gradient);
}

std::shared_ptr<GradientButton> GradientButton::loadFromNib()
{
    return finishLoading(std::shared_ptr<GradientButton>(new GradientButton()));
}

const kit::NibOwnerClass<GradientButton>& GradientButton::nibOwnerClass()
{
    // Built once and shared by every instance. The outlet names must match the nib.
    static const auto table = NibHostView::nibOwnerClass<GradientButton>(QStringLiteral("GradientButton"))
        .outlet(QStringLiteral("button"), &GradientButton::m_button)
        .outlet(QStringLiteral("countLabel"), &GradientButton::m_countLabel);
    return table;
}

void GradientButton::awakeFromNib()
{
    loadNib(QStringLiteral("GradientButton"), nibOwnerClass());
    // initialize runs once the outlets are filled and before the nib view is added.
    initialize();
    addNibView();
}

void GradientButton::initialize()
{
    setUserInteractionEnabled(true);
    setBackgroundColor(Qt::transparent);
    if (view())
        view()->setBackgroundColor(Qt::transparent);
    // These defaults are set here and not in the constructor, so a colour set before awakeFromNib
    // is overwritten.
    m_tintColor = QColor(74, 132, 224);
    m_borderColor = QColor(56, 111, 199);
    m_glassColor = QColor::fromRgbF(1, 1, 1, 0.2);
    if (m_button) {
        titleLabel().setFont(MivoGetMediumFont(15));
        titleLabel().setAdjustsFontSizeToFitWidth(true);
        titleLabel().setTextAlignment(kit::TextAlignment::Center);
    }
    if (auto count = m_countLabel.lock())
        count->setFont(MivoGetMediumFont(14));
    // The flag is set just before the first updateAppearance. Until then, setters only store their
    // values, because updateAppearance returns early.
    m_initialized = true;
    updateAppearance();
}

void GradientButton::updateAppearance()
{
    if (!m_initialized || !m_button)
        return;
    kit::Transaction transaction;
    // All the style changes below are grouped in one transaction with actions disabled.
    transaction.setDisableActions(true);
    kit::Button& button = *m_button;
    button.setBackgroundColor(Qt::transparent);
    button.setClipsToBounds(false);
    button.setAlpha(1);
    button.setShadowOffset(QPointF(1, 1));
    button.setShadowOpacity(0.5);
    button.setShadowRadius(3);
    button.setCornerRadius(6);
    button.setBorderColor(m_borderColor);
    button.setBorderWidth(1);
    const QSizeF size = bounds().size();
    // The layers are made only once, at the size the view has then. Later size changes come
    // through layoutSubviews.
    if (!m_rootLayer) {
        m_rootLayer = GradientLayerView::make(QRectF(0, 0, size.width(), size.height()));
        m_rootLayer->setClipsToBounds(true);
        m_rootLayer->setCornerRadius(button.cornerRadius());
        m_rootLayer->setUserInteractionEnabled(false);
        // Index 0 puts the plate behind the button's title. Interaction is disabled on both layers
        // so touches reach the button, and clipping the root layer to its corner radius also
        // rounds the glass band.
        button.insertSubview(m_rootLayer, 0);
        m_glassLayer = GradientLayerView::make(QRectF(0, 0, size.width(), size.height() / 2));
        m_glassLayer->setUserInteractionEnabled(false);
        m_rootLayer->insertSubview(m_glassLayer, 0);
    }
    // A gradient is used only when both colours are valid. The low colour goes at the top and the
    // high colour at the bottom. The background is cleared so that only the gradient shows.
    if (m_lowColor.isValid() && m_highColor.isValid()) {
        m_rootLayer->setBackgroundColor(Qt::transparent);
        m_rootLayer->setColors(m_lowColor, m_highColor);
    } else {
        m_rootLayer->setBackgroundColor(m_tintColor);
        // Clearing the colours stops draw from painting, so the flat tint shows instead.
        m_rootLayer->setColors({}, {});
    }
    m_glassLayer->setBackgroundColor(m_glassColor);
    auto count = m_countLabel.lock();
    // For a non-zero type, a top inset pushes the title into the bottom quarter, and the count
    // fills the top three quarters. At height 44 the inset is 33 and the count is 44 x 33.
    if (m_type != 0) {
        button.setTitleEdgeInsets({size.height() * 0.75, 0, 0, 0});
        if (count) {
            count->setAlpha(1);
            count->setFrame(QRectF(0, 0, size.width(), size.height() * 0.75));
            count->setTextAlignment(kit::TextAlignment::Center);
        }
    } else {
        button.setTitleEdgeInsets({});
        // With type 0 the count is hidden by alpha, not removed.
        if (count)
            count->setAlpha(0);
    }
    setNeedsLayout();
}

void GradientButton::layoutSubviews()
{
    const QSizeF size = bounds().size();
    if (view())
        view()->setFrame(QRectF(QPointF(0, 0), size));
    if (m_button)
        m_button->setFrame(QRectF(QPointF(0, 0), size));
    if (m_rootLayer)
        m_rootLayer->setFrame(QRectF(0, 0, size.width(), size.height()));
    if (m_glassLayer)
        m_glassLayer->setFrame(QRectF(0, 0, size.width(), size.height() * 0.5));
    // The count is centred in the top three-quarter band and moved 3 points down. At height 44 the
    // band's centre is 16.5, so a 20-point label gets y 9.5.
    if (auto count = m_countLabel.lock()) {
        MivoSizeLabelToFit(*count, float(size.width()), float(size.height()));
        count->setOrigin(QPointF(size.width() / 2 - count->frame().width() / 2,
                                 size.height() * 0.75 / 2 - count->frame().height() / 2 + 3));
    }
}

// Each setter stores its value and restyles at once. Before initialize, updateAppearance returns
// early, so the value only takes effect later.
void GradientButton::setType(int type) { m_type = type; updateAppearance(); }
void GradientButton::setTintColor(const QColor& color) { m_tintColor = color; updateAppearance(); }
void GradientButton::setBorderColor(const QColor& color) { m_borderColor = color; updateAppearance(); }
void GradientButton::setGlassColor(const QColor& color) { m_glassColor = color; updateAppearance(); }
void GradientButton::setLowColor(const QColor& color) { m_lowColor = color; updateAppearance(); }
void GradientButton::setHighColor(const QColor& color) { m_highColor = color; updateAppearance(); }

void GradientButton::setEnabled(bool enabled)
{
    // Without an inner button this does nothing, and isEnabled then reports false.
    if (m_button)
        m_button->setEnabled(enabled);
}

void GradientButton::setTitle(const QString& title, kit::ControlStates state)
{
    if (m_button)
        m_button->setTitle(title, state);
}

void GradientButton::setTitleColor(const QColor& color, kit::ControlStates state)
{
    if (m_button)
        m_button->setTitleColor(color, state);
}

void GradientButton::setTitleShadowColor(const QColor& color, kit::ControlStates state)
{
    if (m_button)
        m_button->setTitleShadowColor(color, state);
}

void GradientButton::addAction(kit::ControlEvents events, std::function<void(kit::Control&)> action,
                               std::weak_ptr<const void> target, QString name)
{
    if (m_button)
        m_button->addAction(events, std::move(action), std::move(target), std::move(name));
}

void GradientButton::removeTarget(const void* target, kit::ControlEvents events)
{
    if (m_button)
        m_button->removeTarget(target, events);
}

QStringList GradientButton::actionsForTarget(const void* target, kit::ControlEvent event) const
{
    // Without an inner button there are no actions, so the list is empty.
    return m_button ? m_button->actionsForTarget(target, event) : QStringList();
}
