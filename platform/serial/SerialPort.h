// The serial port component: one device (any path, a pseudo-terminal too)
// opened raw through termios with the configured rate and framing.
//
// A reader thread moves received bytes from the device into a queue and only
// signals: it posts one receive notification at a time to the main thread
// through the dispatcher, where OnRxChar runs. ReadBytes takes the queue.
// A new notification is posted only when further bytes arrive, so bytes that
// the owner leaves unread cause no flood of events.
//
// Opening takes the device exclusively (TIOCEXCL and an open-file-description
// lock on its first byte), so a second port, in this process or another
// Stelvar, fails to open it, as a busy COM port does.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "platform/serial/SerialDevices.h"

class TMainThreadDispatcher;
class TSerialDeviceWatcher;

class ESerialError : public Exception {
public:
  using Exception::Exception;
};

// The device is there but held by another port, in this process or another
// program: the operator must end that use, not plug in a device.
class ESerialBusy : public ESerialError {
public:
  using ESerialError::ESerialError;
};

enum TParity { prNone, prOdd, prEven };
enum TStopBits { sbOneStopBit, sbTwoStopBits };
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TSerialPort {
public:
  using TRxCharEvent = std::function<void(TSerialPort& Sender, int Count)>;
  using TDeviceEvent = std::function<void(const std::string& DeviceName)>;

  // Receive notifications and device events go through Dispatcher; without
  // one they run on the reader or watcher thread.
  explicit TSerialPort(TMainThreadDispatcher* Dispatcher = nullptr);
  ~TSerialPort();
  TSerialPort(const TSerialPort&) = delete;
  TSerialPort& operator=(const TSerialPort&) = delete;

  // --- settings (take effect at Open; rate and framing also while open)
  const std::string& DeviceName() const { return FDeviceName; }
  void SetDeviceName(const std::string& Name);  // raises while open
  int BaudRate() const { return FBaudRate; }
  void SetBaudRate(int Rate);                   // 1200 .. 115200; raises on other rates
  int DataBits() const { return FDataBits; }
  void SetDataBits(int Bits);                   // 5 .. 8
  TParity Parity() const { return FParity; }
  void SetParity(TParity Parity);
  TStopBits StopBits() const { return FStopBits; }
  void SetStopBits(TStopBits StopBits);
  // Events are synchronised to the main thread (the only mode the program uses).
  bool SynchronizeEvents = true;
  TThreadPriority ThreadPriority = tpNormal;  // kept for the settings; threads run at normal priority
  int WriteTimeoutMs = 2000;                  // a write that cannot finish in this time raises

  static bool IsSupportedBaudRate(int Rate);
  static const std::vector<int>& SupportedBaudRates();

  // --- state and transfer
  bool Active() const;
  void Open();    // raises ESerialError with the system's reason
  void Close();   // never raises; unread bytes are dropped
  // Closes (never raises) and hands back every byte that was read from the
  // device or still waited in it: a close must not swallow a punch.
  std::string CloseTakingUnread();
  void WriteByte(uint8_t Byte);
  void WriteBytes(std::string_view Bytes);
  std::string ReadBytes();   // every byte waiting; empty when none
  int InputCount() const;    // bytes waiting to be read
  // Bytes have come that the owner has not read: in the queue or still in
  // the device, where they lie until the reader thread gets its turn.
  bool InputWaiting() const;
  // Posts a receive notification when bytes wait unread: an owner that
  // ignored the last one while busy asks again once it can read.
  void NotifyWaitingInput();
  // Posts one receive notification even when no byte waits: an owner that
  // kept messages of its own while it was busy is called once it can act
  // on them, without waiting for the next byte. Only through the
  // dispatcher; without one nothing is posted.
  void NotifyOwnerWork();
  // Bytes handed to the owner (read, or taken or dropped at a close) and
  // bytes written, since the port was made: a test's clock tells by them
  // whether an answer is still on its way.
  uint64_t BytesHandedOver() const { return FBytesHandedOver; }
  uint64_t BytesWritten() const { return FBytesWritten; }
  // Blocks the caller until bytes wait or TimeoutMs passed; true when bytes wait.
  bool WaitForInput(int TimeoutMs) const;
  // The device reported a hang-up or an I/O error after opening.
  bool LineBroken() const;

  TRxCharEvent OnRxChar;

  // --- devices
  std::vector<TDeviceInfo> DeviceInfos() const;
  bool DeviceInfo(const std::string& Name, TDeviceInfo& Info) const;
  void SetDeviceScanner(TSerialDeviceScanner Scanner);  // tests use a fake tree

  TDeviceEvent OnDeviceArrival;
  TDeviceEvent OnDeviceRemoved;
  // The open device hung up or failed (a pulled adapter, a pseudo-terminal
  // whose other side closed): told once per opening, through the dispatcher
  // only, with the device name; the owner treats it as the device's removal.
  TDeviceEvent OnLineBroken;
  // Starts polling the device list; changes fire the two events above.
  void StartDeviceWatch(int IntervalMs = 1000);
  void StopDeviceWatch();

private:
  struct TLink;  // the open device and its reader thread
  void ApplyLineSettings();
  void DeliverRxChar();
  void PostRxChar();
  void MarkBroken(TLink& ALink);

  TMainThreadDispatcher* FDispatcher;
  std::string FDeviceName;
  int FBaudRate = 9600;
  int FDataBits = 8;
  TParity FParity = prNone;
  TStopBits FStopBits = sbOneStopBit;
  std::unique_ptr<TLink> FLink;
  TSerialDeviceScanner FScanner;
  std::unique_ptr<TSerialDeviceWatcher> FWatcher;
  std::atomic<uint64_t> FBytesHandedOver{0};
  std::atomic<uint64_t> FBytesWritten{0};
  // Posted notifications hold a weak reference and do nothing once it is gone.
  std::shared_ptr<TSerialPort*> FAlive;
};
