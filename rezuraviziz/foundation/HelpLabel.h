#pragma once

#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "rezuraviziz/foundation/NibHostView.h"

// A short notice: white text on a translucent rounded plate in the middle of a view, shown 0.3 s after the
// call for 2 s and then faded out over 0.4 s. Nothing can cancel or move it; each call shows a new one.
class HelpLabel final : public NibHostView {
public:
    static constexpr double showDelay = 0.3;
    static constexpr double showDuration = 2.0;
    static constexpr double fadeDuration = 0.4;

    // Shows the text in the key window.
    static void showHelpLabelWithText(const QString& text);
    static void showHelpLabelWithText(const QString& text, kit::View& view);

    static std::shared_ptr<HelpLabel> loadFromNib();
    static const kit::NibOwnerClass<HelpLabel>& nibOwnerClass();

    void awakeFromNib() override;
    // Sizes the text within 300 x 24 points and the plate 8 points wider and 4 taller.
    void sizeToFitText();
    void updateAppearance() {}

    kit::Label& label() const { return *m_label.lock(); }
    kit::ImageView& bgView() const { return *m_bgView.lock(); }

protected:
    void layoutSubviews() override;

private:
    HelpLabel() = default;
    void initialize();

    std::weak_ptr<kit::ImageView> m_bgView;
    std::weak_ptr<kit::Label> m_label;
};
