// The receiving program's side of the online transfer, for tests: listens on
// 127.0.0.1 on a port the OS picks or on a fixed one (so that a receiver can
// be stopped and started again where the sender expects it), accepts any
// number of connections, cuts each byte stream into 36-byte records,
// unscrambles and decodes them and hands the punches to the test in arrival
// order. It can also close every connection as soon as a record came in,
// as receivers do that take one record per connection, close a connection
// that brought no record for a while, end its own sending after some
// records while it goes on reading, and it can stop
// reading and resume, as a receiving program that hangs for a while; a
// Stop then is its kill (its unread bytes are thrown away), and a new
// receiver on the same port its replacement. Like a real receiving
// program it reads every record and, once it reads the end of a sender's
// stream, closes its own end in order; its stack can also stop answering
// altogether, as a computer that went off the network.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "punch/OnlineStempel.h"

struct TReceivedPunch {
  TOnlineStempelRec Record;
  TOnlineStempelBytes Scrambled{};  // as it came over the wire
  int Connection = 0;               // 1 for the first accepted connection
};

struct TPunchReceiverOptions {
  uint16_t Port = 0;  // 0: the OS picks a free port
  // Close a connection once a read brought at least one whole record; the
  // records of that read are decoded first, and the connection is closed
  // before they are handed out, so a test that has a punch knows that its
  // connection is gone.
  bool CloseAfterEachRecord = false;
  // Accept connections but never read from them, with small socket buffers:
  // a receiver that stopped reading, whose window soon closes.
  bool NeverRead = false;
  // Small socket buffers also while reading, so that a pause fills them soon.
  bool SmallBuffers = false;
  // End its own sending on each connection as soon as it is accepted, as a
  // receiver that never writes may do; it still reads unless NeverRead.
  bool HalfCloseAtAccept = false;
  // Read to the end of a sender's stream but never close the connection
  // (until Stop or DropConnections): a receiver that does not answer a
  // close in order.
  bool NeverCloses = false;
  // Read one record and close, leaving what follows it unread (so that its
  // system resets the connection): a receiver that takes exactly one
  // record per connection.
  bool ReadOneRecordAndClose = false;
  // Close a connection, having read all that came, once no record came on
  // it for this long (0: never): a receiver that lets idle senders go.
  int IdleCloseMs = 0;
  // End its own sending on a connection once it read this many records
  // from it (0: never); it goes on reading unless HangAfterHalfClose.
  int HalfCloseAfterRecords = 0;
  bool HangAfterHalfClose = false;
  // Reset a connection once it read this many records from it (0: never).
  int ResetAfterRecords = 0;
  // The IPv4 address it listens on: another than the loopback address for
  // a receiver on the far end of a wire between two network namespaces.
  std::string Address = "127.0.0.1";
};

// A loopback port kept for one test, for receivers that stop and start
// again where the road expects them. It is bound with address reuse but
// never listens, so receivers (which bind with address reuse too) can
// listen on it, while nothing else takes it in the gaps between them: no
// outgoing connection gets it as its own end (the road's connect to the
// port would otherwise meet itself and hold the port for that moment), and
// no receiver on a port of the system's choice gets it either.
class TReservedPort {
public:
  // Raises std::runtime_error when no port can be had.
  TReservedPort();
  ~TReservedPort();
  TReservedPort(const TReservedPort&) = delete;
  TReservedPort& operator=(const TReservedPort&) = delete;

  uint16_t Port() const { return FPort; }

private:
  int FFd = -1;
  uint16_t FPort = 0;
};

class TPunchReceiver {
public:
  // Binds (with address reuse, so a fixed port is free again at once after
  // a stop, and a port a TReservedPort keeps can be listened on) and starts
  // listening; raises std::runtime_error when it cannot.
  TPunchReceiver();
  explicit TPunchReceiver(const TPunchReceiverOptions& AOptions);
  ~TPunchReceiver();
  TPunchReceiver(const TPunchReceiver&) = delete;
  TPunchReceiver& operator=(const TPunchReceiver&) = delete;

  uint16_t Port() const { return FPort; }
  const std::string& Address() const { return FOptions.Address; }

  // The next punch, or none when ATimeout passes first.
  std::optional<TReceivedPunch> WaitPunch(std::chrono::milliseconds ATimeout);
  // Waits until ACount punches are queued or ATimeout passes, then takes
  // what is there (up to ACount).
  std::vector<TReceivedPunch> WaitPunches(size_t ACount, std::chrono::milliseconds ATimeout);
  // Waits until AConnections connections have been accepted.
  bool WaitConnections(int AConnections, std::chrono::milliseconds ATimeout);
  size_t PendingCount();
  // Bytes waiting unread in the accepted connections (NeverRead).
  size_t UnreadBytes();

