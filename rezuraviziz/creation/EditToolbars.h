/*
 * Declares the effects editor's tool bars: a row of tool tabs, a loop bar, a scrolling filter bar
 * and a mask bar. Each bar reports user choices to its delegate, which it holds only through a
 * weak pointer, so a bar never owns the editor that listens to it. The tab, loop and mask bars
 * come from nibs through loadFromNib and finish their setup in awakeFromNib. The filter bar is
 * built in code by filterToolbar. The loop and mask bars each keep a ReflectionRefresh so that
 * their reflections catch up after their button images change.
 */
#pragma once

#include "platform/base/Clock.h"
#include "platform/kit/Button.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Label.h"
#include "platform/kit/ReflectionView.h"
#include "platform/kit/ScrollView.h"
#include "rezuraviziz/engine/FilterData.h"
#include "rezuraviziz/foundation/NibHostView.h"

#include <memory>
#include <vector>

// The shared values of the effects editor's tool bars.
class ToolbarBase {
public:
    // Standard bar height, in the kit's view units, for bars that share this base.
    static constexpr double defaultHeight = 66.0;
    // The shadow drawn above the tool bars.
    static kit::Image shadowBackground();
};

// Views that let touches between their controls fall through to the views behind them.
bool MivoPointInsideVisibleSubview(const kit::View& container, const kit::View& host, const QPointF& point, double minimumAlpha);

// Redraws a tool bar's reflection 0.05 s and again 0.1 s from now, in place of such redraws still pending, so
// that it shows the buttons once their new images are in.
class ReflectionRefresh {
public:
    // The reflection is passed as a weak pointer, so scheduling takes no ownership of it from the
    // caller.
    void schedule(const std::weak_ptr<kit::ReflectionView>& reflection);

private:
    // One handle per pending redraw, one for each of the two delays.
    base::TimerHandle m_first, m_second;
};

// Declared ahead so that the delegate's calls can take the tab row by reference.
class EffectsTabbar;

// The editor's answers to the tab row; every call is sent.
class EffectsTabbarDelegate {
public:
    virtual ~EffectsTabbarDelegate() = default;
    // Asked before a tab change, with the tapped index and the current one; returning false
    // refuses the change.
    virtual bool willSelectTool(int newTool, int oldTool, EffectsTabbar&) = 0;
    // Sent once a change has been accepted, with the same pair of indices.
    virtual void didSelectTool(int newTool, int oldTool, EffectsTabbar&) = 0;
    // Touches on the tab that is already selected come here instead of the two selection calls.
    virtual void didTouchDownInsideSelectedToolForEffectsTabbar(EffectsTabbar&) = 0;
    virtual void didTouchUpInsideSelectedToolForEffectsTabbar(EffectsTabbar&) = 0;
};

// The editor's row of four tabs (0 speed, 1 loop, 2 mask, 3 trim); the editor may refuse a tab.
class EffectsTabbar final : public NibHostView {
public:
    static std::shared_ptr<EffectsTabbar> loadFromNib();
    static const kit::NibOwnerClass<EffectsTabbar>& nibOwnerClass();
    void awakeFromNib() override;

    int selectedTool() const { return m_selectedTool; }
    void setSelectedTool(int tool);
    // Indexes m_buttons with the selected tool and makes no range check, so the buttons must
    // already be loaded.
    const std::shared_ptr<kit::Button>& selectedButton() const { return m_buttons[std::size_t(m_selectedTool)]; }
    const std::vector<std::shared_ptr<kit::Button>>& buttons() const { return m_buttons; }
    void setEnabled(bool enabled);
    bool isEnabled() const;
    void updateAppearance();
    // Held weakly; calls to a delegate that has gone away have no receiver.
    void setDelegate(std::weak_ptr<EffectsTabbarDelegate> delegate) { m_delegate = std::move(delegate); }

protected:
    void layoutSubviews() override;

private:
    // The constructor is private, so instances come only from the class's own members, such as
    // loadFromNib.
    EffectsTabbar() = default;
    void initialize();
    void touchDown(int index);
    void touchUp(int index);

