#include "rezuraviziz/creation/EditorStandInToolbars.h"

#include "platform/kit/Button.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include <QColor>

namespace {

const QColor kBarColor(0x26, 0x26, 0x28);
const QColor kAccent(0xff, 0x7d, 0x1e);

// A bar of equal buttons; tapping one runs its action with its index.
struct ButtonBar {
    std::shared_ptr<kit::View> view;
    std::vector<std::shared_ptr<kit::Button>> buttons;
};

ButtonBar makeButtonBar(const QStringList& titles, double height, std::function<void(int)> tapped)
{
    ButtonBar bar;
    bar.view = kit::View::make(QRectF(0, 0, 320, height));
    bar.view->setBackgroundColor(kBarColor);
    const double width = 320.0 / std::max<qsizetype>(1, titles.size());
    for (int i = 0; i < titles.size(); ++i) {
        auto button = kit::Button::make(QRectF(i * width + 2, 8, width - 4, height - 16));
        button->setTitle(titles[i]);
        button->setTitleColor(Qt::white);
        button->setTitleColor(kAccent, kit::ControlState::Selected);
        button->titleLabel().setFont(MivoGetMediumFont(12));
        button->setCornerRadius(4);
        button->setBorderWidth(1);
        button->setBorderColor(QColor(0x55, 0x55, 0x58));
        button->addAction(kit::ControlEvent::TouchUpInside, [tapped, i](kit::Control&) { tapped(i); });
        bar.view->addSubview(button);
        bar.buttons.push_back(button);
    }
    return bar;
}

void selectOnly(const std::vector<std::shared_ptr<kit::Button>>& buttons, int index)
{
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setSelected(int(i) == index);
}

}

EditorToolbarViews makeEditorStandInToolbars(SoundFilterController& editor)
{
    std::weak_ptr<SoundFilterController> weak = std::static_pointer_cast<SoundFilterController>(editor.shared_from_this());
    EditorToolbarViews views;

    // Filters: the first five offered filters.
    std::vector<FilterData> filters = FilterData::availableFilters();
    if (filters.size() > 5)
        filters.resize(5);
    QStringList filterTitles;
    for (const FilterData& filter : filters)
        filterTitles << filter.filterDisplayName();
    auto filterButtons = std::make_shared<std::vector<std::shared_ptr<kit::Button>>>();
    ButtonBar filterBar = makeButtonBar(filterTitles, 49, [weak, filters, filterButtons](int i) {
        auto self = weak.lock();
        if (!self || filters[std::size_t(i)] == self->filterData())
            return;
        selectOnly(*filterButtons, i);
        self->filterToolbarDidSelectFilter(filters[std::size_t(i)]);
    });
    *filterButtons = filterBar.buttons;
    filterBar.view->setBackgroundColor(Qt::transparent);
    for (std::size_t i = 0; i < filters.size(); ++i)
        filterBar.buttons[i]->setSelected(filters[i] == editor.filterData());
    views.filterToolbar = filterBar.view;

    // Mask: big and small brush and eraser, undo, clear.
    auto maskBig = std::make_shared<bool>(true);
    auto maskButtons = std::make_shared<std::vector<std::shared_ptr<kit::Button>>>();
    ButtonBar maskBar = makeButtonBar({QStringLiteral("Brush"), QStringLiteral("Brush S"), QStringLiteral("Eraser"),
                                       QStringLiteral("Eraser S"), QStringLiteral("Undo"), QStringLiteral("Clear")},
                                      kEditorToolbarHeight, [weak, maskBig, maskButtons](int code) {
                                          auto self = weak.lock();
                                          if (!self)
                                              return;
                                          if (code == MaskToolbarUndo || code == MaskToolbarClearMask)
                                              self->maskToolbarButtonWillClick(code);
                                          if (code <= MaskToolbarSmallEraser) {
                                              selectOnly(*maskButtons, code);
                                              if (code <= MaskToolbarSmallBrush)
                                                  *maskBig = code == MaskToolbarBigBrush;
                                          }
                                          self->maskToolbarButtonClicked(code);
                                      });
    *maskButtons = maskBar.buttons;
    selectOnly(maskBar.buttons, 0);
    views.maskToolbar = maskBar.view;
    views.hideMaskChoices = [] {};
    views.selectBrush = [maskBig, maskButtons] {
        selectOnly(*maskButtons, *maskBig ? 0 : 1);
        return *maskBig;
    };

    // Loop: forwards, forwards then backwards, backwards.
    auto loopButtons = std::make_shared<std::vector<std::shared_ptr<kit::Button>>>();
    auto loopType = std::make_shared<int>(0);
    ButtonBar loopBar = makeButtonBar({QStringLiteral("Forward"), QStringLiteral("Bounce"), QStringLiteral("Reverse")},
                                      kEditorToolbarHeight, [weak, loopButtons, loopType](int type) {
                                          auto self = weak.lock();
                                          if (!self || type == *loopType)
                                              return;
                                          *loopType = type;
                                          selectOnly(*loopButtons, type);
                                          self->loopDidChangeForLoopToolbar(type);
                                      });
    *loopButtons = loopBar.buttons;
    views.loopToolbar = loopBar.view;
    views.setLoopType = [loopButtons, loopType](int type) {
        *loopType = type;
        selectOnly(*loopButtons, type);
    };

    // Tabs: speed, loop, mask, trim.
    auto tabButtons = std::make_shared<std::vector<std::shared_ptr<kit::Button>>>();
    ButtonBar tabBar = makeButtonBar({QStringLiteral("Speed"), QStringLiteral("Loop"), QStringLiteral("Mask"), QStringLiteral("Trim")},
                                     44, [weak, tabButtons](int tool) {
                                         auto self = weak.lock();
                                         if (!self)
                                             return;
                                         const int old = self->selectedTool();
                                         if (tool == old || !self->willSelectTool(tool, old))
                                             return;
                                         selectOnly(*tabButtons, tool);
                                         self->didSelectTool(tool, old);
                                     });
    *tabButtons = tabBar.buttons;
    tabBar.view->setBackgroundColor(QColor(0x1c, 0x1c, 0x1e));
    views.effectsTabBar = tabBar.view;
    views.setSelectedTool = [tabButtons](int tool) { selectOnly(*tabButtons, tool); };
    views.setTabBarEnabled = [tabButtons](bool enabled) {
        for (const auto& button : *tabButtons)
            button->setEnabled(enabled);
    };
    return views;
}
