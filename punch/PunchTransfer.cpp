#include "punch/PunchTransfer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <optional>
#include <thread>
#include <utility>

#include "datasets/dataset/VersoTable.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/GWML.h"
#include "platform/db/Fields.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"
#include "punch/OnlineStempel.h"
#include "punch/PunchLogFlusher.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/expr/EngineError.h"

namespace {

// Times from this value on are the station's error values, not punches.
constexpr std::int32_t kFirstStationError = 360000099;

// One line per event for rows that go again without a failed send of theirs.
const char* const kGoAgainUnread =
    "Stempel werden erneut gesendet, da ihr Lesen durch den Empfaenger nicht bestaetigt ist:";
const char* const kGoAgainUnsure = "Stempel werden erneut gesendet, da die Log-Datei sie nicht sicher gespeichert hat:";
const char* const kSetAsideUnread =
    "Stempel werden vorerst nicht mehr gesendet, da der Empfaenger ihr Lesen mehrmals nicht bestaetigt hat:";

const char* const kReceiverNotFound =
    "Empfaenger/Port nicht gefunden.\\\\nUeberpruefen Sie, ob der passende Empfaenger-Prozess auf dem "
    "richtigen PC und Port aktiviert ist!";

void Beep() { MessageService().Beep(); }

// Restores the screen cursor on every way out of the connection test.
struct TCursorScope {
  TCursorScope() { AppService().SetScreenCursor(crHourGlass); }
  ~TCursorScope() { AppService().SetScreenCursor(crDefault); }
};

}  // namespace

std::string GetLocalComputerName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) return {};
  return name;
}

TPunchTransfer::TPunchTransfer(TVersoTable& APunchLogDB, TPunchTransferView& AView)
    : PunchLogDB(APunchLogDB), FView(AView), FFlusher(std::make_unique<TPunchLogFlusher>()) {
  TCPClient.ConnectTimeoutMs = 1000;
  TCPClient.OnClosing = [this](int AHandle) { FView.ConnectionClosing(AHandle); };
}

// The view may be going too: the connection's last close is not told.
TPunchTransfer::~TPunchTransfer() { TCPClient.OnClosing = nullptr; }

void TPunchTransfer::SetFileSync(std::function<bool(int, std::string&)> ASync) {
  FFlusher.reset();
  FFlusher = std::make_unique<TPunchLogFlusher>(std::move(ASync));
}

// The connection to the old receiver ends in order, so that what it read is
// known; its other rows go back to the unsent once that close is settled.
void TPunchTransfer::SetServer(const std::string& AHost, std::uint16_t APort) {
  BeginCloseInOrder();
  TCPClient.Host = AHost;
  TCPClient.Port = APort == 0 ? OnlineServerDefaultPort : APort;
}

// ---- storing ---------------------------------------------------------------------

namespace {

// A key the log holds already is refused again on every try.
bool RefusedForGood(const std::exception& AError) {
  const auto* engine = dynamic_cast<const EVersoEngineError*>(&AError);
  return engine && engine->ErrorCode() == VERSO_KEYVIOL;
}

}  // namespace

bool TPunchTransfer::StorePunch(std::int32_t& AIdNr) {
  FRefusedForGood = false;
  try {
    AIdNr = NextFreeNumberMovingToLast(PunchLogDB, 1);
    PunchLogDB.Append();
    InitPunchLogRec(PunchLogDB);
    PunchLogDB.FieldByName("TransOK")->SetAsBoolean(false);
    PunchLogDB.FieldByName("opTyp")->SetAsInteger(OnlineStempel->opTyp);
    PunchLogDB.FieldByName("ChipStempelP")->SetAsInteger(OnlineStempel->CodeNr);
    PunchLogDB.FieldByName("ChipStempel")->SetAsInteger(OnlineStempel->CodeZeit);
    PunchLogDB.FieldByName("ChipStempelTag")->SetAsInteger(OnlineStempel->CodeTag);
    PunchLogDB.FieldByName("ChipNr")->SetAsInteger(OnlineStempel->ChipNr);
    PunchLogDB.FieldByName("IdNr")->SetAsInteger(AIdNr);
    PunchLogDB.Post();
    FStoreFailing = false;
    return true;
  } catch (const std::exception& e) {
    // The window's error line tells the operator; the caller sends the punch
    // all the same and holds it.
    FRefusedForGood = RefusedForGood(e);
    ReportLogRefusal(e.what());
    return false;
  }
}

void TPunchTransfer::FlushPunchLog() {
  try {
    PunchLogDB.WriteBuffers();
    // Handles are opened anew only when no waiting flush covers the writes.
    if (!FFlusher->JoinWaiting()) FFlusher->Request(PunchLogDB.FlushBuffersDeferred());
  } catch (const std::exception& e) {
    // The rows since the last flush may not even be with the system.
    FFlusher->Request({}, /*AWritesFailed=*/true);
    ReportLogRefusal(e.what());
  }
  ReportFlushFailures();
}

void TPunchTransfer::ReportFlushFailures() {
  for (const std::string& failure : FFlusher->TakeFailures()) ReportLogRefusal(failure);
}

// While the punch log refuses every write alike (a full disk), the first
// failure of the run tells the diagnostic log all there is: a line per
// punch or flush would rotate its older lines away. The window's line
// shows each.
void TPunchTransfer::ReportLogRefusal(const std::string& AReason) {
  if (!FStoreFailing) LogStoreFailure(PunchLogDB, AReason);
  FStoreFailing = true;
  ShowStoreFailure(PunchLogDB, AReason);
}

void TPunchTransfer::ReportStoreFailure(TVersoTable& ATable, const std::string& AReason) {
  LogStoreFailure(ATable, AReason);
  ShowStoreFailure(ATable, AReason);
}

void TPunchTransfer::LogStoreFailure(const TVersoTable& ATable, const std::string& AReason) {
  LogWrite(TLogLevel::Warning, "TPunchTransfer", "Datenbank-Fehler: " + ATable.TableName(), AReason);
}

