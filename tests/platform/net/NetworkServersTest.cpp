// The receiver pick list from DNS-SD: the names it keeps, and that it comes
// back (empty) when no Avahi daemon answers instead of waiting for one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/net/NetworkServers.h"

namespace network_servers_test {

namespace {

bool AvahiDaemonSocketExists() {
  struct stat info {};
  return stat("/run/avahi-daemon/socket", &info) == 0 || stat("/var/run/avahi-daemon/socket", &info) == 0;
}

TEST(NetworkServers, HostNamesLoseTheirDomain) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"pc7.local", "pc7"}, {"pc7.local.", "pc7"}, {"pc7", "pc7"}, {"Zentrale.lan.example", "Zentrale"},
      {"", ""},             {".local", ""},
  };
  for (const auto& [host, name] : cases) EXPECT_EQ(ServerNameFromHost(host), name) << host;
}

TEST(NetworkServers, EachComputerIsListedOnceInTheOrderItAnswered) {
  std::vector<std::string> list;
  for (const char* host : {"pc7.local", "Zentrale.local", "PC7.local", "pc7", "", ".local", "zentrale.local."})
    AddServerName(list, host);
  EXPECT_EQ(list, (std::vector<std::string>{"pc7", "Zentrale"}));
}

TEST(NetworkServers, WithoutTheDaemonTheListIsEmpty) {
  if (AvahiDaemonSocketExists()) GTEST_SKIP() << "an Avahi daemon runs here; its answers are not predictable";
  // Returning at all is the point: the window asks this on a button click.
  EXPECT_TRUE(EnumNetworkServers().empty());
}

TEST(NetworkServers, WithTheDaemonNamesAreBareAndUnique) {
  if (!AvahiDaemonSocketExists())
    GTEST_SKIP() << "no avahi-daemon runs on this machine (it needs the system D-Bus), so no host can announce itself";
  const std::vector<std::string> names = EnumNetworkServers();
  std::vector<std::string> again;
  for (const std::string& name : names) {
    EXPECT_EQ(name.find('.'), std::string::npos) << name;
    EXPECT_FALSE(name.empty());
    AddServerName(again, name);
  }
  EXPECT_EQ(again, names);
}

}  // namespace

}  // namespace network_servers_test
