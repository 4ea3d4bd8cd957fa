// Starts the real program with an empty home folder and closes its window
// (with the boxes its start-up shows on a machine without station and
// receiver) through the termination signal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>
#include <iterator>
#include <thread>
#include <utility>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TempFolder.h"

namespace startup_test {

namespace fs = std::filesystem;

namespace {
// An empty home folder, named without the trailing "/" as HOME usually is.
fs::path HomeIn(const TTempFolder& AFolder) { return fs::path(AFolder.Path()).parent_path(); }

// The program under test; killed when a test ends before it did.
class Program {
public:
  explicit Program(const fs::path& home) : Pid(Start(home)) {}
  ~Program() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
  }
  // The exit status, or -1 when the program did not end within the limit.
  int Close(std::chrono::seconds limit);
  pid_t Pid;

private:
  static pid_t Start(const fs::path& home);
};

pid_t Program::Start(const fs::path& home) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::execl(STELVAR_EXE, STELVAR_EXE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

bool WaitFor(const fs::path& path, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Whether the process catches SIGTERM yet: the program turns it into an
// orderly close only once its main window runs, and a machine under load
// may take a while to get there after the settings folder exists.
bool CatchesTermSignal(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigCgt:", 0) != 0) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    return (caught >> (SIGTERM - 1)) & 1ULL;
  }
  return false;
}

bool WaitForTermHandler(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (CatchesTermSignal(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

int Program::Close(std::chrono::seconds limit) {
  ::kill(Pid, SIGTERM);
  const pid_t pid = std::exchange(Pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}
} // namespace

std::string ReadWhole(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool WaitForLogged(const fs::path& log, const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadWhole(log).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The signal closed the window as the operator would: its settings were
// written, and the log says why and that the program ended, once.
void ExpectClosedBySignal(const fs::path& settings) {
  const std::string windowIni = ReadWhole(settings / "Cfg" / "Report006040001.ini");
  EXPECT_NE(windowIni.find("[Server]"), std::string::npos) << windowIni;
  const std::string log = ReadWhole(settings / "Logs" / "Stelvar.log");
  EXPECT_NE(log.find("Signal " + std::to_string(SIGTERM) + " erhalten"), std::string::npos) << log;
  const auto ends = log.find("Ende von Stelvar");
  EXPECT_NE(ends, std::string::npos) << log;
  EXPECT_EQ(log.find("Ende von Stelvar", ends + 1), std::string::npos) << "the close ran twice:\n" << log;
}

void ExpectSettingsTree(const fs::path& settings) {
  for (const char* sub : {"Cfg", "Logs", "Report", "Backup"}) EXPECT_TRUE(fs::is_directory(settings / sub)) << sub;
  const fs::path ini = settings / "Cfg" / "stelvar.ini";
  ASSERT_TRUE(fs::exists(ini));
  // The program ini holds passwords.
  EXPECT_EQ(fs::status(ini).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
}

TEST(Startup, EmptyHomeGetsDefaultSettingsTreeAndIniAndClosesCleanly) {
  const TTempFolder folder;
  const fs::path home = HomeIn(folder);
  const fs::path settings = home / "OrvantaV12" / "Stelvar";
  Program program(home);
  ASSERT_GT(program.Pid, 0);

  ASSERT_TRUE(WaitFor(settings / "Backup", std::chrono::seconds(60))) << "settings folder tree not created";
  ASSERT_TRUE(WaitForTermHandler(program.Pid, std::chrono::seconds(60))) << "main window never came up";
  EXPECT_EQ(program.Close(std::chrono::seconds(60)), 0);
  ExpectSettingsTree(settings);
  // The first start made the punch log there.
  EXPECT_TRUE(fs::exists(settings / "PunchLog.dat"));
  ExpectClosedBySignal(settings);
}

// A damaged settings file is told in a box while the main window is still
// being made. A termination signal then (a shutdown, a service stop)
// closes the box and ends the program as at any other time.
TEST(Startup, ATermSignalWhileAStartUpBoxWaitsEndsTheProgramInOrder) {
  const TTempFolder folder;
  const fs::path home = HomeIn(folder);
  const fs::path settings = home / "OrvantaV12" / "Stelvar";
  fs::create_directories(settings / "Cfg");
  const fs::path ini = settings / "Cfg" / "stelvar.ini";
  std::ofstream(ini, std::ios::binary) << std::string("[Files]\r\nExport=/tmp/a\0b\r\n", 26);
  Program program(home);
  ASSERT_GT(program.Pid, 0);

  ASSERT_TRUE(WaitForLogged(settings / "Logs" / "Stelvar.log", "stelvar.ini", std::chrono::seconds(60)))
      << "the damaged settings file was never told";
  ASSERT_TRUE(WaitForTermHandler(program.Pid, std::chrono::seconds(60)))
      << "the program does not catch the signal while its start-up box waits";
  EXPECT_EQ(program.Close(std::chrono::seconds(60)), 0);
  ExpectClosedBySignal(settings);
  // The end saved the program's settings too: the damaged value is gone.
  EXPECT_EQ(ReadWhole(ini).find('\0'), std::string::npos);
}

TEST(Startup, PathIniNamesTheSettingsFolder) {
  const TTempFolder folder;
  const fs::path home = HomeIn(folder);
  const fs::path settings = home / "elsewhere" / "settings";
  const fs::path root = home / ".config" / "Orvanta_V12" / "Stelvar";
  fs::create_directories(root);
  std::ofstream(root / "Path.ini") << "[Paths]\r\nSettingsPath=" << settings.string() << "/\r\n";
  Program program(home);

  ASSERT_TRUE(WaitFor(settings / "Backup", std::chrono::seconds(60))) << "settings folder from Path.ini not used";
  ASSERT_TRUE(WaitForTermHandler(program.Pid, std::chrono::seconds(60))) << "main window never came up";
  EXPECT_EQ(program.Close(std::chrono::seconds(60)), 0);
  ExpectSettingsTree(settings);
  EXPECT_FALSE(fs::exists(home / "OrvantaV12" / "Stelvar" / "Cfg"));
}

}  // namespace startup_test
