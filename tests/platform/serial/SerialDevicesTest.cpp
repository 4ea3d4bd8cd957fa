// Device enumeration over a fake /dev and /sys tree, and the device watcher.
#include "platform/serial/SerialDevices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/serial/MainThreadDispatcher.h"
#include "platform/serial/SerialPort.h"
#include "tests/support/SIStationSimulator.h"
#include "tests/support/TempFolder.h"

namespace serial_devices_test {

namespace fs = std::filesystem;

namespace {

// Creates missing parent folders first. The text gets a line end, as sysfs attributes have, so the
// scanner must strip it to give the names expected below.
void WriteFile(const fs::path& Path, const std::string& Text) {
  fs::create_directories(Path.parent_path());
  std::ofstream(Path) << Text << "\n";
}

// A tree with a SPORTident USB adapter (ttyUSB0, with a by-id link), two
// plain adapters and an ACM device; ttyS0 exists but is no adapter.
class FakeDeviceTree : public ::testing::Test {
protected:
  TTempFolder Folder;
  // The folder path ends in a slash, and parent_path removes just that, so Root is the folder
  // itself and not the one above.
  const fs::path Root = fs::path(Folder.Path()).parent_path();

  void SetUp() override {
    // ttyUSB10 is there to tell numeric order from alphabetical order.
    for (const char* dev : {"ttyUSB0", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0"})
      WriteFile(Root / "dev" / dev, "");
    fs::create_directories(Root / "dev/serial/by-id");
    // The relative target is resolved from the link's own folder: two steps up from
    // dev/serial/by-id is dev.
    fs::create_symlink("../../ttyUSB0", Root / "dev/serial/by-id/usb-SPORTident_BSM8-if00-port0");

    // The attributes belong to the USB device, while the port folder lies two levels further down,
    // so the scanner has to climb from the port to find them.
    const fs::path usb = Root / "sys/devices/pci0000:00/usb1/1-1";
    WriteFile(usb / "idVendor", "10c4");
    WriteFile(usb / "idProduct", "800a");
    WriteFile(usb / "serial", "3d5a7c91");
    WriteFile(usb / "manufacturer", "Silicon Labs");
    WriteFile(usb / "product", "SPORTident USB to UART Bridge Controller");
    const fs::path port = usb / "1-1:1.0/ttyUSB0";
    fs::create_directories(port);
    fs::create_directories(Root / "sys/bus/usb-serial/drivers/cp210x");
    // The driver's name appears only as the last part of this link's target.
    fs::create_symlink(Root / "sys/bus/usb-serial/drivers/cp210x", port / "driver");
    fs::create_directories(Root / "sys/class/tty/ttyUSB0");
    // This link is the way from the tty name into the device tree. Only ttyUSB0 gets one, which
    // leaves the other adapters without details.
    fs::create_symlink(port, Root / "sys/class/tty/ttyUSB0/device");
  }
};

TEST_F(FakeDeviceTree, ListsAdaptersInNumericOrderThenStableLinks) {
  // Root stands in front of /dev and /sys when files are read, but the reported names come without
  // it.
  TSerialDeviceScanner scanner(Root.string());
  std::vector<std::string> names;
  for (const auto& info : scanner.Scan()) names.push_back(info.DeviceName);
  // Sorted as text, ttyUSB10 would come before ttyUSB2. USB adapters precede ACM devices and the
  // by-id links close the list; ttyS0 is absent.
  EXPECT_EQ(names, (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyUSB2", "/dev/ttyUSB10",
                                             "/dev/ttyACM0",
                                             "/dev/serial/by-id/usb-SPORTident_BSM8-if00-port0"}));
}

TEST_F(FakeDeviceTree, DescribesAUsbAdapterFromSysfs) {
  TSerialDeviceScanner scanner(Root.string());
  TDeviceInfo info;
  ASSERT_TRUE(scanner.Find("/dev/ttyUSB0", info));
  EXPECT_EQ(info.Device, "ttyUSB0");
  // Built from the vendor and product ids in capitals, followed by the serial number as it was
  // read.
  EXPECT_EQ(info.Instance, "USB\\VID_10C4&PID_800A\\3d5a7c91");
  EXPECT_EQ(info.Description, "SPORTident USB to UART Bridge Controller");
  EXPECT_EQ(info.Manufacturer, "Silicon Labs");
  EXPECT_EQ(info.Driver, "cp210x");
  EXPECT_EQ(info.EnumeratorName, "USB");
  // The name of the USB device's folder, which tells the port on the bus.
  EXPECT_EQ(info.Location, "1-1");
  EXPECT_EQ(info.FriendlyName, "SPORTident USB to UART Bridge Controller (ttyUSB0)");

  TDeviceInfo link;
  ASSERT_TRUE(scanner.Find("/dev/serial/by-id/usb-SPORTident_BSM8-if00-port0", link));
  // The link is followed to the real device, so both names give the same identity.
  EXPECT_EQ(link.Device, "ttyUSB0");
  EXPECT_EQ(link.Instance, info.Instance);

  // Without a sysfs entry the device is still found, with a general description and no instance.
  TDeviceInfo plain;
  ASSERT_TRUE(scanner.Find("/dev/ttyUSB2", plain));
  EXPECT_EQ(plain.Description, "Serial Device");
  EXPECT_EQ(plain.Instance, "");
}

TEST_F(FakeDeviceTree, UnknownPathsAndNonDevicesHaveNoInformation) {
  TSerialDeviceScanner scanner(Root.string());
  TDeviceInfo info;
  EXPECT_FALSE(scanner.Find("", info));
  EXPECT_FALSE(scanner.Find("/dev/ttyUSB7", info));
  EXPECT_FALSE(scanner.Find("/dev/ttyS0", info));  // a plain file in the fake tree
}

TEST(SerialDeviceScanner, AcceptsAnyCharacterDeviceSuchAsAPseudoTerminal) {
  TPseudoTerminal pty;
  TSerialDeviceScanner scanner;
  TDeviceInfo info;
  // Find is not limited to the names that Scan looks for; a pseudo-terminal is a character device,
  // and that is enough.
  ASSERT_TRUE(scanner.Find(pty.SlavePath(), info));
  EXPECT_EQ(info.DeviceName, pty.SlavePath());
  TSerialPort port;
  // The port answers the same question without having been opened.
  EXPECT_TRUE(port.DeviceInfo(pty.SlavePath(), info));
}

// The extra path is a link of the test's own to a pseudo-terminal: the
// terminal's own number may be handed to another test's terminal as soon as
// it is closed, the link's name to nobody.
TEST(SerialDeviceScanner, ListsExtraPathsOnlyWhileTheyExist) {
  TPseudoTerminal pty;
  TTempFolder folder;
  const std::string path = folder.Path() + "/station";
  std::filesystem::create_symlink(pty.SlavePath(), path);
  const TSerialDeviceScanner scanner("", {path, "/dev/nonexistent-tty"});
  // Scans afresh on each call, so the two lists show the state before and after the removal.
  auto names = [&] {
    std::vector<std::string> out;
    for (const TDeviceInfo& info : scanner.Scan()) out.push_back(info.DeviceName);
    return out;
  };
  const std::vector<std::string> listed = names();
  // Counts one path instead of comparing the whole list, because the machine may have serial
  // devices of its own.
  EXPECT_EQ(std::count(listed.begin(), listed.end(), path), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "/dev/nonexistent-tty"), 0);
  // Removes only the link; the terminal behind it stays open, so the path's absence alone must
  // drop it from the list.
  std::filesystem::remove(path);
  const std::vector<std::string> after = names();
  EXPECT_EQ(std::count(after.begin(), after.end(), path), 0) << "a path that is gone is no longer listed";
}

TEST_F(FakeDeviceTree, WatcherReportsArrivalAndRemoval) {
  // No dispatcher is given and the test calls Poll itself, so the handlers have run by the time
  // Poll returns.
  TSerialDeviceWatcher watcher(TSerialDeviceScanner(Root.string()), nullptr);
  std::vector<std::string> events;
  watcher.OnDeviceArrival = [&](const std::string& n) { events.push_back("+" + n); };
  watcher.OnDeviceRemoved = [&](const std::string& n) { events.push_back("-" + n); };
  // Devices present at the first poll are the baseline and are not announced as arrivals.
  watcher.Poll();  // learns the list
  EXPECT_TRUE(events.empty());
  WriteFile(Root / "dev/ttyUSB3", "");
  fs::remove(Root / "dev/ttyACM0");
  watcher.Poll();
  // Removals are reported before arrivals, although the new file was created first.
  EXPECT_EQ(events, (std::vector<std::string>{"-/dev/ttyACM0", "+/dev/ttyUSB3"}));
  watcher.Poll();
  // The second poll took over the new list, so an unchanged tree brings no further events.
  EXPECT_EQ(events.size(), 2u);
}

TEST_F(FakeDeviceTree, PortDeliversDeviceEventsOnTheMainThread) {
  // Declared before the port so that it is destroyed after it; the port keeps using its address.
  TQueueDispatcher dispatcher;
  TSerialPort port(&dispatcher);
  // Must be set before the watch starts, or the real devices of the machine would be watched.
  port.SetDeviceScanner(TSerialDeviceScanner(Root.string()));
  std::vector<std::string> arrived;
  port.OnDeviceArrival = [&](const std::string& n) { arrived.push_back(n); };
  port.StartDeviceWatch(10);
  WriteFile(Root / "dev/ttyACM5", "");
  // The watch runs in the background and its events wait in the queue until this thread processes
  // them. The loop ends with the first arrival; the five seconds only limit how long a failing
  // test takes.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (arrived.empty() && std::chrono::steady_clock::now() < end) dispatcher.WaitAndProcess(20);
  // Stops the watch while the vector used by the handler still exists: arrived is declared after
  // the port and so is destroyed before it.
  port.StopDeviceWatch();
  EXPECT_EQ(arrived, (std::vector<std::string>{"/dev/ttyACM5"}));
}

}  // namespace

}  // namespace serial_devices_test
