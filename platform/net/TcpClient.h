// A blocking TCP client for a peer that only ever receives: the program
// writes fixed records and never reads. Every call is bounded so that the
// window that owns the client never hangs on the network: resolving and
// connecting together take at most ConnectTimeoutMs, a write at most
// WriteTimeoutMs. A write never raises SIGPIPE, and a peer that has reset
// the connection is noticed before the next write instead of after it, so
// that the caller can send the bytes on a fresh connection.
// Keep-alive and a user time-out let the system give up on a dead
// connection by itself.
//
// A write is not a delivery: the bytes may still sit in this computer's
// send queue or on the wire. Each write hands back a mark, where its bytes
// end in the connection's stream, and Acknowledged tells without waiting
// whether the peer's TCP stack has taken every byte up to it. A connection
// that ends keeps the count it had reached, so marks written on it are
// still answered afterwards; the bytes it had not had acknowledged then
// never will be.
//
// An acknowledgement is not a read either: the peer's stack takes bytes into
// its receive buffer whether or not its program reads them, and how much it
// may hold unread cannot be known from this end. The window the peer offers
// is no bound (a Linux receiver that stops reading packs small segments
// together and keeps taking them), and neither is the window scale it
// announced: a program that listened with a small buffer announces a small
// scale and may then enlarge its buffer to twice the largest request its
// system allows, a figure this end never learns; such a peer was seen
// holding 4.75 MB unread behind a scale of 0. So on an open connection no
// byte is proven read however many follow it. Only the peer's close in
// order that answers ours proves its reads: a receiving program that reads
// to the end of our stream and then closes has read every byte before it
// (a stack that closes with unread bytes resets instead). The peer cannot
// know where our stream ends before our end reaches it, so an end of the
// peer's that comes first proves nothing: a peer may end its own sending
// at once (a receiver that never writes may well do so when it accepts)
// and read nothing after. Nor does an end that crossed ours on the way.
// (One that ends its sending without reading only after our end reached
// it cannot be told from one that read: this end sees no more than the
// order of the two ends.) A close by this client that the peer does not
// answer in order proves nothing either, and neither does a reset or a
// break.
//
// The order of the two ends shows in the socket's state only while the
// acknowledgement of our end is outstanding: a peer's end that came first
// leaves the socket waiting for it (LAST-ACK), crossed ends leave it
// closing (CLOSING), and either lasts one round trip, far shorter than the
// time between two looks. A peer that answers our end has had it, so the
// segment that carries its end acknowledges ours too; a peer whose end came
// first or crossed ours acknowledges ours only in a bare segment after its
// end. So our end goes with bare acknowledgements kept out of the socket
// (a filter lets in only segments that carry an end, a reset or data): an
// answer still closes the socket at once, and the two other orders keep it
// waiting until a look sees them, however late it comes; a socket gone
// right after our end was then answered, unless it was reset. Where the
// filter cannot be set, a socket gone right after our end was answered
// unless it was reset or left no TIME-WAIT entry, which only the end that
// went first leaves, so the system's socket diagnosis is asked for that
// entry there (and only there: with the hold it decides nothing); where it
// cannot be asked, the look for the peer's end just before ours judges.
// Without the filter, a peer's end in the instant between the last look
// and ours, or one that crossed ours within a round trip, may then pass
// for an answer. The hold sets the connection's user time-out aside while
// it lasts (it would end a connection whose acknowledgement is held) and
// gives it back when it ends, so that a connection closed while its peer is
// gone still ends within that time.
//
// A peer that ends its own sending has not ended the connection: it may
// still read, and its stack acknowledges what comes. Writing goes on until
// its stack resets the connection, which a stack does that gets bytes for
// a socket closed in full; so a peer's full close shows only once bytes
// follow it. Such an end, or a reset, is the peer's (EndedByPeer), told
// apart from an end of ours. An end that this system's stack made because
// the peer or its network stopped answering (keep-alive, the user
// time-out, an unreachable host: the socket's error says which) is not the
// peer's: the peer may never have known of it (LostBySystem).
//
// Ending our stream (EndStream) sets the connection aside while its peer's
// answer is awaited, so that the client may connect again at once; the
// caller settles the connections set aside without waiting (SettleClosing)
// or, at the very end, waits for them (AwaitClosing).
//
// Connecting can also run without waiting: BeginConnect starts it and
// ConnectStep, called again until it answers true, finishes it, so that the
// window's thread never waits for a peer that does not answer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/rtl/Exceptions.h"

