// The punch road as the tests of its rarer paths drive it: the real punch
// log in a temporary folder, the road without a window, a view that records
// what it is told, and the deciphering receiver on a port the test keeps, so
// that a receiver can be stopped and another started where the road
// expects it. The tests judge the road by what an operator and a receiving
// program see: the rows of the punch log, the records the receiver got and
// their order, the lines of the running log and the beeps.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PunchLogSupport.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/MessageService.h"
#include "punch/ChipSI.h"
#include "punch/PunchTransfer.h"
#include "tests/support/PunchReceiver.h"
#include "tests/support/TempFolder.h"

namespace punchroad {

using namespace std::chrono_literals;

// Bounds for waiting, not measurements.
constexpr auto Patience = 10s;
constexpr auto RoadPatience = 90s;

class TRoadView : public TPunchTransferView {
public:
  void ShowCounters(std::int32_t APunches, std::int32_t ANotTransferred) override {
    Punches = APunches;
    NotTransferred = ANotTransferred;
  }
  void ClearCounters() override {}
  void ShowConnectionStatus(bool AConnected, bool, const std::string&) override { Connected = AConnected; }
  void WritePunchLogLine(const TPunchLogLine& ALine) override {
    Lines.push_back(ALine);
    if (OnLine) OnLine(ALine);
  }
  void WriteErrorLogLine(const std::string& AText) override { ErrorLines.push_back(AText); }
  bool ShowPunchResendDialog(TPunchResendChoice& AChoice) override {
    AChoice = TPunchResendChoice::Cancelled();
    return false;
  }
  void ProcessPunchList() override {}

  // Lines of the running log that show a failed send.
  size_t SendErrorLines() const {
    size_t n = 0;
    for (const TPunchLogLine& line : Lines) n += line.ErrorText == SendErrorText || line.ErrorText == NoReceiverErrorText;
    return n;
  }

  std::int32_t Punches = -1;
  std::int32_t NotTransferred = -1;
  bool Connected = false;
  std::vector<TPunchLogLine> Lines;
  std::vector<std::string> ErrorLines;
  std::function<void(const TPunchLogLine&)> OnLine;
};

inline TSIOnlineStempel RoadPunch(std::int32_t AChip) { return TSIOnlineStempel(0, 31, AChip, 2, 3600000 + AChip); }

// A live punch the window handles while the road is busy with something
// else (a resend, a connect): stored and sent as any punch, and the punch
// the road was processing is current again afterwards.
inline void StoreAmidRoadWork(TPunchTransfer& ATransfer, TSIOnlineStempel APunch) {
  TBaseOnlineStempel* const before = ATransfer.OnlineStempel;
  ATransfer.OnlineStempel = &APunch;
  ATransfer.StorePunchAndSend();
  ATransfer.OnlineStempel = before;
}

// What every test of the road without a window stands on, with the view
// the test wants told: the engine, the punch log in a temporary folder, the
// road aimed at a port kept for the test, scripted boxes and application.
template <class TView>
class TRoadFixture : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    Log = OpenNewPunchLog(Folder.Path());
    Port = ReservedPort.Port();
    Transfer = std::make_unique<TPunchTransfer>(*Log, View);
    Transfer->SetServer("127.0.0.1", Port);
  }
  void TearDown() override {
    Transfer.reset();
    Receiver.reset();
    Log.reset();
    StopEngineLayer();
  }

  // A receiver on the test's port, where the road expects it.
  void StartReceiver(TPunchReceiverOptions AOptions = {}) {
    AOptions.Port = Port;
    Receiver = std::make_unique<TPunchReceiver>(AOptions);
  }
  void Store(TSIOnlineStempel APunch) {
    Transfer->OnlineStempel = &APunch;
    Transfer->StorePunchAndSend();
    EXPECT_EQ(Transfer->OnlineStempel, &APunch) << "the punch being processed stays current";
    Transfer->OnlineStempel = nullptr;
  }
  // The window's timers, run until APred holds or ABound passes.
  bool Drive(const std::function<bool()>& APred, std::chrono::milliseconds ABound = RoadPatience) {
    const auto end = std::chrono::steady_clock::now() + ABound;
    while (!APred() && std::chrono::steady_clock::now() < end) {
      Transfer->CheckDelivery();
      Transfer->RetryUnsent();
      std::this_thread::sleep_for(2ms);
    }
    return APred();
  }
  // The chips of the punch log's rows, in the table's order.
  std::vector<std::int32_t> RowChips() {
    std::vector<std::int32_t> chips;
    for (const punchtest::TRow& row : punchtest::LogRows(*Log)) chips.push_back(row.ChipNr);
    return chips;
  }

  TReservedPort ReservedPort;
  TTempFolder Folder;
  TScriptedMessageService Boxes;
  TScriptedAppService App;
  TView View;
  std::unique_ptr<TVersoTable> Log;
  std::uint16_t Port = 0;
  std::unique_ptr<TPunchReceiver> Receiver;
  std::unique_ptr<TPunchTransfer> Transfer;
};

class TPunchRoadTest : public TRoadFixture<TRoadView> {
protected:
  using TRoadFixture::Store;
  void Store(std::int32_t AChip) { Store(RoadPunch(AChip)); }
  // Takes every record the receiver has handed out so far.
  void Collect() {
    if (!Receiver) return;
    for (const TReceivedPunch& p : Receiver->WaitPunches(Receiver->PendingCount(), 0ms)) {
      Got.push_back(p.Record.ChipNr);
      GotOn.push_back(p.Connection);
    }
  }
  // The records of the chips the receiver got, counted.
  size_t GotCount(std::int32_t AChip) const {
    size_t n = 0;
    for (std::int32_t chip : Got) n += chip == AChip;
    return n;
  }
  // Every chip from 1 to ALast reached the receiver.
  bool GotAllUpTo(std::int32_t ALast) {
    Collect();
    for (std::int32_t chip = 1; chip <= ALast; ++chip)
      if (GotCount(chip) == 0) return false;
    return true;
  }
  // Rows counted sent whose record the receiver never got.
  size_t SentButNeverGot() {
    Collect();
    size_t n = 0;
    for (const punchtest::TRow& row : punchtest::LogRows(*Log)) n += row.TransOK && GotCount(row.ChipNr) == 0;
    return n;
  }
  // The road closes in order each connection whose rows await the proof of
  // their read; the receiver reads to the end and answers with its own
  // close, which proves its reads: every row is then sent.
  bool ProveReadsByClosing() {
    return Drive([&] {
      if (Transfer->WatchedHandle() >= 0 && Transfer->AnzAwaitingProof() > 0) Transfer->BeginCloseInOrder();
      for (const punchtest::TRow& row : punchtest::LogRows(*Log))
        if (!row.TransOK) return false;
      return !Transfer->DeliveryPending();
    });
  }

  std::vector<std::int32_t> Got;  // chips in the order the receiver got them
  std::vector<int> GotOn;         // the connection of each
};

}  // namespace punchroad
