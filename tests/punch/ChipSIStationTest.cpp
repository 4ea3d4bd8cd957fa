// The SportIdent driver against the station simulator on a pseudo-terminal:
// station start in every mode, legacy fallback, silence, autosend, and the
// punch road under faults.
#include <gtest/gtest.h>

#include "platform/guiapi/AppService.h"
#include "platform/rtl/Exceptions.h"
#include "tests/punch/ChipSITestSupport.h"
#include "tests/support/LogWatch.h"

namespace chip_s_i_station_test {

namespace {

// One sequence with all four punch kinds, used by most tests below. Several tests pick entries by
// index, and the first two must stay valid punches that differ from each other, so add new ones at
// the end.
std::vector<TSISimPunch> EveryKindOfPunch() {
  std::vector<TSISimPunch> v;
  // Times are hundredths of a second since midnight, but the unit of sub depends on the kind.
  // Extended counts 1/256 seconds: 0x80 adds 128 * 100 / 256 = 50. Legacy and Timer count steps of
  // five hundredths: 7 adds 35. Day 7 stands for "no weekday" and is expected as -1.
  auto add = [&](TSISimPunch::TKind kind, int code, uint32_t card, int32_t time, uint8_t sub, int day) {
    TSISimPunch p;
    p.Kind = kind;
    p.CodeNr = code;
    p.CardNr = card;
    p.Time = time;
    p.SubSecond = sub;
    p.Weekday = day;
    v.push_back(p);
  };
  add(TSISimPunch::Extended, 31, 8000123, 3600000, 0x80, 3);      // SIAC, 10:00:00.50
  add(TSISimPunch::Extended, 300, 2012345, 5040000, 0xFF, 4);     // nine-bit code, afternoon
  add(TSISimPunch::Extended, 16, 312345, 100, 0x00, 7);           // card 5 with series, no weekday
  add(TSISimPunch::Legacy, 2, 412345, 4320000 + 200, 7, 0);       // control bytes in the data
  // A timer punch belongs to no card: the driver must report chip -1 and operation type 255. Its
  // time becomes 6000 + 19 * 5 = 6095.
  add(TSISimPunch::Timer, 33, 0, 6000, 19, 6);
  // The old kind knows just twelve hours and whole seconds. 7200000 (20:00) is expected as 7200000
  // % 4320000 = 2880000 (08:00), with day -1 whatever is given here.
  add(TSISimPunch::Old, 0x10, 0x1002, 7200000, 0, 1);
  return v;
}

// Keeps the order, so comparing with the queue checks sequence as well as content.
std::vector<TPunchValues> ExpectedOf(const std::vector<TSISimPunch>& APunches) {
  std::vector<TPunchValues> v;
  for (const auto& p : APunches) v.push_back(Expected(p));
  return v;
}

// --- station start ---------------------------------------------------------------

struct ModeCase {
  // RawMode is what the simulated station stores, ModeId what the driver must report for it.
  int RawMode;
  int ModeId;
};

class SIStationModes : public SIStationFixture, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(SIStationModes, AnExtendedStationStartsAndItsPunchesArriveInOrder) {
  TSISimStation st;
  st.ModeId = GetParam().RawMode;
  st.CodeNr = 44;
  StartSimulator(st);
  const TPostenDaten daten = StartStation();
  EXPECT_EQ(daten.wPeriod.ModeId, GetParam().ModeId);
  EXPECT_EQ(daten.wPeriod.CodeNr, 44);
  EXPECT_TRUE(daten.wPeriod.CPCAutoSend);
  EXPECT_TRUE(daten.IsBS7Posten);
  EXPECT_TRUE(Treiber->IsBS7);
  EXPECT_TRUE(Treiber->IsExtended);
  EXPECT_TRUE(Treiber->IsAutoSend);
  EXPECT_TRUE(Treiber->IsIdle());
  EXPECT_EQ(LED.Status, ChipLSReady);
  EXPECT_EQ(Sim->MasterSlaveMode(), 'M');
  // Reading the system data sends its progress message once here; a read that ends in the legacy
  // form sends it twice.
  EXPECT_EQ(Owner.Sent.size(), 1u);  // one progress message
  EXPECT_EQ(Owner.Sent[0].Id, WM_CHIPPROGRESS);

