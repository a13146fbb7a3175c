/*
 * Tests the editor's toolbars and the quick capture banner by putting each into a 320 by 480
 * window, tapping its views through that window and checking what the bar reports. One Editor
 * object stands in as the delegate of every bar and logs each callback as a short string, so a
 * test compares the ordered list of events with the one it expects. The fake clock, moved by
 * advance, runs the slides and delayed redraws so alphas, frames and rendered pixels can be
 * checked once they settle. Some tests also render the window into PNG files in a screens folder
 * beside the test binary.
 */
#include "rezuraviziz/creation/EditToolbars.h"

#include "platform/kit/Control.h"
#include "platform/kit/ImageView.h"
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/engine/FilterIconLoader.h"
#include "tests/support/AppTest.h"
#include "tests/support/ScopedSetting.h"
#include "tests/support/Tap.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QStringList>

namespace {

// Creates the screens folder beside the test binary before returning a path in it, so renderToFile
// has a folder to write into.
QString pngPath(const QString& name)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screens");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// The one delegate for every bar: each callback appends a line to events, such as "will 3<-0" (new
// tab, then old tab), "loop 2", "filter <name>" or "mask 4", so the order of the calls can be
// checked too.
struct Editor : EffectsTabbarDelegate, LoopToolbarDelegate, FilterToolbarDelegate, MaskToolbarDelegate {
    QStringList events;
    bool allow = true;
    // The answer is allow, so a test can refuse a tab change by setting allow to false.
    bool willSelectTool(int n, int o, EffectsTabbar&) override
    {
        events << QStringLiteral("will %1<-%2").arg(n).arg(o);
        return allow;
    }
    void didSelectTool(int n, int o, EffectsTabbar&) override { events << QStringLiteral("did %1<-%2").arg(n).arg(o); }
    void didTouchDownInsideSelectedToolForEffectsTabbar(EffectsTabbar&) override { events << QStringLiteral("down selected"); }
    void didTouchUpInsideSelectedToolForEffectsTabbar(EffectsTabbar&) override { events << QStringLiteral("up selected"); }
    void loopDidChangeForLoopToolbar(LoopToolbar&, int type) override { events << QStringLiteral("loop %1").arg(type); }
    void didSelectFilter(FilterToolbar&, const FilterData& f) override { events << QStringLiteral("filter ") + f.filterName(); }
    void maskToolbarButtonClicked(int code) override { events << QStringLiteral("mask %1").arg(code); }
    void maskToolbarButtonWillClick(int code) override { events << QStringLiteral("will mask %1").arg(code); }
};

class EditToolbarsTest : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        window = kit::Window::make(QRectF(0, 0, 320, 480));
        window->setBackgroundColor(QColor(90, 120, 150));
    }
    // Lays out the window first, so the frame of a view added since the last layout is settled
    // before its centre is tapped.
    void tap(const kit::View& view)
    {
        window->layoutIfNeeded();
        tapCentreOf(view);
    }
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<Editor> editor = std::make_shared<Editor>();
};

TEST_F(EditToolbarsTest, TabsChangeOnlyWithTheEditorsConsent)
{
    auto tabs = EffectsTabbar::loadFromNib();
    tabs->setFrame(QRectF(0, 480 - tabs->frame().height(), 320, tabs->frame().height()));
    window->addSubview(tabs);
    tabs->setDelegate(editor);
    EXPECT_EQ(tabs->selectedTool(), 0);
    // Tapping the tab that is already selected gives only the touch-down and touch-up reports,
    // with no will or did.
    tap(*tabs->buttons()[0]);
    EXPECT_EQ(editor->events, QStringList({"down selected", "up selected"}));
    editor->events.clear();
    editor->allow = false;
    // The editor refuses: the bar only asks, and tab 0 stays selected.
    tap(*tabs->buttons()[3]);
    EXPECT_EQ(tabs->selectedTool(), 0);
    EXPECT_TRUE(tabs->buttons()[0]->isSelected());
    EXPECT_EQ(editor->events, QStringList({"will 3<-0"}));
    editor->events.clear();
    editor->allow = true;
    tap(*tabs->buttons()[2]);
    EXPECT_EQ(tabs->selectedTool(), 2);
    EXPECT_TRUE(tabs->buttons()[2]->isSelected());
    EXPECT_FALSE(tabs->buttons()[0]->isSelected());
    // Once the change is allowed, the finished tap lands on what is now the selected button, so
    // "up selected" follows "did".
    EXPECT_EQ(editor->events, QStringList({"will 2<-0", "did 2<-0", "up selected"}));
    // Disabling the bar leaves its selected button enabled.
    tabs->setEnabled(false);
    EXPECT_TRUE(tabs->selectedButton()->isEnabled());
    EXPECT_FALSE(tabs->isEnabled());
    tabs->setEnabled(true);
    EXPECT_TRUE(tabs->isEnabled());
}

