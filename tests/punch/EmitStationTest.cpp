// The Emit driver against the reader simulator on a pseudo-terminal: frames
// arriving in chunks, the station start of every kind, the exact bytes of
// each command, the ECU's readout code, ETR/RTR polling, and units that go
// silent.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/GWML.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "punch/EmitTreiberPort.h"
#include "tests/punch/EmitTestSupport.h"

namespace emit_station_test {

namespace {

const std::string CRLF = "\r\n";

// The number goes out as four bytes, low byte first, but only the low byte is filled in, so ANr
// must stay below 256. PackageCmd(3) is "/GB" followed by 03 00 00 00. The zeros are added as a
// counted string because a plain literal would end at the first of them.
std::string PackageCmd(uint32_t ANr) {
  return "/GB" + std::string(1, static_cast<char>(ANr)) + std::string(3, '\0');
}

// --- frames in chunks ------------------------------------------------------------

struct ChunkCase {
  const char* Name;
  uint8_t Kind;
  bool ReceivingPunches;
  std::string Stream;  // as the unit sends it
  std::vector<std::string> Expected;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages;
// without it the struct would be dumped as raw bytes.
void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.Name; }

class EmitChunks : public EmitDriverFixture, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(EmitChunks, FramesSentInChunksWithNoiseArriveWhole) {
  const ChunkCase& c = GetParam();
  // Kind alone does not settle what the driver looks for: Card250 and Punch250 are both kind 0 and
  // differ only in ReceivingPunches.
  OnSimulator(c.Kind, c.ReceivingPunches);
  Treiber->StartLeseStation();
  // These two are ASSERTs because a driver that is not ready and idle would make every chunk size
  // below fail for the same reason.
  ASSERT_EQ(LED.Status, ChipLSReady);
  ASSERT_TRUE(Treiber->IsIdle());
  for (size_t chunk : {1, 5, 64}) {
    // Both result lists are emptied before each round; otherwise the records of the round before
    // would be compared again. The punch list may be touched only between LockList and UnlockList.
    Treiber->ControlcardListe.clear();
    TBAseOnlineStempelList::ClearTempList(Treiber->PunchListe->LockList(), 0);
    Treiber->PunchListe->UnlockList();
    Sim->SendInChunks(c.Stream, chunk);
    // The bytes cross a pseudo-terminal, so the records turn up some time after the send. The
    // helper gets the expected count to wait for, and the whole lists are then compared, so a
    // lost, doubled or swapped record shows.
    EXPECT_EQ(WaitForQueued(c.Expected.size()), c.Expected) << "chunks of " << chunk;
  }
  EXPECT_EQ(Errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, EmitChunks,
    ::testing::Values(
        ChunkCase{"Card250", 0, false, "\x11" + EmitSim250Card(SimCard(1001)) + "\x22" + EmitSim250Card(SimCard(1002)),
                  {"card 1001", "card 1002"}},
        ChunkCase{"Punch250", 0, true, "\x11" + EmitSim250Punch(1001, 31) + EmitSim250Punch(1002, 32),
                  {"punch 1001/31", "punch 1002/32"}},
        ChunkCase{"MTR", 1, false, "\x11\x22" + EmitSimMTRCard(SimCard(2001), 9, MTRClock) + "\xFF\x01" +
                                     EmitSimMTRCard(SimCard(2002), 9, MTRClock),
                  {"card 2001", "card 2002"}},
        ChunkCase{"Online", 4, true, EmitSimOnlinePunch(3001, 31) + CRLF + EmitSimOnlinePunch(3002, 32),
                  {"punch 3001/31", "punch 3002/32"}},
        ChunkCase{"ECU", 5, true, "zz" + EmitSimECUCard(SimCard(4001), 1, 2) + CRLF +
                                    EmitSimECUPunch(4002, 33, "10:00:01.000"),
                  {"card 4001", "punch 4002/33"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- reader kinds -------------------------------------------------------------------

struct KindCase {
  uint8_t Kind;
  const char* Name;
  const char* RadioName;
  // The test turns 0 into the speed it set itself before creating the driver.
  int Baud;  // 0: the port keeps its speed
};

TEST_F(EmitDriverFixture, EachReaderKindHasItsNameAndLineSpeed) {
  // Kind 9 stands for a number outside the known kinds: it must still give a driver, with a
  // fallback name and an untouched port speed.
  const KindCase cases[] = {{0, "250 Reader", "RS232", 9600}, {1, "MTR", "MTR", 9600},
                            {2, "ETR", "ETR", 4800},          {3, "RTR", "RTR", 4800},
                            {4, "Online", "Online", 0},       {5, "ECU/MTR5", "ETS/ECB", 115200},
                            {9, "Unbekanntes Emit-Geraet", "Unbekanntes Emit-Geraet", 0}};
  for (const KindCase& c : cases) {
    // 19200 is a speed no kind in the table asks for, and it is set again for every case. Without
    // that, kind 4 would find the 4800 left by kind 3 and the check for an unchanged speed would
    // fail.
    Port.SetBaudRate(19200);
    Treiber = TEmitTreiber::CreateEmitTreiber(&Owner, "", &Port, &LED, 0, false, c.Kind);
    // The kind is cast to int for the message because a uint8_t would be streamed as a character.
    EXPECT_EQ(Port.BaudRate(), c.Baud ? c.Baud : 19200) << int(c.Kind);
    EXPECT_EQ(Treiber->DeviceTypeName(), c.Name);
    // The flag is set only after the plain name was checked, since the same driver answers with
    // its radio name from here on.
    Treiber->IsRadioControl = true;
    EXPECT_EQ(Treiber->DeviceTypeName(), c.RadioName);
    EXPECT_EQ(Treiber->DebugShowHex, c.Kind != EmitECU);
    EXPECT_EQ(Treiber->CSNAme, MLText("cs_Emit"));
  }
  // The driver left over from the loop is of kind 9 and shows hex, so a false below can only come
  // from the change of kind.
  Treiber->SetLeseGeraet(EmitECU);
  EXPECT_FALSE(Treiber->DebugShowHex);
}

TEST_F(EmitDriverFixture, TheCodeReplyMustRepeatTheNewCode) {
  TEmitTreiber& t = Driver(EmitECU);
  const std::string cmd = TEmitTreiber::CreateCmdSetCodeNr(250);
  // This reply and the next both hold C250 and C251; only the one that has C250 first confirms the
  // command for 250.
  EXPECT_TRUE(t.CheckECUCodeReply(cmd, EmitSimECUFrame({"IECU1", "C250", "C251"})));
  EXPECT_FALSE(t.CheckECUCodeReply(cmd, EmitSimECUFrame({"C251", "C250"})));
  EXPECT_FALSE(t.CheckECUCodeReply(cmd, EmitSimECUFrame({"IECU1", "X7"})));
  // The literal is split after \x02 because the characters C250 are all hex digits and would be
  // read as part of the escape. This reply has the right code but no frame end, so it does not
  // count.
  EXPECT_FALSE(t.CheckECUCodeReply(cmd, "\x02" "C250"));
  // A command without a number must not be confirmed by a reply without one, although the two
  // empty numbers would compare equal.
  EXPECT_FALSE(t.CheckECUCodeReply("/C", EmitSimECUFrame({"C"})));
}

// --- commands ----------------------------------------------------------------------

TEST(EmitCommands, BytesOfEveryCommand) {
  const TDateTime t = EncodeDateTime(2019, 3, 4, 5, 6, 7, 0);
  // The binary numbers have four different bytes, none of them zero, so a wrong byte order shows
  // and no NUL cuts the expected literal short: 0x01020304 must leave as 04 03 02 01. The MTR
  // commands carry no line end, while the ECU ones end in CR LF. A zero time is still sent at full
  // length, as six zero bytes or as 00:00:00.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {TEmitTreiber::CreateCmdStatusMTR(), "/ST"},
      {TEmitTreiber::CreateCmdStatusECU(), "/ST\r\n"},
      {TEmitTreiber::CreateCmdClearMTR(), "/CL"},
      {TEmitTreiber::CreateCmdClearECU(), "/CL\r\n"},
      {TEmitTreiber::CreateCmdQuery(0, 5), "/QD\r\n"},
      {TEmitTreiber::CreateCmdQuery(12, 1), "/QC12\r\n"},
      {TEmitTreiber::CreateCmdQuery(12, 0), "/QF12\r\n"},
      {TEmitTreiber::CreateCmdSetClockMTRAt(t), "/SC" + MTRClock},
      {TEmitTreiber::CreateCmdSetClockMTRAt(0), "/SC" + std::string(6, '\0')},
      {TEmitTreiber::CreateCmdSetClockECUAt(t), "/SC05:06:07\r\n"},
      {TEmitTreiber::CreateCmdSetClockECUAt(0), "/SC00:00:00\r\n"},
      {TEmitTreiber::CreateCmdSpoolAll(), "/SP"},
      {TEmitTreiber::CreateCmdSpoolBInary(0x01020304), "/SB\x04\x03\x02\x01"},
      {TEmitTreiber::CreateCmdGetMessageBinary(0x0A0B0C0D), "/GB\x0D\x0C\x0B\x0A"},
      {TEmitTreiber::CreateCmdSetCodeNr(251), "/CD251\r\n"},
      {TEmitTreiber::CreateCmdSetXMode(7), "/PP7\r\n"},
      {TEmitTreiber::CreateCmdPollETR(), "?\r"},
      {TEmitTreiber::CreateCmdAckETR(), "+\r"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

// The clock commands carry the PC's clock, taken early in its second.
TEST(EmitCommands, ClockCommandsCarryThePCClock) {
  const std::string mtr = TEmitTreiber::CreateCmdSetClockMTR();
  // Three bytes of "/SC" and six of date and time. The size is asserted first because the next
  // line cuts the string at 3.
  ASSERT_EQ(mtr.size(), 9u);
  // TDateTime counts in days, so the difference times 86400 is in seconds. Three seconds leave
  // room for the clock being taken early in a second and for a slow run.
  EXPECT_LT(std::fabs(MTRBytesToDateTime(mtr.substr(3)) - Now()) * 86400.0, 3.0);
  const std::string ecu = TEmitTreiber::CreateCmdSetClockECU();
  // "/SC" is 3 bytes, hh:mm:ss is 8 and CR LF is 2, which also puts the line end at offset 11.
  // Only the shape is checked here, not the time.
  ASSERT_EQ(ecu.size(), 13u);
  EXPECT_EQ(ecu.substr(0, 3), "/SC");
  EXPECT_EQ(ecu.substr(11), "\r\n");
}

TEST_F(EmitDriverFixture, MTRMaintenanceSendsItsCommandsAndReadsTheBackup) {
  OnMTRWithThreePackages();

  TDateTime unit = 0, pc = 0;
  // Besides the two clocks this call fills MTRStatus. It comes before the backup readout, which
  // asks for the packages 3 to 5.
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_EQ(Sim->Received(), "/ST");
  EXPECT_EQ(unit, EncodeDateTime(2019, 3, 4, 5, 6, 7, 0));
  EXPECT_LT(std::fabs(pc - Now()) * 86400.0, 3.0);
  EXPECT_EQ(Treiber->MTRStatus.MTRId, 4711);

  Sim->ClearReceived();
  Treiber->ReadMTRBAckup();
  EXPECT_EQ(Sim->Received(), PackageCmd(3) + PackageCmd(4) + PackageCmd(5) + "/ST");  // the status closes it
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
  EXPECT_EQ(Owner.Sent.size(), 3u);  // one progress message a package

  Sim->ClearReceived();
  EXPECT_TRUE(Treiber->SetMTRClock());
  // SetMTRClock can return before the simulator has read the command, so the test waits for all
  // nine bytes, "/SC" plus six. The clock bytes depend on the moment of the run, hence only the
  // prefix is compared.
  ASSERT_TRUE(Sim->WaitForReceivedCount(9, 5000));
  const std::string clock = Sim->Received();
  ASSERT_EQ(clock.size(), 9u);
  EXPECT_EQ(clock.substr(0, 3), "/SC");

  Sim->ClearReceived();
  EXPECT_TRUE(Treiber->ClearMTRBAckup());
  EXPECT_EQ(Sim->Received(), "/CL");
  // The packages were 3 to 5; after the erase the oldest one is the next to be written, 6. The
  // driver must hold this new status, not the one read at the start.
  EXPECT_EQ(Treiber->MTRStatus.OldestPackage, 6);
  EXPECT_TRUE(Treiber->IsIdle());
  EXPECT_TRUE(Treiber->KeepQuiet);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(EmitDriverFixture, ECUMaintenanceSendsItsCommands) {
  OnSimulator(EmitECU);
  TEmitSimCard card = SimCard(4001);
  Sim->StoreECUBackup({EmitSimECUCard(card, 11, 2), EmitSimECUCard(SimCard(4002), 12, 2)});

  TDateTime unit = 0, pc = 0;
  // The status is read first so that the driver knows it is talking to an ECU and which code and
  // mode the unit has.
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_EQ(Sim->Received(), "/ST\r\n");
  EXPECT_EQ(Treiber->EmitagStatus.EmitagId, 878100449);
  EXPECT_EQ(unit, EncodeDateTime(2026, 12, 13, 10, 11, 12, 0));
  EXPECT_TRUE(Treiber->EmitagIsECU());

  // The steps run in this order on one unit, and their effects are checked together after the
  // loop. Each is a function so that the received bytes can be cleared just before it sends.
  const std::vector<std::pair<std::function<bool()>, std::string>> steps = {
      {[&] { return Treiber->SetMTRClock(); }, "/SC"},
      {[&] { return Treiber->ClearEmitagBAckup(); }, "/CL\r\n"},
      {[&] { return Treiber->SetEmitagCodeNr(252); }, "/CD252\r\n"},
      {[&] { return Treiber->SetEmitagXMode(0); }, "/PP0\r\n"},
  };
  for (const auto& [step, bytes] : steps) {
    Sim->ClearReceived();
    EXPECT_TRUE(step()) << bytes;
    // Only the beginning is compared because "/SC" is followed by the PC's time, which the table
    // cannot know.
    EXPECT_EQ(SentBytes(bytes).substr(0, bytes.size()), bytes);
  }
  EXPECT_EQ(Sim->ECUClock().size(), 8u);
  EXPECT_TRUE(Sim->Erased());
  EXPECT_EQ(Sim->ECU().CodeNr, 252);
  EXPECT_EQ(Sim->ECU().XMode, 0);

  // The /CL step lies between the first storing and this readout, so the two cards are put in
  // again.
  Sim->StoreECUBackup({EmitSimECUCard(card, 11, 2), EmitSimECUCard(SimCard(4002), 12, 2)});
  Sim->ClearReceived();
  // Messages posted by the earlier steps are dropped here, so the count of zero below speaks for
  // the readout alone.
  Owner.Posted.clear();
  EXPECT_TRUE(Treiber->ReadEmitagBAckup());
  EXPECT_EQ(Sim->Received(), "/QD\r\n");
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 4001", "card 4002"}));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);  // a backup is no live readout
  EXPECT_FALSE(Treiber->IsReadingEmitagBAckup);
  EXPECT_TRUE(Treiber->IsIdle());
}

TEST_F(EmitDriverFixture, AnECUThatKeepsItsOldCodeDoesNotConfirmTheNewOne) {
  OnSimulator(EmitECU);
  TEmitSimECU unit;
  unit.Stubborn = true;
  Sim->SetECU(unit);
  TDateTime a, b;
  // The driver learns the unit's present code from this status; a and b only take the clocks.
  Treiber->CheckMTRtime(a, b);
  EXPECT_FALSE(Treiber->SetEmitagCodeNr(240));
}

// --- ECU station start ------------------------------------------------------------------

struct ECUStartCase {
  const char* Name;
  std::string Typ;
  // What the unit is set to before the station starts.
  int CodeNr, XMode;
  // A Stubborn unit accepts the code command but keeps its old code; ChipsLesen says whether the
  // driver is there to read cards, which decides if the code matters.
  bool Stubborn, ChipsLesen;
  // The whole dialogue in order, so a command too many fails the case as well as a missing one.
  std::string Sent;
  bool Started;
  // The code the driver's own status holds afterwards, which must be the unit's real one even when
  // the change failed.
  int CodeAfter;
};

void PrintTo(const ECUStartCase& c, std::ostream* os) { *os << c.Name; }

class EmitECUStart : public EmitDriverFixture, public ::testing::WithParamInterface<ECUStartCase> {};

TEST_P(EmitECUStart, TheUnitIsBroughtToItsModeAndReadoutCode) {
  const ECUStartCase& c = GetParam();
  OnSimulator(EmitECU);
  // Both this flag and the simulated unit have to be in place before StartLeseStation, which
  // decides from them what to send.
  Treiber->IsChipsLesen = c.ChipsLesen;
  TEmitSimECU unit;
  unit.Typ = c.Typ;
  unit.CodeNr = c.CodeNr;
  unit.XMode = c.XMode;
  unit.Stubborn = c.Stubborn;
  Sim->SetECU(unit);
  Treiber->StartLeseStation();
  EXPECT_EQ(SentBytes(c.Sent), c.Sent);
  EXPECT_EQ(LED.Status, c.Started ? ChipLSReady : ChipLSClosed);
  EXPECT_EQ(Errors(), c.Started ? 0 : 1);
  EXPECT_EQ(Treiber->EmitagStatus.CodeNr, c.CodeAfter);
  EXPECT_TRUE(Treiber->IsIdle());
}

// With cards to read, 250 and 251 are kept, 31 becomes 250 and 241 becomes 251. A code change is
// followed by a second /ST, and that answer decides: the stubborn unit still says 31, so the start
// fails. A mode change, to 7 for ECU1 and to 0 for ETS1, is sent without a second status.
INSTANTIATE_TEST_SUITE_P(
    Units, EmitECUStart,
    ::testing::Values(
        ECUStartCase{"ReadoutCodeKept", "ECU1", 251, 7, false, true, "/ST\r\n", true, 251},
        ECUStartCase{"Code31Becomes250", "ECU1", 31, 7, false, true, "/ST\r\n/CD250\r\n/ST\r\n", true, 250},
        ECUStartCase{"Code241Becomes251", "MTR5", 241, 7, false, true, "/ST\r\n/CD251\r\n/ST\r\n", true, 251},
        ECUStartCase{"StubbornUnitFails", "ECU1", 31, 7, true, true, "/ST\r\n/CD250\r\n/ST\r\n", false, 31},
        ECUStartCase{"NotReadingCardsKeepsCode", "ECU1", 31, 7, false, false, "/ST\r\n", true, 31},
        ECUStartCase{"ECUToMode7", "ECU1", 250, 3, false, true, "/ST\r\n/PP7\r\n", true, 250},
        ECUStartCase{"ETSToMode0", "ETS1", 250, 7, false, false, "/ST\r\n/PP0\r\n", true, 250}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- ETR and RTR polling ----------------------------------------------------------------

class EmitPolling : public EmitDriverFixture, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(EmitPolling, MessagesAreTakenUntilTheUnitSaysDashAndTheTimerAsksAgain) {
  OnSimulator(GetParam(), false, true);
  // The time 012:34.567 is 12 * 60 + 34.56 seconds, kept in hundredths as 75456; the last digit is
  // cut off, not rounded. The C1234 line is acknowledged like the others but yields no record and
  // no message to the window.
  Sim->QueuePollReplies({EmitSimETRTime("012:34.567"), EmitSimETRLine("C1234"), EmitSimETRCard(SimCard(5001), "001:02.300")});
  Treiber->StartLeseStation();
  // Three rounds of question and acknowledgement, one for each message, then a last question that
  // finds nothing more and gets no acknowledgement.
  EXPECT_EQ(Sim->Received(), "?\r+\r?\r+\r?\r+\r?\r");
  // The card stands first although the time arrived before it, so this list does not show the
  // order of arrival between cards and times.
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 5001", "zeit 75456"}));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 2);
  ASSERT_NE(Owner.Timer, nullptr);
  EXPECT_TRUE(Owner.Timer->On);
  EXPECT_EQ(Errors(), 0);

  Sim->QueuePollReplies({EmitSimETRTime("000:10.000")});
  // The timer event is called directly, so the test does not wait for a real tick. Ten seconds
  // give 1000 hundredths.
  Owner.Timer->OnTimer();
  EXPECT_EQ(Queued(*Treiber).back(), "zeit 1000");
  EXPECT_TRUE(Owner.Timer->On);
}

TEST_P(EmitPolling, AnUnknownFirstByteStopsPollingWithAReadError) {
  OnSimulator(GetParam(), false, true);
  Sim->QueuePollReplies({EmitSimETRLine("Z0000")});
  Treiber->StartLeseStation();
  // The line itself is sound, so it is acknowledged; its first byte is refused only after that,
  // and no further question follows.
  EXPECT_EQ(SentBytes("?\r+\r"), "?\r+\r");
  EXPECT_EQ(Errors(), 1);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  EXPECT_FALSE(Owner.Timer->On);
  EXPECT_EQ(LED.Status, ChipLSClosed);
}

// A message damaged on the line is not acknowledged: the unit keeps it and
// offers it again at once, whole. Nothing is lost and nothing is told.
TEST_P(EmitPolling, AMessageDamagedOnceOnTheLineIsAskedForAgainAndTaken) {
  OnSimulator(GetParam(), false, true);
  Sim->QueuePollReplies({EmitSimETRTime("012:34.567")});
  Sim->FaultNextAnswers({TEmitSimFault::BadCheck});
  Treiber->StartLeseStation();
  EXPECT_EQ(Queued(*Treiber), std::vector<std::string>{"zeit 75456"});
  // The first question gets the damaged answer and no "+", the second gets the whole message and
  // its "+", and the third finds the unit empty.
  EXPECT_EQ(SentBytes("?\r?\r+\r?\r"), "?\r?\r+\r?\r");
  EXPECT_EQ(Sim->PollRepliesLeft(), 0u);
  EXPECT_EQ(Errors(), 0);
  EXPECT_TRUE(Owner.Timer->On);
}

// A message the unit itself keeps damaged comes alike at every offer: after
// a few offers it is let go, the times behind it arrive, and one read error
// is told for it once they have.
TEST_P(EmitPolling, AMessageTheUnitKeepsDamagedIsLetGoAndTheTimesBehindItArrive) {
  OnSimulator(GetParam(), false, true);
  std::string damaged = EmitSimETRTime("012:34.567");
  // One character is changed after the check was made, so the line fails it in the same way at
  // each offer.
  damaged[12] = '9';
  Sim->QueuePollReplies({damaged, EmitSimETRTime("000:10.000"), EmitSimETRTime("000:20.000")});
  Treiber->StartLeseStation();
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"zeit 1000", "zeit 2000"}));
  // Three offers of the damaged message, then a "+" that makes the unit drop it, then one question
  // and one "+" for each of the two good times, and the closing question. Without that "+" the
  // unit would offer the same line for ever.
  EXPECT_EQ(SentBytes("?\r?\r?\r+\r?\r+\r?\r+\r?\r"), "?\r?\r?\r+\r?\r+\r?\r+\r?\r");
  EXPECT_EQ(Sim->PollRepliesLeft(), 0u);
  EXPECT_EQ(Errors(), 1);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  // Unlike the other read errors of polling, this one leaves the timer running, since the line
  // itself works.
  EXPECT_TRUE(Owner.Timer->On);
  Treiber->StartLeseStation();
  EXPECT_EQ(Errors(), 1) << "told once";
}

// Damage that differs from offer to offer is a bad line: the polling ends
// with a read error and the unit keeps its message.
TEST_P(EmitPolling, DamageThatDiffersFromOfferToOfferEndsThePolling) {
  OnSimulator(GetParam(), false, true);
  std::string damaged = EmitSimETRTime("012:34.567");
  damaged[12] = '9';
  Sim->QueuePollReplies({damaged});
  // The stored message is already damaged. Its first offer goes out as it is and the second gets
  // another fault on top, so the two offers differ.
  Sim->FaultNextAnswers({TEmitSimFault::None, TEmitSimFault::BadCheck});
  Treiber->StartLeseStation();
  EXPECT_TRUE(Queued(*Treiber).empty());
  // Two questions and no "+": an acknowledgement here would make the unit throw away a message
  // nobody has read.
  EXPECT_EQ(SentBytes("?\r?\r"), "?\r?\r");
  EXPECT_EQ(Sim->PollRepliesLeft(), 1u);
  EXPECT_EQ(Errors(), 1);
  EXPECT_FALSE(Owner.Timer->On);
}

// A unit that is gone while the timer polls it: the failure is reported,
// and the lamp does not stay green over a reader nobody asks any more.
TEST_P(EmitPolling, AUnitLostWhileThePollTimerRunsTurnsTheLampRed) {
  OnSimulator(GetParam(), false, true);
  Treiber->StartLeseStation();
  ASSERT_TRUE(Owner.Timer->On);
  ASSERT_EQ(LED.Status, ChipLSReady);
  // Destroying the simulator takes away the other end of the line, which is a harder loss than a
  // unit that merely stays silent.
  Sim.reset();
  // The failure has to be dealt with inside the timer event; here it must show in the lamp, the
  // timer and the error code, not as an exception.
  EXPECT_NO_THROW(Owner.Timer->OnTimer());
  EXPECT_EQ(LED.Status, ChipLSClosed);
  EXPECT_FALSE(Owner.Timer->On);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNotReady);
  EXPECT_GE(Errors(), 1);
}

INSTANTIATE_TEST_SUITE_P(FinishUnits, EmitPolling, ::testing::Values(EmitETR, EmitRTR));

// --- replies with faults, and silence -------------------------------------------------------

TEST_F(EmitDriverFixture, NoiseBeforeTheStatusReplyIsDropped) {
  OnSimulator(EmitMTR);
  Sim->FaultNextAnswers({TEmitSimFault::Noise});
  Treiber->StartLeseStation();
  EXPECT_EQ(LED.Status, ChipLSReady);
  // The number comes from the reply itself, so it proves that the status behind the noise was
  // really read.
  EXPECT_EQ(Treiber->MTRStatus.MTRId, 4711);
}

TEST_F(EmitDriverFixture, ADamagedStatusReplyFailsTheStart) {
  OnSimulator(EmitMTR);
  // Only one answer is damaged, so a further attempt would get a sound one. The start fails all
  // the same: a bad reply is not asked for again as silence is.
  Sim->FaultNextAnswers({TEmitSimFault::BadCheck});
  Treiber->StartLeseStation();
  EXPECT_EQ(LED.Status, ChipLSClosed);
  EXPECT_TRUE(Treiber->IsIdle());
}

struct SilentStartCase {
  uint8_t Kind;
  std::string Sent;
};

class EmitSilentStart : public EmitDriverFixture, public ::testing::WithParamInterface<SilentStartCase> {};

// Each of the three attempts ends at its time-out; then the start fails
// with "nicht bereit".
TEST_P(EmitSilentStart, ASilentUnitFailsTheStartAfterThreeAttempts) {
  OnSimulator(GetParam().Kind);
  FallSilent();
  Treiber->StartLeseStation();
  EXPECT_EQ(SentBytes(GetParam().Sent), GetParam().Sent);
  EXPECT_EQ(LED.Status, ChipLSClosed);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNotReady);
  EXPECT_EQ(Errors(), 1);
  EXPECT_TRUE(Treiber->IsIdle());
}

INSTANTIATE_TEST_SUITE_P(Units, EmitSilentStart,
                         ::testing::Values(SilentStartCase{EmitMTR, "/ST/ST/ST"},
                                           SilentStartCase{EmitECU, "/ST\r\n/ST\r\n/ST\r\n"}));

TEST_F(EmitDriverFixture, AnECUThatStopsSendingEndsTheBackupReadout) {
  OnSimulator(EmitECU);
  TDateTime a, b;
  // The unit still answers here, so the silence that follows hits the readout and not the status
  // before it.
  Treiber->CheckMTRtime(a, b);
  FallSilent();
  EXPECT_THROW(Treiber->ReadEmitagBAckup(), EAbort);
  // The reading flag and the end counter must be put back even though the readout leaves by an
  // exception, or the driver would go on as if a backup were still being read.
  EXPECT_FALSE(Treiber->IsReadingEmitagBAckup);
  EXPECT_EQ(Treiber->EmitagBackupEndCount, 0);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNotReady);
  EXPECT_TRUE(Treiber->IsIdle());
}

TEST_F(EmitDriverFixture, AnMTRThatStaysSilentWhileErasingAbortsTheErase) {
  OnSimulator(EmitMTR);
  FallSilent();
  EXPECT_THROW(Treiber->ClearMTRBAckup(), EAbort);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNotReady);
  EXPECT_TRUE(Treiber->IsIdle());
}

struct EraseFaultCase {
  const char* Name;
  uint8_t Kind;
  TEmitSimFault Fault;
  TChipFehlerCode Error;  // the error the window is told
};

void PrintTo(const EraseFaultCase& c, std::ostream* os) { *os << c.Name; }

class EmitEraseFault : public EmitDriverFixture, public ::testing::WithParamInterface<EraseFaultCase> {};

// An erase the unit does not confirm with a sound status is a failure the
// window hears of: the maintenance window shows nothing but what it is told.
TEST_P(EmitEraseFault, AnEraseTheUnitDoesNotConfirmIsReportedAndNeverCountsAsDone) {
  const EraseFaultCase& c = GetParam();
  OnSimulator(c.Kind);
  // Silence is a lasting state of the simulator, while the other faults are used up one an answer.
  // Three are queued so that a repeated command would meet a damaged answer too.
  if (c.Fault == TEmitSimFault::Silence)
    Sim->SetSilent(true);
  else
    Sim->FaultNextAnswers({c.Fault, c.Fault, c.Fault});
  // If the erase throws, the assignment in the lambda never happens and this false stands, so one
  // check after the call covers both ways of failing.
  bool erased = false;
  const auto erase = [&] { erased = c.Kind == EmitMTR ? Treiber->ClearMTRBAckup() : Treiber->ClearEmitagBAckup(); };
  // A unit that never answered ends the step silently; a damaged answer
  // ends it as not done.
  if (c.Error == ChipErrNotReady)
    EXPECT_THROW(erase(), EAbort);
  else
    EXPECT_NO_THROW(erase());
  EXPECT_FALSE(erased);
  EXPECT_EQ(Treiber->LastErrorCode, c.Error);
  EXPECT_EQ(Errors(), 1) << "one notice for the window";
  EXPECT_TRUE(Treiber->IsIdle());
}

INSTANTIATE_TEST_SUITE_P(
    Units, EmitEraseFault,
    ::testing::Values(EraseFaultCase{"mtr_silent", EmitMTR, TEmitSimFault::Silence, ChipErrNotReady},
                      EraseFaultCase{"ecu_silent", EmitECU, TEmitSimFault::Silence, ChipErrNotReady},
                      EraseFaultCase{"mtr_damaged", EmitMTR, TEmitSimFault::BadCheck, ChipErrRead},
                      // Its frame end lost, the answer never completes: silence.
                      EraseFaultCase{"ecu_unfinished", EmitECU, TEmitSimFault::BadCheck, ChipErrNotReady}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A package the unit does not answer ends the readout (it used to ask for
// every package left, each at the full time-out, which kept the window
// waiting minutes for a unit that had gone).
TEST_F(EmitDriverFixture, AnMTRThatStopsAnsweringEndsTheBackupReadout) {
  OnSimulator(EmitMTR);
  TEmitSimMTRStatus status;
  status.Oldest = 3;
  // The status promises packages 3 to 40, but only package 3 is stored, so the second request is
  // the first to go unanswered.
  status.Recent = 40;
  Sim->SetMTRStatus(status);
  Sim->StorePackage(3, EmitSimMTRCard(SimCard(2003), 9, MTRClock, 3));
  TDateTime a, b;
  Treiber->CheckMTRtime(a, b);
  Sim->ClearReceived();
  // Package 3 is answered and package 4 is not, within one readout.
  EXPECT_THROW(Treiber->ReadMTRBAckup(), EAbort);
  // Package 4 is asked for three times and then the readout stops: no request for 5 to 40 and no
  // closing /ST.
  EXPECT_EQ(Sim->Received(), PackageCmd(3) + PackageCmd(4) + PackageCmd(4) + PackageCmd(4));
  // Package 3 did arrive, but an aborted readout must leave nothing behind.
  EXPECT_TRUE(Queued(*Treiber).empty()) << "read again, package 3 would be queued twice";
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNotReady);
  EXPECT_TRUE(Treiber->IsIdle());
}

TEST_F(EmitDriverFixture, ADamagedBackupPackageIsAReadErrorAndTheNextIsRead) {
  OnSimulator(EmitMTR);
  TEmitSimMTRStatus status;
  status.Oldest = 1;
  status.Recent = 2;
  Sim->SetMTRStatus(status);
  std::string bad = EmitSimMTRCard(SimCard(2001), 9, MTRClock, 1);
  // The flipped bit leaves the frame at its full length, so it arrives complete and fails only its
  // check. That is why the readout goes on to package 2, where a missing answer would have ended
  // it.
  bad[100] ^= 0x01;
  Sim->StorePackage(1, bad);
  Sim->StorePackage(2, EmitSimMTRCard(SimCard(2002), 9, MTRClock, 2));
  TDateTime a, b;
  Treiber->CheckMTRtime(a, b);
  Treiber->ReadMTRBAckup();
  EXPECT_EQ(Queued(*Treiber), std::vector<std::string>{"card 2002"});
  EXPECT_EQ(Errors(), 1);
}

// The maintenance windows reach the unit through the port the program
// installs; it must drive the real driver, not just compile against it.
TEST_F(EmitDriverFixture, MaintenancePortDrivesTheRealDriver) {
  // The simulator is set up by hand because the driver under test comes out of the port factory,
  // not from the fixture.
  Sim = std::make_unique<TEmitReaderSimulator>(EmitMTR);
  Port.SetDeviceName(Sim->DevicePath());
  InstallEmitTreiberPort();
  TEmitPortParts parts;
  parts.OwnerForm = &Owner;
  parts.ComPort = &Port;
  parts.ComPortLED = &LED;
  parts.emTyp = EmitMTR;
  auto unit = CreateEmitPort(parts);
  // The factory is global, so it is taken out again as soon as the unit exists, before any check
  // can fail; later tests then do not inherit it. The unit already created goes on working.
  SetEmitPortFactory(nullptr);
  unit->SetKeepQuiet(true);

  TDateTime unitClock = 0, pc = 0;
  unit->CheckMTRtime(unitClock, pc);
  // The same bytes as from the driver called directly, so the port passes the call on and hands
  // back the clock and status the driver read.
  EXPECT_EQ(Sim->Received(), "/ST");
  EXPECT_EQ(unitClock, EncodeDateTime(2019, 3, 4, 5, 6, 7, 0));
  EXPECT_EQ(unit->GetMTRStatus().MTRId, 4711);
  EXPECT_EQ(unit->GetLastErrorCode(), ChipErrNone);

  Sim->ClearReceived();
  EXPECT_TRUE(unit->ClearMTRBAckup());
  EXPECT_EQ(Sim->Received(), "/CL");
}

}  // namespace

}  // namespace emit_station_test
