#pragma once

#include <functional>
#include <memory>

namespace kit {

class Alert;
class View;

// Puts alerts and action sheets on the screen and takes them away. The standard presenter draws them over the
// key window, one at a time in the order shown, and calls Alert::clickButtonAtIndex when a button is tapped (or
// Escape or Return picks one: the keys go to the alert on top, never to the screen beneath it);
// tests install a presenter of their own that answers alerts by calling that themselves.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;

    // inView is where an action sheet was asked to show (nullptr: the key window).
    virtual void present(std::shared_ptr<Alert> alert, View* inView) = 0;
    // The alert was clicked or dismissed in code; done runs once it is off the screen.
    virtual void dismiss(std::shared_ptr<Alert> alert, bool animated, std::function<void()> done) = 0;

    static AlertPresenter& shared();
    // nullptr restores the standard presenter.
    static void setShared(std::shared_ptr<AlertPresenter> presenter);
};

}