    // Outlets are held weakly, so these references do not own their views; m_buttons does own its
    // buttons.
    std::weak_ptr<kit::ImageView> m_bgView;
    std::weak_ptr<kit::View> m_toolsParentView;
    std::vector<std::shared_ptr<kit::Button>> m_buttons;
    // Index into m_buttons, one of the four tab codes.
    int m_selectedTool = 0;
    std::weak_ptr<EffectsTabbarDelegate> m_delegate;
};

class LoopToolbar;
class LoopToolbarDelegate {
public:
    virtual ~LoopToolbarDelegate() = default;
    // loopType uses the codes listed on LoopToolbar, 0 to 2.
    virtual void loopDidChangeForLoopToolbar(LoopToolbar&, int loopType) = 0;
};

// Chooses the cine's loop type: forwards (0), forwards then backwards (1), backwards (2).
class LoopToolbar final : public NibHostView {
public:
    static std::shared_ptr<LoopToolbar> loadFromNib();
    static const kit::NibOwnerClass<LoopToolbar>& nibOwnerClass();
    void awakeFromNib() override;

    // No member stores the loop type, so the value is read back from the bar's views.
    int loopType() const;
    void setLoopType(int type);
    void setDelegate(std::weak_ptr<LoopToolbarDelegate> delegate) { m_delegate = std::move(delegate); }
    bool pointInside(const QPointF& point) const override;

    void didTapForwardsButton();
    void didTapLoopButton();
    void didTapBackwardsButton();

protected:
    void layoutSubviews() override;

private:
    LoopToolbar() = default;
    // The three tap handlers share this step, each passing its own loop code.
    void tapped(int type);

    std::weak_ptr<kit::ReflectionView> m_loopParentView;
    std::weak_ptr<kit::Button> m_loopForwardsButton, m_loopButton, m_loopBackwardsButton;
    std::weak_ptr<LoopToolbarDelegate> m_delegate;
    // Redraws the loop buttons' reflection after their images change.
    ReflectionRefresh m_refresh;
};

class FilterToolbar;
class FilterToolbarDelegate {
public:
    virtual ~FilterToolbarDelegate() = default;
    // The empty default lets a delegate ignore filter choices.
    virtual void didSelectFilter(FilterToolbar&, const FilterData&) {}
};

// The editor's horizontally scrolling row of the catalogue's filters, each as its icon and name.
class FilterToolbar final : public kit::View {
public:
    // The only way to build the bar, since the frame constructor is private.
    static std::shared_ptr<FilterToolbar> filterToolbar();

    const std::vector<FilterData>& availableFilters() const { return m_availableFilters; }
    const FilterData& selectedFilter() const { return m_selectedFilter; }
    void setSelectedFilter(const FilterData& filter);
    // There is no stored index; it is found from m_selectedFilter within m_availableFilters.
    int selectedIndex() const;
    void setDelegate(std::weak_ptr<FilterToolbarDelegate> delegate) { m_delegate = std::move(delegate); }
    void didTapFilter(int index);
    const std::shared_ptr<kit::ScrollView>& scrollView() const { return m_scrollView; }
    const std::vector<std::shared_ptr<kit::ImageView>>& activeOverlays() const { return m_overlayActiveImageViews; }
    const std::vector<std::shared_ptr<kit::ReflectionView>>& reflections() const { return m_reflections; }

private:
    explicit FilterToolbar(const QRectF& frame) : kit::View(frame) {}
    void build();
    void updateAppearance();

    std::weak_ptr<FilterToolbarDelegate> m_delegate;
    std::vector<FilterData> m_availableFilters;
    // The selection before any call to setSelectedFilter is the filter named "Original".
    FilterData m_selectedFilter{QStringLiteral("Original")};
    std::vector<std::shared_ptr<kit::View>> m_buttons;
    std::vector<std::shared_ptr<kit::ReflectionView>> m_reflections;
    std::vector<std::shared_ptr<kit::ImageView>> m_overlayActiveImageViews;
    std::vector<std::shared_ptr<kit::Label>> m_labels;
    std::shared_ptr<kit::ScrollView> m_scrollView;
};

