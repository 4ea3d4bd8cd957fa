// An Emit unit that answers after the driver has given up on an attempt:
// the retry brings two answers, and the spare one, released by the driver's
// next command in front of that command's own answer, must not be taken
// for it. The simulator holds its answers until the next command comes in,
// so no case depends on the machine's speed.
#include <gtest/gtest.h>

#include "platform/rtl/Exceptions.h"
#include "tests/punch/EmitTestSupport.h"

namespace emit_late_answer_test {

namespace {


// A late status read, then the backup packages: each package request gets
// its own card, not the status meant for the retried request before it.
TEST_F(EmitDriverFixture, AnMTRPackageReadAfterALateStatusGetsItsOwnCards) {
  OnMTRWithThreePackages();
  Sim->HoldAnswers(2);
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_EQ(Sim->Received(), "/ST/ST");
  EXPECT_EQ(Treiber->MTRStatus.OldestPackage, 3);
  Treiber->ReadMTRBAckup();
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
  EXPECT_EQ(Errors(), 0);
}

// A late code setting, then the status the maintenance window reads next:
// the spare code answer is not the status.
TEST_F(EmitDriverFixture, AnECUStatusAfterALateCodeSettingIsItsOwn) {
  OnSimulator(EmitECU);
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  Sim->HoldAnswers(2);
  EXPECT_TRUE(Treiber->SetEmitagCodeNr(252));
  Sim->ClearReceived();
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_EQ(Sim->Received(), "/ST\r\n");
  EXPECT_EQ(Treiber->EmitagStatus.CodeNr, 252);
  EXPECT_EQ(Treiber->EmitagStatus.EmitagId, 878100449);
  EXPECT_EQ(Errors(), 0);
}

// A package answered late: its spare answer, released by the request for
// the next package in front of that package's own answer, is no card of
// the next package, so nothing shifts.
TEST_F(EmitDriverFixture, AnMTRPackageAnsweredLateShiftsNoLaterPackage) {
  OnMTRWithThreePackages();
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  Sim->ClearReceived();
  Sim->HoldAnswers(2);
  Treiber->ReadMTRBAckup();
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
  EXPECT_EQ(Errors(), 0);
  Settle();
  EXPECT_EQ(Queued(*Treiber).size(), 3u) << "a late package taken as a card just read";
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
}

// A package that comes after its readout is over, however late, is no card
// the unit has just read; a card of a package not asked for is one.
TEST_F(EmitDriverFixture, AnMTRPackageAfterItsReadoutIsNoCardJustRead) {
  OnMTRWithThreePackages();
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  Treiber->ReadMTRBAckup();
  ASSERT_EQ(Queued(*Treiber).size(), 3u);
  Sim->Send(EmitSimMTRCard(SimCard(2004), 9, MTRClock, 4) + EmitSimMTRCard(SimCard(2100), 9, MTRClock, 6));
  EXPECT_EQ(WaitForQueued(4).back(), "card 2100");
  Settle();
  EXPECT_EQ(Queued(*Treiber).size(), 4u);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 1);
}

// A finish unit that answers a poll late: the spare answer is the message
// already taken, which the acknowledgement has let go; taken again, it
// would stand for the next message, and that one would be acknowledged
// without ever being kept.
TEST_F(EmitDriverFixture, AnETRPollAnsweredLateTakesEveryTimeOnce) {
  OnSimulator(EmitETR, false, true);
  Sim->QueuePollReplies({EmitSimETRTime("001:02.300"), EmitSimETRTime("002:03.400"), EmitSimETRTime("003:04.500")});
  Sim->HoldAnswers(2);
  Treiber->StartLeseStation();
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"zeit 6230", "zeit 12340", "zeit 18450"}));
  EXPECT_EQ(Sim->PollRepliesLeft(), 0u);
  EXPECT_EQ(Errors(), 0);
}

// The status read before an erase comes late: the erase takes only the
// status the unit sends once it has erased, not the spare one before it.
TEST_F(EmitDriverFixture, AnMTRErasedAfterALateStatusShowsItsMemoryEmpty) {
  OnMTRWithThreePackages();
  Sim->HoldAnswers(2);
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  ASSERT_EQ(Treiber->MTRStatus.OldestPackage, 3);
  EXPECT_TRUE(Treiber->ClearMTRBAckup());
  EXPECT_EQ(Treiber->MTRStatus.OldestPackage, 6);
  EXPECT_EQ(Treiber->MTRStatus.RecentPackage, 5);
  EXPECT_EQ(Errors(), 0);
}

// The status read before an ECU backup readout comes late: the spare
// status does not end the readout, and its cards are not posted as cards
// just read.
TEST_F(EmitDriverFixture, AnECUBackupAfterALateStatusReadsItsCardsAsBackup) {
  OnSimulator(EmitECU);
  Sim->StoreECUBackup({EmitSimECUCard(SimCard(4001), 1, 77), EmitSimECUCard(SimCard(4002), 2, 77)});
  Sim->HoldAnswers(2);
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_TRUE(Treiber->ReadEmitagBAckup());
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 4001", "card 4002"}));
  Settle();
  EXPECT_EQ(Queued(*Treiber).size(), 2u);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_EQ(Errors(), 0);
}

