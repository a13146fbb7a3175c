/*
 * Checks the view controller life cycle, the navigation stack, modal presentation and the
 * navigation bar against a simulated clock. Each test starts from a 320 by 480 window whose root
 * is a navigation controller holding a logging root screen. Screen appends every appearance
 * callback to the fixture's shared log, and take() returns and clears that log, so tests can
 * compare exact call orders. Time moves only through advance(), so animated pushes, pops and
 * presentations can be inspected midway and after they end. TallBar reports its own 53-point
 * height, which lets the tests check that layout follows the bar's fitted size rather than a fixed
 * 44.
 */
#include "platform/kit/Button.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Window.h"
#include "tests/support/AppTest.h"

#include <QStringList>

using kit::NavigationController;
using kit::ViewController;

namespace {

// A screen that writes its life cycle into a shared log under its name.
class Screen final : public ViewController {
public:
    // The constructor is private, so screens can only be made here, already owned by the
    // shared_ptr that the push and present calls take; the title is set to the screen's name.
    static std::shared_ptr<Screen> make(const QString& name, QStringList& log)
    {
        auto screen = std::shared_ptr<Screen>(new Screen(name, log));
        screen->setTitle(name);
        return screen;
    }

protected:
    // Each override only appends "<name> <event>" and ignores the animated flag, so tests compare
    // the order of calls alone.
    void viewDidLoad() override { m_log << m_name + " didLoad"; }
    void viewWillAppear(bool) override { m_log << m_name + " willAppear"; }
    void viewDidAppear(bool) override { m_log << m_name + " didAppear"; }
    void viewWillDisappear(bool) override { m_log << m_name + " willDisappear"; }
    void viewDidDisappear(bool) override { m_log << m_name + " didDisappear"; }

private:
    Screen(QString name, QStringList& log) : m_name(std::move(name)), m_log(log) {}

    QString m_name;
    // This holds a reference into the fixture; log is declared before the window and controllers,
    // so it is destroyed after the screens they hold.
    QStringList& m_log;
};

// A bar of its own height, as an app's styled bar may be.
class TallBar final : public kit::NavigationBar {
public:
    static std::shared_ptr<TallBar> make() { return std::shared_ptr<TallBar>(new TallBar()); }
    // This keeps the offered width but always answers a height of 53, so screens under this bar
    // start at y 53 instead of 44.
    QSizeF sizeThatFits(const QSizeF& size) const override { return QSizeF(size.width(), 53); }

private:
    // The initial frame already has the 53-point height that sizeThatFits reports.
    TallBar() : NavigationBar(QRectF(0, 0, 320, 53)) {}
};

class ViewControllerTest : public AppTest {
protected:
    // Making the window's root the navigation controller already loads and shows root, which logs
    // three entries that each test either checks or drops with take().
    void SetUp() override
    {
        AppTest::SetUp();
        window = kit::Window::make({0, 0, 320, 480});
        root = Screen::make("root", log);
        navigation = NavigationController::make(root);
        window->setRootViewController(navigation);
    }

    // std::exchange hands back the collected entries and leaves log empty, so each check sees only
    // what happened since the last take.
    QStringList take() { return std::exchange(log, {}); }

    QStringList log;
    std::shared_ptr<kit::Window> window;
    std::shared_ptr<Screen> root;
    std::shared_ptr<NavigationController> navigation;
};

}

