#include "rezuraviziz/creation/EditorStandInToolbars.h"

#include "platform/base/Dispatch.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/ScrollView.h"
#include "rezuraviziz/engine/FilterIconLoader.h"
#include "rezuraviziz/foundation/MivoLook.h"

#include <QColor>

namespace {

const QColor kBarColor(0x26, 0x26, 0x28);
// Title colour of a selected button on every bar.
const QColor kAccent(0xff, 0x7d, 0x1e);

// A bar of equal buttons; tapping one runs its action with its index.
struct ButtonBar {
    // Owns the bar; every button is also one of its subviews.
    std::shared_ptr<kit::View> view;
    std::vector<std::shared_ptr<kit::Button>> buttons;
};

// Splits 320 evenly between the titles: with 4 titles each slot is 80 wide, and each button sits
// at i*80+2 and is 76 wide. Buttons are inset 8 from the top and bottom, so a bar 44 high gets
// buttons 28 high. The max with 1 keeps an empty title list from dividing by zero and yields an
// empty bar. Each action holds a copy of tapped and its own index.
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

// Selects the button at index and deselects every other; an index out of range, such as -1, leaves
// none selected.
void selectOnly(const std::vector<std::shared_ptr<kit::Button>>& buttons, int index)
{
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setSelected(int(i) == index);
}

}