// A retry reports nothing new to the window.
void TPunchTransfer::ShowStoreFailure(TVersoTable& ATable, const std::string& AReason) {
  try {
    if (ATable.State() == dsInsert || ATable.State() == dsEdit) ATable.Cancel();
  } catch (const std::exception&) {
    // The table is beyond use; the failure below is what the operator needs.
    LogCaught(TLogLevel::Warning, "TPunchTransfer::ShowStoreFailure", "Abbrechen fehlgeschlagen");
  }
  if (FQuietFailures) return;
  FView.WriteErrorLogLine(MLText("Datenbank-Fehler") + ": " + ATable.TableName() + ": " + AReason);
  Beep();
}

// The row is found again by its number: the cursor has moved since the
// record was written.
void TPunchTransfer::GoToRow(TVersoTable& ATable, std::int32_t AIdNr) {
  if (ATable.FieldByName("IdNr")->AsInteger() != AIdNr && !ATable.Locate("IdNr", AIdNr, {}))
    throw EDatabaseError("IdNr " + std::to_string(AIdNr) + " not found");
}

void TPunchTransfer::MarkSent(TVersoTable& ATable, std::int32_t AIdNr) {
  try {
    GoToRow(ATable, AIdNr);
    ATable.Edit();
    ATable.FieldByName("TransOK")->SetAsBoolean(true);
    ATable.Post();
  } catch (const std::exception& e) {
    // Left unsent, the row goes once more with the next resend.
    if (&ATable == &PunchLogDB) ReportLogRefusal(e.what());
    else ReportStoreFailure(ATable, e.what());
    AnzNotTransferred += &ATable == &PunchLogDB;
  }
}

// While punches flow the delivery timer rarely finds a moment between
// them, so each punch first marks what was acknowledged meanwhile; the drain
// writes the marks to disk with its rows and asks for the flush the waiting
// rows need, so no punch asks for one of its own.
void TPunchTransfer::StorePunchAndSend() {
  const TRoadWorkNotice notice(*this);
  if (OnlineStempel->CodeZeit >= kFirstStationError) return;
  if (!FAwaited.empty()) SettleDelivery(false);
  RetryHeldPunches();
  THeldPunch entry{.Punch = *OnlineStempel};
  // Behind a punch still held this one waits too, so that the rows keep
  // the order of the punches.
  const bool mayStore = !HeldPunchWaits();
  if (StoreAndSendCurrent(entry, {.Retry = false, .MayStore = mayStore})) return;
  entry.RefusedForGood = mayStore && FRefusedForGood;
  HoldPunch(entry);
}

// A retry that fails to store again writes no line: the punch is already
// in the running log, and a held punch not sent yet is still sent. A row
// whose record left before it was stored waits for that record's delivery,
// so the punch goes neither twice nor never.
bool TPunchTransfer::StoreAndSendCurrent(THeldPunch& AEntry, TStoreHow AHow) {
  std::int32_t idNr = 0;
  const bool stored = AHow.MayStore && StorePunch(idNr);
  const TSendResult result = SendCurrentOnce(AEntry);
  const bool sentNow = result == TSendResult::Written;
  if (AHow.Retry && !stored) return false;
  const bool sent = AEntry.Sent;
  std::string errorText;
  // A record whose connection is still being opened has not failed: it
  // goes with the resend once the connection stands.
  if (!sent && !SendingWaits() && result != TSendResult::AwaitsConnect)
    errorText = TCPClient.Host.empty() ? NoReceiverErrorText : SendErrorText;
  else if (!stored)
    errorText = "Datenbank-Fehler";
  if (stored && sent) AwaitDelivery(PunchLogDB, idNr, AEntry.Mark);
  if (stored && !sent) ++AnzNotTransferred;
  if (stored && SendingWaits()) FSendDue = true;
  WritePunchLogLine(PunchLogDB, errorText, stored);
  if (stored) ++AnzPunches;
  ShowCounters();
  // A table that just refused a row is left alone until the next punch.
  if (!stored) return false;
  // A resend under way goes on on the timer's ticks, behind the punches.
  if (sentNow && ResendableRows() && !OfferOpen() && !FResendWalk.Due) ResendPunchLog(true);
  if (AnzPunches < PunchLogDB.RecordCount() - 5) CountPunchLog();
  return true;
}

TPunchTransfer::TSendResult TPunchTransfer::SendCurrentOnce(THeldPunch& AEntry) {
  if (AEntry.Sent || SendingWaits()) return TSendResult::NotTried;
  const TSendResult result = SendRecord(true);
  if (result != TSendResult::Written) return result;
  AEntry.Sent = true;
  AEntry.Mark = FLastMark;
  return result;
}

// ---- sending ---------------------------------------------------------------------

// A connection that broke under the write gets one more try on a fresh
// connection; one that merely stopped taking bytes does not, since a second
// wait would block the window twice as long. A connect that does not end at
// once leaves the record to the resend that follows it.
bool TPunchTransfer::WriteRecord(const std::vector<std::uint8_t>& ABytes, bool& AConnectedNow, bool AMayConnect) {
  FollowReceiverEnd();
  if (!Rules(FLink.State).MayWrite) {
    if (!AMayConnect) RefuseWrite();
    if (!ConnectWithoutWaiting()) return false;
    AConnectedNow = true;
  }
  try {
    FLastMark = TCPClient.Write(ABytes);
  } catch (const ESocketError& e) {
    FollowLink();
    if (AConnectedNow || e.ErrorCode == ETIMEDOUT || !AMayConnect) throw;
    if (!ConnectWithoutWaiting()) return false;
    AConnectedNow = true;
    try {
      FLastMark = TCPClient.Write(ABytes);
    } catch (const ESocketError&) {
      FollowLink();
      throw;
    }
  }
  FLastRecord = ABytes;
  return true;
}

bool TPunchTransfer::SendOnlineStempel() { return SendRecord(false) == TSendResult::Written; }