TEST_F(ViewControllerTest, PushAndPopSlideOnTheClockAndTellBothScreensInOrder)
{
    // These entries come from SetUp's setRootViewController, not from this test.
    EXPECT_EQ(take(), (QStringList{"root didLoad", "root willAppear", "root didAppear"}));
    auto next = Screen::make("next", log);
    navigation->pushViewController(next, true);
    // An animated push loads the new screen and sends both will-callbacks at once; the
    // did-callbacks wait until the slide ends.
    EXPECT_EQ(take(), (QStringList{"next didLoad", "root willDisappear", "next willAppear"}));
    EXPECT_EQ(navigation->topViewController(), next.get());
    EXPECT_EQ(next->navigationController(), navigation.get());
    advance(NavigationController::transitionDuration / 2);
    // Halfway through the slide, the presentation frame's left edge lies strictly inside the
    // 320-point width.
    const double midway = next->view()->presentationFrame().left();
    EXPECT_GT(midway, 0);
    EXPECT_LT(midway, 320);
    // This makes 1.5 transition durations in total, which is past the end of the slide.
    advance(NavigationController::transitionDuration);
    EXPECT_EQ(take(), (QStringList{"root didDisappear", "next didAppear"}));
    // The finished screen sits below the 44-point bar: y 44, height 480 - 44 = 436.
    EXPECT_EQ(next->view()->frame(), QRectF(0, 44, 320, 480 - 44));
    // The covered root's view is taken out of the hierarchy once the slide ends.
    EXPECT_FALSE(root->view()->superview());

    EXPECT_EQ(navigation->popViewControllerAnimated(true), next);
    EXPECT_EQ(take(), (QStringList{"next willDisappear", "root willAppear"}));
    // The extra 0.01 steps just past the end of the transition.
    advance(NavigationController::transitionDuration + 0.01);
    EXPECT_EQ(take(), (QStringList{"next didDisappear", "root didAppear"}));
    EXPECT_EQ(next->parentViewController(), nullptr);
    // With only root left on the stack, a pop returns null and keeps root.
    EXPECT_EQ(navigation->popViewControllerAnimated(true), nullptr);   // the root stays

    // Pushing twice, then popping to the root, tells only the screens that show and hide.
    navigation->pushViewController(Screen::make("a", log), false);
    navigation->pushViewController(Screen::make("b", log), false);
    // This drops the log of the two unanimated pushes.
    take();
    // Returns the two popped screens; a, in the middle, is neither shown nor hidden, so it logs
    // nothing.
    EXPECT_EQ(navigation->popToRootViewControllerAnimated(false).size(), 2u);
    EXPECT_EQ(take(), (QStringList{"b willDisappear", "root willAppear", "b didDisappear", "root didAppear"}));
}

// The window is dropped while a push animation is still running. The weak pointers then show that,
// once the test's own references are gone, nothing left over keeps the controller or either screen
// alive.
TEST_F(ViewControllerTest, AWindowClosedMidSlideLetsTheControllerAndItsScreensGo)
{
    auto next = Screen::make("next", log);
    navigation->pushViewController(next, true);
    advance(NavigationController::transitionDuration / 2);
    const std::weak_ptr<NavigationController> weakNavigation = navigation;
    const std::weak_ptr<Screen> weakNext = next, weakRoot = root;
    window.reset();
    navigation.reset();
    next.reset();
    root.reset();
    EXPECT_TRUE(weakNavigation.expired());
    EXPECT_TRUE(weakNext.expired());
    EXPECT_TRUE(weakRoot.expired());
}

TEST_F(ViewControllerTest, APresentedScreenCoversTheWindowUntilDismissed)
{
    take();
    auto modal = Screen::make("modal", log);
    int presented = 0, dismissed = 0;
    // The completion runs only when the slide ends, so presented stays 0 until then.
    root->presentViewController(modal, true, [&] { ++presented; });
    EXPECT_EQ(take(), (QStringList{"modal didLoad", "root willDisappear", "modal willAppear"}));
    EXPECT_EQ(root->presentedViewController(), modal.get());
    // The modal is presented from root, but the presenting controller it reports is the outermost
    // one, the navigation controller.
    EXPECT_EQ(modal->presentingViewController(), navigation.get());   // the outermost controller presents
    EXPECT_EQ(presented, 0);
    advance(ViewController::presentationDuration + 0.01);
    EXPECT_EQ(take(), (QStringList{"root didDisappear", "modal didAppear"}));
    EXPECT_EQ(presented, 1);
    // The modal covers the whole window bounds, with no bar above it.
    EXPECT_EQ(modal->view()->frame(), window->bounds());

    // One presentation at a time.
    navigation->presentViewController(Screen::make("second", log), false);
    EXPECT_EQ(navigation->presentedViewController(), modal.get());
    // This drops anything the refused presentation logged.
    take();

    modal->dismissViewController(true, [&] { ++dismissed; });
    EXPECT_EQ(take(), (QStringList{"modal willDisappear", "root willAppear"}));
    advance(ViewController::presentationDuration + 0.01);
    EXPECT_EQ(take(), (QStringList{"modal didDisappear", "root didAppear"}));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    EXPECT_EQ(modal->presentingViewController(), nullptr);
    EXPECT_FALSE(modal->view()->superview());
    // After dismissal, the navigation view is back in the window.
    EXPECT_EQ(navigation->view()->superview(), window.get());
}

