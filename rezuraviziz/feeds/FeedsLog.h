#pragma once

#include <QLoggingCategory>

// Diagnostics of feeds and playback: failed downloads and movies that cannot be played.
Q_DECLARE_LOGGING_CATEGORY(lcFeeds)