// A record that waits for its connect leaves the telling to that connect:
// a failure of it is told once (ReportFailedConnect), a success sends the
// record with the resend that follows. Where the caller cannot wait (the
// rows the operator chose, whose connect was waited for already) the
// connect under way fails the record.
TPunchTransfer::TSendResult TPunchTransfer::SendRecord(bool AMayAwaitConnect, std::uint64_t AOnlyOn) {
  // Only the receiver's end: a connection this end gave up fails the
  // record as it would any other.
  const auto bindingEnded = [&] {
    if (AOnlyOn == 0) return false;
    FollowReceiverEnd();
    return OpenConnection() != AOnlyOn && TCPClient.EndedByPeer(AOnlyOn);
  };
  try {
    TOnlineStempelRec record;
    OnlineStempel->CopyToRec(record);
    record.SetClientName(ClientName);
    TOnlineStempelBytes bytes = record.Encode();
    ScrambleOnlineRecord(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (TCPClient.Host.empty()) throw ESocketError("No receiver chosen", EDESTADDRREQ);
    if (bindingEnded()) return TSendResult::ConnectionEnded;
    bool connectedNow = false;
    if (!WriteRecord(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), connectedNow, AOnlyOn == 0)) {
      if (!AMayAwaitConnect) RefuseWrite();
      FRecordsAwaitConnect = true;
      return TSendResult::AwaitsConnect;
    }
    if (connectedNow) FView.ShowConnectionStatus(true, false, TCPClient.Host);
    FSendFailing = false;
    FRecordsAwaitConnect = false;
    return TSendResult::Written;
  } catch (...) {
    // The receiver ended the bound connection under the write: the record
    // was not written, and the walk that bound it begins again.
    if (bindingEnded()) return TSendResult::ConnectionEnded;
    // The row stays unsent and goes again with the next resend; the
    // connection status and the row's line show the operator that sending
    // stopped, also for records that waited for the same connect. The log
    // takes the first failure of a run only: while the receiver is away
    // every punch fails alike, and a line each would rotate the log's
    // older lines away within an event.
    if (!FSendFailing) LogCaught(TLogLevel::Warning, "TPunchTransfer::SendOnlineStempel", "Stempel nicht gesendet");
    FSendFailing = true;
    // A retry of held punches writes no line of its own for the failure.
    if (std::exchange(FRecordsAwaitConnect, false) && FQuietFailures) ReportFailedConnect();
    FView.ShowConnectionStatus(false, false, TCPClient.Host);
    return TSendResult::Failed;
  }
}

// ---- delivery: rows wait for the proof that the receiver read them ------------

// The row was written after the last flush request: the next one covers it.
void TPunchTransfer::AwaitDelivery(TVersoTable& ATable, std::int32_t AIdNr) {
  AwaitDelivery(ATable, AIdNr, FLastMark);
}

// A row sent again waits for its newest record only.
void TPunchTransfer::AwaitDelivery(TVersoTable& ATable, std::int32_t AIdNr, const TTcpMark& AMark) {
  const std::uint64_t flush = &ATable == &PunchLogDB ? FFlusher->Requested() + 1 : 0;
  const bool fresh = FNewestRecord.insert_or_assign(TRowKey{&ATable, AIdNr}, AMark).second;
  if (fresh && &ATable == &PunchLogDB) ++FAwaitedInLog;
  // The row now waits for its new record, which is not acknowledged yet.
  if (!fresh)
    for (TAwaitedRow& older : FAwaited)
      if (older.Table == &ATable && older.IdNr == AIdNr) NoLongerOnItsWay(older);
  FAwaited.push_back({&ATable, AIdNr, AMark, FDeliveryClock(), flush});
}

// A failed flush leaves every row it covered unsure, and so does a later
// failure seen before the row was settled: such rows go again rather than
// being marked sent over data the disk may not hold.
TPunchTransfer::TDurability TPunchTransfer::Durability(const TAwaitedRow& ARow) const {
  if (ARow.Flush == 0) return TDurability::OnDisk;
  if (FFlusher->Ended() < ARow.Flush) return TDurability::Waiting;
  return FFlusher->LastFailed() >= ARow.Flush ? TDurability::Unsure : TDurability::OnDisk;
}

bool TPunchTransfer::DeliveryPending() const {
  return FAcknowledgedUpTo < FAwaited.size() || FWaitsForDisk || FFlusher->Busy() || FResendWalk.Due ||
         TCPClient.Closing() || AskingWhetherTheReceiverReadsIsDue() || TCPClient.AwaitsAnswerAfterPeerEnd();
}

// Rows wait on the open connection whose receiver ended its sending after
// their records: whether it reads them is still to be asked.
bool TPunchTransfer::AskingWhetherTheReceiverReadsIsDue() const {
  return FLink.State == TLinkState::Open && TCPClient.PeerEnded() && !TCPClient.WrittenSincePeerEnd() &&
         TCPClient.StillOpen(FLastMark) && !FAwaited.empty() && TCPClient.StillOpen(FAwaited.back().Mark);
}

// A second of quiet first: a punch that comes meanwhile asks as well.
void TPunchTransfer::AskWhetherTheReceiverReads() {
  constexpr auto kQuietBeforeAsking = std::chrono::seconds(1);
  if (!AskingWhetherTheReceiverReadsIsDue() || SendingWaits()) return;
  if (FDeliveryClock() - *TCPClient.PeerEndedAt() < kQuietBeforeAsking) return;
  try {
    TCPClient.Write(FLastRecord);
  } catch (const ESocketError& e) {
    // The connection is gone with it; its rows are given back below.
    LogWarning("TPunchTransfer::AskWhetherTheReceiverReads", e.what());
  }
  FollowLink();
}

bool TPunchTransfer::AwaitsDelivery(const TVersoTable& ATable, std::int32_t AIdNr) const {
  return FNewestRecord.contains(TRowKey{&ATable, AIdNr});
}

