#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/foundation/NibHostView.h"

#include <QColor>

// A layer-like view filled with its background colour, or with a vertical gradient from the first colour at
// the top edge to the second at the bottom when both are set.
class GradientLayerView final : public kit::View {
public:
    static std::shared_ptr<GradientLayerView> make(const QRectF& frame = {});

    const QColor& topColor() const { return m_top; }
    const QColor& bottomColor() const { return m_bottom; }
    // Both valid: a gradient; otherwise none.
    void setColors(const QColor& top, const QColor& bottom);
    bool hasGradient() const { return m_top.isValid() && m_bottom.isValid(); }

protected:
    void draw(QPainter& painter, const QRectF& rect) override;

private:
    explicit GradientLayerView(const QRectF& frame) : kit::View(frame) {}

    QColor m_top;
    QColor m_bottom;
};

// The glossy button: a rounded, bordered, shadowed plate in a flat tint or a two-colour gradient, with a glass
// band over its upper half and, for a non-zero type, a count above the title. It hosts a plain button that
// takes the touches, so actions reach their targets with the inner button as the sender.
class GradientButton final : public NibHostView {
public:
    static std::shared_ptr<GradientButton> loadFromNib();
    static const kit::NibOwnerClass<GradientButton>& nibOwnerClass();

    void awakeFromNib() override;
    void updateAppearance();

    kit::Button& button() const { return *m_button; }
    kit::Label& titleLabel() const { return m_button->titleLabel(); }
    kit::Label* countLabel() const { return m_countLabel.lock().get(); }

    int type() const { return m_type; }
    void setType(int type);
    const QColor& tintColor() const { return m_tintColor; }
    void setTintColor(const QColor& color);
    const QColor& borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    const QColor& glassColor() const { return m_glassColor; }
    void setGlassColor(const QColor& color);
    const QColor& lowColor() const { return m_lowColor; }
    void setLowColor(const QColor& color);
    const QColor& highColor() const { return m_highColor; }
    void setHighColor(const QColor& color);

    bool isEnabled() const { return m_button && m_button->isEnabled(); }
    void setEnabled(bool enabled);

    // Passed to the inner button.
    void setTitle(const QString& title, kit::ControlStates state = kit::ControlState::Normal);
    void setTitleColor(const QColor& color, kit::ControlStates state = kit::ControlState::Normal);
    void setTitleShadowColor(const QColor& color, kit::ControlStates state = kit::ControlState::Normal);
    void addAction(kit::ControlEvents events, std::function<void(kit::Control&)> action,
                   std::weak_ptr<const void> target = {}, QString name = {});
    void removeTarget(const void* target, kit::ControlEvents events = kit::ControlEvent::AllEvents);
    QStringList actionsForTarget(const void* target, kit::ControlEvent event) const;

    GradientLayerView* rootLayer() const { return m_rootLayer.get(); }
    GradientLayerView* glassLayer() const { return m_glassLayer.get(); }

protected:
    void layoutSubviews() override;

private:
    GradientButton() = default;
    void initialize();

    std::shared_ptr<kit::Button> m_button;
    std::weak_ptr<kit::Label> m_countLabel;
    int m_type = 0;
    QColor m_tintColor;
    QColor m_borderColor;
    QColor m_glassColor;
    QColor m_lowColor;
    QColor m_highColor;
    std::shared_ptr<GradientLayerView> m_rootLayer;
    std::shared_ptr<GradientLayerView> m_glassLayer;
    bool m_initialized = false;
};
