// Cards put in or taken out while the station driver waits for another
// command's answer. The station's events wait while the command runs and
// are acted on as soon as it has ended, without a further byte from the
// station: judged by the order of what the station was asked, never by time.
#include <gtest/gtest.h>

#include <functional>

#include "tests/punch/ChipSITestSupport.h"
#include "tests/punch/SICardImages.h"

namespace chip_s_i_card_event_test {

namespace {

constexpr uint8_t BlockRead = 0xEF;  // the extended block read of an SI card 8

TSISimCard Card8(uint32_t ANr) {
  TSISimCard card;
  card.Kind = 8;
  card.Number = ANr;
  card.Memory = SICard8FamilyImage(8, ANr, SomePunches(5));
  return card;
}

// The legacy protocol reads an SI card 6 block by block (0x61).
TSISimCard Card6(uint32_t ANr) {
  TSISimCard card;
  card.Kind = 6;
  card.Number = ANr;
  card.Memory = SICard6Image(ANr, SomePunches(5));
  return card;
}

TSISimCardEvent In(uint32_t ANr) { return {true, Card8(ANr)}; }
TSISimCardEvent Out() { return {false, {}}; }

void StationStart(TSITreiber& T) { T.StartLeseStation(); }
void SystemData(TSITreiber& T) {
  TPostenDaten daten;
  T.ReadPostenDaten(daten);
}
// The window reads the system data right after the master mode: they tell
// the protocol a card is read in.
void MasterMode(TSITreiber& T) {
  T.WriteMSMode('M');
  SystemData(T);
}
void ClockRead(TSITreiber& T) {
  TDateTime station = 0, pc = 0;
  T.Checktime(station, pc, 'M', true);
}
void ClockSet(TSITreiber& T) { T.SetTime(-1, 'M', true); }
void LegacyBackupAddress(TSITreiber& T) { T.ReadBDataHighAdr(); }

class SICardEventFixture : public SIStationFixture {
protected:
  // A control station, started as the main window starts it, and idle.
  void StartedStation(bool AExtendedProtocol = true) {
    TSISimStation station;
    station.ExtendedProtocol = AExtendedProtocol;
    StartSimulator(station);
    StartStation();
    Settle();
    ASSERT_TRUE(Treiber->IsIdle());
  }

  int32_t CardNr(size_t I = 0) const { return Treiber->ControlcardListe.at(I)->ChipNr; }

  // The command bytes the station received from AFrom on.
  std::vector<uint8_t> CommandsFrom(size_t AFrom) const {
    std::vector<uint8_t> out;
    const auto all = Sim->Commands();
    for (size_t i = AFrom; i < all.size(); ++i) out.push_back(static_cast<uint8_t>(all[i][0]));
    return out;
  }
};

struct DuringCase {
  const char* Name;
  uint8_t Command;  // the command during whose wait the card goes in
  TSISimAt At;
  std::function<void(TSITreiber&)> Run;
};

std::ostream& operator<<(std::ostream& os, const DuringCase& c) { return os << c.Name; }

class SICardDuringCommand : public SICardEventFixture, public ::testing::WithParamInterface<DuringCase> {};

// The card's read is the first thing the station is asked once the command
// has ended: nothing else had to come from the station first.
TEST_P(SICardDuringCommand, IsReadAsSoonAsTheCommandEnds) {
  const DuringCase& c = GetParam();
  StartedStation();
  Sim->CardEventsAtAnswerTo(c.Command, {In(2000123)}, c.At);
  const size_t before = Sim->Commands().size();
  c.Run(*Treiber);
  const std::vector<uint8_t> ofCommand = CommandsFrom(before);
  ASSERT_FALSE(ofCommand.empty());
  EXPECT_EQ(std::count(ofCommand.begin(), ofCommand.end(), BlockRead), 0) << "read in the middle of the command";
  const size_t end = before + ofCommand.size();
  const size_t answersAtEnd = Sim->AnswersSent();
  ASSERT_EQ(WaitForCards(), 1u) << "error " << Treiber->LastErrorCode;
  EXPECT_EQ(CardNr(), 2000123);
  const std::vector<uint8_t> after = CommandsFrom(end);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), BlockRead);
  EXPECT_GT(Sim->AnswersSent(), answersAtEnd) << "the read's own answers";
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPSTEMPEL), 1);
  EXPECT_TRUE(Treiber->TransponderInField());
  EXPECT_TRUE(Treiber->IsIdle());
}

