// The system's serial devices: which ones exist, what they are, and when one
// is plugged in or pulled out.
//
// Listed are real serial adapters: /dev/ttyUSB*, /dev/ttyACM* and the stable
// links in /dev/serial/by-id/. What is known about each comes from sysfs
// (class/tty/<name>/device and the USB device above it). Any other path that
// names a character device (a pseudo-terminal, /dev/ttyS0) is accepted by
// Find but never listed.
//
// Instance mirrors the form the driver layer inspects:
// "USB\VID_10C4&PID_800A\<serial>" for a USB adapter.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial/DeviceInfo.h"

class TMainThreadDispatcher;

class TSerialDeviceScanner {
public:
  // Root is prepended to /dev and /sys; tests point it at a fake tree.
  explicit TSerialDeviceScanner(std::string Root = "");
  // Also lists these paths, after the others, while each names a character
  // device: a pseudo-terminal standing in for a plugged-in adapter.
  TSerialDeviceScanner(std::string Root, std::vector<std::string> ListedPaths);

  // Every listed device, ttyUSB and ttyACM in numeric order, then by-id links.
  std::vector<TDeviceInfo> Scan() const;

  // Information on one path: a listed device, or any other existing character
  // device. False when the path names nothing usable.
  bool Find(const std::string& Name, TDeviceInfo& Info) const;

private:
  TDeviceInfo Describe(const std::string& DevPath, const std::string& KernelName) const;
  std::string FRoot;
  std::vector<std::string> FListedPaths;
};

// Watches the device list by polling and reports changes on the main thread.
class TSerialDeviceWatcher {
public:
  using TDeviceEvent = std::function<void(const std::string& DeviceName)>;

  TSerialDeviceWatcher(TSerialDeviceScanner Scanner, TMainThreadDispatcher* Dispatcher);
  ~TSerialDeviceWatcher();
  TSerialDeviceWatcher(const TSerialDeviceWatcher&) = delete;
  TSerialDeviceWatcher& operator=(const TSerialDeviceWatcher&) = delete;

  TDeviceEvent OnDeviceArrival;
  TDeviceEvent OnDeviceRemoved;

  // Compares the device list with the last one and fires the events directly
  // (caller's thread). The first call only learns the list.
  void Poll();

  // Polls every IntervalMs on a thread of its own; events go through the
  // dispatcher (directly on that thread when there is none).
  void Start(int IntervalMs);
  void Stop();

private:
  std::vector<std::string> Changes(std::vector<std::string>& Gone);
  void Deliver(const std::vector<std::string>& Arrived, const std::vector<std::string>& Gone,
               bool ViaDispatcher);

  TSerialDeviceScanner FScanner;
  TMainThreadDispatcher* FDispatcher;
  std::vector<std::string> FKnown;
  bool FPrimed = false;
  std::mutex FStateLock;
  std::mutex FStopLock;
  std::condition_variable FStopSignal;
  bool FStopping = false;
  std::thread FThread;
  // Posted callbacks check this token so that none runs after destruction.
  std::shared_ptr<TSerialDeviceWatcher*> FAlive;
};