TEST_F(EditToolbarsTest, LoopBarReportsEachNewChoiceOnceAndLetsOtherTouchesThrough)
{
    auto loop = LoopToolbar::loadFromNib();
    EXPECT_EQ(loop->frame().height(), ToolbarBase::defaultHeight);
    loop->setFrame(QRectF(0, 300, 320, ToolbarBase::defaultHeight));
    window->addSubview(loop);
    loop->setDelegate(editor);
    // The loop type starts at 1, so the first tap on the forwards button is already a change.
    EXPECT_EQ(loop->loopType(), 1);
    // Forwards, forwards, then backwards: the first, first and last of the row's buttons.
    window->layoutIfNeeded();
    const auto& row = loop->view()->subviews().front()->subviews();
    ASSERT_EQ(row.size(), 3u);
    tap(*row.front());
    // A second tap on the choice already made is not reported: only one "loop 0" is expected.
    tap(*row.front());
    EXPECT_EQ(loop->loopType(), 0);
    tap(*row.back());
    EXPECT_EQ(editor->events, QStringList({"loop 0", "loop 2"}));
    // pointInside takes points in the bar's own coordinates and is false to the left of the
    // buttons, so touches there go through to views below.
    EXPECT_FALSE(loop->pointInside(QPointF(10, 30))) << "left of the buttons";
    EXPECT_TRUE(loop->pointInside(QPointF(67, 33)));
}

// The loop and mask bars mirror their buttons faintly (gap 0.5, alpha 0.15) and redraw the reflection only
// after a choice, so a tapped button's new look reaches its reflection a moment later.
TEST_F(EditToolbarsTest, ToolBarReflectionsShowATappedChoiceOnceRedrawn)
{
    auto loop = LoopToolbar::loadFromNib();
    loop->setFrame(QRectF(0, 300, 320, ToolbarBase::defaultHeight));
    window->addSubview(loop);
    loop->setDelegate(editor);
    auto mask = MaskToolbar::loadFromNib();
    mask->setFrame(QRectF(0, 0, 320, mask->frame().height()));
    window->addSubview(mask);
    mask->setDelegate(editor);
    window->layoutIfNeeded();
    // The loop bar's row of buttons is itself a reflection view, and the mask bar's reflection is
    // the superview of its eraser size button.
    auto loopReflection = std::dynamic_pointer_cast<kit::ReflectionView>(loop->view()->subviews().front());
    auto maskReflection = std::dynamic_pointer_cast<kit::ReflectionView>(mask->eraserSizeButton()->superview()->shared_from_this());
    ASSERT_TRUE(loopReflection && maskReflection);
    auto forwards = std::dynamic_pointer_cast<kit::Button>(loopReflection->subviews().front());
    ASSERT_TRUE(forwards);
    // Each entry pairs a reflection, a button inside it and the event a tap on that button gives.
    const struct {
        std::shared_ptr<kit::ReflectionView> reflection;
        std::shared_ptr<kit::Button> button;
        QString event;
    } bars[] = {{loopReflection, forwards, QStringLiteral("loop 0")}, {maskReflection, mask->eraserSizeButton(), QStringLiteral("mask 2")}};
    // Lets the bars settle before the first pictures are taken.
    advance(0.2);
    for (const auto& bar : bars) {
        SCOPED_TRACE(bar.event.toStdString());
        EXPECT_FALSE(bar.reflection->isDynamic());
        EXPECT_EQ(bar.reflection->reflectionGap(), 0.5);
        EXPECT_EQ(bar.reflection->reflectionAlpha(), 0.15);
        // The reflection under the button, in window pixels.
        QRectF under = bar.reflection->reflectionRect();
        under.setLeft(bar.button->frame().left());
        under.setWidth(bar.button->frame().width());
        // The window is rendered at scale 2, so the rectangle in window points is doubled into
        // pixels.
        const QRect pixels = QRectF(bar.reflection->convertRectToView(under, nullptr).topLeft() * 2, under.size() * 2).toRect();
        auto reflectionNow = [&] { return window->render(2).copy(pixels); };
        const QImage before = reflectionNow();

        editor->events.clear();
        tap(*bar.button);
        EXPECT_EQ(editor->events, QStringList({bar.event}));
        // Straight after the tap the reflection still shows the old picture; only after 0.1 s has
        // passed does it differ.
        EXPECT_EQ(reflectionNow(), before) << "the reflection keeps its picture until it is redrawn";
        advance(0.1);
        const QImage after = reflectionNow();
        EXPECT_NE(after, before);
        // With the reflection made dynamic it draws the buttons live, and matching the delayed
        // picture shows that the delayed redraw had caught up.
        bar.reflection->setDynamic(true);
        EXPECT_EQ(reflectionNow(), after) << "the redrawn reflection mirrors the buttons as they are now";
        bar.reflection->setDynamic(false);
        // Faint: no pixel strays far from the window's colour behind it.
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x)
                ASSERT_LE(std::abs(qBlue(after.pixel(x, y)) - 150), int(0.15 * 255) + 2) << x << "," << y;
        }
    }
}

