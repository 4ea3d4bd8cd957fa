// Storing and sending punches, the logic behind the online client window.
// Each punch becomes a row of the punch log and one enciphered 36-byte
// record on the TCP link to the receiving program.
//
// Rules every path keeps:
// - a punch is stored before it is sent; its row is marked sent only once
//   the receiving program must have read its record (its close in order in
//   answer to ours: TTcpClient::ProvenRead; a close of its own that comes
//   first proves nothing) and the flush of the
//   punch log that followed the row's write ended well. Until then the
//   row stays unsent on disk, so that a stall, a reset, a kill or a
//   restart sends it again; the counter leaves it out once the receiver's
//   system acknowledged it on a connection that still lives. A row that
//   goes again for want of that proof did not fail: one line per
//   connection tells how many and why, with no error line and no beep per
//   row. The receiver may see a punch twice and drops repeats;
// - a receiver that ends its own sending does not end the connection: it
//   may still read, and records go on it while its system acknowledges.
//   Rows given back from connections their receiver ended go again on a
//   few new connections at most, then are set aside, and a late round
//   sends one of them a minute until a receiver shows it reads
//   (TUnprovenRows), so that a receiver that ends every connection
//   unproven does not get the whole log on each retry;
// - nothing waits on the window's thread: a slow acknowledgement, disk or
//   connect or a receiver's answer to our close is settled on the window's
//   timer ticks (CheckDelivery, RetryUnsent), the flushes run on a thread
//   of their own; only the operator's connection test and a resend of the
//   rows the operator chose wait for their connect, under the hourglass,
//   and only the program's end waits for the receiver's close;
// - the connection is in one state at a time (TLinkState), which says
//   when records may be written and a connect may begin;
// - a punch the punch log refuses is still sent, reported, and held in
//   memory and in the hold file until the log takes it; later punches are
//   held behind it, so rows keep the punches' order (PunchHold.cpp);
// - while the operator answers a box or dialog of the road, punches are
//   stored at once and only their sending waits (TSendPause); while the
//   resend dialog is open only the rows it offers wait (TOfferPause); a
//   walk over the punch log's rows holds punches in the queue
//   (TReceivePause);
// - unsent rows go again once the receiver is reachable, a batch at a
//   time on the delivery timer's ticks, and a batch gives way to a punch
//   that waits, so that live punches go first.
//
// The window supplies the view: counters, status field, running log and the
// resend dialog. Beeps, boxes and message pumping go through the platform
// services, so tests drive all of it without a display.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <unordered_map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/TcpClient.h"
#include "punch/OnlineStempel.h"
#include "punch/UnprovenRows.h"

class TVersoTable;

constexpr std::uint16_t OnlineServerDefaultPort = 10000;
constexpr const char* SendErrorText = "Fehler beim Senden";
// A punch's line while no receiver is set: nothing failed, nothing was tried.
constexpr const char* NoReceiverErrorText = "Nicht gesendet: kein Empfaenger verbunden";

// Which rows of a punch log a resend sends again.
struct TPunchResendChoice {
  bool OnlyUnsent = true;      // only rows not yet sent; the filters below are then ignored
  std::int32_t From = WKZeitNull;  // earliest time of day (hundredths), WKZeitNull none
  std::int32_t To = WKZeitNull;    // latest time of day, included; WKZeitNull none
  std::int32_t CodeNr = -1;    // 0 or more filters
  std::int32_t ChipNr = -1;    // above 0 filters

  // What a cancelled dialog hands back.
  static TPunchResendChoice Cancelled();
  // The filters alone, applied to a punch read from a row.
  bool Selects(const TBaseOnlineStempel& APunch) const;
};

// One line of the running log about a punch.
struct TPunchLogLine {
  std::int32_t CodeTag = -1;
  std::int32_t CodeZeit = WKZeitNull;
  std::uint8_t opTyp = 0;
  std::int32_t CodeNr = 0;
  std::int32_t ChipNr = 0;     // 0 and below are shown empty
  std::string ErrorText;       // untranslated; empty when all went well
};

