// The driver framework: device rules and lists, error reporting, LED, trace,
// settings and the command exchange.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "tests/punch/ChipSITestSupport.h"

namespace chip_base_test {

namespace fs = std::filesystem;

namespace {

// Returns an empty directory of its own for each process and name, so test processes running side
// by side do not meet. Leftovers under the same name are deleted first; removing the directory
// afterwards is up to the caller.
fs::path TempDir(const std::string& AName) {
  fs::path dir = fs::temp_directory_path() / ("stelvar-chipbase-" + std::to_string(::getpid()) + "-" + AName);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Creates the parent directories and replaces an existing file. The stream is a temporary, so the
// file is closed and complete when the function returns.
void WriteFile(const fs::path& APath, const std::string& AText) {
  fs::create_directories(APath.parent_path());
  std::ofstream(APath, std::ios::binary) << AText;
}

TEST(ChipBaseRules, DeviceNames) {
  EXPECT_FALSE(TBaseChipTreiber::IsComPortName("COM1"));
  EXPECT_FALSE(TBaseChipTreiber::IsComPortName("com1"));
  EXPECT_TRUE(TBaseChipTreiber::IsComPortName("COM3"));
  EXPECT_TRUE(TBaseChipTreiber::IsComPortName("COM12"));
  EXPECT_TRUE(TBaseChipTreiber::IsComPortName("/dev/ttyUSB0"));
  EXPECT_FALSE(TBaseChipTreiber::IsComPortName("LPT1"));
  EXPECT_TRUE(TBaseChipTreiber::IsBluetoothModem("BthModem"));
  EXPECT_FALSE(TBaseChipTreiber::IsBluetoothModem("cp210x"));
  // An empty device record is no virtual port; the friendly name alone is enough to make it one.
  TDeviceInfo info;
  EXPECT_FALSE(TBaseChipTreiber::IsVirtualNullModem(info));
  info.FriendlyName = "com0com - serial port emulator";
  EXPECT_TRUE(TBaseChipTreiber::IsVirtualNullModem(info));
  EXPECT_TRUE(TBaseChipTreiber::IsSIUsbDevice("USB\\VID_10C4&PID_800A\\ABC"));
  EXPECT_TRUE(TBaseChipTreiber::IsSIUsbDevice("usb\\vid_10c4&pid_800a\\abc"));
  EXPECT_FALSE(TBaseChipTreiber::IsSIUsbDevice("USB\\VID_0403&PID_6001\\ABC"));
  // The tail is what follows the last backslash. A string without a backslash comes back whole.
  EXPECT_EQ(TBaseChipTreiber::InstanceSerialTail("USB\\VID_10C4&PID_800A\\3d5a7c91"), "3d5a7c91");
  EXPECT_EQ(TBaseChipTreiber::InstanceSerialTail("plain"), "plain");
  // Windows opens ports from COM10 upwards only under the device prefix, so COM10 gets it and COM3
  // does not. A name that already has the prefix is not given a second one, and a Linux name stays
  // as it is even with two digits.
  struct Case {
    const char* In;
    const char* Out;
  } ports[] = {{"COM3", "COM3"},           {"COM10", "\\\\.\\COM10"}, {"COM", "COM"},
               {"", ""},                   {"\\\\.\\COM12", "\\\\.\\COM12"},
               {"/dev/ttyUSB12", "/dev/ttyUSB12"}};
  for (const auto& c : ports) {
    EXPECT_EQ(TBaseChipTreiber::ToWin32PortName(c.In), c.Out) << c.In;
    // Going there and back restores each input but one: the name that already came with the prefix
    // loses it.
    EXPECT_EQ(TBaseChipTreiber::FromWin32PortName(TBaseChipTreiber::ToWin32PortName(c.In)),
              std::string(c.In) == "\\\\.\\COM12" ? "COM12" : c.In);
  }
}

// --- device list over a fake /dev and /sys -----------------------------------

class ChipDeviceListTest : public ::testing::Test {
protected:
  TScriptedMessageService Boxes;
  fs::path Root = TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  TSerialPort Port;
  TFakeOwner Owner;

  // Builds what the scanner follows for one adapter. For ttyUSB0 the link
  // sys/class/tty/ttyUSB0/device leads to sys/devices/usb1/1-ttyUSB0/if0/ttyUSB0. The driver is
  // the last part of the target of the driver link there, while vendor, product and serial number
  // lie two levels higher, so the scanner has to climb to find them.
  void AddUsb(const std::string& ATty, const std::string& AVid, const std::string& AProduct,
              const std::string& ADriver) {
    WriteFile(Root / "dev" / ATty, "");
    const fs::path usb = Root / "sys/devices/usb1" / ("1-" + ATty);
    WriteFile(usb / "idVendor", AVid);
    WriteFile(usb / "idProduct", "800a");
    WriteFile(usb / "serial", "SN" + ATty);
    WriteFile(usb / "product", AProduct);
    const fs::path dev = usb / "if0" / ATty;
    fs::create_directories(dev);
    fs::create_directories(Root / "sys/drivers" / ADriver);
    fs::create_symlink(Root / "sys/drivers" / ADriver, dev / "driver");
    fs::create_directories(Root / "sys/class/tty" / ATty);
    fs::create_symlink(dev, Root / "sys/class/tty" / ATty / "device");
  }

  // Two of the five adapters must stay out of the lists: ttyUSB2 for its product name, which marks
  // a virtual port, and ttyUSB3 for its Bluetooth modem driver. The scanner is rooted in the
  // temporary tree, so devices of the machine running the test have no influence.
  void SetUp() override {
    AddUsb("ttyUSB0", "10c4", "SPORTident", "cp210x");
    AddUsb("ttyUSB1", "0403", "FT232R", "ftdi_sio");
    AddUsb("ttyUSB2", "0403", "com0com emulated port", "ftdi_sio");
    AddUsb("ttyUSB3", "0a12", "Modem", "BTHMODEM");
    AddUsb("ttyACM0", "2341", "Arduino", "cdc_acm");
    Port.SetDeviceScanner(TSerialDeviceScanner(Root.string()));
  }
  void TearDown() override { fs::remove_all(Root); }

  std::unique_ptr<TSITreiber> Driver(int AChipSystem) {
    return TSITreiber::CreateSITreiber(&Owner, "", &Port, nullptr, AChipSystem, false);
  }
};

TEST_F(ChipDeviceListTest, SportIdentListsUsableDevicesAndSelectsTheStoredOne) {
  auto t = Driver(1);
  // Only the device name is given, as if read from the settings. The update has to find it in the
  // list, return its index 1 and fill in the display name and the driver from the scan.
  t->aktDevice.DeviceName = "/dev/ttyUSB1";
  std::vector<std::string> items;
  EXPECT_EQ(t->UpdateDeviceList(items, false), 1);
  EXPECT_EQ(items, (std::vector<std::string>{"/dev/ttyUSB0 SPORTident - SNttyUSB0",
                                             "/dev/ttyUSB1 FT232R", "/dev/ttyACM0 Arduino"}));
  EXPECT_EQ(t->aktDeviceName, "/dev/ttyUSB1 FT232R");
  EXPECT_EQ(t->aktDevice.DeviceName, "/dev/ttyUSB1");
  EXPECT_EQ(t->aktDevice.Driver, "ftdi_sio");

  items.clear();
  // With true the list shrinks to the one adapter of the system itself. The selected ttyUSB1 is no
  // longer in it, so the selection falls to the first entry, index 0.
  EXPECT_EQ(t->UpdateDeviceList(items, true), 0);
  EXPECT_EQ(items, (std::vector<std::string>{"/dev/ttyUSB0 SPORTident - SNttyUSB0"}));
  EXPECT_EQ(t->aktDevice.DeviceName, "/dev/ttyUSB0");
}

TEST_F(ChipDeviceListTest, EmitNeverListsSportIdentAdapters) {
  auto t = Driver(0);
  std::vector<std::string> items;
  EXPECT_EQ(t->UpdateDeviceList(items, false), 0);
  // Here the entries show the name of the chip system in place of the product name. Nothing was
  // selected before, so the call returns index 0, the first entry.
  EXPECT_EQ(items, (std::vector<std::string>{"/dev/ttyUSB1 Emit - ", "/dev/ttyACM0 Emit - "}));
}

TEST_F(ChipDeviceListTest, AnEmptyListSelectsNothing) {
  // Only the device nodes go, the entries under sys stay. A device without a node must therefore
  // not be listed, and the stored selection is cleared rather than kept for a missing device.
  fs::remove_all(Root / "dev");
  auto t = Driver(1);
  t->aktDevice.DeviceName = "/dev/ttyUSB1";
  t->aktDeviceName = "/dev/ttyUSB1 FT232R";
  std::vector<std::string> items;
  EXPECT_EQ(t->UpdateDeviceList(items, false), -1);
  EXPECT_TRUE(items.empty());
  EXPECT_EQ(t->aktDeviceName, "");
  EXPECT_EQ(t->aktDevice.DeviceName, "");
}

TEST(ChipFindFreeDevice, SkipsBusyAndMissingDevicesAndKeepsTheFreeOneOpen) {
  TScriptedMessageService boxes;
  TPseudoTerminal busy, free;
  TSerialPort other, port;
  other.SetDeviceName(busy.SlavePath());
  other.Open();
  auto t = TSITreiber::CreateSITreiber(nullptr, "", &port, nullptr, 1, false);
  // An entry is the device name, a blank and a description, and the name up to the blank is what
  // gets opened. The second argument of FindFreeDevice is the index of the chosen entry.
  const std::vector<std::string> items{"/dev/missing-port x", busy.SlavePath() + " busy",
                                       free.SlavePath() + " free"};
  // The chosen entry 1 is held open by the other port and entry 0 does not exist, so the search
  // ends at 2 and leaves that device open for the caller.
  EXPECT_EQ(t->FindFreeDevice(items, 1), 2);
  EXPECT_TRUE(port.Active());
  EXPECT_EQ(port.DeviceName(), free.SlavePath());
  EXPECT_EQ(t->aktDeviceName, free.SlavePath());  // the bare port name
  port.Close();

  EXPECT_EQ(t->FindFreeDevice(items, 2), 2);  // the chosen one opens: tried, then closed
  EXPECT_FALSE(port.Active());

  // When no entry can be opened the result is -1 and both names are cleared, so no stale device
  // remains selected. An empty list with no choice gives -1 as well.
  EXPECT_EQ(t->FindFreeDevice({items[0], items[1]}, 0), -1);
  EXPECT_EQ(t->aktDeviceName, "");
  EXPECT_EQ(t->aktDevice.DeviceName, "");
  EXPECT_EQ(t->FindFreeDevice({}, -1), -1);
}

// --- errors, LED, trace, settings --------------------------------------------

class ChipBaseTest : public ::testing::Test {
protected:
  TScriptedMessageService Boxes;
  TFakeOwner Owner;
  TFakeLED LED;
  // The driver is declared last because it is given pointers to the owner and the LED: it is
  // destroyed before them.
  std::unique_ptr<TSITreiber> T = TSITreiber::CreateSITreiber(&Owner, "", nullptr, &LED, 1, false);
};

TEST_F(ChipBaseTest, ErrorTextsNameTheDevice) {
  // Without a device name the text starts with the name of the chip system. A code without a text
  // of its own, such as 9, falls back to the general text with the number.
  EXPECT_EQ(T->GetChipFehlerText(ChipErrRead, ""), "SPORTident: Lesefehler");
  T->aktDeviceName = "/dev/ttyUSB0 SPORTident - 123";
  EXPECT_EQ(T->GetChipFehlerText(ChipErrCommunication, ""), "/dev/ttyUSB0 SPORTident - 123: Kommunikationsfehler");
  EXPECT_EQ(T->GetChipFehlerText(ChipErrUnknownCommand, "FX"), "/dev/ttyUSB0 SPORTident - 123: Befehl unbekannt: FX");
  EXPECT_EQ(T->GetChipFehlerText(ChipErrNotReady, ""), "/dev/ttyUSB0 SPORTident - 123: nicht bereit");
  EXPECT_EQ(T->GetChipFehlerText(9, ""), "/dev/ttyUSB0 SPORTident - 123: Allgemeiner Fehler, Code: 9");
}

TEST_F(ChipBaseTest, QuietErrorsArePostedLoudOnesShownAndIgnoredOnesForgotten) {
  T->KeepQuiet = true;
  T->ReportError(ChipErrCommunication, "");
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);
  EXPECT_EQ(Owner.Posted[0].WParam, 0);
  EXPECT_EQ(T->LastErrorCode, ChipErrCommunication);
  EXPECT_TRUE(Boxes.Shown.empty());

  // An ignored error changes nothing: the last code is still the communication error from before
  // and no second message is posted.
  T->IgnoreErrors = true;
  T->ReportError(ChipErrNotReady, "");
  EXPECT_EQ(T->LastErrorCode, ChipErrCommunication);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);

