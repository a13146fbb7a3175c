#pragma once

#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"

#include <memory>

// The hints of the first-run tutorial.
enum TutorialHelpLabelType : int {
    TutorialHelpLabelContinue = 1,        // "Tap here to continue"
    TutorialHelpLabelFinish = 2,          // "Tap here to finish tutorial"
    TutorialHelpLabelDraw = 4,            // "Draw over a region to animate."
    TutorialHelpLabelShare = 5,           // "Share what's happening around you."
};

// The speech bubble of a first-run hint: a bubble image with centred, wrapped text, placed in the host's view
// by its type. Hints 1 and 2 show only while the tutorial is not completed and hint 4 only once. The host makes
// a new label for each hint and takes it away. Main thread only.
class TutorialHelpLabel final : public kit::ImageView {
public:
    static std::shared_ptr<TutorialHelpLabel> loadFromNib();

    // Places the bubble in `view` and answers true, or answers false (adding nothing) when the hint is no
    // longer due.
    bool showInView(kit::View& view, int type);

    int type() const { return m_type; }
    const std::shared_ptr<kit::ImageView>& bgView() const { return m_bgView; }
    const std::shared_ptr<kit::Label>& label() const { return m_label; }
    void updateAppearance() {}

protected:
    TutorialHelpLabel();
    void layoutSubviews() override;

private:
    std::shared_ptr<kit::View> m_view;
    std::shared_ptr<kit::ImageView> m_bgView;
    std::shared_ptr<kit::Label> m_label;
    int m_type = 0;
};
