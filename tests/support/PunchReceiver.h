// The receiving program's side of the online transfer, for tests: listens on
// 127.0.0.1 on a port the OS picks, accepts any number of connections,
// cuts each byte stream into 36-byte records, unscrambles and decodes them
// and hands the punches to the test in arrival order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "punch/OnlineStempel.h"

struct TReceivedPunch {
  TOnlineStempelRec Record;
  TOnlineStempelBytes Scrambled{};  // as it came over the wire
  int Connection = 0;               // 1 for the first accepted connection
};

class TPunchReceiver {
public:
  // Binds and starts listening; raises std::runtime_error when it cannot.
  TPunchReceiver();
  ~TPunchReceiver();
  TPunchReceiver(const TPunchReceiver&) = delete;
  TPunchReceiver& operator=(const TPunchReceiver&) = delete;

  uint16_t Port() const { return FPort; }

  // The next punch, or none when ATimeout passes first.
  std::optional<TReceivedPunch> WaitPunch(std::chrono::milliseconds ATimeout);
  // Waits until ACount punches are queued or ATimeout passes, then takes
  // what is there (up to ACount).
  std::vector<TReceivedPunch> WaitPunches(size_t ACount, std::chrono::milliseconds ATimeout);
  // Waits until AConnections connections have been accepted.
  bool WaitConnections(int AConnections, std::chrono::milliseconds ATimeout);
  size_t PendingCount();

  int Connections();
  // Records that failed to decode, and bytes left over when a connection
  // closed in the middle of a record.
  int BadRecords();
  int TruncatedRecords();

  // Closes every accepted connection (the sender sees a broken link); the
  // receiver keeps listening.
  void DropConnections();
  // Stops the thread and closes every socket; also done by the destructor.
  void Stop();

private:
  struct TConnection {
    int Fd;
    int Nr;
    std::vector<uint8_t> Pending;
  };

  void Run();
  void Accept();
  bool ReadFrom(TConnection& c);  // false when the peer closed
  void TakeRecords(TConnection& c);
  void CloseConnection(TConnection& c);
  void Wake();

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
  bool FDropRequested = false;
  bool FStopping = false;
};
