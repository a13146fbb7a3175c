#pragma once

#include <QColor>

namespace kit {

// The kit's own colours: the app's accent and the neutral greys its controls are drawn with.
struct Colors {
    static QColor accent() { return QColor(255, 125, 30); }
    static QColor lightTrack() { return QColor(222, 222, 222); }
    static QColor separator() { return QColor(205, 205, 205); }
    static QColor thumb() { return QColor(255, 255, 255); }
    // The system's own dark grey (a third of white).
    static QColor darkGray() { return QColor::fromRgbF(1.0 / 3, 1.0 / 3, 1.0 / 3); }
};

}