// Messages the unit sends of its own accord while a command waits are
// handled in order, as the idle driver would, and posted.
struct LiveCase {
  const char* Name;
  uint8_t Kind;
  bool ReceivingPunches;
  std::string Live;  // sent right before the answer to the status request
  std::string Queued;
};

std::ostream& operator<<(std::ostream& os, const LiveCase& c) { return os << c.Name; }

class EmitLiveDuringCommand : public EmitDriverFixture, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(EmitLiveDuringCommand, IsHandledInOrderAndPosted) {
  const LiveCase& c = GetParam();
  OnSimulator(c.Kind, c.ReceivingPunches);
  if (c.Kind == EmitECU && c.ReceivingPunches) {
    TEmitSimECU ets;
    ets.Typ = "ETS1";
    ets.XMode = 0;
    Sim->SetECU(ets);
  }
  Sim->SendBeforeNextAnswer(c.Live);
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_EQ(Queued(*Treiber), std::vector<std::string>{c.Queued});
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 1);
  EXPECT_EQ(Errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, EmitLiveDuringCommand,
    ::testing::Values(LiveCase{"MTRCard", EmitMTR, false, EmitSimMTRCard(SimCard(2100), 9, MTRClock, 6), "card 2100"},
                      LiveCase{"ECUCard", EmitECU, false, EmitSimECUCard(SimCard(4100), 5, 77), "card 4100"},
                      LiveCase{"ETSPunch", EmitECU, true, EmitSimECUPunch(4101, 33, "10:00:01.000"),
                               "punch 4101/33"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A card the MTR reads while its backup is read is a card just read: it is
// taken and posted between the packages, and no package is taken for it.
TEST_F(EmitDriverFixture, AnMTRCardReadDuringTheBackupReadoutIsPostedBetweenThePackages) {
  OnMTRWithThreePackages();
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  Sim->SendBeforeNextAnswer(EmitSimMTRCard(SimCard(2100), 9, MTRClock, 6));
  Treiber->ReadMTRBAckup();
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2100", "card 2003", "card 2004", "card 2005"}));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 1);
  EXPECT_EQ(Errors(), 0);
}

// Which message answers which command, as the driver judges it before any
// reply check.
TEST_F(EmitDriverFixture, EachCommandTakesOnlyItsKindOfMessage) {
  TEmitTreiber& mtr = Driver(EmitMTR);
  const std::string status = EmitSimMTRStatus({});
  const std::string card = EmitSimMTRCard(SimCard(2001), 9, MTRClock, 3);
  const std::string next = EmitSimMTRCard(SimCard(2001), 9, MTRClock, 0x01000003);
  EXPECT_TRUE(mtr.IsReplyTo(TEmitTreiber::CreateCmdStatusMTR(), status));
  EXPECT_FALSE(mtr.IsReplyTo(TEmitTreiber::CreateCmdStatusMTR(), card));
  EXPECT_TRUE(mtr.IsReplyTo(TEmitTreiber::CreateCmdClearMTR(), status));
  EXPECT_TRUE(mtr.IsReplyTo(TEmitTreiber::CreateCmdGetMessageBinary(3), card));
  EXPECT_FALSE(mtr.IsReplyTo(TEmitTreiber::CreateCmdGetMessageBinary(4), card));
  EXPECT_FALSE(mtr.IsReplyTo(TEmitTreiber::CreateCmdGetMessageBinary(3), next));
  EXPECT_FALSE(mtr.IsReplyTo(TEmitTreiber::CreateCmdGetMessageBinary(3), status));

  TEmitTreiber& ecu = Driver(EmitECU);
  const std::string ecuStatus = EmitSimECUFrame({"IECU1-V2.1", "C250", "Y1"});
  const std::string code = EmitSimECUFrame({"C252"});
  const std::string punch = EmitSimECUPunch(4002, 33, "10:00:01.000");
  EXPECT_TRUE(ecu.IsReplyTo(TEmitTreiber::CreateCmdStatusECU(), ecuStatus));
  EXPECT_FALSE(ecu.IsReplyTo(TEmitTreiber::CreateCmdStatusECU(), code));
  EXPECT_FALSE(ecu.IsReplyTo(TEmitTreiber::CreateCmdStatusECU(), punch));
  EXPECT_TRUE(ecu.IsReplyTo(TEmitTreiber::CreateCmdSetCodeNr(252), code));
  EXPECT_FALSE(ecu.IsReplyTo(TEmitTreiber::CreateCmdSetCodeNr(252), ecuStatus));
  EXPECT_FALSE(ecu.IsReplyTo(TEmitTreiber::CreateCmdSetCodeNr(252), punch));
}

}  // namespace

}  // namespace emit_late_answer_test
