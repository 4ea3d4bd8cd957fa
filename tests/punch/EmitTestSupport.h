// A fixture that runs the Emit driver on a stream handed to it directly or
// against the reader simulator on a pseudo-terminal, and a summary of what
// the driver queued.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "punch/EmitTreiber.h"
#include "tests/punch/ChipSITestSupport.h"
#include "tests/support/EmitReaderSimulator.h"

struct TFakePollTimer : TChipPollTimer {
  bool On = false;
  void SetEnabled(bool AOn) override { On = AOn; }
  bool Enabled() const override { return On; }
};

struct TEmitFakeOwner : TFakeOwner {
  TFakePollTimer* Timer = nullptr;  // owned by the driver
  // Called with every message posted or sent (a card queued, a backup
  // package's progress), while the driver is where it told it.
  std::function<void(int)> OnMessage;
  void PostChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) override {
    TFakeOwner::PostChipMessage(AMsg, AWParam, ALParam);
    if (OnMessage) OnMessage(AMsg);
  }
  void SendChipMessage(int AMsg, intptr_t AWParam, intptr_t ALParam) override {
    TFakeOwner::SendChipMessage(AMsg, AWParam, ALParam);
    if (OnMessage) OnMessage(AMsg);
  }
  std::unique_ptr<TChipPollTimer> CreateChipPollTimer(int) override {
    auto timer = std::make_unique<TFakePollTimer>();
    Timer = timer.get();
    return timer;
  }
};

// What the driver queued, oldest first: "card N", "punch card/code",
// "time code" (an online time without card), "zeit Z" (a timer punch).
inline std::vector<std::string> Queued(TEmitTreiber& T) {
  std::vector<std::string> out;
  for (const auto& c : T.ControlcardListe) out.push_back("card " + std::to_string(c->ChipNr));
  auto locked = T.PunchListe->Lock();
  for (const auto& item : locked.Items()) {
    if (auto* p = dynamic_cast<TEmitOnlineStempel*>(item.get()))
      out.push_back(p->opTyp == 255 ? "time " + std::to_string(p->CodeNr)
                                    : "punch " + std::to_string(p->ChipNr) + "/" + std::to_string(p->CodeNr));
    if (auto* z = dynamic_cast<TTimeOnlineStempel*>(item.get())) out.push_back("zeit " + std::to_string(z->CodeZeit));
  }
  return out;
}

inline TEmitSimCard SimCard(uint32_t ANumber, int ASlots = 5) {
  TEmitSimCard card;
  card.Number = ANumber;
  for (int i = 0; i < ASlots; ++i)
    card.Slots.push_back({static_cast<uint8_t>(31 + i), static_cast<uint16_t>(60 * (i + 1))});
  card.Text = "Lauf " + std::to_string(ANumber);
  return card;
}

// The clock an MTR unit reports in the tests: 2019-03-04 05:06:07.
inline const std::string MTRClock("\x13\x03\x04\x05\x06\x07", 6);

// The PC clock 120 ms into its second: the clock commands and the clock
// check take the PC time at once instead of waiting for that moment.
inline TDateTime EarlyInItsSecond() {
  const double seconds = std::floor(static_cast<double>(Now()) * 86400.0);
  return TDateTime((seconds + 0.12) / 86400.0);
}

// The driver's time in the tests. It stands while the unit has bytes of the
// driver's to deal with or the driver has the unit's bytes still to read,
// and a wait passes at once otherwise: a silence of the unit costs no test
// time, and the driver never judges by a silence the unit did not keep,
// however busy the machine. (A unit that stays busy for ten real seconds
// lets the time pass all the same, so that a driver that stops reading
// fails its test instead of hanging it.) Once the test has taken the unit
// away, nothing more can come, and the time passes freely.
class TUnitClock : public TChipClock {
public:
  TUnitClock(const TSerialPort& APort, const std::unique_ptr<TEmitReaderSimulator>& ASim)
      : FPort(APort), FSim(ASim), FWrittenBefore(APort.BytesWritten()), FReadBefore(APort.BytesHandedOver()) {}

  TTime Now() override { return FNow; }

  void WaitForInput(TSerialPort& APort, int AMs) override {
    if (UnitDone() || StuckTooLong()) {
      PassTime(AMs);
      return;
    }
    APort.WaitForInput(AMs);
  }

