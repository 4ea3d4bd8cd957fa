// A small FTP client for uploading produced files: one control connection
// that stays open between calls, passive data connections, binary
// transfers, and optionally explicit TLS for control and data ("AUTH TLS",
// then "PROT P"). Certificates are not verified: club servers mostly run
// with certificates of their own making.
//
// Every call blocks until it is done, but reports progress through
// OnProgress often enough (also while waiting for a silent host) that the
// caller can keep its window alive and cancel.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// How a failed call failed: the network itself, or an error reply of the
// server (such as a refused login or a missing folder).
enum class TFtpFailure { None, Socket, ServerReply, Local, Cancelled, Other };

struct TFtpSettings {
  // "host" or "host:port"; port 21 when none is given.
  std::string Host;
  // Empty: the server is reached, but no login is made, so it grants no
  // folder and no file.
  std::string User;
  std::string Password;
  bool ExplicitTls = false;
  // Bounds for setting up the connection and for any wait on the server.
  long ConnectTimeoutMs = 6000;
  long ReadTimeoutMs = 6000;
};

class TFtpClient {
public:
  TFtpClient();
  ~TFtpClient();
  TFtpClient(const TFtpClient&) = delete;
  TFtpClient& operator=(const TFtpClient&) = delete;

  // Size of a transfer about to start, -1 when unknown.
  std::function<void(std::int64_t ASize)> OnTransferBegin;
  // Bytes moved so far; also called with 0 while waiting. False cancels.
  std::function<bool(std::int64_t ABytes)> OnProgress;
  std::function<void()> OnTransferEnd;

  // Connects and logs in; the working folder is the login folder.
  bool Connect(const TFtpSettings& ASettings);
  bool Connected() const;
  // Enters ADir (relative to the working folder, or absolute).
  bool ChangeDir(const std::string& ADir);
  // Makes ADir, with any folders above it that are missing.
  bool MakeDir(const std::string& ADir);
  // Stores the whole local file as ARemoteName in the working folder. When
  // the transfer fails, what the server kept of the file is deleted.
  bool Store(const std::string& ALocalFile, const std::string& ARemoteName);
  // Fetches ARemoteName from the working folder; the local file is
  // replaced only once the whole file has arrived.
  bool Fetch(const std::string& ARemoteName, const std::string& ALocalFile);
  // Ends the connection with QUIT; never fails.
  void Disconnect();

  TFtpFailure LastFailure() const;
  const std::string& LastError() const;
  // The working folder on the server, absolute.
  const std::string& CurrentDir() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};
