/*
 * Checks the app's shared look helpers against the windowing kit: font and colour getters, the
 * raw-font cache, the blocking busy overlay, help labels and tip bubbles, bar buttons and the
 * styled navigation bar, the keyboard toolbar, small utilities, the text-change light sweep and
 * the back-button appearance. All but the first test run under the AppTest fixture, whose
 * advance() moves the clock so delayed shows, fades and animations can be checked at exact
 * moments. Process-wide state (the device class read from the "machine" setting, the overlay and
 * the font cache) is reset before and after the tests that touch it, so later tests start from
 * defaults. Several tests also write PNG snapshots for looking at by eye.
 */
#include "platform/kit/Window.h"
#include "rezuraviziz/AppUtils/MivoGlobals.h"
#include "rezuraviziz/foundation/HelpLabel.h"
#include "rezuraviziz/foundation/MivoBarButtons.h"
#include "rezuraviziz/foundation/MivoBusyOverlay.h"
#include "rezuraviziz/foundation/MivoFontCache.h"
#include "rezuraviziz/foundation/MivoLook.h"
#include "rezuraviziz/foundation/MivoSmallViews.h"
#include "tests/foundation/ViewRendering.h"
#include "tests/support/AppTest.h"
#include "tests/support/Tap.h"

#include "platform/kit/ProgressHud.h"

using LookTest = AppTest;

// The font getters take whole point sizes, so int(15.7f) truncates to 15 and both calls must give
// the same font; the grey getter maps level 0 to black and 255 to white, with the alpha passed
// through.
TEST(MivoLook, FontsTakeWholePointSizesAndGreysTheirLevel)
{
    EXPECT_EQ(MivoGetMediumFont(15), MivoGetMediumFont(int(15.7f)));
    EXPECT_EQ(MivoGetCommentFontSize(), 15.0f);
    EXPECT_EQ(MivoGetGreyColorWithAlpha(0, 0.3f), QColor::fromRgbF(0, 0, 0, 0.3f));
    EXPECT_EQ(MivoGetGreyColorWithAlpha(255, 1.0f), QColor(Qt::white));
    EXPECT_EQ(MivoGetOrangeColor(), QColor(255, 125, 30));
    EXPECT_EQ(MivoGetDarkGreyColor(), QColor(66, 66, 66));
}

TEST_F(LookTest, TheFontCacheKeysByNameAndWholeSize)
{
    MivoFontCache::clearFontCache();
    QFont font = MivoGetMediumFont(14);
    // Handles are compared for identity, so equal results mean the same cached entry was returned
    // rather than a new one built.
    const auto first = MivoFontCache::cachedFontWithFont(font);
    EXPECT_EQ(MivoFontCache::cachedFontWithFont(font), first);
    QFont larger(font);
    larger.setPointSizeF(14.5);
    // 14.5 points shares the 14-point key, so the lookup below returns the entry made from the
    // 14-point font, not a new 14.5-point one.
    EXPECT_EQ(MivoFontCache::cacheKey(larger), MivoFontCache::cacheKey(font));
    EXPECT_EQ(MivoFontCache::cachedFontWithFont(larger), first);   // the 14-point font made first
    // Weight is part of the key, and so is italic: a bold or italic font of the same size gets its
    // own entry.
    EXPECT_NE(MivoFontCache::cacheKey(MivoGetBoldFont(14)), MivoFontCache::cacheKey(font));
    QFont italic(font);
    italic.setItalic(true);
    EXPECT_NE(MivoFontCache::cacheKey(italic), MivoFontCache::cacheKey(font));
    const auto slanted = MivoFontCache::cachedFontWithFont(italic);
    EXPECT_NE(slanted, first);
    // The italic entry is built from the italic font, so its style matches a raw font made
    // directly from it.
    EXPECT_EQ(slanted->style(), QRawFont::fromFont(italic).style());
    EXPECT_EQ(MivoFontCache::cachedFontWithFont(font), first);

    // After a clear, whichever size reaches the shared key first fills it: here the 14.5-point
    // font, whose pixel size the 14-point lookup then receives.
    MivoFontCache::clearFontCache();
    EXPECT_EQ(MivoFontCache::cachedFontCount(), 0);
    const auto made = MivoFontCache::cachedFontWithFont(larger);
    EXPECT_NE(made, first);
    EXPECT_DOUBLE_EQ(made->pixelSize(), QRawFont::fromFont(larger).pixelSize());
    EXPECT_EQ(MivoFontCache::cachedFontWithFont(font), made);
    MivoFontCache::clearFontCache();
}

