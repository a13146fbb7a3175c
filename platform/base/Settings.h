#pragma once

#include <QString>

#include <optional>

namespace base {

// A configuration value by key ("serviceUrl", "machine", "home"): an in-process override if one is set,
// else the environment variable KELMORA_<KEY IN UPPER SNAKE CASE> (KELMORA_SERVICE_URL), else the fallback.
QString setting(const QString& key, const QString& fallback = {});

// Sets (or, with nullopt, clears) the in-process override of a setting.
void setSettingOverride(const QString& key, std::optional<QString> value);

// The environment variable that configures a key: "serviceUrl" -> "KELMORA_SERVICE_URL".
QString settingEnvironmentName(const QString& key);

}