bool TPunchTransfer::IsNewest(const TAwaitedRow& ARow) const {
  const auto newest = FNewestRecord.find(TRowKey{ARow.Table, ARow.IdNr});
  return newest != FNewestRecord.end() && newest->second.Connection == ARow.Mark.Connection &&
         newest->second.End == ARow.Mark.End;
}

std::int32_t TPunchTransfer::AnzNotTransferredShown() const {
  return AnzNotTransferred + FAwaitedInLog - FOnTheirWayInLog;
}

void TPunchTransfer::ShowCounters() { FView.ShowCounters(AnzPunches, AnzNotTransferredShown()); }

void TPunchTransfer::CheckDelivery() {
  const TRoadWorkNotice notice(*this);
  if (DoNotReceive()) return;
  ReportFlushFailures();
  NoticeReceiverEnd();
  AskWhetherTheReceiverReads();
  if (ConnectUnderWay()) RetryUnsent();
  if (!FAwaited.empty() && SettleDelivery(true)) FlushPunchLog();
  CloseOtherPunchLogOnceSettled();
  if (FResendWalk.Due && !ConnectUnderWay() && !OfferOpen() && !SendingWaits() && !ResendWaitsForTheReceiversAnswer())
    GoOnWithResend();
}

// The status says "active" only while the receiver keeps its end open.
void TPunchTransfer::NoticeReceiverEnd() {
  if (TCPClient.Handle() >= 0 && !TCPClient.Connected()) FView.ShowConnectionStatus(false, false, TCPClient.Host);
  TCPClient.SettleClosing();
  FollowLink();
}

// The socket is asked once at most, and only when a record is overdue or
// the caller asks: a punch settling the rows before it costs no question
// while its predecessors are young. A connection after a stall that had
// more acknowledged than the stalled one held means that the receiver
// reads again: the back-off is over. That is a measure, not a proof of any
// read, and it only decides how long the road waits after the next stall.
bool TPunchTransfer::Stalled(bool AAskSocket) {
  const auto limit = FDeliveryClock() - std::chrono::milliseconds(AckTimeoutMs);
  std::optional<std::uint64_t> acknowledged;
  for (; FAcknowledgedUpTo < FAwaited.size(); ++FAcknowledgedUpTo) {
    const TAwaitedRow& row = FAwaited[FAcknowledgedUpTo];
    if (!TCPClient.StillOpen(row.Mark)) continue;
    if (!AAskSocket && row.Written >= limit) return false;
    if (!acknowledged) acknowledged = TCPClient.AcknowledgedBytes(row.Mark.Connection);
    if (*acknowledged < row.Mark.End) return row.Written < limit;
    NoteOnItsWay(FAwaited[FAcknowledgedUpTo]);
    if (row.Mark.Connection > FBackOff.StalledConnection && row.Mark.End > 2 * FBackOff.StallHeld) FBackOff.DelayMs = 0;
  }
  return false;
}

// A receiver that acknowledges nothing for so long is gone or has stopped
// reading. One that stopped reading is waited for on its connection. One
// that is gone has its connection reset, so its queued bytes never arrive
// late, the rows waiting on it go back to the unsent, and later records go
// on a fresh connection after the back-off.
void TPunchTransfer::EndStalledConnection() {
  if (TCPClient.PeerTakesNothingMore()) return KeepStalledConnection();
  AbortStalledConnection("nichts bestaetigt in " + std::to_string(AckTimeoutMs) + " ms");
}

void TPunchTransfer::AbortStalledConnection(const std::string& AWhy) {
  FBackOff.StalledConnection = FLastMark.Connection;
  FBackOff.StallHeld = TCPClient.AcknowledgedBytes(FBackOff.StalledConnection);
  TCPClient.Abort();
  StartReconnectDelay(AWhy);
  FView.ShowConnectionStatus(false, false, TCPClient.Host);
}

// One line per stall: a kept connection stalls again only after its
// receiver read.
void TPunchTransfer::KeepStalledConnection() {
  EnterLinkState({TLinkState::Kept, FLastMark.Connection, FLastMark.End});
  LogWarning("TPunchTransfer::SettleDelivery", "Empfaenger liest nicht; Verbindung bleibt offen, neue Stempel warten");
  FView.ShowConnectionStatus(false, false, TCPClient.Host);
}

// A peer that answers no probe of its closed window is taken for gone,
// like one that acknowledges nothing; once it ended the connection itself
// its rows are given back below and the next send connects again.
void TPunchTransfer::WatchKeptConnection() {
  constexpr int kProbesOfAGonePeer = 3;
  TCPClient.Connected();
  FollowLink();
  if (FLink.State != TLinkState::Kept) return;
  const int unanswered = TCPClient.UnansweredProbes();
  if (unanswered >= kProbesOfAGonePeer)
    return AbortStalledConnection(std::to_string(unanswered) + " Proben des geschlossenen Fensters unbeantwortet");
  if (TCPClient.AcknowledgedBytes(FLink.KeptConnection) < FLink.KeptWritten) return;
  EnterLinkState({TLinkState::Open});
  LogInfo("TPunchTransfer::SettleDelivery", "Empfaenger liest wieder");
  FView.ShowConnectionStatus(true, false, TCPClient.Host);
}

// A row not proven read waits while its connection is open; rows lie in the
// order of their records, and a connection proves its bytes read in that
// order, so nothing after it can be settled either.
TPunchTransfer::TRowFate TPunchTransfer::Fate(const TAwaitedRow& ARow) const {
  if (!IsNewest(ARow)) return TRowFate::Superseded;
  if (!TCPClient.ProvenRead(ARow.Mark))
    return TCPClient.MayStillBeProven(ARow.Mark) ? TRowFate::Unproven : TRowFate::Lost;
  switch (Durability(ARow)) {
    case TDurability::Waiting: return TRowFate::WaitsForDisk;
    case TDurability::OnDisk: return TRowFate::Sent;
    case TDurability::Unsure: break;
  }
  return TRowFate::Lost;
}

