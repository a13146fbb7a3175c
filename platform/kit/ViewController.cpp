/*
 * Runs a controller's life: the view loads lazily, children attach and detach, and appearance
 * transitions pass down to the children whose views lie in this view. Modal presentation goes
 * through the outermost ancestor, which holds `m_presented`, while the presented controller points
 * back through `m_presenting`. Presenting and dismissing both send the will-callbacks at once,
 * slide the view with `animate`, and end the appearance transitions and the touch wait in a
 * finishing call. While a dismissal slides, `m_dismissing` is set, so a second dismissal only
 * queues its completion.
 */
#include "platform/kit/ViewController.h"

#include "platform/kit/Animation.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/NavigationItem.h"
#include "platform/kit/Window.h"

#include <QLoggingCategory>

namespace kit {

namespace {

Q_LOGGING_CATEGORY(lcController, "kelmora.kit.controller")

}

std::shared_ptr<ViewController> ViewController::make()
{
    return std::shared_ptr<ViewController>(new ViewController());
}

ViewController::~ViewController()
{
    // Children and the presented controller hold raw pointers back to this one; they are cleared
    // so those pointers do not dangle once it is gone.
    for (const auto& child : m_children)
        child->m_parent = nullptr;
    if (m_presented && m_presented->m_presenting == this)
        m_presented->m_presenting = nullptr;
}

const std::shared_ptr<View>& ViewController::view()
{
    if (!m_view) {
        // `loadView` may leave `m_view` empty, so an empty view fills in; `viewDidLoad` then runs
        // once per load, always with a view present.
        loadView();
        if (!m_view) {
            qCWarning(lcController) << "loadView made no view; using an empty one";
            m_view = View::make(QRectF(0, 0, 320, 480));
        }
        viewDidLoad();
    }
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    m_view = std::move(view);
}

void ViewController::loadView()
{
    m_view = View::make(QRectF(0, 0, 320, 480));
    m_view->setBackgroundColor(Qt::white);
}

const NibOwnerClass<ViewController>& ViewController::nibOwnerClass()
{
    // Built once; the outlet binds "view" to `m_view`, so a nib load sets the controller's view.
    static const NibOwnerClass<ViewController> table =
        NibOwnerClass<ViewController>(QStringLiteral("ViewController")).outlet(QStringLiteral("view"), &ViewController::m_view);
    return table;
}

void ViewController::setTitle(const QString& title)
{
    m_title = title;
    // `navigationItem()` creates the item on first use, already carrying the title just stored.
    navigationItem().setTitle(title);
}

NavigationItem& ViewController::navigationItem()
{
    if (!m_navigationItem)
        m_navigationItem = NavigationItem::make(m_title);
    return *m_navigationItem;
}

const ViewController* ViewController::outermost() const
{
    const ViewController* controller = this;
    // Walks the raw parent pointers up to the root; a parent's destructor clears them in its
    // children.
    while (controller->m_parent)
        controller = controller->m_parent;
    return controller;
}

ViewController* ViewController::outermost()
{
    return const_cast<ViewController*>(std::as_const(*this).outermost());
}

NavigationController* ViewController::navigationController() const
{
    for (const ViewController* c = this; c; c = c->m_parent) {
        if (auto* navigation = dynamic_cast<const NavigationController*>(c))
            return const_cast<NavigationController*>(navigation);
    }
    return nullptr;
}

void ViewController::addChildViewController(std::shared_ptr<ViewController> child)
{
    // Null, self and an existing child are ignored, so a child is never listed twice under one
    // parent.
    if (!child || child.get() == this || child->m_parent == this)
        return;
    // A child moving from another parent leaves it first, so the old list drops it and it
    // disappears if it was showing.
    if (child->m_parent)
        child->removeFromParentViewController();
    child->willMoveToParentViewController(this);
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void ViewController::removeFromParentViewController()
{
    ViewController* parent = m_parent;
    if (!parent)
        return;
    // `erase_if` below may drop the last owner of this controller; `keep` holds it alive through
    // `didMoveToParentViewController`.
    auto keep = shared_from_this();
    // A showing child runs a whole unanimated disappearance before it leaves.
    if (m_appearance == Appearance::Appeared) {
        beginAppearanceTransition(false, false);
        endAppearanceTransition();
    }
    std::erase_if(parent->m_children, [this](const auto& c) { return c.get() == this; });
    m_parent = nullptr;
    didMoveToParentViewController(nullptr);
}

void ViewController::willMoveToParentViewController(ViewController*)
{
}

void ViewController::didMoveToParentViewController(ViewController* parent)
{
    // Appearance follows only when the child's view already lies in the parent's view, so the
    // caller adds the view before this call.
    if (!parent || !isViewLoaded() || !parent->isViewLoaded() || !m_view->isDescendantOf(parent->m_view.get()))
        return;
    if (parent->m_appearance == Appearance::Appeared) {
        beginAppearanceTransition(true, false);
        endAppearanceTransition();
    } else if (parent->m_appearance == Appearance::Appearing) {
        // A child added while its parent slides in appears with it: the parent's end of the transition ends the
        // child's too, or the child would show on screen without ever having appeared.
        beginAppearanceTransition(true, parent->m_appearanceAnimated);
    }
}

std::vector<ViewController*> ViewController::appearanceChildren() const
{
    std::vector<ViewController*> children;
    for (const auto& child : m_children) {
        // Only children whose views are loaded and inside this controller's view take part in its
        // transitions.
        if (child->isViewLoaded() && m_view && child->m_view->isDescendantOf(m_view.get()))
            children.push_back(child.get());
    }
    return children;
}

void ViewController::beginAppearanceTransition(bool appearing, bool animated)
{
    // The life-cycle callbacks may release the last owner.
    auto keep = shared_from_this();
    if (appearing) {
        // A repeated begin in the same direction is ignored, while a begin in the opposite
        // direction reverses a running transition.
        if (m_appearance == Appearance::Appeared || m_appearance == Appearance::Appearing)
            return;
        // Loads the view, so `viewWillAppear` always sees one.
        view();
        m_appearance = Appearance::Appearing;
        m_appearanceAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearance == Appearance::Disappeared || m_appearance == Appearance::Disappearing)
            return;
        m_appearance = Appearance::Disappearing;
        m_appearanceAnimated = animated;
        viewWillDisappear(animated);
    }
    // Children begin after this controller's own will-callback, so a parent always hears it before
    // its children.
    for (ViewController* child : appearanceChildren())
        child->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition()
{
    auto keep = shared_from_this();
    if (m_appearance == Appearance::Appearing) {
        m_appearance = Appearance::Appeared;
        viewDidAppear(m_appearanceAnimated);
    } else if (m_appearance == Appearance::Disappearing) {
        m_appearance = Appearance::Disappeared;
        viewDidDisappear(m_appearanceAnimated);
    } else {
        // An end with no transition running does nothing; the parent's end of a transition
        // therefore also ends a child that began with it.
        return;
    }
    for (ViewController* child : appearanceChildren())
        child->endAppearanceTransition();
}

namespace {

// Touches on a presented screen and the screen it covers wait while it slides (a second click on the button that
// dismissed it would land on the screen uncovered beneath); views above both, an alert or a card shown meanwhile,
// take theirs. The returned call ends the wait.
std::function<void()> ignoreTouchesDuringSlide(Window* window, bool animated, const View* presented, const View* covered)
{
    // Without a window or an animation there is no slide, so the returned call does nothing.
    if (!window || !animated)
        return [] {};
    const std::vector<const View*> sliding{presented, covered};
    window->beginIgnoringTouches(sliding);
    // The window is held weakly, so a pending end does not keep it alive; the same pair of views
    // is passed back to end the wait.
    return [weak = std::weak_ptr<View>(window->shared_from_this()), sliding] {
        if (auto view = weak.lock())
            static_cast<Window&>(*view).endIgnoringTouches(sliding);
    };
}

}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                                           std::function<void()> completion)
{
    if (!controller)
        return;
    ViewController* host = outermost();
    if (host->m_presented) {
        qCWarning(lcController) << "a controller already presents another one; the presentation is refused";
        return;
    }
    Window* window = host->isViewLoaded() ? host->m_view->window() : nullptr;
    if (!window) {
        qCWarning(lcController) << "a controller whose view is not in a window cannot present; the presentation is refused";
        return;
    }
    // Keeps the presenter alive until the finishing call runs.
    auto hostKeep = host->shared_from_this();
    host->m_presented = controller;
    controller->m_presenting = host;
    const auto& view = controller->view();
    const QRectF bounds = window->bounds();
    {
        Transaction transaction;
        transaction.setDisableActions(true);
        // Actions are off, so the view jumps to its start: with window bounds 320×480, an animated
        // presentation starts at y = 480, just below the window.
        view->setFrame(animated ? bounds.translated(0, bounds.height()) : bounds);
    }
    window->insertSubviewAbove(view, host->m_view.get());
    // Runs the leaving controller's will-disappear before the arriving one's will-appear, as the
    // life-cycle order requires.
    host->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);
    const auto touchesWait = ignoreTouchesDuringSlide(window, animated, view.get(), host->m_view.get());
    auto finish = [hostKeep, controller, touchesWait, completion = std::move(completion)](bool) {
        touchesWait();
        // The presenter's view leaves the window while it is covered (not when a dismissal already uncovers it).
        if (hostKeep->m_presented == controller && !hostKeep->m_dismissing)
            hostKeep->m_view->removeFromSuperview();
        hostKeep->endAppearanceTransition();
        controller->endAppearanceTransition();
        if (completion)
            completion();
    };
    if (!animated) {
        // Without animation everything finishes before this call returns, completion included.
        finish(true);
        return;
    }
    animate(presentationDuration, [&] { view->setFrame(bounds); }, std::move(finish));
}

