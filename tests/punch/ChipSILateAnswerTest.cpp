// A station that answers after the driver has given up on an attempt: the
// retry brings two answers, and the spare one must reach no other command.
// The simulator holds its answer until the retry comes in, so every case
// runs the same way however fast the machine is; each late answer costs
// the driver's silence bound once, on the station's clock.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tests/punch/ChipSITestSupport.h"
#include "tests/punch/SICardImages.h"

namespace chip_s_i_late_answer_test {

namespace {

constexpr uint32_t CardNr = 700123;

bool SameRecord(const TStempelRec& A, const TStempelRec& B) {
  return A.CodeNr == B.CodeNr && A.CodeTag == B.CodeTag && A.CodeZeit == B.CodeZeit;
}

// How the spare answer meets the next command: right behind the taken one
// (already waiting when the next command goes out), or released by the
// next command itself, in front of that command's own answer.
enum class TSpare { Waiting, InFront };

std::ostream& operator<<(std::ostream& os, TSpare ASpare) {
  return os << (ASpare == TSpare::Waiting ? "spare answer waiting" : "spare answer in front of the next");
}

int HeldAnswers(TSpare ASpare) { return ASpare == TSpare::Waiting ? 1 : 2; }

// --- a legacy SI card 6 ------------------------------------------------------------

struct CardCase {
  int LateBlock;  // the block whose answer comes late
  TSpare Spare;
};

std::ostream& operator<<(std::ostream& os, const CardCase& c) {
  return os << "block " << c.LateBlock << " late, " << c.Spare;
}

class SILateCardAnswers : public SIStationFixture, public ::testing::WithParamInterface<CardCase> {};

// 64 punches: blocks 0, 6 and 7 are read, in this order.
TEST_P(SILateCardAnswers, ALegacyCard6IsReadWithEachBlockInItsPlace) {
  const CardCase& c = GetParam();
  TSISimStation st;
  st.ModeId = 5;
  st.AutoSend = false;
  st.ExtendedProtocol = false;
  StartSimulator(st);
  Treiber->StartLeseStation();
  ASSERT_FALSE(Treiber->IsExtended);
  const auto punches = SomePunches(64);
  TSISimCard card;
  card.Kind = 6;
  card.Number = CardNr;
  card.Memory = SICard6Image(CardNr, punches);
  Sim->HoldAnswers(HeldAnswers(c.Spare), c.LateBlock == 0 ? 0 : 1);
  Sim->InsertCard(card);

  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Treiber->ControlcardListe.empty() && Owner.CountPosted(WM_CHIPFEHLER) == 0 &&
         std::chrono::steady_clock::now() < end)
    Dispatcher.WaitAndProcess(20);
  ASSERT_EQ(Treiber->ControlcardListe.size(), 1u) << "error " << Treiber->LastErrorCode;
  const auto& read = static_cast<const TSIControlCard&>(*Treiber->ControlcardListe[0]);
  EXPECT_EQ(read.ChipNr, static_cast<int32_t>(CardNr));
  ASSERT_EQ(read.PunchCount(), 64);
  int wrong = 0;
  for (size_t i = 0; i < punches.size(); ++i) wrong += !SameRecord(read.Posten[i], ExpectedRecord(punches[i]));
  EXPECT_EQ(wrong, 0) << "punches taken from another block";
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
  std::vector<int> blocks;
  for (const auto& cmd : Sim->Commands())
    if (static_cast<uint8_t>(cmd[0]) == 0x61) blocks.push_back(static_cast<uint8_t>(cmd[1]));
  std::vector<int> asked{0, 6, 7};
  asked.insert(asked.begin() + (c.LateBlock == 0 ? 0 : 1), c.LateBlock);  // the retry
  EXPECT_EQ(blocks, asked);
}

INSTANTIATE_TEST_SUITE_P(Blocks, SILateCardAnswers,
                         ::testing::Values(CardCase{0, TSpare::Waiting}, CardCase{0, TSpare::InFront},
                                           CardCase{6, TSpare::Waiting}, CardCase{6, TSpare::InFront}));

// --- maintenance after a late answer ------------------------------------------------

enum class TOp { Switch, Clock, LegacyClock, HighAdr };

const char* Name(TOp AOp) {
  switch (AOp) {
    case TOp::Switch: return "speed switch";
    case TOp::Clock: return "clock read";
    case TOp::LegacyClock: return "legacy clock read";
    case TOp::HighAdr: return "backup address";
  }
  return "";
}

struct MaintenanceCase {
  TOp Late, Next;
  TSpare Spare;
  bool IdleBetween;  // the idle driver is given the spare answer's bytes
};

std::ostream& operator<<(std::ostream& os, const MaintenanceCase& c) {
  return os << Name(c.Next) << " after a late " << Name(c.Late) << ", " << c.Spare
            << (c.IdleBetween ? ", idle between" : "");
}

const std::string FirstClock("\x18\x06\x0C\x07\x0F\x43", 6);   // 2024-06-12 13:05:07
const std::string SecondClock("\x18\x06\x0C\x09\x10\x00", 6);  // 2024-06-12 13:08:16

class SILateMaintenanceAnswers : public SIStationFixture,
                                 public ::testing::WithParamInterface<MaintenanceCase> {
protected:
  void SetUp() override {
    StartSimulator();
    Treiber->OpenPort();
    Treiber->BSFVersion = 580;
    Sim->SetClockBytes(FirstClock);
    TSISimBackup m;
    m.HighAdr = 0x0FFF;
    Sim->SetBackup(m);
  }

  TDateTime ReadClock(bool AExtended) {
    TDateTime station = 0, pc = 0;
    Treiber->Checktime(station, pc, 'M', AExtended);
    return station;
  }

  // Runs the operation and checks that it got its own reply.
  void Run(TOp AOp, const std::string& AClock, int AHighRecords) {
    const TDateTime clock = Date() + TSITreiber::DecodeStationTime(
                                         reinterpret_cast<const uint8_t*>(AClock.data()) + 3);
    switch (AOp) {
      case TOp::Switch: {
        const int before = Port.BaudRate();
        Treiber->PostenSwitchBps();
        EXPECT_NE(Port.BaudRate(), before);
        break;
      }
      case TOp::Clock: EXPECT_DOUBLE_EQ(ReadClock(true), clock); break;
      case TOp::LegacyClock: EXPECT_DOUBLE_EQ(ReadClock(false), clock); break;
      case TOp::HighAdr: EXPECT_EQ(Treiber->GetBDatamaxPunches(), AHighRecords); break;
    }
  }
};

TEST_P(SILateMaintenanceAnswers, TheNextOperationGetsItsOwnReply) {
  const MaintenanceCase& c = GetParam();
  const int records = Treiber->GetBDatamaxPunches();  // what the station holds
  ASSERT_GT(records, 0);
  const size_t answered = Sim->AnswersSent();
  Sim->HoldAnswers(HeldAnswers(c.Spare));
  Run(c.Late, FirstClock, records);
  if (c.Spare == TSpare::Waiting) {
    ASSERT_TRUE(Sim->WaitForAnswersSent(answered + 2, 10000));
    // Written is not yet readable: the line hands the bytes on a moment
    // later. The driver may have read them already; if not, it takes them
    // in now, so that the spare answer waits in the program, not on the line.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Clock->UnitDone() && std::chrono::steady_clock::now() < end)
      if (Port.WaitForInput(20)) Treiber->ReadAndProcess(true);
    ASSERT_TRUE(Clock->UnitDone()) << "the spare answer never reached the driver";
  }
  if (c.IdleBetween) Settle();
  // The station's clock moves on: an old clock answer would still say 13:05:07.
  Sim->SetClockBytes(SecondClock);
  Run(c.Next, SecondClock, records);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNone);
  EXPECT_TRUE(Treiber->IsIdle());
}

