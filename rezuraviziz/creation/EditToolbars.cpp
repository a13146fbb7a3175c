/*
 * Builds the effect editor's bars: a four-tab row, a loop-direction bar, a scrolling filter strip
 * and a brush-and-eraser mask bar. Each bar reports the user's choices to a delegate it locks from
 * a weak pointer, and its button actions capture the bar weakly, so they do nothing once the bar
 * is gone. Nib-backed bars bind their outlets and actions through a per-class static table that
 * maps nib names to members, then lay out and style their views in code. Reflection views are
 * redrawn through ReflectionRefresh after a change. The loop and mask bars' hit tests count only
 * shown, interactive children, so a point over an empty part of those bars is not claimed.
 */
#include "rezuraviziz/creation/EditToolbars.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Image.h"
#include "platform/kit/TapGestureRecognizer.h"
#include "rezuraviziz/AppUtils/MivoAnalytics.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/engine/FilterIconLoader.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/appstate/AppHost.h"

#include <algorithm>

// The bars' shadow image is stretched sideways.
kit::Image ToolbarBase::shadowBackground()
{
    const kit::Image image = kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/EditToolsShadow.png"));
    // Caps of half the image width stay fixed, so only the centre column stretches; a 40-wide
    // image keeps 20 at each end.
    return image.resizable(kit::EdgeInsets{0, image.size().width() / 2, 0, image.size().width() / 2});
}

// True when the point, given in host's coordinates, falls inside any direct child of container
// that is shown, more opaque than minimumAlpha and interactive. Grandchildren are not looked at,
// and an empty container gives false.
bool MivoPointInsideVisibleSubview(const kit::View& container, const kit::View& host, const QPointF& point, double minimumAlpha)
{
    for (const auto& sub : container.subviews()) {
        // With minimumAlpha 0, a fully transparent child is skipped but a faint one still counts.
        if (sub->isHidden() || sub->alpha() <= minimumAlpha || !sub->isUserInteractionEnabled())
            continue;
        if (sub->pointInside(host.convertPointToView(point, sub.get())))
            return true;
    }
    return false;
}

void ReflectionRefresh::schedule(const std::weak_ptr<kit::ReflectionView>& reflection)
{
    m_first.cancel();
    m_second.cancel();
    // The view is held weakly, so a redraw due after the view is gone does nothing.
    auto redraw = [reflection] {
        if (auto view = reflection.lock())
            view->updateReflection();
    };
    m_first = base::after(0.05, redraw);
    m_second = base::after(0.1, redraw);
}

// The tab row

std::shared_ptr<EffectsTabbar> EffectsTabbar::loadFromNib()
{
    // After loading, the row takes the background image view's height.
    auto row = finishLoading(std::shared_ptr<EffectsTabbar>(new EffectsTabbar()));
    if (auto background = row->m_bgView.lock()) {
        QRectF frame = row->frame();
        frame.setHeight(background->frame().height());
        row->setFrame(frame);
    }
    return row;
}

const kit::NibOwnerClass<EffectsTabbar>& EffectsTabbar::nibOwnerClass()
{
    // Built once on first use and shared by every row.
    static const auto table = NibHostView::nibOwnerClass<EffectsTabbar>(QStringLiteral("EffectsTabbar"))
                                  .outlet(QStringLiteral("bgView"), &EffectsTabbar::m_bgView)
                                  .outlet(QStringLiteral("toolsParentView"), &EffectsTabbar::m_toolsParentView);
    return table;
}

void EffectsTabbar::awakeFromNib()
{
    // Outlets must be bound by loadNib before initialize reads them.
    loadNib(QStringLiteral("EffectsTabbar"), nibOwnerClass());
    addNibView();
    initialize();
}

