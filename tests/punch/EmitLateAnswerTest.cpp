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

// Which message answers which command, as the driver judges it before any
// reply check.
TEST_F(EmitDriverFixture, EachCommandTakesOnlyItsKindOfMessage) {
  TEmitTreiber& mtr = Driver(EmitMTR);
  const std::string status = EmitSimMTRStatus({});
  const std::string card = EmitSimMTRCard(SimCard(2001), 9, MTRClock);
  EXPECT_TRUE(mtr.IsReplyTo(TEmitTreiber::CreateCmdStatusMTR(), status));
  EXPECT_FALSE(mtr.IsReplyTo(TEmitTreiber::CreateCmdStatusMTR(), card));
  EXPECT_TRUE(mtr.IsReplyTo(TEmitTreiber::CreateCmdClearMTR(), status));
  EXPECT_TRUE(mtr.IsReplyTo(TEmitTreiber::CreateCmdGetMessageBinary(3), card));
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