  int Connections();
  // Stops reading every connection, also those accepted later (they are
  // still accepted), until Resume. Returns once the receiver's thread has
  // ended the read it may have been in: from then on nothing more is read,
  // and every record read before is among the punches handed out.
  void PauseReading();
  void ResumeReading();
  // Returns once the receiver's thread has taken in what had reached this
  // computer for it when it was called: connections still waiting to be
  // accepted are taken, each connection is read as far as its system holds
  // bytes, and the records are among the punches handed out (nothing is
  // read while reading is paused, or never done). A record the sender saw
  // acknowledged before is then among them.
  void TakeWhatArrived();
  // The receive buffer each accepted connection has, in bytes as the
  // system counts them: what a connection can hold unread.
  int ReceiveBufferBytes() const;
  // Records that failed to decode, and bytes left over when a connection
  // closed in the middle of a record.
  int BadRecords();
  int TruncatedRecords();
  // Connections the sender ended with a reset, as far as they were read.
  int ResetConnections();

  // The receiving program closes every connection it has, as one that is
  // told to let its senders go: connections still waiting to be accepted
  // are taken, what has arrived on each is read and handed out, and each is
  // closed, which the sender sees as a close in order. While reading is
  // paused (or never done) nothing is read first and the close resets the
  // connections that hold unread bytes. Returns once they are closed; the
  // receiver keeps listening.
  void DropConnections();
  // From now on the stack of every connection accepted so far drops each
  // packet that comes in, unseen and unanswered, as a receiving computer
  // that went off the network: nothing more is acknowledged and no probe
  // is answered; only a reset still comes through, so that the test sees
  // how the sender ended the connection (ResetConnections, once read).
  // Connections accepted later are not touched. Returns once it is in
  // force.
  void StopAnswering();
  // Stops the thread and closes every socket; also done by the destructor.
  void Stop();
  // Stops as a receiver that is shut down in order: no new connections are
  // taken, each sender is told the end of the stream (so that it sees the
  // closed link before its next write), and what was already written is
  // still read for AGrace; then what has arrived is read and the
  // connections are closed (DropConnections) before Stop. Records in
  // flight when the link went are not lost in the receiver's discarded
  // buffers this way.
  void StopAfterDraining(std::chrono::milliseconds AGrace);

private:
  struct TConnection {
    int Fd;
    int Nr;
    std::vector<uint8_t> Pending;
    bool AtEnd = false;  // nothing more is read: the sender's stream ended and NeverCloses keeps it, or it hangs
    int Records = 0;     // read from it so far
    // When it was accepted or brought its last record (IdleCloseMs).
    std::chrono::steady_clock::time_point LastRecordAt = std::chrono::steady_clock::now();
  };

  void Run();
  void Accept();
  // False when the connection is to be closed: the peer closed it, or it
  // brought a record in the close-after-each-record mode.
  bool ReadFrom(TConnection& c, std::vector<TReceivedPunch>& AGot);
  void TakeRecords(TConnection& c, std::vector<TReceivedPunch>& AGot);
  void Publish(std::vector<TReceivedPunch>& AGot);
  void CloseConnection(TConnection& c);
  // The poll's time-out: until the next idle connection is due (IdleCloseMs).
  int PollTimeoutMs() const;
  void CloseIdleConnections();
  void EndStreams();
  void Wake();
  // Thread side of DropConnections.
  void CloseAll(bool AReadFirst);
  // Thread side of StopAnswering.
  void DropIncoming();
  // Thread side of TakeWhatArrived.
  void ReadArrived();
  // The requests of the test, taken over by the thread at the start of
  // each round; false once it is to stop.
  bool TakeRequests(bool& APaused, bool& ADrop, bool& AEnd, bool& ADeaf, bool& ATake);
  // Runs AChange under the lock, wakes the thread and waits until it
  // has acted on it; raises std::runtime_error when the thread ended on an
  // error instead.
  void AskThread(const std::function<void()>& AChange, const std::function<bool()>& ADone);
  // The thread's last word when a failed poll ends it.
  void EndThread(int AError);

  TPunchReceiverOptions FOptions;
  int FListenFd = -1;
  int FWakeFds[2] = {-1, -1};
  uint16_t FPort = 0;
  std::thread FThread;

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TReceivedPunch> FPunches;
  std::vector<TConnection> FConnections;  // touched by the thread only
  int FAccepted = 0;
  int FBadRecords = 0;
  int FTruncatedRecords = 0;
  int FResetConnections = 0;
  bool FDropRequested = false;
  bool FEndRequested = false;
  bool FDeafRequested = false;
  bool FTakeRequested = false;
  bool FStopping = false;
  bool FPaused = false;
  // What the thread acts on in its current round: it reads nothing while
  // this is set.
  bool FPausedInForce = false;
  int FDeafError = 0;  // errno of a connection whose packets could not be dropped
  bool FThreadEnded = false;
  int FThreadError = 0;
};
