// The connection test offers the resend of the rows left unsent before it,
// as at a start after an earlier session. A punch that comes while the
// test runs (the window handles its messages while it shows the status)
// is of this session: it goes by the road afterwards and is no reason to
// offer a resend.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "PunchRoadTestSupport.h"

namespace startoffer {

using namespace punchroad;

// A view that lets a punch in while the test shows the connection as
// active, as the window's message pump does, and counts the offers.
class TOfferView : public TRoadView {
public:
  void ShowConnectionStatus(bool AConnected, bool ANotFound, const std::string& AHost) override {
    TRoadView::ShowConnectionStatus(AConnected, ANotFound, AHost);
    if (!AConnected || !Arriving || !Transfer) return;
    const TSIOnlineStempel punch = *Arriving;
    Arriving.reset();
    StoreAmidRoadWork(*Transfer, punch);
  }
  bool ShowPunchResendDialog(TPunchResendChoice& AChoice) override {
    ++Offers;
    return TRoadView::ShowPunchResendDialog(AChoice);
  }

  std::optional<TSIOnlineStempel> Arriving;
  TPunchTransfer* Transfer = nullptr;
  int Offers = 0;
};

struct TOfferCase {
  const char* Name;
  std::int32_t LeftUnsent;  // rows of the earlier session, never sent
  bool PunchDuringTest;
  int Offers;
};

void PrintTo(const TOfferCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

constexpr std::int32_t kDuringTest = 501;

class PunchStartOfferTest : public TRoadFixture<TOfferView>, public ::testing::WithParamInterface<TOfferCase> {
protected:
  void SetUp() override {
    TRoadFixture::SetUp();
    View.Transfer = Transfer.get();
  }
  void TearDown() override {
    View.Transfer = nullptr;
    TRoadFixture::TearDown();
  }
};

TEST_P(PunchStartOfferTest, OnlyRowsLeftFromBeforeTheTestAreOffered) {
  const TOfferCase& c = GetParam();
  Transfer->TCPClient.Host.clear();  // every send fails at once
  for (std::int32_t chip = 1; chip <= c.LeftUnsent; ++chip) Store(RoadPunch(chip));
  ASSERT_EQ(Transfer->AnzNotTransferred, c.LeftUnsent);
  StartReceiver();
  if (c.PunchDuringTest) View.Arriving = RoadPunch(kDuringTest);
  Transfer->ConnectToServer("127.0.0.1", Port);
  EXPECT_FALSE(View.Arriving.has_value()) << "the punch came while the test ran";
  EXPECT_EQ(View.Offers, c.Offers);
  // The cancelled offer leaves the old rows to the retry, as the road does
  // with every unsent row; the punch of the test goes with them.
  const size_t records = static_cast<size_t>(c.LeftUnsent) + (c.PunchDuringTest ? 1 : 0);
  std::vector<std::int32_t> got;
  EXPECT_TRUE(Drive([&] {
    for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) got.push_back(p.Record.ChipNr);
    return got.size() >= records && Transfer->AnzNotTransferred == 0 && !Transfer->ResendWalkDue();
  }));
  EXPECT_EQ(got.size(), records) << "each record once";
  EXPECT_EQ(std::count(got.begin(), got.end(), kDuringTest), c.PunchDuringTest ? 1 : 0);
  EXPECT_EQ(View.SendErrorLines(), static_cast<size_t>(c.LeftUnsent)) << "only the sends without a receiver failed";
  EXPECT_EQ(View.NotTransferred, Transfer->AnzNotTransferredShown());
}

INSTANTIATE_TEST_SUITE_P(Cases, PunchStartOfferTest,
                         ::testing::Values(TOfferCase{"NothingLeftAPunchDuringTheTest", 0, true, 0},
                                           TOfferCase{"RowsLeftAPunchDuringTheTest", 2, true, 1},
                                           TOfferCase{"RowsLeftNoPunch", 2, false, 1}),
                         [](const ::testing::TestParamInfo<TOfferCase>& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace startoffer