// The receiver's system took the row's record on a connection that still
// lives: the counter no longer counts it, though the punch log keeps it
// unsent until its read is proven.
void TPunchTransfer::NoteOnItsWay(TAwaitedRow& ARow) {
  if (ARow.OnItsWay || ARow.Table != &PunchLogDB || !IsNewest(ARow)) return;
  ARow.OnItsWay = true;
  ++FOnTheirWayInLog;
}

void TPunchTransfer::NoLongerOnItsWay(TAwaitedRow& ARow) {
  if (!ARow.OnItsWay) return;
  ARow.OnItsWay = false;
  --FOnTheirWayInLog;
}

// The row was never marked in the table, so one given back needs no write.
// Its send did not fail, so it gets no error line of its own: the caller
// tells in one line how many go again.
void TPunchTransfer::Settled(const TAwaitedRow& ARow, bool ASent) {
  FNewestRecord.erase(TRowKey{ARow.Table, ARow.IdNr});
  if (ARow.Table != &PunchLogDB) return;
  --FAwaitedInLog;
  if (!ASent) ++AnzNotTransferred;
}

void TPunchTransfer::PopOldestAwaited() {
  NoLongerOnItsWay(FAwaited.front());
  FAwaited.pop_front();
  if (FAcknowledgedUpTo > 0) --FAcknowledgedUpTo;
}

// A line for the operator and one for the diagnostic log, not one per row:
// these rows did not fail, only their read could not be proven.
void TPunchTransfer::TellGoingAgain(const std::vector<TGivenBack>& AUnreadByConnection, std::int32_t AUnsure) {
  for (const TGivenBack& given : AUnreadByConnection)
    TellLine({{given.GoAgain, kGoAgainUnread}, {given.SetAside, kSetAsideUnread}});
  TellLine({{AUnsure, kGoAgainUnsure}});
}

// The counted texts of one event in one line, "; " between them; nothing
// when every count is 0.
void TPunchTransfer::TellLine(std::initializer_list<std::pair<std::int32_t, const char*>> AParts) {
  std::string logged;
  std::string shown;
  for (const auto& [count, text] : AParts) {
    if (count == 0) continue;
    const std::string separator = logged.empty() ? "" : "; ";
    logged += separator + text + " " + std::to_string(count);
    shown += separator + MLText(text) + " " + std::to_string(count);
  }
  if (logged.empty()) return;
  LogInfo("TPunchTransfer::SettleDelivery", logged);
  FView.WriteErrorLogLine(shown);
}

bool TPunchTransfer::SettleDelivery(bool AAskSocket) {
  const std::int32_t shownBefore = AnzNotTransferredShown();
  // A receiver that ended the connection is seen here, not only at the
  // next write; a close in order that answers ours proves its reads.
  if (AAskSocket && !FAwaited.empty()) {
    TCPClient.Connected();
    TCPClient.SettleClosing();
  }
  FollowLink();
  if (FLink.State == TLinkState::Kept) {
    if (AAskSocket) WatchKeptConnection();
  } else if (Stalled(AAskSocket)) {
    EndStalledConnection();
  }
  std::vector<TGivenBack> unreadByConnection;
  const auto now = FDeliveryClock();
  std::int32_t unsure = 0;
  bool changed = false;
  bool flushMissing = false;
  FWaitsForDisk = false;
  while (!FAwaited.empty()) {
    const TAwaitedRow row = FAwaited.front();
    const TRowFate fate = Fate(row);
    if (fate == TRowFate::Unproven) break;
    if (fate == TRowFate::WaitsForDisk) {
      // A row written on a path that asks for no flush of its own would
      // wait forever: the caller flushes for it as it does for the marks.
      flushMissing = FFlusher->Requested() < row.Flush;
      FWaitsForDisk = true;
      break;
    }
    if (fate == TRowFate::Sent) {
      MarkSent(*row.Table, row.IdNr);
      NoteRead(row.Mark);
      changed = changed || row.Table == &PunchLogDB;
    }
    if (fate == TRowFate::Lost && TCPClient.ProvenRead(row.Mark)) ++unsure;
    if (fate == TRowFate::Lost && !TCPClient.ProvenRead(row.Mark)) {
      if (unreadByConnection.empty() || row.Mark.Connection != unreadByConnection.back().Connection)
        unreadByConnection.push_back({row.Mark.Connection});
      switch (CountGivenBack(row, now)) {
        case TUnprovenRows::TCounted::GoesAgain: ++unreadByConnection.back().GoAgain; break;
        case TUnprovenRows::TCounted::SetAside: ++unreadByConnection.back().SetAside; break;
        case TUnprovenRows::TCounted::SetAsideAgain: break;  // its late round's return is no news
      }
    }
    if (fate != TRowFate::Superseded) Settled(row, fate == TRowFate::Sent);
    PopOldestAwaited();
  }
  TellGoingAgain(unreadByConnection, unsure);
  if (AnzNotTransferredShown() != shownBefore) ShowCounters();
  return changed || flushMissing;
}

void TPunchTransfer::NoteRead(const TTcpMark& AMark) {
  if (AMark.Connection > FBackOff.StalledConnection) FBackOff.DelayMs = 0;
  FUnproven.Forget();
}

// The life after its last record of a connection the receiver ended is
// measured from the rows it gave back: the last of them gives it.
TUnprovenRows::TCounted TPunchTransfer::CountGivenBack(const TAwaitedRow& ARow,
                                                       std::chrono::steady_clock::time_point ANow) {
  if (ARow.Table != &PunchLogDB || !TCPClient.EndedByPeer(ARow.Mark.Connection))
    return TUnprovenRows::TCounted::GoesAgain;
  const auto life = std::chrono::duration_cast<std::chrono::milliseconds>(ANow - ARow.Written);
  return FUnproven.CountAndMoveWalkStart(ARow.IdNr, ARow.Mark.Connection, life);
}

