#pragma once

#include <QLoggingCategory>

// Diagnostics of the runtime core. Nothing logged here carries a form field, a token or a password.
Q_DECLARE_LOGGING_CATEGORY(lcBase)
