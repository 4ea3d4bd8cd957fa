// Sending rows of a punch log again: the silent form after a successful
// send, the form with the operator's choices, and the walk both share.
#include <algorithm>
#include <exception>
#include <utility>

#include "datasets/dataset/VersoTable.h"
#include "foundation/GWMessageDlg.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/ScopeGuard.h"
#include "punch/ChipSI.h"
#include "punch/PunchLogTable.h"
#include "punch/PunchTransfer.h"
#include "punch/TableHelpers.h"

namespace {

void LoadPunchFromRow(const TVersoTable& ATable, TBaseOnlineStempel& APunch) {
  const TField* tag = ATable.FieldByName("ChipStempelTag");
  APunch.opTyp = static_cast<std::uint16_t>(ATable.FieldByName("opTyp")->AsInteger());
  APunch.CodeNr = static_cast<std::uint16_t>(ATable.FieldByName("ChipStempelP")->AsInteger());
  APunch.CodeTag = tag->IsNull() ? -1 : tag->AsInteger();
  APunch.CodeZeit = ATable.FieldByName("ChipStempel")->AsInteger();
  APunch.ChipNr = ATable.FieldByName("ChipNr")->AsInteger();
}

}  // namespace

TPunchResendChoice TPunchResendChoice::Cancelled() {
  TPunchResendChoice choice;
  choice.OnlyUnsent = false;
  return choice;
}

bool TPunchResendChoice::Selects(const TBaseOnlineStempel& APunch) const {
  if (From < WKZeitNull && APunch.CodeZeit < From) return false;
  if (To < WKZeitNull && APunch.CodeZeit > To) return false;
  if (CodeNr >= 0 && APunch.CodeNr != CodeNr) return false;
  if (ChipNr > 0 && APunch.ChipNr != ChipNr) return false;
  return true;
}

bool TPunchTransfer::ResendRows(TVersoTable& ATable, const TPunchResendChoice& AChoice) {
  ConnectForChosenRows();
  bool failed = false;
  for (ATable.First(); !ATable.Eof() && !failed; ATable.Next()) {
    AppService().ProcessMessages();
    const bool transOK = ATable.FieldByName("TransOK")->AsBoolean();
    const std::int32_t idNr = ATable.FieldByName("IdNr")->AsInteger();
    if (AChoice.OnlyUnsent && (transOK || AwaitsDelivery(ATable, idNr))) continue;
    LoadPunchFromRow(ATable, *OnlineStempel);
    if (!AChoice.OnlyUnsent && !AChoice.Selects(*OnlineStempel)) continue;
    std::string errorText;
    if (!SendOnlineStempel()) {
      errorText = SendErrorText;
      failed = true;
    } else if (!transOK) {
      AwaitDelivery(ATable, idNr);
    }
    WritePunchLogLine(ATable, errorText, true);
  }
  if (failed) WriteErrorLogLine("Logdatei erneut senden wurde abgebrochen");
  return !failed;
}

void TPunchTransfer::ResendPunchLog(bool OnlyUnsentSilent) {
  if (OnlyUnsentSilent) {
    StartResendWalk();
    return GoOnWithResend();
  }
  const TRoadWorkNotice notice(*this);
  // The operator's resend sends the rows set aside too, and they may go
  // their few connections again.
  FUnproven.Forget();
  TBaseOnlineStempel* const current = OnlineStempel;
  TSIOnlineStempel temporary;
  // The punch being processed when the resend began is current again
  // afterwards, whichever way the resend ends. The rows it sent are marked
  // only once the flush asked for here has ended, so the resend, which
  // also runs on a punch's way after a successful send, does not wait for
  // the disk itself.
  auto finish = [&] {
    OnlineStempel = current;
    FlushPunchLog();
    CountPunchLog();
  };
  {
    // A failure of the clean-up while the resend's own failure is on its
    // way is logged; the first failure is the one to report.
    const TScopeExit finishing(finish, "TPunchTransfer::ResendPunchLog");
    TPunchResendChoice choice;
    if (AskResendChoice(choice)) {
      // Punches that come during the walk wait in the queue, since a row
      // added under it moves it.
      const TReceivePause pause(*this);
      OnlineStempel = &temporary;
      FView.ClearCounters();
      AppService().ProcessMessages();
      ResendRows(PunchLogDB, choice);
    }
  }
  ProcessWaitingPunches();
}

