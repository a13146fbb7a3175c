#pragma once

#include "platform/kit/ActivityIndicatorView.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/Switch.h"
#include "platform/kit/TextField.h"
#include "rezuraviziz/foundation/CellBaseView.h"
#include "rezuraviziz/foundation/GradientButton.h"

// The small hosted views of the shared kit, each loaded from the nib of its class name.

// A title with an optional accessory image on its left.
class LabelCellView final : public CellBaseView {
public:
    static std::shared_ptr<LabelCellView> loadFromNib();
    static const kit::NibOwnerClass<LabelCellView>& nibOwnerClass();
    static QString className() { return QStringLiteral("LabelCellView"); }

    void awakeFromNib() override;
    kit::Label& label() const { return *m_label; }
    kit::ImageView* accessoryImageView() const { return m_accessoryImageView.get(); }
    bool hideImage() const { return m_hideImage; }
    // YES removes the accessory image for good.
    void setHideImage(bool hide);

protected:
    void layoutSubviews() override;

private:
    LabelCellView() = default;

    std::shared_ptr<kit::Label> m_label;
    std::shared_ptr<kit::ImageView> m_accessoryImageView;
    bool m_hideImage = false;
};

// A title with an on/off switch.
class SwitchCellView final : public CellBaseView {
public:
    static std::shared_ptr<SwitchCellView> loadFromNib();
    static const kit::NibOwnerClass<SwitchCellView>& nibOwnerClass();
    static QString className() { return QStringLiteral("SwitchCellView"); }

    void awakeFromNib() override;
    kit::Label& label() const { return *m_label; }
    kit::Switch& switchView() const { return *m_switchView; }

private:
    SwitchCellView() = default;

    std::shared_ptr<kit::Label> m_label;
    std::shared_ptr<kit::Switch> m_switchView;
};

// A title with a text field.
class TextFieldCellView final : public CellBaseView {
public:
    static std::shared_ptr<TextFieldCellView> loadFromNib();
    static const kit::NibOwnerClass<TextFieldCellView>& nibOwnerClass();
    static QString className() { return QStringLiteral("TextFieldCellView"); }

    void awakeFromNib() override;
    kit::Label& label() const { return *m_label; }
    kit::TextField& textField() const { return *m_textField; }

private:
    TextFieldCellView() = default;

    std::shared_ptr<kit::Label> m_label;
    std::shared_ptr<kit::TextField> m_textField;
};

// A row holding a gradient button, with a message, a spinner and a check image beside it.
class GradientButtonView final : public CellBaseView {
public:
    static std::shared_ptr<GradientButtonView> loadFromNib();
    static const kit::NibOwnerClass<GradientButtonView>& nibOwnerClass();
    static QString className() { return QStringLiteral("GradientButtonView"); }

    void awakeFromNib() override;
    void resetToDefaults() override;

    kit::Label& label() const { return *m_label; }
    GradientButton& button() const { return *m_button; }
    kit::Label* messageLabel() const { return m_messageLabel.lock().get(); }
    kit::ActivityIndicatorView* actIndicator() const { return m_actIndicator.lock().get(); }
    kit::ImageView* imageView() const { return m_imageView.lock().get(); }

    // Passed on to the button.
    const QColor& tintColor() const { return m_tintColor; }
    void setTintColor(const QColor& color);
    const QColor& borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);

protected:
    void layoutSubviews() override;

private:
    GradientButtonView() = default;

    std::shared_ptr<kit::Label> m_label;
    std::shared_ptr<GradientButton> m_button;
    std::shared_ptr<kit::View> m_buttonPlace;
    std::weak_ptr<kit::Label> m_messageLabel;
    std::weak_ptr<kit::ActivityIndicatorView> m_actIndicator;
    std::weak_ptr<kit::ImageView> m_imageView;
    QColor m_tintColor;
    QColor m_borderColor;
};

// A name and a picture of a source of cines; its picture's corners are rounded when it loads.
class SourceCellView final : public CellBaseView {
public:
    static std::shared_ptr<SourceCellView> loadFromNib();
    static const kit::NibOwnerClass<SourceCellView>& nibOwnerClass();
    static QString className() { return QStringLiteral("SourceCellView"); }

    void awakeFromNib() override;
    kit::Label* nameLabel() const { return m_nameLabel.lock().get(); }
    kit::ImageView* imageView() const { return m_imageView.lock().get(); }

private:
    SourceCellView() = default;

    std::weak_ptr<kit::Label> m_nameLabel;
    std::weak_ptr<kit::ImageView> m_imageView;
};
