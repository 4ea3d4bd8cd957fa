// A private world for configuration and translator tests: a temporary
// home folder, application-data folder and executable folder, the product
// globals set, and everything restored when the test ends.
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "foundation/AppCfg.h"
#include "tests/support/TempFolder.h"

namespace cfgtest {

namespace fs = std::filesystem;

inline unsigned FileMode(const std::string& AFileName) {
  struct stat st {};
  return ::stat(AFileName.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Sets an environment variable for the lifetime of the object.
class TEnvVar {
public:
  TEnvVar(const char* AName, const std::string& AValue) : FName(AName) {
    if (const char* old = std::getenv(AName)) FOld = old;
    ::setenv(AName, AValue.c_str(), 1);
  }
  ~TEnvVar() {
    if (FOld)
      ::setenv(FName, FOld->c_str(), 1);
    else
      ::unsetenv(FName);
  }
  TEnvVar(const TEnvVar&) = delete;
  TEnvVar& operator=(const TEnvVar&) = delete;

private:
  const char* FName;
  std::optional<std::string> FOld;
};

class TCfgTestEnv {
  // First member: made before every path below and removed after the rest.
  TTempFolder FFolder;

public:
  TCfgTestEnv()
      : Base(OpenedToOthers(FFolder)),
        Home(Base + "home/"),
        AppData(Base + "xdg/"),
        BinVerz(Base + "bin/"),
        ExeName(BinVerz + "stelvar"),
        FHome("HOME", Home),
        FXdg("XDG_CONFIG_HOME", AppData),
        FAppName(AppName),
        FAppPrefix(AppPrefix) {
    fs::create_directories(Home);
    fs::create_directories(BinVerz);
    SetAppExeName(ExeName);
    AppName = "Stelvar";
    AppPrefix = "VX";
  }
  ~TCfgTestEnv() {
    AppCfg.reset();
    SetAppExeName("");
    AppName = FAppName;
    AppPrefix = FAppPrefix;
  }
  TCfgTestEnv(const TCfgTestEnv&) = delete;
  TCfgTestEnv& operator=(const TCfgTestEnv&) = delete;

  std::string PathIniName() const { return AppData + "Orvanta_V12/Stelvar/Path.ini"; }
  std::string DefaultSettings() const { return Home + "OrvantaV12/Stelvar/"; }

  const std::string Base;
  const std::string Home;
  const std::string AppData;
  const std::string BinVerz;
  const std::string ExeName;

private:
  // Open to other users, so that a test may drop root's rights.
  static std::string OpenedToOthers(const TTempFolder& AFolder) {
    AFolder.OpenToOtherUsers();
    return AFolder.Path();
  }

  TEnvVar FHome;
  TEnvVar FXdg;
  const std::string FAppName;
  const std::string FAppPrefix;
};

// Runs ACheck without the power to ignore file permissions: as the
// unprivileged user "nobody" in a child process when the tests run as
// root, in this process otherwise. AOwnedTree is handed to that user first.
inline bool RunUnprivileged(const std::string& AOwnedTree, const std::function<bool()>& ACheck) {
  if (::geteuid() != 0) return ACheck();
  constexpr uid_t nobody = 65534;
  std::error_code ec;
  ::chown(AOwnedTree.c_str(), nobody, nobody);
  for (auto& entry : fs::recursive_directory_iterator(AOwnedTree, ec))
    ::lchown(entry.path().c_str(), nobody, nobody);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
    ::_exit(ACheck() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace cfgtest