struct addrinfo;
struct TTcpLookup;

// The end of a write in the byte stream of one connection of a client.
struct TTcpMark {
  std::uint64_t Connection = 0;  // 0: no write
  std::uint64_t End = 0;         // bytes written on it up to and with this write
};

// Every failure of the client: the message names the host and port and the
// system's reason; ErrorCode is the errno value (ETIMEDOUT for a time-out,
// ENOTCONN for a write without connection, EPIPE or ECONNRESET for a
// connection the peer ended).
class ESocketError : public Exception {
public:
  ESocketError(std::string message, int errorCode) : Exception(std::move(message)), ErrorCode(errorCode) {}
  int ErrorCode;
};

// True when the connected socket Fd has itself as its peer: a connect to a
// port nobody listens on can meet its own source port on the same host and
// succeed, and whatever is written then goes nowhere.
bool IsConnectedToItself(int Fd);

// What the system's socket diagnosis holds for the connection between two
// ends: whether it could answer at all, and the state of the entry it found
// (none when it holds none).
struct TSocketEntry {
  bool Answered = false;
  std::optional<std::uint8_t> State;
};
// Asks the system's socket diagnosis about the connection between the two
// socket addresses (as getsockname and getpeername give them).
TSocketEntry LookUpSocket(const std::vector<std::uint8_t>& AOwn, const std::vector<std::uint8_t>& APeer);

// Whether a TIME-WAIT entry, which only the end that went first leaves, is
// held for a connection whose socket is gone: Unknown where the system
// cannot be asked or keeps no such entries.
enum class TTimeWaitEntry : std::uint8_t { Held, None, Unknown };

// Whether the state a socket shows right after our end of stream tells of
// a peer whose end came first (or crossed ours). For a socket gone
// altogether the TIME-WAIT entry judges; where that is Unknown, the look
// for the peer's end just before ours judges, and it saw none.
bool TcpStateAfterOurEndTellsPeerEndedFirst(std::uint8_t AState, TTimeWaitEntry AOurTimeWait);

// Whether a peer takes nothing more of what waits for it, though its stack
// answered all that reached it: its window is 0, or it acknowledged every
// byte sent and offers a window too small for the next segment, which the
// system does not cut to fit (a receiver that stopped reading may reopen a
// few hundred bytes as it packs what it holds). A segment unacknowledged
// in an open window may be one that a gone peer never answered.
bool TcpPeerTakesNothingMore(std::uint32_t AWindow, std::uint32_t ASegmentsInFlight, std::uint32_t ABytesUnsent);

class TTcpClient {
public:
  TTcpClient();
  ~TTcpClient();
  TTcpClient(const TTcpClient&) = delete;
  TTcpClient& operator=(const TTcpClient&) = delete;

  // The system's name lookup; tests put a slow one in its place.
  using TResolveFunction = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
  static TResolveFunction ResolveFunction;
  // The system's socket diagnosis (LookUpSocket); tests put one in its
  // place that cannot answer, as a system that refuses it.
  using TSocketLookupFunction = TSocketEntry (*)(const std::vector<std::uint8_t>&, const std::vector<std::uint8_t>&);
  static TSocketLookupFunction SocketLookupFunction;
  // Sets the hold on bare acknowledgements of a socket (a filter); false
  // where the system refuses it. Tests put one in its place that refuses,
  // so that the path of a system without it runs.
  using THoldFunction = bool (*)(int AFd);
  static THoldFunction HoldFunction;

  std::string Host;
  std::uint16_t Port = 0;
  int ConnectTimeoutMs = 1000;
  int WriteTimeoutMs = 5000;
  // Unacknowledged data older than this ends the connection (TCP_USER_TIMEOUT);
  // an idle connection is probed after KeepAliveIdleS seconds.
  int UserTimeoutMs = 10000;
  int KeepAliveIdleS = 10;
  // Called with the open connection's socket just before it is closed,
  // however the connection ends, so that a watch on it can go first: a
  // watch left on a closed socket number meets the next socket that gets
  // the number.
  std::function<void(int AHandle)> OnClosing;

