// The online check reads the default routes from /proc/net/route and
// /proc/net/ipv6_route, and each interface's state from /sys/class/net.
#include "foundation/AllgemeinNetwork.h"

#include <algorithm>
#include <charconv>
#include <sstream>
#include <string_view>

#include "foundation/AllgemeinFiles.h"
#include "platform/rtl/SysUtils.h"

namespace {

constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> lines;
  std::istringstream in(AText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A field that is no hex number (a damaged or foreign line) carries no
// flags. The flags file of an interface writes them with a "0x" prefix.
unsigned HexValue(std::string_view AText) {
  if (AText.size() > 2 && AText[0] == '0' && (AText[1] == 'x' || AText[1] == 'X')) AText.remove_prefix(2);
  unsigned long value = 0;
  const std::from_chars_result read = std::from_chars(AText.data(), AText.data() + AText.size(), value, 16);
  return read.ec == std::errc() ? static_cast<unsigned>(value) : 0;
}

void AddUnique(std::vector<std::string>& AList, const std::string& AName) {
  if (AName != "lo" && std::find(AList.begin(), AList.end(), AName) == AList.end())
    AList.push_back(AName);
}

// Administratively up (flags) and with a working link (operational state;
// "unknown" is what drivers without link detection, such as tunnels, give).
bool InterfaceIsUp(const std::string& AName) {
  const std::string base = "/sys/class/net/" + AName + "/";
  const unsigned flags = HexValue(Trim(ReadWholeFile((base + "flags").c_str())));
  const std::string state = Trim(ReadWholeFile((base + "operstate").c_str()));
  return (flags & 0x1) != 0 && (state == "up" || state == "unknown");
}

}  // namespace

std::vector<std::string> DefaultRouteInterfaces(const std::string& AIPv4Routes,
                                                const std::string& AIPv6Routes) {
  std::vector<std::string> result;
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
  for (const std::string& line : Lines(AIPv4Routes)) {
    std::istringstream f(line);
    std::string iface, dest, gateway, flags, refCnt, use, metric, mask;
    if (!(f >> iface >> dest >> gateway >> flags >> refCnt >> use >> metric >> mask)) continue;
    if (dest == "00000000" && mask == "00000000" && (HexValue(flags) & kRouteUp) &&
        !(HexValue(flags) & kRouteReject))
      AddUnique(result, iface);
  }
  // Destination PrefixLen Source SourcePrefixLen NextHop Metric RefCnt Use Flags Device
  for (const std::string& line : Lines(AIPv6Routes)) {
    std::istringstream f(line);
    std::string dest, prefix, source, sourcePrefix, nextHop, metric, refCnt, use, flags, device;
    if (!(f >> dest >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCnt >> use >> flags >>
          device))
      continue;
    if (dest == std::string(32, '0') && prefix == "00" && (HexValue(flags) & kRouteUp) &&
        !(HexValue(flags) & kRouteReject))
      AddUnique(result, device);
  }
  return result;
}

bool IsInternetConnected() {
  const std::vector<std::string> interfaces =
      DefaultRouteInterfaces(ReadWholeFile("/proc/net/route"), ReadWholeFile("/proc/net/ipv6_route"));
  return std::any_of(interfaces.begin(), interfaces.end(), InterfaceIsUp);
}
