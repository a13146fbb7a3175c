#pragma once

#include <QSizeF>

// The few app-wide helpers of the foundation layer that the engine calls: device speed, screen size and the
// rotation of a transform. They keep the foundation layer's names and meaning.

// Device class 1, 2, 4 or 5.
bool MivoIsVerySlowDevice();
// Device class 3, 6, 8 or 9.
bool MivoIsMidRangeDevice();
// The main screen's size in points.
QSizeF MivoGetScreenSize();
// The rotation of an affine transform with entries a and b, in whole degrees, a multiple of 90 for the
// quarter turns that movies carry: 0, 90, 180 or -90.
int MivoRotationDegrees(double a, double b);