TEST_F(LookTest, TheBusyOverlayShowsOnceAndItsBarOnlyWithProgress)
{
    MivoResetGlobalsForTesting();
    // The setting lasts for the scope; MivoDetectDeviceClass reads it, and the bar position
    // checked below depends on the class it picks.
    ScopedSetting machine(QStringLiteral("machine"), QStringLiteral("iPhone5,2"));
    MivoDetectDeviceClass();
    ASSERT_EQ(MivoDeviceClass(), 10);
    auto window = kit::Window::make(QRectF(0, 0, 320, 568));
    window->makeKeyWindow();

    // Showing twice must not stack a second overlay; the overlay is the window's first subview.
    MivoShowBusyOverlay();
    MivoShowBusyOverlay();
    ASSERT_TRUE(MivoIsBlockingOverlayShown());
    EXPECT_EQ(window->subviews().front(), MivoGetBlockingOverlayView());
    EXPECT_EQ(MivoGetBlockingOverlayView()->backgroundColor(), QColor::fromRgbF(0, 0, 0, 0.3));
    EXPECT_TRUE(kit::ProgressHud::isVisible());
    EXPECT_EQ(kit::ProgressHud::current()->status(), QStringLiteral("Please wait"));
    auto bar = MivoGetBusyOverlayProgressView();
    ASSERT_TRUE(bar);
    // In the 568-point window the bar's bottom sits at 470, leaving 98 points under it.
    EXPECT_EQ(bar->frame().bottom(), 470);
    // The bar stays invisible until a progress value arrives, then becomes fully opaque.
    EXPECT_EQ(bar->alpha(), 0);
    MivoSetBusyOverlayProgress(0.5f);
    EXPECT_EQ(bar->alpha(), 1);
    EXPECT_DOUBLE_EQ(bar->progress(), 0.5);
    // Touches stop at the overlay.
    EXPECT_EQ(window->hitTest(QPointF(160, 100)), MivoGetBlockingOverlayView());
    // A white backdrop makes the translucent black overlay visible in the snapshot, and the short
    // advance lets pending animation run first.
    window->setBackgroundColor(Qt::white);
    advance(0.2);
    window->renderToFile(QStringLiteral(KELMORA_TEST_PNG_DIR "/BusyOverlay.png"));

    MivoHideBusyOverlay();
    EXPECT_FALSE(MivoIsBlockingOverlayShown());
    // Hiding detaches the bar, so a later progress call no longer reaches it and it keeps 0.5.
    EXPECT_FALSE(bar->superview());
    MivoSetBusyOverlayProgress(0.7f);
    EXPECT_DOUBLE_EQ(bar->progress(), 0.5);
    // Lets the hide finish before the next overlay is shown.
    advance(1);

    // The transparent kind first: a later busy show adds no HUD and progress finds no bar.
    MivoShowTransparentBlockingOverlay();
    // The transparent overlay is already up, so this call adds no HUD, no bar and no tint; hiding
    // twice afterwards is harmless.
    MivoShowBusyOverlay();
    EXPECT_FALSE(kit::ProgressHud::isVisible());
    EXPECT_FALSE(MivoGetBusyOverlayProgressView());
    EXPECT_EQ(MivoGetBlockingOverlayView()->backgroundColor().alpha(), 0);
    MivoHideBlockingOverlay();
    MivoHideBlockingOverlay();
    EXPECT_FALSE(MivoIsBlockingOverlayShown());

    // Other device classes leave 77 points under the bar.
    MivoResetGlobalsForTesting();
    ScopedSetting older(QStringLiteral("machine"), QStringLiteral("iPhone4,1"));
    MivoDetectDeviceClass();
    auto small = kit::Window::make(QRectF(0, 0, 320, 480));
    small->makeKeyWindow();
    MivoShowBusyOverlay();
    // 480 minus 403 leaves 77 points under the bar for this device class, against 98 above.
    EXPECT_EQ(MivoGetBusyOverlayProgressView()->frame().bottom(), 403);
    MivoHideBusyOverlay();
    advance(1);
    MivoResetGlobalsForTesting();
}

