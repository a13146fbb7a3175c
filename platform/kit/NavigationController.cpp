/*
 * Keeps the stack of controllers and moves between tops. Every push, pop and stack replacement
 * builds a new stack and hands it to transition, which adopts it at once, updates the bar's items
 * and places the new top's view. It then either finishes at once or slides and finishes when the
 * animation completes. The pending finish closure in m_finishTransition is the shared state: while
 * it is set, layoutContent leaves frames alone, and finishTransition runs and clears it, also
 * before any next transition starts. ContainerView sends layout back to layoutContent, which
 * inserts the top view later when the stack was set before the view loaded.
 */
#include "platform/kit/NavigationController.h"

#include "platform/kit/Animation.h"

namespace kit {

// The navigation controller's own view: it places the bar and the top controller's view when it lays out.
class NavigationController::ContainerView final : public View {
public:
    explicit ContainerView(NavigationController& owner) : View(QRectF(0, 0, 320, 480)), m_owner(owner) {}

protected:
    // Layout goes through the controller so the bar and the top view are placed from its state:
    // bar hidden, translucency and a pending slide.
    void layoutSubviews() override { m_owner.layoutContent(); }

private:
    NavigationController& m_owner;   // the controller owns this view
};

std::shared_ptr<NavigationController> NavigationController::make(std::shared_ptr<ViewController> root,
                                                                 std::shared_ptr<NavigationBar> bar)
{
    // The constructor is protected, so make_shared cannot reach it. The controller is built with
    // new and owned by a shared_ptr before anything calls transition, whose shared_from_this needs
    // an owner.
    auto controller = std::shared_ptr<NavigationController>(new NavigationController(std::move(bar)));
    std::weak_ptr<NavigationController> weak = controller;
    // The bar belongs to this controller and keeps the back action, so the action holds the
    // controller only weakly; a strong capture would keep controller and bar alive through each
    // other. Once the controller is gone, a tap does nothing.
    controller->m_bar->setBackAction([weak] {
        if (auto self = weak.lock())
            self->popViewControllerAnimated(true);
    });
    // The root is set without animation; a null root leaves the stack empty.
    if (root)
        controller->setViewControllers({root}, false);
    return controller;
}

NavigationController::NavigationController(std::shared_ptr<NavigationBar> bar)
    : m_bar(bar ? std::move(bar) : NavigationBar::make())
{
}

void NavigationController::loadView()
{
    auto view = std::make_shared<ContainerView>(*this);
    view->setBackgroundColor(Qt::white);
    // Clipping hides views that sit a full width outside the bounds before and after a slide. The
    // top controller's view is not added here; layoutContent inserts it on the next layout.
    view->setClipsToBounds(true);
    view->addSubview(m_bar);
    setView(view);
}

ViewController* NavigationController::topViewController() const
{
    const auto& stack = viewControllers();
    return stack.empty() ? nullptr : stack.back().get();
}

ViewController* NavigationController::visibleViewController() const
{
    ViewController* top = topViewController();
    // A presented controller wins over the top; with an empty stack and nothing presented, the
    // answer is null.
    if (ViewController* presented = presentedViewController())
        return presented;
    return top;
}

std::vector<ViewController*> NavigationController::appearanceChildren() const
{
    // Only the top controller hears appearance callbacks forwarded from this controller; lower
    // controllers get none.
    if (ViewController* top = topViewController())
        return {top};
    return {};
}

QRectF NavigationController::contentFrame(const ViewController* controller) const
{
    // Before the view loads there is no area, so the answer is an empty rect.
    if (!isViewLoaded())
        return {};
    // view() is not const; the cast lets this const method read the bounds of the loaded view.
    const QRectF area = const_cast<NavigationController*>(this)->view()->bounds();
    const bool underBar = m_bar->isTranslucent() && controller && controller->extendsUnderTranslucentBar();
    // A null controller never goes under the bar. Example: bounds of 320 by 480 and a 44-point bar
    // give (0, 44, 320, 436); with the bar hidden, the whole 320 by 480.
    const double barHeight = m_barHidden || underBar ? 0 : m_bar->sizeThatFits(area.size()).height();
    return area.adjusted(0, barHeight, 0, 0);
}

void NavigationController::layoutContent()
{
    const QRectF area = view()->bounds();
    const double barHeight = m_bar->sizeThatFits(area.size()).height();
    // While a transition's finish is pending, the slide owns the frames, so only the bar's
    // stacking order is fixed here; the finish asks for layout again once it has run.
    if (!m_finishTransition) {
        // A hidden bar sits just above the top edge, out of sight: a 44-point bar goes to y = -44.
        m_bar->setFrame(QRectF(area.left(), m_barHidden ? area.top() - barHeight : area.top(), area.width(), barHeight));
        if (ViewController* top = topViewController()) {
            // The stack may have been set before this view loaded.
            if (top->view()->superview() != view().get())
                view()->insertSubviewBelow(top->view(), m_bar.get());
            top->view()->setFrame(contentFrame(top));
        }
    }
    // Inserted views go below the bar; this keeps it above anything added in other ways.
    view()->bringSubviewToFront(m_bar.get());
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated)
{
    // An unchanged state does nothing. Before the view loads, only the flag changes, and
    // layoutContent places the bar at the first layout.
    if (hidden == m_barHidden)
        return;
    m_barHidden = hidden;
    if (!isViewLoaded())
        return;
    const QRectF area = view()->bounds();
    const double barHeight = m_bar->sizeThatFits(area.size()).height();
    // Moves the bar in or out and resizes the top view, whose content frame already follows the
    // m_barHidden value set above.
    const auto apply = [&] {
        m_bar->setFrame(QRectF(area.left(), hidden ? area.top() - barHeight : area.top(), area.width(), barHeight));
        // A top controller whose view has not loaded is left to layoutContent.
        if (ViewController* top = topViewController(); top && top->isViewLoaded())
            top->view()->setFrame(contentFrame(top));
    };
    if (animated)
        animate(barDuration, apply);
    else
        apply();
}

void NavigationController::finishTransition()
{
    // The closure is taken out before it runs, so a call from inside it, or from the slide's
    // completion, finds nothing to finish; it runs at most once.
    if (auto finish = std::exchange(m_finishTransition, nullptr)) {
        const auto keep = weak_from_this().lock();   // the finish may drop the last other reference
        // Jump a running slide to its end.
        for (const auto& child : childViewControllers()) {
            if (child->isViewLoaded())
                child->view()->removeAllAnimations();
        }
        finish();
    }
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    // A null controller, or one already in the stack, is ignored, so a controller appears in the
    // stack at most once.
    if (!controller)
        return;
    auto stack = viewControllers();
    if (std::find(stack.begin(), stack.end(), controller) != stack.end())
        return;
    stack.push_back(std::move(controller));
    transition(std::move(stack), animated, true);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    auto stack = viewControllers();
    // The root is never popped: with one controller or none, nothing happens and the answer is
    // null.
    if (stack.size() < 2)
        return nullptr;
    auto popped = stack.back();
    stack.pop_back();
    transition(std::move(stack), animated, false);
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    const auto& stack = viewControllers();
    // An empty stack gives an empty list; when only the root is left, popToViewController also
    // returns an empty list.
    return stack.empty() ? std::vector<std::shared_ptr<ViewController>>{} : popToViewController(stack.front().get(), animated);
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const ViewController* controller,
                                                                                     bool animated)
{
    auto stack = viewControllers();
    auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& c) { return c.get() == controller; });
    // A controller that is not in the stack, or is already the top, pops nothing.
    if (it == stack.end() || it + 1 == stack.end())
        return {};
    // Popped controllers come back in stack order: popping A, B, C, D to B returns C, D and leaves
    // A, B.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack.end());
    stack.erase(it + 1, stack.end());
    transition(std::move(stack), animated, false);
    return popped;
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated)
{
    const auto& stack = viewControllers();
    // The move is backward only when the new top is already in the current stack, as when A, B, C
    // is replaced by A, B. An empty list or an empty stack counts as forward and short-circuits
    // before back() is read on an empty vector.
    const bool forward = controllers.empty() || stack.empty()
        || std::find(stack.begin(), stack.end(), controllers.back()) == stack.end();
    transition(std::move(controllers), animated, forward);
}

