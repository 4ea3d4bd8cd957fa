// A fixture that runs the Emit driver on a stream handed to it directly or
// against the reader simulator on a pseudo-terminal, and a summary of what
// the driver queued.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "punch/EmitTreiber.h"
#include "tests/punch/ChipSITestSupport.h"
#include "tests/punch/UnitClockSupport.h"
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