void EffectsTabbar::initialize()
{
    setBackgroundColor(Qt::transparent);
    if (view())
        view()->setBackgroundColor(Qt::transparent);
    // The first tab starts selected, with no delegate call.
    m_selectedTool = 0;
    const kit::Image bar = kit::Image::named(MivoIsTallScreenDevice() ? QStringLiteral("DazudazUdiviz/Camera/BottomBar.png")
                                                                      : QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/BottomBar2.png"));
    const QSizeF barSize = bar.size();
    auto background = m_bgView.lock();
    auto tools = m_toolsParentView.lock();
    if (background) {
        background->setBackgroundColor(Qt::transparent);
        // Caps of half the height and half the width stay fixed, so only the centre pixel
        // stretches.
        background->setImage(bar.resizable(kit::EdgeInsets{barSize.height() / 2, barSize.width() / 2, barSize.height() / 2, barSize.width() / 2}));
        QRectF frame = background->frame();
        // A missing image has zero height; the nib's height is then kept.
        if (barSize.height() > 0)
            frame.setHeight(barSize.height());
        background->setFrame(frame);
    }
    if (tools && background) {
        tools->setBackgroundColor(Qt::transparent);
        QRectF frame = tools->frame();
        frame.setHeight(background->frame().height());
        tools->setFrame(frame);
    }
    // Buttons capture the row weakly, so a tap after the row is gone does nothing.
    std::weak_ptr<EffectsTabbar> weak = std::static_pointer_cast<EffectsTabbar>(shared_from_this());
    // The index i of each name is the tool number the delegate sees: 0 to 3 in this order.
    const QStringList names{QStringLiteral("TabSpeed"), QStringLiteral("TabLoop"), QStringLiteral("TabMask"), QStringLiteral("TabTrim")};
    for (int i = 0; i < names.size(); ++i) {
        const kit::Image normal = kit::Image::named(QStringLiteral("DazudazUdiviz/Tab/SmallerScreen/%1.png").arg(names[i]));
        // A button falls back to 60 wide when its image is missing, and to 53 high without a
        // background.
        auto button = kit::Button::make(QRectF(0, 0, normal.size().width() > 0 ? normal.size().width() : 60,
                                               background ? background->frame().height() : 53));
        button->setImage(normal);
        button->setImage(kit::Image::named(QStringLiteral("DazudazUdiviz/Tab/SmallerScreen/%1Active.png").arg(names[i])), kit::ControlState::Selected);
        button->setAdjustsImageWhenDisabled(false);
        button->addAction(kit::ControlEvent::TouchDown, [weak, i](kit::Control&) {
            if (auto self = weak.lock())
                self->touchDown(i);
        });
        // Touch up is reported whether the finger lifts inside or outside the button.
        button->addAction(kit::ControlEvent::TouchUpInside | kit::ControlEvent::TouchUpOutside, [weak, i](kit::Control&) {
            if (auto self = weak.lock())
                self->touchUp(i);
        });
        // Without the tools parent, buttons are still kept and their selection tracked, but they
        // are not shown.
        if (tools)
            tools->addSubview(button);
        m_buttons.push_back(button);
    }
    updateAppearance();
}

// Out-of-range and already-selected tools are ignored. No delegate call is made, so this is for
// selection set in code.
void EffectsTabbar::setSelectedTool(int tool)
{
    if (tool < 0 || tool >= int(m_buttons.size()) || tool == m_selectedTool)
        return;
    m_selectedTool = tool;
    updateAppearance();
}

void EffectsTabbar::updateAppearance()
{
    for (int i = 0; i < int(m_buttons.size()); ++i)
        m_buttons[std::size_t(i)]->setSelected(i == m_selectedTool);
}

// The selected tool's button keeps its own enabled state, so the current tab is never disabled
// here.
void EffectsTabbar::setEnabled(bool enabled)
{
    for (int i = 0; i < int(m_buttons.size()); ++i) {
        if (i != m_selectedTool)
            m_buttons[std::size_t(i)]->setEnabled(enabled);
    }
}

bool EffectsTabbar::isEnabled() const
{
    // True only if every button is enabled, so after setEnabled(false) with other tabs present it
    // gives false; with no buttons it gives true.
    return std::all_of(m_buttons.begin(), m_buttons.end(), [](const auto& b) { return b->isEnabled(); });
}

void EffectsTabbar::layoutSubviews()
{
    if (view())
        view()->setFrame(bounds());
    if (auto background = m_bgView.lock())
        background->setFrame(bounds());
    auto tools = m_toolsParentView.lock();
    if (!tools)
        return;
    tools->setFrame(QRectF(0, 0, bounds().width(), tools->frame().height()));
    double total = 0;
    for (const auto& b : m_buttons)
        total += b->bounds().width();
    // The gap is the spare width split into one more gap than buttons. For example, a width of 320
    // with four 60-wide buttons leaves 80, a gap of 16, and buttons at x 16, 92, 168 and 244.
    const double gap = (bounds().width() - total) / double(m_buttons.size() + 1);
    double x = gap;
    for (const auto& b : m_buttons) {
        // Each button is centred vertically in the tools parent.
        b->setFrame(QRectF(x, (tools->bounds().height() - b->bounds().height()) / 2, b->bounds().width(), b->bounds().height()));
        x += b->bounds().width() + gap;
    }
}

// Without a delegate, a touch changes nothing.
void EffectsTabbar::touchDown(int index)
{
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    // Touching the selected tab only reports that touch.
    if (index == m_selectedTool) {
        delegate->didTouchDownInsideSelectedToolForEffectsTabbar(*this);
        return;
    }
    const int old = m_selectedTool;
    // The delegate may refuse the change. When it accepts, the selection moves before
    // didSelectTool, which is given the old index too.
    if (delegate->willSelectTool(index, old, *this)) {
        setSelectedTool(index);
        delegate->didSelectTool(index, old, *this);
    }
}

// Only the selected tab's lift is reported. A touch down that just selected a tab makes its own
// lift count too.
void EffectsTabbar::touchUp(int index)
{
    auto delegate = m_delegate.lock();
    if (delegate && index == m_selectedTool)
        delegate->didTouchUpInsideSelectedToolForEffectsTabbar(*this);
}

// The loop tool bar

std::shared_ptr<LoopToolbar> LoopToolbar::loadFromNib()
{
    auto bar = finishLoading(std::shared_ptr<LoopToolbar>(new LoopToolbar()));
    QRectF frame = bar->frame();
    // The loop bar always gets the shared default height, whatever the nib says.
    frame.setHeight(ToolbarBase::defaultHeight);
    bar->setFrame(frame);
    return bar;
}

const kit::NibOwnerClass<LoopToolbar>& LoopToolbar::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<LoopToolbar>(QStringLiteral("LoopToolbar"))
                                  .outlet(QStringLiteral("loopParentView"), &LoopToolbar::m_loopParentView)
                                  .outlet(QStringLiteral("loopForwardsButton"), &LoopToolbar::m_loopForwardsButton)
                                  .outlet(QStringLiteral("loopButton"), &LoopToolbar::m_loopButton)
                                  .outlet(QStringLiteral("loopBackwardsButton"), &LoopToolbar::m_loopBackwardsButton)
                                  .action(QStringLiteral("didTapForwardsButton"), &LoopToolbar::didTapForwardsButton)
                                  .action(QStringLiteral("didTapLoopButton"), &LoopToolbar::didTapLoopButton)
                                  .action(QStringLiteral("didTapBackwardsButton"), &LoopToolbar::didTapBackwardsButton);
    return table;
}

