#include "platform/services/QtLifeCycleDriver.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QWindow>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace services {
namespace {

Q_LOGGING_CATEGORY(lcLifeCycleDriver, "kelmora.services.lifecycle")

// The self-pipe the signal handlers write to: made once and kept for the life of the process, so that a handler
// running on another thread while a driver goes away never writes to a descriptor already reused elsewhere.
int g_signalPipe[2] = {-1, -1};
// The driver whose handlers are installed (main thread only), and the handlers they replaced.
QtLifeCycleDriver* g_signalOwner = nullptr;
struct sigaction g_previousTerm {};
struct sigaction g_previousInt {};
struct sigaction g_previousUsr1 {};

void onSignal(int number)
{
    const char byte = char(number);
    if (g_signalPipe[1] >= 0)
        (void)::write(g_signalPipe[1], &byte, 1);
}

}

QtLifeCycleDriver::QtLifeCycleDriver(base::LifeCycle& lifeCycle, QObject* parent)
    : QObject(parent)
    , m_lifeCycle(lifeCycle)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &QtLifeCycleDriver::applicationStateChanged);
    qGuiApp->setQuitOnLastWindowClosed(false);
    connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, &QtLifeCycleDriver::terminateAndQuit);
}

QtLifeCycleDriver::~QtLifeCycleDriver()
{
    // A signal after this driver is gone is no longer swallowed by a pipe nobody reads: the handlers before it
    // come back, and a later driver can install its own.
    if (g_signalOwner != this)
        return;
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    ::sigaction(SIGINT, &g_previousInt, nullptr);
    ::sigaction(SIGUSR1, &g_previousUsr1, nullptr);
    g_signalOwner = nullptr;
}

void QtLifeCycleDriver::watchWindow(QWindow* window)
{
    connect(window, &QWindow::windowStateChanged, this, &QtLifeCycleDriver::windowStateChanged);
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            terminateAndQuit();
    });
}

void QtLifeCycleDriver::installSignalHandlers()
{
    if (g_signalOwner)
        return;
    if (g_signalPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0) {
        qCWarning(lcLifeCycleDriver) << "no pipe for SIGTERM, SIGINT and SIGUSR1, they keep their default:" << std::strerror(errno);
        return;
    }
    g_signalOwner = this;
    m_signalNotifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(m_signalNotifier, &QSocketNotifier::activated, this, &QtLifeCycleDriver::signalArrived);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &g_previousTerm);
    ::sigaction(SIGINT, &action, &g_previousInt);
    ::sigaction(SIGUSR1, &action, &g_previousUsr1);
}

void QtLifeCycleDriver::terminateAndQuit()
{
    if (m_lifeCycle.state() == base::ApplicationState::Terminated)
        return;
    m_lifeCycle.terminate();
    QCoreApplication::quit();
}

void QtLifeCycleDriver::applicationStateChanged(Qt::ApplicationState state)
{
    if (m_minimised)
        return;
    if (state == Qt::ApplicationActive)
        m_lifeCycle.becomeActive();
    else if (state == Qt::ApplicationInactive)
        m_lifeCycle.resignActive();
    else
        m_lifeCycle.enterBackground();
}

void QtLifeCycleDriver::windowStateChanged(Qt::WindowStates state)
{
    const bool minimised = state.testFlag(Qt::WindowMinimized);
    if (minimised == m_minimised)
        return;
    m_minimised = minimised;
    if (minimised)
        m_lifeCycle.enterBackground();
    else
        m_lifeCycle.becomeActive();
}

void QtLifeCycleDriver::signalArrived()
{
    char byte = 0;
    if (::read(g_signalPipe[0], &byte, 1) != 1)
        return;
    if (byte == SIGUSR1)
        m_lifeCycle.memoryWarning();
    else if (byte == SIGTERM || byte == SIGINT)
        terminateAndQuit();
}

}