  // With neither flag set the error goes to the user: one box, one beep, and the LED shows the
  // closed state.
  T->IgnoreErrors = false;
  T->KeepQuiet = false;
  T->ReportError(ChipErrNotReady, "");
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Typ, mdtFehler);
  EXPECT_EQ(Boxes.Shown[0].Caption, "Fehler");
  EXPECT_EQ(Boxes.Shown[0].Text, "SPORTident: nicht bereit");
  EXPECT_EQ(Boxes.Beeps, 1);
  EXPECT_EQ(LED.Status, ChipLSClosed);
}

TEST_F(ChipBaseTest, LedHints) {
  T->ShowLED(ChipLSReady);
  EXPECT_EQ(LED.Status, ChipLSReady);
  EXPECT_EQ(LED.Hint, "SPORTident: Bereit\r\nHier klicken zum Neustart des Geraets!");
  T->ShowLED(ChipLSClosed);
  EXPECT_EQ(LED.Hint, "SPORTident: nicht bereit\r\nHier klicken zum Neustart des Geraets!");
  // 7 is not a known state. It is shown as ChipLSPoll with the hint for ready, so an unexpected
  // value cannot leave the LED undefined.
  T->ShowLED(7);
  EXPECT_EQ(LED.Status, ChipLSPoll);
  EXPECT_EQ(LED.Hint, "SPORTident: Bereit\r\nHier klicken zum Neustart des Geraets!");
  T->IsZeitnahme = true;
  T->SetStatusbarLED(&LED);
  EXPECT_EQ(LED.Hint, "Hier klicken zum Neustart des Geraets! -Zeitnahme");
  // After the reset the driver no longer reaches the LED, so its status stays at ChipLSPoll and
  // does not become ChipLSBusy.
  T->ResetLED();
  T->ShowLED(ChipLSBusy);
  EXPECT_EQ(LED.Status, ChipLSPoll);
}

