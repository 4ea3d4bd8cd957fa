// The MTR and ECU maintenance windows offscreen against a stand-in unit:
// what a read shows (clock and battery colours), the frame every button
// runs (no device, a locked window while the unit works, everything set
// back after a failure), the code number limits, what the owner is told,
// and pictures of both windows for the gallery.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMouseEvent>

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWStatusControls.h"
#include "platform/gui/PostedEvents.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "punch/EmitMaintenancePort.h"
#include "punch/EmitMessages.h"
#include "punch/EmitTreiber.h"
#include "punch/EmitTreiberPort.h"
#include "punch/ui/EmitSetDlg.h"
#include "platform/serial/SerialPort.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/support/EmitReaderSimulator.h"
#include "tests/support/QtTestApp.h"

namespace emit_set_dlg_test {

namespace {

// What the stand-in unit answers and what it was asked.
struct TFakeUnit {
  // One device by default, so a window reads the unit as soon as it opens. A test that clears the
  // list gets the case without a device.
  std::vector<std::string> Devices{"/dev/ttyUSB0"};
  TMTRStatusRec MTR;
  TEmitagStatusRec Ecu;
  // The PC clock is fixed too, so the colour of the station time never depends on when the test
  // runs. The 450 ms matter: they tell a comparison by whole seconds from one by exact times.
  TDateTime PCZeit = EncodeDateTime(2026, 5, 14, 10, 20, 30, 450);
  bool CodeNrConfirmed = true;
  // Makes CheckMTRtime leave through Abort() after it was recorded, but before it has written
  // either time.
  bool AbortReading = false;
  int32_t LastErrorCode = ChipErrNone;
  // Runs inside CheckMTRtime, so a test can look at the window or press its buttons in the middle
  // of a step.
  std::function<void()> WhileReading;
  // Commands in the order they came, with their argument in the text. UpdateDeviceList,
  // SetKeepQuiet, SetShowProgress and the getters leave no entry, so tests can compare the whole
  // list without them.
  std::vector<std::string> Calls;
  bool KeepQuiet = false;
  bool ShowProgress = true;

  // Compares whole entries: a command with an argument is found only with it, as in
  // "SetEmitagCodeNr 254". "InitComPort" alone would count 0.
  int Count(const std::string& ACall) const { return static_cast<int>(std::count(Calls.begin(), Calls.end(), ACall)); }
};

// The port factory is a free function and knows nothing of the fixture, so the ports reach the
// test's unit through this pointer. SetUp must set it before a window opens. TearDown clears it,
// when the windows, being locals of the test body, are already gone.
TFakeUnit* Unit = nullptr;

// Keeps only the kind of unit itself. All answers and records lie in *Unit, so a test can change
// an answer while a window is open, and two open windows share one call list.
class TFakeEmitPort : public TEmitMaintenancePort {
public:
  explicit TFakeEmitPort(uint8_t AemTyp) : FemTyp(AemTyp) {}
  uint8_t FemTyp;