  const auto punches = EveryKindOfPunch();
  Sim->SendPunches(punches);
  EXPECT_EQ(WaitForPunches(punches.size()), ExpectedOf(punches));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), static_cast<int>(punches.size()));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
}

// Most modes pass through unchanged. 115 and 180 lose their upper bits: 115 - 64 = 51 and 180 -
// 128 = 52. Mode 6 is reported as 7, and 60 falls back to 2.
INSTANTIATE_TEST_SUITE_P(EveryMode, SIStationModes,
                         ::testing::Values(ModeCase{2, 2}, ModeCase{3, 3}, ModeCase{4, 4},
                                           ModeCase{5, 5}, ModeCase{6, 7}, ModeCase{7, 7},
                                           ModeCase{10, 10}, ModeCase{11, 11}, ModeCase{12, 12},
                                           ModeCase{13, 13}, ModeCase{14, 14}, ModeCase{17, 17},
                                           ModeCase{50, 50}, ModeCase{115, 51}, ModeCase{180, 52},
                                           ModeCase{60, 2}));

// Without valid period data the driver cannot take mode, code or autosend from the station. For
// this hardware code it fills in mode 20, code 0 and autosend on.
TEST_F(SIStationFixture, AnSrrDongleReportsAutosendWithoutPeriodData) {
  TSISimStation st;
  st.PeriodValid = false;
  st.HWCfg = 0x6F21;
  StartSimulator(st);
  const TPostenDaten daten = StartStation();
  EXPECT_EQ(daten.wPeriod.ModeId, 20);
  EXPECT_EQ(daten.wPeriod.CodeNr, 0);
  EXPECT_TRUE(daten.wPeriod.CPCAutoSend);
}

// Runs the steps of StartStation one by one, because the flag is set at two points: by the station
// start and again by reading the system data. Both must say off.
TEST_F(SIStationFixture, AutosendOffIsReported) {
  TSISimStation st;
  st.AutoSend = false;
  StartSimulator(st);
  Treiber->StartLeseStation();
  EXPECT_FALSE(Treiber->IsAutoSend);
  EXPECT_TRUE(Treiber->IsExtended);
  Treiber->WriteMSMode('M');
  TPostenDaten daten;
  Treiber->ReadPostenDaten(daten);
  EXPECT_FALSE(daten.wPeriod.CPCAutoSend);
  EXPECT_FALSE(Treiber->IsAutoSend);
}

TEST_F(SIStationFixture, AReadoutStationInAutosendIsRefused) {
  TSISimStation st;
  st.ModeId = 5;
  StartSimulator(st);
  StartStation();
  // The refusal shows one box, closes the port and throws, so the caller has to start the station
  // anew before using it.
  EXPECT_THROW(Treiber->CheckAutosend(), EAbort);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text,
            "Die Lesestation ist im Autosend-Modus.\\\\nSie kann deshalb hier nicht verwendet werden.");
  EXPECT_FALSE(Port.Active());

  // Works on a copy of the same station, so autosend is the one difference and mode 5 stays. The
  // start that follows also has to reopen the port closed by the refusal.
  Sim->SetStation([&] { auto s = st; s.AutoSend = false; return s; }());
  StartStation();
  EXPECT_NO_THROW(Treiber->CheckAutosend());
  EXPECT_EQ(LED.Status, ChipLSReady);
}

TSISimStation LegacyStation() {
  TSISimStation st;
  st.Extended = false;
  st.HWCfg = 0x8103;  // board version 3: old enough for the legacy read
  st.ModeId = 4;
  st.CodeNr = 90;
  return st;
}