TEST_F(ChipBaseTest, HexTraceBreaksLinesAfter84Bytes) {
  T->Debugging = true;
  T->DebugForm = &Owner.Trace;
  T->Protokoll(true, false, std::string(85, '\xAB'));
  ASSERT_EQ(Owner.Trace.Lines.size(), 2u);
  const std::string& first = Owner.Trace.Lines[0];
  EXPECT_NE(first.find(" RE  AB AB"), std::string::npos) << first;
  // Each byte takes three characters, a blank and two digits. What follows the four characters of
  // the direction mark is therefore 84 * 3 = 252 long, and byte 85 starts a line without time or
  // mark.
  EXPECT_EQ(first.size() - first.find(" RE ") - 4, 84u * 3);
  EXPECT_EQ(Owner.Trace.Lines[1], " AB");

  Owner.Trace.Lines.clear();
  T->Protokoll(false, true, "");
  ASSERT_EQ(Owner.Trace.Lines.size(), 1u);
  EXPECT_EQ(Owner.Trace.Lines[0].substr(Owner.Trace.Lines[0].size() - 3), " S ");
  T->Protokoll(true, true, "\x02");
  EXPECT_NE(Owner.Trace.Lines.back().find(" RR  02"), std::string::npos);
  T->DebugShowHex = false;
  // With the hex display off nothing is added: the two lines are those of the empty send and of
  // the RR entry.
  T->Protokoll(true, true, "\x02");
  EXPECT_EQ(Owner.Trace.Lines.size(), 2u);
}

