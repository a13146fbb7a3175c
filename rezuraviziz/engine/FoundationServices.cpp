#include "rezuraviziz/engine/FoundationServices.h"

#include <cmath>

// This desktop build is one device class: neither very slow nor mid-range, with the smaller phone screen.
bool MivoIsVerySlowDevice() { return false; }
bool MivoIsMidRangeDevice() { return false; }
QSizeF MivoGetScreenSize() { return QSizeF(320, 480); }

int MivoRotationDegrees(double a, double b)
{
    const int quarters = int(std::lround(std::atan2(b, a) * 180.0 / M_PI / 90.0));
    return quarters == -2 ? 180 : quarters * 90;
}
