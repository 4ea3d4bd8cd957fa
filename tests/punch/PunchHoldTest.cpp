// Punches the punch log refuses are held and stored later: whatever happens
// during the hold (the receiver comes back, the log refuses one more write,
// a new punch comes while older ones wait), every punch is stored once, in
// the order of the punches, and reaches the receiver once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "PunchRoadTestSupport.h"
#include "tests/support/LogWatch.h"
#include "tests/tablestore/FaultyFile.h"

namespace punch_hold_test {

namespace {

using namespace punchroad;

class PunchHoldTest : public TPunchRoadTest {
protected:
  void SetUp() override {
    TPunchRoadTest::SetUp();
    // The engine cannot take back a write it began on a refusing disk
    // either, and says so.
    logwatch::ExpectError("Zuruecksetzen eines fehlgeschlagenen Schreibens fehlgeschlagen");
    Transfer->HoldFileName = Folder.File("PunchLog.held");
  }
  // Every write to the punch log's folder fails from now on.
  void RefuseWrites() {
    Disk.Clear();
    Disk.SetFolderFilter(Folder.Path());
    Disk.FailFrom(TVersoFileOperation::foWrite, 1, ENOSPC);
  }
  // The next write to the punch log's folder fails, the later ones pass.
  void RefuseOneMoreWrite() {
    Disk.Clear();
    Disk.SetFolderFilter(Folder.Path());
    Disk.FailAt(TVersoFileOperation::foWrite, 1, ENOSPC);
  }
  void TakeWrites() { Disk.Clear(); }
  // The hold is over and every record has come in.
  bool HoldOverAndGot(std::int32_t ALast) {
    return Drive([&] { return Transfer->HeldPunches.empty() && GotAllUpTo(ALast); });
  }
  // Nothing more comes in; each chip up to ALast came once. Every record
  // the road wrote has reached the receiver's computer once the road saw
  // it acknowledged, and the receiver has taken in what reached it.
  void ExpectEachGotOnce(std::int32_t ALast) {
    Transfer->WaitForDelivery();
    Receiver->TakeWhatArrived();
    Collect();
    for (std::int32_t chip = 1; chip <= ALast; ++chip) EXPECT_EQ(GotCount(chip), 1u) << "chip " << chip;
    EXPECT_EQ(Got.size(), static_cast<size_t>(ALast));
  }

  TFaultyFilePlan Disk;
  TFaultyFileScope Faults{Disk};
};

// The receiver is away when the log starts refusing and comes back during
// the hold: the held punches go to it then, and once the log takes them
// they are stored with the send they had, not sent a second time.
TEST_F(PunchHoldTest, APunchSentDuringItsHoldIsStoredWithoutGoingAgain) {
  RefuseWrites();
  for (std::int32_t chip = 1; chip <= 3; ++chip) Store(chip);
  ASSERT_EQ(Transfer->HeldPunches.size(), 3u);
  StartReceiver();
  ASSERT_TRUE(Drive([&] { return GotAllUpTo(3); })) << "the held punches go while the log refuses them";
  EXPECT_EQ(Transfer->HeldPunches.size(), 3u);
  TakeWrites();
  ASSERT_TRUE(HoldOverAndGot(3));
  EXPECT_EQ(RowChips(), (std::vector<std::int32_t>{1, 2, 3}));
  ExpectEachGotOnce(3);
  EXPECT_TRUE(ProveReadsByClosing());
  EXPECT_EQ(SentButNeverGot(), 0u);
}

// The log takes the first held punch and refuses the second: the third,
// which it would take, waits behind the second, so the rows keep the
// punches' order.
TEST_F(PunchHoldTest, AHeldPunchIsNotStoredAheadOfAnEarlierOneTheLogRefusedAgain) {
  StartReceiver();
  RefuseWrites();
  for (std::int32_t chip = 1; chip <= 3; ++chip) Store(chip);
  ASSERT_EQ(Transfer->HeldPunches.size(), 3u);
  ASSERT_TRUE(Drive([&] { return GotAllUpTo(3); }));
  View.OnLine = [&](const TPunchLogLine& ALine) {
    if (ALine.ChipNr == 1) RefuseOneMoreWrite();
  };
  TakeWrites();
  Transfer->RetryUnsent();
  View.OnLine = nullptr;
  EXPECT_EQ(RowChips(), std::vector<std::int32_t>{1}) << "only the first was taken in that round";
  ASSERT_TRUE(HoldOverAndGot(3));
  EXPECT_EQ(RowChips(), (std::vector<std::int32_t>{1, 2, 3}));
  ExpectEachGotOnce(3);
}

// A new punch comes while the held ones are refused once more: it is held
// behind them, not stored ahead of them.
TEST_F(PunchHoldTest, ANewPunchWaitsBehindTheHeldOnes) {
  StartReceiver();
  RefuseWrites();
  for (std::int32_t chip = 1; chip <= 2; ++chip) Store(chip);
  ASSERT_EQ(Transfer->HeldPunches.size(), 2u);
  RefuseOneMoreWrite();
  Store(3);
  EXPECT_TRUE(RowChips().empty()) << "the new punch went into the log before the held ones";
  ASSERT_TRUE(HoldOverAndGot(3));
  EXPECT_EQ(RowChips(), (std::vector<std::int32_t>{1, 2, 3}));
  ExpectEachGotOnce(3);
  EXPECT_TRUE(ProveReadsByClosing());
}

// A unique index on the chip number, which the program's log does not
// have, refuses a chip's second punch with a key violation: no retry takes
// that away. The punch stays held and told, and the twenty punches after
// it are stored, not held behind it.
class PunchRefusedForGoodTest : public TPunchRoadTest {
protected:
  void SetUp() override {
    TPunchRoadTest::SetUp();
    Transfer->HoldFileName = Folder.File("PunchLog.held");
    Log->Close();
    Log->SetExclusive(true);
    Log->AddIndex("ChipUnique", "ChipNr", ixUnique);
    Log->SetExclusive(false);
    OpenTableChecked(*Log);
  }
};

TEST_F(PunchRefusedForGoodTest, APunchTheLogRefusesForGoodHoldsNoLaterOneBack) {
  StartReceiver();
  Store(1);
  Store(1);
  ASSERT_EQ(Transfer->HeldPunches.size(), 1u);
  std::vector<std::int32_t> chips = {1};
  for (std::int32_t chip = 2; chip <= 21; ++chip) {
    Store(chip);
    chips.push_back(chip);
  }
  Transfer->RetryUnsent();
  EXPECT_EQ(RowChips(), chips) << "the later punches waited behind the refused one";
  ASSERT_EQ(Transfer->HeldPunches.size(), 1u);
  EXPECT_EQ(Transfer->HeldPunches[0].Punch.ChipNr, 1);
  EXPECT_TRUE(std::filesystem::exists(Transfer->HoldFileName)) << "the refused punch is kept on disk";
  ASSERT_FALSE(Boxes.Shown.empty()) << "the hold is told";
  EXPECT_NE(Boxes.Shown[0].Text.find("Stempel konnten"), std::string::npos) << Boxes.Shown[0].Text;
  EXPECT_TRUE(Drive([&] { return GotAllUpTo(21); }));
  EXPECT_EQ(Transfer->HeldPunches.size(), 1u);
  size_t refusals = 0;
  for (const TLogEntry& entry : logwatch::Entries()) refusals += entry.Cause.find("9729") != std::string::npos;
  EXPECT_EQ(refusals, 1u) << "the refusal is logged once, not again with every later punch";
}

}  // namespace

}  // namespace punch_hold_test