  void Pause(int AMs) override {
    while (!UnitDone() && !StuckTooLong()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PassTime(AMs);
  }

  // The unit has dealt with every byte the driver wrote, and the driver has
  // taken every byte the unit sent.
  bool UnitDone() const {
    if (!FSim) return true;
    const uint64_t dealtWith = FSim->BytesDealtWith();  // first: its answers are counted before it
    const uint64_t sent = FSim->Pty().Written();
    return dealtWith == FPort.BytesWritten() - FWrittenBefore && sent == FPort.BytesHandedOver() - FReadBefore;
  }

  // Time that passes between two steps of the test.
  void Advance(std::chrono::milliseconds AStep) { FNow += AStep; }

  // Asked before every step of the clock, once the unit is done: true when
  // it let the unit send something at this moment, and the clock stands.
  std::function<bool()> BeforeStep;

private:
  void PassTime(int AMs) {
    FBusySince.reset();
    if (BeforeStep && BeforeStep()) return;
    FNow += std::chrono::milliseconds(AMs);
  }

  bool StuckTooLong() {
    const auto now = std::chrono::steady_clock::now();
    if (!FBusySince) FBusySince = now;
    return now - *FBusySince > std::chrono::seconds(10);
  }

  const TSerialPort& FPort;
  const std::unique_ptr<TEmitReaderSimulator>& FSim;
  const uint64_t FWrittenBefore;
  const uint64_t FReadBefore;
  TTime FNow = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> FBusySince;
};

class EmitDriverFixture : public ::testing::Test {
protected:
  TScriptedMessageService Boxes;
  TQueueDispatcher Dispatcher;
  TSerialPort Port{&Dispatcher};
  TEmitFakeOwner Owner;
  TFakeLED LED;
  std::unique_ptr<TEmitReaderSimulator> Sim;
  std::unique_ptr<TEmitTreiber> Treiber;
  std::shared_ptr<TUnitClock> Clock;

  // A driver without a port, fed by the test, idle and quiet.
  TEmitTreiber& Driver(uint8_t AKind, bool AReceivingPunches = false, bool AZeitnahme = false) {
    Treiber = TEmitTreiber::CreateEmitTreiber(&Owner, "", nullptr, &LED, 0, AZeitnahme, AKind);
    Treiber->KeepQuiet = true;
    Treiber->ReceivingPunches = AReceivingPunches;
    Treiber->SetIsIdle(true);
    return *Treiber;
  }

  // A driver on the simulator's port with the program's own time-outs, on
  // the unit's clock.
  TEmitTreiber& OnSimulator(uint8_t AKind, bool AReceivingPunches = false, bool AZeitnahme = false) {
    Sim = std::make_unique<TEmitReaderSimulator>(AKind);
    Treiber = TEmitTreiber::CreateEmitTreiber(&Owner, "", &Port, &LED, 0, AZeitnahme, AKind);
    Clock = std::make_shared<TUnitClock>(Port, Sim);
    Sim->SetProgramReads([this, before = Port.BytesHandedOver()] { return Port.BytesHandedOver() - before; });
    Treiber->Clock = Clock;
    Treiber->PCClock = EarlyInItsSecond;
    Treiber->KeepQuiet = true;
    Treiber->ReceivingPunches = AReceivingPunches;
    Port.SetDeviceName(Sim->DevicePath());
    return *Treiber;
  }

  // An MTR unit on the simulator whose backup holds packages 3 to 5, the
  // cards 2003 to 2005.
  TEmitTreiber& OnMTRWithThreePackages() {
    OnSimulator(EmitMTR);
    TEmitSimMTRStatus status;
    status.Oldest = 3;
    status.Recent = 5;
    Sim->SetMTRStatus(status);
    for (uint32_t nr = 3; nr <= 5; ++nr) Sim->StorePackage(nr, EmitSimMTRCard(SimCard(2000 + nr), 9, MTRClock, nr));
    return *Treiber;
  }

  void FallSilent() { Sim->SetSilent(true); }

  // Pumps the main-thread queue until the driver queued ACount items
  // (bounded, so that a lost frame fails the test instead of hanging it).
  std::vector<std::string> WaitForQueued(size_t ACount, int ALimitMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ALimitMs);
    while (Queued(*Treiber).size() < ACount && std::chrono::steady_clock::now() < end)
      Dispatcher.WaitAndProcess(20);
    return Queued(*Treiber);
  }

  // Lets the idle driver take and handle every byte the unit sent: from
  // here on nothing more can come of them. (Bounded: a driver that never
  // takes them fails the test.)
  void Settle() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Settled() && std::chrono::steady_clock::now() < end) Dispatcher.WaitAndProcess(2);
    EXPECT_TRUE(Settled()) << "the driver left bytes of the unit unhandled";
  }

  bool Settled() {
    Dispatcher.ProcessPending();
    return Clock->UnitDone() && Dispatcher.PendingCount() == 0 && Treiber->TreiberPuffer.Counter == 0 &&
           Treiber->CmdLIste.empty();
  }

  // What the program sent, once at least as many bytes as AExpected came:
  // the last command may have been written without waiting for a reply.
  std::string SentBytes(const std::string& AExpected) const {
    Sim->WaitForReceivedCount(AExpected.size(), 5000);
    return Sim->Received();
  }

  int Errors() const { return Owner.CountPosted(WM_CHIPFEHLER); }
};