class TPunchTransferView {
public:
  virtual ~TPunchTransferView() = default;
  virtual void ShowCounters(std::int32_t AnzPunches, std::int32_t AnzNotTransferred) = 0;
  virtual void ClearCounters() = 0;
  virtual void ShowConnectionStatus(bool Connected, bool NotFound, const std::string& Host) = 0;
  virtual void WritePunchLogLine(const TPunchLogLine& ALine) = 0;
  // The text comes translated; the view puts the time of day before it.
  virtual void WriteErrorLogLine(const std::string& AText) = 0;
  // The resend dialog; false when cancelled.
  virtual bool ShowPunchResendDialog(TPunchResendChoice& AChoice) = 0;
  // Handles punches that waited in the queue.
  virtual void ProcessPunchList() = 0;
  // A punch came and waits to be handled (in the queue or still on its way
  // from the station): the silent resend of old rows gives way to it.
  virtual bool PunchWaits() const { return false; }
  // What the road waits for may have changed: the window runs its timers
  // only while DeliveryPending, ConnectUnderWay or RetryDue hold.
  virtual void RoadWorkChanged() {}
  // The connection's socket AHandle is about to be closed: a watch on it
  // has to go now.
  virtual void ConnectionClosing(int AHandle) { (void)AHandle; }
};

// The computer's name as the receiver shows it; empty when unknown.
std::string GetLocalComputerName();

class TPunchLogFlusher;

// A punch the punch log has not taken yet, with the state of its record.
struct THeldPunch {
  TBaseOnlineStempel Punch;
  // The record was handed to a connection, at Mark.
  bool Sent = false;
  TTcpMark Mark{};
  // The log refused it for a reason no retry takes away (its key is taken):
  // it stays held and is sent, but is not tried again while the program
  // runs, and later punches no longer wait behind it.
  bool RefusedForGood = false;
};

class TPunchTransfer {
public:
  TPunchTransfer(TVersoTable& APunchLogDB, TPunchTransferView& AView);
  // Waits for the flushes asked for.
  ~TPunchTransfer();
  TPunchTransfer(const TPunchTransfer&) = delete;
  TPunchTransfer& operator=(const TPunchTransfer&) = delete;

  TVersoTable& PunchLogDB;
  TTcpClient TCPClient;
  // The punch being stored or sent; not owned.
  TBaseOnlineStempel* OnlineStempel = nullptr;
  std::int32_t AnzPunches = 0;
  std::int32_t AnzNotTransferred = 0;
  std::string ClientName = GetLocalComputerName();

  // True while queued punches must wait.
  bool DoNotReceive() const { return FPauseDepth > 0; }
  // True while punches are stored but not sent.
  bool SendingWaits() const { return FSendPauseDepth > 0; }

  // Punches the punch log did not take yet, oldest first.
  std::vector<THeldPunch> HeldPunches;
  // The hold file beside the punch log; empty keeps held punches in memory only.
  std::string HoldFileName;
  // How often the window's timer calls RetryUnsent while something waits.
  static constexpr int RetryIntervalMs = 5000;
  // How often the window's timer calls CheckDelivery while records wait
  // for their acknowledgement.
  static constexpr int DeliveryCheckIntervalMs = 20;
  // How long a record may wait for its acknowledgement before its
  // connection counts as stalled. A receiver that offers no window (its
  // program stopped reading) keeps its connection (Kept), however long it
  // hangs; any other is reset as gone. Also how long our close in order
  // waits for the receiver's close.
  int AckTimeoutMs = 3000;
  // The wait before connecting again after a stall that reset the
  // connection (a receiver gone or answering no probe; one that merely
  // stopped reading is kept instead): the retry interval first, doubling
  // with each further stall up to ReconnectDelayMaxMs, until a connection
  // shows that the receiver reads again.
  int ReconnectDelayMs = RetryIntervalMs;
  int ReconnectDelayMaxMs = 60000;
  // The wait now in force after the last stall; 0 while none is.
  int ReconnectDelay() const { return FBackOff.DelayMs; }

