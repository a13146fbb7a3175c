#pragma once

#include <QString>

namespace base {

// The hardware model string ("iPhone5,2" on a phone): the "machine" setting (KELMORA_MACHINE), by default
// the kernel's machine name.
QString machineName();
// The marketing model name: the "model" setting (KELMORA_MODEL), by default the machine name.
QString modelName();
// The system version: the "systemVersion" setting (KELMORA_SYSTEM_VERSION), by default "7.0".
QString systemVersion();
// The application's own version.
QString appVersion();
// This computer's identifier for the service: the "deviceIdentifier" setting (KELMORA_DEVICE_IDENTIFIER), else
// 32 hexadecimal digits derived from the machine id for this application alone (the machine id itself never
// leaves the computer), else a random one kept in the user defaults. The same on every call.
QString deviceIdentifier();

}