// The codes of the mask tool bar's choices.
enum MaskToolbarButton { MaskToolbarBigBrush = 0, MaskToolbarSmallBrush, MaskToolbarBigEraser, MaskToolbarSmallEraser, MaskToolbarUndo, MaskToolbarClear };

// Both calls carry a MaskToolbarButton code; their empty defaults let a delegate handle only one
// of them.
class MaskToolbarDelegate {
public:
    virtual ~MaskToolbarDelegate() = default;
    virtual void maskToolbarButtonClicked(int) {}
    virtual void maskToolbarButtonWillClick(int) {}
};

// The mask tool's bar: brush and eraser (each with a big and a small size on a bubble panel), undo and clear.
class MaskToolbar final : public NibHostView {
public:
    static std::shared_ptr<MaskToolbar> loadFromNib();
    static const kit::NibOwnerClass<MaskToolbar>& nibOwnerClass();
    void awakeFromNib() override;

    void setDelegate(std::weak_ptr<MaskToolbarDelegate> delegate) { m_delegate = std::move(delegate); }
    void selectBrush();
    void hideMask();
    void hideEraser();
    void showMask();
    void showEraser();
    bool pointInside(const QPointF& point) const override;

    void maskSizeButtonDidTap();
    void eraserSizeButtonDidTap();
    void bigMaskButtonDidTap();
    void smallMaskButtonDidTap();
    void bigEraserDidTap();
    void smallEraserDidTap();
    void undoButtonWillTap();
    void undoButtonDidTap();
    void clearMaskButtonWillTap();
    void clearMaskButtonDidTap();

    std::shared_ptr<kit::Button> maskSizeButton() const { return m_maskSizeButton.lock(); }
    std::shared_ptr<kit::Button> eraserSizeButton() const { return m_eraserSizeButton.lock(); }
    std::shared_ptr<kit::View> maskButtonView() const { return m_maskButtonView.lock(); }
    std::shared_ptr<kit::View> eraserButtonView() const { return m_eraserButtonView.lock(); }
    std::shared_ptr<kit::Button> smallMaskButton() const { return m_smallMaskButton.lock(); }
    std::shared_ptr<kit::Button> smallEraserButton() const { return m_smallEraserButton.lock(); }
    std::shared_ptr<kit::Button> undoButton() const { return m_undoButton.lock(); }
    std::shared_ptr<kit::Button> clearButton() const { return m_clearButton.lock(); }

private:
    MaskToolbar() = default;
    void initialize();
    void track(const QString& toolType);
    void brushChosen();
    void eraserChosen();
    // With the default delay of 0, the fade starts at once.
    void fade(const std::shared_ptr<kit::View>& panel, double alpha, double delay = 0);
    // Sends a MaskToolbarButton code to the delegate.
    void tell(int code);

    std::weak_ptr<kit::ReflectionView> m_buttonsParentView;
    std::weak_ptr<kit::View> m_maskButtonView, m_eraserButtonView;
    std::weak_ptr<kit::Button> m_maskSizeButton, m_bigMaskButton, m_smallMaskButton;
    std::weak_ptr<kit::Button> m_eraserSizeButton, m_bigEraserButton, m_smallEraserButton;
    std::weak_ptr<kit::Button> m_undoButton, m_clearButton;
    std::weak_ptr<kit::ImageView> m_maskButtonImageView, m_eraserButtonImageView;
    std::weak_ptr<MaskToolbarDelegate> m_delegate;
    // Pending delayed hides of the brush and eraser size panels.
    base::TimerHandle m_hideMaskLater, m_hideEraserLater;
    ReflectionRefresh m_refresh;
};
