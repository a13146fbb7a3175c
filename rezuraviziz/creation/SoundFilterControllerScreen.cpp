/*
 * Builds the effects editor's screen, lays it out and slides its panels and tool bars. loadView
 * moves the nib's views into a root view that lays out through the editor, and creates defaults
 * for any missing outlet. viewDidLoad stacks the still, the preview and the painter in a zoomable
 * scroll view, then adds the bottom bar and the buttons. It also builds two panels: tools with the
 * filter strip, and effects with the tab bar and one tool bar per tool. The panel of the current
 * mode sits on the bottom edge and the other waits just below the screen. Mode changes, tool
 * changes and stroke hide/show run chained slides. During a slide m_isAnimatingInterface blocks
 * layout and further tool changes.
 */
#include "rezuraviziz/creation/SoundFilterController.h"

#include "platform/kit/Animation.h"
#include "platform/kit/Image.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/AppUtils/MivoImage.h"
#include "rezuraviziz/creation/EditToolbars.h"
#include "rezuraviziz/creation/EditorToolbarSet.h"
#include "rezuraviziz/creation/SoundFilterControllerParts.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/model/Rezuraviziz.h"

#include <algorithm>

using soundfilter::tutorialCompleted;

namespace {

// Length of one slide; mode and tool changes chain two, one out and one in.
constexpr double kPanelSlide = 0.15;
// The bottom bar's image height when its image cannot be loaded.
constexpr double kEditorBottomBarHeight = 49;

SoundFilterController::ToolbarFactory& toolbarFactory()
{
    // One factory for the whole program. While it is empty, buildToolbars uses makeEditorToolbars.
    static SoundFilterController::ToolbarFactory factory;
    return factory;
}

// A panel that takes a touch only over a visible, nearly opaque subview that takes touches; elsewhere the
// touch reaches the picture behind it.
class MivoIgnoreEventsView final : public kit::View {
public:
    static std::shared_ptr<MivoIgnoreEventsView> make(const QRectF& frame)
    {
        return std::shared_ptr<MivoIgnoreEventsView>(new MivoIgnoreEventsView(frame));
    }
    // A touch outside every visible subview falls through to the picture, so the painter works
    // below the transparent effects panel.
    bool pointInside(const QPointF& point) const override { return MivoPointInsideVisibleSubview(*this, *this, point, 0.9); }

private:
    explicit MivoIgnoreEventsView(const QRectF& frame) : kit::View(frame) {}
};

// The editor's root view: lays the screen out through its controller.
class EditorRootView final : public kit::View {
public:
    static std::shared_ptr<EditorRootView> make(const QRectF& frame)
    {
        return std::shared_ptr<EditorRootView>(new EditorRootView(frame));
    }
    // Weak, so the root view never keeps its editor alive; once the editor is gone, layout does
    // nothing.
    std::weak_ptr<SoundFilterController> parentController;

protected:
    explicit EditorRootView(const QRectF& frame) : kit::View(frame) {}
    void layoutSubviews() override
    {
        if (auto controller = parentController.lock())
            controller->layoutSubviewsOfController();
    }
};

}

// Replaces the factory only for editors whose toolbars are built afterwards.
void SoundFilterController::setToolbarFactory(ToolbarFactory factory) { toolbarFactory() = std::move(factory); }

const kit::NibOwnerClass<SoundFilterController>& SoundFilterController::nibOwnerClass()
{
    // Built once, on first use; it binds each outlet name in the nib to its member.
    static const kit::NibOwnerClass<SoundFilterController> table =
        kit::NibOwnerClass<SoundFilterController>(QStringLiteral("SoundFilterController"))
            .outlet(QStringLiteral("nibView"), &SoundFilterController::m_nibView)
            .outlet(QStringLiteral("scrollView"), &SoundFilterController::m_scrollView)
            .outlet(QStringLiteral("scrollContentView"), &SoundFilterController::m_scrollContentView)
            .outlet(QStringLiteral("imageView"), &SoundFilterController::m_imageView)
            .outlet(QStringLiteral("playerView"), &SoundFilterController::m_playerView)
            .outlet(QStringLiteral("activityIndicator"), &SoundFilterController::m_activityIndicator)
            .outlet(QStringLiteral("effectsButton"), &SoundFilterController::m_effectsButton)
            .outlet(QStringLiteral("soundButton"), &SoundFilterController::m_soundButton)
            .outlet(QStringLiteral("enhanceButton"), &SoundFilterController::m_enhanceButton);
    return table;
}

