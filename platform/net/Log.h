#pragma once

#include <QLoggingCategory>

// Diagnostics of the HTTP layer: methods, URLs without their query, statuses and errors. Request bodies, form
// fields and headers are never logged, since they carry tokens and passwords.
Q_DECLARE_LOGGING_CATEGORY(lcNet)