  // The connection to the receiver is in one state at a time, stored with
  // the data that belongs to it (TLink); EnterLinkState alone changes it.
  //   None                no connection; a send, the retry or a resend
  //                       begins a connect (Connecting)
  //   Connecting          the window's ticks finish the connect (Open; None
  //                       when it failed); a record that found it under way
  //                       goes with the resend that follows
  //   Open                records are written; ends when the receiver ends
  //                       it (None: its rows go again), when a record waits
  //                       past AckTimeoutMs (Kept when the receiver offers
  //                       no window, else reset: WaitingToReconnect) or
  //                       with our close in order (ClosingInOrder)
  //   Kept                a stall whose receiver stopped reading: nothing
  //                       is written and new punches are stored unsent, so
  //                       that a hung receiver holds one buffer's worth at
  //                       most, not one per connection given up;
  //                       Open again once what was written is acknowledged,
  //                       reset once three probes go unanswered
  //                       (WaitingToReconnect), None once the receiver or
  //                       our close ends it
  //   ClosingInOrder      our stream is ended and the connection set aside;
  //                       the delivery timer awaits the receiver's close,
  //                       at most AckTimeoutMs (None). Nothing is written on
  //                       it, but a send may begin a new connect
  //                       (Connecting), beside which the close is still
  //                       awaited
  //   WaitingToReconnect  after a reset no connect begins before the
  //                       back-off ends (None); the connection test ends it
  enum class TLinkState : std::uint8_t { None, Connecting, Open, Kept, ClosingInOrder, WaitingToReconnect };
  // True while a connect runs that the timer ticks must finish.
  bool ConnectUnderWay() const { return FLink.State == TLinkState::Connecting; }
  // The open connection's socket, whose end by the peer settles the rows
  // that wait for the proof of their read and ends the shown status
  // "active"; -1 while none is open, and once the receiver ended its
  // sending: its socket then stays readable, and the retry timer looks for
  // the reset that may follow (RetryDue).
  int WatchedHandle() const { return TCPClient.PeerEnded() ? -1 : TCPClient.Handle(); }
  // Which connection WatchedHandle belongs to: a new one may reuse the
  // number of a socket closed meanwhile.
  std::uint64_t WatchedConnection() const { return TCPClient.ConnectionNr(); }
  // Rows of the punch log whose records went out and that wait for the
  // proof that the receiver read them; the punch log stores them unsent.
  std::int32_t AnzAwaitingProof() const { return FAwaitedInLog; }
  // The figure the window shows as not transferred: the rows waiting for a
  // resend and those whose records went out but that the receiver's
  // system has not acknowledged on a connection that still lives. A row
  // acknowledged on it is on its way.
  std::int32_t AnzNotTransferredShown() const;