EditorToolbarViews makeEditorStandInToolbars(SoundFilterController& editor)
{
    // shared_from_this requires the editor to be owned by a shared_ptr already. Every closure
    // holds only this weak copy, so the bars never keep the editor alive, and taps that arrive
    // after it is gone simply return.
    std::weak_ptr<SoundFilterController> weak = std::static_pointer_cast<SoundFilterController>(editor.shared_from_this());
    EditorToolbarViews views;

    // Filters: every offered filter on a strip that scrolls sideways, each with its icon and name.
    const std::vector<FilterData> filters = FilterData::availableFilters();
    // The content is 62 per filter plus 4, so 10 filters give 624 and the strip scrolls past its
    // 320 width. Each button is 58 by 45 at x = 2 + 62*i.
    constexpr double itemWidth = 62, stripHeight = 49;
    auto strip = kit::ScrollView::make(QRectF(0, 0, 320, stripHeight));
    strip->setBackgroundColor(Qt::transparent);
    strip->setContentSize(QSizeF(itemWidth * double(filters.size()) + 4, stripHeight));
    // Kept on the heap so that every button's closure sees the whole list, which is only complete
    // once the loop ends.
    auto filterButtons = std::make_shared<std::vector<std::shared_ptr<kit::Button>>>();
    std::vector<std::shared_ptr<kit::ImageView>> icons;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        auto button = kit::Button::make(QRectF(2 + itemWidth * double(i), 2, itemWidth - 4, stripHeight - 4));
        button->setTitle(filters[i].filterDisplayName());
        button->setTitleColor(Qt::white);
        button->setTitleColor(kAccent, kit::ControlState::Selected);
        button->titleLabel().setFont(MivoGetMediumFont(9));
        // Pushes the title down 30, below the 30 by 30 icon that sits centred at x = (62-4-30)/2 =
        // 14.
        button->setTitleEdgeInsets(kit::EdgeInsets{30, 0, 0, 0});
        button->setCornerRadius(4);
        // The first selection matches the editor's current filter.
        button->setSelected(filters[i] == editor.filterData());
        auto icon = kit::ImageView::make(QRectF((itemWidth - 4 - 30) / 2, 2, 30, 30));
        // Not interactive, so touches on the icon reach the button.
        icon->setUserInteractionEnabled(false);
        icon->setCornerRadius(3);
        icon->setClipsToBounds(true);
        button->addSubview(icon);
        icons.push_back(icon);
        const FilterData filter = filters[i];
        button->addAction(kit::ControlEvent::TouchUpInside, [weak, filter, filterButtons, i](kit::Control&) {
            auto self = weak.lock();
            // A tap on the filter already in use changes nothing and sends nothing.
            if (!self || filter == self->filterData())
                return;
            selectOnly(*filterButtons, int(i));
            self->filterToolbarDidSelectFilter(filter);
        });
        strip->addSubview(button);
        filterButtons->push_back(button);
    }
    // The icons are read off the main thread.
    base::dispatchGlobal([filters, icons] {
        std::vector<QImage> images;
        for (const FilterData& filter : filters)
            images.push_back(FilterIconLoader::sharedInstance()->iconForFilterData(filter));
        base::dispatchMain([icons, images] {
            // Stops at the shorter of the two lists, and a null image becomes an empty kit image.
            for (std::size_t i = 0; i < icons.size() && i < images.size(); ++i)
                icons[i]->setImage(images[i].isNull() ? kit::Image() : kit::Image(images[i]));
        });
    });
    views.filterToolbar = strip;

    // Mask: big and small brush and eraser, undo, clear.
    auto maskBig = std::make_shared<bool>(true);
    auto maskButtons = std::make_shared<std::vector<std::shared_ptr<kit::Button>>>();
    ButtonBar maskBar = makeButtonBar({QStringLiteral("Brush"), QStringLiteral("Brush S"), QStringLiteral("Eraser"),
                                       QStringLiteral("Eraser S"), QStringLiteral("Undo"), QStringLiteral("Clear")},
                                      kEditorToolbarHeight, [weak, maskBig, maskButtons](int code) {
                                          auto self = weak.lock();
                                          if (!self)
                                              return;
                                          // Undo and clear are announced before the click; the
                                          // four brush and eraser codes are not.
                                          if (code == MaskToolbarUndo || code == MaskToolbarClearMask)
                                              self->maskToolbarButtonWillClick(code);
                                          // Only codes 0 to 3 stay shown as selected; undo and
                                          // clear leave the selection as it is.
                                          if (code <= MaskToolbarSmallEraser) {
                                              selectOnly(*maskButtons, code);
                                              if (code <= MaskToolbarSmallBrush)
                                                  *maskBig = code == MaskToolbarBigBrush;
                                          }
                                          self->maskToolbarButtonClicked(code);
                                      });
    *maskButtons = maskBar.buttons;
    // The big brush starts selected.
    selectOnly(maskBar.buttons, 0);
    views.maskToolbar = maskBar.view;
    // A no-op, since these bars have no size panels to hide.
    views.hideMaskChoices = [] {};
    // Re-selects the last brush size and returns whether it is the big one. After "Brush S" and
    // then "Eraser", it selects button 1 and returns false.
    views.selectBrush = [maskBig, maskButtons] {
        selectOnly(*maskButtons, *maskBig ? 0 : 1);
        return *maskBig;
    };

    // Loop: forwards, forwards then backwards, backwards.
    auto loopButtons = std::make_shared<std::vector<std::shared_ptr<kit::Button>>>();
    // Starts at 0, but no loop button is shown selected until a tap or setLoopType.
    auto loopType = std::make_shared<int>(0);
    ButtonBar loopBar = makeButtonBar({QStringLiteral("Forward"), QStringLiteral("Bounce"), QStringLiteral("Reverse")},
                                      kEditorToolbarHeight, [weak, loopButtons, loopType](int type) {
                                          auto self = weak.lock();
                                          // Tapping the current loop type again sends nothing.
                                          if (!self || type == *loopType)
                                              return;
                                          *loopType = type;
                                          selectOnly(*loopButtons, type);
                                          self->loopDidChangeForLoopToolbar(type);
                                      });
    *loopButtons = loopBar.buttons;
    views.loopToolbar = loopBar.view;
    // Updates the stored type and the buttons without calling the editor, so setting the type from
    // outside raises no change notice.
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
                                         // The current tool is read from the editor; a tap on it,
                                         // or a change the editor refuses, leaves the tabs
                                         // untouched.
                                         if (tool == old || !self->willSelectTool(tool, old))
                                             return;
                                         selectOnly(*tabButtons, tool);
                                         self->didSelectTool(tool, old);
                                     });
    *tabButtons = tabBar.buttons;
    tabBar.view->setBackgroundColor(QColor(0x1c, 0x1c, 0x1e));
    views.effectsTabBar = tabBar.view;
    // Only moves the highlight; neither willSelectTool nor didSelectTool is called.
    views.setSelectedTool = [tabButtons](int tool) { selectOnly(*tabButtons, tool); };
    // Enables or disables every tab at once.
    views.setTabBarEnabled = [tabButtons](bool enabled) {
        for (const auto& button : *tabButtons)
            button->setEnabled(enabled);
    };
    return views;
}
