#pragma once

#include <QLoggingCategory>

// Diagnostics of the GPU layer: EGL and GL failures, shader compile and link logs.
Q_DECLARE_LOGGING_CATEGORY(lcGpu)
