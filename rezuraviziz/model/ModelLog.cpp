/*
 * Defines the model's log category, enabled from info messages upward.
 */
#include "rezuraviziz/model/ModelLog.h"

Q_LOGGING_CATEGORY(lcModel, "kelmora.model", QtInfoMsg)
