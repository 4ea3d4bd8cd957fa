/*
 * Lists serial devices from the /dev entries, describes them from sysfs, and finds changes by
 * comparing successive lists. Scan and Find gather names and pass them to Describe, which fills
 * one record. The watcher runs Scan from Poll or from its own thread, lets Changes compare the
 * names with FKnown under FStateLock, and hands the differences to Deliver. Deliver calls the
 * handlers at once or posts them with a weak token that expires with the watcher.
 */
#include "platform/serial/SerialDevices.h"

#include "platform/serial/MainThreadDispatcher.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

namespace fs = std::filesystem;

namespace {

// Returns the first line without trailing blanks, or an empty string when the attribute is absent
// or unreadable. Describe relies on that to tell directories with an idVendor from those without.
std::string ReadAttr(const fs::path& Dir, const char* Name) {
  std::ifstream in(Dir / Name);
  std::string line;
  if (!in || !std::getline(in, line)) return {};
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
    line.pop_back();
  return line;
}

std::string UpperHex(std::string Text) {
  for (char& c : Text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

// ttyUSB2 before ttyUSB10: compare the prefix, then the trailing number.
bool NaturalLess(const std::string& A, const std::string& B) {
  auto split = [](const std::string& s) {
    size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    // A name without trailing digits gets -1 and so sorts before the same prefix with a number.
    // ttyUSB2 and ttyUSB10 become (ttyUSB, 2) and (ttyUSB, 10), which compare by number.
    long n = i < s.size() ? std::stol(s.substr(i)) : -1;
    return std::make_pair(s.substr(0, i), n);
  };
  return split(A) < split(B);
}

bool IsCharDevice(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

std::string KernelRelease() {
  struct utsname u {};
  return ::uname(&u) == 0 ? std::string(u.release) : std::string();
}

// A missing or unreadable directory gives an empty list instead of an exception. Directory order
// is unspecified, so Scan sorts the result.
std::vector<std::string> MatchingEntries(const fs::path& Dir, const std::string& Prefix) {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(Dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (Prefix.empty() || name.rfind(Prefix, 0) == 0) names.push_back(name);
  }
  return names;
}

}  // namespace

TSerialDeviceScanner::TSerialDeviceScanner(std::string Root) : FRoot(std::move(Root)) {}

TSerialDeviceScanner::TSerialDeviceScanner(std::string Root, std::vector<std::string> ListedPaths)
    : FRoot(std::move(Root)), FListedPaths(std::move(ListedPaths)) {}

TDeviceInfo TSerialDeviceScanner::Describe(const std::string& DevPath,
                                           const std::string& KernelName) const {
  TDeviceInfo info;
  info.DeviceName = DevPath;
  info.Device = KernelName;
  info.PhysicalName = "/dev/" + KernelName;
  info.DriverProvider = "Linux";
  info.DriverVersion = KernelRelease();

  std::error_code ec;
  fs::path devLink = fs::path(FRoot + "/sys/class/tty") / KernelName / "device";
  // The device entry is a symbolic link into the device tree. It is resolved first so that
  // parent_path below climbs the real hardware hierarchy, not the class directory. If it does not
  // resolve, as for a pseudo-terminal, the hardware fields stay empty.
  fs::path dev = fs::canonical(devLink, ec);
  if (!ec) {
    fs::path driver = fs::canonical(dev / "driver", ec);
    if (!ec) info.Driver = driver.filename().string();
    info.Service = info.Driver;
    info.EnumeratorName = "TTY";
    // Walk up to the USB device that carries the vendor and product ids.
    fs::path sysRoot = fs::canonical(FRoot + "/sys", ec);
    // The walk ends at the resolved sys directory, which keeps it inside a fake tree; should that
    // path not resolve, the file system root ends it.
    for (fs::path p = dev; !p.empty() && p != p.root_path() && p != sysRoot; p = p.parent_path()) {
      std::string vid = ReadAttr(p, "idVendor");
      if (vid.empty()) continue;
      std::string pid = ReadAttr(p, "idProduct");
      std::string serial = ReadAttr(p, "serial");
      info.EnumeratorName = "USB";
      info.Manufacturer = ReadAttr(p, "manufacturer");
      info.ReportedDescription = ReadAttr(p, "product");
      info.Location = p.filename().string();
      // Without a serial number the USB directory name takes its place: ids 10c4 and 800a in
      // directory 1-2 give USB\VID_10C4&PID_800A\1-2.
      info.Instance = "USB\\VID_" + UpperHex(vid) + "&PID_" + UpperHex(pid) + "\\" +
                      (serial.empty() ? info.Location : serial);
      break;
    }
  }
  info.Description = !info.ReportedDescription.empty() ? info.ReportedDescription
                                                       : std::string("Serial Device");
  info.FriendlyName = info.Description + " (" + KernelName + ")";
  return info;
}

std::vector<TDeviceInfo> TSerialDeviceScanner::Scan() const {
  std::vector<TDeviceInfo> result;
  const fs::path devDir = FRoot + "/dev";
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    auto names = MatchingEntries(devDir, prefix);
    std::sort(names.begin(), names.end(), NaturalLess);
    for (const auto& name : names)
      result.push_back(Describe("/dev/" + name, name));
  }
  const fs::path byId = devDir / "serial" / "by-id";
  auto links = MatchingEntries(byId, "");
  std::sort(links.begin(), links.end());
  for (const auto& link : links) {
    std::error_code ec;
    fs::path target = fs::read_symlink(byId / link, ec);
    // A link to ../../ttyUSB0 yields ttyUSB0, the name sysfs knows. The adapter thus appears again
    // under its by-id path, with the same Device but another DeviceName.
    std::string kernelName = ec ? link : target.filename().string();
    result.push_back(Describe("/dev/serial/by-id/" + link, kernelName));
  }
  for (const auto& path : FListedPaths)
    if (IsCharDevice(FRoot + path)) result.push_back(Describe(path, fs::path(path).filename().string()));
  return result;
}

// Listed names are tried first, then any path to a character device, links followed. Info is left
// untouched when the result is false.
bool TSerialDeviceScanner::Find(const std::string& Name, TDeviceInfo& Info) const {
  if (Name.empty()) return false;
  for (auto& info : Scan()) {
    if (info.DeviceName == Name) {
      Info = std::move(info);
      return true;
    }
  }
  const std::string path = FRoot + Name;
  if (!IsCharDevice(path)) return false;
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  Info = Describe(Name, ec ? fs::path(Name).filename().string() : real.filename().string());
  if (!ec) Info.PhysicalName = real.string();
  return true;
}

// ---------------------------------------------------------------------------

TSerialDeviceWatcher::TSerialDeviceWatcher(TSerialDeviceScanner Scanner,
                                           TMainThreadDispatcher* Dispatcher)
    : FScanner(std::move(Scanner)),
      FDispatcher(Dispatcher),
      FAlive(std::make_shared<TSerialDeviceWatcher*>(this)) {}

// Stop joins the thread before the token goes, so no new function can be posted by it afterwards.
// Functions still queued then find the token expired and do nothing.
TSerialDeviceWatcher::~TSerialDeviceWatcher() {
  Stop();
  FAlive.reset();
}

// Returns the names that arrived and appends the vanished ones to Gone. With A, B known and B, C
// present, C is returned and A goes to Gone. The scan runs before the lock is taken; comparing and
// replacing FKnown happens under it, since Poll and the thread may both come here.
std::vector<std::string> TSerialDeviceWatcher::Changes(std::vector<std::string>& Gone) {
  std::vector<std::string> now;
  for (const auto& info : FScanner.Scan()) now.push_back(info.DeviceName);
  std::lock_guard<std::mutex> guard(FStateLock);
  std::vector<std::string> arrived;
  if (FPrimed) {
    std::set<std::string> before(FKnown.begin(), FKnown.end());
    std::set<std::string> after(now.begin(), now.end());
    for (const auto& n : now)
      if (!before.count(n)) arrived.push_back(n);
    for (const auto& n : FKnown)
      if (!after.count(n)) Gone.push_back(n);
  }
  FKnown = std::move(now);
  FPrimed = true;
  return arrived;
}

// Removals are reported before arrivals. A posted function holds its own copy of the name, because
// the lists are gone when it runs, and looks up the handler only then.
void TSerialDeviceWatcher::Deliver(const std::vector<std::string>& Arrived,
                                   const std::vector<std::string>& Gone, bool ViaDispatcher) {
  for (const auto& name : Gone) {
    if (!ViaDispatcher) {
      if (OnDeviceRemoved) OnDeviceRemoved(name);
      continue;
    }
    std::weak_ptr<TSerialDeviceWatcher*> alive = FAlive;
    FDispatcher->Post([alive, name] {
      if (auto self = alive.lock())
        if ((*self)->OnDeviceRemoved) (*self)->OnDeviceRemoved(name);
    });
  }
  for (const auto& name : Arrived) {
    if (!ViaDispatcher) {
      if (OnDeviceArrival) OnDeviceArrival(name);
      continue;
    }
    std::weak_ptr<TSerialDeviceWatcher*> alive = FAlive;
    FDispatcher->Post([alive, name] {
      if (auto self = alive.lock())
        if ((*self)->OnDeviceArrival) (*self)->OnDeviceArrival(name);
    });
  }
}

void TSerialDeviceWatcher::Poll() {
  std::vector<std::string> gone;
  auto arrived = Changes(gone);
  Deliver(arrived, gone, false);
}

void TSerialDeviceWatcher::Start(int IntervalMs) {
  // A running thread must be joined before FThread is assigned again, since assigning to a
  // joinable std::thread terminates the program. FStopping may be cleared only after that join, or
  // the old thread could miss its stop.
  Stop();
  {
    std::lock_guard<std::mutex> guard(FStopLock);
    FStopping = false;
  }
  std::vector<std::string> none;
  Changes(none);  // learn the current list so that only later changes are reported
  FThread = std::thread([this, IntervalMs] {
    std::unique_lock<std::mutex> guard(FStopLock);
    while (!FStopSignal.wait_for(guard, std::chrono::milliseconds(IntervalMs),
                                 [this] { return FStopping; })) {
      // The lock is released during the scan and delivery so that Stop can set the flag meanwhile;
      // the wait then sees it without sleeping another interval.
      guard.unlock();
      std::vector<std::string> gone;
      auto arrived = Changes(gone);
      Deliver(arrived, gone, FDispatcher != nullptr);
      guard.lock();
    }
  });
}

void TSerialDeviceWatcher::Stop() {
  {
    // Setting the flag under the lock keeps the signal from falling between the thread's check of
    // the flag and its sleep. Stop may still wait for a scan in progress.
    std::lock_guard<std::mutex> guard(FStopLock);
    FStopping = true;
  }
  FStopSignal.notify_all();
  if (FThread.joinable()) FThread.join();
}
