#pragma once

#include <memory>

namespace base {

// What the application is doing, as the platform sees it.
enum class ApplicationState { Launching, Active, Inactive, Background, Terminated };

// The application's side of the life cycle; every call arrives on the main thread.
class LifeCycleHandler {
public:
    virtual ~LifeCycleHandler() = default;
    virtual void applicationDidFinishLaunching() {}
    virtual void applicationWillEnterForeground() {}
    virtual void applicationDidBecomeActive() {}
    virtual void applicationWillResignActive() {}
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillTerminate() {}
    virtual void applicationDidReceiveMemoryWarning() {}
};

// Turns wishes ("be active", "go to the background", "end") into the handler's calls in the platform's order:
// a move to the background resigns first, a return from it enters the foreground before it becomes active, and
// the end resigns and enters the background first. Drivers (the Qt window driver, tests) only state what
// happened; a wish that is already met calls nothing.
class LifeCycle {
public:
    explicit LifeCycle(std::weak_ptr<LifeCycleHandler> handler) : m_handler(std::move(handler)) {}

    ApplicationState state() const { return m_state; }

    // Launching: didFinishLaunching then didBecomeActive.
    void launch();
    // Focus lost: willResignActive.
    void resignActive();
    // Focus back, or back from the background (willEnterForeground first).
    void becomeActive();
    // Minimised: willResignActive when active, then didEnterBackground.
    void enterBackground();
    // Window closed, SIGTERM or SIGINT: resign and background as needed, then willTerminate. Nothing runs afterwards.
    void terminate();
    void memoryWarning();

private:
    template<class Fn>
    void call(Fn&& fn)
    {
        if (auto handler = m_handler.lock())
            fn(*handler);
    }

    std::weak_ptr<LifeCycleHandler> m_handler;
    ApplicationState m_state = ApplicationState::Launching;
};

}
