#pragma once

#include "platform/base/Settings.h"

#include <QString>

#include <optional>

// Overrides one setting for a scope and restores the earlier override afterwards.
class ScopedSetting {
public:
    ScopedSetting(QString key, std::optional<QString> value);
    ~ScopedSetting();

    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    QString m_key;
};
