/*
 * Puts the Emit driver behind the abstract port that the maintenance windows call. Creation runs
 * in two steps: a driver is built from the window's parts, then wrapped in an adapter that passes
 * each call straight on. The adapter keeps no state besides the driver, so results, errors and the
 * order of calls needed are the driver's own. Installing the factory must come before a window
 * asks for a port that is to reach this driver.
 */
#include "punch/EmitTreiberPort.h"

#include "punch/EmitTreiber.h"

namespace {

class TEmitTreiberPort : public TEmitMaintenancePort {
public:
  // Takes over the driver, which must not be null: every call goes through T unchecked.
  explicit TEmitTreiberPort(std::unique_ptr<TEmitTreiber> ATreiber) : T(std::move(ATreiber)) {}

  int UpdateDeviceList(std::vector<std::string>& AItems, bool SIUSBOnly) override {
    return T->UpdateDeviceList(AItems, SIUSBOnly);
  }
  void UpdateaktDevice(const std::vector<std::string>& AItems, int AItemIndex) override {
    T->UpdateaktDevice(AItems, AItemIndex);
  }
  void InitComPort(const std::string& ADeviceName) override { T->InitComPort(ADeviceName); }
  void PresetComPort() override { T->PresetComPort(); }
  void StartLeseStation() override { T->StartLeseStation(); }
  void ClosePort() override { T->ClosePort(); }
  void SetIsIdle(bool AValue) override { T->SetIsIdle(AValue); }
  void ShowDeviceInfo() override { T->ShowDeviceInfo(); }
  void WriteToIni() override { T->WriteToIni(); }

  void SetKeepQuiet(bool AValue) override { T->KeepQuiet = AValue; }
  void SetShowProgress(bool AValue) override { T->ShowProgress = AValue; }
  int32_t GetLastErrorCode() const override { return T->LastErrorCode; }
  std::string GetChipFehlerText(int FIndex, const std::string& Cmd) const override {
    return T->GetChipFehlerText(FIndex, Cmd);
  }

  void CheckMTRtime(TDateTime& MTRUhrzeit, TDateTime& PCUhrzeit) override { T->CheckMTRtime(MTRUhrzeit, PCUhrzeit); }
  bool SetMTRClock() override { return T->SetMTRClock(); }
  bool ClearMTRBAckup() override { return T->ClearMTRBAckup(); }
  bool ClearEmitagBAckup() override { return T->ClearEmitagBAckup(); }
  bool SetEmitagCodeNr(int32_t ACodeNr) override { return T->SetEmitagCodeNr(ACodeNr); }
  // Hands out the driver's own record, not a copy: later changes by the driver show through, and
  // the reference ends with the port.
  const TMTRStatusRec& GetMTRStatus() const override { return T->MTRStatus; }
  const TEmitagStatusRec& GetEmitagStatus() const override { return T->EmitagStatus; }

private:
  std::unique_ptr<TEmitTreiber> T;
};

}  // namespace

std::unique_ptr<TEmitTreiber> MakeMaintenanceEmitTreiber(const TEmitPortParts& AParts) {
  // A maintenance window reads cards from no one: chip system 0, no timing.
  return TEmitTreiber::CreateEmitTreiber(AParts.OwnerForm, AParts.IniDateiName, AParts.ComPort, AParts.ComPortLED,
                                         0, false, AParts.emTyp);
}

// A caller that still needs the driver must take a plain pointer before the move; it stays valid
// only while the port lives.
std::unique_ptr<TEmitMaintenancePort> MakeEmitTreiberPort(std::unique_ptr<TEmitTreiber> ATreiber) {
  return std::make_unique<TEmitTreiberPort>(std::move(ATreiber));
}

std::unique_ptr<TEmitMaintenancePort> MakeEmitTreiberPort(const TEmitPortParts& AParts) {
  return MakeEmitTreiberPort(MakeMaintenanceEmitTreiber(AParts));
}

// The name is overloaded, so the parameter type of SetEmitPortFactory decides which function's
// address is taken.
void InstallEmitTreiberPort() { SetEmitPortFactory(&MakeEmitTreiberPort); }