  // The receiver from the settings, used until a connection test names
  // another; punches are sent without a test.
  void SetServer(const std::string& AHost, std::uint16_t APort);
  // Stores the current punch, sends it and counts it; resends the unsent
  // rows silently after a successful send. Held punches go first.
  void StorePunchAndSend();
  // At start, with the punch log open: takes in the hold file's punches and
  // tries them.
  void TakeInHeldPunches();
  // The retry timer: held punches, then the unsent rows once the receiver
  // answers. Does nothing while a pause runs.
  void RetryUnsent();
  // True while held punches or unsent rows wait for the retry timer, rows
  // set aside wait for their late round, or rows wait on a connection whose
  // receiver ended its sending (its later reset is looked for).
  bool RetryDue() const;
  // How many connections its receiver ended without proving a read a row
  // goes on before it is set aside.
  static constexpr int MostUnprovenSends = TUnprovenRows::MostSends;
  // Rows set aside after going on MostUnprovenSends connections that their
  // receiver ended unproven: no silent resend sends them, only their late
  // rounds (TUnprovenRows).
  std::int32_t AnzSetAside() const { return FUnproven.SetAsideCount(); }
  // The clock of the late rounds; tests move it.
  void SetLateRoundClock(TUnprovenRows::TClock AClock) { FUnproven.SetClock(std::move(AClock)); }
  // The clock of the delivery's waits: a record's wait for its
  // acknowledgement, and the quiet before the road asks a receiver that
  // ended its sending whether it reads. Tests move it ahead of the steady
  // clock, by which the connection notes the receiver's end.
  void SetDeliveryClock(TUnprovenRows::TClock AClock) { FDeliveryClock = std::move(AClock); }
  // True while the resend dialog is open: its rows wait for the operator.
  bool OfferOpen() const { return FOfferDepth > 0; }
  // Shows the box about held punches once; called where no punch is being
  // handled, so that its wait for the operator holds no punch back.
  void ShowDueBoxes();
  // Once no pause runs: the punches that waited in the queue are processed,
  // and rows stored while sending waited are sent.
  void ProcessWaitingPunches();
  // Never raises; true when the record was handed to the connection.
  bool SendOnlineStempel();
  // Marks sent the rows whose records were proven read and gives those
  // whose connection ended without that proof, or whose acknowledgement
  // did not come in time, back to the unsent; goes on with a connect under
  // way. Never waits; does nothing while a walk over the rows runs.
  void CheckDelivery();
  // True while records wait for their acknowledgement or rows for the
  // disk, or a flush's failure is still to be reported. Rows that wait only
  // for the proof of a read need no timer: the end of their connection is
  // watched (WatchedHandle).
  bool DeliveryPending() const;
  // Waits until every written record is acknowledged or given up, at most
  // about AckTimeoutMs, and the punch log's flushes ended: before the punch
  // log or the connection closes. Rows still unproven stay unsent.
  void WaitForDelivery();
  // The connection test: connects, offers the resend of unsent rows,
  // disconnects; a failure is shown in the status field and a box.
  void ConnectToServer(const std::string& AHost, std::uint16_t APort);
  // Drops the connection (BeginCloseInOrder); the next punch connects again.
  void DisconnectFromServer();
  // Ends our side of the connection first and leaves the wait, at most
  // AckTimeoutMs, for the receiver's own close in order to the delivery
  // timer (ClosingInOrder): that close proves its reads, so the rows it read
  // are marked sent, the others go back to the unsent. For every close of
  // ours but the window's: the operator's, the connection test's, a change
  // of receiver, the other punch-log file's.
  void BeginCloseInOrder();
  // The same at the program's end, which alone waits: for the receiver's
  // close, at most AckTimeoutMs, and then for the punch log's flushes.
  void CloseInOrder();
  void CountPunchLog();
  // Empties the punch log once the operator agreed; refused with a box while
  // another process holds it. Either way the counters are recounted and the
  // punches that waited are processed.
  void ClearPunchLog();
  // Silent: the unsent rows, a batch now and the rest on the delivery
  // timer's ticks (ResendWalkDue), each batch giving way to a punch that
  // waits; otherwise the rows the dialog selects, all at once.
  void ResendPunchLog(bool OnlyUnsentSilent);
  // Unsent rows the silent resend sends at most in one tick, so that the
  // window stays responsive; punches that come meanwhile are handled
  // between its rows.
  static constexpr std::int32_t ResendBatchRows = 64;
  // True while a silent resend has rows left for the next tick.
  bool ResendWalkDue() const { return FResendWalk.Due; }
  // Sends chosen rows of another punch-log file (its folder and table name
  // set, closed) and marks them sent in that file once the receiver's close
  // in order proves them read; the file stays open until then. A file of
  // another structure is refused with a box and nothing is sent.
  void ResendOtherPunchLog(TVersoTable& AExtPunchLogDB);
  // Closes the other punch-log file now, its unproven rows left unsent:
  // before it is named anew, and at the program's end.
  void CloseOtherPunchLog();
  // Sends the chosen rows of ATable (this punch log or another one) again;
  // stops at the first failed send. True when every chosen row went.
  bool ResendRows(TVersoTable& ATable, const TPunchResendChoice& AChoice);