// Goes through the fallback step by step. The start tries the master command three times, then
// settles for a station without the extended protocol and reports no error. IsBS7 is not cleared
// by that, which is why the next master command still fails.
TEST_F(SIStationFixture, ALegacyOnlyStationStartsWithoutTheExtendedProtocol) {
  StartSimulator(LegacyStation());
  Treiber->StartLeseStation();
  EXPECT_FALSE(Treiber->IsExtended);
  EXPECT_FALSE(Treiber->IsAutoSend);
  EXPECT_TRUE(Treiber->IsIdle());
  EXPECT_EQ(Sim->CommandCount(0xF0), 3);
  EXPECT_EQ(Boxes.Shown.size(), 0u);  // the failed extended try stays quiet
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);

  // The master command still goes out in the extended form, which fails.
  EXPECT_THROW(Treiber->WriteMSMode('M'), EAbort);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNotReady);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);

  // Cleared by hand, this makes the master command go out in its legacy form, which the station
  // accepts. The flag must still be false afterwards.
  Treiber->IsBS7 = false;
  Treiber->WriteMSMode('M');
  EXPECT_FALSE(Treiber->IsBS7);
  EXPECT_EQ(Sim->MasterSlaveMode(), 'M');
  TPostenDaten daten;
  Treiber->ReadPostenDaten(daten);
  EXPECT_FALSE(daten.IsBS7Posten);
  EXPECT_EQ(daten.wPeriod.ModeId, 4);
  EXPECT_EQ(daten.wPeriod.CodeNr, 90);
  // The system data read tries the extended command first even with IsBS7 false, and turns to the
  // legacy command 0x73 after those attempts are used up.
  EXPECT_EQ(Sim->CommandCount(0x83), 9);  // three tries of three NAKed attempts
  EXPECT_EQ(Sim->CommandCount(0x73), 2);
  EXPECT_EQ(Owner.Sent.size(), 2u);        // progress twice after a legacy read
  EXPECT_THROW(Treiber->CheckAutosend(), EAbort);  // it sends on its own: no readout use
  EXPECT_TRUE(Treiber->IsAutoSend);
  EXPECT_FALSE(Port.Active());
}

// Differs from the legacy station above in the hardware code alone. A board of this version must
// not be read in the legacy form, so the read fails, yet it leaves the driver idle and the
// time-out at 5 like a successful one.
TEST_F(SIStationFixture, ALegacyReadOfANewBoardIsRefused) {
  TSISimStation st = LegacyStation();
  st.HWCfg = 0x8107;
  StartSimulator(st);
  Treiber->IsBS7 = false;
  TPostenDaten daten;
  EXPECT_THROW(Treiber->ReadPostenDaten(daten), EAbort);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  EXPECT_TRUE(Treiber->IsIdle());
  EXPECT_EQ(Treiber->TImeOutSek, 5);
}

TEST_F(SIStationFixture, ASilentPortIsGivenUpQuickly) {
  StartSimulator();
  FallSilent();
  Treiber->StartLeseStation();  // no master reply: treated as a station without the extended protocol
  EXPECT_FALSE(Treiber->IsExtended);
  // Without answers, the driver returning does not prove that the simulator has taken the bytes
  // in, hence the bounded wait instead of a plain count. It has to come before the next master
  // command, which adds attempts of its own.
  EXPECT_EQ(Sim->WaitForCommandCount(0xF0, 3, 10000), 3);
  EXPECT_THROW(Treiber->WriteMSMode('M'), EAbort);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNotReady);
  TPostenDaten daten;
  EXPECT_THROW(Treiber->ReadPostenDaten(daten), EAbort);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  // A NAKed read goes on to nine attempts, as in the legacy test, because the station is evidently
  // there. Silence ends it after three.
  EXPECT_EQ(Sim->WaitForCommandCount(0x83, 3, 10000), 3);  // one silent exchange, not three
  // One message each for the master command and the read; the silent station start adds none.
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 2);
}

TEST_F(SIStationFixture, NaksAndBadAnswersAreRetriedOrReported) {
  StartSimulator();
  Treiber->StartLeseStation();
  Sim->FaultNextAnswers({TSISimFault::Nak, TSISimFault::Nak});
  EXPECT_NO_THROW(Treiber->WriteMSMode('M'));
  // One command from the station start, then two refused attempts and the third that succeeds.
  EXPECT_EQ(Sim->CommandCount(0xF0), 1 + 3);

  // An answer with a wrong checksum is not asked for again: this single fault already fails the
  // command.
  Sim->FaultNextAnswers({TSISimFault::BadCrc});
  EXPECT_THROW(Treiber->WriteMSMode('M'), EAbort);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNotReady);

  // Silence does lead to another attempt, and stray bytes around the second answer must not spoil
  // it.
  Sim->FaultNextAnswers({TSISimFault::Silence, TSISimFault::Noise});
  EXPECT_NO_THROW(Treiber->WriteMSMode('M'));
}