  int UpdateDeviceList(std::vector<std::string>& AItems, bool) override {
    AItems = Unit->Devices;
    // -1 stands for an empty list, 0 for its first entry.
    return AItems.empty() ? -1 : 0;
  }
  void UpdateaktDevice(const std::vector<std::string>&, int AItemIndex) override {
    Call("UpdateaktDevice " + std::to_string(AItemIndex));
  }
  void InitComPort(const std::string& ADeviceName) override { Call("InitComPort " + ADeviceName); }
  void PresetComPort() override { Call("PresetComPort"); }
  void StartLeseStation() override { Call("StartLeseStation"); }
  void ClosePort() override { Call("ClosePort"); }
  // Both directions get an entry of their own, so a comparison of the whole list would also show a
  // "busy" that does not belong there.
  void SetIsIdle(bool AValue) override { Call(AValue ? "idle" : "busy"); }
  void ShowDeviceInfo() override { Call("ShowDeviceInfo"); }
  void WriteToIni() override { Call("WriteToIni"); }
  void SetKeepQuiet(bool AValue) override { Unit->KeepQuiet = AValue; }
  void SetShowProgress(bool AValue) override { Unit->ShowProgress = AValue; }
  int32_t GetLastErrorCode() const override { return Unit->LastErrorCode; }
  std::string GetChipFehlerText(int FIndex, const std::string&) const override {
    // Only ChipErrRead has its own text; any other code gives "nicht bereit", even ChipErrNone. A
    // window that shows something else for ChipErrNone therefore did not take it from here.
    return FIndex == ChipErrRead ? "Lesefehler" : "nicht bereit";
  }
  void CheckMTRtime(TDateTime& MTRUhrzeit, TDateTime& PCUhrzeit) override {
    // Recorded before the hook and the abort, so a read that fails still counts as one.
    Call("CheckMTRtime");
    if (Unit->WhileReading) Unit->WhileReading();
    if (Unit->AbortReading) Abort();
    // The kind given at construction picks the clock: an ECU window never sees the MTR's time,
    // even when both windows are open on the same unit.
    MTRUhrzeit = FemTyp == EmitECU ? Unit->Ecu.CurrentTime : Unit->MTR.CurrentTime;
    PCUhrzeit = Unit->PCZeit;
  }
  // Call returns true, so this command and the two erase commands succeed in every test. It leaves
  // CurrentTime as it is: what the next read shows is up to the test.
  bool SetMTRClock() override { return Call("SetMTRClock"); }
  bool ClearMTRBAckup() override { return Call("ClearMTRBAckup"); }
  bool ClearEmitagBAckup() override { return Call("ClearEmitagBAckup"); }
  bool SetEmitagCodeNr(int32_t ACodeNr) override {
    // Recorded before the answer, so a refused number is in the list as well. Ecu.CodeNr keeps its
    // old value even when the number is confirmed.
    Call("SetEmitagCodeNr " + std::to_string(ACodeNr));
    return Unit->CodeNrConfirmed;
  }
  // A reference into the fixture's unit, not a copy: a change made by the test is what the window
  // finds at its next read.
  const TMTRStatusRec& GetMTRStatus() const override { return Unit->MTR; }
  const TEmitagStatusRec& GetEmitagStatus() const override { return Unit->Ecu; }

private:
  // Returns true so that a command can record itself and report success in one statement.
  static bool Call(const std::string& AName) {
    Unit->Calls.push_back(AName);
    return true;
  }
};

std::unique_ptr<TEmitMaintenancePort> MakeFakePort(const TEmitPortParts& AParts) {
  // The checks do not stop the factory: a missing part fails the test, but the window still gets
  // its port.
  EXPECT_NE(AParts.OwnerForm, nullptr);
  EXPECT_NE(AParts.ComPort, nullptr);
  EXPECT_NE(AParts.ComPortLED, nullptr);
  return std::make_unique<TFakeEmitPort>(AParts.emTyp);
}

// Records the messages the windows send their owner.
class TOwnerWindow : public QWidget {
public:
  std::vector<std::pair<intptr_t, intptr_t>> Wartung;

protected:
  // Takes the maintenance message out of the normal handling and keeps its two values. The tests
  // below expect -1 after erasing, -4 after setting the clock and -5 after setting the code number
  // as the first value.
  bool event(QEvent* AEvent) override {
    if (const TMessageEvent* message = AsMessage(AEvent, WM_EMITWARTUNG)) {
      Wartung.emplace_back(message->WParam(), message->LParam());
      return true;
    }
    return QWidget::event(AEvent);
  }
};

// Reads the colour from the field's options for its normal state, so no painting is needed to
// check it.
TColor FillOf(const TGWTextEdit* AField) { return AField->Options().Fill[gsNormal].Color; }
std::string TextOf(const QLineEdit* AField) { return AField->text().toStdString(); }

struct TQtAppFirst {
  TQtAppFirst() { EnsureQtTestApp("test_punch_ui"); }
};

class EmitSetDlgTest : public ::testing::Test {
protected:
  void SetUp() override {
    FOwner = std::make_unique<TOwnerWindow>();
    Unit = &FUnit;
    // The factory found here is kept, because it outlives the test and TearDown has to put it
    // back.
    FPrevious = SetEmitPortFactory(&MakeFakePort);
    // Any number but 0 will do: with 0 the window treats the unit as not read and leaves its
    // fields empty.
    FUnit.MTR.MTRId = 4711;
    FUnit.MTR.CurrentTime = EncodeDateTime(2026, 5, 14, 10, 20, 30, 0);
    // The card count takes in both ends: 12 - 3 + 1 = 10.
    FUnit.MTR.RecentPackage = 12;
    FUnit.MTR.OldestPackage = 3;
    FUnit.Ecu.EmitagTyp = "ECU";
    FUnit.Ecu.EmitagId = 878100449;
    FUnit.Ecu.CodeNr = 250;
    FUnit.Ecu.BatteryPercent = 80;
    // 450 ms later than PCZeit but in the same second. The ECU window takes that as agreement,
    // while the MTR window wants a whole second, which is why the MTR's time above has 0 ms.
    FUnit.Ecu.CurrentTime = EncodeDateTime(2026, 5, 14, 10, 20, 30, 900);
  }
  void TearDown() override {
    // The derived fixture puts another factory in place of MakeFakePort; FPrevious is still the
    // one from before the test, so this line is right for both.
    SetEmitPortFactory(FPrevious);
    Unit = nullptr;
  }

  template <class T>
  TFormPtr<T> Open() {
    // The window belongs to FOwner, which is how its maintenance messages arrive in Told().
    TFormPtr<T> dialog = CreateForm<T>(FOwner.get());
    dialog->show();
    // When Open returns, the read on opening has run. Tests that look at one button only clear
    // Calls after this point.
    QCoreApplication::processEvents();
    return dialog;
  }

  const std::vector<std::pair<intptr_t, intptr_t>>& Told() const { return FOwner->Wartung; }

