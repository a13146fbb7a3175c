/*
 * Defines the lcNet logging category declared in Log.h.
 */
#include "platform/net/Log.h"

Q_LOGGING_CATEGORY(lcNet, "kelmora.net")