TEST_F(SIStationFixture, AProtocolConfigurationThatCannotBeReadFailsTheStart) {
  StartSimulator();
  // The master reply is fine; the configuration read is answered with a broken frame three times.
  Sim->FaultNextAnswers({TSISimFault::None, TSISimFault::BadCrc});
  EXPECT_THROW(Treiber->StartLeseStation(), EAbort);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNotReady);
  EXPECT_EQ(LED.Status, ChipLSClosed);
  EXPECT_FALSE(Port.Active());
}

// The station's refusal is the reason the start failed: it stays with the
// "not ready" that follows, for the window and for the log.
TEST_F(SIStationFixture, AFailedStartKeepsTheStationsReason) {
  StartSimulator();
  Sim->FaultNextAnswers({TSISimFault::None, TSISimFault::BadCrc});
  EXPECT_THROW(Treiber->StartLeseStation(), EAbort);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNotReady);
  // The later "not ready" replaces the error code, so the read error survives in LastErrorCause
  // and in the log, here at warning level.
  EXPECT_EQ(Treiber->LastErrorCause, Treiber->GetChipFehlerText(ChipErrRead, ""));
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, Treiber->GetChipFehlerText(ChipErrRead, "")));
  EXPECT_EQ(Treiber->TImeOutSek, 5);
  EXPECT_EQ(LED.Status, ChipLSClosed);
}

// --- punches and commands --------------------------------------------------------

TEST_F(SIStationFixture, APunchArrivingDuringACommandIsQueuedNotTakenAsTheAnswer) {
  StartSimulator();
  StartStation();
  const auto punches = EveryKindOfPunch();
  // Puts the punches ahead of the answer in the byte stream, so the waiting command has to read
  // through them to reach its reply.
  Sim->PunchesBeforeNextAnswer(punches);
  EXPECT_NO_THROW(Treiber->WriteMSMode('M'));
  // Looks at the queue without pumping the dispatcher: the command itself must have stored the
  // punches before it returned.
  EXPECT_EQ(QueuedPunches(*Treiber->PunchListe), ExpectedOf(punches));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), static_cast<int>(punches.size()));

  // The same for a command with a long answer. The count is one more than before, so the earlier
  // punches are still queued too.
  Sim->PunchesBeforeNextAnswer({punches[0]});
  TPostenDaten daten;
  EXPECT_NO_THROW(Treiber->ReadPostenDaten(daten));
  EXPECT_EQ(Treiber->PunchListe->GetCount(), static_cast<int>(punches.size()) + 1);
}

TEST_F(SIStationFixture, ADamagedPunchDuringACommandIsReportedAndTheAnswerStillTaken) {
  StartSimulator();
  StartStation();
  Treiber->SetIsIdle(false);  // the bytes wait in the port until the command reads them
  const auto punches = EveryKindOfPunch();
  // The intact punch directly behind the damaged one shows that the driver finds the next frame
  // again and does not lose what follows.
  const std::string wire = Sim->PunchBytes(punches[0], TSISimFault::WrongLength) + Sim->PunchBytes(punches[1]);
  Sim->SendRaw(wire);
  // Waits up to 2500 * 2 ms, five seconds, until all bytes are in the port. If the command started
  // earlier, the damaged punch might arrive after the answer and the test would check nothing.
  for (int i = 0; i < 2500 && Port.InputCount() < static_cast<int>(wire.size()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(Port.InputCount(), static_cast<int>(wire.size()));
  const int errorsBefore = Owner.CountPosted(WM_CHIPFEHLER);
  EXPECT_NO_THROW(Treiber->WriteMSMode('M'));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), errorsBefore + 1);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  EXPECT_EQ(QueuedPunches(*Treiber->PunchListe), ExpectedOf({punches[1]}));
}