using S = TSpare;
INSTANTIATE_TEST_SUITE_P(
    Operations, SILateMaintenanceAnswers,
    ::testing::Values(MaintenanceCase{TOp::Switch, TOp::Clock, S::Waiting, false},
                      MaintenanceCase{TOp::Switch, TOp::Clock, S::InFront, false},
                      MaintenanceCase{TOp::Clock, TOp::Switch, S::Waiting, false},
                      MaintenanceCase{TOp::Clock, TOp::Switch, S::InFront, false},
                      MaintenanceCase{TOp::LegacyClock, TOp::HighAdr, S::Waiting, false},
                      MaintenanceCase{TOp::LegacyClock, TOp::HighAdr, S::InFront, false},
                      MaintenanceCase{TOp::Clock, TOp::Clock, S::Waiting, false},
                      MaintenanceCase{TOp::Clock, TOp::Clock, S::Waiting, true}));

// --- replies that name another argument ------------------------------------------------

class SIOtherArgument : public SIStationFixture {
protected:
  void SetUp() override {
    StartSimulator();
    Treiber->OpenPort();
  }
};

// Asked for 4800 (parameter 0), the station says it stays at 38400: no
// confirmation, so the port keeps its speed and the operator is told.
TEST_F(SIOtherArgument, ASwitchReplyNamingAnotherSpeedIsRefused) {
  TSISimStation st = Sim->Station();
  st.SwitchReplyParam = 1;
  Sim->SetStation(st);
  ASSERT_EQ(Port.BaudRate(), 38400);
  EXPECT_THROW(Treiber->PostenSwitchBps(), EAbort);
  EXPECT_EQ(Port.BaudRate(), 38400);
  EXPECT_EQ(Sim->TerminalSpeed(), 38400);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);
  EXPECT_TRUE(Treiber->IsIdle());
}