TEST_F(ChipBaseTest, DebugModeNeedsTheExactKey) {
  const fs::path dir = TempDir("debugkey");
  T->DebugCfgDateiname = (dir / "CHIPDEB.CFG").string();
  T->CheckDebugMode();  // no file: off, silently
  EXPECT_FALSE(T->Debugging);
  EXPECT_TRUE(Boxes.Shown.empty());

  std::string key = TBaseChipTreiber::DebugKey;
  // The key is right but for its case, so this shows that the comparison distinguishes capitals. A
  // wrong key brings up a box, while a missing file stays silent.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WriteFile(dir / "CHIPDEB.CFG", key + "\r\n");
  T->CheckDebugMode();
  EXPECT_FALSE(T->Debugging);
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Text, "Der Debug-Schluessel ist falsch.\\\\nMelden Sie sich bitte beim Autor!");

  // Only the first line counts as the key: its line end is dropped and the text after it does not
  // matter.
  WriteFile(dir / "CHIPDEB.CFG", std::string(TBaseChipTreiber::DebugKey) + "\r\nrest\r\n");
  T->CheckDebugMode();
  EXPECT_TRUE(T->Debugging);
  EXPECT_EQ(Owner.DebugFormsCreated, 1);
  EXPECT_EQ(T->DebugForm, &Owner.Trace);
  fs::remove_all(dir);
}