// Sees, on every pass of the window's event loop, how many error messages
// the window has been posted.
class TErrorWatch : public TAppService {
public:
  // Installs itself for as long as it lives and puts the previous service back in the destructor,
  // so it belongs in a local scope that ends before the owner does. The counters are declared
  // first and are thus already zero when SetAppService publishes the object.
  explicit TErrorWatch(const TFakeOwner& AOwner) : FOwner(AOwner), FPrevious(SetAppService(this)) {}
  ~TErrorWatch() override { SetAppService(FPrevious); }
  int Passes = 0;
  int MostSeen = 0;
  void ProcessMessages() override {
    ++Passes;
    // Keeps the highest count of all passes, so a message seen on any one of them is noticed.
    MostSeen = std::max(MostSeen, FOwner.CountPosted(WM_CHIPFEHLER));
  }
  TCursor ScreenCursor() override { return crDefault; }
  void SetScreenCursor(TCursor) override {}
  std::uint32_t GetTickCount() override { return 0; }

private:
  const TFakeOwner& FOwner;
  TAppService* FPrevious;
};

// The window's handlers run while a command waits; an error message seen
// there would restart the station in the middle of the command.
TEST_F(SIStationFixture, AnErrorMetWhileACommandWaitsReachesTheWindowAfterIt) {
  StartSimulator();
  StartStation();
  Treiber->SetIsIdle(false);
  const std::string wire = Sim->PunchBytes(EveryKindOfPunch()[0], TSISimFault::BadCrc);
  Sim->SendRaw(wire);
  for (int i = 0; i < 2500 && Port.InputCount() < static_cast<int>(wire.size()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  // The unanswered first attempt makes the command wait, and during that wait the event loop runs.
  Sim->FaultNextAnswers({TSISimFault::Silence});  // the window's loop gets its turns
  const int before = Owner.CountPosted(WM_CHIPFEHLER);
  TErrorWatch watch(Owner);
  EXPECT_NO_THROW(Treiber->WriteMSMode('M'));
  // Guards the next check: without a single pass, MostSeen would stay 0 and say nothing about the
  // order.
  EXPECT_GT(watch.Passes, 0);
  EXPECT_EQ(watch.MostSeen, before);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), before + 1);
}

TEST_F(SIStationFixture, NoCommandDiscardsQueuedPunches) {
  StartSimulator();
  StartStation();
  const auto punches = EveryKindOfPunch();
  Sim->SendPunches(punches);
  // Has to be an ASSERT: with an empty queue the comparison at the end would hold for a driver
  // that discards everything.
  ASSERT_EQ(WaitForPunches(punches.size()).size(), punches.size());
  const auto queued = QueuedPunches(*Treiber->PunchListe);

  // Runs through buffer reset, opening an already open port, station start, master command, system
  // reset and a close with reopen. The queue is compared once at the end, so a failure here does
  // not tell which call lost the punches.
  Treiber->ResetBuffers();
  Treiber->OpenPort();
  Treiber->StartLeseStation();
  Treiber->WriteMSMode('M');
  Treiber->ResetChipSystem();
  Treiber->ClosePort();
  Treiber->OpenPort();
  EXPECT_EQ(QueuedPunches(*Treiber->PunchListe), queued);
}

