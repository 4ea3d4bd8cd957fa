// Fakes of the window side of a chip driver (owner, LED, trace window) and
// a fixture that runs a SportIdent driver against the station simulator.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/guiapi/MessageService.h"
#include "platform/serial/MainThreadDispatcher.h"
#include "platform/serial/SerialPort.h"
#include "punch/ChipSI.h"
#include "tests/punch/UnitClockSupport.h"
#include "tests/support/SIStationSimulator.h"

struct TFakeTrace : TChipTraceWindow {
  std::vector<std::string> Lines;
  void AddTraceLine(const std::string& ALine) override { Lines.push_back(ALine); }
};

struct TFakeOwner : TChipDriverOwner {
  struct Msg {
    int Id;
    intptr_t WParam;
  };
  std::vector<Msg> Posted;
  std::vector<Msg> Sent;
  TFakeTrace Trace;
  int DebugFormsCreated = 0;

  std::string FormName() const override { return "VXMainForm"; }
  void PostChipMessage(int AMsg, intptr_t AWParam, intptr_t) override { Posted.push_back({AMsg, AWParam}); }
  void SendChipMessage(int AMsg, intptr_t AWParam, intptr_t) override { Sent.push_back({AMsg, AWParam}); }
  TChipTraceWindow* CreateChipDebugForm() override {
    ++DebugFormsCreated;
    return &Trace;
  }
  int CountPosted(int AMsg) const {
    int n = 0;
    for (const auto& m : Posted) n += m.Id == AMsg;
    return n;
  }
};

struct TFakeLED : TChipStatusLED {
  int Status = -1;
  std::string Hint;
  int LedStatus() const override { return Status; }
  void SetLedStatus(int AStatus) override { Status = AStatus; }
  void SetHint(const std::string& AHint) override { Hint = AHint; }
};

struct TPunchValues {
  uint16_t opTyp, CodeNr;
  int32_t ChipNr, CodeTag, CodeZeit;
  bool operator==(const TPunchValues&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TPunchValues& p) {
  return os << "{op " << p.opTyp << ", code " << p.CodeNr << ", chip " << p.ChipNr << ", day "
            << p.CodeTag << ", time " << p.CodeZeit << "}";
}

inline std::vector<TPunchValues> QueuedPunches(TBAseOnlineStempelList& AList) {
  std::vector<TPunchValues> out;
  auto locked = AList.Lock();
  for (const auto& item : locked.Items()) {
    auto* p = dynamic_cast<TBaseOnlineStempel*>(item.get());
    if (p) out.push_back({p->opTyp, p->CodeNr, p->ChipNr, p->CodeTag, p->CodeZeit});
  }
  return out;
}

// A control punch of a card; its time of day differs by card.
inline TSISimPunch SimPunch(uint32_t ACard, int ACode = 31, int32_t ATime = 3600000) {
  TSISimPunch p;
  p.CardNr = ACard;
  p.CodeNr = ACode;
  p.Time = ATime + static_cast<int32_t>(ACard % 1000) * 100;
  return p;
}

// The values the driver must produce for a simulated punch.
inline TPunchValues Expected(const TSISimPunch& P) {
  TPunchValues v{0, static_cast<uint16_t>(P.CodeNr), static_cast<int32_t>(P.CardNr),
                 P.Weekday == 7 ? -1 : P.Weekday, P.Time};
  if (P.Kind == TSISimPunch::Extended) v.CodeZeit += P.SubSecond * 100 / 256;
  if (P.Kind == TSISimPunch::Legacy || P.Kind == TSISimPunch::Timer) v.CodeZeit += P.SubSecond * 5;
  if (P.Kind == TSISimPunch::Timer) {
    v.opTyp = 255;
    v.ChipNr = -1;
  }
  if (P.Kind == TSISimPunch::Old) {
    v.CodeTag = -1;
    v.CodeZeit = P.Time % 4320000 / 100 * 100;
  }
  return v;
}

// A driver on the simulator's pseudo-terminal, in quiet mode as the main
// window runs it, with the program's own time-outs, on the station's clock.
class SIStationFixture : public ::testing::Test {
protected:
  TScriptedMessageService Boxes;
  std::unique_ptr<TSIStationSimulator> Sim;
  TQueueDispatcher Dispatcher;
  TSerialPort Port{&Dispatcher};
  TFakeOwner Owner;
  TFakeLED LED;
  std::unique_ptr<TSITreiber> Treiber;
  std::shared_ptr<TUnitClock> Clock;

  void StartSimulator(TSISimStation AStation = {}) {
    Sim = std::make_unique<TSIStationSimulator>(AStation);
    Treiber = TSITreiber::CreateSITreiber(&Owner, "", &Port, &LED, 1, false);
    Clock = std::make_shared<TUnitClock>(Port, Sim);
    Treiber->Clock = Clock;
    Treiber->KeepQuiet = true;
    Treiber->ReceivingPunches = true;
    Port.SetDeviceName(Sim->DevicePath());
  }

  // The station answers nothing more.
  void FallSilent() { Sim->SetSilent(true); }

  // The main window's start: station start, master mode, system data.
  TPostenDaten StartStation() {
    Treiber->StartLeseStation();
    Treiber->WriteMSMode('M');
    TPostenDaten daten;
    Treiber->ReadPostenDaten(daten);
    return daten;
  }

  // Pumps the main-thread queue until the driver queued Count punches
  // (bounded, so that a lost punch fails the test instead of hanging it).
  std::vector<TPunchValues> WaitForPunches(size_t ACount, int ALimitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ALimitMs);
    while (static_cast<size_t>(Treiber->PunchListe->GetCount()) < ACount &&
           std::chrono::steady_clock::now() < end)
      Dispatcher.WaitAndProcess(20);
    return QueuedPunches(*Treiber->PunchListe);
  }

  // Pumps until the driver queued ACount cards or reported an error
  // (bounded, so that a card never read fails the test instead of hanging it).
  size_t WaitForCards(size_t ACount = 1) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Treiber->ControlcardListe.size() < ACount && Owner.CountPosted(WM_CHIPFEHLER) == 0 &&
           std::chrono::steady_clock::now() < end)
      Dispatcher.WaitAndProcess(20);
    return Treiber->ControlcardListe.size();
  }

  // Lets the idle driver take and handle every byte the station sent, and
  // every command it asked meanwhile be answered: from here on nothing more
  // can come of them. (Bounded: a driver that never takes them fails the
  // test.)
  void Settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Settled() && std::chrono::steady_clock::now() < end) Dispatcher.WaitAndProcess(2);
    EXPECT_TRUE(Settled()) << "the driver left bytes of the station unhandled";
  }

  bool Settled() {
    Dispatcher.ProcessPending();
    return Clock->UnitDone() && Dispatcher.PendingCount() == 0;
  }
};
