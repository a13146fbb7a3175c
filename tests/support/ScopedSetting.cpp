/*
 * Sets the override for the key when constructed and clears it with std::nullopt when destroyed.
 */
#include "tests/support/ScopedSetting.h"

ScopedSetting::ScopedSetting(QString key, std::optional<QString> value)
    : m_key(std::move(key))
{
    base::setSettingOverride(m_key, std::move(value));
}

ScopedSetting::~ScopedSetting()
{
    base::setSettingOverride(m_key, std::nullopt);
}