TEST_F(ViewControllerTest, ClicksDuringAPresentedScreensSlideReachNeitherItNorTheScreenBeneath)
{
    auto modal = Screen::make("modal", log);
    int dismissed = 0, cancels = 0;
    auto cancel = kit::Button::make({10, 100, 100, 40});
    cancel->addAction(kit::ControlEvent::TouchUpInside, [&](kit::Control&) {
        ++cancels;
        modal->dismissViewController(true, [&] { ++dismissed; });
    });
    // Cancel dismisses the modal with animation and counts both its taps and the completed
    // dismissals.
    modal->view()->addSubview(cancel);
    // Where Cancel is, the screen beneath has a button of its own that no click meant for Cancel may reach.
    int beneath = 0;
    window->layoutIfNeeded();
    const QPointF click(60, 120);
    // The button is placed so that its center is the click point: the click is converted from
    // window to root view coordinates and offset by half of 100 by 40, that is (50, 20).
    auto other = kit::Button::make({root->view()->convertPointFromView(click, nullptr) - QPointF(50, 20), QSizeF(100, 40)});
    other->addAction(kit::ControlEvent::TouchUpInside, [&](kit::Control&) { ++beneath; });
    root->view()->addSubview(other);

    // firstClickAfter sets when the first of two clicks lands; dismissals is both the expected
    // Cancel count and the expected dismissal count.
    struct Case { const char* name; double firstClickAfter; int dismissals; };
    const Case cases[] = {
        {"clicked twice once it shows", ViewController::presentationDuration + 0.01, 1},
        {"clicked twice during the slide up", ViewController::presentationDuration / 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counters are reset for each case, but beneath is not, so it must stay 0 across both
        // cases.
        dismissed = cancels = 0;
        root->presentViewController(modal, true);
        advance(c.firstClickAfter);
        // The second click comes 0.05 later. In the first case it lands during the slide down; in
        // the second case both clicks land during the slide up and are dropped.
        window->tap(click);
        advance(0.05);
        window->tap(click);
        advance(ViewController::presentationDuration * 2);
        EXPECT_EQ(cancels, c.dismissals);
        EXPECT_EQ(dismissed, c.dismissals);
        EXPECT_EQ(beneath, 0);
        EXPECT_EQ(navigation->presentedViewController(), c.dismissals ? nullptr : modal.get());
        // A modal that was not dismissed is removed without animation, so the next case starts
        // with nothing presented.
        if (!c.dismissals)
            modal->dismissViewController(false);
        EXPECT_EQ(navigation->view()->superview(), window.get()) << "the screen beneath shows again";
        EXPECT_FALSE(modal->view()->superview());
    }

    // Dismissed in code during the slide up (an answer that came quickly), the screen beneath is uncovered.
    root->presentViewController(modal, true);
    advance(ViewController::presentationDuration / 2);
    modal->dismissViewController(true, [&] { ++dismissed; });
    advance(ViewController::presentationDuration * 2);
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(navigation->view()->superview(), window.get());
    // A dismissal that starts during the slide up still leaves the screen beneath fully appeared.
    EXPECT_EQ(navigation->appearance(), ViewController::Appearance::Appeared);
    window->tap(click);
    EXPECT_EQ(beneath, 1) << "touches reach the screen again once nothing slides";

    // A card shown over everything while a screen slides away (a tutorial's Ok, an alert) takes its tap.
    root->presentViewController(modal, false);
    modal->dismissViewController(true);
    int oks = 0;
    // The card covers the window bounds and is added straight to the window, above both sliding
    // views.
    auto card = kit::Button::make(window->bounds());
    card->addAction(kit::ControlEvent::TouchUpInside, [&](kit::Control&) { ++oks; });
    window->addSubview(card);
    advance(ViewController::presentationDuration / 4);
    window->tap(click);
    EXPECT_EQ(oks, 1) << "the card above the sliding screens took no tap";
    // beneath stays at 1 because the card took the click.
    EXPECT_EQ(beneath, 1);
    card->removeFromSuperview();
    // This lets the dismissal finish before the test ends.
    advance(ViewController::presentationDuration * 2);
}

TEST_F(ViewControllerTest, TheBarShowsTheTopItemAndItsBackButtonPops)
{
    // The back button shows the title set on the item of the screen beneath, root, not on the
    // pushed screen.
    root->navigationItem().setBackBarButtonItem(kit::BarButtonItem::make("H"));
    auto next = Screen::make("next", log);
    int rightTaps = 0;
    next->navigationItem().setRightBarButtonItem(kit::BarButtonItem::make("Done", kit::BarButtonItem::Style::Done, [&] { ++rightTaps; }));
    navigation->pushViewController(next, false);
    window->layoutIfNeeded();

    auto& bar = navigation->navigationBar();
    EXPECT_EQ(bar.topItem(), &next->navigationItem());
    // ASSERT stops the test here if there is no back button, since the lines below dereference it.
    auto back = std::dynamic_pointer_cast<kit::Button>(bar.backButton());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->currentTitle(), "H");
    // Back lies in the left half of the 320-wide bar and Done in the right half.
    EXPECT_LT(back->frame().right(), 160);
    auto done = next->navigationItem().rightBarButtonItem()->view(bar.tintColor());
    EXPECT_GT(done->frame().left(), 160);
    // tap takes window coordinates, so each button's center is converted to a null view, meaning
    // the window.
    window->tap(done->convertPointToView(done->bounds().center(), nullptr));
    EXPECT_EQ(rightTaps, 1);

    window->tap(back->convertPointToView(back->bounds().center(), nullptr));
    advance(NavigationController::transitionDuration + 0.01);
    EXPECT_EQ(navigation->topViewController(), root.get());
    // With only root left on the stack, the bar has no back button.
    EXPECT_FALSE(bar.backButton());

    // A hidden bar leaves the whole view to the screen; a taller bar pushes it down.
    navigation->setNavigationBarHidden(true, true);
    // Hiding the bar is animated over barDuration, which is a separate timer from the push
    // transition.
    advance(NavigationController::barDuration + 0.01);
    EXPECT_EQ(root->view()->frame(), QRectF(0, 0, 320, 480));
    auto styled = NavigationController::make(Screen::make("styled", log), TallBar::make());
    // The styled controller is not in any window, so its frame is set and laid out by hand.
    styled->view()->setFrame(window->bounds());
    styled->view()->layoutIfNeeded();
    // The offset of 53 comes from TallBar::sizeThatFits, not from a fixed bar height.
    EXPECT_EQ(styled->topViewController()->view()->frame(), QRectF(0, 53, 320, 480 - 53));
}