void LoopToolbar::awakeFromNib()
{
    loadNib(QStringLiteral("LoopToolbar"), nibOwnerClass());
    addNibView();
    auto reflection = m_loopParentView.lock();
    if (reflection)
        reflection->setDynamic(false);
    // Types are 0 for forwards, 1 for loop and 2 for backwards, and a new bar starts at 1.
    setLoopType(1);
    if (reflection) {
        reflection->setReflectionGap(0.5);
        reflection->setReflectionAlpha(0.15);
        // The reflection is redrawn now as well as by the refresh scheduled by setLoopType.
        reflection->updateReflection();
    }
}

// Backwards wins if both outer buttons are selected; with neither selected, or outlets missing,
// the type is 1.
int LoopToolbar::loopType() const
{
    auto backwards = m_loopBackwardsButton.lock();
    auto forwards = m_loopForwardsButton.lock();
    if (backwards && backwards->isSelected())
        return 2;
    if (forwards && forwards->isSelected())
        return 0;
    return 1;
}

void LoopToolbar::setLoopType(int type)
{
    if (auto b = m_loopBackwardsButton.lock())
        b->setSelected(type == 2);
    if (auto b = m_loopForwardsButton.lock())
        b->setSelected(type == 0);
    if (auto b = m_loopButton.lock())
        b->setSelected(type == 1);
    m_refresh.schedule(m_loopParentView);
}