  void WritePunchLogLine(const TVersoTable& ATable, const std::string& AErrorText, bool AFromTable);
  void WriteErrorLogLine(const std::string& AMsg);
  // Writes the rows stored so far to the system and asks the flusher to
  // wait for the disk; returns without waiting. A failure, also one of the
  // flusher's, is shown in the log like a failed store, since those rows
  // may not survive a crash.
  void FlushPunchLog();
  // How the punch log's files are flushed (fdatasync unless set): for
  // tests that hold a flush back or let it fail. Set before the first
  // punch: it waits for the flushes asked for so far, and the new flusher
  // numbers its requests from the start.
  void SetFileSync(std::function<bool(int AHandle, std::string& AError)> ASync);

private:
  friend class TReceivePause;
  friend class TSendPause;
  friend class TOfferPause;
  friend class TRoadWorkNotice;
  // How StoreAndSendCurrent goes about the current punch.
  struct TStoreHow {
    bool Retry = false;     // a held punch tried again: a failure is told already
    bool MayStore = true;   // false while older punches wait to be stored
  };
  // Stores the current punch (unless AHow.MayStore is false) and sends it
  // unless AEntry says it went; true once stored.
  bool StoreAndSendCurrent(THeldPunch& AEntry, TStoreHow AHow);
  // What became of a record to send.
  enum class TSendResult : std::uint8_t {
    Written,        // handed to the connection
    AwaitsConnect,  // its connection is still being opened: it goes with the resend once it stands
    Failed,         // told in the running log and the status
    NotTried,       // sent already, or sending waits
    ConnectionEnded,  // the receiver ended the connection it was bound to: not written, nothing failed
  };
  TSendResult SendCurrentOnce(THeldPunch& AEntry);
  // SendOnlineStempel's work; with AMayAwaitConnect a record whose
  // connection is still being opened has not failed. A record bound to
  // AOnlyOn (0: none) goes on that connection only: a row of the silent
  // resend's walk, which begins again once its receiver ended it.
  TSendResult SendRecord(bool AMayAwaitConnect, std::uint64_t AOnlyOn = 0);
  void RetryHeldPunches();
  // Whether a held punch keeps later ones waiting: one the log refused for
  // good does not.
  bool HeldPunchWaits() const;
  void HoldPunch(const THeldPunch& AEntry);
  void AppendToHoldFile(const TBaseOnlineStempel& APunch);
  void HoldEnded();
  void RewriteHoldFile();
  std::string HeldBoxText();
  bool ReachReceiver();
  // The connect that records waited for failed: one line, one beep and
  // the status tell it, however many waited.
  void ReportFailedConnect();
  void NoticeReceiverEnd();
  // Closes the other punch-log file once none of its rows awaits proof.
  void CloseOtherPunchLogOnceSettled();
  // The silent resend's walk is due, unless one runs: from the first row
  // on, or round from the row after the first one given back by a
  // connection its receiver ended, so that each new connection of such a
  // receiver begins with another row. The rows of connections found ended
  // are counted first, so that the walk begins past the last of them. A
  // walk whose receiver ended the connection its rows went on begins so
  // again, rather than putting the row it came to first on a connection
  // of its own.
  void StartResendWalk();
  // At the end of the punch log, the walk goes on from its first row up to
  // where it began; false when it has gone round already or began there.
  bool GoRound();
  void PlaceResendWalk();
  // Unsent rows the silent resend would send now.
  bool ResendableRows() const { return AnzNotTransferred > FUnproven.WithheldCount(OpenConnection()); }
  // A row set aside goes when its late round is due; the others are
  // released to its connection once it outlived those the receiver ended.
  void GoOnWithLateRound();
  void FollowRelease();
  // The open connection's number, 0 while none is open.
  std::uint64_t OpenConnection() const;
  // Whether the silent resend passes over the unsent row.
  bool Withheld(std::int32_t AIdNr);
  // After the receiver ended its sending and nothing was written since, the
  // last record goes once more: a receiver that closed in full answers it
  // with a reset, which gives its rows back; one that reads takes it as a
  // repeat.
  bool AskingWhetherTheReceiverReadsIsDue() const;
  void AskWhetherTheReceiverReads();
  // Records written after the receiver ended its sending wait for its
  // answer before the silent resend sends more.
  bool ResendWaitsForTheReceiversAnswer() const { return TCPClient.AwaitsAnswerAfterPeerEnd(); }
  // The next batch of the silent resend, after the punches that wait.
  void GoOnWithResend();
  std::int32_t ResendPart(std::int32_t AMost);
  std::int32_t ResendRowsUntilAPunchWaits(std::int32_t AMost);
  // The resend dialog, with new punches sent while it is open.
  bool AskResendChoice(TPunchResendChoice& AChoice);
  // What each state allows.
  struct TLinkRules {
    bool MayWrite;         // records go on the connection
    bool MayBeginConnect;  // a send or a resend may begin a connect
  };
  static TLinkRules Rules(TLinkState AState);
  // The state with its data: what is not used by the state stays empty.
  struct TLink {
    TLinkState State = TLinkState::None;
    // Kept: the connection and the bytes written on it; once they are all
    // acknowledged its receiver reads again.
    std::uint64_t KeptConnection = 0;
    std::uint64_t KeptWritten = 0;
    // WaitingToReconnect: no connect begins before this.
    std::chrono::steady_clock::time_point ReconnectAfter{};
  };
  // Every change of the connection's state goes through here.
  void EnterLinkState(const TLink& ANext);
  // Follows what happened without us: the socket closed under a write or
  // found ended by the receiver, a connect that ended, a back-off run out.
  void FollowLink();
  // The same, after asking the socket whether the receiver ended the open
  // connection.
  void FollowReceiverEnd();
  // Why a record cannot go in the state now; raises.
  [[noreturn]] void RefuseWrite() const;
  // True once connected; begins a connect or goes on with one without
  // waiting, and raises when it failed or the state allows none.
  bool ConnectWithoutWaiting(int AWaitMs = 0);
  // Before rows the operator chose go: the connect they need, or the one
  // begun while the dialog was open, is finished under the hourglass.
  void ConnectForChosenRows();
  void BeginConnect();
  // Begins a connect when the state allows one, for a resend to come.
  void BeginConnectAhead();
  bool ConnectStepOrNone(const std::function<bool()>& AStep);
  // The connection test's connect, which waits its bound.
  void ConnectAndWait();
  // Closes the connection at once, without waiting for the receiver.
  void Disconnect();
  void StartReconnectDelay(const std::string& AWhy);
  // The system ended the open connection because the receiver or the
  // network answered nothing more (keep-alive, the user time-out, an
  // unreachable host): this end's loss, waited out like a stall.
  void FollowLostConnection(int ALostTo);
  bool StorePunch(std::int32_t& AIdNr);
  void GoToRow(TVersoTable& ATable, std::int32_t AIdNr);
  void MarkSent(TVersoTable& ATable, std::int32_t AIdNr);
  // False when the record waits for the connect it began or found under
  // way; raises when it cannot go. Without AMayConnect it goes on the open
  // connection or raises: no connect is begun for it, also not after the
  // connection broke under the write.
  bool WriteRecord(const std::vector<std::uint8_t>& ABytes, bool& AConnectedNow, bool AMayConnect);
  // The row's record was just written (FLastMark); it is marked sent once
  // acknowledged.
  void AwaitDelivery(TVersoTable& ATable, std::int32_t AIdNr);
  // The same for a record written earlier, at AMark: its wait for the
  // acknowledgement is counted from now, since a late row says nothing
  // about how fast the receiver acknowledges.
  void AwaitDelivery(TVersoTable& ATable, std::int32_t AIdNr, const TTcpMark& AMark);
  bool AwaitsDelivery(const TVersoTable& ATable, std::int32_t AIdNr) const;
  // Settles the oldest waiting rows; asks the socket about acknowledgements
  // only with AAskSocket or for a record overdue. True when the punch log
  // wants a flush: rows of it were marked, or a proven row waits for a
  // flush not yet asked for.
  bool SettleDelivery(bool AAskSocket);
  // True when the oldest record not known acknowledged on the open
  // connection waited past AckTimeoutMs.
  bool Stalled(bool AAskSocket);
  void EndStalledConnection();
  // Resets a connection whose receiver answers nothing, for the reason AWhy.
  void AbortStalledConnection(const std::string& AWhy);
  void KeepStalledConnection();
  // Goes on once the kept connection's bytes are acknowledged, gives it up
  // once its peer answers no probe; its end by the peer ends the wait.
  void WatchKeptConnection();
  enum class TDurability : std::uint8_t { Waiting, OnDisk, Unsure };
  enum class TRowFate : std::uint8_t { Unproven, Superseded, WaitsForDisk, Sent, Lost };
  struct TAwaitedRow;
  // Whether the flush that covers the row ended, and how.
  TDurability Durability(const TAwaitedRow& ARow) const;
  TRowFate Fate(const TAwaitedRow& ARow) const;
  bool IsNewest(const TAwaitedRow& ARow) const;
  // The row stops waiting; unsent unless ASent.
  void Settled(const TAwaitedRow& ARow, bool ASent);
  void PopOldestAwaited();
  void NoteOnItsWay(TAwaitedRow& ARow);
  void NoLongerOnItsWay(TAwaitedRow& ARow);
  // A row given back unproven by a connection of the punch road: counted
  // when its receiver ended the connection (which moves the next walk's
  // start), else it just goes again.
  TUnprovenRows::TCounted CountGivenBack(const TAwaitedRow& ARow, std::chrono::steady_clock::time_point ANow);
  // The rows one connection gave back unproven: those that go again and
  // those set aside.
  struct TGivenBack {
    std::uint64_t Connection = 0;
    std::int32_t GoAgain = 0;
    std::int32_t SetAside = 0;
  };
  // One line for each connection's rows given back unread, and one for
  // those whose flush failed.
  void TellGoingAgain(const std::vector<TGivenBack>& AUnreadByConnection, std::int32_t AUnsure);
  void TellLine(std::initializer_list<std::pair<std::int32_t, const char*>> AParts);
  void ShowCounters();
  void ReportFlushFailures();
  // A connection made after the last stall proved the receiver reads.
  void NoteRead(const TTcpMark& AMark);
  // The rows of ATable stop waiting, unmarked: the table closes or is emptied.
  void ForgetDelivery(const TVersoTable& ATable);
  // The punch log's rows neither sent nor on their way.
  std::int32_t CountUnsentByFilter();
  std::int32_t CountUnsentRowByRow();
  void ReportStoreFailure(TVersoTable& ATable, const std::string& AReason);
  void ReportLogRefusal(const std::string& AReason);
  void LogStoreFailure(const TVersoTable& ATable, const std::string& AReason);
  void ShowStoreFailure(TVersoTable& ATable, const std::string& AReason);

