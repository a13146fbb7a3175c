/*
 * Defines the filter log category; info messages and above show by default.
 */
#include "rezuraviziz/engine/FilterLog.h"

Q_LOGGING_CATEGORY(lcFilter, "kelmora.engine.filter", QtInfoMsg)
