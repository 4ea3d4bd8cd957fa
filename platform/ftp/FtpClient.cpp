#include "platform/ftp/FtpClient.h"

#include <curl/curl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"

namespace {

void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TFtpFailure FailureOf(CURLcode ACode) {
  switch (ACode) {
    case CURLE_OK:
      return TFtpFailure::None;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
      return TFtpFailure::Socket;
    case CURLE_LOGIN_DENIED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_FTP_WEIRD_SERVER_REPLY:
    case CURLE_FTP_WEIRD_PASS_REPLY:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_FTP_COULDNT_SET_TYPE:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_QUOTE_ERROR:
    case CURLE_UPLOAD_FAILED:
    case CURLE_USE_SSL_FAILED:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_DISK_FULL:
      return TFtpFailure::ServerReply;
    case CURLE_ABORTED_BY_CALLBACK:
      return TFtpFailure::Cancelled;
    default:
      return TFtpFailure::Other;
  }
}

// Each path segment escaped on its own, so that "/" keeps separating them.
std::string EscapedPath(CURL* ACurl, const std::string& APath) {
  std::string result;
  std::size_t start = 0;
  while (start <= APath.size()) {
    std::size_t end = APath.find('/', start);
    if (end == std::string::npos) end = APath.size();
    if (end > start) {
      char* part = curl_easy_escape(ACurl, APath.data() + start, static_cast<int>(end - start));
      if (!result.empty() || APath.front() == '/') result += "/";
      result += part ? part : "";
      curl_free(part);
    }
    start = end + 1;
  }
  return result;
}

std::string JoinPath(const std::string& ABase, const std::string& AName) {
  if (!AName.empty() && AName.front() == '/') return AName;
  if (ABase.empty() || ABase.back() == '/') return ABase + AName;
  return ABase + "/" + AName;
}

}  // namespace

