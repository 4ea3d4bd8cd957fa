// An MTR memory readout and an ETR poll where the driver cannot tell by the
// kind of a message which request it answers: answers late past the
// driver's patience several times in a row, answers lost, and cards read
// live in between, also on a line at the unit's pace. Whatever happens,
// every card and time comes once, or the operator is told of a read error;
// a card never goes missing or takes another's place in silence. The
// simulator holds late answers until the next command and paces its line
// by the program's reads, so no case depends on the machine's speed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "platform/rtl/Exceptions.h"
#include "tests/punch/EmitTestSupport.h"

namespace emit_readout_doubt_test {

namespace {

// The cards of the unit's memory are 2000 + package number; a card read
// live is 2100 and up.
constexpr uint32_t LiveCard = 2100;

class EmitReadoutFixture : public EmitDriverFixture {
protected:
  // An MTR whose memory holds packages 3 to ALast, its status read.
  void OnMTRWithPackages(uint32_t ALast) {
    OnSimulator(EmitMTR);
    TEmitSimMTRStatus status;
    status.Oldest = 3;
    status.Recent = ALast;
    Sim->SetMTRStatus(status);
    for (uint32_t nr = 3; nr <= ALast; ++nr) Sim->StorePackage(nr, EmitSimMTRCard(SimCard(2000 + nr), 9, MTRClock, nr));
    TDateTime unit = 0, pc = 0;
    Treiber->CheckMTRtime(unit, pc);
    ASSERT_EQ(Treiber->MTRStatus.RecentPackage, ALast);
  }

  // Reads the memory; true when the readout ended without an abort.
  bool ReadBackup() {
    try {
      Treiber->ReadMTRBAckup();
      return true;
    } catch (const EAbort&) {
      return false;
    }
  }

  // Reads the status again, which brings whatever the unit still held,
  // and lets the idle driver handle it.
  void StatusAfterwards() {
    TDateTime unit = 0, pc = 0;
    Treiber->CheckMTRtime(unit, pc);
    Settle();
  }

  // Every card of packages 3..ALast, and every card read live, is queued
  // once, or the operator was told of an error; no card is queued twice,
  // and none is posted as a card just read but a live one.
  void ExpectEveryCardOnceOrAnError(uint32_t ALast, int ALiveCards) {
    std::map<std::string, int> counts;
    for (const std::string& q : Queued(*Treiber)) ++counts[q];
    for (const auto& [card, n] : counts) EXPECT_EQ(n, 1) << card << " queued twice";
    EXPECT_LE(Owner.CountPosted(WM_CHIPSTEMPEL), ALiveCards) << "a package posted as a card just read";
    if (Errors() > 0) return;
    for (uint32_t nr = 3; nr <= ALast; ++nr)
      EXPECT_EQ(counts["card " + std::to_string(2000 + nr)], 1) << "package " << nr << " lost in silence";
    for (int i = 0; i < ALiveCards; ++i)
      EXPECT_EQ(counts["card " + std::to_string(LiveCard + i)], 1) << "a live card lost in silence";
    EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), ALiveCards) << "a package posted as a card just read";
    EXPECT_EQ(counts.size(), ALast - 2 + ALiveCards);
  }
};

// A package the unit sends again once the readout is over is no card just
// read: the idle driver drops it.
TEST_F(EmitReadoutFixture, APackageSentAgainAfterTheReadoutIsNotPosted) {
  OnMTRWithPackages(5);
  EXPECT_TRUE(ReadBackup());
  Sim->Send(EmitSimMTRCard(SimCard(2005), 9, MTRClock, 5));
  Settle();
  Sim->Send(EmitSimMTRCard(SimCard(LiveCard), 9, MTRClock, 6));
  EXPECT_EQ(WaitForQueued(4), (std::vector<std::string>{"card 2003", "card 2004", "card 2005", "card 2100"}));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 1);
  EXPECT_EQ(Errors(), 0);
}

// --- late and lost package answers --------------------------------------------------

enum class TAnswer { Late, Lost };

struct AnswerCase {
  TAnswer Answer;
  uint32_t Package;  // 3..5: the first package whose answer is late or lost
  int Times;         // answers in a row late past the bound, or lost
  bool Told;         // the readout ends with the error told
};

