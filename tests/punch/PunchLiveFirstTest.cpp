// Live punches before old rows: while the silent resend walks the unsent
// rows of the punch log, a punch that comes goes to the receiver ahead of
// the old rows still to go. The tests judge by the order of the records
// at the receiver, never by time.
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "PunchRoadTestSupport.h"
#include "punch/PunchLogTable.h"

namespace livefirst {

using namespace punchroad;

// A view whose queue the test fills: a punch waits in it until the road
// asks the view to handle what waits.
class TQueueView : public TRoadView {
public:
  bool PunchWaits() const override { return Waiting.has_value(); }
  void ProcessPunchList() override {
    if (!Waiting || !Transfer) return;
    const TSIOnlineStempel punch = *Waiting;
    Waiting.reset();
    StoreAmidRoadWork(*Transfer, punch);
  }

  std::optional<TSIOnlineStempel> Waiting;
  TPunchTransfer* Transfer = nullptr;
};

// When the second live punch comes: while the first batch sends its row
// AfterRow, or between two ticks of the delivery timer, once the first
// batch is through.
struct TLiveCase {
  const char* Name;
  std::int32_t OldRows;
  std::int32_t AfterRow;  // 0: before the delivery timer's next tick
};

void PrintTo(const TLiveCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

constexpr std::int32_t kFirstLive = 1001;
constexpr std::int32_t kSecondLive = 1002;

class TLiveFirstTest : public TPunchRoadTest {
protected:
  void SetUp() override {
    TPunchRoadTest::SetUp();
    Transfer = std::make_unique<TPunchTransfer>(*Log, Queue);
    Queue.Transfer = Transfer.get();
  }
  void TearDown() override {
    Queue.Transfer = nullptr;
    TPunchRoadTest::TearDown();
  }

  // AOld rows stored while no receiver was chosen: every one is unsent.
  void StoreOldRows(std::int32_t AOld) {
    for (std::int32_t chip = 1; chip <= AOld; ++chip) Store(chip);
    ASSERT_EQ(Transfer->AnzNotTransferred, AOld);
    Transfer->SetServer("127.0.0.1", Port);
    StartReceiver();
  }

  TQueueView Queue;
};

class PunchLiveFirstTest : public TLiveFirstTest, public ::testing::WithParamInterface<TLiveCase> {};

TEST_P(PunchLiveFirstTest, APunchThatComesDuringTheSilentResendGoesBeforeTheOldRowsStillToGo) {
  const TLiveCase& c = GetParam();
  StoreOldRows(c.OldRows);
  if (c.AfterRow > 0)
    Queue.OnLine = [&](const TPunchLogLine& ALine) {
      if (ALine.ChipNr == c.AfterRow) Queue.Waiting = RoadPunch(kSecondLive);
    };
  // The first live punch begins the walk over the old rows.
  Store(kFirstLive);
  if (c.AfterRow == 0) {
    ASSERT_TRUE(Transfer->ResendWalkDue()) << "old rows are left for the timer's next batch";
    Queue.Waiting = RoadPunch(kSecondLive);
    Transfer->CheckDelivery();
  }
  EXPECT_FALSE(Queue.Waiting.has_value()) << "the punch that came was handled at once";
  EXPECT_TRUE(Drive([&] { return GotAllUpTo(c.OldRows) && GotCount(kSecondLive) > 0 && !Transfer->ResendWalkDue(); }));
  const std::int32_t ahead = c.AfterRow == 0 ? TPunchTransfer::ResendBatchRows : c.AfterRow;
  std::vector<std::int32_t> expected{kFirstLive};
  for (std::int32_t chip = 1; chip <= ahead; ++chip) expected.push_back(chip);
  expected.push_back(kSecondLive);
  for (std::int32_t chip = ahead + 1; chip <= c.OldRows; ++chip) expected.push_back(chip);
  EXPECT_EQ(Got, expected) << "each record once, the live punch ahead of the old rows not yet sent";
  EXPECT_EQ(RowChips().back(), kSecondLive) << "the punch log keeps the punches' order";
  EXPECT_EQ(Queue.SendErrorLines(), static_cast<size_t>(c.OldRows)) << "only the sends without a receiver failed";
  EXPECT_TRUE(ProveReadsByClosing());
  EXPECT_EQ(SentButNeverGot(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PunchLiveFirstTest,
                         ::testing::Values(TLiveCase{"DuringABatch", 40, 5},
                                           TLiveCase{"BeforeTheTimersNextBatch", TPunchTransfer::ResendBatchRows + 30, 0}),
                         [](const ::testing::TestParamInfo<TLiveCase>& AInfo) { return std::string(AInfo.param.Name); });

// A punch log as after a long event: ASent rows whose records went long
// ago, ahead of the rows the test stores.
constexpr std::int32_t kFirstSentChip = 100001;

void AppendSentRows(TVersoTable& ALog, std::int32_t ASent) {
  for (std::int32_t i = 1; i <= ASent; ++i) {
    ALog.Append();
    InitPunchLogRec(ALog);
    ALog.FieldByName("IdNr")->SetAsInteger(i);
    ALog.FieldByName("TransOK")->SetAsBoolean(true);
    ALog.FieldByName("ChipStempelP")->SetAsInteger(31);
    ALog.FieldByName("ChipStempel")->SetAsInteger(3600000 + i);
    ALog.FieldByName("ChipNr")->SetAsInteger(kFirstSentChip + i - 1);
    ALog.Post();
  }
}

class PunchLiveFirstOverALongLogTest : public TLiveFirstTest {};

// Most of a long log was sent long ago: the walk passes over those rows
// before it finds the first old row to send. A punch that comes meanwhile
// is not kept waiting for the whole stretch, and the walk never counts the
// log again (a pass over every row, which a filter shows), since the
// counter is kept as the rows go.
TEST_F(PunchLiveFirstOverALongLogTest, APunchThatComesWhileTheWalkPassesOverSentRowsGoesFirst) {
  constexpr std::int32_t kSent = 1000;
  constexpr std::int32_t kOld = 5;
  constexpr std::int32_t kRowOfThePunch = 300;
  AppendSentRows(*Log, kSent);
  Transfer->CountPunchLog();
  StoreOldRows(kOld);
  int filteredScrolls = 0;
  bool punchCame = false;
  Log->AfterScroll = [&](TDataSet*) {
    filteredScrolls += Log->Filtered();
    if (!punchCame && Log->FieldByName("IdNr")->AsInteger() == kRowOfThePunch) {
      punchCame = true;
      Queue.Waiting = RoadPunch(kSecondLive);
    }
  };
  Store(kFirstLive);
  EXPECT_TRUE(punchCame) << "the walk began at the first row";
  EXPECT_FALSE(Queue.Waiting.has_value()) << "the punch that came was handled at once";
  EXPECT_TRUE(Drive([&] { return GotAllUpTo(kOld) && GotCount(kSecondLive) > 0 && !Transfer->ResendWalkDue(); }));
  Log->AfterScroll = nullptr;
  std::vector<std::int32_t> expected{kFirstLive, kSecondLive};
  for (std::int32_t chip = 1; chip <= kOld; ++chip) expected.push_back(chip);
  EXPECT_EQ(Got, expected) << "each record once, the live punch ahead of every old row";
  EXPECT_EQ(filteredScrolls, 0) << "the log was counted while its rows went again";
  EXPECT_EQ(Transfer->AnzNotTransferred, 0);
  EXPECT_EQ(Queue.NotTransferred, Transfer->AnzNotTransferredShown());
  EXPECT_TRUE(ProveReadsByClosing());
  for (const punchtest::TRow& row : punchtest::LogRows(*Log)) {
    if (row.ChipNr >= kFirstSentChip) continue;
    EXPECT_GT(GotCount(row.ChipNr), 0u) << "chip " << row.ChipNr << " counted sent";
  }
}

}  // namespace livefirst