using A = TSISimAt;
INSTANTIATE_TEST_SUITE_P(
    Commands, SICardDuringCommand,
    ::testing::Values(DuringCase{"StationStart", 0xF0, A::BeforeAnswer, StationStart},
                      DuringCase{"MasterMode", 0xF0, A::BeforeAnswer, MasterMode},
                      DuringCase{"SystemData", 0x83, A::BeforeAnswer, SystemData},
                      DuringCase{"ClockRead", 0xF7, A::BeforeAnswer, ClockRead},
                      DuringCase{"ClockSet", 0xF6, A::BeforeAnswer, ClockSet},
                      DuringCase{"LegacyBackupAddress", 0x74, A::BeforeAnswer, LegacyBackupAddress},
                      DuringCase{"MasterModeInOneReadBeforeTheReply", 0xF0, A::WithAnswerBefore, MasterMode},
                      DuringCase{"MasterModeInOneReadAfterTheReply", 0xF0, A::WithAnswerAfter, MasterMode},
                      DuringCase{"SystemDataInOneReadAfterTheReply", 0x83, A::WithAnswerAfter, SystemData}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// A card put in and taken out again while the command waits is forgotten
// with its removal, in either protocol: it is not read, nothing is told,
// and it is not marked present.
class SICardPulledBeforeItsRead : public SICardEventFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(SICardPulledBeforeItsRead, IsForgotten) {
  StartedStation(GetParam());
  Sim->CardEventsAtAnswerTo(0x83, {In(2000124), Out()});
  const size_t before = Sim->Commands().size();
  SystemData(*Treiber);
  Settle();
  const std::vector<uint8_t> asked = CommandsFrom(before);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), BlockRead), 0);
  EXPECT_TRUE(Treiber->ControlcardListe.empty());
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
  EXPECT_FALSE(Treiber->TransponderInField());
  EXPECT_EQ(Treiber->aktChipNr, -1);
}

INSTANTIATE_TEST_SUITE_P(Protocols, SICardPulledBeforeItsRead, ::testing::Values(true, false),
                         [](const auto& AInfo) { return std::string(AInfo.param ? "Extended" : "Legacy"); });

// The mark follows the last event: the card put in after the removal is
// the one read.
TEST_F(SICardEventFixture, OfCardsInAndOutDuringACommandTheOneLeftInIsRead) {
  StartedStation();
  Sim->CardEventsAtAnswerTo(0x83, {In(2000125), Out(), In(2000126)});
  SystemData(*Treiber);
  ASSERT_EQ(WaitForCards(), 1u);
  EXPECT_EQ(CardNr(), 2000126);
  Settle();
  EXPECT_EQ(Treiber->ControlcardListe.size(), 1u);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 0);
  EXPECT_TRUE(Treiber->TransponderInField());
}

// Card A leaves before the first answer of its read, and card B may go in
// and leave again: A's read ends with its one error, without asking again,
// B is never read, and no card is marked present. In either protocol the
// removal ends the read at once.
struct PulledCase {
  const char* Name;
  bool ExtendedProtocol;
  TSISimCard (*Card)(uint32_t);
  uint8_t BlockRead;  // the read command of that card in that protocol
  bool AnotherInAndOut;
};

std::ostream& operator<<(std::ostream& os, const PulledCase& c) { return os << c.Name; }

class SICardInAndOutDuringARead : public SICardEventFixture, public ::testing::WithParamInterface<PulledCase> {};

TEST_P(SICardInAndOutDuringARead, IsNotRead) {
  const PulledCase& c = GetParam();
  StartedStation(c.ExtendedProtocol);
  std::vector<TSISimCardEvent> events{Out()};
  if (c.AnotherInAndOut) events.insert(events.end(), {{true, c.Card(2000128)}, Out()});
  Sim->CardEventsAtAnswerTo(c.BlockRead, events);
  const size_t before = Sim->Commands().size();
  Sim->InsertCard(c.Card(2000127));
  EXPECT_EQ(WaitForCards(), 0u);
  Settle();
  const std::vector<uint8_t> asked = CommandsFrom(before);
  EXPECT_EQ(std::count(asked.begin(), asked.end(), c.BlockRead), 1) << "only A's first block";
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrRead);
  EXPECT_FALSE(Treiber->TransponderInField());
  EXPECT_TRUE(Treiber->IsIdle());
}

INSTANTIATE_TEST_SUITE_P(Protocols, SICardInAndOutDuringARead,
                         ::testing::Values(PulledCase{"Extended", true, Card8, BlockRead, false},
                                           PulledCase{"Legacy", false, Card6, 0x61, false},
                                           PulledCase{"ExtendedAnotherInAndOut", true, Card8, BlockRead, true},
                                           PulledCase{"LegacyAnotherInAndOut", false, Card6, 0x61, true}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace

}  // namespace chip_s_i_card_event_test
