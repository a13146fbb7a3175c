#pragma once

#include "platform/base/LifeCycle.h"

#include <QObject>

#include <memory>

class QSocketNotifier;
class QWindow;

namespace services {

// Drives a LifeCycle from the desktop: focus out and in resign and activate, minimising enters the background,
// restoring returns to the foreground, closing the last window, SIGTERM or SIGINT (Ctrl+C in a terminal) ends the
// program (resign, background, terminate, with its saves, then the event loop quits), SIGUSR1 is a memory warning.
class QtLifeCycleDriver final : public QObject {
    Q_OBJECT
public:
    explicit QtLifeCycleDriver(base::LifeCycle& lifeCycle, QObject* parent = nullptr);
    ~QtLifeCycleDriver() override;

    // Follows the state of this window (minimised or not) from now on.
    void watchWindow(QWindow* window);

    // Installs the SIGTERM, SIGINT and SIGUSR1 handlers until this driver goes away, when the handlers before them come
    // back; a call while another driver has them installed does nothing.
    void installSignalHandlers();

    // Terminates the life cycle and quits the event loop.
    void terminateAndQuit();

private:
    void applicationStateChanged(Qt::ApplicationState state);
    void windowStateChanged(Qt::WindowStates state);
    void signalArrived();

    base::LifeCycle& m_lifeCycle;
    QSocketNotifier* m_signalNotifier = nullptr;
    bool m_minimised = false;
};

}
