/*
 * Runs a private Xvfb server and drives it with synthetic pointer and key input through XTest,
 * reading the whole screen back as an image. start launches Xvfb, learns the display number it
 * prints and opens the connection held in m_display, which every other method uses. stop closes
 * that connection before ending the server, and the destructor calls stop. Clicks, drags and
 * strokes build on move, press and release, and each event is pushed out with XSync. Waits use
 * pause, which keeps handling this process's Qt events while time passes.
 */
#include "tests/road/XScreen.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

XScreen::XScreen(QSize size) : m_size(size) {}

XScreen::~XScreen()
{
    stop();
}

bool XScreen::start(double timeoutSeconds)
{
    // Calling stop first means a repeated start replaces the previous server and connection.
    stop();
    // Xvfb takes a display number nobody holds itself (its lock file decides) and writes it to its standard
    // output once it accepts connections, so programs started at the same time never pick the same display.
    m_server = std::make_unique<QProcess>();
    m_server->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                             QStringLiteral("0"),
                                             QStringLiteral("%1x%2x24").arg(m_size.width()).arg(m_size.height()),
                                             QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
    if (!m_server->waitForStarted(int(timeoutSeconds * 1000)))
        return false;
    QByteArray announced;
    // The number can arrive in pieces, so output accumulates until a newline or until Xvfb exits;
    // a partial or empty text then fails toInt below.
    pollUntil([&] {
        announced += m_server->readAllStandardOutput();
        return announced.contains('\n') || m_server->state() == QProcess::NotRunning;
    }, timeoutSeconds, 20);
    bool ok = false;
    // For example, "93\n" trims to 93, which gives the name ":93".
    const int number = announced.trimmed().toInt(&ok);
    if (!ok)
        return false;
    m_name = QStringLiteral(":%1").arg(number);
    m_display = XOpenDisplay(m_name.toLatin1().constData());
    if (!m_display)
        return false;
    int event = 0, error = 0, major = 0, minor = 0;
    // The input methods fake events through XTest, so a display without that extension counts as a
    // failed start.
    return XTestQueryExtension(m_display, &event, &error, &major, &minor);
}

void XScreen::stop()
{
    // Resetting m_display makes grab, move, flush and keyStroke do nothing after stop.
    if (m_display) {
        XCloseDisplay(m_display);
        m_display = nullptr;
    }
    if (m_server && m_server->state() != QProcess::NotRunning) {
        m_server->terminate();
        // The server gets 3 s to exit after the terminate request, is then killed, and gets up to
        // 1 s more to be reaped.
        if (!m_server->waitForFinished(3000))
            m_server->kill();
        m_server->waitForFinished(1000);
    }
}

QString XScreen::log() const
{
    return m_server ? QString::fromLocal8Bit(m_server->readAllStandardError()) : QStringLiteral("Xvfb did not start");
}

QImage XScreen::grab() const
{
    if (!m_display)
        return {};
    const Window root = DefaultRootWindow(m_display);
    XImage* image = XGetImage(m_display, root, 0, 0, unsigned(m_size.width()), unsigned(m_size.height()), AllPlanes, ZPixmap);
    if (!image)
        return {};
    QImage out(m_size, QImage::Format_RGB32);
    for (int y = 0; y < m_size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < m_size.width(); ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // This unpacks the 24-bit TrueColor layout that start requested, so pixel 0x336699
            // becomes qRgb(0x33, 0x66, 0x99).
            line[x] = qRgb(int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff));
        }
    }
    XDestroyImage(image);
    return out;
}

void XScreen::flush()
{
    if (m_display)
        XSync(m_display, False);
}

void XScreen::move(QPoint at)
{
    if (!m_display)
        return;
    XTestFakeMotionEvent(m_display, 0, at.x(), at.y(), CurrentTime);
    flush();
}

void XScreen::press(QPoint at)
{
    move(at);
    pause(30);
    XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
    flush();
}

void XScreen::release(QPoint at)
{
    move(at);
    XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
    flush();
}

void XScreen::click(QPoint at)
{
    press(at);
    pause(60);
    release(at);
    pause(60);
}

void XScreen::drag(QPoint from, QPoint to, int steps, int stepMs)
{
    stroke({from, to}, steps, stepMs);
}

void XScreen::stroke(const std::vector<QPoint>& points, int stepsPerSegment, int stepMs)
{
    if (points.empty())
        return;
    press(points.front());
    for (std::size_t p = 1; p < points.size(); ++p) {
        const QPoint from = points[p - 1], to = points[p];
        for (int i = 1; i <= stepsPerSegment; ++i) {
            pause(stepMs);
            // Each step lands on an exact fraction of the segment. From (0,0) to (80,40) with 8
            // steps, i = 3 gives (240,120)/8 = (30,15), and i = 8 ends exactly on the target.
            move(from + (to - from) * i / stepsPerSegment);
        }
    }
    pause(stepMs);
    release(points.back());
    pause(60);
}

void XScreen::keyStroke(unsigned long keysym)
{
    if (!m_display)
        return;
    const KeyCode code = XKeysymToKeycode(m_display, keysym);
    if (code == 0)
        return;
    // A key whose symbol is on its shifted level needs Shift held.
    const bool shifted = XkbKeycodeToKeysym(m_display, code, 0, 0) != keysym
                         && XkbKeycodeToKeysym(m_display, code, 0, 1) == keysym;
    const KeyCode shift = XKeysymToKeycode(m_display, XK_Shift_L);
    if (shifted)
        XTestFakeKeyEvent(m_display, shift, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, True, CurrentTime);
    XTestFakeKeyEvent(m_display, code, False, CurrentTime);
    if (shifted)
        XTestFakeKeyEvent(m_display, shift, False, CurrentTime);
    flush();
    pause(15);
}

void XScreen::type(const QString& text)
{
    for (const QChar c : text) {
        // Characters outside 0x20–0x7e, such as newline, tab or accented letters, are skipped
        // silently.
        if (c.unicode() >= 0x20 && c.unicode() < 0x7f)
            keyStroke(c.unicode());   // printable ASCII keysyms are their codes
    }
}

void XScreen::key(const char* keysymName)
{
    keyStroke(XStringToKeysym(keysymName));
}

bool pollUntil(const std::function<bool()>& condition, double timeoutSeconds, int intervalMs)
{
    QDeadlineTimer deadline(qint64(timeoutSeconds * 1000));
    while (true) {
        // The condition is checked before the deadline, so it runs at least once, even with a zero
        // timeout, and once more after each pause.
        if (condition())
            return true;
        if (deadline.hasExpired())
            return false;
        pause(intervalMs);
    }
}

void pause(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        // Each round handles events for at most 5 ms and then sleeps 2 ms, so a pause can overrun
        // by a few milliseconds.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
}