void SoundFilterController::loadView()
{
    // The root view lays the screen out through the editor; the nib's views move into it.
    auto root = EditorRootView::make(QRectF(0, 0, 320, 504));
    root->parentController = self();
    const kit::NibResult nib = kit::Nib::load(QStringLiteral("SoundFilterController"), self(), nibOwnerClass());
    // A failed load is logged, not fatal: the defaults below stand in for every missing view.
    if (!nib.ok() || !m_nibView)
        qCWarning(lcEditor) << "the editor's nib cannot be loaded:" << nib.error;
    if (m_nibView) {
        root->setFrame(m_nibView->frame());
        // The list is copied by auto, so moving each subview out of the nib view does not disturb
        // the loop.
        const auto subviews = m_nibView->subviews();
        for (const auto& subview : subviews) {
            subview->removeFromSuperview();
            root->addSubview(subview);
        }
        // The emptied nib view is released; its subviews now belong to the root view.
        m_nibView.reset();
    }
    // After these steps every outlet is non-null, so the rest of the editor uses them without
    // checks.
    if (!m_scrollView)
        m_scrollView = kit::ScrollView::make();
    if (!m_scrollContentView)
        m_scrollContentView = kit::View::make();
    if (!m_imageView)
        m_imageView = kit::ImageView::make();
    if (!m_playerView)
        m_playerView = kit::View::make();
    if (!m_activityIndicator)
        m_activityIndicator = kit::ActivityIndicatorView::make();
    if (!m_effectsButton)
        m_effectsButton = kit::Button::make(QRectF(0, 0, 44, 44));
    if (!m_soundButton)
        m_soundButton = kit::Button::make(QRectF(0, 0, 44, 44));
    if (!m_enhanceButton)
        m_enhanceButton = kit::Button::make(QRectF(0, 0, 44, 44));
    setView(root);
}

