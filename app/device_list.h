#pragma once

#include "link/device.h"

#include <QString>

#include <vector>

namespace corvane {

// --list-devices: one line a chip, fields separated by tabs: index,
// vendor:product, description, serial number, USB bus path, then the driver
// that would open it (with its port, for the serial driver: "serial
// /dev/ttyUSB0", or "serial (no port)" when none is bound). A missing field
// shows as "-".
QString FormatDeviceList(const std::vector<DeviceInfo>& devices);

// --list-devices when no chip is found: what `program` says on standard error
// (standard output stays empty, as for any list with no line); the program
// then ends with status 1.
QString NoDevicesFound(const QString& program);

} // namespace corvane