TEST_F(EditToolbarsTest, FilterBarHighlightsTheSelectionAndReportsOnlyChanges)
{
    auto bar = FilterToolbar::filterToolbar();
    bar->setDelegate(editor);
    const int count = int(bar->availableFilters().size());
    ASSERT_EQ(count, 16);
    const bool tall = MivoIsTallScreenDevice();
    // With 16 filters this is 1360 / 16 = 85 points per filter on a tall screen and 1120 / 16 = 70
    // otherwise.
    EXPECT_DOUBLE_EQ(bar->scrollView()->contentSize().width(), tall ? 1360 : 1120);
    EXPECT_EQ(bar->selectedIndex(), 0);
    window->addSubview(bar);
    bar->setFrame(QRectF(0, 200, 320, bar->frame().height()));
    // A filter is picked by a tap on its icon.
    const auto tapFilter = [&](int index) { tap(*bar->reflections().at(std::size_t(index))->superview()); };
    // Tapping the filter that is already selected gives no report.
    tapFilter(0);
    EXPECT_TRUE(editor->events.isEmpty());
    tapFilter(3);
    EXPECT_EQ(bar->selectedIndex(), 3);
    EXPECT_EQ(editor->events, QStringList({QStringLiteral("filter ") + bar->availableFilters()[3].filterName()}));
    ASSERT_EQ(int(bar->reflections().size()), count);
    for (int i = 0; i < count; ++i) {
        const auto& reflection = *bar->reflections()[std::size_t(i)];
        // Every reflection has gap 3 and alpha 0, and only the selected filter hides its
        // reflection.
        EXPECT_EQ(reflection.showsReflection(), i != 3) << "only the selected filter hides its reflection";
        EXPECT_EQ(reflection.reflectionGap(), 3);
        EXPECT_EQ(reflection.reflectionAlpha(), 0);
    }
    // An unknown filter makes the bar fall back to index 0 without a report, so the event count
    // stays at 1.
    bar->setSelectedFilter(FilterData(QStringLiteral("No such filter")));
    EXPECT_EQ(bar->selectedIndex(), 0);
    EXPECT_EQ(editor->events.size(), 1);
}