TEST_F(LookTest, AHelpLabelAppearsAfterAMomentAndIsGone2Point7SecondsAfterTheCall)
{
    auto window = kit::Window::make(QRectF(0, 0, 320, 480));
    window->makeKeyWindow();
    const auto helpLabels = [&] {
        int count = 0;
        for (const auto& view : window->subviews())
            count += dynamic_cast<HelpLabel*>(view.get()) != nullptr;
        return count;
    };
    HelpLabel::showHelpLabelWithText(QStringLiteral("12 friends found"));
    // The label appears between 0.29 and 0.31 s after the call.
    advance(0.29);
    EXPECT_EQ(helpLabels(), 0);
    advance(0.02);
    ASSERT_EQ(helpLabels(), 1);
    auto* label = dynamic_cast<HelpLabel*>(window->subviews().back().get());
    // It is centred in the window: 320 x 480 gives (160, 240).
    EXPECT_EQ(label->center(), QPointF(160, 240));
    // The plate adds 8 points of width and 4 of height around the text label, that is 4 and 2 on
    // each side.
    EXPECT_EQ(label->frame().width(), label->label().frame().width() + 8);
    EXPECT_EQ(label->frame().height(), label->label().frame().height() + 4);
    window->renderToFile(QStringLiteral(KELMORA_TEST_PNG_DIR "/HelpLabel.png"));
    // At 2.31 s it is still fading; by 2.72 s it has been removed.
    advance(2.0);
    EXPECT_EQ(helpLabels(), 1);   // fading
    advance(0.41);
    EXPECT_EQ(helpLabels(), 0);

    // A long text is held to 300 x 24 points, the plate to 308 x 28.
    auto longLabel = HelpLabel::loadFromNib();
    // 200 wide characters would overflow, so sizeToFitText must clamp the label to 300 x 24, which
    // makes the plate at most 308 x 28.
    longLabel->label().setText(QString(200, QLatin1Char('w')));
    longLabel->sizeToFitText();
    EXPECT_LE(longLabel->label().frame().width(), 300);
    EXPECT_LE(longLabel->label().frame().height(), 24);
    EXPECT_EQ(longLabel->frame().width(), longLabel->label().frame().width() + 8);
}

TEST_F(LookTest, TheTipBubbleGrowsWithItsTextWithinItsLimitsAndLeavesAfterAbout2Point3Seconds)
{
    auto view = kit::View::make(QRectF(0, 0, 320, 480));
    // The offset (0, -40) moves the bubble up from the view's centre (160, 240) to (160, 200); 300
    // characters test the size limits of 330 x 80.
    MivoShowTutorialTip(*view, QString(300, QLatin1Char('m')), 0, -40);
    ASSERT_EQ(view->subviews().size(), 1u);
    const auto bubble = view->subviews().front();
    EXPECT_LE(bubble->frame().width(), 330);
    EXPECT_LE(bubble->frame().height(), 80);
    EXPECT_EQ(bubble->center(), QPointF(160, 200));
    advance(0.4);
    view->setBackgroundColor(QColor(60, 60, 64));
    renderViewToPng(*view, QStringLiteral("TutorialTip"));
    // By 0.4 s the bubble is fully opaque.
    EXPECT_EQ(bubble->presentationAlpha(), 1);
    // At 2.29 s in total the bubble is still there; at 2.31 s it is gone.
    advance(1.5 + 0.39);
    EXPECT_EQ(view->subviews().size(), 1u);
    advance(0.02);
    EXPECT_TRUE(view->subviews().empty());
}