  // A row whose record was written and that is not yet marked sent.
  struct TAwaitedRow {
    TVersoTable* Table;
    std::int32_t IdNr;
    TTcpMark Mark;
    std::chrono::steady_clock::time_point Written;
    // The flush request that covers the row; 0 for another table's rows,
    // which are not written on the punch road.
    std::uint64_t Flush = 0;
    // Counted in FOnTheirWayInLog: acknowledged on the open connection.
    bool OnItsWay = false;
  };
  struct TRowKey {
    const TVersoTable* Table;
    std::int32_t IdNr;
    bool operator==(const TRowKey&) const = default;
  };
  struct TRowKeyHash {
    std::size_t operator()(const TRowKey& AKey) const {
      return std::hash<const void*>()(AKey.Table) ^ (std::hash<std::int32_t>()(AKey.IdNr) << 1);
    }
  };

  TPunchTransferView& FView;
  std::unique_ptr<TPunchLogFlusher> FFlusher;
  std::deque<TAwaitedRow> FAwaited;  // in the order of their records
  // Each waiting row's newest record: a row sent again waits for that one,
  // and its older entry is passed over when it comes up.
  std::unordered_map<TRowKey, TTcpMark, TRowKeyHash> FNewestRecord;
  std::int32_t FAwaitedInLog = 0;   // rows of the punch log in FNewestRecord
  std::int32_t FOnTheirWayInLog = 0;  // of those, the rows marked OnItsWay
  // The silent resend's walk: the rows after After are still to be looked
  // at; a walk that began after RoundTo goes round to it (WentRound once it
  // went on from the first row). Connection: the one its rows went on (0
  // until one went).
  struct TResendWalk {
    bool Due = false;
    std::int32_t After = 0;
    std::int32_t RoundTo = 0;
    bool WentRound = false;
    std::uint64_t Connection = 0;
  };
  TResendWalk FResendWalk;
  // Rows given back by connections their receiver ended, the rows set
  // aside, their late rounds and where the next walk begins.
  TUnprovenRows FUnproven;
  TUnprovenRows::TClock FDeliveryClock = std::chrono::steady_clock::now;
  // The last record written, for asking whether the receiver reads.
  std::vector<std::uint8_t> FLastRecord;
  // The other punch-log file, open while its rows await proof of their read.
  TVersoTable* FOtherLogSettling = nullptr;
  // The rows before this index are known acknowledged or off the open
  // connection; the stall check starts here.
  std::size_t FAcknowledgedUpTo = 0;
  bool FWaitsForDisk = false;       // the oldest row is proven and waits for its flush
  TLink FLink;
  // The back-off spans connections: it grows with each stall of a run
  // and ends once a later connection shows that the receiver reads.
  struct TBackOff {
    int DelayMs = 0;                   // 0 while none is in force
    std::uint64_t StalledConnection = 0;  // the last connection that stalled
    std::uint64_t StallHeld = 0;  // bytes it had acknowledged: what the receiver took unread
  };
  TBackOff FBackOff;
  int FOfferDepth = 0;
  TTcpMark FLastMark;                 // of the last record written
  int FPauseDepth = 0;
  int FSendPauseDepth = 0;
  bool FQuietFailures = false;  // a retry reports nothing new
  bool FRetryingHeld = false;
  bool FResendRunning = false;  // a batch of the silent resend runs
  bool FSendDue = false;        // rows were stored while sending waited
  bool FHoldBoxDue = false;
  bool FStoredBoxDue = false;   // the held punches are all stored now
  bool FHoldReported = false;   // since the hold last became empty
  bool FStoreFailing = false;   // the punch log refuses writes: logged once
  bool FRefusedForGood = false; // the last refused store cannot pass on a retry
  // What the log was told, so that an outage gets one line, not one per try.
  bool FReceiverAway = false;   // the retry's last connect failed
  bool FSendFailing = false;    // the last record could not be sent
  bool FRecordsAwaitConnect = false;  // a record waits for the connect under way
  bool FHoldToldOnDisk = false; // the last box said the hold file keeps them
  // Why the hold file misses some held punch; empty while it keeps them all.
  std::string FHoldFileRefusal;
};