// Without its reply the highest address is unknown; it is not read as an
// empty memory.
TEST_F(SIOtherArgument, ABackupAddressWithoutItsReplyIsAReadError) {
  FallSilent();
  EXPECT_THROW(Treiber->GetBDatamaxPunches(), EAbort);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);
  EXPECT_TRUE(Treiber->IsIdle());
}

// Which frame answers which command, as the driver judges it before any
// reply check: the command byte and the echoed argument must fit.
TEST(SIReplyMatch, CommandByteAndEchoedArgumentMustFit) {
  TScriptedMessageService boxes;
  auto t = TSITreiber::CreateSITreiber(nullptr, "", nullptr, nullptr, 1, false);
  auto b = [](std::initializer_list<int> v) {
    std::string s;
    for (int x : v) s.push_back(static_cast<char>(x));
    return s;
  };
  const std::string block6 = TSITreiber::ReadSI6BlockCmdLegacy(6);
  const std::string switch4800 = TSITreiber::SwitchBpsCmd(0);
  const std::string page = TSITreiber::ReadBDataCmdLegacy(0x74, 0x0200, 0x78);
  const std::string newest = TSITreiber::ReadBDataCmdLegacy(0x74, 0x0000, 0x78);
  const std::string newestImage = TSITreiber::ReadBDataCmdLegacy(0x74, 0x0000, 0x80);
  const std::string highest = TSITreiber::ReadBDataCmdLegacy(0x74, 0xFFFF, 0x01);
  const std::string extPage = TSITreiber::ReadBDataCmdExt(0x012345, 0x80);
  const struct {
    const char* Name;
    std::string Cmd, Frame;
    bool Answers;
  } cases[] = {
      {"block 6 for block 6", block6, b({0x61, 31, 6, 1, 2}), true},
      {"block 0 for block 6", block6, b({0x61, 31, 0, 1, 2}), false},
      {"clock for block 6", block6, b({0x77, 31, 24, 6, 12}), false},
      {"NAK for block 6", block6, b({0x15}), true},
      {"speed 4800 for 4800", switch4800, b({0xFE, 3, 0, 31, 0, 9, 9}), true},
      {"speed 38400 for 4800", switch4800, b({0xFE, 3, 0, 31, 1, 9, 9}), false},
      {"speed reply too short to say", switch4800, b({0xFE, 3, 0, 31}), false},
      {"page at its address", page, b({0x74, 31, 0x02, 0x00, 0x78}), true},
      {"page answered as C4", page, b({0xC4, 31, 0x02, 0x00, 0x78}), true},
      {"page at another address", page, b({0x74, 31, 0x01, 0xFA, 0x78}), false},
      {"newest page at any address", newest, b({0x74, 31, 0x01, 0xFA, 0x78}), true},
      {"highest address for the newest page", newest, b({0x74, 31, 0x0F, 0xFF, 0x01, 0x00}), false},
      {"highest address for the newest card image", newestImage, b({0x74, 31, 0x0F, 0xFF, 0x01, 0x00}), false},
      {"page of another length", page, b({0x74, 31, 0x02, 0x00, 0x80}), false},
      {"highest address for itself", highest, b({0x74, 31, 0x0F, 0xFF, 0x01, 0x00}), true},
      {"newest page for the highest address", highest, b({0x74, 31, 0x01, 0xFA, 0x78}), false},
      {"extended page at its address", extPage, b({0x81, 0x85, 0, 31, 0x01, 0x23, 0x45, 9, 9}), true},
      {"extended page elsewhere", extPage, b({0x81, 0x85, 0, 31, 0x01, 0x23, 0xC5, 9, 9}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(t->IsReplyTo(c.Cmd, c.Frame), c.Answers) << c.Name;
}

}  // namespace

}  // namespace chip_s_i_late_answer_test
