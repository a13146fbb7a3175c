#pragma once

#include "platform/kit/NavigationBar.h"
#include "platform/kit/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace kit {

class NavigationController;

// Told when a navigation controller brings a controller to the top; every method is optional.
class NavigationControllerDelegate {
public:
    virtual ~NavigationControllerDelegate() = default;
    virtual void willShowViewController(NavigationController&, ViewController&, bool animated) { (void)animated; }
    virtual void didShowViewController(NavigationController&, ViewController&, bool animated) { (void)animated; }
};

// A stack of controllers under a navigation bar: the top one's view fills the space below the bar. Pushing
// slides the new view in from the right, popping slides it back out; the bar's back button pops. Only the top
// controller appears and disappears with the navigation controller.
class NavigationController : public ViewController {
public:
    // A bar of the caller's (a subclass with its own height or look) may replace the standard one.
    static std::shared_ptr<NavigationController> make(std::shared_ptr<ViewController> root = nullptr,
                                                      std::shared_ptr<NavigationBar> bar = nullptr);

    static constexpr double transitionDuration = 0.35;
    static constexpr double barDuration = 0.2;

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated);
    ViewController* topViewController() const;
    // The top controller, or what it presents.
    ViewController* visibleViewController() const;

    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // The popped controller; nothing when only the root is left.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* controller, bool animated);

    NavigationBar& navigationBar() const { return *m_bar; }
    bool isNavigationBarHidden() const { return m_barHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    void setDelegate(std::weak_ptr<NavigationControllerDelegate> delegate) { m_delegate = std::move(delegate); }

protected:
    explicit NavigationController(std::shared_ptr<NavigationBar> bar);

    void loadView() override;
    std::vector<ViewController*> appearanceChildren() const override;

private:
    class ContainerView;

    // Where a controller's view lies: below the bar, or under it for one that asks when the bar is translucent.
    QRectF contentFrame(const ViewController* controller) const;
    void layoutContent();
    // Moves from the current top to the given stack; the top changes with a slide when animated.
    void transition(std::vector<std::shared_ptr<ViewController>> stack, bool animated, bool forward);
    void finishTransition();

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<NavigationBar> m_bar;
    bool m_barHidden = false;
    std::function<void()> m_finishTransition;
    int m_transitionCount = 0;
    std::weak_ptr<NavigationControllerDelegate> m_delegate;
};

}