  // Resolves Host and connects to the first address that answers; raises
  // ESocketError when none does within ConnectTimeoutMs. Connecting while
  // connected drops the old connection first.
  void Connect();
  // Starts a connect that ConnectStep finishes; the same bound and errors.
  void BeginConnect();
  // Goes on with the connect BeginConnect started, waiting at most
  // AWaitMs: true once connected, false while it still runs; raises
  // ESocketError when it failed or ran past ConnectTimeoutMs.
  bool ConnectStep(int AWaitMs = 0);
  // True while a connect started by BeginConnect has not ended.
  bool Connecting() const { return FAttempt != nullptr; }
  // The open connection's socket, for watching it for the peer's end; -1
  // while none is open.
  int Handle() const { return FFd; }
  // Counts the connections made: names the open one (0 before the first).
  std::uint64_t ConnectionNr() const { return FConnection; }
  // True while a connection is open: the peer may have ended its own
  // sending (PeerEnded), but has not reset it. A connection found reset is
  // closed here.
  bool Connected();
  // Writes all bytes or raises ESocketError; the connection is dropped on
  // failure, because a record cut in the middle would shift every later one.
  // A connection found reset before the write raises EPIPE, so that the
  // bytes can go on a fresh connection; a peer that only ended its own
  // sending still gets them.
  TTcpMark Write(std::span<const std::uint8_t> Bytes);
  // True once the peer of the open connection has ended its own sending
  // (as far as the last Connected or Write saw).
  bool PeerEnded() const { return FFd >= 0 && FPeerEndedAt.has_value(); }
  // When that end was seen.
  std::optional<std::chrono::steady_clock::time_point> PeerEndedAt() const {
    return FFd >= 0 ? FPeerEndedAt : std::nullopt;
  }
  // Bytes were written on the open connection after its peer's end.
  bool WrittenSincePeerEnd() const { return PeerEnded() && FWritten > FWrittenAtPeerEnd; }
  // Bytes written after the peer's end are not all acknowledged yet: a
  // peer closed in full answers them with a reset, one that only ended its
  // sending acknowledges them.
  bool AwaitsAnswerAfterPeerEnd() const;
  // True when AConnection ended by its peer: its end came before ours, or
  // crossed it, or the peer reset it. False for one that this client ended
  // without an answer (a stall, a close not answered in time) and for one
  // not remembered.
  bool EndedByPeer(std::uint64_t AConnection) const;
  // The socket error with which this system's stack ended AConnection
  // because its peer or the network answered nothing more (ETIMEDOUT,
  // EHOSTUNREACH, ...); 0 for one it did not end so, or not remembered.
  // Such an end is neither the peer's nor answered.
  int LostBySystem(std::uint64_t AConnection) const;
  // True once the peer's TCP stack acknowledged every byte up to AMark;
  // never waits.
  bool Acknowledged(const TTcpMark& AMark) const;
  // True once the peer's program must have read every byte up to AMark:
  // only after its connection ended with the peer's close in order, never
  // while it is open.
  bool ProvenRead(const TTcpMark& AMark) const;
  // Bytes of AConnection that the peer acknowledged: of the open one now,
  // of an ended one as far as they were when it ended (0 for one not
  // remembered). Asks the socket for the open connection.
  std::uint64_t AcknowledgedBytes(std::uint64_t AConnection) const;
  // True while the peer of the open connection takes nothing more though
  // its stack still answers (TcpPeerTakesNothingMore): its program stopped
  // reading. False when no connection is open or the system cannot tell.
  bool PeerTakesNothingMore() const;
  // Probes of a closed window the peer has not answered in a row: a peer
  // that answers none is gone, not merely slow to read. The system probes
  // a closed window with an empty segment while nothing is in flight, but
  // by sending a segment again while one is (the peer's stack had no room
  // for it, or took none of it), and counts those sends apart, never
  // starting them again from 0 at an answer. So each look notes the sends
  // again up to the last answer it saw; a send between an answer and the
  // next look counts as answered, so a look that comes late counts later,
  // never sooner.
  int UnansweredProbes();
  // While the peer's program reads nothing, the user time-out would end a
  // connection whose peer still answers every probe and leave what it
  // holds to arrive later; a patient connection waits for it and leaves
  // the judgement of a dead peer to the caller (UnansweredProbes).
  void SetPatient(bool APatient);
  // True while AMark's connection is open, so that its bytes may still be
  // acknowledged.
  bool StillOpen(const TTcpMark& AMark) const { return FFd >= 0 && AMark.Connection == FConnection; }
  // True while AMark's connection is open or set aside awaiting its peer's
  // close, so that its bytes may still be proven read.
  bool MayStillBeProven(const TTcpMark& AMark) const;
  // Closes the connection in order (the peer still gets the bytes queued
  // for it); harmless when none is open. What the peer's program read of
  // it is then known no further than before.
  void Disconnect();
  // Ends our stream on the open connection and sets it aside for at most
  // AWaitMs while the peer's own close in order is awaited; the client has
  // no open connection then and may connect again. Bytes written but not
  // yet sent go first: while any remain, our end waits for them, set aside
  // as well, and settling sends it. False, with the connection closed and
  // nothing proven, when none was open, the peer had ended or reset it
  // first, or the end could not be sent.
  bool EndStream(int AWaitMs);
  // Settles the connections set aside without waiting: one whose peer
  // closed in order has every byte acknowledged by then proven read
  // (ProvenRead); one that reset, or whose time ran out, is closed with
  // nothing proven. True while any still waits.
  bool SettleClosing();
  // True while a connection set aside awaits its peer's close.
  bool Closing() const { return !FClosing.empty(); }
  // Waits until every connection set aside is settled, each at most until
  // its own time runs out.
  void AwaitClosing();
  // EndStream, then waits for that connection to settle; true when the
  // peer answered with its close in order.
  bool CloseInOrder(int AWaitMs);
  // Ends the connection at once with a reset: bytes still queued here are
  // never delivered, so a receiver that reads again later cannot get
  // records that are sent again on another connection.
  void Abort();
  // For tests: run with the connection's socket between the last look for
  // the peer's end and the end of our stream, and right after our end
  // went, so that a peer's end can be placed in either instant.
  std::function<void(int AHandle)> BeforeEndingStream;
  std::function<void(int AHandle)> AfterEndingStream;

private:
  struct TConnectAttempt;
  // How the open connection ended, if it did: the peer's orderly end or
  // reset, or the system's giving up on a peer that answered nothing more
  // (ALostTo then takes the socket's error).
  enum class TPeerEnd : std::uint8_t { Open, Closed, Reset, Lost };
  static TPeerEnd PeerEnd(int AFd, int* ALostTo = nullptr);
  // Whose end a connection ended with: ours, which the peer did not answer
  // in order (a stall, a time-out, a close that waits for nothing); ours,
  // answered by the peer's close in order (its acknowledged bytes are then
  // read); or the peer's (its end came first or crossed ours, or a reset).
  enum class TEndWas : std::uint8_t { OursUnanswered, OursAnswered, ThePeers };
  struct TCloseHow {
    TEndWas End = TEndWas::OursUnanswered;
    bool Reset = false;  // ended at once, dropping what is queued
    bool OurEndSent = false;  // our end of stream went: the send queue counts it while unacknowledged
    int LostTo = 0;      // the socket error of an end the system made (LostBySystem)
  };
  void Close(TCloseHow AHow);
  void CloseEndedByPeer() { Close({.End = TEndWas::ThePeers}); }
  // Closes the open connection as its peer's end APeerEnd (not Open) tells.
  void CloseAsEnded(TPeerEnd APeerEnd, int ALostTo);
  // Closes a connection and records how far it was acknowledged and read.
  void CloseSocket(int AFd, std::uint64_t AConnection, std::uint64_t AWritten, TCloseHow AHow);
  void NotePeerEnd();
  struct TClosingConnection;
  // Sends our end on a connection set aside: false, with it closed as the
  // peer's, when the peer's end came first or crossed ours.
  bool EndOurStream(TClosingConnection& AConnection);
  // Right after our end of stream: true when the peer's end came first or
  // crossed ours. ALookupAnswers: the socket diagnosis found the connection
  // before our end, so that its answer about the TIME-WAIT entry counts.
  bool PeerEndCameBeforeOurs(const TClosingConnection& AConnection, bool ALookupAnswers) const;
  // Whether the system's socket diagnosis finds the connection set aside,
  // so that its answer about a TIME-WAIT entry later counts.
  static bool LookupFinds(const TClosingConnection& AConnection);
  TTimeWaitEntry OurTimeWaitEntry(const TClosingConnection& AConnection, bool ALookupAnswers) const;
  // How a connection set aside ended, as far as the peer's end APeerEnd
  // and the socket tell.
  TEndWas SettledEnd(const TClosingConnection& AConnection, TPeerEnd APeerEnd) const;
  void CloseSetAside(TClosingConnection& AConnection, TCloseHow AHow);
  void TakeConnection(int AFd);
  [[noreturn]] void FailConnect(int errorCode);
  void SetLivenessOptions();
  // Segments of the open connection sent again since the peer's last
  // answer that this client saw (UnansweredProbes).
  int SentAgainUnanswered();
  [[noreturn]] void Fail(const std::string& what, int errorCode);
  [[noreturn]] void Fail(const std::string& what, int errorCode, TCloseHow AHow);
  // Lets bare acknowledgements of a connection set aside in again and
  // gives it back the user time-out the hold replaced.
  static void LetGoOfHold(TClosingConnection& AConnection);
  std::string PeerText() const;