TEST_F(LookTest, BarButtonsSizeByTheirTitleAndReachTouchesBeyondTheirFrame)
{
    auto empty = MivoCreateBarButtonItem(QString(), true, {}, kit::Image::named(QStringLiteral("ToolbarAssets/BtnOrange.png")));
    kit::Button* button = MivoBarButtonItemButton(*empty);
    ASSERT_TRUE(button);
    // With no title the button takes a 70-point width inside a 76-point custom view, and the
    // image's height.
    EXPECT_EQ(button->frame().width(), 70);
    EXPECT_EQ(empty->customView()->frame().width(), 76);
    EXPECT_EQ(button->frame().height(), kit::Image::named(QStringLiteral("ToolbarAssets/BtnOrange.png")).size().height());

    int taps = 0;
    auto titled = MivoCreateOrangeBarButtonItem(QStringLiteral("Next"), false, [&] { ++taps; });
    kit::Button* orange = MivoBarButtonItemButton(*titled);
    ASSERT_TRUE(orange);
    EXPECT_GT(orange->frame().width(), 20);
    const auto bar = kit::Window::make(QRectF(0, 0, 320, 44));
    bar->addSubview(titled->customView());
    // The custom view must be in a window for the tap to reach the button, which runs the handler
    // once.
    tapCentreOf(*orange);
    EXPECT_EQ(taps, 1);

    // Button insets widen the touch area until the button is disabled.
    button->setHitTestEdgeInsets(kit::EdgeInsets::all(-10));
    EXPECT_TRUE(button->pointInside(QPointF(-5, 5)));
    button->setEnabled(false);
    EXPECT_FALSE(button->pointInside(QPointF(-5, 5)));
    auto sensitive = SensitiveView::make(QRectF(0, 0, 40, 40));
    // The sensitive view reaches 30 points above its top: -25 is inside and -31 is outside.
    EXPECT_TRUE(sensitive->pointInside(QPointF(10, -25)));
    EXPECT_FALSE(sensitive->pointInside(QPointF(10, -31)));

    MivoResetGlobalsForTesting();
    ScopedSetting machine(QStringLiteral("machine"), QStringLiteral("iPhone4,1"));
    MivoDetectDeviceClass();
    // For this machine the navigation bar asks for 53 points, and the styled controller's bar lays
    // out at that height; for the other machine it keeps the kit's default height.
    EXPECT_EQ(EffectsNavBar::make()->sizeThatFits(QSizeF(320, 100)).height(), 53);
    auto root = kit::ViewController::make();
    root->setTitle(QStringLiteral("Effects"));
    auto styled = MivoCreateStyledNavigationController(root);
    root->navigationItem().setRightBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(QStringLiteral("Next"), true, {}));
    root->navigationItem().setLeftBarButtonItem(MivoCreateGreenOrDarkBarButtonItem(QStringLiteral("Cancel"), false, {}));
    auto window = kit::Window::make(QRectF(0, 0, 320, 120));
    window->setRootViewController(styled);
    window->layoutIfNeeded();
    EXPECT_EQ(styled->navigationBar().frame().height(), 53);
    window->renderToFile(QStringLiteral(KELMORA_TEST_PNG_DIR "/StyledNavigationBar.png"));
    MivoResetGlobalsForTesting();
    ScopedSetting tall(QStringLiteral("machine"), QStringLiteral("iPhone5,2"));
    MivoDetectDeviceClass();
    EXPECT_EQ(EffectsNavBar::make()->sizeThatFits(QSizeF(320, 100)).height(), kit::NavigationBar::defaultHeight);
    MivoResetGlobalsForTesting();
}

