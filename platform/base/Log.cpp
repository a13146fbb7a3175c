/*
 * Defines the lcBase logging category, named "kelmora.base".
 */
#include "platform/base/Log.h"

Q_LOGGING_CATEGORY(lcBase, "kelmora.base")
