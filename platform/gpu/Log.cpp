/*
 * Defines the lcGpu logging category that the GPU files warn through.
 */
#include "platform/gpu/Log.h"

Q_LOGGING_CATEGORY(lcGpu, "kelmora.gpu")
