#pragma once

#include <QSizeF>

// The main screen's size in points (the foundation's look defines it): the key window's size, else 320 x 568 on a
// tall-screen device class and 320 x 480 otherwise.
QSizeF MivoGetScreenSize();
