#pragma once

#include "tests/support/WaitLimit.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// A virtual X display of its own (Xvfb) and the real input a person gives it: pointer moves, clicks, drags and
// key presses through the XTest extension, and screenshots of the whole screen read back with XGetImage.
//
//     XScreen screen(QSize(640, 960));
//     ASSERT_TRUE(screen.start()) << screen.log();
//     process.setEnvironment(... "DISPLAY=" + screen.name() ...);
//     screen.click(QPoint(320, 900));
//     screen.type("hello@example.com");
//
// Every wait polls the screen (or a condition) with a bound in real time: the programs under test run on their
// own clocks, so there is nothing to advance.
class XScreen {
public:
    explicit XScreen(QSize size);
    ~XScreen();

    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    // Starts Xvfb on a display number it finds free and connects; false (with log() telling why) when it cannot.
    bool start(double timeoutSeconds = waitLimitSeconds);
    void stop();
    QString name() const { return m_name; }   // ":93"
    QSize size() const { return m_size; }
    QString log() const;

    QImage grab() const;
    // The pointer, in screen pixels.
    void move(QPoint at);
    void click(QPoint at);
    // Presses at from, moves to to in steps (one every stepMs of real time), releases there.
    void drag(QPoint from, QPoint to, int steps = 12, int stepMs = 16);
    // One stroke through the points: pressed at the first, moved through each in small steps, released at the last.
    void stroke(const std::vector<QPoint>& points, int stepsPerSegment = 8, int stepMs = 12);
    // The button goes down, or up, at a point.
    void press(QPoint at);
    void release(QPoint at);
    // Types the text's printable ASCII characters (Shift where the key map needs it).
    void type(const QString& text);
    // A key by its X name: "Return", "BackSpace", "Tab".
    void key(const char* keysymName);

private:
    void keyStroke(unsigned long keysym);
    void flush();

    QSize m_size;
    QString m_name;
    std::unique_ptr<QProcess> m_server;
    struct _XDisplay* m_display = nullptr;
};

// Polls condition every intervalMs of real time until it holds or timeoutSeconds have passed.
bool pollUntil(const std::function<bool()>& condition, double timeoutSeconds, int intervalMs = 100);
// Waits in real time (events of this process keep being handled).
void pause(int milliseconds);