void TPunchTransfer::StartResendWalk() {
  if (FResendWalk.Due) return;
  if (!FAwaited.empty() && SettleDelivery(false)) FlushPunchLog();
  const std::int32_t after = FUnproven.WalkStart();
  FResendWalk = {.Due = true, .After = after, .RoundTo = after};
}

bool TPunchTransfer::GoRound() {
  if (FResendWalk.RoundTo == 0 || FResendWalk.WentRound) return false;
  FResendWalk.WentRound = true;
  FResendWalk.After = 0;
  PunchLogDB.First();
  return !PunchLogDB.Eof();
}

// With no row after After the nearest is the last row, which the walk has
// looked at already: it goes on past it, round to the first row when the
// walk began after a row (also when that was the newest).
void TPunchTransfer::PlaceResendWalk() {
  if (FResendWalk.After == 0) return PunchLogDB.First();
  PunchLogDB.FindNearest({Variant(FResendWalk.After + 1)});
  if (!PunchLogDB.Eof() && PunchLogDB.FieldByName("IdNr")->AsInteger() <= FResendWalk.After) PunchLogDB.Next();
}

// Live punches go first: one that waits is handled before the batch and
// whenever it gives way, and the batch then goes on, up to ResendBatchRows
// old rows a tick; the rest waits for the delivery timer. A punch that
// cannot be handled now (the batch began while punches are taken from the
// queue) ends the tick's batch. A walk begun from within the handling of
// those punches (their messages include the delivery timer's) leaves the
// rows to this one.
void TPunchTransfer::GoOnWithResend() {
  const TRoadWorkNotice notice(*this);
  if (FResendRunning) return;
  FResendRunning = true;
  const TScopeExit running([this] { FResendRunning = false; }, "TPunchTransfer::GoOnWithResend");
  if (FView.PunchWaits()) ProcessWaitingPunches();
  for (std::int32_t left = ResendBatchRows; left > 0 && FResendWalk.Due && !DoNotReceive() && !SendingWaits() &&
                                           !ResendWaitsForTheReceiversAnswer() && !ConnectUnderWay();) {
    left -= ResendPart(left);
    ProcessWaitingPunches();
    if (FView.PunchWaits()) break;
  }
}

// The rows of a part are marked once the flush asked for here has ended.
// The counter is kept row by row as the part sends, never counted afresh
// here: a count reads every row of the log, and the window would hold the
// punches that come meanwhile for as long.
std::int32_t TPunchTransfer::ResendPart(std::int32_t AMost) {
  TBaseOnlineStempel* const current = OnlineStempel;
  TSIOnlineStempel temporary;
  auto finish = [&] {
    OnlineStempel = current;
    FlushPunchLog();
    ShowCounters();
  };
  const TScopeExit finishing(finish, "TPunchTransfer::ResendPart");
  const TReceivePause pause(*this);
  OnlineStempel = &temporary;
  return ResendRowsUntilAPunchWaits(AMost);
}

