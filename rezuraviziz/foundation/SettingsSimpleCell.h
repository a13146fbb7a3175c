#pragma once

#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/TextField.h"
#include "platform/kit/TextView.h"
#include "rezuraviziz/foundation/CellBaseView.h"
#include "rezuraviziz/foundation/CustomSwitchView.h"

class SettingsSimpleCell;

// The row's taps; every method is optional.
class SettingsSimpleCellDelegate {
public:
    virtual ~SettingsSimpleCellDelegate() = default;
    virtual void didTapSwitchForSettingsSimpleCell(SettingsSimpleCell&) {}
    virtual void didTapButtonForSettingsSimpleCell(SettingsSimpleCell&) {}
    virtual void didTapClearTextFieldForSettingsSimpleCell(SettingsSimpleCell&) {}
    virtual void didTapAccessoryViewForSettingsSimpleCell(SettingsSimpleCell&) {}
};

// The settings-style row of a grouped list: a title with at most one text entry (a field or a multi-line view
// with its own placeholder), a picture with a caption, a network switch, a rate button and an accessory
// (arrow or clear icon). Screens set its properties each time they configure the cell; resetToDefaults clears
// nothing.
class SettingsSimpleCell final : public CellBaseView, public CustomSwitchViewDelegate {
public:
    enum Kind { KindTop = 0, KindMiddle = 1, KindBottom = 2, KindSingle = 3 };

    static std::shared_ptr<SettingsSimpleCell> loadFromNib();
    static const kit::NibOwnerClass<SettingsSimpleCell>& nibOwnerClass();
    // The row background for a kind (0 top, 1 middle, 2 bottom, other: the only row) and state.
    static std::shared_ptr<kit::View> createDefaultBgView(bool selected, int kind, const QSizeF& size);

    void awakeFromNib() override;
    void updateAppearance();
    void updatePlaceholder();
    void updateText(const QString& text);
    void triggerBecomeFirstResponder();
    void triggerResignFirstResponder();
    void updateKind(int kind, float height);

    void setDelegate(std::weak_ptr<SettingsSimpleCellDelegate> delegate) { m_delegate = std::move(delegate); }

    int textEntryType() const { return m_textEntryType; }
    void setTextEntryType(int type);
    int imageType() const { return m_imageType; }
    void setImageType(int type);
    int buttonType() const { return m_buttonType; }
    void setButtonType(int type);
    int accessoryType() const { return m_accessoryType; }
    void setAccessoryType(int type);
    int customSwitchViewType() const { return m_customSwitchViewType; }
    void setCustomSwitchViewType(int type);
    // Shows the picture (or hides it for a null image) and moves the title to its right.
    void setImage(const kit::Image& image);
    int kind() const { return m_kind; }
    float horizontalPadding() const { return m_horizontalPadding; }
    void setHorizontalPadding(float padding) { m_horizontalPadding = padding; setNeedsLayout(); }
    QPointF labelOffset() const { return m_labelOffset; }
    void setLabelOffset(const QPointF& offset) { m_labelOffset = offset; setNeedsLayout(); }
    QPointF textEntryOffset() const { return m_textEntryOffset; }
    void setTextEntryOffset(const QPointF& offset) { m_textEntryOffset = offset; setNeedsLayout(); }

    kit::Label& label() const { return *m_label.lock(); }
    kit::TextField& textField() const { return *m_textField.lock(); }
    kit::TextView& textView() const { return *m_textView.lock(); }
    kit::Label& placeHolderLabel() const { return *m_placeHolderLabel.lock(); }
    kit::ImageView& accessoryView() const { return *m_accessoryView.lock(); }
    kit::ImageView& imageView() const { return *m_imageView.lock(); }
    kit::Label& infoLabel() const { return *m_infoLabel.lock(); }
    CustomSwitchView& customSwitchView() const { return *m_customSwitchView; }
    // The switch's change that the delegate has not heard of yet, told now (see CustomSwitchView).
    void deliverPendingSwitchChange()
    {
        if (m_customSwitchView)
            m_customSwitchView->deliverPendingChange();
    }
    kit::Button& button() const { return *m_button; }

    void didTapButton();
    void didTapAccessoryView();
    void didTapClearTextView();
    void valueDidChangeForCustomSwitchView(CustomSwitchView&) override;

protected:
    void layoutSubviews() override;

private:
    SettingsSimpleCell() = default;
    void initialize();

    std::weak_ptr<SettingsSimpleCellDelegate> m_delegate;
    std::shared_ptr<CustomSwitchView> m_customSwitchView;
    std::shared_ptr<kit::Button> m_button;
    std::weak_ptr<kit::Label> m_placeHolderLabel;
    std::weak_ptr<kit::ImageView> m_accessoryView;
    std::weak_ptr<kit::Label> m_infoLabel;
    std::weak_ptr<kit::TextView> m_textView;
    std::weak_ptr<kit::Label> m_label;
    std::weak_ptr<kit::TextField> m_textField;
    std::weak_ptr<kit::ImageView> m_imageView;
    QPointF m_labelOffset;
    QPointF m_textEntryOffset;
    int m_textEntryType = 0;
    int m_imageType = 0;
    int m_kind = 0;
    int m_buttonType = 0;
    int m_accessoryType = 0;
    int m_customSwitchViewType = 0;
    float m_horizontalPadding = 0;
    bool m_accessoryTapAttached = false;
    bool m_observing = false;
};
