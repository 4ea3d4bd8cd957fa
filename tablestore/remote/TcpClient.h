// The TCP connection of a remote session, over POSIX sockets.
//
// The socket is non-blocking and every wait goes through poll with a
// deadline, so no call of this class can wait longer than its caller
// allowed: a server that stops answering, or one that sends a byte now
// and then forever, ends the wait at the deadline. Nothing here raises;
// each call reports how it ended and the caller turns that into the
// engine's error.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

class TVersoTcpClient {
public:
  using TClock = std::chrono::steady_clock;
  enum class TWaitResult { Done, TimedOut, Closed, Failed };

  TVersoTcpClient() = default;
  ~TVersoTcpClient();
  TVersoTcpClient(const TVersoTcpClient&) = delete;
  TVersoTcpClient& operator=(const TVersoTcpClient&) = delete;

  // Resolves Host (a name or a numeric address) and Service (a port number
  // or a service name) and connects to the first address that answers
  // within ConnectTimeoutMs. On failure ErrorNumber holds the socket error
  // (or the resolver's code, negated).
  bool Open(const std::string& Host, const std::string& Service, int ConnectTimeoutMs,
            int& ErrorNumber);
  bool IsOpen() const { return FSocket >= 0; }
  // Closes the socket; never fails.
  void Close() noexcept;

  // Writes all Size bytes before Deadline.
  TWaitResult WriteAll(const std::uint8_t* Data, std::size_t Size, TClock::time_point Deadline);
  // Waits until data can be read (or the peer closed) before Deadline.
  TWaitResult WaitReadable(TClock::time_point Deadline);
  // Reads exactly Size bytes before Deadline; Done (when given) tells how
  // many arrived, also when the wait ended early.
  TWaitResult ReadExact(std::uint8_t* Data, std::size_t Size, TClock::time_point Deadline,
                        std::size_t* Done = nullptr);
  // The errno of the last failure.
  int LastError() const { return FLastError; }

private:
  bool ConnectOne(const void* AddressInfo, int ConnectTimeoutMs, int& ErrorNumber);
  TWaitResult WaitFor(short Events, TClock::time_point Deadline);

  int FSocket = -1;
  int FLastError = 0;
};