// The late round's row goes with the resend that follows. The open
// connection shows a reader once its receiver answers what was written
// after any end of its sending, and nothing is stalled on it.
void TPunchTransfer::GoOnWithLateRound() {
  FollowRelease();
  FUnproven.StartLateRoundWhenDue();
  const bool answering = FLink.State == TLinkState::Open && !TCPClient.AwaitsAnswerAfterPeerEnd() &&
                         !AskingWhetherTheReceiverReadsIsDue();
  if (const TUnprovenRows::TReleased released = FUnproven.ReleaseOnceOutlived(OpenConnection(), answering);
      released.News)
    LogInfo("TPunchTransfer::GoOnWithLateRound",
            "Zurueckgestellte Stempel werden erneut gesendet, da die Verbindung des Empfaengers offen bleibt: " +
                std::to_string(released.Rows));
}

// The release ends with its connection, once it is known whether the
// receiver ended it; its rows may wait for that, since they go on no other.
void TPunchTransfer::FollowRelease() {
  const std::uint64_t releasedOn = FUnproven.ReleasedOn();
  if (releasedOn == 0 || TCPClient.MayStillBeProven({releasedOn, 0})) return;
  FUnproven.ConnectionEnded(releasedOn, TCPClient.EndedByPeer(releasedOn));
}

std::uint64_t TPunchTransfer::OpenConnection() const {
  return TCPClient.Handle() >= 0 ? TCPClient.ConnectionNr() : 0;
}

// A released row is written only on its release's connection: the socket
// is asked first whether the receiver ended that one, since the write
// would otherwise put the row on the fresh connection it makes.
bool TPunchTransfer::Withheld(std::int32_t AIdNr) {
  if (!FUnproven.Released(AIdNr)) return FUnproven.Withheld(AIdNr, 0);
  FollowReceiverEnd();
  return FUnproven.Withheld(AIdNr, OpenConnection());
}

bool TPunchTransfer::RetryDue() const {
  return !HeldPunches.empty() || AnzNotTransferred > 0 || (TCPClient.PeerEnded() && FAwaitedInLog > 0);
}

// The log takes the first stall of an outage only: the further stalls of
// the back-off say nothing new, and a line each would push older lines out.
// A receiver reset here answers nothing, which is not the same as one that
// merely stopped reading (its connection is kept).
void TPunchTransfer::StartReconnectDelay(const std::string& AWhy) {
  const bool firstStall = FBackOff.DelayMs == 0;
  FBackOff.DelayMs = firstStall ? ReconnectDelayMs : std::min(2 * FBackOff.DelayMs, ReconnectDelayMaxMs);
  TLink waiting{TLinkState::WaitingToReconnect};
  waiting.ReconnectAfter = std::chrono::steady_clock::now() + std::chrono::milliseconds(FBackOff.DelayMs);
  EnterLinkState(waiting);
  if (firstStall)
    LogWarning("TPunchTransfer::SettleDelivery", "Empfaenger antwortet nicht (" + AWhy + "); neue Verbindung nach " +
                                                     std::to_string(FBackOff.DelayMs) + " ms, danach seltener");
}

// Its rows are not counted against the receiver (TCPClient.EndedByPeer is
// false for it): they go again as any unsent row once the back-off ends.
void TPunchTransfer::FollowLostConnection(int ALostTo) {
  FBackOff.StalledConnection = TCPClient.ConnectionNr();
  FBackOff.StallHeld = TCPClient.AcknowledgedBytes(FBackOff.StalledConnection);
  StartReconnectDelay(std::string("Verbindung vom System beendet: ") + std::strerror(ALostTo));
  FView.ShowConnectionStatus(false, false, TCPClient.Host);
}

// ---- the connection's state ------------------------------------------------------

TPunchTransfer::TLinkRules TPunchTransfer::Rules(TLinkState AState) {
  switch (AState) {
    case TLinkState::None:
    case TLinkState::ClosingInOrder: return {.MayWrite = false, .MayBeginConnect = true};
    case TLinkState::Open: return {.MayWrite = true, .MayBeginConnect = false};
    case TLinkState::Connecting:
    case TLinkState::Kept:
    case TLinkState::WaitingToReconnect: break;
  }
  return {.MayWrite = false, .MayBeginConnect = false};
}

// A kept connection waits for its receiver however long it reads nothing:
// the socket's own time-out would end it while the receiver still answers.
void TPunchTransfer::EnterLinkState(const TLink& ANext) {
  const bool patient = ANext.State == TLinkState::Kept;
  if (patient != (FLink.State == TLinkState::Kept) && TCPClient.Handle() >= 0) TCPClient.SetPatient(patient);
  FLink = ANext;
}

// A connection whose stream we ended is set aside by the client; the state
// says so while nothing else is under way.
void TPunchTransfer::FollowLink() {
  switch (FLink.State) {
    case TLinkState::Open:
    case TLinkState::Kept:
      if (TCPClient.Handle() >= 0) break;
      if (const int lostTo = TCPClient.LostBySystem(TCPClient.ConnectionNr()); lostTo != 0)
        FollowLostConnection(lostTo);
      else
        EnterLinkState({TCPClient.Closing() ? TLinkState::ClosingInOrder : TLinkState::None});
      break;
    case TLinkState::ClosingInOrder:
      if (!TCPClient.Closing()) EnterLinkState({});
      break;
    case TLinkState::Connecting:
      if (!TCPClient.Connecting()) EnterLinkState({TCPClient.Handle() >= 0 ? TLinkState::Open : TLinkState::None});
      break;
    case TLinkState::WaitingToReconnect:
      if (std::chrono::steady_clock::now() >= FLink.ReconnectAfter) EnterLinkState({});
      break;
    case TLinkState::None: break;
  }
}

void TPunchTransfer::FollowReceiverEnd() {
  if (FLink.State == TLinkState::Open) TCPClient.Connected();
  FollowLink();
}