// Each filter shows the icon of the icon cache, the bundle's picture under FilterIcons, as the bar is built on screen;
// nothing is rendered through the filters while the editor opens.
TEST_F(EditToolbarsTest, FilterBarShowsTheIconCachesPictureOfEachFilter)
{
    // A bundle whose icons are plain colours, one per filter: a picture rendered through a filter shows none of them.
    const QString bundle = home() + QStringLiteral("/bundle");
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/FilterIcons")));
    const std::vector<FilterData> filters = FilterData::availableFilters();
    // A hue step of 22 keeps all 16 hues, up to 15 × 22 = 330, below 360.
    const auto colourOf = [](std::size_t i) { return QColor::fromHsv(int(i) * 22, 200, 220); };
    for (std::size_t i = 0; i < filters.size(); ++i) {
        QImage icon(96, 96, QImage::Format_RGB32);
        icon.fill(colourOf(i));
        // The icons are saved as JPEGs at quality 90 under the name filterFileName gives, so
        // compression shifts their colours a little, within near's 12-per-channel tolerance.
        ASSERT_TRUE(icon.save(bundle + QStringLiteral("/FilterIcons/") + FilterIconLoader::filterFileName(filters[i].filterName()),
                              "JPG", 90));
    }
    // The resources setting points at this bundle while the test runs, and it must be set before
    // the bar is built.
    ScopedSetting resources("resources", bundle);

    auto bar = FilterToolbar::filterToolbar();
    bar->setFrame(QRectF(0, 200, 320, bar->frame().height()));
    window->addSubview(bar);
    ASSERT_EQ(bar->reflections().size(), filters.size());
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 && std::abs(a.blue() - b.blue()) <= 12;
    };
    for (std::size_t i = 0; i < filters.size(); ++i) {
        SCOPED_TRACE(filters[i].filterName().toStdString());
        // The icon view sits in the reflection view, under the normal overlay.
        const auto icon = std::dynamic_pointer_cast<kit::ImageView>(bar->reflections()[i]->subviews().front());
        ASSERT_TRUE(icon);
        const QImage shown = icon->image().image();
        ASSERT_FALSE(shown.isNull());
        // The icon is expected to fill the reflection view less one point in each direction: a
        // view 60 points wide expects an image 59 wide.
        const QSize side = (bar->reflections()[i]->bounds().size() - QSizeF(1, 1)).toSize();
        EXPECT_EQ(shown.size(), side);
        EXPECT_TRUE(near(shown.pixelColor(shown.rect().center()), colourOf(i)));
        // And on screen: the buttons the bar shows without scrolling draw their icon's colour.
        const QRectF frame = icon->convertRectToView(icon->bounds(), nullptr);
        // Only icons lying wholly inside the 320-point window are checked on screen; the others
        // are scrolled out of sight.
        if (frame.right() <= 320) {
            const QImage screen = window->render(1.0);
            EXPECT_TRUE(near(screen.pixelColor(frame.center().toPoint()), colourOf(i)));
        }
    }
}

TEST_F(EditToolbarsTest, MaskBarTellsTheToolWithItsSizeAndOpensOnePanelAtATime)
{
    auto mask = MaskToolbar::loadFromNib();
    mask->setFrame(QRectF(0, 480 - mask->frame().height(), 320, mask->frame().height()));
    window->addSubview(mask);
    mask->setDelegate(editor);
    tap(*mask->maskSizeButton());
    advance(0.3);
    // After the slide has finished, the first tap on the brush size has opened its panel and the
    // second has closed it.
    EXPECT_EQ(mask->maskButtonView()->alpha(), 1);
    tap(*mask->maskSizeButton());
    advance(0.3);
    EXPECT_EQ(mask->maskButtonView()->alpha(), 0);
    // The small eraser is on the eraser's panel, which its size button opens (choosing the big eraser first).
    tap(*mask->eraserSizeButton());
    advance(0.3);
    tap(*mask->smallEraserButton());
    tap(*mask->maskSizeButton());
    // A tool button reports its tool with the current size: brush 0, big eraser 2, small eraser 3.
    EXPECT_EQ(editor->events, QStringList({"mask 0", "mask 0", "mask 2", "mask 3", "mask 0"}));
    EXPECT_TRUE(mask->smallEraserButton()->isSelected());
    editor->events.clear();
    advance(0.3);
    // The eraser size button now reports 3, because the small eraser is still chosen.
    tap(*mask->eraserSizeButton());
    advance(0.3);
    EXPECT_EQ(mask->eraserButtonView()->alpha(), 1);
    EXPECT_EQ(mask->maskButtonView()->alpha(), 0);
    // selectBrush changes the selection without any report; the next events come only from the
    // undo tap.
    mask->selectBrush();
    EXPECT_TRUE(mask->maskSizeButton()->isSelected());
    EXPECT_FALSE(mask->eraserSizeButton()->isSelected());
    advance(0.3);
    window->layoutIfNeeded();
    // Undo is the third subview of the view's last subview, and it is reported twice: "will mask
    // 4" before the click and "mask 4" after it.
    auto undo = std::dynamic_pointer_cast<kit::Control>(mask->view()->subviews().back()->subviews()[2]);
    ASSERT_TRUE(undo);
    tap(*undo);
    EXPECT_EQ(editor->events, QStringList({"mask 3", "will mask 4", "mask 4"}));
    // Over the hidden panel the bar takes no touches.
    EXPECT_FALSE(mask->pointInside(QPointF(200, 20))) << "over a hidden panel";

    // All the bars are stacked into one window so that a single screenshot shows them together.
    auto filters = FilterToolbar::filterToolbar();
    filters->setFrame(QRectF(0, 150, 320, filters->frame().height()));
    window->addSubview(filters);
    auto loop = LoopToolbar::loadFromNib();
    loop->setFrame(QRectF(0, 60, 320, ToolbarBase::defaultHeight));
    window->addSubview(loop);
    auto tabs = EffectsTabbar::loadFromNib();
    tabs->setFrame(QRectF(0, 0, 320, tabs->frame().height()));
    window->addSubview(tabs);
    mask->showMask();
    advance(0.3);
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("EditToolbars.png"))));
}


