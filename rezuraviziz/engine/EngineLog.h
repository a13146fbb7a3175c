#pragma once

#include <QLoggingCategory>

// Diagnostics of the cine generator and its stages: what failed and why. Nothing here reaches the user.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