std::ostream& operator<<(std::ostream& os, const AnswerCase& c) {
  return os << (c.Answer == TAnswer::Late ? "Late" : "Lost") << c.Times << "AtPackage" << c.Package;
}

class EmitPackageAnswers : public EmitReadoutFixture, public ::testing::WithParamInterface<AnswerCase> {};

// The answers a retried request still owes come back byte for byte alike,
// also after the readout, when the next status read releases them: they
// are dropped, never taken for the next package or posted as a card.
TEST_P(EmitPackageAnswers, BringEveryCardOnceOrTellTheError) {
  const AnswerCase& c = GetParam();
  OnMTRWithPackages(5);
  const int before = static_cast<int>(c.Package) - 3;
  if (c.Answer == TAnswer::Late) {
    Sim->HoldAnswers(c.Times, before);
  } else {
    std::vector<TEmitSimFault> faults(before, TEmitSimFault::None);
    faults.insert(faults.end(), c.Times, TEmitSimFault::Silence);
    Sim->FaultNextAnswers(faults);
  }
  EXPECT_EQ(ReadBackup(), !c.Told);
  StatusAfterwards();
  ExpectEveryCardOnceOrAnError(5, 0);
  EXPECT_EQ(Errors(), c.Told ? 1 : 0);
  if (!c.Told) {
    EXPECT_EQ(Queued(*Treiber).size(), 3u);
  }
}