  int FFd = -1;
  std::uint64_t FConnection = 0;  // counts the connections made
  std::uint64_t FWritten = 0;     // bytes written on the open connection
  // The open connection's peer ended its sending: when, and the bytes
  // written by then.
  std::optional<std::chrono::steady_clock::time_point> FPeerEndedAt;
  std::uint64_t FWrittenAtPeerEnd = 0;
  // The open connection's two ends, kept for asking about its TIME-WAIT
  // entry after the socket no longer knows its peer.
  std::vector<std::uint8_t> FOwnAddress;
  std::vector<std::uint8_t> FPeerAddress;
  // What the open connection's last look saw: segments the peer has sent
  // us (each an answer), and the sends again by then, up to the last answer.
  struct TAnswerLook {
    std::uint32_t SegmentsIn = 0;
    std::uint32_t SentAgainAnswered = 0;
  };
  TAnswerLook FAnswerLook;
  std::unique_ptr<TConnectAttempt> FAttempt;
  // Connections whose stream we ended (or are about to end, once the bytes
  // before our end have left), awaiting their peer's close.
  struct TClosingConnection {
    int Fd = -1;
    std::uint64_t Connection = 0;
    std::uint64_t Written = 0;
    std::chrono::steady_clock::time_point Until;
    std::vector<std::uint8_t> OwnAddress;
    std::vector<std::uint8_t> PeerAddress;
    bool Ended = false;  // our end has gone
    // The acknowledgement of our end is held back, so that a peer's end
    // that came first or crossed ours shows until a look sees it.
    bool Held = false;
    // The user time-out in force before the hold set it aside.
    unsigned UserTimeoutBeforeHold = 0;
  };
  std::vector<TClosingConnection> FClosing;
  // The last connections that ended: which, and how far they were
  // acknowledged. A mark older than these counts as never acknowledged;
  // there are enough for a receiver that takes one record per connection
  // while a queue of punches is sent.
  struct TEnded {
    std::uint64_t Connection = 0;
    std::uint64_t Acknowledged = 0;
    std::uint64_t Proven = 0;  // read for certain by the peer's program
    bool ByPeer = false;       // the peer's end came first, crossed ours, or was a reset
    int LostTo = 0;            // the system ended it for want of answers, with this error
  };
  static constexpr std::size_t EndedKept = 64;
  TEnded FEnded[EndedKept];
  // A name lookup a connect gave up waiting for while it still runs; the
  // next connect to the same peer waits for it instead of starting another.
  std::shared_ptr<TTcpLookup> FPendingLookup;
};
