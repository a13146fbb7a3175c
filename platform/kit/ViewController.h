#pragma once

#include "platform/kit/Nib.h"
#include "platform/kit/View.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kit {

class NavigationController;
class NavigationItem;

// Owns one screen's view and answers its life cycle: the view loads on first use (loadView, then viewDidLoad),
// and the controller hears will/did appear and will/did disappear as containers, presentations and the window
// show and hide it. A transition always runs in this order: the leaving controller's will-disappear, the
// arriving one's will-appear, then the leaving one's did-disappear and the arriving one's did-appear. A
// controller may hold children (a navigation controller's stack) and present another controller over the
// whole window, modally.
class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    static std::shared_ptr<ViewController> make();
    virtual ~ViewController();

    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    // The view, loaded on first use.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return bool(m_view); }
    void setView(std::shared_ptr<View> view);

    // Also the navigation item's title.
    const QString& title() const { return m_title; }
    void setTitle(const QString& title);
    NavigationItem& navigationItem();

    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    Appearance appearance() const { return m_appearance; }
    bool isVisible() const { return m_appearance == Appearance::Appeared; }

    ViewController* parentViewController() const { return m_parent; }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    // The child hears willMoveToParentViewController(this); the caller adds its view and then calls
    // child->didMoveToParentViewController(this).
    void addChildViewController(std::shared_ptr<ViewController> child);
    // Leaves the parent (disappearing first when it shows) and hears didMoveToParentViewController(nullptr).
    void removeFromParentViewController();
    // A subclass that overrides these calls the base: a child added to a controller on screen appears here.
    virtual void willMoveToParentViewController(ViewController* parent);
    virtual void didMoveToParentViewController(ViewController* parent);

    // The nearest navigation controller among this controller and its ancestors.
    NavigationController* navigationController() const;
    // Under a translucent navigation bar this controller's view takes the whole area, the bar lying over its top;
    // otherwise (the default) the view starts below the bar.
    bool extendsUnderTranslucentBar() const { return m_extendsUnderTranslucentBar; }
    void setExtendsUnderTranslucentBar(bool extends) { m_extendsUnderTranslucentBar = extends; }

    static constexpr double presentationDuration = 0.4;

    // Shows controller over the whole window, sliding up when animated; completion runs once it shows. The
    // controller presents from its outermost ancestor, which may present one controller at a time.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated,
                               std::function<void()> completion = {});
    // Dismisses the controller this one presents or, when it presents none, the presentation it belongs to.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    ViewController* presentedViewController() const { return outermost()->m_presented.get(); }
    // The controller that presented this one (or one of its ancestors).
    ViewController* presentingViewController() const { return outermost()->m_presenting; }

    // Containers bracket a change of visibility with these; each runs at most once per change and is passed
    // on to the children that show with this controller.
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();

protected:
    ViewController() = default;

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    // The children that appear and disappear with this controller: by default those whose views lie in its view.
    virtual std::vector<ViewController*> appearanceChildren() const;

    // The outlet "view" for the nib of a subclass's screen; a subclass's owner table inherits it.
    static const NibOwnerClass<ViewController>& nibOwnerClass();
    // Loads the nib as this controller's view (from loadView); false with the reason when it does not load.
    template<class Owner>
    bool loadViewFromNib(const QString& name, const NibOwnerClass<Owner>& ownerClass, QString* error = nullptr)
    {
        const NibResult result = Nib::load(name, std::static_pointer_cast<Owner>(shared_from_this()), ownerClass);
        if (!result.ok() || !m_view) {
            if (error)
                *error = result.ok() ? QStringLiteral("%1 has no view outlet").arg(name) : result.error;
            return false;
        }
        return true;
    }

private:
    const ViewController* outermost() const;
    ViewController* outermost();

    std::shared_ptr<View> m_view;
    QString m_title;
    std::shared_ptr<NavigationItem> m_navigationItem;
    Appearance m_appearance = Appearance::Disappeared;
    bool m_appearanceAnimated = false;
    ViewController* m_parent = nullptr;
    std::vector<std::shared_ptr<ViewController>> m_children;
    std::shared_ptr<ViewController> m_presented;
    ViewController* m_presenting = nullptr;
    bool m_dismissing = false;                                // the presented controller slides away
    std::vector<std::function<void()>> m_dismissCompletions;  // of every dismissal asked for meanwhile
    bool m_extendsUnderTranslucentBar = false;
};

}
