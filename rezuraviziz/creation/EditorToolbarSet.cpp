/*
 * Builds the editor's filter strip, mask and loop tool bars and effects tab bar, and connects all
 * four to the editor through one shared ToolbarReports object that holds only a weak reference to
 * it. That object is stored in the result's keepAlive, so it lasts as long as the caller keeps the
 * views, and each bar's delegate is a cast of it. The returned closures capture weak pointers to
 * their bars and do nothing once that bar is gone.
 */
#include "rezuraviziz/creation/EditorToolbarSet.h"

#include "rezuraviziz/creation/EditToolbars.h"

namespace {

// Hands the tool bars' reports to the editor.
class ToolbarReports final : public FilterToolbarDelegate,
                             public MaskToolbarDelegate,
                             public LoopToolbarDelegate,
                             public EffectsTabbarDelegate {
public:
    // The editor is held weakly, so every report checks it is still alive first; a report that
    // arrives after the editor is gone is dropped.
    explicit ToolbarReports(std::weak_ptr<SoundFilterController> editor) : m_editor(std::move(editor)) {}

    void didSelectFilter(FilterToolbar&, const FilterData& filter) override
    {
        if (auto editor = m_editor.lock())
            editor->filterToolbarDidSelectFilter(filter);
    }
    void maskToolbarButtonClicked(int code) override
    {
        if (auto editor = m_editor.lock())
            editor->maskToolbarButtonClicked(code);
    }
    void maskToolbarButtonWillClick(int code) override
    {
        if (auto editor = m_editor.lock())
            editor->maskToolbarButtonWillClick(code);
    }
    void loopDidChangeForLoopToolbar(LoopToolbar&, int loopType) override
    {
        if (auto editor = m_editor.lock())
            editor->loopDidChangeForLoopToolbar(loopType);
    }
    // Returns false once the editor is gone, so the tab bar refuses the switch instead of changing
    // tools with no editor to follow.
    bool willSelectTool(int newTool, int oldTool, EffectsTabbar&) override
    {
        auto editor = m_editor.lock();
        return editor && editor->willSelectTool(newTool, oldTool);
    }
    void didSelectTool(int newTool, int oldTool, EffectsTabbar&) override
    {
        if (auto editor = m_editor.lock())
            editor->didSelectTool(newTool, oldTool);
    }
    // Touches on the already selected tab are not passed on.
    void didTouchDownInsideSelectedToolForEffectsTabbar(EffectsTabbar&) override {}
    void didTouchUpInsideSelectedToolForEffectsTabbar(EffectsTabbar&) override {}

private:
    std::weak_ptr<SoundFilterController> m_editor;
};

}

EditorToolbarViews makeEditorToolbars(SoundFilterController& editor)
{
    // shared_from_this needs the editor to be owned by a shared_ptr already; for an editor that is
    // not, it throws std::bad_weak_ptr.
    auto reports = std::make_shared<ToolbarReports>(std::static_pointer_cast<SoundFilterController>(editor.shared_from_this()));
    EditorToolbarViews views;
    // The bars' delegates are casts of this one object, so keepAlive is what keeps the reports
    // flowing.
    views.keepAlive = reports;

    auto filters = FilterToolbar::filterToolbar();
    // The strip starts on the filter the editor already has.
    filters->setSelectedFilter(editor.filterData());
    filters->setDelegate(std::static_pointer_cast<FilterToolbarDelegate>(reports));
    views.filterToolbar = filters;

    auto mask = MaskToolbar::loadFromNib();
    mask->setDelegate(std::static_pointer_cast<MaskToolbarDelegate>(reports));
    views.maskToolbar = mask;
    std::weak_ptr<MaskToolbar> weakMask = mask;
    views.hideMaskChoices = [weakMask] {
        if (auto bar = weakMask.lock()) {
            bar->hideMask();
            bar->hideEraser();
        }
    };
    // Returns true when the bar is gone. Otherwise it picks the brush and returns false only while
    // the small mask button is selected; a missing small button counts as not selected.
    views.selectBrush = [weakMask] {
        auto bar = weakMask.lock();
        if (!bar)
            return true;
        bar->selectBrush();
        const auto small = bar->smallMaskButton();
        return !(small && small->isSelected());
    };

    auto loop = LoopToolbar::loadFromNib();
    loop->setDelegate(std::static_pointer_cast<LoopToolbarDelegate>(reports));
    views.loopToolbar = loop;
    std::weak_ptr<LoopToolbar> weakLoop = loop;
    views.setLoopType = [weakLoop](int type) {
        if (auto bar = weakLoop.lock())
            bar->setLoopType(type);
    };

    auto tabs = EffectsTabbar::loadFromNib();
    tabs->setDelegate(std::static_pointer_cast<EffectsTabbarDelegate>(reports));
    views.effectsTabBar = tabs;
    std::weak_ptr<EffectsTabbar> weakTabs = tabs;
    views.setSelectedTool = [weakTabs](int tool) {
        if (auto bar = weakTabs.lock())
            bar->setSelectedTool(tool);
    };
    views.setTabBarEnabled = [weakTabs](bool enabled) {
        if (auto bar = weakTabs.lock())
            bar->setEnabled(enabled);
    };
    return views;
}