TEST(ChipBaseSettings, PortAndBaudRateLiveInTheFormsSection) {
  TScriptedMessageService boxes;
  const fs::path dir = TempDir("ini");
  const std::string ini = (dir / "Online.ini").string();
  TFakeOwner owner;
  // Both kinds of driver share one file. The second pass still has to start with no port and a
  // rate of -1 although the first has already written, which shows that the sections are separate.
  for (bool zeitnahme : {false, true}) {
    auto t = TSITreiber::CreateSITreiber(&owner, ini, nullptr, nullptr, 1, zeitnahme);
    EXPECT_EQ(t->aktDevice.DeviceName, "");
    EXPECT_EQ(t->aktDeviceBR, -1);
    t->aktDevice.DeviceName = zeitnahme ? "/dev/ttyACM0" : "/dev/ttyUSB0";
    t->aktDeviceBR = zeitnahme ? 9600 : 38400;
    t->WriteToIni();
  }
  TIniFile file(ini);
  EXPECT_EQ(file.ReadString("VXMainForm_ChipSystem", "Port", ""), "/dev/ttyUSB0");
  EXPECT_EQ(file.ReadInteger("VXMainForm_ChipSystem", "Baudrate", 0), 38400);
  EXPECT_EQ(file.ReadString("VXMainForm_ChipSystem_TimeTaking", "Port", ""), "/dev/ttyACM0");
  // A new driver loads its settings while it is being created; no separate read call is needed.
  auto again = TSITreiber::CreateSITreiber(&owner, ini, nullptr, nullptr, 1, true);
  EXPECT_EQ(again->aktDevice.DeviceName, "/dev/ttyACM0");
  EXPECT_EQ(again->aktDeviceBR, 9600);
  fs::remove_all(dir);
}