// A chosen size takes its panel away a moment later. A panel opened again before that moment, the other tool
// tapped in between, stays open and takes the next choice.
TEST_F(EditToolbarsTest, APanelOpenedAgainRightAfterASizeIsChosenStaysOpen)
{
    for (const bool brush : {true, false}) {
        SCOPED_TRACE(brush ? "brush" : "eraser");
        auto mask = MaskToolbar::loadFromNib();
        mask->setFrame(QRectF(0, 480 - mask->frame().height(), 320, mask->frame().height()));
        window->addSubview(mask);
        mask->setDelegate(editor);
        const auto tool = brush ? mask->maskSizeButton() : mask->eraserSizeButton();
        const auto otherTool = brush ? mask->eraserSizeButton() : mask->maskSizeButton();
        const auto smallSize = brush ? mask->smallMaskButton() : mask->smallEraserButton();
        const auto panel = brush ? mask->maskButtonView() : mask->eraserButtonView();
        const auto otherPanel = brush ? mask->eraserButtonView() : mask->maskButtonView();
        tap(*tool);
        advance(0.3);
        ASSERT_EQ(panel->alpha(), 1);
        // Choosing a size starts the panel's delayed close; the taps on the other tool and then
        // back on this tool reopen the panel before that delay ends.
        tap(*smallSize);
        tap(*otherTool);
        tap(*tool);
        // 0.5 s is well past the delayed close, yet the panel opened again stays visible.
        advance(0.5);
        EXPECT_EQ(panel->alpha(), 1) << "the size chosen before took the panel opened again away";
        EXPECT_EQ(otherPanel->alpha(), 0);
        editor->events.clear();
        tap(*smallSize);
        // The small brush reports 1 and the small eraser reports 3.
        EXPECT_EQ(editor->events, QStringList({brush ? "mask 1" : "mask 3"}));
        // Removes this pass's bar, so that each pass has only its own bar in the window.
        mask->removeFromSuperview();
    }
}

}

#include "rezuraviziz/creation/TimerAlertView.h"

namespace {

TEST_F(EditToolbarsTest, QuickCaptureBannerDropsInAtTheTopAndLeaves)
{
    auto host = kit::View::make(QRectF(0, 0, 320, 480));
    window->addSubview(host);
    auto banner = TimerAlertView::timerAlertView();
    // The banner's size is fixed at 200 by 36 before it is shown.
    ASSERT_EQ(banner->frame().size(), QSizeF(200, 36));
    banner->setOnState(true);
    // The label reads the same whether the banner is on or off.
    EXPECT_EQ(banner->label()->text(), QStringLiteral("Quick Capture"));
    banner->setOnState(false);
    EXPECT_EQ(banner->label()->text(), QStringLiteral("Quick Capture"));
    banner->showInView(host);
    advance(0.6);
    EXPECT_EQ(banner->alpha(), 1);
    // Centred in the 320-point host, (320 − 200) / 2 = 60, and 20 points below the top.
    EXPECT_EQ(banner->frame().topLeft(), QPointF(60, 20));
    ASSERT_TRUE(window->renderToFile(pngPath(QStringLiteral("QuickCapture.png"))));
    banner->dismiss();
    advance(0.2);
    // After dismiss and 0.2 s the banner has taken itself out of the view hierarchy.
    EXPECT_EQ(banner->superview(), nullptr);
}

}
