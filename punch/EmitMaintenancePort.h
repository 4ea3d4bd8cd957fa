// What the MTR and ECU maintenance windows ask of an Emit driver, and
// nothing more: choosing the port, starting the unit, its status records,
// and the maintenance commands. The windows talk only to this, so they can
// be driven by a stand-in unit; the Emit driver answers it for real.
//
// The commands follow the driver's conventions: they run on the window
// thread and wait for the unit while window messages go on; a fault ends
// them by the silent abort (EAbort), and the driver's quiet error notice
// (WM_CHIPFEHLER to the owner) tells the window what went wrong.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"

class TChipDriverOwner;
class TChipStatusLED;
class TSerialPort;
struct TEmitagStatusRec;
struct TMTRStatusRec;

class TEmitMaintenancePort {
public:
  virtual ~TEmitMaintenancePort() = default;

  // --- port and device
  // Fills AItems with the usable serial devices; returns the one to choose.
  virtual int UpdateDeviceList(std::vector<std::string>& AItems, bool SIUSBOnly) = 0;
  virtual void UpdateaktDevice(const std::vector<std::string>& AItems, int AItemIndex) = 0;
  virtual void InitComPort(const std::string& ADeviceName) = 0;
  virtual void PresetComPort() = 0;
  virtual void StartLeseStation() = 0;
  virtual void ClosePort() = 0;
  virtual void SetIsIdle(bool AValue) = 0;
  virtual void ShowDeviceInfo() = 0;
  virtual void WriteToIni() = 0;

  // --- the driver's switches and its last error
  virtual void SetKeepQuiet(bool AValue) = 0;
  virtual void SetShowProgress(bool AValue) = 0;
  virtual int32_t GetLastErrorCode() const = 0;
  virtual std::string GetChipFehlerText(int FIndex, const std::string& Cmd) const = 0;

  // --- maintenance
  // Starts the unit, which reads its status; both clocks as they were then.
  virtual void CheckMTRtime(TDateTime& MTRUhrzeit, TDateTime& PCUhrzeit) = 0;
  virtual bool SetMTRClock() = 0;
  virtual bool ClearMTRBAckup() = 0;
  virtual bool ClearEmitagBAckup() = 0;
  virtual bool SetEmitagCodeNr(int32_t ACodeNr) = 0;
  virtual const TMTRStatusRec& GetMTRStatus() const = 0;
  virtual const TEmitagStatusRec& GetEmitagStatus() const = 0;
};

// What the windows hand over when they make their driver.
struct TEmitPortParts {
  TChipDriverOwner* OwnerForm = nullptr;
  std::string IniDateiName;
  TSerialPort* ComPort = nullptr;
  TChipStatusLED* ComPortLED = nullptr;
  uint8_t emTyp = 0;  // 1 MTR, 5 ECU family
};

// Makes the driver of a maintenance window. The program installs the one
// that builds the Emit driver; a test installs a stand-in. Returns the
// previous maker.
using TEmitPortFactory = std::unique_ptr<TEmitMaintenancePort> (*)(const TEmitPortParts& AParts);
TEmitPortFactory SetEmitPortFactory(TEmitPortFactory AFactory);
// Raises Exception when no maker is installed.
std::unique_ptr<TEmitMaintenancePort> CreateEmitPort(const TEmitPortParts& AParts);
