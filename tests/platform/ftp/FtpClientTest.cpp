// The FTP client against a stock vsftpd that each test starts on
// 127.0.0.1 with a configuration of its own: uploads over plain and
// explicit TLS connections, the clean-up after a failed upload, and a
// connection without a user name. Where vsftpd cannot run, the tests say
// why and skip.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/ftp/FtpClient.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempFolder.h"

namespace ftp_client_test {

namespace {

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";

// A port nothing listens on right now, as the system hands it out.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

bool Accepts(int APort) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(APort));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Bytes of every value, longer than the 114,688 bytes at which cut uploads
// used to end.
std::string TestBytes(std::size_t ASize) {
  std::string bytes(ASize, '\0');
  for (std::size_t i = 0; i < ASize; ++i) bytes[i] = static_cast<char>((i * 7919 + i / 251) & 0xFF);
  return bytes;
}

// vsftpd serving an anonymous upload folder "incoming" (the anonymous root
// itself must not be writable), with its protocol log in the temp folder.
class TVsftpd {
public:
  ~TVsftpd() { Stop(); }

  // Empty when the server runs, else why it cannot.
  std::string Start(const TTempFolder& AFolder, bool ATls, const std::string& AExtraConfig = {}) {
    if (access(kVsftpd, X_OK) != 0) return "vsftpd is not installed (scripts/install-deps)";
    const passwd* ftpUser = getpwnam("ftp");
    if (!ftpUser) return "the system has no user \"ftp\" for anonymous uploads";
    Root = AFolder.File("anon");
    Log = AFolder.File("vsftpd.log");
    std::filesystem::create_directories(Root + "/incoming");
    std::filesystem::create_directories(AFolder.File("empty"));
    chmod(Root.c_str(), 0555);
    if (chown((Root + "/incoming").c_str(), ftpUser->pw_uid, ftpUser->pw_gid) != 0)
      return "cannot hand the upload folder to the user \"ftp\" (the tests run without root)";
    if (ATls && !MakeCertificate(AFolder)) return "openssl could not make a test certificate";
    Port = FreePort();
    const int pasv = FreePort();
    std::string config = "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(Port) +
                         "\nbackground=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\n"
                         "anon_upload_enable=YES\nanon_mkdir_write_enable=YES\nanon_other_write_enable=YES\n"
                         "no_anon_password=YES\nanon_root=" + Root + "\nsecure_chroot_dir=" +
                         AFolder.File("empty") + "\npasv_enable=YES\npasv_min_port=" + std::to_string(pasv) +
                         "\npasv_max_port=" + std::to_string(pasv + 9) +
                         "\nseccomp_sandbox=NO\nvsftpd_log_file=" + Log +
                         "\nxferlog_enable=YES\nlog_ftp_protocol=YES\n" + AExtraConfig;
    if (ATls)
      config += "ssl_enable=YES\nallow_anon_ssl=YES\nforce_anon_logins_ssl=YES\nforce_anon_data_ssl=YES\n"
                "rsa_cert_file=" + AFolder.File("cert.pem") + "\nrsa_private_key_file=" + AFolder.File("key.pem") +
                "\n";
    const std::string configFile = AFolder.File("vsftpd.conf");
    WriteTestFile(configFile, config);
    Pid = fork();
    if (Pid < 0) return "vsftpd could not be started";
    if (Pid == 0) {
      // A test program that dies (a broken pipe, a sanitizer's abort) takes
      // its server along instead of leaving it to listen on.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      execl(kVsftpd, kVsftpd, configFile.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100; ++i) {
      if (Accepts(Port)) return {};
      int status = 0;
      if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        return "vsftpd ended at once (cannot bind its port?)";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "vsftpd does not accept connections";
  }

  void Stop() {
    if (Pid <= 0) return;
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
    Pid = -1;
  }

  TFtpSettings Anonymous(bool ATls) const {
    TFtpSettings settings;
    settings.Host = "127.0.0.1:" + std::to_string(Port);
    settings.User = "anonymous";
    settings.Password = "test@example.org";
    settings.ExplicitTls = ATls;
    return settings;
  }
  // The server's protocol log: every command and reply.
  std::string Commands() const { return ReadTestFile(Log); }

  std::string Root;
  int Port = 0;

private:
  static bool MakeCertificate(const TTempFolder& AFolder) {
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -keyout '" +
                                AFolder.File("key.pem") + "' -out '" + AFolder.File("cert.pem") +
                                "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  pid_t Pid = -1;
  std::string Log;
};

class FtpClientVsftpd : public ::testing::TestWithParam<bool> {
protected:
  TTempFolder Folder;
  TVsftpd Server;
};

}  // namespace

TEST_P(FtpClientVsftpd, TwentyUploadsArriveWhole) {
  const bool tls = GetParam();
  const std::string why = Server.Start(Folder, tls);
  if (!why.empty()) GTEST_SKIP() << why;
  const std::string bytes = TestBytes(300000);
  WriteTestFile(Folder.File("Liste.pdf"), bytes);
  TFtpClient client;
  ASSERT_TRUE(client.Connect(Server.Anonymous(tls))) << client.LastError();
  ASSERT_TRUE(client.ChangeDir("incoming")) << client.LastError();
  for (int i = 1; i <= 20; ++i) {
    const std::string name = "Liste" + std::to_string(i) + ".pdf";
    EXPECT_TRUE(client.Store(Folder.File("Liste.pdf"), name)) << name << ": " << client.LastError();
    const std::string arrived = ReadTestFile(Server.Root + "/incoming/" + name);
    EXPECT_EQ(arrived.size(), bytes.size()) << name;
    EXPECT_TRUE(arrived == bytes) << name << " arrived with other bytes";
  }
  client.Disconnect();
  if (tls) { EXPECT_NE(Server.Commands().find("\"PROT P\""), std::string::npos); }
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, FtpClientVsftpd, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                           return std::string(AInfo.param ? "ExplicitTls" : "Plain");
                         });

// An upload cut off half-way (here by the caller's cancel) leaves nothing on
// the server; a server that refuses the clean-up gets it in the log, and the
// upload's own failure is the one reported.
struct TCutCase {
  const char* Name;
  const char* ExtraConfig;
  bool RemoteFileLeft;
};

class FtpClientCutUpload : public ::testing::TestWithParam<TCutCase> {
protected:
  TTempFolder Folder;
  TVsftpd Server;
};

TEST_P(FtpClientCutUpload, PartialFileIsDeletedOrTheFailureLogged) {
  const TCutCase& c = GetParam();
  const std::string why = Server.Start(Folder, false, c.ExtraConfig);
  if (!why.empty()) GTEST_SKIP() << why;
  WriteTestFile(Folder.File("gross.pdf"), TestBytes(16 * 1024 * 1024));
  TFtpClient client;
  ASSERT_TRUE(client.Connect(Server.Anonymous(false))) << client.LastError();
  ASSERT_TRUE(client.ChangeDir("incoming")) << client.LastError();
  client.OnProgress = [](std::int64_t ABytes) { return ABytes < 200000; };

  EXPECT_FALSE(client.Store(Folder.File("gross.pdf"), "gross.pdf"));

  EXPECT_EQ(client.LastFailure(), TFtpFailure::Cancelled);
  EXPECT_NE(Server.Commands().find("\"DELE /incoming/gross.pdf\""), std::string::npos);
  EXPECT_EQ(std::filesystem::exists(Server.Root + "/incoming/gross.pdf"), c.RemoteFileLeft);
  EXPECT_EQ(logwatch::Logged(TLogLevel::Warning, "Teildatei auf dem Server nicht geloescht: /incoming/gross.pdf"),
            c.RemoteFileLeft);
}

INSTANTIATE_TEST_SUITE_P(Servers, FtpClientCutUpload,
                         ::testing::Values(TCutCase{"DeleteAllowed", "", false},
                                           TCutCase{"DeleteRefused", "cmds_denied=DELE\n", true}),
                         [](const ::testing::TestParamInfo<TCutCase>& AInfo) { return std::string(AInfo.param.Name); });

// Without a user name the server is reached, but nothing logs in: no USER
// goes out, and nothing can be stored.
TEST(FtpClientNoUser, ReachesTheServerWithoutLoggingIn) {
  TTempFolder folder;
  TVsftpd server;
  const std::string why = server.Start(folder, false);
  if (!why.empty()) GTEST_SKIP() << why;
  WriteTestFile(folder.File("Liste.pdf"), "pdf");
  TFtpSettings settings = server.Anonymous(false);
  settings.User.clear();
  TFtpClient client;

  ASSERT_TRUE(client.Connect(settings)) << client.LastError();

  EXPECT_TRUE(client.Connected());
  EXPECT_FALSE(client.ChangeDir("incoming"));
  EXPECT_EQ(client.LastFailure(), TFtpFailure::ServerReply);
  EXPECT_FALSE(client.Store(folder.File("Liste.pdf"), "Liste.pdf"));
  EXPECT_EQ(client.LastFailure(), TFtpFailure::ServerReply);
  client.Disconnect();
  server.Stop();
  EXPECT_NE(server.Commands().find("CONNECT: Client \"127.0.0.1\""), std::string::npos);
  EXPECT_EQ(server.Commands().find("USER"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(server.Root + "/incoming"));
}

TEST(FtpClientNoUser, ClosedPortIsASocketFailure) {
  TFtpSettings settings;
  settings.Host = "127.0.0.1:" + std::to_string(FreePort());
  TFtpClient client;
  EXPECT_FALSE(client.Connect(settings));
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(client.LastFailure(), TFtpFailure::Socket);
}

}  // namespace ftp_client_test