std::vector<AnswerCase> AnswerCases() {
  std::vector<AnswerCase> cases;
  for (uint32_t package = 3; package <= 5; ++package) {
    for (int times = 1; times <= 3; ++times) cases.push_back({TAnswer::Late, package, times, false});
    // Three lost answers are a unit that does not answer the package.
    for (int times = 1; times <= 3; ++times) cases.push_back({TAnswer::Lost, package, times, times == 3});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(PackagesAndCounts, EmitPackageAnswers, ::testing::ValuesIn(AnswerCases()),
                         [](const auto& AInfo) {
                           std::ostringstream name;
                           name << AInfo.param;
                           return name.str();
                         });

// A package request whose first answer was lost: the answer of the next
// package may look like the lost one, late, but a package asked again would
// come back alike. It is taken at once, not held until a silence, and no
// package is asked twice but the one whose answer was lost.
TEST_F(EmitReadoutFixture, ThePackageAfterALostAnswerIsTakenAtOnce) {
  OnMTRWithPackages(5);
  Sim->ClearReceived();
  Sim->FaultNextAnswers({TEmitSimFault::Silence});
  int doubted = 0;
  Owner.OnMessage = [&](int) { doubted += Treiber->LastExchange.TookDoubtful; };
  EXPECT_TRUE(ReadBackup());
  EXPECT_EQ(doubted, 0);
  auto gb = [](uint32_t ANr) { return TEmitTreiber::CreateCmdGetMessageBinary(ANr); };
  EXPECT_EQ(Sim->Received(), gb(3) + gb(3) + gb(4) + gb(5) + "/ST");
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
}

// The erase that follows a readout whose last answer came late takes its
// own status: the package that comes again is dropped, not posted.
TEST_F(EmitReadoutFixture, AnEraseAfterALateLastPackageShowsTheMemoryEmptyAndPostsNothing) {
  OnMTRWithPackages(5);
  Sim->HoldAnswers(3, 2);
  EXPECT_TRUE(ReadBackup());
  EXPECT_TRUE(Treiber->ClearMTRBAckup());
  Settle();
  EXPECT_EQ(Treiber->MTRStatus.OldestPackage, 6);
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_EQ(Errors(), 0);
}

// Package 4's first answer comes late and its second damaged: the late
// one, whole, would come in package 5's place, and nothing tells it from
// package 5's own. Package 4 is asked again, and its late answer taken.
TEST_F(EmitReadoutFixture, ADamagedAnswerAfterALateOneIsAskedAgain) {
  OnMTRWithPackages(5);
  Sim->ClearReceived();
  Sim->HoldAnswers(2, 1);
  Sim->FaultNextAnswers({TEmitSimFault::None, TEmitSimFault::BadCheck});
  EXPECT_TRUE(ReadBackup());
  const std::string gb4 = TEmitTreiber::CreateCmdGetMessageBinary(4);
  EXPECT_EQ(Sim->Received(), TEmitTreiber::CreateCmdGetMessageBinary(3) + gb4 + gb4 + gb4 +
                                 TEmitTreiber::CreateCmdGetMessageBinary(5) + "/ST");
  StatusAfterwards();
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_EQ(Errors(), 0);
}

// --- cards read live during the readout ---------------------------------------------

// Where the readout meets the card, the card looks like a package's answer
// and the readout ends with the read error; a card read once the closing
// status came is posted as read, and the readout took every package.
enum class TOutcome { EveryCardOnce, ErrorTold };

struct LiveCase {
  const char* Name;
  uint32_t LostAt;  // 0: no answer lost
  int LiveBefore;   // the card is read right before this answer (1: the first package's)
  bool Paced;
  TOutcome Outcome;
};

std::ostream& operator<<(std::ostream& os, const LiveCase& c) { return os << c.Name; }

class EmitLiveCardInReadout : public EmitReadoutFixture, public ::testing::WithParamInterface<LiveCase> {};

// The unit keeps a card it reads as its newest package and sends it as a
// card message that looks like a package's answer: the readout cannot take
// it for a package, and where it cannot tell, it ends with the read error.
TEST_P(EmitLiveCardInReadout, IsNeverTakenForAPackageInSilence) {
  const LiveCase& c = GetParam();
  OnMTRWithPackages(5);
  Sim->SetPaced(c.Paced);
  if (c.LostAt > 0) {
    std::vector<TEmitSimFault> faults(c.LostAt - 3, TEmitSimFault::None);
    faults.push_back(TEmitSimFault::Silence);
    Sim->FaultNextAnswers(faults);
  }
  Sim->ReadCardBeforeAnswer(c.LiveBefore, EmitSimMTRCard(SimCard(LiveCard), 9, MTRClock, 6));
  EXPECT_EQ(ReadBackup(), c.Outcome == TOutcome::EveryCardOnce);
  StatusAfterwards();
  ExpectEveryCardOnceOrAnError(5, 1);
  EXPECT_EQ(Errors(), c.Outcome == TOutcome::ErrorTold ? 1 : 0);
}

constexpr TOutcome Once = TOutcome::EveryCardOnce, Told = TOutcome::ErrorTold;

INSTANTIATE_TEST_SUITE_P(
    Places, EmitLiveCardInReadout,
    ::testing::Values(LiveCase{"BeforeTheFirstAnswer", 0, 1, false, Told},
                      LiveCase{"BetweenTwoAnswers", 0, 2, false, Told},
                      LiveCase{"BeforeTheLastAnswer", 0, 3, false, Told},
                      LiveCase{"BeforeTheClosingStatus", 0, 4, false, Told},
                      LiveCase{"AfterTheClosingStatus", 0, 5, false, Once},
                      LiveCase{"InPlaceOfALostAnswer", 4, 2, false, Told},
                      LiveCase{"BeforeTheAnswerAfterALostOne", 4, 3, false, Told},
                      LiveCase{"AfterTheAnswerAfterALostOne", 4, 4, false, Told},
                      LiveCase{"AfterTheClosingStatusAfterALostAnswer", 4, 6, false, Once},
                      LiveCase{"BetweenTwoAnswersPaced", 0, 2, true, Told},
                      LiveCase{"InPlaceOfALostAnswerPaced", 4, 2, true, Told},
                      LiveCase{"BeforeTheLastAnswerPaced", 0, 3, true, Told},
                      LiveCase{"AfterTheClosingStatusPaced", 0, 5, true, Once}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// Random runs of a 20-package readout with one answer lost at a random
// package and a card read live at a random place, instant and paced. The
// readout's 20 packages, the lost answer and the closing status are 22
// answers: a card read before one of them ends the readout with the read
// error, one read after them is posted as read and the readout took every
// package. STELVAR_EMIT_READOUT_RUNS sets the number of runs of each (8 by
// default).
class EmitRandomReadouts : public EmitReadoutFixture, public ::testing::WithParamInterface<bool> {
protected:
  static constexpr int ReadoutAnswers = 22;
};

TEST_P(EmitRandomReadouts, BringEveryCardOnceOrTellTheError) {
  const char* runsText = std::getenv("STELVAR_EMIT_READOUT_RUNS");
  const int runs = runsText ? std::atoi(runsText) : 8;
  std::mt19937 random(20261217u + (GetParam() ? 1u : 0u));
  int told = 0;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    Treiber.reset();
    if (Port.Active()) Port.Close();
    Owner.Posted.clear();
    OnMTRWithPackages(22);
    Sim->SetPaced(GetParam());
    const int lostAt = std::uniform_int_distribution<int>(0, 19)(random);
    std::vector<TEmitSimFault> faults(lostAt, TEmitSimFault::None);
    faults.push_back(TEmitSimFault::Silence);
    Sim->FaultNextAnswers(faults);
    const int liveBefore = std::uniform_int_distribution<int>(1, ReadoutAnswers + 1)(random);
    const bool duringReadout = liveBefore <= ReadoutAnswers;
    SCOPED_TRACE("lost at package " + std::to_string(3 + lostAt) + ", live before answer " +
                 std::to_string(liveBefore));
    Sim->ReadCardBeforeAnswer(liveBefore, EmitSimMTRCard(SimCard(LiveCard), 9, MTRClock, 6));
    EXPECT_EQ(ReadBackup(), !duringReadout);
    StatusAfterwards();
    ExpectEveryCardOnceOrAnError(22, 1);
    EXPECT_EQ(Errors(), duringReadout ? 1 : 0);
    told += Errors() > 0;
    if (HasFailure()) break;
  }
  RecordProperty("ErrorsTold", told);
}

INSTANTIATE_TEST_SUITE_P(Lines, EmitRandomReadouts, ::testing::Values(false, true),
                         [](const auto& AInfo) { return std::string(AInfo.param ? "Paced" : "Instant"); });

// --- finish unit polls --------------------------------------------------------------

class EmitETRLate : public EmitReadoutFixture, public ::testing::WithParamInterface<int> {};

// A finish unit late past the bound on polls in a row: the message it
// offers again after the acknowledgement is dropped, so every time comes
// once and none is acknowledged unread. The next message is taken as it
// comes, not held until a silence.
TEST_P(EmitETRLate, TakesEveryTimeOnce) {
  OnSimulator(EmitETR, false, true);
  Sim->QueuePollReplies({EmitSimETRTime("001:02.300"), EmitSimETRTime("002:03.400"), EmitSimETRTime("003:04.500")});
  Sim->HoldAnswers(GetParam());
  int doubted = 0;
  Owner.OnMessage = [&](int) { doubted += Treiber->LastExchange.TookDoubtful; };
  Treiber->StartLeseStation();
  EXPECT_EQ(doubted, 0);
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"zeit 6230", "zeit 12340", "zeit 18450"}));
  EXPECT_EQ(Sim->PollRepliesLeft(), 0u);
  EXPECT_EQ(Errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Times, EmitETRLate, ::testing::Values(1, 2, 3, 4));

// --- statuses ------------------------------------------------------------------------

// A late status before an erase, on a line at the unit's pace: the late
// status comes whole before the erase's own begins. It is held, not taken,
// until the erase's own status follows it.
TEST_F(EmitReadoutFixture, APacedLateStatusIsNotTakenForTheErasesOwn) {
  OnMTRWithPackages(5);
  Sim->SetPaced(true);
  Sim->HoldAnswers(2);
  StatusAfterwards();
  EXPECT_TRUE(Treiber->ClearMTRBAckup());
  EXPECT_FALSE(Treiber->LastExchange.TookDoubtful);
  EXPECT_EQ(Treiber->MTRStatus.OldestPackage, 6);
  EXPECT_EQ(Errors(), 0);
}

// A status request whose first answer was lost, then the next status read
// on a paced line: its own answer is held as doubtful and taken once the
// unit stayed quiet after it.
TEST_F(EmitReadoutFixture, APacedStatusAfterALostAnswerIsTakenAfterTheSilence) {
  OnSimulator(EmitECU);
  Sim->SetPaced(true);
  Sim->FaultNextAnswers({TEmitSimFault::Silence});
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  Sim->ClearReceived();
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_EQ(Sim->Received(), "/ST\r\n");
  EXPECT_TRUE(Treiber->LastExchange.TookDoubtful);
  EXPECT_EQ(Treiber->EmitagStatus.EmitagId, 878100449);
  EXPECT_EQ(Errors(), 0);
}

// An erase whose first answer was lost may still answer for as long as it
// waits (twenty seconds); a status read meanwhile waits two.
// Its answer may be the erase's late one: silence does not tell, so the
// status is asked again, and the answer that follows is taken.
TEST_F(EmitReadoutFixture, AStatusReadWhileAnEraseMayStillAnswerIsAskedAgain) {
  OnMTRWithPackages(5);
  Sim->FaultNextAnswers({TEmitSimFault::Silence});
  EXPECT_TRUE(Treiber->ClearMTRBAckup());
  Sim->ClearReceived();
  TDateTime unit = 0, pc = 0;
  Treiber->CheckMTRtime(unit, pc);
  EXPECT_EQ(Sim->Received(), "/ST/ST");
  EXPECT_FALSE(Treiber->LastExchange.TookDoubtful);
  EXPECT_EQ(Treiber->MTRStatus.OldestPackage, 6);
  EXPECT_EQ(Errors(), 0);
}

// --- the ECU's backup readout and what follows its status ---------------------------

const std::string ECUStatus = EmitSimECUFrame({"IECU1-V2.1", "C250", "Y878100449"});

// What the unit sends after the status that closes its memory, each at
// its moment on the driver's clock: ms after that status, and the message.
using TScript = std::vector<std::pair<int, std::string>>;

class EmitECUBackupFixture : public EmitReadoutFixture {
protected:
  std::optional<TChipClock::TTime> StatusAt;
  TScript Script;
  size_t Next = 0;

  // An ECU whose memory holds AMemory, its status read.
  void OnECUWithMemory(std::vector<std::string> AMemory) {
    OnSimulator(EmitECU);
    Sim->StoreECUBackup(std::move(AMemory));
    TDateTime unit = 0, pc = 0;
    Treiber->CheckMTRtime(unit, pc);
  }

  // The unit's clock first moves once the unit has answered the readout
  // and the driver has taken every byte of it: that is the status's
  // moment, and each message of the script goes out at its own.
  void ScriptAfterTheStatus(TScript AScript) {
    Script = std::move(AScript);
    Clock->BeforeStep = [this] {
      if (!StatusAt) StatusAt = Clock->Now();
      if (Next >= Script.size() || Clock->Now() - *StatusAt < std::chrono::milliseconds(Script[Next].first))
        return false;
      Sim->Send(Script[Next++].second);
      return true;
    };
  }

  // Reads the memory; true when the readout ended without an abort. What
  // the script holds for later is sent to the idle driver.
  bool ReadECUBackup() {
    bool ended = false;
    try {
      ended = Treiber->ReadEmitagBAckup();
    } catch (const EAbort&) {
      // The readout told its error; the test counts what was told.
    }
    for (; Next < Script.size(); ++Next) Sim->Send(Script[Next].second);
    return ended;
  }

  std::chrono::milliseconds ReadoutAfterItsStatus() const {
    const TChipClock::TTime now = Clock->Now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - StatusAt.value_or(now));
  }
};