void TPunchTransfer::RefuseWrite() const {
  const std::string& host = TCPClient.Host;
  switch (FLink.State) {
    case TLinkState::Connecting: throw ESocketError("Connect under way to " + host, EINPROGRESS);
    case TLinkState::Kept: throw ESocketError("Receiver reads nothing at " + host, EAGAIN);
    case TLinkState::WaitingToReconnect: throw ESocketError("Waiting before connecting again to " + host, EAGAIN);
    case TLinkState::None:
    case TLinkState::ClosingInOrder:
    case TLinkState::Open: break;
  }
  throw ESocketError("Not connected to " + host, ENOTCONN);
}

bool TPunchTransfer::ConnectWithoutWaiting(int AWaitMs) {
  FollowReceiverEnd();
  if (FLink.State == TLinkState::Open) return true;
  if (Rules(FLink.State).MayBeginConnect) BeginConnect();
  if (FLink.State != TLinkState::Connecting) RefuseWrite();
  if (!ConnectStepOrNone([&] { return TCPClient.ConnectStep(AWaitMs); })) return false;
  EnterLinkState({TLinkState::Open});
  return true;
}

// A connect step that raises leaves no connection behind, and ends a
// silent resend that waited for it: its next row would connect again at
// once, tick after tick, while the receiver is away.
bool TPunchTransfer::ConnectStepOrNone(const std::function<bool()>& AStep) {
  try {
    return AStep();
  } catch (...) {
    EnterLinkState({});
    FResendWalk = {};
    throw;
  }
}

void TPunchTransfer::BeginConnect() {
  EnterLinkState({TLinkState::Connecting});
  ConnectStepOrNone([this] {
    TCPClient.BeginConnect();
    return false;
  });
}

void TPunchTransfer::BeginConnectAhead() {
  FollowReceiverEnd();
  if (!TCPClient.Host.empty() && Rules(FLink.State).MayBeginConnect) BeginConnect();
}

// The operator waits under the hourglass for this connect alone.
void TPunchTransfer::ConnectAndWait() {
  EnterLinkState({TLinkState::Connecting});
  ConnectStepOrNone([this] {
    TCPClient.Connect();
    return true;
  });
  EnterLinkState({TLinkState::Open});
}

// A connect still under way when the walk over the chosen rows begins
// would fail its first row and end the walk, though nothing failed. The
// wait is bounded by the connect's own time-out; a failure is left to the
// first row, whose send tells it in the running log.
void TPunchTransfer::ConnectForChosenRows() {
  constexpr int ChosenRowsConnectStepMs = 50;
  const TCursorScope cursor;
  try {
    while (!ConnectWithoutWaiting(ChosenRowsConnectStepMs)) {
    }
  } catch (const ESocketError& e) {
    LogWarning("TPunchTransfer::ConnectForChosenRows", std::string("no connection for the chosen rows: ") + e.what());
  }
}

void TPunchTransfer::Disconnect() {
  TCPClient.Disconnect();
  FollowLink();
}

// Ends because every wait either sees its acknowledgement or runs out, and
// every flush ends; rows that wait only for the proof of a read stay.
void TPunchTransfer::WaitForDelivery() {
  for (auto step = std::chrono::milliseconds(1);;
       step = std::min(step * 2, std::chrono::milliseconds(DeliveryCheckIntervalMs))) {
    if (SettleDelivery(true)) FlushPunchLog();
    const bool acknowledgedOrKept = FAcknowledgedUpTo == FAwaited.size() || FLink.State == TLinkState::Kept;
    if (acknowledgedOrKept && !FWaitsForDisk) break;
    std::this_thread::sleep_for(step);
  }
  FFlusher->WaitIdle();
  ReportFlushFailures();
}

void TPunchTransfer::ForgetDelivery(const TVersoTable& ATable) {
  for (TAwaitedRow& row : FAwaited)
    if (row.Table == &ATable) NoLongerOnItsWay(row);
  std::erase_if(FAwaited, [&](const TAwaitedRow& r) { return r.Table == &ATable; });
  std::erase_if(FNewestRecord, [&](const auto& entry) { return entry.first.Table == &ATable; });
  if (&ATable == &PunchLogDB) FAwaitedInLog = 0;
  FAcknowledgedUpTo = 0;
  FWaitsForDisk = false;
}

// ---- connecting ------------------------------------------------------------------

// A kept connection's receiver reads nothing, so its close would prove
// nothing either: it is not waited for. The open one is set aside with our
// stream ended, and the delivery timer settles it (SettleClosing), so that
// no close of the operator's waits on the window's thread.
void TPunchTransfer::BeginCloseInOrder() {
  FResendWalk = {};
  FollowLink();
  if (FLink.State == TLinkState::Kept || FLink.State == TLinkState::Connecting) {
    Disconnect();
  } else if (FLink.State == TLinkState::Open) {
    TCPClient.EndStream(AckTimeoutMs);
    FollowLink();
  }
}

// The program ends: the only close that waits, each connection at most
// AckTimeoutMs, since the rows it settles must be stored before the punch
// log closes.
void TPunchTransfer::CloseInOrder() {
  BeginCloseInOrder();
  TCPClient.AwaitClosing();
  FollowLink();
  WaitForDelivery();
  CloseOtherPunchLog();
}

void TPunchTransfer::DisconnectFromServer() {
  const TRoadWorkNotice notice(*this);
  {
    const TReceivePause pause(*this);
    BeginCloseInOrder();
    FView.ShowConnectionStatus(false, false, TCPClient.Host);
  }
  ProcessWaitingPunches();
}

