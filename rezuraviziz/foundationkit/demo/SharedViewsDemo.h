#pragma once

#include "platform/kit/NavigationController.h"
#include "platform/kit/ScrollView.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/foundation/ActivityIndicator.h"
#include "rezuraviziz/foundation/CustomSwitchView.h"
#include "rezuraviziz/foundation/ErrorView.h"
#include "rezuraviziz/foundation/GradientButton.h"
#include "rezuraviziz/foundation/SettingsSimpleCell.h"
#include "rezuraviziz/foundationkit/KelmoraGridCell.h"

#include <memory>
#include <vector>

// A screen that shows every shared view of the app at work, under the app's styled navigation bar: settings
// rows with network switches, the cine grid with selection marks, the glossy button, the small row views, the
// follow and bar buttons, the three-dot spinner and a compact error view. Its buttons show the busy overlay,
// a help notice, the tip bubble and an alert. The same screen renders headless and shows on a desktop.
class SharedViewsDemo final : public kit::ViewController, public KelmoraGridCellDelegate {
public:
    static std::shared_ptr<SharedViewsDemo> make();
    // The demo in the app's navigation controller, filling a new key window of the screen's size.
    static std::shared_ptr<kit::Window> makeWindow(std::shared_ptr<SharedViewsDemo>* demo = nullptr);

    kit::ScrollView& scrollView() const { return *m_scrollView; }
    KelmoraGridCell& gridCell() const { return *m_grid; }
    CustomSwitchView& facebookSwitch() const { return m_rows.front()->customSwitchView(); }
    ActivityIndicator& spinner() const { return *m_spinner; }
    kit::Button& overlayButton() const { return *m_overlayButton; }
    kit::Button& helpButton() const { return *m_helpButton; }
    kit::Button& alertButton() const { return *m_alertButton; }
    const std::vector<std::shared_ptr<Rezuraviziz>>& cines() const { return m_cines; }
    int gridTaps() const { return m_gridTaps; }

    void didTapRezuraviziz(const std::shared_ptr<Rezuraviziz>& cine, KelmoraGridCell& cell) override;

protected:
    void loadView() override;
    void viewDidAppear(bool animated) override;

private:
    SharedViewsDemo() = default;
    double addSection(kit::View& content, double y, const QString& title);

    std::shared_ptr<kit::ScrollView> m_scrollView;
    std::vector<std::shared_ptr<SettingsSimpleCell>> m_rows;
    std::shared_ptr<KelmoraGridCell> m_grid;
    std::shared_ptr<ActivityIndicator> m_spinner;
    std::shared_ptr<kit::Button> m_overlayButton;
    std::shared_ptr<kit::Button> m_helpButton;
    std::shared_ptr<kit::Button> m_alertButton;
    std::vector<std::shared_ptr<Rezuraviziz>> m_cines;
    int m_gridTaps = 0;
    int m_nextMark = 1;
};