TEST_F(SIStationFixture, BytesWaitingInThePortSurviveARestart) {
  StartSimulator();
  StartStation();
  Treiber->SetIsIdle(false);  // bytes stay in the port, as during a command
  const auto punches = EveryKindOfPunch();
  size_t total = 0;
  for (const auto& p : punches) total += Sim->PunchBytes(p).size();
  Sim->SendPunches(punches);
  for (int i = 0; i < 2500 && Port.InputCount() < static_cast<int>(total); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(Port.InputCount(), static_cast<int>(total));
  // The port's notifications, and its receive event once more whenever its
  // own notification comes: the busy driver leaves the bytes in the port.
  Dispatcher.ProcessPending();
  Treiber->ComPortRxChar();
  EXPECT_EQ(Port.InputCount(), static_cast<int>(total));
  EXPECT_EQ(Treiber->PunchListe->GetCount(), 0);  // not idle: nothing was read yet
  // The reset has to make the driver idle again without purging the port's input; otherwise the
  // punches could not turn up in the wait below.
  Treiber->ResetChipSystem();  // closes and reopens the port
  EXPECT_EQ(WaitForPunches(punches.size()), ExpectedOf(punches));
}

TEST_F(SIStationFixture, APunchCutInTwoByAResetStillArrives) {
  StartSimulator();
  StartStation();
  TSISimPunch p = EveryKindOfPunch()[0];
  const std::string wire = Sim->PunchBytes(p);
  Sim->SendRaw(wire.substr(0, 7));
  // Pumps until the idle driver has moved the seven bytes into its own buffer, for at most 200 *
  // 10 ms. Without this the reset would run before there is a partial frame to keep.
  for (int i = 0; i < 200 && Treiber->TreiberPuffer.Counter < 7; ++i) Dispatcher.WaitAndProcess(10);
  ASSERT_EQ(Treiber->TreiberPuffer.Counter, 7);
  // Must leave the partial frame alone. If it emptied the buffer, the remaining bytes would arrive
  // without their beginning and the punch would be lost.
  Treiber->ResetBuffers();
  Sim->SendRaw(wire.substr(7));
  EXPECT_EQ(WaitForPunches(1), ExpectedOf({p}));
}

struct StreamFault {
  TSISimFault Fault;
  // True where the fault lies around the punch and its content can still be read, false where the
  // punch itself is unusable.
  bool DamagedSurvives;
};

class SIStationFaults : public SIStationFixture, public ::testing::WithParamInterface<StreamFault> {};

TEST_P(SIStationFaults, OnlyTheDamagedPunchIsLost) {
  StartSimulator();
  StartStation();
  const auto punches = EveryKindOfPunch();
  std::vector<TSISimFault> faults(punches.size(), TSISimFault::None);
  // Damages the second punch, so there is an intact neighbour before and after it.
  faults[1] = GetParam().Fault;
  Sim->SendPunches(punches, faults);
  std::vector<TSISimPunch> survivors;
  for (size_t i = 0; i < punches.size(); ++i)
    if (i != 1 || GetParam().DamagedSurvives) survivors.push_back(punches[i]);
  EXPECT_EQ(WaitForPunches(survivors.size()), ExpectedOf(survivors));
  // Waiting for a number of punches stops as soon as it is reached. Settling first lets a surplus
  // punch, made up from the damaged bytes, show in the count.
  Settle();
  EXPECT_EQ(Treiber->PunchListe->GetCount(), static_cast<int>(survivors.size()));
  // The station keeps working after the damage.
  Sim->SendPunches({punches[0]});
  EXPECT_EQ(WaitForPunches(survivors.size() + 1).size(), survivors.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Faults, SIStationFaults,
                         ::testing::Values(StreamFault{TSISimFault::BadCrc, false},
                                           StreamFault{TSISimFault::WrongLength, false},
                                           StreamFault{TSISimFault::MissingEtx, true},
                                           StreamFault{TSISimFault::Noise, true},
                                           StreamFault{TSISimFault::StrayStx, true},
                                           StreamFault{TSISimFault::Truncated, false}));

// Every punch has its own card number and time, so a lost, doubled or swapped one breaks the
// comparison. For i = 250 the values are code 81, card 500250, time 25000 and weekday 5. The
// weekday stays within 0 to 6 and so avoids 7, the value for none.
TEST_F(SIStationFixture, ABurstLargerThanTheReceiveBufferArrivesComplete) {
  TSISimStation st;
  st.LeadingFF = true;
  StartSimulator(st);
  StartStation();
  std::vector<TSISimPunch> burst;
  for (int i = 0; i < 1500; ++i) {
    TSISimPunch p;
    p.CodeNr = 31 + i % 100;
    p.CardNr = 500000 + i;
    p.Time = i * 100;
    p.Weekday = i % 7;
    burst.push_back(p);
  }
  Sim->SendPunches(burst);
  // Allows 20 seconds instead of the usual five because of the amount of data.
  EXPECT_EQ(WaitForPunches(burst.size(), 20000), ExpectedOf(burst));
}

}  // namespace

namespace {

TEST_F(SIStationFixture, PunchesPacedAtTheLinkRateArriveInOrder) {
  StartSimulator();
  StartStation();
  const auto punches = EveryKindOfPunch();
  const auto sent = Sim->SendPunchesAtLinkRate(punches, 38400);
  // Checks the simulator's part first: one send stamp for each punch, in rising order. Only then
  // does a wrong order in the queue point to the driver.
  ASSERT_EQ(sent.size(), punches.size());
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end()));
  EXPECT_EQ(WaitForPunches(punches.size()), ExpectedOf(punches));
}

}  // namespace

}  // namespace chip_s_i_station_test