// Holds queued punches back while it lives; the outermost pause lets the
// view process them at its end.
class TReceivePause {
public:
  explicit TReceivePause(TPunchTransfer& ATransfer) : FTransfer(ATransfer) { ++FTransfer.FPauseDepth; }
  ~TReceivePause() { --FTransfer.FPauseDepth; }
  TReceivePause(const TReceivePause&) = delete;
  TReceivePause& operator=(const TReceivePause&) = delete;

private:
  TPunchTransfer& FTransfer;
};

// Lets punches be stored but not sent while it lives: for boxes and dialogs
// of the road, whose wait for the operator must not keep punches in memory.
class TSendPause {
public:
  explicit TSendPause(TPunchTransfer& ATransfer) : FTransfer(ATransfer) { ++FTransfer.FSendPauseDepth; }
  ~TSendPause() { --FTransfer.FSendPauseDepth; }
  TSendPause(const TSendPause&) = delete;
  TSendPause& operator=(const TSendPause&) = delete;

private:
  TPunchTransfer& FTransfer;
};

// While the resend dialog is open: punches are stored and sent, but the
// silent resends of the unsent rows wait, since the dialog offers them.
class TOfferPause {
public:
  explicit TOfferPause(TPunchTransfer& ATransfer) : FTransfer(ATransfer) { ++FTransfer.FOfferDepth; }
  ~TOfferPause() { --FTransfer.FOfferDepth; }
  TOfferPause(const TOfferPause&) = delete;
  TOfferPause& operator=(const TOfferPause&) = delete;

private:
  TPunchTransfer& FTransfer;
};

// Tells the view, on every way out of an operation of the road, that what
// the road waits for may have changed.
class TRoadWorkNotice {
public:
  explicit TRoadWorkNotice(TPunchTransfer& ATransfer) : FTransfer(ATransfer) {}
  ~TRoadWorkNotice() { FTransfer.FView.RoadWorkChanged(); }
  TRoadWorkNotice(const TRoadWorkNotice&) = delete;
  TRoadWorkNotice& operator=(const TRoadWorkNotice&) = delete;

private:
  TPunchTransfer& FTransfer;
};
