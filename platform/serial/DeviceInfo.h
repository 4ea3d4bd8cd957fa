// What the system tells about one serial device. The driver layer shows
// these fields and inspects Instance, Service and the names.
#pragma once

#include <string>

struct TDeviceInfo {
  std::string Description;
  std::string Device;          // kernel name: ttyUSB0
  std::string DeviceName;      // the path to open: /dev/ttyUSB0, a by-id link, /dev/pts/3
  std::string Driver;
  std::string DriverProvider;
  std::string DriverVersion;
  std::string EnumeratorName;
  std::string FriendlyName;
  std::string Instance;
  std::string Location;
  std::string Manufacturer;
  std::string PhysicalName;    // the device node behind DeviceName
  std::string ReportedDescription;
  std::string Service;
};