// A screen that asks to lie under a translucent bar takes the whole view, and only while the bar is translucent;
// the screens pushed over it start below the bar, during the slide too.
TEST_F(ViewControllerTest, OnlyAScreenThatAsksLiesUnderATranslucentBar)
{
    auto under = Screen::make("under", log);
    under->setExtendsUnderTranslucentBar(true);
    auto styled = NavigationController::make(under, TallBar::make());
    window->setRootViewController(styled);
    window->layoutIfNeeded();
    // The bar is opaque at first, so opting in does not move the screen yet.
    EXPECT_EQ(under->view()->frame(), QRectF(0, 53, 320, 480 - 53)) << "an opaque bar keeps every screen below it";
    styled->navigationBar().setTranslucent(true);
    window->layoutIfNeeded();
    EXPECT_EQ(under->view()->frame(), QRectF(0, 0, 320, 480));

    auto next = Screen::make("next", log);
    styled->pushViewController(next, true);
    advance(NavigationController::transitionDuration / 2);
    // Midway through the slide, the pushed screen already starts below the bar while under stays
    // at y 0.
    EXPECT_EQ(next->view()->frame().top(), 53);
    EXPECT_EQ(under->view()->frame().top(), 0);
    advance(NavigationController::transitionDuration);
    window->layoutIfNeeded();
    EXPECT_EQ(next->view()->frame(), QRectF(0, 53, 320, 480 - 53));
    // After an unanimated pop, under takes the whole view again because the bar is still
    // translucent.
    styled->popViewControllerAnimated(false);
    window->layoutIfNeeded();
    EXPECT_EQ(under->view()->frame(), QRectF(0, 0, 320, 480));
}

