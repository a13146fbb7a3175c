/*
 * Defines the engine log category; messages below info level stay off by default.
 */
#include "rezuraviziz/engine/EngineLog.h"

Q_LOGGING_CATEGORY(lcEngine, "kelmora.engine", QtInfoMsg)