// The walk goes on after the last row it looked at, by the punch log's
// primary index on IdNr; a failed send ends it, as the resend with choices
// does. A part sends one row at least, so that the walk ends even while the
// station keeps the line busy, and stops before the next once a punch
// waits, or once a record went to a receiver that ended its sending and
// its answer is awaited. The sent rows it passes over can be most of a
// long log: a punch that comes meanwhile stops the part too, after a
// stretch of them, so that it need not wait for the whole stretch. Rows
// set aside, or released to a connection the write would not go on, are
// passed over like sent ones. Returns the rows sent.
std::int32_t TPunchTransfer::ResendRowsUntilAPunchWaits(std::int32_t AMost) {
  // Asking whether a punch waits costs far more than passing over a row.
  constexpr std::int32_t RowsPassedBetweenLooks = 256;
  PlaceResendWalk();
  std::int32_t sent = 0;
  std::int32_t passed = 0;
  for (;; PunchLogDB.Next()) {
    if (PunchLogDB.Eof() && !GoRound()) break;
    const std::int32_t idNr = PunchLogDB.FieldByName("IdNr")->AsInteger();
    if (FResendWalk.WentRound && idNr > FResendWalk.RoundTo) break;
    if (PunchLogDB.FieldByName("TransOK")->AsBoolean() || AwaitsDelivery(PunchLogDB, idNr) || Withheld(idNr)) {
      FResendWalk.After = idNr;
      if (++passed % RowsPassedBetweenLooks == 0 && FView.PunchWaits()) return sent;
      continue;
    }
    if (sent == AMost || (sent > 0 && (FView.PunchWaits() || ResendWaitsForTheReceiversAnswer()))) return sent;
    LoadPunchFromRow(PunchLogDB, *OnlineStempel);
    // A row whose connection is still being opened is looked at again
    // once it stands (the walk stays where it is). One whose connection
    // the receiver ended begins the walk again, on a new connection.
    const TSendResult result = SendRecord(true, FResendWalk.Connection);
    if (result == TSendResult::AwaitsConnect) return sent;
    if (result == TSendResult::ConnectionEnded) {
      FResendWalk = {};
      StartResendWalk();
      return sent;
    }
    ++sent;
    if (result != TSendResult::Written) {
      FResendWalk = {};
      WritePunchLogLine(PunchLogDB, SendErrorText, true);
      WriteErrorLogLine("Logdatei erneut senden wurde abgebrochen");
      return sent;
    }
    AwaitDelivery(PunchLogDB, idNr);
    FUnproven.RowWent(idNr, FLastMark.Connection);
    if (FResendWalk.Connection == 0) FResendWalk.Connection = FLastMark.Connection;
    AnzNotTransferred = std::max(0, AnzNotTransferred - 1);
    WritePunchLogLine(PunchLogDB, "", true);
    FResendWalk.After = idNr;
  }
  FResendWalk = {};
  return sent;
}

// Punches that come while the dialog is open are stored and sent, also when
// the dialog is shown by the connection test or a box of the road, which
// otherwise hold their sending; only the rows it offers wait for the
// operator's answer. The connect the resend needs runs meanwhile.
bool TPunchTransfer::AskResendChoice(TPunchResendChoice& AChoice) {
  const TOfferPause offer(*this);
  const int sendPauses = std::exchange(FSendPauseDepth, 0);
  const TScopeExit pausesBack([&] { FSendPauseDepth = sendPauses; }, "TPunchTransfer::AskResendChoice");
  BeginConnectAhead();
  FView.RoadWorkChanged();
  return FView.ShowPunchResendDialog(AChoice);
}

// The file stays open while the receiver's close in order that can prove
// its rows read is awaited on the delivery timer; it closes once they are
// settled (CloseOtherPunchLogOnceSettled).
void TPunchTransfer::ResendOtherPunchLog(TVersoTable& AExtPunchLogDB) {
  const TRoadWorkNotice notice(*this);
  CloseOtherPunchLog();
  TBaseOnlineStempel* const current = OnlineStempel;
  TSIOnlineStempel temporary;
  auto finish = [&] {
    OnlineStempel = current;
    FOtherLogSettling = &AExtPunchLogDB;
    CloseOtherPunchLogOnceSettled();
  };
  {
    const TSendPause waitSending(*this);
    const TScopeExit finishing(finish, "TPunchTransfer::ResendOtherPunchLog");
    try {
      TPunchResendChoice choice;
      if (FView.ShowPunchResendDialog(choice)) {
        const TReceivePause pause(*this);
        OnlineStempel = &temporary;
        OpenTableChecked(AExtPunchLogDB);
        if (!SameFieldTypes(PunchLogDB, AExtPunchLogDB)) ShowFehlerAbort(nullptr, "Das ist keine passende Log-Datei!");
        ResendRows(AExtPunchLogDB, choice);
        BeginCloseInOrder();
      }
    } catch (const EAbort&) {
      // Reported where it was raised.
    }
  }
  ProcessWaitingPunches();
}

// Rows still unproven when the file closes stay unsent in it.
void TPunchTransfer::CloseOtherPunchLog() {
  if (!FOtherLogSettling) return;
  TVersoTable& table = *std::exchange(FOtherLogSettling, nullptr);
  ForgetDelivery(table);
  CloseTableChecked(table);
}

void TPunchTransfer::CloseOtherPunchLogOnceSettled() {
  if (!FOtherLogSettling) return;
  const TVersoTable* const table = FOtherLogSettling;
  if (std::none_of(FAwaited.begin(), FAwaited.end(), [&](const TAwaitedRow& r) { return r.Table == table; }))
    CloseOtherPunchLog();
}