// A quick second tap on a bar button that pushes a screen must not land on the button of the screen sliding in
// at the same place (a double tap on Next would otherwise also tap the next screen's Done).
TEST_F(ViewControllerTest, TapsWaitUntilASlideEnds)
{
    auto next = Screen::make("next", log);
    int nextTaps = 0, doneTaps = 0;
    // Next pushes the next screen with animation; the two counters show which button a tap
    // reached.
    root->navigationItem().setRightBarButtonItem(kit::BarButtonItem::make("Next", kit::BarButtonItem::Style::Done, [&] {
        ++nextTaps;
        navigation->pushViewController(next, true);
    }));
    next->navigationItem().setRightBarButtonItem(kit::BarButtonItem::make("Done", kit::BarButtonItem::Style::Done, [&] { ++doneTaps; }));
    window->layoutIfNeeded();
    auto nextButton = root->navigationItem().rightBarButtonItem()->view(navigation->navigationBar().tintColor());
    // This is the window point of Next's center, which is where Done appears once next is on top.
    const QPointF place = nextButton->convertPointToView(nextButton->bounds().center(), nullptr);

    window->tap(place);
    advance(0.05);
    // This tap, 0.05 later, and the one at the midpoint both fall inside the slide and are
    // dropped.
    window->tap(place);
    advance(NavigationController::transitionDuration / 2);
    window->tap(place);
    EXPECT_EQ(nextTaps, 1);
    EXPECT_EQ(doneTaps, 0);
    advance(NavigationController::transitionDuration);
    EXPECT_EQ(navigation->topViewController(), next.get());
    // Once the slide ends, a tap at the same place reaches Done.
    window->tap(place);
    EXPECT_EQ(doneTaps, 1);
    // The same holds for a pop.
    navigation->popViewControllerAnimated(true);
    // A tap during the pop slide does not reach Next either.
    window->tap(place);
    EXPECT_EQ(nextTaps, 1);
    advance(NavigationController::transitionDuration + 0.01);
    window->tap(place);
    // After the pop ends, Next is tapped again and pushes the same screen once more.
    EXPECT_EQ(nextTaps, 2);
}