void LoopToolbar::tapped(int type)
{
    // Tapping the current type does nothing and tells no one.
    if (loopType() == type)
        return;
    setLoopType(type);
    // The delegate gets the type read back from the buttons, so with the backwards or forwards
    // outlet missing it can be 1 instead of the tapped type.
    if (auto delegate = m_delegate.lock())
        delegate->loopDidChangeForLoopToolbar(*this, loopType());
    // setLoopType already scheduled a refresh; scheduling again cancels that one, so only one pair
    // of redraws runs.
    m_refresh.schedule(m_loopParentView);
}

void LoopToolbar::didTapForwardsButton() { tapped(0); }
void LoopToolbar::didTapLoopButton() { tapped(1); }
void LoopToolbar::didTapBackwardsButton() { tapped(2); }

// A point counts only if it is on a visible child of the nib view and, when the parent outlet
// exists, also on one of that parent's visible children.
bool LoopToolbar::pointInside(const QPointF& point) const
{
    if (!view())
        return false;
    auto parent = m_loopParentView.lock();
    return MivoPointInsideVisibleSubview(*view(), *this, point, 0.0)
           && (!parent || MivoPointInsideVisibleSubview(*parent, *this, point, 0.0));
}

void LoopToolbar::layoutSubviews()
{
    if (view())
        view()->setFrame(QRectF(0, 0, bounds().width(), bounds().height()));
    // The parent keeps its x, width and height, with its top pinned to 0.
    if (auto parent = m_loopParentView.lock())
        parent->setFrame(QRectF(parent->frame().x(), 0, parent->frame().width(), parent->frame().height()));
}

// The filter tool bar

std::shared_ptr<FilterToolbar> FilterToolbar::filterToolbar()
{
    // The strip is 320 wide and 83 high on tall screens, 70 high otherwise.
    auto bar = std::shared_ptr<FilterToolbar>(new FilterToolbar(MivoIsTallScreenDevice() ? QRectF(0, 0, 320, 83) : QRectF(0, 0, 320, 70)));
    bar->build();
    return bar;
}