void SoundFilterController::viewDidLoad()
{
    const auto& root = view();
    root->setBackgroundColor(Qt::black);
    const QSizeF viewSize = root->bounds().size();

    // Shadow behind the tool bars, as wide as the screen and as high as a default tool bar; layout
    // keeps its bottom one point below the top of the bottom bar.
    m_toolbarsShadowBg = kit::ImageView::make(QRectF(0, 0, viewSize.width(), ToolbarBase::defaultHeight));
    m_toolbarsShadowBg->setImage(ToolbarBase::shadowBackground());
    root->addSubview(m_toolbarsShadowBg);

    // The picture: the still, the preview over it and the painter over both, zoomed together. The still is a frame
    // as the movie stores it: its view turns it by the display transform, as the preview turns the movie, and
    // scales it to fill the width of the screen.
    const QTransform turn(m_displayTransform.m11(), m_displayTransform.m12(), m_displayTransform.m21(),
                          m_displayTransform.m22(), 0, 0);
    // Only the rotation part of the display transform is used, without translation. A movie of
    // 1920 by 1080 turned a quarter gives 1080 by 1920.
    const QRectF turned = turn.mapRect(QRectF(QPointF(0, 0), m_resolution));
    // The turned size is scaled to the screen, and the scroll view and content view take the
    // scaled size.
    const double scale = MivoGetAspectScale(float(turned.width()), float(turned.height()), float(viewSize.width()),
                                            float(viewSize.height()));
    const QSizeF pictureSize(turned.width() * scale, turned.height() * scale);
    m_scrollView->setFrame(QRectF(QPointF(0, 0), pictureSize));
    m_scrollContentView->setFrame(QRectF(QPointF(0, 0), pictureSize));
    // The transform is reset first, so the bounds, in movie pixels, are set on an untransformed
    // view. Only then does the rotation and scale make it fill the picture.
    m_imageView->setTransform(QTransform());
    m_imageView->setBounds(QRectF(QPointF(0, 0), m_resolution));
    m_imageView->setTransform(turn * QTransform::fromScale(scale, scale));
    m_imageView->setCenter(QPointF(pictureSize.width() / 2, pictureSize.height() / 2));
    m_imageView->setImage(kit::Image(m_anchorFrame));
    // The preview's view is inset half a point on every side of the picture.
    m_playerView->setFrame(QRectF(0.5, 0.5, pictureSize.width() - 1, pictureSize.height() - 1));
    // The painter is made fresh each time, covering the whole picture in screen points.
    m_maskPaintView = MaskPaintView::make(QRectF(QPointF(0, 0), pictureSize));
    m_maskPaintView->setDelegate(std::static_pointer_cast<MaskPaintViewDelegate>(self()));
    // Views that came from the nib keep their place; only those without a parent are added.
    if (!m_imageView->superview())
        m_scrollContentView->addSubview(m_imageView);
    if (!m_playerView->superview())
        m_scrollContentView->addSubview(m_playerView);
    m_scrollContentView->addSubview(m_maskPaintView);
    if (!m_scrollContentView->superview())
        m_scrollView->addSubview(m_scrollContentView);
    m_scrollView->setContentSize(pictureSize);
    m_scrollView->setDelegate(std::static_pointer_cast<kit::ScrollViewDelegate>(self()));
    if (!m_scrollView->superview())
        root->addSubview(m_scrollView);
    // The picture goes to the back, so buttons and panels draw over it.
    root->sendSubviewToBack(m_scrollView.get());

    // Starts at the default height; a loaded image sets its own height.
    m_bottomBarImageView = kit::ImageView::make(QRectF(0, 0, viewSize.width(), kEditorBottomBarHeight));
    const kit::Image bottom = MivoResizableCenteredImage(MivoIsTallScreenDevice() ? QStringLiteral("DazudazUdiviz/Camera/BottomBar.png")
                                                                   : QStringLiteral("DazudazUdiviz/Camera/SmallerScreen/BottomBar2.png"));
    m_bottomBarImageView->setImage(bottom);
    if (!bottom.isNull())
        m_bottomBarImageView->setSize(QSizeF(viewSize.width(), bottom.size().height()));
    m_bottomBarImageView->setBackgroundColor(QColor(0x1c, 0x1c, 0x1e));
    root->addSubview(m_bottomBarImageView);

    std::weak_ptr<SoundFilterController> weak = self();
    // Makes a control callback that calls the given method through a weak pointer, so a button
    // never keeps the editor alive and does nothing once it is gone.
    auto action = [weak](void (SoundFilterController::*method)()) {
        return [weak, method](kit::Control&) {
            if (auto self = weak.lock())
                (self.get()->*method)();
        };
    };
    const kit::Image fx = kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/BtnFX.png"));
    m_effectsButton->setImage(fx);
    m_effectsButton->setImage(kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/BtnFXActive.png")), kit::ControlState::Selected);
    // The FX button takes its image's size; the other buttons keep 44 by 44.
    if (!fx.isNull())
        m_effectsButton->setSize(fx.size());
    m_effectsButton->setAdjustsImageWhenDisabled(false);
    m_effectsButton->addAction(kit::ControlEvent::TouchUpInside, action(&SoundFilterController::didTapEffectsButton), weak);
    m_soundButton->addAction(kit::ControlEvent::TouchUpInside, action(&SoundFilterController::didTapSoundButton), weak);
    m_enhanceButton->setImage(kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/IconSun.png")));
    m_enhanceButton->setImage(kit::Image::named(QStringLiteral("DazudazUdiviz/Toolbar/IconSunActive.png")), kit::ControlState::Selected);
    m_enhanceButton->addAction(kit::ControlEvent::TouchUpInside, action(&SoundFilterController::didTapEnhanceButton), weak);
    // The sound and enhance buttons sit in a 44-point reflection strip, which goes into the tools
    // panel.
    m_reflectView = kit::ReflectionView::make(QRectF(0, 0, viewSize.width(), 44));
    m_reflectView->setReflectionAlpha(0.15);
    m_reflectView->setReflectionGap(0.5);
    m_reflectView->addSubview(m_soundButton);
    m_reflectView->addSubview(m_enhanceButton);
    m_reflectView->updateReflection();

    updateNavBarButtons();
    updateButtons();
    // Without sound the sound button stays in place but invisible.
    m_soundButton->setAlpha(m_hasSound ? 1 : 0);

    buildToolbars();
    // Heights here are provisional; layoutSubviewsOfController sets both panels' sizes.
    m_toolsParentView = kit::View::make(QRectF(0, 0, viewSize.width(), 120));
    m_toolsParentView->setBackgroundColor(Qt::transparent);
    m_toolsParentView->addSubview(m_reflectView);
    if (m_toolbarViews.filterToolbar)
        m_toolsParentView->addSubview(m_toolbarViews.filterToolbar);
    m_effectsParentView = MivoIgnoreEventsView::make(QRectF(0, 0, viewSize.width(), 200));
    m_effectsParentView->setBackgroundColor(Qt::transparent);
    if (m_toolbarViews.effectsTabBar)
        m_effectsParentView->addSubview(m_toolbarViews.effectsTabBar);
    // Every tool bar starts hidden at alpha 0; only the selected one is shown below.
    for (const auto& toolbar : {m_toolbarViews.maskToolbar, m_toolbarViews.loopToolbar,
                                std::static_pointer_cast<kit::View>(m_speedToolbar), std::static_pointer_cast<kit::View>(m_trimToolbar)}) {
        if (toolbar) {
            toolbar->setAlpha(0);
            m_effectsParentView->addSubview(toolbar);
        }
    }
    // toolbarForTool indexes this list by tool number, so its order ties each tool to its bar.
    m_toolbars = {m_speedToolbar, m_toolbarViews.loopToolbar, m_toolbarViews.maskToolbar, m_trimToolbar};
    if (auto selected = selectedToolbar())
        selected->setAlpha(1);
    // The tab bar stays above the tool bars, which slide out behind it.
    if (m_toolbarViews.effectsTabBar)
        m_effectsParentView->bringSubviewToFront(m_toolbarViews.effectsTabBar.get());
    root->addSubview(m_toolsParentView);
    root->addSubview(m_effectsParentView);
    root->addSubview(m_effectsButton);
    root->addSubview(m_activityIndicator);

    // Only an unfinished tutorial gets a manager; it is given its own view as large as the screen.
    if (!tutorialCompleted()) {
        auto content = kit::View::make(root->bounds());
        m_tutorialManager = CaptureTutorialManager::effectsTutorialManagerWithContentView(content);
        m_tutorialManager->setDelegate(std::static_pointer_cast<CaptureTutorialManagerDelegate>(self()));
    }
    // The editor opens with zoom locked at 1 and the painter's gesture off, until the mask tool is
    // chosen in effects mode.
    disableDrawing();
    layoutSubviewsOfController();
}

void SoundFilterController::buildToolbars()
{
    m_speedToolbar = SpeedToolbar::loadFromNib();
    m_speedToolbar->setSliderValue(m_sliderValue);
    m_speedToolbar->setDelegate(std::static_pointer_cast<SpeedToolbarDelegate>(self()));
    m_trimToolbar = TrimToolbar::loadFromNibWithRezuraviziz(m_rezuraviziz);
    m_trimToolbar->setDelegate(std::static_pointer_cast<TrimToolbarDelegate>(self()));
    // A factory, when set, builds the toolbars; otherwise the defaults are used. Without a model
    // the loop type is 0.
    m_toolbarViews = toolbarFactory() ? toolbarFactory()(*this) : makeEditorToolbars(*this);
    if (m_toolbarViews.setLoopType)
        m_toolbarViews.setLoopType(m_rezuraviziz ? m_rezuraviziz->loopType() : 0);
    if (m_toolbarViews.setSelectedTool)
        m_toolbarViews.setSelectedTool(m_selectedTool);
}

void SoundFilterController::layoutSubviewsOfController()
{
    // During a slide layout is skipped, so panels in motion are not snapped to their end places.
    // showCurrentToolbar lays out again when its slide ends.
    if (m_isAnimatingInterface || !m_effectsButton)
        return;
    // Laid out at once, also when asked from inside an animation.
    kit::Transaction transaction;
    transaction.setDisableActions(true);
    const QRectF bounds = view()->bounds();
    m_effectsButton->setOrigin(QPointF(22, 18));
    // The bottom bar stands a point taller than its image.
    const kit::Image& bar = m_bottomBarImageView->image();
    // The height is taken from the image when it loads, or from the default of 49.
    const double bottomHeight = (bar.isNull() ? kEditorBottomBarHeight : bar.size().height()) + 1;
    m_bottomBarImageView->setFrame(QRectF(0, bounds.bottom() - bottomHeight, bounds.width(), bottomHeight));
    QRectF shadow = m_toolbarsShadowBg->frame();
    // Placed so the shadow overlaps the bottom bar by one point.
    shadow.moveBottom(m_bottomBarImageView->frame().top() + 1);
    m_toolbarsShadowBg->setFrame(shadow);

    // With a 44-point FX button and a 50-point bar: filter panel 44 + 50 + 23 = 117, effects panel
    // 197.
    const double filterPanelHeight = m_effectsButton->frame().height() + bottomHeight + 23;
    const double effectsPanelHeight = filterPanelHeight + 80;
    m_toolsParentView->setSize(QSizeF(bounds.width(), filterPanelHeight));
    m_effectsParentView->setSize(QSizeF(bounds.width(), effectsPanelHeight));
    // The panel of the current mode sits on the bottom edge; the other sits just below it, off
    // screen.
    if (m_viewMode == EditorViewModeEffects) {
        m_effectsParentView->setOrigin(QPointF(0, bounds.bottom() - effectsPanelHeight));
        m_toolsParentView->setOrigin(QPointF(0, bounds.bottom()));
    } else {
        m_toolsParentView->setOrigin(QPointF(0, bounds.bottom() - filterPanelHeight));
        m_effectsParentView->setOrigin(QPointF(0, bounds.bottom()));
    }
    m_reflectView->setFrame(QRectF(0, 0, bounds.width(), 44));
    // The sound button is centred under the FX button; the enhance button sits 22 points from the
    // right edge.
    m_soundButton->setOrigin(QPointF(m_effectsButton->center().x() - m_soundButton->frame().width() / 2, 0));
    m_enhanceButton->setOrigin(QPointF(bounds.width() - 22 - m_enhanceButton->frame().width(), 0));
    if (const auto& strip = m_toolbarViews.filterToolbar) {
        strip->setSize(QSizeF(bounds.width(), strip->frame().height()));
        // The filter strip is centred in the part of the tools panel that lies over the bottom
        // bar.
        strip->setCenter(QPointF(bounds.width() / 2, filterPanelHeight - bottomHeight / 2));
    }
    if (const auto& tabs = m_toolbarViews.effectsTabBar) {
        tabs->setSize(QSizeF(bounds.width(), tabs->frame().height()));
        // The tab bar rests on the bottom of the effects panel, and the selected tool bar rests on
        // top of it.
        tabs->setOrigin(QPointF(0, effectsPanelHeight - tabs->frame().height()));
        // Each tool bar keeps its own height (the mask tool bar's size choices stand above its buttons).
        if (auto selected = selectedToolbar())
            selected->setFrame(QRectF(0, tabs->frame().top() - selected->frame().height(), bounds.width(), selected->frame().height()));
    }

    m_scrollView->setOrigin(QPointF(0, 0));
    // For an unturned or upside-down movie, the picture is centred between the FX button and the
    // tools panel. Bounds 568 high, panel 117 and button bottom 62 give a centre at (568 − 117 −
    // 62) / 2 + 62 = 256.5.
    if (MivoRotationDegrees(m_displayTransform) % 180 == 0) {
        const double fxBottom = m_effectsButton->frame().bottom();
        m_scrollView->setCenter(QPointF(m_scrollView->center().x(),
                                        (bounds.height() - filterPanelHeight - fxBottom) * 0.5 + fxBottom));
    }
    m_imageView->setCenter(m_playerView->center());
    m_activityIndicator->setCenter(QPointF(bounds.width() / 2, m_scrollView->center().y()));
    // When the picture reaches more than 10 points into the bottom bar, the indicator moves up by
    // half the bar's height.
    if (m_scrollView->frame().bottom() - m_bottomBarImageView->frame().top() > 10)
        m_activityIndicator->setCenter(m_activityIndicator->center() - QPointF(0, bottomHeight / 2));
    m_reflectView->updateReflection();
}

void SoundFilterController::didTapEffectsButton()
{
    // updateViewMode disables the button for the length of its slides, so taps during them are
    // ignored.
    if (!m_effectsButton->isEnabled())
        return;
    dismissCurrentTutorialHelpLabel();
    updateViewMode(m_viewMode == EditorViewModeFilter ? EditorViewModeEffects : EditorViewModeFilter);
}

void SoundFilterController::updateViewMode(int mode)
{
    // Asking for the current mode, or before the view exists, does nothing.
    if (mode == m_viewMode || !isViewLoaded())
        return;
    m_viewMode = mode;
    m_isAnimatingInterface = true;
    m_effectsButton->setSelected(mode == EditorViewModeEffects);
    m_effectsButton->setEnabled(false);
    const auto show = mode == EditorViewModeEffects ? m_effectsParentView : m_toolsParentView;
    const auto hide = mode == EditorViewModeEffects ? m_toolsParentView : m_effectsParentView;
    // The delegate hears of the switch to effects, while a strong reference keeps the editor alive
    // during the call.
    if (mode == EditorViewModeEffects) {
        auto keep = self();
        if (auto delegate = m_delegate.lock())
            delegate->didTapOnEffects(*this);
    }
    disableDrawing();
    const double bottom = view()->bounds().bottom();
    std::weak_ptr<SoundFilterController> weak = self();
    // The panel going away slides down first; only then does the other slide up to the bottom
    // edge. The button and the interface flag are released in the last completion.
    kit::animate(kPanelSlide, [hide, bottom] { hide->setOrigin(QPointF(0, bottom)); }, [weak, show, bottom](bool) {
        kit::animate(kPanelSlide, [show, bottom] { show->setOrigin(QPointF(0, bottom - show->frame().height())); },
                     [weak](bool) {
                         auto self = weak.lock();
                         if (!self)
                             return;
                         self->m_effectsButton->setEnabled(true);
                         self->m_isAnimatingInterface = false;
                         // Drawing comes back only when effects mode is showing with the mask
                         // tool, and only then does the drawing hint appear.
                         if (self->m_viewMode == EditorViewModeEffects && self->m_selectedTool == EditToolMask) {
                             self->enableDrawing();
                             self->showTutorialHelpLabelForState(TutorialHelpLabelDraw);
                         }
                     });
    });
}

std::shared_ptr<kit::View> SoundFilterController::toolbarForTool(int tool) const
{
    // A negative or too large tool number gives no bar, and the slides below then move nothing.
    return tool >= 0 && tool < int(m_toolbars.size()) ? m_toolbars[std::size_t(tool)] : nullptr;
}

void SoundFilterController::handleToolChanged(int tool, int oldTool, bool animated)
{
    // A tool change during another slide is dropped.
    if (m_isAnimatingInterface)
        return;
    m_isAnimatingInterface = true;
    m_selectedTool = tool;
    if (m_toolbarViews.setSelectedTool)
        m_toolbarViews.setSelectedTool(tool);
    if (m_toolbarViews.setTabBarEnabled)
        m_toolbarViews.setTabBarEnabled(false);
    const auto next = toolbarForTool(tool);
    const auto old = toolbarForTool(oldTool);
    const double panelBottom = m_effectsParentView->bounds().bottom();
    const double tabsTop = m_toolbarViews.effectsTabBar ? m_toolbarViews.effectsTabBar->frame().top() : panelBottom;
    // The new bar is made visible but parked just below the panel, out of sight behind the tab
    // bar, before it slides up.
    if (next) {
        next->setAlpha(1);
        next->setFrame(QRectF(0, panelBottom, m_effectsParentView->bounds().width(), next->frame().height()));
    }
    if (m_toolbarViews.effectsTabBar)
        m_effectsParentView->bringSubviewToFront(m_toolbarViews.effectsTabBar.get());
    m_maskPaintView->cancelDemoAnimation();
    // The mask tool starts the demo, shows the painter and allows drawing; any other tool hides
    // the painter and locks zoom.
    if (tool == EditToolMask) {
        m_maskPaintView->startDemoAnimation();
        m_maskPaintView->setAlpha(1);
        enableDrawing();
    } else {
        m_maskPaintView->setAlpha(0);
        disableDrawing();
        // The drawing hint goes with the brush: left up, it would cover the top of the next tool bar and take its touches.
        if (m_tutorialHelpLabel && m_tutorialHelpLabel->type() == TutorialHelpLabelDraw)
            dismissCurrentTutorialHelpLabel();
    }
    // Without animation the same two-step chain runs with zero duration, so the completions still
    // release the tab bar and the flag.
    const double duration = animated ? kPanelSlide : 0;
    std::weak_ptr<SoundFilterController> weak = self();
    kit::animate(duration, [old, panelBottom] { if (old) old->setOrigin(QPointF(0, panelBottom)); },
                 [weak, next, old, tabsTop, duration](bool) {
                     kit::animate(duration, [next, tabsTop] { if (next) next->setOrigin(QPointF(0, tabsTop - next->frame().height())); },
                                  [weak, old, next](bool) {
                                      // Choosing the tool already shown keeps its bar visible.
                                      if (old && old != next)
                                          old->setAlpha(0);
                                      auto self = weak.lock();
                                      if (!self)
                                          return;
                                      if (self->m_toolbarViews.setTabBarEnabled)
                                          self->m_toolbarViews.setTabBarEnabled(true);
                                      self->m_isAnimatingInterface = false;
                                  });
                 });
}

// One slide of each kind at a time, whichever editor asks: a second hide while a hide slides is ignored, and likewise
// for show. A slide holds its guard in its completion, so the guard goes with the slide, also when a slide never
// completes (its clock gone).
std::weak_ptr<void> SoundFilterController::s_hidingToolbar;
std::weak_ptr<void> SoundFilterController::s_showingToolbar;

void SoundFilterController::hideCurrentToolbar(bool wholePanel)
{
    // The static guard blocks a second hide in any editor until this slide has finished.
    if (!isViewLoaded() || !s_hidingToolbar.expired())
        return;
    auto guard = std::make_shared<char>();
    s_hidingToolbar = guard;
    dismissCurrentTutorialHelpLabel();
    m_isAnimatingInterface = true;
    // The slide number lets only the newest slide clear the flag. If a hide takes 5 and a show
    // takes 6 before it ends, the hide's completion sees 5 ≠ 6 and leaves the flag set.
    const int slide = ++m_interfaceSlide;
    const auto selected = selectedToolbar();
    // Moved to the back, so it slides under the tab bar.
    if (selected)
        m_effectsParentView->insertSubview(selected, 0);
    const double bottom = view()->bounds().bottom();
    std::weak_ptr<SoundFilterController> weak = self();
    kit::animate(kPanelSlide, [this, selected, wholePanel, bottom] {
        // The whole panel moves the effects panel, the shadow and the bottom bar below the screen.
        // Otherwise only the selected bar drops to the panel's bottom.
        if (wholePanel) {
            m_effectsParentView->setOrigin(QPointF(0, bottom));
            m_toolbarsShadowBg->setOrigin(QPointF(0, bottom));
            m_bottomBarImageView->setOrigin(QPointF(0, bottom + m_bottomBarImageView->frame().height()));
        } else if (selected) {
            selected->setOrigin(QPointF(0, m_effectsParentView->bounds().bottom()));
        }
    }, [weak, guard, slide](bool) mutable {
        // Releasing the guard lets the next hide begin, even when this editor is already gone.
        guard.reset();
        if (auto self = weak.lock(); self && slide == self->m_interfaceSlide)
            self->m_isAnimatingInterface = false;
    });
}

void SoundFilterController::showCurrentToolbar(bool wholePanel)
{
    if (!isViewLoaded() || !s_showingToolbar.expired())
        return;
    auto guard = std::make_shared<char>();
    s_showingToolbar = guard;
    m_isAnimatingInterface = true;
    const int slide = ++m_interfaceSlide;
    const auto selected = selectedToolbar();
    if (selected)
        m_effectsParentView->insertSubview(selected, 0);
    std::weak_ptr<SoundFilterController> weak = self();
    kit::animate(kPanelSlide, [this, selected, wholePanel] {
        // The bottom is read when the block runs, not when the show is asked for.
        const double bottom = view()->bounds().bottom();
        if (wholePanel) {
            const double bar = m_bottomBarImageView->frame().height();
            m_effectsParentView->setOrigin(QPointF(0, bottom - m_effectsParentView->frame().height()));
            m_bottomBarImageView->setOrigin(QPointF(0, bottom - bar));
            m_toolbarsShadowBg->setOrigin(QPointF(0, bottom - bar - m_toolbarsShadowBg->frame().height()));
        } else if (selected && m_toolbarViews.effectsTabBar) {
            selected->setOrigin(QPointF(0, m_toolbarViews.effectsTabBar->frame().top() - selected->frame().height()));
        }
    }, [weak, guard, slide](bool) mutable {
        guard.reset();
        if (auto self = weak.lock(); self && slide == self->m_interfaceSlide) {
            self->m_isAnimatingInterface = false;
            // The newest show ends with a full layout, which settles every view where
            // layoutSubviewsOfController puts it.
            self->layoutSubviewsOfController();
        }
    });
}

void SoundFilterController::showTutorialHelpLabelForState(int type)
{
    if (!isViewLoaded())
        return;
    // An earlier label is removed at once, with no fade, before the new one is shown.
    if (m_tutorialHelpLabel)
        m_tutorialHelpLabel->removeFromSuperview();
    m_tutorialHelpLabel = TutorialHelpLabel::loadFromNib();
    m_tutorialHelpLabel->showInView(*view(), type);
}

void SoundFilterController::dismissCurrentTutorialHelpLabel()
{
    if (!m_tutorialHelpLabel)
        return;
    auto label = m_tutorialHelpLabel;
    std::weak_ptr<SoundFilterController> weak = self();
    // The label is removed only if it is still fully transparent when the fade ends. The member is
    // reset only if it still holds this label, so a newer label shown meanwhile stays.
    kit::animate(0.35, [label] { label->setAlpha(0); }, [weak, label](bool) {
        if (label->alpha() != 0)
            return;
        label->removeFromSuperview();
        if (auto self = weak.lock(); self && self->m_tutorialHelpLabel == label)
            self->m_tutorialHelpLabel.reset();
    });
}

void SoundFilterController::didDismissTutorial(CaptureTutorialManager&)
{
    // When the tutorial is dismissed, the hint to continue is shown.
    showTutorialHelpLabelForState(TutorialHelpLabelContinue);
}