// A card read live after the status that closed the memory: posted as read
// once the readout has ended; before that, nothing tells it from a card of
// the memory behind a status the unit sent unasked, and the readout ends
// with the read error rather than take it for either in silence.
struct ECULiveCase {
  const char* Name;
  int AfterMs;
  TOutcome Outcome;
};

std::ostream& operator<<(std::ostream& os, const ECULiveCase& c) { return os << c.Name; }

class EmitECULiveAfterBackup : public EmitECUBackupFixture, public ::testing::WithParamInterface<ECULiveCase> {};

TEST_P(EmitECULiveAfterBackup, IsPostedOrTheReadoutTellsTheError) {
  const ECULiveCase& c = GetParam();
  OnECUWithMemory({EmitSimECUCard(SimCard(4001), 1, 77), EmitSimECUCard(SimCard(4002), 2, 77)});
  ScriptAfterTheStatus({{c.AfterMs, EmitSimECUCard(SimCard(4100), 5, 77)}});
  const bool once = c.Outcome == TOutcome::EveryCardOnce;
  EXPECT_EQ(ReadECUBackup(), once);
  if (once) {
    EXPECT_EQ(WaitForQueued(3), (std::vector<std::string>{"card 4001", "card 4002", "card 4100"}));
    EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 1);
    EXPECT_EQ(Errors(), 0);
  } else {
    EXPECT_TRUE(Queued(*Treiber).empty()) << "a failed readout leaves no card to be read twice";
    EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
    EXPECT_EQ(Errors(), 1);
    EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  }
  EXPECT_FALSE(Treiber->IsReadingEmitagBAckup);
}