TEST_F(LookTest, AKeyboardBarWithPreviousDisabledStillSendsNext)
{
    struct Target final : MivoKeyboardToolbarTarget {
        std::vector<int> segments;
        int done = 0;
        void keyboardAccessoryNextPrevious(int segment) override { segments.push_back(segment); }
        void keyboardAccessoryDismissKeyboard() override { ++done; }
    };
    auto target = std::make_shared<Target>();
    auto bar = MivoCreateKeyboardToolbar(target, false, true);
    auto window = kit::Window::make(QRectF(0, 0, 320, 480));
    window->addSubview(bar);
    EXPECT_FALSE(bar->previousButton().isEnabled());
    // The disabled previous button sends nothing, so the only segment recorded is 1, from next,
    // and done dismisses once.
    tapInside(bar->previousButton(), {20, 15});
    tapInside(bar->nextButton(), {20, 15});
    tapInside(bar->doneButton(), {20, 15});
    EXPECT_EQ(target->segments, std::vector<int>({1}));
    EXPECT_EQ(target->done, 1);
    renderViewToPng(*bar, QStringLiteral("KeyboardToolbar"));
}

TEST_F(LookTest, DelayedBlocksRunOnALaterTurnEvenWithoutDelay)
{
    int runs = 0;
    // Even with zero delay the block waits for a later turn of the clock, so it has not run until
    // advance(0).
    MivoPerformBlockAfterDelay([&] { ++runs; }, 0);
    EXPECT_EQ(runs, 0);
    advance(0);
    EXPECT_EQ(runs, 1);

    auto label = kit::AttributedLabel::make(QRectF(0, 0, 200, 30));
    // The subtext is found regardless of case: "BOB" matches "bob" at index 3, which gets the bold
    // font, while index 0 carries no font attribute.
    MivoSetTextWithSubtext(*label, QStringLiteral("hi bob"), MivoGetBookFont(14), QStringLiteral("BOB"), MivoGetBoldFont(14));
    ASSERT_TRUE(label->attributedText().attributesAt(3).font);
    EXPECT_EQ(*label->attributedText().attributesAt(3).font, MivoGetBoldFont(14));
    EXPECT_FALSE(label->attributedText().attributesAt(0).font);

    const QSet<int> set {1, 2};
    // Replacing a value the set lacks returns the set unchanged; a present value is swapped for
    // the new one.
    EXPECT_EQ(MivoReplaceInSet(set, 3, 4), set);
    EXPECT_EQ(MivoReplaceInSet(set, 2, 4), QSet<int>({1, 4}));
    EXPECT_TRUE(MivoReverseArray(std::vector<int>()).empty());
    // This image view rejects every point, even its own centre.
    EXPECT_FALSE(InsensitiveImageView::make(QRectF(0, 0, 10, 10))->pointInside(QPointF(5, 5)));
}

