/*
 * Defines the lcFeeds logging category that FeedsLog.h declares.
 */
#include "rezuraviziz/feeds/FeedsLog.h"

Q_LOGGING_CATEGORY(lcFeeds, "kelmora.feeds")
