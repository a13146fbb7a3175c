#pragma once

#include <QLoggingCategory>

// Diagnostics of the app-wide helpers.
Q_DECLARE_LOGGING_CATEGORY(lcAppUtils)

// Stops the process when called off the main thread: the caches it guards are main-thread state.
void MivoAssertMainThread(const char* function);
