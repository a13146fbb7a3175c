/*
 * Drives the handler through the application states: each public method checks m_state, returns
 * early when the move does not apply, and otherwise sets the new state before it calls the
 * handler, so a handler that reads state() already sees the new one. becomeActive, enterBackground
 * and terminate chain the smaller steps to keep the platform's order.
 */
#include "platform/base/LifeCycle.h"

namespace base {

// Passing through Inactive lets becomeActive, which refuses Launching, run, so one launch ends
// Active after two handler calls.
void LifeCycle::launch()
{
    if (m_state != ApplicationState::Launching)
        return;
    m_state = ApplicationState::Inactive;
    call([](LifeCycleHandler& h) { h.applicationDidFinishLaunching(); });
    becomeActive();
}

void LifeCycle::resignActive()
{
    if (m_state != ApplicationState::Active)
        return;
    m_state = ApplicationState::Inactive;
    call([](LifeCycleHandler& h) { h.applicationWillResignActive(); });
}

void LifeCycle::becomeActive()
{
    // Launching is refused so nothing becomes active before launch(), and Terminated is final.
    if (m_state == ApplicationState::Active || m_state == ApplicationState::Terminated
        || m_state == ApplicationState::Launching)
        return;
    if (m_state == ApplicationState::Background) {
        m_state = ApplicationState::Inactive;
        call([](LifeCycleHandler& h) { h.applicationWillEnterForeground(); });
    }
    m_state = ApplicationState::Active;
    call([](LifeCycleHandler& h) { h.applicationDidBecomeActive(); });
}

void LifeCycle::enterBackground()
{
    if (m_state == ApplicationState::Background || m_state == ApplicationState::Terminated
        || m_state == ApplicationState::Launching)
        return;
    // resignActive acts only when Active, so from Inactive only didEnterBackground is called.
    resignActive();
    m_state = ApplicationState::Background;
    call([](LifeCycleHandler& h) { h.applicationDidEnterBackground(); });
}

void LifeCycle::terminate()
{
    if (m_state == ApplicationState::Terminated)
        return;
    // From Launching the handler gets only willTerminate; from Active it gets willResignActive,
    // didEnterBackground, then willTerminate.
    if (m_state != ApplicationState::Launching)
        enterBackground();
    m_state = ApplicationState::Terminated;
    call([](LifeCycleHandler& h) { h.applicationWillTerminate(); });
}

void LifeCycle::memoryWarning()
{
    // Warnings reach the handler in every state but Terminated, including Launching.
    if (m_state == ApplicationState::Terminated)
        return;
    call([](LifeCycleHandler& h) { h.applicationDidReceiveMemoryWarning(); });
}

}