// --- the command exchange ------------------------------------------------------

TEST_F(SIStationFixture, ANakOnEveryAttemptReturnsTheNakAfterThreeWrites) {
  StartSimulator();
  // One refusal for each of the three attempts. The driver then gives up and hands back the
  // refusal as the reply, and since the station did answer, the exchange does not count as silent.
  Sim->FaultNextAnswers({TSISimFault::Nak, TSISimFault::Nak, TSISimFault::Nak});
  std::string reply;
  Treiber->SendCommandWait(TSITreiber::MSModeCmdExt('M'), reply);
  EXPECT_EQ(reply, "\x15");
  EXPECT_EQ(Sim->CommandCount(0xF0), 3);
  EXPECT_FALSE(Treiber->LastExchange.Silent);
}

TEST_F(SIStationFixture, ASilentStationGetsThreeWritesAndLeavesTheReplyUnchanged) {
  StartSimulator();
  FallSilent();
  std::string reply = "untouched";
  Treiber->TImeOutSek = 20;  // the silence bound ends each attempt long before
  const TChipClock::TTime from = Clock->Now();
  Treiber->SendCommandWait(TSITreiber::MSModeCmdExt('M'), reply);
  EXPECT_EQ(reply, "untouched");
  EXPECT_EQ(Sim->WaitForCommandCount(0xF0, 3, 10000), 3);
  EXPECT_TRUE(Treiber->LastExchange.Silent);
  // On the station's clock each attempt lasted the program's silence bound
  // of two seconds, not less and not up to the reply time-out.
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock->Now() - from);
  EXPECT_GE(waited.count(), 3 * 2000);
  // Three attempts of 2000 ms give 6000 ms, with 200 ms allowed on top. Had the reply time-out of
  // 20 seconds ended them, the sum would be 60000 ms.
  EXPECT_LT(waited.count(), 3 * 2000 + 200);
}

TEST_F(SIStationFixture, APortThatCannotOpenShowsItsNameThenReportsNotReady) {
  StartSimulator();
  Port.SetDeviceName("/dev/stelvar-no-such-port");
  std::string reply = "x";
  EXPECT_THROW(Treiber->SendCommandWait(TSITreiber::MSModeCmdExt('M'), reply), EAbort);
  // A failed open empties the reply, whereas a silent station leaves it as it was.
  EXPECT_EQ(reply, "");
  ASSERT_EQ(Boxes.Shown.size(), 1u);
  // The device, then the system's reason for the refusal.
  EXPECT_EQ(Boxes.Shown[0].Text,
            "Geraet nicht bereit oder anderweitig belegt, Port: /dev/stelvar-no-such-port\\\\n"
            "Cannot open /dev/stelvar-no-such-port: No such file or directory");
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);
  EXPECT_EQ(Treiber->LastErrorCode, ChipErrNotReady);
  EXPECT_EQ(LED.Status, ChipLSClosed);

  Treiber->IgnoreErrors = true;
  EXPECT_THROW(Treiber->SendCommandWait(TSITreiber::MSModeCmdExt('M'), reply), EAbort);
  // IgnoreErrors holds back the posted message but not the box naming the port: a second box
  // appears while the count of posts stays at 1.
  EXPECT_EQ(Boxes.Shown.size(), 2u);
  EXPECT_EQ(Owner.CountPosted(WM_CHIPFEHLER), 1);
}

TEST_F(SIStationFixture, SignalsAreWrittenAsSingleBytes) {
  StartSimulator();
  // The negative signal is written even without a card. The positive one needs a card in the
  // field, so of the two positive calls only the later writes its byte.
  Treiber->SetSignal(false);
  Treiber->SetSignal(true);  // no card in the field: nothing
  Treiber->SetTransponderInField(true);
  Treiber->SetSignal(true);
  Settle();  // the station has taken every byte written
  EXPECT_EQ(Sim->Signals(), "\x15\x06");
}

}  // namespace

}  // namespace chip_base_test