void FilterToolbar::build()
{
    // Tall screens get 73-point buttons with 12 between them and 13-point labels, while others get
    // 60, 10 and 11.
    const bool tall = MivoIsTallScreenDevice();
    const QSizeF buttonSize = tall ? QSizeF(73, 73) : QSizeF(60, 60);
    const double padding = tall ? 12 : 10;
    const int fontSize = tall ? 13 : 11;
    setBackgroundColor(Qt::transparent);
    // The filter list is taken once here, and later changes to the available filters are not
    // shown.
    m_availableFilters = FilterData::availableFilters();
    m_scrollView = kit::ScrollView::make(bounds());
    m_scrollView->setBackgroundColor(Qt::transparent);
    m_scrollView->setContentInset(kit::EdgeInsets{0, 0, 0, 28});
    m_scrollView->setShowsHorizontalScrollIndicator(false);
    m_scrollView->setShowsVerticalScrollIndicator(false);
    m_scrollView->setClipsToBounds(false);
    const kit::Image normalOverlay = MivoResizableCenteredImage(QStringLiteral("DazudazUdiviz/Toolbar/ColorOverlay.png"));
    std::weak_ptr<FilterToolbar> weak = std::static_pointer_cast<FilterToolbar>(shared_from_this());
    // Buttons run left to right from x 5, each one button width plus padding after the last; on a
    // tall screen that is 5, 90, 175 and so on.
    double x = 5;
    for (int i = 0; i < int(m_availableFilters.size()); ++i) {
        const FilterData& filter = m_availableFilters[std::size_t(i)];
        auto button = kit::View::make(QRectF(QPointF(x, 5), buttonSize));
        // The active overlay reaches 5 beyond the button on every side.
        auto active = kit::ImageView::make(QRectF(-5, -5, buttonSize.width() + 10, buttonSize.height() + 10));
        auto content = kit::ReflectionView::make(QRectF(QPointF(0, 0), buttonSize));
        content->setReflectionGap(3);
        content->setReflectionAlpha(0);
        auto icon = kit::ImageView::make(QRectF(1, 1, buttonSize.width() - 2, buttonSize.height() - 2));
        const QImage image = FilterIconLoader::sharedInstance()->iconForFilterData(filter);
        // A filter with no icon keeps an empty image view.
        if (!image.isNull())
            icon->setImage(kit::Image(image.scaled((buttonSize - QSizeF(1, 1)).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        icon->setClipsToBounds(true);
        icon->setCornerRadius(10);
        icon->setBackgroundColor(Qt::transparent);
        content->addSubview(icon);
        auto overlay = kit::ImageView::make(QRectF(QPointF(0, 0), buttonSize));
        overlay->setImage(normalOverlay);
        content->addSubview(overlay);
        // The label is 14 high and ends 5 above the button's bottom; with 73-point buttons it sits
        // at y 54.
        auto label = kit::Label::make(QRectF(0, buttonSize.height() - 5 - 14, buttonSize.width(), 14));
        label->setFont(MivoGetBoldFont(fontSize));
        label->setTextColor(Qt::white);
        label->setTextShadowColor(Qt::black);
        label->setTextShadowOffset(QPointF(1, 1));
        label->setTextAlignment(kit::TextAlignment::Center);
        label->setText(filter.filterDisplayName());
        button->addSubview(active);
        button->addSubview(content);
        button->addSubview(label);
        auto tap = kit::TapGestureRecognizer::make(1, 1);
        tap->addAction([weak, i](kit::GestureRecognizer&) {
            if (auto self = weak.lock())
                self->didTapFilter(i);
        });
        button->addGestureRecognizer(tap);
        m_scrollView->addSubview(button);
        m_buttons.push_back(button);
        m_reflections.push_back(content);
        m_labels.push_back(label);
        m_overlayActiveImageViews.push_back(active);
        x += buttonSize.width() + padding;
    }
    // The content width is the count times button width plus padding; ten filters on a tall screen
    // give 850.
    m_scrollView->setContentSize(QSizeF(m_availableFilters.size() * (buttonSize.width() + padding), bounds().height()));
    addSubview(m_scrollView);
    // The first filter is selected by default; an empty list leaves the default FilterData
    // selected.
    if (!m_availableFilters.empty())
        m_selectedFilter = m_availableFilters.front();
    updateAppearance();
}

// Filters are matched by name. An unknown name gives 0, so the first filter is highlighted.
int FilterToolbar::selectedIndex() const
{
    for (int i = 0; i < int(m_availableFilters.size()); ++i) {
        if (m_availableFilters[std::size_t(i)].filterName() == m_selectedFilter.filterName())
            return i;
    }
    return 0;
}

void FilterToolbar::setSelectedFilter(const FilterData& filter)
{
    m_selectedFilter = filter;
    updateAppearance();
}

void FilterToolbar::updateAppearance()
{
    const kit::Image activeOverlay = MivoResizableCenteredImage(QStringLiteral("DazudazUdiviz/Toolbar/ColorActiveBase.png"));
    // Every button is first reset to no active overlay and a shown reflection, and only then is
    // the selected one marked.
    for (const auto& overlay : m_overlayActiveImageViews)
        overlay->setImage(kit::Image());
    for (const auto& reflection : m_reflections) {
        reflection->updateReflection();
        reflection->setShowsReflection(true);
    }
    const int i = selectedIndex();
    // Guarded because selectedIndex gives 0 even with no filters.
    if (i >= 0 && i < int(m_overlayActiveImageViews.size())) {
        m_overlayActiveImageViews[std::size_t(i)]->setImage(activeOverlay);
        m_reflections[std::size_t(i)]->setShowsReflection(false);
    }
}

// Ignores out-of-range indexes and taps on the filter already selected, by name.
void FilterToolbar::didTapFilter(int index)
{
    if (index < 0 || index >= int(m_availableFilters.size()))
        return;
    const FilterData& filter = m_availableFilters[std::size_t(index)];
    if (filter.filterName() == m_selectedFilter.filterName())
        return;
    // The strip is updated before the delegate hears of the choice.
    setSelectedFilter(filter);
    if (auto delegate = m_delegate.lock())
        delegate->didSelectFilter(*this, filter);
}

// The mask tool bar

std::shared_ptr<MaskToolbar> MaskToolbar::loadFromNib()
{
    // Unlike the loop bar, the mask bar keeps the nib's height.
    return finishLoading(std::shared_ptr<MaskToolbar>(new MaskToolbar()));
}

const kit::NibOwnerClass<MaskToolbar>& MaskToolbar::nibOwnerClass()
{
    static const auto table = NibHostView::nibOwnerClass<MaskToolbar>(QStringLiteral("MaskToolbar"))
                                  .outlet(QStringLiteral("buttonsParentView"), &MaskToolbar::m_buttonsParentView)
                                  .outlet(QStringLiteral("maskButtonView"), &MaskToolbar::m_maskButtonView)
                                  .outlet(QStringLiteral("eraserButtonView"), &MaskToolbar::m_eraserButtonView)
                                  .outlet(QStringLiteral("maskSizeButton"), &MaskToolbar::m_maskSizeButton)
                                  .outlet(QStringLiteral("bigMaskButton"), &MaskToolbar::m_bigMaskButton)
                                  .outlet(QStringLiteral("smallMaskButton"), &MaskToolbar::m_smallMaskButton)
                                  .outlet(QStringLiteral("eraserSizeButton"), &MaskToolbar::m_eraserSizeButton)
                                  .outlet(QStringLiteral("bigEraserButton"), &MaskToolbar::m_bigEraserButton)
                                  .outlet(QStringLiteral("smallEraserButton"), &MaskToolbar::m_smallEraserButton)
                                  .outlet(QStringLiteral("undoButton"), &MaskToolbar::m_undoButton)
                                  .outlet(QStringLiteral("clearButton"), &MaskToolbar::m_clearButton)
                                  .outlet(QStringLiteral("maskButtonImageView"), &MaskToolbar::m_maskButtonImageView)
                                  .outlet(QStringLiteral("eraserButtonImageView"), &MaskToolbar::m_eraserButtonImageView)
                                  .action(QStringLiteral("maskSizeButtonDidTap"), &MaskToolbar::maskSizeButtonDidTap)
                                  .action(QStringLiteral("eraserSizeButtonDidTap"), &MaskToolbar::eraserSizeButtonDidTap)
                                  .action(QStringLiteral("bigMaskButtonDidTap"), &MaskToolbar::bigMaskButtonDidTap)
                                  .action(QStringLiteral("smallMaskButtonDidTap"), &MaskToolbar::smallMaskButtonDidTap)
                                  .action(QStringLiteral("bigEraserDidTap"), &MaskToolbar::bigEraserDidTap)
                                  .action(QStringLiteral("smallEraserDidTap"), &MaskToolbar::smallEraserDidTap)
                                  .action(QStringLiteral("undoButtonWillTap"), &MaskToolbar::undoButtonWillTap)
                                  .action(QStringLiteral("undoButtonDidTap"), &MaskToolbar::undoButtonDidTap)
                                  .action(QStringLiteral("clearMaskButtonWillTap"), &MaskToolbar::clearMaskButtonWillTap)
                                  .action(QStringLiteral("clearMaskButtonDidTap"), &MaskToolbar::clearMaskButtonDidTap);
    return table;
}

void MaskToolbar::awakeFromNib()
{
    loadNib(QStringLiteral("MaskToolbar"), nibOwnerClass());
    // Here initialize runs before addNibView, the reverse of the tab row.
    initialize();
    addNibView();
}

void MaskToolbar::initialize()
{
    auto select = [](const std::weak_ptr<kit::Button>& button, bool selected) {
        if (auto b = button.lock())
            b->setSelected(selected);
    };
    // Both sizes start big, and the brush starts chosen over the eraser.
    select(m_bigEraserButton, true);
    select(m_smallEraserButton, false);
    select(m_bigMaskButton, true);
    select(m_smallMaskButton, false);
    select(m_maskSizeButton, true);
    select(m_eraserSizeButton, false);
    const kit::Image bubble = kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/Mask/MaskBubble.png"));
    // Half-height caps stay fixed, so the bubble stretches only vertically.
    const kit::Image stretched = bubble.resizable(kit::EdgeInsets{bubble.size().height() / 2, 0, bubble.size().height() / 2, 0});
    for (const auto& imageView : {m_maskButtonImageView.lock(), m_eraserButtonImageView.lock()}) {
        if (imageView)
            imageView->setImage(stretched);
    }
    // Both size panels start hidden at alpha 0.
    for (const auto& panel : {m_maskButtonView.lock(), m_eraserButtonView.lock()}) {
        if (panel)
            panel->setAlpha(0);
    }
    if (auto reflection = m_buttonsParentView.lock()) {
        reflection->setReflectionGap(0.5);
        reflection->setReflectionAlpha(0.15);
        reflection->updateReflection();
    }
}

// A child below alpha 0.9, such as a panel faded out or partly faded, does not catch the point. A
// child with its own children counts only when the point hits one of those, and a child without
// children counts directly.
bool MaskToolbar::pointInside(const QPointF& point) const
{
    if (!view())
        return false;
    // Controls lie inside the panels and the buttons' parent: look one level into each visible container.
    for (const auto& sub : view()->subviews()) {
        if (sub->isHidden() || sub->alpha() <= 0.9 || !sub->isUserInteractionEnabled())
            continue;
        const QPointF local = convertPointToView(point, sub.get());
        if (!sub->pointInside(local))
            continue;
        if (sub->subviews().empty() || MivoPointInsideVisibleSubview(*sub, *this, point, 0.9))
            return true;
    }
    return false;
}

void MaskToolbar::track(const QString& toolType)
{
    // Each tool tap is logged with its tool type; with no app host nothing is logged.
    if (auto app = MivoGetAppHost())
        app->trackEvent(MivoEventTapDrawMaskTool(), {{QStringLiteral("toolType"), toolType}});
}

void MaskToolbar::tell(int code)
{
    if (auto delegate = m_delegate.lock())
        delegate->maskToolbarButtonClicked(code);
}

// The reported size follows the big brush button's selection, and a missing big button reports
// small.
void MaskToolbar::brushChosen()
{
    auto big = m_bigMaskButton.lock();
    tell(big && big->isSelected() ? MaskToolbarBigBrush : MaskToolbarSmallBrush);
    if (auto b = m_maskSizeButton.lock())
        b->setSelected(true);
    if (auto b = m_eraserSizeButton.lock())
        b->setSelected(false);
    m_refresh.schedule(m_buttonsParentView);
}

void MaskToolbar::eraserChosen()
{
    auto big = m_bigEraserButton.lock();
    tell(big && big->isSelected() ? MaskToolbarBigEraser : MaskToolbarSmallEraser);
    if (auto b = m_eraserSizeButton.lock())
        b->setSelected(true);
    if (auto b = m_maskSizeButton.lock())
        b->setSelected(false);
    m_refresh.schedule(m_buttonsParentView);
}

// Selects the brush without telling the delegate and hides the eraser panel.
void MaskToolbar::selectBrush()
{
    if (auto b = m_maskSizeButton.lock())
        b->setSelected(true);
    if (auto b = m_eraserSizeButton.lock())
        b->setSelected(false);
    m_refresh.schedule(m_buttonsParentView);
    hideEraser();
}

void MaskToolbar::fade(const std::shared_ptr<kit::View>& panel, double alpha, double delay)
{
    if (!panel)
        return;
    // Fades over 0.2 s.
    auto run = [panel, alpha] { kit::animate(0.2, [panel, alpha] { panel->setAlpha(alpha); }); };
    // A delayed fade is kept in its panel's handle so that showing the panel can cancel it; any
    // panel other than the mask panel uses the eraser's handle.
    if (delay > 0)
        (panel == m_maskButtonView.lock() ? m_hideMaskLater : m_hideEraserLater) = base::after(delay, run);
    else
        run();
}

void MaskToolbar::hideMask() { fade(m_maskButtonView.lock(), 0); }
void MaskToolbar::hideEraser() { fade(m_eraserButtonView.lock(), 0); }
// A panel shown again is not taken away by a hide still pending from a size chosen just before.
void MaskToolbar::showMask()
{
    // Cancelling first stops a hide still pending from a size chosen just before from fading the
    // panel out again.
    m_hideMaskLater.cancel();
    fade(m_maskButtonView.lock(), 1);
}

void MaskToolbar::showEraser()
{
    m_hideEraserLater.cancel();
    fade(m_eraserButtonView.lock(), 1);
}

void MaskToolbar::maskSizeButtonDidTap()
{
    track(QStringLiteral("brush"));
    brushChosen();
    auto panel = m_maskButtonView.lock();
    // Only a fully hidden panel is shown; one mid-fade counts as shown and is hidden.
    if (panel && panel->alpha() == 0)
        showMask();
    else
        hideMask();
    // The other panel is always hidden, so at most one size panel stays up.
    hideEraser();
}

void MaskToolbar::eraserSizeButtonDidTap()
{
    track(QStringLiteral("eraser"));
    eraserChosen();
    auto panel = m_eraserButtonView.lock();
    if (panel && panel->alpha() == 0)
        showEraser();
    else
        hideEraser();
    hideMask();
}

// The selection changes before brushChosen, so the size reported is the new one. The panel closes
// 0.1 s later.
void MaskToolbar::bigMaskButtonDidTap()
{
    track(QStringLiteral("bigBrush"));
    if (auto b = m_bigMaskButton.lock())
        b->setSelected(true);
    if (auto b = m_smallMaskButton.lock())
        b->setSelected(false);
    fade(m_maskButtonView.lock(), 0, 0.1);
    brushChosen();
}

void MaskToolbar::smallMaskButtonDidTap()
{
    track(QStringLiteral("smallBrush"));
    if (auto b = m_smallMaskButton.lock())
        b->setSelected(true);
    if (auto b = m_bigMaskButton.lock())
        b->setSelected(false);
    fade(m_maskButtonView.lock(), 0, 0.1);
    brushChosen();
}

void MaskToolbar::bigEraserDidTap()
{
    track(QStringLiteral("bigEraser"));
    if (auto b = m_bigEraserButton.lock())
        b->setSelected(true);
    if (auto b = m_smallEraserButton.lock())
        b->setSelected(false);
    // Same as the brush sizes, but for the eraser panel and eraser codes.
    fade(m_eraserButtonView.lock(), 0, 0.1);
    eraserChosen();
}

void MaskToolbar::smallEraserDidTap()
{
    track(QStringLiteral("smallEraser"));
    if (auto b = m_smallEraserButton.lock())
        b->setSelected(true);
    if (auto b = m_bigEraserButton.lock())
        b->setSelected(false);
    fade(m_eraserButtonView.lock(), 0, 0.1);
    eraserChosen();
}

void MaskToolbar::undoButtonWillTap()
{
    // The will-click notice goes straight to the delegate, before the tap completes.
    if (auto delegate = m_delegate.lock())
        delegate->maskToolbarButtonWillClick(MaskToolbarUndo);
}

void MaskToolbar::undoButtonDidTap()
{
    track(QStringLiteral("undo"));
    // The completed tap sends the same code through tell, after logging it.
    tell(MaskToolbarUndo);
}

void MaskToolbar::clearMaskButtonWillTap()
{
    // Clear follows the same will-then-did pair as undo.
    if (auto delegate = m_delegate.lock())
        delegate->maskToolbarButtonWillClick(MaskToolbarClear);
}

void MaskToolbar::clearMaskButtonDidTap()
{
    track(QStringLiteral("clear"));
    tell(MaskToolbarClear);
}
