#pragma once

#include <QLoggingCategory>

// Diagnostics of the filters, tone curves and the enhancer; nothing here reaches the user.
Q_DECLARE_LOGGING_CATEGORY(lcFilter)
