/*
 * Returns a fixed size: 320 points wide, and 568 tall on tall-screen devices or 480 otherwise.
 */
#include "rezuraviziz/engine/FoundationServices.h"

#include "rezuraviziz/AppUtils/MivoGlobals.h"

QSizeF MivoGetScreenSize() { return QSizeF(320, MivoIsTallScreenDevice() ? 568 : 480); }