INSTANTIATE_TEST_SUITE_P(Moments, EmitECULiveAfterBackup,
                         ::testing::Values(ECULiveCase{"At300ms", 300, Told}, ECULiveCase{"At1000ms", 1000, Told},
                                           ECULiveCase{"At1800ms", 1800, Told},
                                           ECULiveCase{"At2500ms", 2500, Once}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A unit that sends its status every second: the statuses after the one
// that closed the memory do not hold the readout open, and a card between
// two of them is not taken for a stored one in silence.
TEST_F(EmitECUBackupFixture, StatusesEverySecondDoNotHoldTheReadoutOpen) {
  OnECUWithMemory({EmitSimECUCard(SimCard(4001), 1, 77), EmitSimECUCard(SimCard(4002), 2, 77)});
  TScript statuses;
  for (int ms = 1000; ms <= 25000; ms += 1000) statuses.push_back({ms, ECUStatus});
  ScriptAfterTheStatus(statuses);
  EXPECT_TRUE(ReadECUBackup());
  EXPECT_LT(ReadoutAfterItsStatus(), std::chrono::milliseconds(TEmitTreiber::StatusTimeOutSek * 1000 + 1000));
  Settle();
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 4001", "card 4002"}));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_EQ(Errors(), 0);
}

TEST_F(EmitECUBackupFixture, ACardBetweenTwoStatusesEndsTheReadoutWithTheError) {
  OnECUWithMemory({EmitSimECUCard(SimCard(4001), 1, 77), EmitSimECUCard(SimCard(4002), 2, 77)});
  TScript script{{1000, ECUStatus}, {1500, EmitSimECUCard(SimCard(4100), 5, 77)}};
  for (int ms = 2000; ms <= 25000; ms += 1000) script.push_back({ms, ECUStatus});
  ScriptAfterTheStatus(script);
  EXPECT_FALSE(ReadECUBackup());
  EXPECT_LT(ReadoutAfterItsStatus(), std::chrono::milliseconds(6000));
  EXPECT_TRUE(Queued(*Treiber).empty());
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_EQ(Errors(), 1);
}

// A status the unit sends between the cards of its memory cannot be told
// from the memory's end: the card after it is not posted as a card just
// read, and the readout tells the doubt.
TEST_F(EmitECUBackupFixture, AnECUStatusBetweenBackupCardsPostsNoCardAndTellsTheDoubt) {
  OnECUWithMemory({EmitSimECUCard(SimCard(4001), 1, 77), ECUStatus, EmitSimECUCard(SimCard(4002), 2, 77)});
  ScriptAfterTheStatus({});
  EXPECT_FALSE(ReadECUBackup());
  Settle();
  EXPECT_TRUE(Queued(*Treiber).empty());
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_FALSE(Treiber->IsReadingEmitagBAckup);
  EXPECT_EQ(Errors(), 1);
}

// --- answers owed past every attempt, and the closing status ------------------------

// Package 4 is answered only after its third attempt went unanswered: the
// readout ends with the error, and the three copies the unit then sends,
// when the operator reads its status, are known as the package's late
// answers, not posted as cards just read.
TEST_F(EmitReadoutFixture, CopiesOfAPackageLatePastEveryAttemptAreNotPostedAsCards) {
  OnMTRWithPackages(5);
  Sim->HoldAnswersTogether(3, 1);
  EXPECT_FALSE(ReadBackup());
  StatusAfterwards();
  ExpectEveryCardOnceOrAnError(5, 0);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_EQ(Errors(), 1);
  Sim->Send(EmitSimMTRCard(SimCard(LiveCard), 9, MTRClock, 6));
  EXPECT_EQ(WaitForQueued(1), std::vector<std::string>{"card 2100"}) << "a card read afterwards is posted";
}

// The status that closes the readout, lost, damaged or late past the
// bound, is asked again: the readout stands, and nothing it owes is posted.
struct ClosingCase {
  const char* Name;
  std::function<void(TEmitReaderSimulator&)> Fault;
};

std::ostream& operator<<(std::ostream& os, const ClosingCase& c) { return os << c.Name; }

class EmitClosingStatus : public EmitReadoutFixture, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(EmitClosingStatus, IsAskedAgainAndTheReadoutStands) {
  OnMTRWithPackages(5);
  GetParam().Fault(*Sim);
  EXPECT_TRUE(ReadBackup());
  StatusAfterwards();
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 0);
  EXPECT_EQ(Errors(), 0);
}

using F = TEmitSimFault;
INSTANTIATE_TEST_SUITE_P(
    Faults, EmitClosingStatus,
    ::testing::Values(ClosingCase{"Lost", [](TEmitReaderSimulator& S) { S.FaultNextAnswers({F::None, F::None, F::None, F::Silence}); }},
                      ClosingCase{"Damaged",
                                  [](TEmitReaderSimulator& S) { S.FaultNextAnswers({F::None, F::None, F::None, F::BadCheck}); }},
                      ClosingCase{"Late", [](TEmitReaderSimulator& S) { S.HoldAnswers(1, 3); }},
                      ClosingCase{"LateTwice", [](TEmitReaderSimulator& S) { S.HoldAnswers(2, 3); }}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A readout that ended with the error leaves none of its cards behind: the
// next readout queues each of them once.
TEST_F(EmitReadoutFixture, AReadoutAfterOneThatFailedQueuesEveryCardOnce) {
  OnMTRWithPackages(5);
  Sim->StorePackage(4, EmitSimMTRCard(SimCard(2004), 9, MTRClock, 4) + EmitSimMTRCard(SimCard(LiveCard), 9, MTRClock, 6));
  EXPECT_FALSE(ReadBackup());
  EXPECT_TRUE(Queued(*Treiber).empty());
  Sim->StorePackage(4, EmitSimMTRCard(SimCard(2004), 9, MTRClock, 4));
  EXPECT_TRUE(ReadBackup());
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
  EXPECT_EQ(Errors(), 1);
}

// The same memory read twice with one driver, the first time with a late
// answer: the second readout takes every package again, none of them is
// dropped as the first readout's late answer.
TEST_F(EmitReadoutFixture, TheSameMemoryReadTwiceGivesEveryCardTwice) {
  OnMTRWithPackages(5);
  Sim->HoldAnswers(1, 1);
  EXPECT_TRUE(ReadBackup());
  EXPECT_TRUE(ReadBackup());
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005", "card 2003",
                                                        "card 2004", "card 2005"}));
  EXPECT_EQ(Errors(), 0);
}