TEST_F(ViewControllerTest, AChildAddedWhileItsParentSlidesBackInAppearsWithIt)
{
    auto modal = Screen::make("modal", log);
    // The modal is presented without animation and dismissed with animation, so its slide down is
    // running when the child is added.
    root->presentViewController(modal, false);
    take();
    modal->dismissViewController(true);
    EXPECT_EQ(take(), (QStringList{"modal willDisappear", "root willAppear"}));
    // A tab host puts a new screen in while the presentation above it slides away.
    auto child = Screen::make("child", log);
    // The usual container order: add the child controller, add its view, then call
    // didMoveToParentViewController.
    root->addChildViewController(child);
    root->view()->addSubview(child->view());
    child->didMoveToParentViewController(root.get());
    // The child gets willAppear at once because its parent is appearing, but gets didAppear only
    // after root's own didAppear.
    EXPECT_EQ(take(), (QStringList{"child didLoad", "child willAppear"}));
    advance(ViewController::presentationDuration + 0.01);
    EXPECT_EQ(take(), (QStringList{"modal didDisappear", "root didAppear", "child didAppear"}));
    EXPECT_TRUE(child->isVisible());
}

TEST_F(ViewControllerTest, ChildrenShowAndHideWithTheirParent)
{
    auto parent = Screen::make("parent", log);
    auto child = Screen::make("child", log);
    navigation->pushViewController(parent, false);
    take();
    parent->addChildViewController(child);
    parent->view()->addSubview(child->view());
    child->didMoveToParentViewController(parent.get());
    // The parent is already shown, so the child gets all three callbacks together.
    EXPECT_EQ(take(), (QStringList{"child didLoad", "child willAppear", "child didAppear"}));
    navigation->popViewControllerAnimated(false);
    // In each phase the parent's callback comes before its child's, and both will-disappear calls
    // come before root's willAppear.
    EXPECT_EQ(take(), (QStringList{"parent willDisappear", "child willDisappear", "root willAppear",
                                   "parent didDisappear", "child didDisappear", "root didAppear"}));
}

TEST_F(ViewControllerTest, AViewShownOverTheWindowLeavesTheFrameTheRootChoseAndAResizeFitsItAgain)
{
    // The root's screen hides its bar by moving up and growing, as a feed's full-screen mode does; a tap then
    // shows a note over the whole window, as a failed request's message does.
    auto hideBar = kit::Button::make(QRectF(0, 100, 320, 60));
    hideBar->addAction(kit::ControlEvent::TouchUpInside, [this](kit::Control&) {
        // This moves the navigation view up by the 44-point bar and grows it by the same amount
        // (480 + 44 = 524), so the bar sits above the window.
        navigation->view()->setFrame(QRectF(0, -44, 320, 524));
    });
    auto note = kit::View::make(QRectF(60, 200, 200, 40));
    auto showNote = kit::Button::make(QRectF(0, 300, 320, 60));
    showNote->addAction(kit::ControlEvent::TouchUpInside, [this, note](kit::Control&) { window->addSubview(note); });
    root->view()->addSubview(hideBar);
    root->view()->addSubview(showNote);
    window->layoutIfNeeded();

    // hideBar spans y 100 to 160 in the root view, which sits 44 below the bar, so it covers 144
    // to 204 in the window, and 170 falls inside it.
    window->tap(QPointF(160, 170));   // under the 44-point bar
    window->layoutIfNeeded();
    ASSERT_EQ(navigation->view()->frame(), QRectF(0, -44, 320, 524));
    // With the navigation view at -44, the root view starts at window y 0, so showNote covers 300
    // to 360, and 330 falls inside it.
    window->tap(QPointF(160, 330));   // the bar went up with the screen
    window->layoutIfNeeded();
    ASSERT_EQ(note->superview(), window.get());
    // Adding the note to the window must not lay the navigation view out again at the window's
    // bounds.
    EXPECT_EQ(navigation->view()->frame(), QRectF(0, -44, 320, 524)) << "the note put the hidden bar back";

    // Resizing the window makes layout fit the root view to the new 568-point bounds, replacing
    // the frame the root had chosen.
    window->setFrame(QRectF(0, 0, 320, 568));
    window->layoutIfNeeded();
    EXPECT_EQ(navigation->view()->frame(), QRectF(0, 0, 320, 568)) << "a taller window is filled again";
}