// The new stack takes effect at once; controllers leaving it stay children until the slide ends. The new
// top's view comes in from the right when going forward (from the left going back) while the old top's goes,
// the bar shows the new stack's items, and when this controller is on screen the old and new top hear their
// appearance callbacks around the slide.
void NavigationController::transition(std::vector<std::shared_ptr<ViewController>> stack, bool animated, bool forward)
{
    // A slide still running is cut to its end first, so its callbacks and child moves complete
    // before the stack changes again.
    finishTransition();
    // Keeps this controller alive to the end of the method, even if a callback below drops the
    // caller's last reference.
    const auto keep = std::static_pointer_cast<NavigationController>(shared_from_this());
    const std::shared_ptr<ViewController> oldTop = m_stack.empty() ? nullptr : m_stack.back();
    const std::shared_ptr<ViewController> newTop = stack.empty() ? nullptr : stack.back();
    const bool changesTop = oldTop != newTop;
    const bool visible = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
    // A slide needs both an old and a new top, a loaded view and a controller on screen; otherwise
    // everything finishes at once.
    animated = animated && changesTop && isViewLoaded() && visible && oldTop && newTop;

    std::vector<std::shared_ptr<ViewController>> leaving, arriving;
    // Leaving controllers stay children until the finish removes them. Arriving ones are added
    // now, but they are told they moved in only at the finish.
    for (const auto& controller : m_stack) {
        if (std::find(stack.begin(), stack.end(), controller) == stack.end())
            leaving.push_back(controller);
    }
    for (const auto& controller : stack) {
        if (controller->parentViewController() != this) {
            arriving.push_back(controller);
            addChildViewController(controller);
        }
    }
    m_stack = std::move(stack);
    std::vector<std::shared_ptr<NavigationItem>> items;
    for (const auto& controller : m_stack)
        items.emplace_back(controller, &controller->navigationItem());
    m_bar->setItems(std::move(items), animated);

    if (changesTop && newTop) {
        if (auto delegate = m_delegate.lock())
            delegate->willShowViewController(*this, *newTop, animated);
    }
    if (changesTop && isViewLoaded()) {
        if (newTop) {
            const QRectF frame = contentFrame(newTop.get());
            Transaction transaction;
            // Actions are turned off so placing the incoming view does not animate. The view
            // starts one width to the right going forward, or to the left going back: at 320 wide,
            // x = 320 or x = -320.
            transaction.setDisableActions(true);
            newTop->view()->setFrame(animated ? frame.translated(forward ? frame.width() : -frame.width(), 0) : frame);
            const bool oldShown = oldTop && oldTop->isViewLoaded() && oldTop->view()->superview() == view().get();
            // Going back, the new top goes below the old one so the old view slides off over it;
            // otherwise the new top goes just below the bar.
            view()->insertSubviewBelow(newTop->view(), !forward && oldShown ? oldTop->view().get() : m_bar.get());
        }
        // Appearance callbacks begin only while this controller is on screen: the old top
        // disappears and the new one appears.
        if (visible) {
            if (oldTop)
                oldTop->beginAppearanceTransition(false, animated);
            if (newTop)
                newTop->beginAppearanceTransition(true, animated);
        }
    }

    // Kept by this controller and run only by its finishTransition(): it refers to the controller without owning it.
    NavigationController* const self = this;
    // The finish removes the old top's view, ends appearance, detaches leaving controllers,
    // completes arriving ones and tells the delegate. Its last step asks for layout, which places
    // the new top because layoutContent then sees no pending finish.
    m_finishTransition = [self, oldTop, newTop, leaving, arriving, changesTop, visible, animated] {
        if (changesTop && oldTop && oldTop->isViewLoaded())
            oldTop->view()->removeFromSuperview();
        if (changesTop && visible) {
            if (oldTop)
                oldTop->endAppearanceTransition();
            if (newTop)
                newTop->endAppearanceTransition();
        }
        for (const auto& controller : leaving)
            controller->removeFromParentViewController();
        for (const auto& controller : arriving)
            controller->didMoveToParentViewController(self);
        if (changesTop && newTop) {
            if (auto delegate = self->m_delegate.lock())
                delegate->didShowViewController(*self, *newTop, animated);
        }
        if (self->isViewLoaded())
            self->view()->setNeedsLayout();
    };
    if (!animated) {
        // Without a slide, the finish runs right away, inside this call.
        finishTransition();
        return;
    }
    // Touches wait until the slide ends: a quick second tap would land on whatever screen passes under the finger
    // (a double tap on a bar button would also tap the button of the screen sliding in at the same place).
    const bool interactive = view()->isUserInteractionEnabled();
    view()->setUserInteractionEnabled(false);
    // Wraps the finish so the view's earlier interaction state comes back after the rest has run.
    m_finishTransition = [self, interactive, finish = std::move(m_finishTransition)] {
        finish();
        if (self->isViewLoaded())
            self->view()->setUserInteractionEnabled(interactive);
    };
    const QRectF frame = contentFrame(newTop.get());
    const QRectF oldFrame = contentFrame(oldTop.get());
    std::weak_ptr<NavigationController> weak = keep;
    // Each animated transition gets a number. A completion whose number is no longer current
    // belongs to a slide that a later transition has already finished, so it does nothing.
    const int count = ++m_transitionCount;
    // The old top slides out the opposite way: going forward to x = -320 for a 320-wide frame,
    // going back to x = 320.
    animate(transitionDuration, [&] {
        newTop->view()->setFrame(frame);
        oldTop->view()->setFrame(oldFrame.translated(forward ? -oldFrame.width() : oldFrame.width(), 0));
    }, [weak, count](bool) {
        auto controller = weak.lock();
        if (controller && controller->m_transitionCount == count)
            controller->finishTransition();
    });
}

}