// A memory of one package with a card read before its only answer: the
// card's message comes in the package's place, and only the closing status
// shows it. The readout asks it and tells the error.
TEST_F(EmitReadoutFixture, AOnePackageMemoryAsksTheClosingStatusAndTellsACardReadMeanwhile) {
  OnMTRWithPackages(3);
  Sim->ClearReceived();
  Sim->ReadCardBeforeAnswer(1, EmitSimMTRCard(SimCard(LiveCard), 9, MTRClock, 6));
  EXPECT_FALSE(ReadBackup());
  EXPECT_EQ(Sim->Received(), TEmitTreiber::CreateCmdGetMessageBinary(3) + "/ST");
  StatusAfterwards();
  ExpectEveryCardOnceOrAnError(3, 1);
  EXPECT_EQ(Errors(), 1);
}

// Package 4's first answer comes late and damaged, the retry's good answer
// right behind it, at once or at the line's pace: that whole answer is
// package 4's, and the readout goes on without asking again.
class EmitWholeBehindDamaged : public EmitReadoutFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(EmitWholeBehindDamaged, IsTakenWithoutAskingAgain) {
  OnMTRWithPackages(5);
  Sim->SetPaced(GetParam());
  Sim->ClearReceived();
  Sim->HoldAnswers(1, 1);
  Sim->FaultNextAnswers({TEmitSimFault::None, TEmitSimFault::BadCheck});
  EXPECT_TRUE(ReadBackup());
  auto gb = [](uint32_t ANr) { return TEmitTreiber::CreateCmdGetMessageBinary(ANr); };
  EXPECT_EQ(Sim->Received(), gb(3) + gb(4) + gb(4) + gb(5) + "/ST");
  StatusAfterwards();
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
  EXPECT_EQ(Errors(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, EmitWholeBehindDamaged, ::testing::Values(false, true),
                         [](const auto& AInfo) { return std::string(AInfo.param ? "Paced" : "Instant"); });

// Package 4's first answer comes late and damaged, the retry's own answer
// is lost, and the line keeps bringing noise: the wait for a whole answer
// behind the damaged one ends after an attempt's time, and the package is
// asked again. (The noise stops by itself after 2,000 bytes, forty seconds
// on the unit's clock, so that a wait without end fails instead of hanging.)
TEST_F(EmitReadoutFixture, NoiseBehindADamagedAnswerDoesNotHoldTheReadout) {
  OnMTRWithPackages(5);
  Sim->ClearReceived();
  Sim->HoldAnswers(1, 1);
  Sim->FaultNextAnswers({TEmitSimFault::None, TEmitSimFault::BadCheck, TEmitSimFault::Silence});
  auto gb = [](uint32_t ANr) { return TEmitTreiber::CreateCmdGetMessageBinary(ANr); };
  int noise = 0;
  Clock->BeforeStep = [&] {
    if (Sim->Received() == gb(3) + gb(4) + gb(4) && noise < 2000) {
      Sim->Send("\x11");
      ++noise;
    }
    return false;
  };
  EXPECT_TRUE(ReadBackup());
  EXPECT_LT(noise, 500) << "the noise held the readout";
  EXPECT_EQ(Sim->Received(), gb(3) + gb(4) + gb(4) + gb(4) + gb(5) + "/ST");
  StatusAfterwards();
  EXPECT_EQ(Queued(*Treiber), (std::vector<std::string>{"card 2003", "card 2004", "card 2005"}));
}

// --- finish unit messages alike byte for byte --------------------------------------

struct AlikeCase {
  const char* Name;
  std::vector<std::string> Messages;
  std::vector<std::string> Queued;
  int Late;  // polls in a row answered late past the bound
};

std::ostream& operator<<(std::ostream& os, const AlikeCase& c) { return os << c.Name; }

class EmitETRAlike : public EmitReadoutFixture, public ::testing::WithParamInterface<AlikeCase> {};

// The unit's next message may be the one just acknowledged, byte for byte
// (the same time twice, a card read twice): it is taken and acknowledged,
// and so is every message behind it, in the same start.
TEST_P(EmitETRAlike, AreEachTakenAndAcknowledged) {
  const AlikeCase& c = GetParam();
  OnSimulator(EmitETR, false, true);
  Sim->QueuePollReplies(c.Messages);
  Sim->HoldAnswers(c.Late);
  EXPECT_TRUE(Treiber->StartLeseStation());
  EXPECT_EQ(Queued(*Treiber), c.Queued);
  EXPECT_EQ(Sim->PollRepliesLeft(), 0u);
  EXPECT_EQ(Errors(), 0);
}

const std::string TimeA = EmitSimETRTime("001:02.300");
const std::string TimeB = EmitSimETRTime("002:03.400");
const std::string CardK = EmitSimETRCard(SimCard(3100), "004:05.600");
const std::string CardBlank = EmitSimETRCard(SimCard(3101), "          ");

INSTANTIATE_TEST_SUITE_P(
    Messages, EmitETRAlike,
    ::testing::Values(AlikeCase{"TheSameTimeTwice", {TimeA, TimeA}, {"zeit 6230", "zeit 6230"}, 0},
                      AlikeCase{"TheSameTimeTwiceAndAnother", {TimeA, TimeA, TimeB}, {"zeit 6230", "zeit 6230", "zeit 12340"}, 0},
                      AlikeCase{"TheSameCardTwice", {CardK, CardK}, {"card 3100", "card 3100"}, 0},
                      AlikeCase{"TheSameCardTwiceWithABlankTime", {CardBlank, CardBlank, TimeB},
                                {"card 3101", "card 3101", "zeit 12340"}, 0},
                      AlikeCase{"TheSameTimeTwiceLate", {TimeA, TimeA, TimeB}, {"zeit 6230", "zeit 6230", "zeit 12340"}, 1},
                      AlikeCase{"TheSameTimeTwiceLateTwice", {TimeA, TimeA, TimeB},
                                {"zeit 6230", "zeit 6230", "zeit 12340"}, 2}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace

}  // namespace emit_readout_doubt_test