// A label whose text changes this way shows at half strength with a light sweeping over it from its left edge to its
// right edge every 2 s, for ever; setting the text again starts a new sweep.
TEST_F(LookTest, ATextSetWithTheChangeAnimationSweepsALightAcrossTheLabelEveryTwoSeconds)
{
    auto backdrop = kit::View::make(QRectF(0, 0, 200, 30));
    backdrop->setBackgroundColor(Qt::black);
    auto label = kit::Label::make(QRectF(0, 0, 200, 30));
    label->setBackgroundColor(Qt::white);
    backdrop->addSubview(label);
    MivoSetTextWithChangeAnimation(*label, QStringLiteral("Saved"));
    EXPECT_EQ(label->text(), "Saved");
    // Where along the label's top (clear of its text) the light is brightest, in points, and how bright it is
    // far from there.
    struct Sweep {
        double at = -1;
        int dim = 255;
    };
    const auto sweep = [&](const QString& png) {
        // Row 4 lies along the label's top, clear of the text; the image has two pixels per point,
        // so x / 2.0 gives points.
        const QImage image = renderViewToPng(*backdrop, png);
        Sweep found;
        int brightest = -1;
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(image.pixel(x, 4));
            if (grey > brightest) {
                brightest = grey;
                found.at = x / 2.0;
            }
        }
        // The dim level is the darkest grey more than 40 points from the light; a white label at
        // half strength over black gives about 128.
        for (int x = 0; x < image.width(); ++x)
            if (std::abs(x / 2.0 - found.at) > 40)
                found.dim = std::min(found.dim, qGray(image.pixel(x, 4)));
        return found;
    };
    struct Case {
        double advanceBy;
        double lightAt;
        const char* png;
    };
    // The advances add up to 0, 1.0, 1.9, 2.1 and 3.1 s, and the light moves 100 points a second
    // across the 200-point label with a 2 s period: 0, 100, 190, then 10 and 110 on the next
    // sweep.
    const Case cases[] = {
        {0.0, 0, "ChangeAnimationStart"},
        {1.0, 100, "ChangeAnimationMiddle"},
        {0.9, 190, "ChangeAnimationEnd"},
        {0.2, 10, "ChangeAnimationAgain"},   // the next sweep, 2.1 s after the first began
        {1.0, 110, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lightAt);
        advance(c.advanceBy);
        const Sweep seen = sweep(QString::fromLatin1(c.png ? c.png : "ChangeAnimationLater"));
        EXPECT_NEAR(seen.at, c.lightAt, 6) << "the light is not where the sweep has it";
        EXPECT_NEAR(seen.dim, 128, 12) << "the label does not show at half strength beside the light";
    }

    // The text set again: a new sweep from the left edge, the old one ends.
    MivoSetTextWithChangeAnimation(*label, QStringLiteral("Sent"));
    advance(0.5);
    // Half a second after the new text, the light is 50 points in; 2 s later, one full period on,
    // it is at 50 again.
    EXPECT_NEAR(sweep(QStringLiteral("ChangeAnimationNewText")).at, 50, 6);
    advance(2.0);
    EXPECT_NEAR(sweep(QStringLiteral("ChangeAnimationNewTextLater")).at, 50, 6);
}

TEST_F(LookTest, TheBackButtonAppearanceShowsOnlyTheArrowUntilItIsCleared)
{
    auto window = kit::Window::make(QRectF(0, 0, 320, 120));
    auto root = kit::ViewController::make();
    root->setTitle(QStringLiteral("Settings"));
    auto navigation = MivoCreateNavigationController(root);
    window->setRootViewController(navigation);
    MivoSetupBackButtonAppearance();
    auto next = kit::ViewController::make();
    next->setTitle(QStringLiteral("Twitter"));
    navigation->pushViewController(next, false);
    window->layoutIfNeeded();
    auto* back = dynamic_cast<kit::Button*>(navigation->navigationBar().backButton().get());
    ASSERT_TRUE(back);
    const kit::Image arrow = kit::Image::named(QStringLiteral("ToolbarAssets/BtnArrowBack.png"));
    // The arrow is stretchable with a left cap as wide as the image, and the title is pushed 400
    // points left, so only the arrow shows.
    EXPECT_EQ(back->backgroundImageForState(kit::ControlState::Normal), arrow.resizable({0, arrow.size().width(), 0, 0}));
    EXPECT_EQ(back->titleEdgeInsets().left, -400);
    window->renderToFile(QStringLiteral(KELMORA_TEST_PNG_DIR "/NavigationBarBackArrow.png"));

    MivoClearBackButtonAppearance();
    // The existing back button keeps its look; a screen pushed after the clear gets a new one with
    // the plain background and a title inset of 6.
    navigation->popViewControllerAnimated(false);   // set-up: a screen pushed anew gets a back button of the cleared look
    navigation->pushViewController(kit::ViewController::make(), false);
    window->layoutIfNeeded();
    back = dynamic_cast<kit::Button*>(navigation->navigationBar().backButton().get());
    ASSERT_TRUE(back);
    EXPECT_NE(back->backgroundImageForState(kit::ControlState::Normal), arrow.resizable({0, arrow.size().width(), 0, 0}));
    EXPECT_EQ(back->titleEdgeInsets().left, 6);
}