// The operator asked for the test and waits under the hourglass, so this
// connect alone may wait its bound. The resend is offered for the rows
// left unsent before the test: punches that come while it runs (the
// status shown lets them in) are stored with their sending held, and go
// by the road once the test is over, like any other punch.
void TPunchTransfer::ConnectToServer(const std::string& AHost, std::uint16_t APort) {
  const TRoadWorkNotice notice(*this);
  {
    const TCursorScope cursor;
    const TSendPause pause(*this);
    const TScopeFail drop([this] { Disconnect(); }, "TPunchTransfer::ConnectToServer");
    try {
      SetServer(AHost, APort);
      FUnproven.Forget();
      const std::int32_t leftUnsent = AnzNotTransferred;
      // The operator's test does not wait for a back-off.
      if (FLink.State == TLinkState::WaitingToReconnect) EnterLinkState({});
      ConnectAndWait();
      FView.ShowConnectionStatus(true, false, TCPClient.Host);
      if (leftUnsent > 0) ResendPunchLog(false);
    } catch (const ESocketError&) {
      // Told in the network box below.
      Beep();
      Beep();
      FView.ShowConnectionStatus(false, true, TCPClient.Host);
      ShowNetzFehler(nullptr, kReceiverNotFound);
    }
    // The status keeps "connected" from the test; the next punch connects again.
    BeginCloseInOrder();
  }
  ProcessWaitingPunches();
}

void TPunchTransfer::ProcessWaitingPunches() {
  if (DoNotReceive()) return;
  FView.ProcessPunchList();
  if (!FSendDue || SendingWaits() || DoNotReceive()) return;
  FSendDue = false;
  RetryUnsent();
}

// ---- counting and the running log ------------------------------------------------

// Rows whose records wait for the proof of their read are on their way, not
// left for the resend; the counter shown counts them as not transferred.
void TPunchTransfer::CountPunchLog() {
  const TRoadWorkNotice notice(*this);
  AnzNotTransferred = PunchLogDB.Filtered() ? CountUnsentRowByRow() : CountUnsentByFilter();
  AnzPunches = PunchLogDB.RecordCount();
  ShowCounters();
}

std::int32_t TPunchTransfer::CountUnsentRowByRow() {
  std::int32_t count = 0;
  for (PunchLogDB.First(); !PunchLogDB.Eof(); PunchLogDB.Next())
    if (!PunchLogDB.FieldByName("TransOK")->AsBoolean() &&
        !AwaitsDelivery(PunchLogDB, PunchLogDB.FieldByName("IdNr")->AsInteger()))
      ++count;
  return count;
}

namespace {

// The table's own filter state comes back on every way out of a count.
struct TPunchLogFilterScope {
  TVersoTable& Table;
  std::string Text = Table.Filter();
  ~TPunchLogFilterScope() {
    try {
      Table.SetFiltered(false);
      Table.SetFilterText(Text);
    } catch (const std::exception&) {
      // A table that cannot even drop a filter fails its next use visibly.
      LogCaught(TLogLevel::Warning, "TPunchLogFilterScope", "Filter nicht zurueckgesetzt");
    }
  }
};

}  // namespace

// The log has no index on TransOK, so every record is looked at; the engine
// reads them from its file in one pass through a filter, where reading each
// row through the table's fields took most of the start of a long log. A
// row without a TransOK counts as unsent, as it does for the resend.
std::int32_t TPunchTransfer::CountUnsentByFilter() {
  const TPunchLogFilterScope scope{PunchLogDB};
  PunchLogDB.SetFilterText("TransOK IS NULL OR TransOK = False");
  PunchLogDB.SetFiltered(true);
  // Every waiting row is stored unsent, so it is among those counted.
  return std::max(0, PunchLogDB.FilterRecordCount() - FAwaitedInLog);
}

// Punches that come while the question is open are stored; the log is
// emptied only with the count the operator agreed to, else asked again.
void TPunchTransfer::ClearPunchLog() {
  const TRoadWorkNotice notice(*this);
  {
    const TSendPause pause(*this);
    AppService().ProcessMessages();
    for (bool asking = true; asking;) {
      const std::int32_t count = PunchLogDB.RecordCount();
      const std::string question = MLText("Anzahl Stempel in der lokalen Log-Datei:") + " " +
                                   std::to_string(count) + "\\\\n" + MLText("Davon noch nicht gesendet:") + " " +
                                   std::to_string(AnzNotTransferredShown()) + "\\\\n" +
                                   MLText("Die Stempel werden jetzt geloescht.");
      asking = false;
      try {
        if (!AskJaNein(nullptr, "Stempel Log-Datei", question)) break;
        const TReceivePause hold(*this);
        if (PunchLogDB.RecordCount() != count) {
          asking = true;
          continue;
        }
        EmptyTableExclusive(PunchLogDB, false);
        // The numbers start again: a waiting number would mark a new row.
        ForgetDelivery(PunchLogDB);
        FUnproven.Forget();
        FResendWalk = {};
      } catch (const EAbort&) {
        // Refused; the box said why.
      }
    }
    CountPunchLog();
  }
  ProcessWaitingPunches();
}

void TPunchTransfer::WritePunchLogLine(const TVersoTable& ATable, const std::string& AErrorText,
                                       bool AFromTable) {
  TPunchLogLine line;
  if (AFromTable) {
    const TField* tag = ATable.FieldByName("ChipStempelTag");
    line.CodeTag = tag->IsNull() ? -1 : tag->AsInteger();
    line.CodeZeit = ATable.FieldByName("ChipStempel")->AsInteger();
    line.opTyp = static_cast<std::uint8_t>(ATable.FieldByName("opTyp")->AsInteger());
    line.CodeNr = ATable.FieldByName("ChipStempelP")->AsInteger();
    line.ChipNr = ATable.FieldByName("ChipNr")->AsInteger();
  } else {
    line.CodeTag = OnlineStempel->CodeTag;
    line.CodeZeit = OnlineStempel->CodeZeit;
    line.opTyp = static_cast<std::uint8_t>(OnlineStempel->opTyp);
    line.CodeNr = OnlineStempel->CodeNr;
    line.ChipNr = OnlineStempel->ChipNr;
  }
  line.ErrorText = AErrorText;
  FView.WritePunchLogLine(line);
  if (!AErrorText.empty()) Beep();
}

void TPunchTransfer::WriteErrorLogLine(const std::string& AMsg) {
  FView.WriteErrorLogLine(MLText(AMsg));
  Beep();
}