struct TFtpClient::TImpl {
  TFtpClient* Owner = nullptr;
  CURL* Curl = nullptr;
  TFtpSettings Settings;
  bool IsConnected = false;
  std::string Dir;
  TFtpFailure Failure = TFtpFailure::None;
  std::string Error;
  // Connected without a user name: the server was reached, but without a
  // login it grants nothing, so no request is sent to it.
  bool LoggedIn = false;
  // While a failed upload's leftover is removed, a cancel must not stop that.
  bool IgnoreCancel = false;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};

  ~TImpl() { Close(); }

  void Close() {
    // The cleanup sends QUIT on the open control connection.
    if (Curl) curl_easy_cleanup(Curl);
    Curl = nullptr;
    IsConnected = false;
    LoggedIn = false;
  }

  static int OnXfer(void* AImpl, curl_off_t, curl_off_t ADownNow, curl_off_t, curl_off_t AUpNow) {
    auto* self = static_cast<TImpl*>(AImpl);
    if (!self->Owner->OnProgress) return 0;
    const bool goOn = self->Owner->OnProgress(static_cast<std::int64_t>(ADownNow + AUpNow));
    return goOn || self->IgnoreCancel ? 0 : 1;
  }

  void OpenHandle() {
    InitCurlOnce();
    Curl = curl_easy_init();
    curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, ErrorBuffer);
    curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT_MS, Settings.ConnectTimeoutMs);
    curl_easy_setopt(Curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, (Settings.ReadTimeoutMs + 999) / 1000);
    // A data connection that stalls for the read time-out ends the transfer.
    curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(Curl, CURLOPT_LOW_SPEED_TIME, (Settings.ReadTimeoutMs + 999) / 1000);
    curl_easy_setopt(Curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(Curl, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(Curl, CURLOPT_XFERINFOFUNCTION, &TImpl::OnXfer);
    curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(Curl, CURLOPT_USERNAME, Settings.User.c_str());
    curl_easy_setopt(Curl, CURLOPT_PASSWORD, Settings.Password.c_str());
    if (Settings.ExplicitTls) {
      curl_easy_setopt(Curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
      curl_easy_setopt(Curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
      // Under TLS 1.3 this libcurl can end an upload's data connection while
      // the server still reads its last records; the server then takes the
      // stream for broken, answers 426 and keeps a cut file. Held at TLS 1.2
      // the close is one both sides agree on, and every upload completes.
      curl_easy_setopt(Curl, CURLOPT_SSLVERSION,
                       static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
      curl_easy_setopt(Curl, CURLOPT_SSL_VERIFYPEER, 0L);
      curl_easy_setopt(Curl, CURLOPT_SSL_VERIFYHOST, 0L);
    }
  }

  // Every request runs on the same handle, so the connection is reused.
  // The first segment starts with an escaped "/", which makes the path
  // absolute instead of relative to the login folder.
  std::string Url(const std::string& APath) const {
    const std::string escaped = EscapedPath(Curl, APath);
    if (escaped.size() <= 1) return "ftp://" + Settings.Host + "/";
    return "ftp://" + Settings.Host + "/%2F" + escaped.substr(1);
  }

  void ResetRequest() {
    curl_easy_setopt(Curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(Curl, CURLOPT_UPLOAD, 0L);
    curl_easy_setopt(Curl, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(Curl, CURLOPT_READDATA, nullptr);
    curl_easy_setopt(Curl, CURLOPT_WRITEDATA, nullptr);
    curl_easy_setopt(Curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(-1));
    ErrorBuffer[0] = 0;
  }

  bool Perform() {
    const CURLcode code = curl_easy_perform(Curl);
    Failure = FailureOf(code);
    Error = code == CURLE_OK ? "" : (ErrorBuffer[0] ? ErrorBuffer : curl_easy_strerror(code));
    return code == CURLE_OK;
  }

  // Bytes of the last transfer that went out: only then had the server
  // accepted the STOR and opened a file that may now be cut.
  bool SentAnyBytes() const {
    curl_off_t sent = 0;
    return curl_easy_getinfo(Curl, CURLINFO_SIZE_UPLOAD_T, &sent) == CURLE_OK && sent > 0;
  }

  bool NotLoggedIn() { return Fail(TFtpFailure::ServerReply, "not logged in: no user name"); }

  bool Fail(TFtpFailure AFailure, std::string AError) {
    Failure = AFailure;
    Error = std::move(AError);
    return false;
  }

  // A request that moves no data; ADirPath "" is the login folder.
  bool Command(const std::string& ADirPath, curl_slist* AQuote) {
    ResetRequest();
    curl_easy_setopt(Curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(Curl, CURLOPT_QUOTE, AQuote);
    std::string url = Url(ADirPath);
    if (url.back() != '/') url += "/";
    curl_easy_setopt(Curl, CURLOPT_URL, url.c_str());
    const bool ok = Perform();
    curl_easy_setopt(Curl, CURLOPT_QUOTE, nullptr);
    return ok;
  }

  // After a failed upload: deletes what the server kept of the file. The
  // upload's own failure stays the one reported; this one is only logged.
  void RemovePartialFile(const std::string& ARemotePath) {
    const TFtpFailure failure = Failure;
    const std::string error = Error;
    curl_slist* quote = curl_slist_append(nullptr, ("DELE " + ARemotePath).c_str());
    bool removed = false;
    {
      const TFlagGuard uncancelled(IgnoreCancel, true);
      const TScopeExit freeQuote([quote] { curl_slist_free_all(quote); }, "TFtpClient::RemovePartialFile");
      removed = Command("", quote);
    }
    if (!removed)
      LogWrite(TLogLevel::Warning, "TFtpClient::Store", "Teildatei auf dem Server nicht geloescht: " + ARemotePath,
               Error);
    Failure = failure;
    Error = error;
  }

  bool ProbeGreeting();
};

namespace {

struct TSocket {
  int Fd = -1;
  ~TSocket() {
    if (Fd >= 0) ::close(Fd);
  }
};

// Waits for AEvents on the socket; false on a time-out or an error.
bool WaitFor(int AFd, short AEvents, long ATimeoutMs) {
  pollfd entry{AFd, AEvents, 0};
  int ready;
  do ready = ::poll(&entry, 1, static_cast<int>(ATimeoutMs));
  while (ready < 0 && errno == EINTR);
  return ready == 1 && (entry.revents & AEvents) != 0;
}

bool ConnectWithin(TSocket& ASocket, const addrinfo& AAddress, long ATimeoutMs) {
  ASocket.Fd = ::socket(AAddress.ai_family, AAddress.ai_socktype | SOCK_NONBLOCK, AAddress.ai_protocol);
  if (ASocket.Fd < 0) return false;
  if (::connect(ASocket.Fd, AAddress.ai_addr, AAddress.ai_addrlen) != 0 && errno != EINPROGRESS) return false;
  if (!WaitFor(ASocket.Fd, POLLOUT, ATimeoutMs)) return false;
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(ASocket.Fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

// The last line of the server's greeting ("220 ..."), empty when none came
// within the time-out. A greeting of several lines ends with the line whose
// code is followed by a blank.
std::string ReadGreeting(int AFd, long ATimeoutMs) {
  std::string received;
  while (received.size() < 4096 && WaitFor(AFd, POLLIN, ATimeoutMs)) {
    char buffer[512];
    const ssize_t n = ::recv(AFd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    received.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t start = 0, end; (end = received.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = received.substr(start, end - start);
      if (line.size() >= 4 && line[3] == ' ') return line;
    }
  }
  return {};
}

}  // namespace

// Connects without a login: the host is reached and greets, then the
// connection ends with QUIT. A user name left empty means no login at all,
// never a login under a name the user did not give.
bool TFtpClient::TImpl::ProbeGreeting() {
  std::string host = Settings.Host, port = "21";
  const std::size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(':') == colon) {
    port = host.substr(colon + 1);
    host.erase(colon);
  }
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* addresses = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &addresses) != 0)
    return Fail(TFtpFailure::Socket, "cannot resolve " + host);
  TSocket socket;
  for (addrinfo* at = addresses; at && socket.Fd < 0; at = at->ai_next) {
    if (ConnectWithin(socket, *at, Settings.ConnectTimeoutMs)) break;
    if (socket.Fd >= 0) ::close(socket.Fd);
    socket.Fd = -1;
  }
  ::freeaddrinfo(addresses);
  if (socket.Fd < 0) return Fail(TFtpFailure::Socket, "cannot connect to " + Settings.Host);
  const std::string greeting = ReadGreeting(socket.Fd, Settings.ReadTimeoutMs);
  if (greeting.empty()) return Fail(TFtpFailure::Socket, "no greeting from " + Settings.Host);
  if (greeting[0] != '2') return Fail(TFtpFailure::ServerReply, greeting);
  // The server closes its side on QUIT anyway; a lost QUIT changes nothing.
  (void)::send(socket.Fd, "QUIT\r\n", 6, MSG_NOSIGNAL);
  return true;
}

TFtpClient::TFtpClient() : F(std::make_unique<TImpl>()) { F->Owner = this; }

TFtpClient::~TFtpClient() = default;

bool TFtpClient::Connect(const TFtpSettings& ASettings) {
  F->Close();
  F->Settings = ASettings;
  F->Failure = TFtpFailure::None;
  F->Error.clear();
  if (ASettings.User.empty()) {
    F->IsConnected = F->ProbeGreeting();
    F->Dir = "/";
    return F->IsConnected;
  }
  F->OpenHandle();
  if (!F->Command("", nullptr)) {
    F->Close();
    return false;
  }
  char* entry = nullptr;
  curl_easy_getinfo(F->Curl, CURLINFO_FTP_ENTRY_PATH, &entry);
  F->Dir = entry && *entry == '/' ? entry : "/";
  F->IsConnected = true;
  F->LoggedIn = true;
  return true;
}

bool TFtpClient::Connected() const { return F->IsConnected; }

bool TFtpClient::ChangeDir(const std::string& ADir) {
  if (!F->IsConnected) return F->Fail(TFtpFailure::Other, "not connected");
  if (!F->LoggedIn) return F->NotLoggedIn();
  const std::string target = JoinPath(F->Dir, ADir);
  if (!F->Command(target, nullptr)) return false;
  F->Dir = target;
  return true;
}

bool TFtpClient::MakeDir(const std::string& ADir) {
  if (!F->IsConnected) return F->Fail(TFtpFailure::Other, "not connected");
  if (!F->LoggedIn) return F->NotLoggedIn();
  // Each missing level is made on the way; a level that exists already
  // refuses its MKD, which the leading "*" lets pass. The last one counts.
  const std::string target = JoinPath(F->Dir, ADir);
  curl_slist* quote = nullptr;
  for (std::size_t slash = target.find('/', 1); slash != std::string::npos; slash = target.find('/', slash + 1))
    quote = curl_slist_append(quote, ("*MKD " + target.substr(0, slash)).c_str());
  quote = curl_slist_append(quote, ("MKD " + target).c_str());
  const bool ok = F->Command("", quote);
  curl_slist_free_all(quote);
  return ok;
}

namespace {

struct TFileCloser {
  void operator()(std::FILE* AFile) const { std::fclose(AFile); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileCloser>;

std::int64_t FileSize(std::FILE* AFile) {
  if (std::fseek(AFile, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(AFile);
  std::rewind(AFile);
  return size;
}

}  // namespace

bool TFtpClient::Store(const std::string& ALocalFile, const std::string& ARemoteName) {
  if (!F->IsConnected) return F->Fail(TFtpFailure::Other, "not connected");
  if (!F->LoggedIn) return F->NotLoggedIn();
  TFilePtr file(std::fopen(ALocalFile.c_str(), "rb"));
  if (!file) return F->Fail(TFtpFailure::Local, "cannot open " + ALocalFile);
  const std::int64_t size = FileSize(file.get());
  const std::string remotePath = JoinPath(F->Dir, ARemoteName);
  F->ResetRequest();
  curl_easy_setopt(F->Curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(F->Curl, CURLOPT_READDATA, file.get());
  curl_easy_setopt(F->Curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(F->Curl, CURLOPT_URL, F->Url(remotePath).c_str());
  if (OnTransferBegin) OnTransferBegin(size);
  const bool ok = F->Perform();
  if (!ok && F->SentAnyBytes()) F->RemovePartialFile(remotePath);
  if (OnTransferEnd) OnTransferEnd();
  return ok;
}

bool TFtpClient::Fetch(const std::string& ARemoteName, const std::string& ALocalFile) {
  if (!F->IsConnected) return F->Fail(TFtpFailure::Other, "not connected");
  if (!F->LoggedIn) return F->NotLoggedIn();
  const std::string partFile = ALocalFile + ".part";
  TFilePtr file(std::fopen(partFile.c_str(), "wb"));
  if (!file) return F->Fail(TFtpFailure::Local, "cannot write " + partFile);
  F->ResetRequest();
  curl_easy_setopt(F->Curl, CURLOPT_WRITEDATA, file.get());
  curl_easy_setopt(F->Curl, CURLOPT_URL, F->Url(JoinPath(F->Dir, ARemoteName)).c_str());
  if (OnTransferBegin) OnTransferBegin(-1);
  bool ok = F->Perform();
  if (OnTransferEnd) OnTransferEnd();
  ok = std::fclose(file.release()) == 0 && ok;
  if (ok && std::rename(partFile.c_str(), ALocalFile.c_str()) != 0)
    ok = F->Fail(TFtpFailure::Local, "cannot replace " + ALocalFile);
  if (!ok) std::remove(partFile.c_str());
  return ok;
}

void TFtpClient::Disconnect() { F->Close(); }

TFtpFailure TFtpClient::LastFailure() const { return F->Failure; }

const std::string& TFtpClient::LastError() const { return F->Error; }

const std::string& TFtpClient::CurrentDir() const { return F->Dir; }
