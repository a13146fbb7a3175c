#pragma once

#include "platform/kit/Window.h"

#include <QGuiApplication>
#include <QWindow>

// Shows window on the desktop at scale (offscreen in tests) and returns the desktop window it shows in, to send
// mouse, wheel and gesture events to as the desktop would.
inline QWindow* showOnDesktop(kit::Window& window, double scale = 1.0)
{
    window.show(scale);
    for (QWindow* shown : QGuiApplication::topLevelWindows()) {
        if (shown->isVisible() && shown->title() == QStringLiteral("Kelmora"))
            return shown;
    }
    return nullptr;
}