  TScriptedMessageService* Messages() { return &FMessages; }

private:
  // Members are built in the order of their declaration, so this one has to stay first: the
  // application must exist before the environment and the scripted messages.
  TQtAppFirst FQtApp;
  rpttest::TReportTestEnv FEnv;
  TScriptedMessageService FMessages;
  TEmitPortFactory FPrevious = nullptr;

protected:
  TFakeUnit FUnit;
  std::unique_ptr<TOwnerWindow> FOwner;
};

TEST_F(EmitSetDlgTest, OpeningReadsTheMTRAndShowsItBesideThePCClock) {
  const TFormPtr<TEmitSetMTRDlgForm> dialog = Open<TEmitSetMTRDlgForm>();
  EXPECT_EQ(dialog->windowTitle(), "Emit MTR einstellen");
  // Starts as false in TFakeUnit, so true here means that the window has set it.
  EXPECT_TRUE(FUnit.KeepQuiet);
  EXPECT_TRUE(FUnit.ShowProgress) << "progress messages come back after the step";
  // The complete frame of one step: the port is opened, set up, read and closed again, and only
  // then reported idle.
  const std::vector<std::string> frame{"InitComPort /dev/ttyUSB0", "PresetComPort", "CheckMTRtime", "ClosePort",
                                       "idle"};
  EXPECT_EQ(FUnit.Calls, frame);
  EXPECT_EQ(TextOf(dialog->fld_MTRId), "4711");
  EXPECT_EQ(TextOf(dialog->fld_Anz), "10");
  // The milliseconds of the PC clock have a field of their own, here from 10:20:30,450.
  EXPECT_EQ(TextOf(dialog->fld_PCMs), ",450");
  EXPECT_EQ(TextOf(dialog->fld_StationZeit), TimeToStr(FUnit.MTR.CurrentTime));
  EXPECT_EQ(TextOf(dialog->fld_StationTag), DateToStr(FUnit.MTR.CurrentTime));
  EXPECT_EQ(FillOf(dialog->fld_StationTag), EmitFarbeGruen);
  EXPECT_EQ(FillOf(dialog->fld_StationZeit), EmitFarbeGruen);
  EXPECT_EQ(FillOf(dialog->fld_BatteryStatus), EmitFarbeGruen);
  EXPECT_EQ(dialog->Progressbar->Position(), 0);
  EXPECT_TRUE(dialog->Progressbar->StatusText().isEmpty());
  EXPECT_EQ(dialog->CSLed->LedStatus(), ChipLSReady);
  EXPECT_TRUE(dialog->OkButton()->isEnabled());
  EXPECT_TRUE(dialog->CancelButton()->isEnabled());
  EXPECT_FALSE(dialog->btn_Stop->isVisible());
}

// One reading of the MTR and what the window makes of it. Month, hour and minute are the same in
// every case; only day, second and milliseconds of the station vary.
struct TMTRCase {
  const char* Name;
  int StationDay;
  int StationSecond;
  int StationMs;
  uint8_t BatteryStatus;
  // Counted against OldestPackage = 3 from SetUp: 12 gives 10 cards, while 0 stands for an empty
  // memory and must give "0", not 0 - 3 + 1 = -2.
  int32_t Recent;
  TColor StationColor;
  TColor BatteryColor;
  const char* Anz;
};

class EmitSetMTRStatusTest : public EmitSetDlgTest, public ::testing::WithParamInterface<TMTRCase> {};

// The PC read 14 May 10:20:30,450: the MTR agrees only at that second
// sharp, on that day.
TEST_P(EmitSetMTRStatusTest, ClockBatteryAndCardCount) {
  const TMTRCase& c = GetParam();
  FUnit.MTR.CurrentTime = EncodeDateTime(2026, 5, c.StationDay, 10, 20, c.StationSecond, c.StationMs);
  FUnit.MTR.BatteryStatus = c.BatteryStatus;
  FUnit.MTR.RecentPackage = c.Recent;
  const TFormPtr<TEmitSetMTRDlgForm> dialog = Open<TEmitSetMTRDlgForm>();
  EXPECT_EQ(FillOf(dialog->fld_StationTag), c.StationColor);
  EXPECT_EQ(FillOf(dialog->fld_StationZeit), c.StationColor);
  EXPECT_EQ(FillOf(dialog->fld_BatteryStatus), c.BatteryColor);
  EXPECT_EQ(TextOf(dialog->fld_Anz), c.Anz);
}

// Each further case changes one value of the first. In not_a_whole_second the station time equals
// the PC time to the millisecond and is still red, because the MTR is held against the full second
// 10:20:30,000.
INSTANTIATE_TEST_SUITE_P(
    Cases, EmitSetMTRStatusTest,
    ::testing::Values(TMTRCase{"same_second", 14, 30, 0, 0, 12, EmitFarbeGruen, EmitFarbeGruen, "10"},
                      TMTRCase{"one_second_behind", 14, 29, 0, 0, 12, EmitFarbeRot, EmitFarbeGruen, "10"},
                      TMTRCase{"one_second_ahead", 14, 31, 0, 0, 12, EmitFarbeRot, EmitFarbeGruen, "10"},
                      TMTRCase{"other_day", 13, 30, 0, 0, 12, EmitFarbeRot, EmitFarbeGruen, "10"},
                      TMTRCase{"not_a_whole_second", 14, 30, 450, 0, 12, EmitFarbeRot, EmitFarbeGruen, "10"},
                      TMTRCase{"battery_low", 14, 30, 0, 1, 12, EmitFarbeGruen, EmitFarbeRot, "10"},
                      TMTRCase{"no_cards", 14, 30, 0, 0, 0, EmitFarbeGruen, EmitFarbeGruen, "0"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

// One battery percentage with the text and the colour it must give.
struct TECUCase {
  int32_t BatteryPercent;
  const char* Battery;
  TColor BatteryColor;
};

class EmitSetECUBatteryTest : public EmitSetDlgTest, public ::testing::WithParamInterface<TECUCase> {};

TEST_P(EmitSetECUBatteryTest, BatteryPercentage) {
  FUnit.Ecu.BatteryPercent = GetParam().BatteryPercent;
  const TFormPtr<TEmitSetEcuDlgForm> dialog = Open<TEmitSetEcuDlgForm>();
  EXPECT_EQ(TextOf(dialog->fld_BatteryStatus), GetParam().Battery);
  EXPECT_EQ(FillOf(dialog->fld_BatteryStatus), GetParam().BatteryColor);
}

// The limit lies between 5 and 6: up to 5% is red, from 6% on green. -1 means that no percentage
// is known; the field then stays empty and is not marked as low.
INSTANTIATE_TEST_SUITE_P(Cases, EmitSetECUBatteryTest,
                         ::testing::Values(TECUCase{-1, "", EmitFarbeGruen}, TECUCase{0, "0%", EmitFarbeRot},
                                           TECUCase{5, "5%", EmitFarbeRot}, TECUCase{6, "6%", EmitFarbeGruen}));

TEST_F(EmitSetDlgTest, ECUShowsTypeCodeAndAgreesWithinTheSameSecond) {
  const TFormPtr<TEmitSetEcuDlgForm> dialog = Open<TEmitSetEcuDlgForm>();
  EXPECT_EQ(dialog->windowTitle(), "Emit ECU/MTR5 einstellen");
  EXPECT_EQ(TextOf(dialog->fld_ECUTyp), "ECU");
  EXPECT_EQ(TextOf(dialog->fld_ECUCodeNr), "250");
  EXPECT_EQ(TextOf(dialog->fld_EcuId), "878100449");
  EXPECT_EQ(FillOf(dialog->fld_StationZeit), EmitFarbeGruen) << "10:20:30,900 and 10:20:30,450";
  // Only 100 ms later than before, but in the next second, so the colour must change with the new
  // read.
  FUnit.Ecu.CurrentTime = EncodeDateTime(2026, 5, 14, 10, 20, 31, 0);
  dialog->btn_LesenClick();
  EXPECT_EQ(FillOf(dialog->fld_StationZeit), EmitFarbeRot);
}

TEST_F(EmitSetDlgTest, WithoutAnyDeviceEveryButtonOnlyBeeps) {
  FUnit.Devices.clear();
  const TFormPtr<TEmitSetEcuDlgForm> dialog = Open<TEmitSetEcuDlgForm>();
  // A number within the limits, so that the button gets past its input check and beeps for the
  // missing device, not for the entry.
  dialog->fld_NeuCodeNr->SetValue(251);
  dialog->btn_ZeitSetClick();
  dialog->btn_EraseClick();
  dialog->btn_CodeNrSetClick();
  dialog->CSLedClick();
  EXPECT_EQ(Messages()->Beeps, 5) << "the read on opening and the four clicks";
  // Not even ClosePort or "idle" is recorded: without a device the step ends before it reaches the
  // driver.
  EXPECT_TRUE(FUnit.Calls.empty());
  // FUnit still holds a full set of values, so an empty field shows that nothing was taken from
  // the unit.
  for (const TGWTextEdit* field : {dialog->fld_EcuId, dialog->fld_StationTag, dialog->fld_PCZeit,
                                   dialog->fld_BatteryStatus, dialog->fld_ECUCodeNr})
    EXPECT_TRUE(field->text().isEmpty()) << field->objectName().toStdString();
  EXPECT_TRUE(Messages()->Shown.empty());
}

TEST_F(EmitSetDlgTest, AnUnreadUnitLeavesEveryFieldEmptyAndWhite) {
  // Only the number is taken away; clock and package numbers stay valid. The empty fields below
  // thus follow from the number alone.
  FUnit.MTR.MTRId = 0;
  const TFormPtr<TEmitSetMTRDlgForm> dialog = Open<TEmitSetMTRDlgForm>();
  // Left over from an earlier unit, as it were: the read has to clear the field, not merely leave
  // it unfilled.
  dialog->fld_MTRId->setText("old");
  dialog->btn_LesenClick();
  EXPECT_TRUE(dialog->fld_MTRId->text().isEmpty());
  EXPECT_TRUE(dialog->fld_StationZeit->text().isEmpty());
  EXPECT_EQ(FillOf(dialog->fld_StationZeit), EmitFarbeWeiss);
  EXPECT_EQ(FillOf(dialog->fld_BatteryStatus), EmitFarbeWeiss);
  EXPECT_EQ(dialog->CSLed->LedStatus(), ChipLSClosed);
}

// Each maintenance button's hint tells what that button does; the code
// number button once carried the clock button's.
TEST_F(EmitSetDlgTest, MaintenanceButtonsHintAtTheirOwnWork) {
  const TFormPtr<TEmitSetEcuDlgForm> dialog = Open<TEmitSetEcuDlgForm>();
  const struct {
    const QAbstractButton* Button;
    const char* Hint;
  } cases[] = {{dialog->btn_Erase, "Backup-Speicher loeschen"},
               {dialog->btn_ZeitSet, "Uhrzeit der Station stellen"},
               {dialog->btn_CodeNrSet, "Codenummer der Station setzen"}};
  for (const auto& c : cases) EXPECT_EQ(c.Button->toolTip().toStdString(), c.Hint) << c.Hint;
}

// An entry in the code number field and the error it must raise; std::nullopt stands for an empty
// field.
struct TCodeCase {
  const char* Name;
  std::optional<int> Value;
  const char* Fehler;  // nullptr: accepted
};

class EmitSetCodeNrTest : public EmitSetDlgTest, public ::testing::WithParamInterface<TCodeCase> {};

TEST_P(EmitSetCodeNrTest, CodeNumberLimits) {
  const TFormPtr<TEmitSetEcuDlgForm> dialog = Open<TEmitSetEcuDlgForm>();
  // Drops the calls of the read on opening, so that an empty list after a rejected number proves
  // that the port was not even opened for it.
  FUnit.Calls.clear();
  dialog->fld_NeuCodeNr->SetValue(GetParam().Value);
  dialog->btn_CodeNrSet->click();
  // The field may have no bubble at all while there was no error, so both branches test the
  // pointer before they read it.
  const TGWFehlerHintPanel* bubble = dialog->fld_NeuCodeNr->FehlerHintPanel();
  if (GetParam().Fehler) {
    ASSERT_TRUE(bubble && bubble->IsFehler);
    EXPECT_EQ(bubble->LastFehlertext.toStdString(), GetParam().Fehler);
    EXPECT_TRUE(FUnit.Calls.empty());
    EXPECT_TRUE(Told().empty());
  } else {
    EXPECT_FALSE(bubble && bubble->IsFehler);
    EXPECT_EQ(FUnit.Count("SetEmitagCodeNr " + std::to_string(*GetParam().Value)), 1);
    ASSERT_EQ(Told().size(), 1u);
    // The unit's CodeNr is still 250 after the command, so the number told to the owner is the one
    // entered, not the one read back.
    EXPECT_EQ(Told()[0], (std::pair<intptr_t, intptr_t>{-5, *GetParam().Value}));
  }
}

// 254 is the highest number accepted and 255 the first one refused, so the pair pins the limit
// from both sides.
INSTANTIATE_TEST_SUITE_P(Cases, EmitSetCodeNrTest,
                         ::testing::Values(TCodeCase{"empty", std::nullopt, "Eingabe fehlt"},
                                           TCodeCase{"above_limit", 255, "Max. erlaubte Codenummer: 254"},
                                           TCodeCase{"limit", 254, nullptr}, TCodeCase{"low", 31, nullptr}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(EmitSetDlgTest, ACodeNumberTheUnitDoesNotConfirmIsReportedAndNotReadBack) {
  const TFormPtr<TEmitSetEcuDlgForm> dialog = Open<TEmitSetEcuDlgForm>();
  FUnit.Calls.clear();
  FUnit.CodeNrConfirmed = false;
  dialog->fld_NeuCodeNr->SetValue(252);
  dialog->btn_CodeNrSetClick();
  ASSERT_EQ(Messages()->Shown.size(), 1u);
  EXPECT_EQ(Messages()->Shown[0].Text, "Codenummer konnte nicht gesetzt werden");
  EXPECT_EQ(FUnit.Count("CheckMTRtime"), 0);
  // The refusal skips the read, but not the end of the frame: the port must be closed all the
  // same, and exactly once.
  EXPECT_EQ(FUnit.Count("ClosePort"), 1);
  EXPECT_TRUE(dialog->Progressbar->StatusText().isEmpty());
  EXPECT_TRUE(Told().empty());
}

TEST_F(EmitSetDlgTest, SettingTheClockTellsTheOwnerWhetherTheClocksNowAgree) {
  const TFormPtr<TEmitSetMTRDlgForm> dialog = Open<TEmitSetMTRDlgForm>();
  FUnit.Calls.clear();
  dialog->btn_ZeitSetClick();
  // The fake clock does not follow SetMTRClock, so the test says what the read afterwards finds:
  // first 10:20:30, which agrees with the PC, now 10:20:28, two seconds behind.
  FUnit.MTR.CurrentTime = EncodeDateTime(2026, 5, 14, 10, 20, 28, 0);
  dialog->btn_ZeitSetClick();
  EXPECT_EQ(FUnit.Count("SetMTRClock"), 2);
  EXPECT_EQ(FUnit.Count("CheckMTRtime"), 2);
  // The second value is the outcome of the comparison, 1 for clocks that agree and 0 for clocks
  // that do not. The owner is told in both cases.
  const std::vector<std::pair<intptr_t, intptr_t>> told{{-4, 1}, {-4, 0}};
  EXPECT_EQ(Told(), told);
  EXPECT_EQ(dialog->Progressbar->StatusText().toStdString(), "Fehler");
}

TEST_F(EmitSetDlgTest, ErasingUsesEachKindsCommandAndReadsTheUnitAgain) {
  const TFormPtr<TEmitSetMTRDlgForm> mtr = Open<TEmitSetMTRDlgForm>();
  mtr->btn_EraseClick();
  const TFormPtr<TEmitSetEcuDlgForm> ecu = Open<TEmitSetEcuDlgForm>();
  ecu->btn_EraseClick();
  EXPECT_EQ(FUnit.Count("ClearMTRBAckup"), 1);
  EXPECT_EQ(FUnit.Count("ClearEmitagBAckup"), 1);
  // Two reads on opening and one after each erase. Both windows work on the same FUnit, so their
  // calls add up.
  EXPECT_EQ(FUnit.Count("CheckMTRtime"), 4);
  const std::vector<std::pair<intptr_t, intptr_t>> told{{-1, 0}, {-1, 0}};
  EXPECT_EQ(Told(), told);
}

TEST_F(EmitSetDlgTest, TheWindowCannotBeClosedWhileTheUnitWorks) {
  const TFormPtr<TEmitSetMTRDlgForm> dialog = Open<TEmitSetMTRDlgForm>();
  bool stayedOpen = false;
  bool locked = false;
  // Set only after Open, so the read on opening runs without it. The lambda holds references to
  // locals of this test and works while btn_LesenClick is still on the stack.
  FUnit.WhileReading = [&] {
    dialog->btn_CloseFormClick();
    // A close that was merely put off would take effect here, and the window would no longer be
    // visible.
    QCoreApplication::processEvents();
    stayedOpen = dialog->isVisible();
    locked = !dialog->OkButton()->isEnabled() && !dialog->CancelButton()->isEnabled() && !dialog->btn_Erase->isEnabled() &&
             !dialog->btn_ZeitSet->isEnabled() && !dialog->fld_CSDevice->isEnabled();
  };
  dialog->btn_LesenClick();
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(locked);
  // Without the hook the same button must now close the window, which shows that the refusal came
  // from the running step.
  FUnit.WhileReading = nullptr;
  dialog->btn_CloseFormClick();
  EXPECT_FALSE(dialog->isVisible());
  // One entry for two presses: the refused close has not stored the settings.
  EXPECT_EQ(FUnit.Count("WriteToIni"), 1);
}

// The driver ends a failed step silently and then posts its error notice.
TEST_F(EmitSetDlgTest, AFailedStepSetsEverythingBackAndTheErrorNoticeShowsWhy) {
  const TFormPtr<TEmitSetEcuDlgForm> dialog = Open<TEmitSetEcuDlgForm>();
  FUnit.Calls.clear();
  // The erase command itself would succeed here; it is CheckMTRtime that breaks off, and then the
  // owner must hear nothing.
  FUnit.AbortReading = true;
  FUnit.LastErrorCode = ChipErrNotReady;
  dialog->btn_Erase->click();
  // "idle" comes last even after a failure, so the clean-up has run to its end.
  EXPECT_EQ(FUnit.Calls.back(), "idle");
  EXPECT_EQ(FUnit.Count("ClosePort"), 1);
  EXPECT_TRUE(dialog->OkButton()->isEnabled());
  EXPECT_TRUE(dialog->btn_CodeNrSet->isEnabled());
  EXPECT_EQ(dialog->Progressbar->Position(), 0);
  EXPECT_TRUE(Told().empty());
  // The fake port posts no notice, so the test does it in the driver's place. A posted message
  // waits in the queue until processEvents, whereas SendMessage further down is handled before it
  // returns.
  PostMessage(dialog.get(), WM_CHIPFEHLER, 0, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog->Progressbar->StatusText().toStdString(), "nicht bereit");
  EXPECT_EQ(dialog->CSLed->LedStatus(), ChipLSClosed);
  ASSERT_EQ(Messages()->Shown.size(), 1u);
  EXPECT_EQ(Messages()->Shown[0].Text, "nicht bereit");
  // A notice without an error code means that the step was broken off: the status line says so,
  // but no second box appears.
  FUnit.LastErrorCode = ChipErrNone;
  SendMessage(dialog.get(), WM_CHIPFEHLER, 0, 0);
  EXPECT_EQ(dialog->Progressbar->StatusText().toStdString(), "Abgebrochen");
  EXPECT_EQ(Messages()->Shown.size(), 1u);
}

// --- the real driver against the reader simulator ---------------------------------------

TEmitReaderSimulator* SimUnit = nullptr;
// Valid only while the window is open, since the port dies with it.
TEmitTreiber* SimDriver = nullptr;  // owned by the window's port

// The real driver on the simulator's port, with the program's own
// time-outs: the simulator answers from a thread of this process, which a
// loaded machine may keep waiting far longer than a unit ever takes.
std::unique_ptr<TEmitMaintenancePort> MakeDriverOnSimulator(const TEmitPortParts& AParts) {
  AParts.ComPort->SetDeviceScanner(TSerialDeviceScanner("", {SimUnit->DevicePath()}));
  std::unique_ptr<TEmitTreiber> treiber = MakeMaintenanceEmitTreiber(AParts);
  // Must be read before the next line: after the move treiber is empty.
  SimDriver = treiber.get();
  return MakeEmitTreiberPort(std::move(treiber));
}

// Lesen presses the OK button, which reads the unit again; Loeschen presses the erase button.
enum class TStep { Lesen, Loeschen };

struct TUnitFaultCase {
  const char* Name;
  uint8_t Kind;
  TStep Step;
  TEmitSimFault Fault;
  const char* Fehler;  // the end of the status text and of the box
};

// Lets googletest print a case by its name instead of its bytes. It is found through the type of
// its argument, so it has to stay in the same namespace as TUnitFaultCase.
void PrintTo(const TUnitFaultCase& c, std::ostream* os) { *os << c.Name; }

class EmitSetDlgUnitFault : public EmitSetDlgTest, public ::testing::WithParamInterface<TUnitFaultCase> {
protected:
  void SetUp() override {
    // First the base, which remembers the factory from before the test; the one set below replaces
    // MakeFakePort. In the other order the base would install the fake again and the simulator
    // would never be used.
    EmitSetDlgTest::SetUp();
    Sim = std::make_unique<TEmitReaderSimulator>(GetParam().Kind);
    SimUnit = Sim.get();
    SetEmitPortFactory(&MakeDriverOnSimulator);
  }
  void TearDown() override {
    SimUnit = nullptr;
    SimDriver = nullptr;
    EmitSetDlgTest::TearDown();
  }

  template <class T>
  void RunFaultyStep() {
    const TFormPtr<T> dialog = Open<T>();
    // The fault is set only after this point, so the window opens on a unit that works and any box
    // later belongs to the faulty step.
    ASSERT_TRUE(Messages()->Shown.empty()) << "the unit answers the read on opening";
    const TUnitFaultCase& c = GetParam();
    // A damaged answer ends its step at once: only that one is damaged, so
    // that a read after it would succeed. A silence cannot come late, so
    // the silent unit's time-outs last a twenty-fifth of their seconds and
    // cost little test time.
    if (c.Fault == TEmitSimFault::Silence) {
      ASSERT_NE(SimDriver, nullptr);
      // A second of the driver's time-outs becomes 1000 / 25 = 40 ms. The read on opening has
      // already run with the full times.
      SimDriver->TimeOutUnitMs = 40;
      Sim->SetSilent(true);
    } else {
      Sim->FaultNextAnswers({c.Fault});
    }
    if (c.Step == TStep::Loeschen)
      dialog->btn_Erase->click();
    else
      dialog->OkButton()->click();
    // The driver's notice is posted and not yet handled when the click returns; a few rounds of
    // the event loop let it arrive.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    const std::string status = dialog->Progressbar->StatusText().toStdString();
    // Only the end is compared, because the driver may put more text before the reason.
    EXPECT_TRUE(status.ends_with(c.Fehler)) << status;
    ASSERT_EQ(Messages()->Shown.size(), 1u);
    EXPECT_TRUE(Messages()->Shown[0].Text.ends_with(c.Fehler)) << Messages()->Shown[0].Text;
    EXPECT_EQ(dialog->CSLed->LedStatus(), ChipLSClosed);
    EXPECT_TRUE(dialog->OkButton()->isEnabled());
    EXPECT_TRUE(Told().empty()) << "nothing was erased";
  }

  std::unique_ptr<TEmitReaderSimulator> Sim;
};

// Each step the unit fails ends with the driver's own notice, which the
// window shows in its status line and in a box.
TEST_P(EmitSetDlgUnitFault, TheDriversErrorIsShown) {
  // The same Kind has built the simulator in SetUp, so window and unit always match.
  if (GetParam().Kind == EmitMTR)
    RunFaultyStep<TEmitSetMTRDlgForm>();
  else
    RunFaultyStep<TEmitSetEcuDlgForm>();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmitSetDlgUnitFault,
    ::testing::Values(TUnitFaultCase{"mtr_erase_silent", EmitMTR, TStep::Loeschen, TEmitSimFault::Silence, "nicht bereit"},
                      TUnitFaultCase{"ecu_erase_silent", EmitECU, TStep::Loeschen, TEmitSimFault::Silence, "nicht bereit"},
                      TUnitFaultCase{"mtr_erase_damaged", EmitMTR, TStep::Loeschen, TEmitSimFault::BadCheck, "Lesefehler"},
                      TUnitFaultCase{"mtr_status_silent", EmitMTR, TStep::Lesen, TEmitSimFault::Silence, "nicht bereit"},
                      TUnitFaultCase{"mtr_status_damaged", EmitMTR, TStep::Lesen, TEmitSimFault::BadCheck, "Lesefehler"},
                      TUnitFaultCase{"ecu_status_silent", EmitECU, TStep::Lesen, TEmitSimFault::Silence, "nicht bereit"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(EmitSetDlgTest, CtrlAltRightClickOnTheLampShowsTheSampleUnit) {
  // With no device the fields are empty at first, and whatever appears later can only be the
  // sample.
  FUnit.Devices.clear();
  const TFormPtr<TEmitSetEcuDlgForm> dialog = Open<TEmitSetEcuDlgForm>();
  const QPointF at(2, 2);
  QMouseEvent plain(QEvent::MouseButtonRelease, at, at, Qt::RightButton, Qt::NoButton, Qt::ControlModifier);
  // sendEvent delivers at once, so the fields can be checked without running the event loop. Ctrl
  // alone must change nothing.
  QApplication::sendEvent(dialog->CSLed, &plain);
  EXPECT_TRUE(dialog->fld_ECUTyp->text().isEmpty());
  QMouseEvent sample(QEvent::MouseButtonRelease, at, at, Qt::RightButton, Qt::NoButton,
                     Qt::ControlModifier | Qt::AltModifier);
  QApplication::sendEvent(dialog->CSLed, &sample);
  EXPECT_EQ(TextOf(dialog->fld_ECUTyp), "ECU");
  // The sample has 251 where FUnit has 250, which shows that the values are not those of the unit.
  EXPECT_EQ(TextOf(dialog->fld_ECUCodeNr), "251");
  EXPECT_EQ(TextOf(dialog->fld_EcuId), "878100449");
  // Empty and green, the same as for a battery percentage of -1.
  EXPECT_TRUE(dialog->fld_BatteryStatus->text().isEmpty());
  EXPECT_EQ(FillOf(dialog->fld_BatteryStatus), EmitFarbeGruen);
  EXPECT_EQ(FillOf(dialog->fld_StationZeit), EmitFarbeGruen);
  EXPECT_TRUE(FUnit.Calls.empty());
}

TEST_F(EmitSetDlgTest, DeviceChoiceAndLampGoToTheDriver) {
  FUnit.Devices = {"/dev/ttyUSB0", "/dev/ttyACM1"};
  const TFormPtr<TEmitSetMTRDlgForm> dialog = Open<TEmitSetMTRDlgForm>();
  FUnit.Calls.clear();
  dialog->fld_CSDevice->setCurrentIndex(1);
  dialog->fld_CSDeviceCloseUp();
  dialog->CSLedClick();
  dialog->gb_WartungClick();
  // The whole list is compared: the lamp opens the newly chosen device and starts the station,
  // with no CheckMTRtime and no ClosePort after it, unlike the frame of a maintenance step.
  const std::vector<std::string> calls{"UpdateaktDevice 1", "ClosePort", "InitComPort /dev/ttyACM1", "PresetComPort",
                                       "StartLeseStation", "ShowDeviceInfo"};
  EXPECT_EQ(FUnit.Calls, calls);
  // The list is changed before the removal is reported, because the window asks for the devices
  // again and must then find just one.
  FUnit.Devices = {"/dev/ttyACM1"};
  dialog->ComPortDeviceRemoved("/dev/ttyUSB0");
  EXPECT_EQ(dialog->fld_CSDevice->count(), 1);
}

// Both windows with a unit read, for the gallery.
TEST_F(EmitSetDlgTest, GalleryPictures) {
  // Two seconds behind the PC clock, and below it a battery under the limit of 5%, so the pictures
  // show the red fields as well.
  FUnit.MTR.CurrentTime = EncodeDateTime(2026, 5, 14, 10, 20, 28, 0);
  FUnit.Ecu.BatteryPercent = 4;
  const TFormPtr<TEmitSetMTRDlgForm> mtr = Open<TEmitSetMTRDlgForm>();
  const TFormPtr<TEmitSetEcuDlgForm> ecu = Open<TEmitSetEcuDlgForm>();
  // Creates missing parent folders too and does no harm when the folder exists; save would fail
  // without it.
  QDir().mkpath(STELVAR_GALLERY_DIR);
  EXPECT_TRUE(mtr->grab().save(QString(STELVAR_GALLERY_DIR) + "/emit-mtr-maintenance.png"));
  EXPECT_TRUE(ecu->grab().save(QString(STELVAR_GALLERY_DIR) + "/emit-ecu-maintenance.png"));
}

}  // namespace

}  // namespace emit_set_dlg_test