void ViewController::dismissViewController(bool animated, std::function<void()> completion)
{
    ViewController* host = outermost();
    // Called on the presented controller, which presents nothing itself, the call dismisses from
    // the controller that presented it.
    if (!host->m_presented)
        host = host->m_presenting;
    if (!host || !host->m_presented)
        return;
    // A second dismissal while the first slides (Cancel clicked twice) only waits for it to end.
    if (host->m_dismissing) {
        if (completion)
            host->m_dismissCompletions.push_back(std::move(completion));
        return;
    }
    auto hostKeep = host->shared_from_this();
    auto presented = host->m_presented;
    host->m_dismissing = true;
    if (completion)
        host->m_dismissCompletions.push_back(std::move(completion));
    // Presentations stacked above the one being dismissed go with it, at once.
    if (presented->m_presented)
        presented->dismissViewController(false);
    Window* window = presented->isViewLoaded() ? presented->m_view->window() : nullptr;
    if (window) {
        Transaction transaction;
        transaction.setDisableActions(true);
        // The presenter's view left the window while covered; it comes back at full size beneath
        // the presented view, so the slide uncovers it.
        host->m_view->setFrame(window->bounds());
        window->insertSubviewBelow(host->m_view, presented->m_view.get());
    }
    presented->beginAppearanceTransition(false, animated);
    host->beginAppearanceTransition(true, animated);
    const auto touchesWait = ignoreTouchesDuringSlide(window, animated, presented->m_view.get(), host->m_view.get());
    auto finish = [hostKeep, presented, touchesWait](bool) {
        touchesWait();
        presented->m_view->removeFromSuperview();
        // The presentation state is reset before the callbacks, so a completion may present or
        // dismiss again.
        hostKeep->m_presented.reset();
        hostKeep->m_dismissing = false;
        presented->m_presenting = nullptr;
        presented->endAppearanceTransition();
        hostKeep->endAppearanceTransition();
        // The list is emptied before the calls, so any dismissal a completion asks for gathers its
        // completions afresh.
        for (const auto& completion : std::exchange(hostKeep->m_dismissCompletions, {}))
            completion();
    };
    // Without a window nothing can slide, so the dismissal ends at once.
    if (!animated || !window) {
        finish(true);
        return;
    }
    const QRectF bounds = window->bounds();
    // Slides the presented view down by one window height, off the bottom edge.
    animate(presentationDuration, [&] { presented->m_view->setFrame(bounds.translated(0, bounds.height())); }, std::move(finish));
}

}
