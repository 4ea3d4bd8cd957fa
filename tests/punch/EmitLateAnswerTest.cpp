// An Emit unit that answers after the driver has given up on an attempt:
// the retry brings two answers, and the spare one, released by the driver's
// next command in front of that command's own answer, must not be taken
// for it. The simulator holds its answers until the next command comes in,
// so no case depends on the machine's speed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/rtl/Exceptions.h"
#include "tests/punch/EmitTestSupport.h"

namespace emit_late_answer_test {

namespace {

// A package request as the unit receives it.
std::string PackageCmdText(uint32_t ANr) { return TEmitTreiber::CreateCmdGetMessageBinary(ANr); }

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

// A card message after the readout that no package request owes is a card
// the unit has just read.
TEST_F(EmitDriverFixture, AnMTRCardAfterTheReadoutThatNoRequestOwesIsACardJustRead) {
  OnMTRWithThreePackages();
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  Treiber->ReadMTRBAckup();
  ASSERT_EQ(Queued(*Treiber).size(), 3u);
  Sim->Send(EmitSimMTRCard(SimCard(2100), 9, MTRClock, 6));
  EXPECT_EQ(WaitForQueued(4).back(), "card 2100");
  Settle();
  EXPECT_EQ(Queued(*Treiber).size(), 4u);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 1);
}

// A card message does not name its package: a unit may leave the unused
// bytes at zero or fill them in either order. Each request takes the card
// message that comes in its turn, and no card is taken twice or posted as
// a card just read.
class EmitMTRUnusedBytes : public EmitDriverFixture, public ::testing::WithParamInterface<int> {};

TEST_P(EmitMTRUnusedBytes, DoNotMatterToTheBackupReadout) {
  OnMTRWithThreePackages();
  for (uint32_t nr = 3; nr <= 5; ++nr) {
    const uint32_t unused = GetParam() == 0 ? 0 : GetParam() == 1 ? nr << 24 : 0x11223344;
    Sim->StorePackage(nr, EmitSimMTRCard(SimCard(2000 + nr), 9, MTRClock, unused));
  }
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  Sim->ClearReceived();
  Treiber->ReadMTRBAckup();
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
  EXPECT_EQ(Sim->Received(), PackageCmdText(3) + PackageCmdText(4) + PackageCmdText(5) + "/ST")
      << "each package asked once, then the status that closes the readout";
  Settle();
  EXPECT_EQ(Queued(*Treiber).size(), 3u);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_EQ(Errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Fillings, EmitMTRUnusedBytes, ::testing::Values(0, 1, 2),
                         [](const auto& AInfo) {
                           return std::string(AInfo.param == 0 ? "Zero" : AInfo.param == 1 ? "OtherOrder" : "Other");
                         });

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

// The status read before an ECU backup readout comes late, or its first
// answer is lost: either way the readout ends with its own status, its
// cards are read as backup and not posted as cards just read, and once
// they came nothing the status request owed is waited for any more.
struct BackupCase {
  const char* Name;
  std::function<void(TEmitReaderSimulator&)> StatusFault;
};

std::ostream& operator<<(std::ostream& os, const BackupCase& c) { return os << c.Name; }

class EmitBackupAfterStatus : public EmitDriverFixture, public ::testing::WithParamInterface<BackupCase> {};

TEST_P(EmitBackupAfterStatus, ReadsItsCardsAsBackup) {
  OnSimulator(EmitECU);
  Sim->StoreECUBackup({EmitSimECUCard(SimCard(4001), 1, 77), EmitSimECUCard(SimCard(4002), 2, 77)});
  GetParam().StatusFault(*Sim);
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  ASSERT_EQ(Sim->Received(), "/ST\r\n/ST\r\n");
  EXPECT_TRUE(Treiber->ReadEmitagBAckup());
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 4001", "card 4002"}));
  Settle();
  EXPECT_EQ(Queued(*Treiber).size(), 2u);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_EQ(Errors(), 0);
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_FALSE(Treiber->LastExchange.TookDoubtful);
}

INSTANTIATE_TEST_SUITE_P(
    StatusAnswers, EmitBackupAfterStatus,
    ::testing::Values(BackupCase{"Late", [](TEmitReaderSimulator& S) { S.HoldAnswers(2); }},
                      BackupCase{"Lost", [](TEmitReaderSimulator& S) { S.FaultNextAnswers({TEmitSimFault::Silence}); }}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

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
                               "punch 4101/33"},
                      LiveCase{"ETSTime", EmitECU, true, EmitSimECUFrame({"C34", "F001 10:00:02.500"}), "time 34"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A card message more than the packages asked for cannot be placed: the
// readout ends with a read error, and nothing is posted as a card just read
// or taken twice. (It comes in one write with the package's answer, so
// that it is there before the next package is asked for.)
TEST_F(EmitDriverFixture, AnMTRCardMessageMoreThanAskedEndsTheBackupReadout) {
  OnMTRWithThreePackages();
  Sim->StorePackage(3, EmitSimMTRCard(SimCard(2100), 9, MTRClock, 6) + EmitSimMTRCard(SimCard(2003), 9, MTRClock));
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_THROW(Treiber->ReadMTRBAckup(), EAbort);
  EXPECT_TRUE(Queued(*Treiber).empty());
  EXPECT_EQ(Errors(), 1);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  Settle();
  EXPECT_TRUE(Queued(*Treiber).empty());
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_TRUE(Treiber->IsIdle());
}

// The same after the last package: the card message that follows its
// answer is not posted as a card just read.
TEST_F(EmitDriverFixture, AnMTRCardMessageAfterTheLastPackageIsAReadError) {
  OnMTRWithThreePackages();
  Sim->StorePackage(5, EmitSimMTRCard(SimCard(2005), 9, MTRClock) + EmitSimMTRCard(SimCard(2100), 9, MTRClock));
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_THROW(Treiber->ReadMTRBAckup(), EAbort);
  EXPECT_TRUE(Queued(*Treiber).empty()) << "a failed readout leaves no card to be read twice";
  EXPECT_EQ(Errors(), 1);
  Settle();
  EXPECT_TRUE(Queued(*Treiber).empty());
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
}

// --- answers that were lost, not late ----------------------------------------------------

// An empty memory after a lost status answer: its only status ends the
// readout once the unit stays quiet after it.
TEST_F(EmitDriverFixture, AnEmptyECUBackupAfterALostStatusAnswerEnds) {
  OnSimulator(EmitECU);
  Sim->FaultNextAnswers({TEmitSimFault::Silence});
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_TRUE(Treiber->ReadEmitagBAckup());
  EXPECT_TRUE(Queued(*Treiber).empty());
  EXPECT_EQ(Errors(), 0);
}

// A status request whose first answer was lost, then the next status read:
// it goes out once, and its answer is taken. While the lost attempt may
// still owe an answer, the one that comes is held until nothing follows it
// (the unit answers in order); once an answer to a later command came, or
// the owed answer's time is over, it is taken at once.
struct OwedCase {
  const char* Name;
  std::function<void(TEmitTreiber&)> Between;
  bool Doubted;
};

std::ostream& operator<<(std::ostream& os, const OwedCase& c) { return os << c.Name; }

class EmitLostAnswer : public EmitDriverFixture, public ::testing::WithParamInterface<OwedCase> {};

TEST_P(EmitLostAnswer, LeavesTheNextStatusReadOneRequestAndItsAnswer) {
  const OwedCase& c = GetParam();
  OnSimulator(EmitECU);
  Sim->FaultNextAnswers({TEmitSimFault::Silence});
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  ASSERT_EQ(Sim->Received(), "/ST\r\n/ST\r\n");
  c.Between(*Treiber);
  Sim->ClearReceived();
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_EQ(Sim->Received(), "/ST\r\n");
  EXPECT_EQ(Treiber->LastExchange.TookDoubtful, c.Doubted);
  EXPECT_EQ(Treiber->EmitagStatus.EmitagId, 878100449);
  EXPECT_EQ(Errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Owed, EmitLostAnswer,
    ::testing::Values(OwedCase{"StillOwed", [](TEmitTreiber&) {}, true},
                      OwedCase{"AfterALaterCommandsAnswer",
                               [](TEmitTreiber& T) { EXPECT_TRUE(T.SetEmitagCodeNr(251)); }, false},
                      // Past the status request's time-out the lost answer can no longer come.
                      OwedCase{"AfterItsTime",
                               [](TEmitTreiber& T) {
                                 dynamic_cast<TUnitClock&>(*T.Clock).Advance(
                                     std::chrono::milliseconds(TEmitTreiber::StatusTimeOutSek * 1000 + 200));
                               },
                               false}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A package request whose first answer was lost: the next package is taken
// as its own, not dropped as the late answer.
TEST_F(EmitDriverFixture, AnMTRPackageAfterALostPackageAnswerIsTaken) {
  OnMTRWithThreePackages();
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  Sim->ClearReceived();
  Sim->FaultNextAnswers({TEmitSimFault::Silence});
  Treiber->ReadMTRBAckup();
  EXPECT_EQ(Sim->Received(), PackageCmdText(3) + PackageCmdText(3) + PackageCmdText(4) + PackageCmdText(5) + "/ST");
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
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
  // A card message does not name its package: any answers a package request.
  EXPECT_TRUE(mtr.IsReplyTo(TEmitTreiber::CreateCmdGetMessageBinary(3), card));
  EXPECT_TRUE(mtr.IsReplyTo(TEmitTreiber::CreateCmdGetMessageBinary(4), card));
  EXPECT_TRUE(mtr.IsReplyTo(TEmitTreiber::CreateCmdGetMessageBinary(3), next));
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
