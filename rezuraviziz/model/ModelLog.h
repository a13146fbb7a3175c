#pragma once

#include <QLoggingCategory>

// Diagnostics of the model: what failed or was misused, never a token, password or form field.
Q_DECLARE_LOGGING_CATEGORY(lcModel)
