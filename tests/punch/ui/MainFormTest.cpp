// The program's main window from its first start on: the punch log made in
// the settings folder, the fixed op-type mode whatever the settings say,
// absolute clock times in the log, the language change that keeps the op
// type and tests the receiver and restarts the station again, the stop for
// a missing translation table, the after-visible work done once, and the
// window's own menu items and status line.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

#include <netdb.h>

#include "ClientFormSupport.h"
#include "controls/BaseDlg.h"
#include "controls/GWButtons.h"
#include "controls/GWEditVariants.h"
#include "controls/GWImageContainer.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "foundation/AllgemeinLists.h"
#include "foundation/GWML.h"
#include "punch/ChipOptions.h"
#include "punch/ui/MainForm.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/SysUtils.h"
#include "reports/ui/GWReportGrid.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StringList.h"
#include "platform/net/TcpClient.h"
#include "platform/serial/SerialPort.h"
#include "tests/support/LogWatch.h"
#include "tests/support/PunchReceiver.h"
#include "tests/support/MainWindowSettings.h"

namespace main_form_test {

namespace {

using namespace clienttest;
using namespace std::string_literals;
namespace fs = std::filesystem;

constexpr const char* kNoDevice = "Kein Geraet angeschlossen";
constexpr const char* kNoReceiver = "Bitte definieren Sie den Empfaenger fuer den Transfer!";

// Counts its after-visible runs; the serial devices are the test's.
class TCountingMainForm : public TVXMainForm {
public:
  using TVXMainForm::TVXMainForm;
  int AfterVisibleRuns = 0;
  // Runs after each line of the running log, while the punch is processed.
  std::function<void()> OnPunchLine;
  void WritePunchLogLine(const TPunchLogLine& ALine) override {
    TVXMainForm::WritePunchLogLine(ALine);
    if (OnPunchLine) OnPunchLine();
  }

protected:
  void AfterVisible() override {
    ++AfterVisibleRuns;
    TVXMainForm::AfterVisible();
  }
};

class MainFormTest : public TWindowTest<TCountingMainForm> {
protected:
  void TearDown() override {
    Form.reset();
    Sim.reset();
    SetMLLanguageChooser(nullptr);
    TWindowTest::TearDown();
  }

  std::string SettingsVerz() const { return Env.DefaultSettings(); }
  // The program's ini file and the window's settings file, written before
  // the window makes its configuration.
  void WriteProgramIni(const std::string& ASection, const std::string& AKey, const std::string& AValue) {
    WriteSettingsIni("Cfg/stelvar.ini", ASection, AKey, AValue);
  }
  void WriteWindowIni(const std::string& ASection, const std::string& AKey, const std::string& AValue) {
    WriteSettingsIni("Cfg/Report006040001.ini", ASection, AKey, AValue);
  }
  // A translation table with the op-type names in German and English.
  void WriteTranslationTable() {
    std::ofstream table(Env.BinVerz + "stelvar.MLF", std::ios::binary);
    table << "Native\xA6" "Deutsch\xA6" "English\xA6\r\n";
    const char* rows[][3] = {{"op_Control", "Posten", "Control"}, {"op_Start", "Start", "Start"},
                             {"op_Clear", "Loeschen", "Clear"},   {"op_Check", "Pruefen", "Check"},
                             {"op_Finish", "Ziel", "Finish"}};
    for (const auto& row : rows) table << row[0] << '\xA6' << row[1] << '\xA6' << row[2] << "\xA6\r\n";
  }
  void Make() { Form = CreateForm<TCountingMainForm>(nullptr); }
  void Show() {
    ListSimAsDevice();
    Form->show();
    QCoreApplication::processEvents();
  }
  // Made and shown with the station simulator as its device.
  void StartOnSim() {
    Sim = std::make_unique<TSIStationSimulator>(TSISimStation{});
    Make();
    Show();
  }
  std::vector<std::string> OpTypItems() const {
    std::vector<std::string> items;
    for (int i = 0; i < Form->fld_RecModeOpTyp->count(); ++i)
      items.push_back(Form->fld_RecModeOpTyp->itemText(i).toStdString());
    return items;
  }
  int CountBoxes(const std::string& AText) const {
    int count = 0;
    for (const TMsgBoxRequest& box : Boxes.Shown) count += box.Text == AText;
    return count;
  }
  // A key as the keyboard sends it to the widget; a digit with its text.
  static void Press(QWidget* AWidget, Qt::Key AKey) {
    const QString text = AKey >= Qt::Key_0 && AKey <= Qt::Key_9 ? QString(QChar('0' + (AKey - Qt::Key_0))) : QString();
    QKeyEvent press(QEvent::KeyPress, AKey, Qt::NoModifier, text);
    QApplication::sendEvent(AWidget, &press);
  }
  // Digits, and BackSpace for "\b".
  // The window made and shown, the port field entered with its text
  // selected, as the operator finds it, and the keys typed over it.
  void TypeIntoAFreshWindowsPortField(const std::string& AKeys) {
    Make();
    Show();
    Form->activateWindow();
    Form->fld_Port->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    Form->fld_Port->selectAll();
    TypeInto(Form->fld_Port, AKeys);
  }
  static void TypeInto(QWidget* AWidget, const std::string& AKeys) {
    for (const char key : AKeys)
      Press(AWidget, key == '\b' ? Qt::Key_Backspace : static_cast<Qt::Key>(Qt::Key_0 + (key - '0')));
  }
  // What typing AKeys over a selected field leaves in it.
  static std::string Typed(std::string AKeys) {
    AKeys.erase(std::remove(AKeys.begin(), AKeys.end(), '\b'), AKeys.end());
    return AKeys;
  }
  bool PunchLogFileExists() const {
    for (const auto& entry : fs::directory_iterator(SettingsVerz()))
      if (entry.path().stem() == "PunchLog") return true;
    return false;
  }
};

TEST_F(MainFormTest, FirstStartMakesThePunchLogInTheSettingsFolderAndCountsNothing) {
  WriteProgramIni("General", "Language", "1");
  ASSERT_FALSE(PunchLogFileExists());
  Make();
  Show();
  EXPECT_EQ(Form->PunchlogDBName, SettingsVerz() + "PunchLog.DAT");
  EXPECT_TRUE(PunchLogFileExists());
  ASSERT_TRUE(Form->PunchLogDB->Active());
  EXPECT_EQ(Form->PunchLogDB->TableName(), "PunchLog");
  EXPECT_EQ(Form->PunchLogDB->RecordCount(), 0);
  EXPECT_EQ(Form->fld_Punches->Value().value_or(-1), 0);
  EXPECT_EQ(Form->fld_Nottransferred->Value().value_or(-1), 0);
  // What the whole process takes from the start-up.
  EXPECT_EQ(AppCfg->AppId, 11);
  EXPECT_EQ(AppCfg->AppVersion, 120);
  EXPECT_EQ(Form->PdfFilename, Env.BinVerz + "Stelvar.PDF");
  EXPECT_EQ(Form->ChipSystem, 1);
  EXPECT_TRUE(GlobalChipOptions.IsNoCodeChecking);
  EXPECT_EQ(GlobalChipOptions.WKCalcZeitFormat, TWKZeitFormat::SSMMSSHH);
  EXPECT_EQ(GlobalChipOptions.StartpostenTyp, 1);
  EXPECT_TRUE(GlobalChipOptions.ChipOptionsOK);
  // The window's own face.
  EXPECT_EQ(Form->FormCaption, "Online Stelvar");
  for (QWidget* item : {static_cast<QWidget*>(Form->miDrucker), static_cast<QWidget*>(Form->miPdf),
                        static_cast<QWidget*>(Form->miPublish), static_cast<QWidget*>(Form->miPunchLogDBSendExt)})
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
  EXPECT_EQ(Form->stf_AppDatum->text().toStdString(), "1.6.2023");
  const std::vector<QWidget*> order = Form->ReportStatusLine->ControlsOrderList();
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order.back(), Form->stf_AppDatum);
  EXPECT_EQ(order[order.size() - 2], Form->sep_AppDatum);
}

TEST_F(MainFormTest, SettingsForRadioControlsAndRelativeTimesStillGiveFixedModeAndClockTimes) {
  WriteProgramIni("General", "Language", "1");
  WriteWindowIni("ReceiveMode", "UseRadio", "1");
  WriteWindowIni("Settings", "TimeAbs", "0");
  StartOnSim();
  EXPECT_TRUE(Form->fld_RecModeFixed->isChecked());
  EXPECT_FALSE(Form->fld_RecModeFunkposten->isChecked());
  EXPECT_FALSE(Form->fld_RecModeFunkposten->isEnabled());
  EXPECT_TRUE(Form->fld_ZeitAbs->WKZeitAbs());
  // With the receive mode held, a special control (code below 31) gets the
  // fixed op type, the combo's default finish, not a radio control's.
  Form->fld_FixReceiveMode->setChecked(true);
  Form->fld_FixReceiveModeClick();
  // 3600000 + 711 * 100 hundredths: 10:11:51 of the day.
  Sim->SendPunches({SimPunch(4711, 10)});
  const auto logged = [&] {
    const std::vector<std::string> lines = LogTexts(101);
    return lines.empty() ? std::string() : lines.front();
  };
  EXPECT_TRUE(PumpUntil([&] { return !logged().empty(); }));
  EXPECT_NE(logged().find("10:11:51"), std::string::npos) << logged();
  // The device list draws paths in the regular weight: the bold slash of
  // the program font looked like "/ dev/ pts/".
  EXPECT_FALSE(Form->fld_CSDevice->font().bold());
  // The window with its running log, for the gallery.
  Form->resize(1100, 650);
  QCoreApplication::processEvents();
  QDir().mkpath(STELVAR_GALLERY_DIR);
  EXPECT_TRUE(Form->grab().save(QString(STELVAR_GALLERY_DIR) + "/main-window.png"));
  ASSERT_EQ(Form->PunchLogDB->RecordCount(), 1);
  Form->PunchLogDB->First();
  EXPECT_EQ(Form->PunchLogDB->FieldByName("opTyp")->AsInteger(), 9);
}

TEST_F(MainFormTest, ALanguageChangeKeepsTheOpTypeAndTestsAndRestartsAgain) {
  WriteTranslationTable();
  WriteProgramIni("General", "Language", "2");
  Make();
  Show();
  EXPECT_EQ(OpTypItems(), (std::vector<std::string>{"Posten", "Start", "Loeschen", "Pruefen", "Ziel"}));
  Form->fld_RecModeOpTyp->setCurrentIndex(3);
  const int tests = CountBoxes(kNoReceiver);
  const int restarts = CountBoxes(kNoDevice);
  EXPECT_EQ(tests, 1);
  EXPECT_EQ(restarts, 1);
  SetMLLanguageChooser([](TMLTranslator&, void*) { return 3; });
  Form->miCfgLanguageClick();
  EXPECT_EQ(OpTypItems(), (std::vector<std::string>{"Control", "Start", "Clear", "Check", "Finish"}));
  EXPECT_EQ(Form->fld_RecModeOpTyp->currentIndex(), 3);
  EXPECT_EQ(AppCfg->Sprache, 3);
  EXPECT_EQ(CountBoxes(kNoReceiver), tests + 1);
  EXPECT_EQ(CountBoxes(kNoDevice), restarts + 1);
  // Cancelling the choice changes nothing and runs nothing.
  SetMLLanguageChooser([](TMLTranslator&, void*) { return 0; });
  Form->miCfgLanguageClick();
  EXPECT_EQ(CountBoxes(kNoReceiver), tests + 1);
  EXPECT_EQ(AppCfg->Sprache, 3);
}

// A change of language changes texts, never what the fields hold: the
// counters with punches waiting, the zoom the report writer uses, the
// receiver and port typed in.
TEST_F(MainFormTest, ALanguageChangeKeepsWhatTheFieldsHold) {
  WriteTranslationTable();
  WriteProgramIni("General", "Language", "2");
  StartOnSim();
  Sim->SendPunches({SimPunch(4711), SimPunch(4712), SimPunch(4713)});
  ASSERT_TRUE(PumpUntil([&] { return Form->fld_Nottransferred->text() == "3"; }));
  Form->fld_ZoomFaktor->SetValue(150);
  ASSERT_EQ(Form->ReportWriter->ZoomFaktor, 150);
  Form->fld_Servername->setEditText(QStringLiteral("empfaenger-1"));
  Form->fld_ServernameChange();
  Form->fld_Port->SetValue(10123);
  SetMLLanguageChooser([](TMLTranslator&, void*) { return 3; });
  Form->miCfgLanguageClick();
  ASSERT_EQ(AppCfg->Sprache, 3);
  EXPECT_EQ(Form->fld_Punches->text(), "3");
  EXPECT_EQ(Form->fld_Nottransferred->text(), "3");
  EXPECT_EQ(Form->fld_ZoomFaktor->text(), "150");
  EXPECT_EQ(Form->ReportWriter->ZoomFaktor, 150);
  EXPECT_EQ(Form->fld_Servername->currentText(), "empfaenger-1");
  EXPECT_EQ(Form->fld_Port->text(), "10123");
}

// The operator may pick a language while punches are being stored (the
// drain lets the event loop run). The retranslation reloads the log layout
// and restarts the station; both wait until the punch has been handled.
TEST_F(MainFormTest, ALanguageChangeDuringTheDrainWaitsUntilItEnds) {
  WriteTranslationTable();
  WriteProgramIni("General", "Language", "2");
  StartOnSim();
  ASSERT_TRUE(Form->ComPort->Active());
  Form->fld_RecModeOpTyp->setCurrentIndex(1);
  SetMLLanguageChooser([](TMLTranslator&, void*) { return 3; });
  const int modeCommands = Sim->CommandCount(0xF0);
  struct {
    bool Fired = false;
    bool Reading = false;
    int ModeCommands = -1;
    std::vector<std::string> Items;
  } during;
  Form->OnPunchLine = [&] {
    if (during.Fired) return;
    during.Fired = true;
    Form->miCfgLanguageClick();
    during.Reading = Form->Station->IsPunchReading();
    during.ModeCommands = Sim->CommandCount(0xF0);
    during.Items = OpTypItems();
  };
  Sim->SendPunches({SimPunch(4712)});
  ASSERT_TRUE(PumpUntil([&] { return AppCfg->Sprache == 3 && Sim->CommandCount(0xF0) > modeCommands; }));
  ASSERT_TRUE(during.Fired);
  EXPECT_TRUE(during.Reading);
  EXPECT_EQ(during.Items, (std::vector<std::string>{"Posten", "Start", "Loeschen", "Pruefen", "Ziel"}))
      << "nothing was translated under the drain";
  EXPECT_EQ(during.ModeCommands, modeCommands) << "the station was not restarted under the drain";
  EXPECT_EQ(OpTypItems(), (std::vector<std::string>{"Control", "Start", "Clear", "Check", "Finish"}));
  EXPECT_EQ(Form->fld_RecModeOpTyp->currentIndex(), 1);
  EXPECT_EQ(Form->PunchLogDB->RecordCount(), 1);
  EXPECT_TRUE(Form->ComPort->Active());
}

TEST_F(MainFormTest, WithoutTranslationTableOnlyTwoBoxesAppearAndNothingIsOpened) {
  WriteProgramIni("General", "Language", "3");
  EXPECT_THROW(Make(), EAbort);
  EXPECT_EQ(Form, nullptr);
  ASSERT_EQ(Boxes.Shown.size(), 2u);
  EXPECT_EQ(Boxes.Shown[0].Text, "No translation table found. Please reinstall the application.");
  EXPECT_EQ(Boxes.Shown[0].Typ, mdtFehler);
  EXPECT_EQ(Boxes.Shown[1].Text, "Programm wird abgebrochen");
  EXPECT_GE(Boxes.Beeps, 1);
  EXPECT_FALSE(PunchLogFileExists());
}

// No settings name a language yet, so the box speaks the one a fresh
// settings folder gets (English), or the native one without the table.
TEST_F(MainFormTest, ASettingsFolderThatCannotBeMadeIsNamedAndEndsTheStart) {
  struct TCase {
    bool Table;
    std::string Caption, Text;
  };
  // The settings folder would have to go below a plain file.
  const std::string blocker = Env.Base + "blocker";
  const std::string folder = blocker + "/settings/";
  const TCase cases[] = {
      {true, "Error",
       "Folder cannot be created: " + folder + "\nGive the user write rights to the folder above it.\nThe program is ending"},
      {false, "Fehler",
       "Ordner kann nicht erstellt werden: " + folder + "\nGeben Sie dem Benutzer Schreibrechte auf den uebergeordneten Ordner.\nProgramm wird abgebrochen"},
  };
  std::ofstream(blocker) << "x";
  fs::create_directories(fs::path(Env.PathIniName()).parent_path());
  std::ofstream(Env.PathIniName()) << "[Paths]\r\nSettingsPath=" << folder << "\r\n";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption);
    Boxes.Shown.clear();
    fs::remove(Env.BinVerz + "stelvar.MLF");
    if (c.Table) fs::copy_file(STELVAR_TRANSLATION_TABLE, Env.BinVerz + "stelvar.MLF");
    EXPECT_THROW(Make(), EAbort);
    EXPECT_EQ(Form, nullptr);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Caption, c.Caption);
    EXPECT_EQ(Boxes.Shown[0].Text, c.Text);
    EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Ordner nicht angelegt: " + folder));
  }
}

TEST_F(MainFormTest, WithoutTranslationTableTheNativeLanguageStillStarts) {
  WriteProgramIni("General", "Language", "1");
  Make();
  Show();
  EXPECT_TRUE(Boxes.Shown.size() <= 2u);
  EXPECT_EQ(CountBoxes("No translation table found. Please reinstall the application."), 0);
  EXPECT_TRUE(Form->PunchLogDB->Active());
}

// A punch log the program cannot open: the box names it, the running log
// says so in place of its placeholder and no station is started; once the
// file is mended, F5 opens it and finishes the start.
TEST_F(MainFormTest, APunchLogThatCannotBeOpenedIsToldInTheLogAndF5FinishesTheStart) {
  WriteProgramIni("General", "Language", "1");
  fs::create_directories(SettingsVerz());
  std::ofstream(SettingsVerz() + "PunchLog.DAT", std::ios::binary) << std::string(600, '\x5A');
  Make();
  Show();
  ASSERT_FALSE(Boxes.Shown.empty());
  EXPECT_EQ(Boxes.Shown[0].Caption, "Datenbank-Fehler");
  EXPECT_NE(Boxes.Shown[0].Text.find("Datei: PunchLog\nOrdner: " + SettingsVerz().substr(0, SettingsVerz().size() - 1)),
            std::string::npos)
      << Boxes.Shown[0].Text;
  const std::string caption = FromQString(Form->ReportGrid->Caption());
  EXPECT_NE(caption.find("Die Log-Datei kann nicht geoeffnet werden:\n" + SettingsVerz() + "PunchLog"),
            std::string::npos)
      << caption;
  EXPECT_TRUE(Form->ReportGrid->TextLabel()->isVisible());
  EXPECT_EQ(Form->findChild<QTimer*>("RetryTimer"), nullptr);
  EXPECT_EQ(CountBoxes(kNoDevice), 0);

  fs::remove(SettingsVerz() + "PunchLog.DAT");
  Form->RefreshCommand();
  QCoreApplication::processEvents();
  EXPECT_TRUE(Form->PunchLogDB->Active());
  EXPECT_NE(Form->findChild<QTimer*>("RetryTimer"), nullptr);
  EXPECT_FALSE(Form->ReportGrid->TextLabel()->isVisible());
  EXPECT_EQ(CountBoxes(kNoDevice), 1);
}

// The main window's help and "?" in any of its dialogs name the one file.
TEST_F(MainFormTest, HelpWithoutItsFileBesideTheProgramIsToldAndLogged) {
  struct TCase {
    const char* Name;
    std::function<void(TCountingMainForm&)> Ask;
  };
  const TCase cases[] = {
      {"the main window's help", [](TCountingMainForm& f) { f.miHilfeClick(); }},
      {"a dialog's help", [](TCountingMainForm& f) { ShowHelpTopic(&f, 10270); }},
  };
  WriteProgramIni("General", "Language", "1");
  Make();
  Show();
  ASSERT_FALSE(fs::exists(Form->PdfFilename));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Boxes.Shown.clear();
    c.Ask(*Form);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Caption, "Fehler");
    EXPECT_EQ(Boxes.Shown[0].Text, "Die Hilfe-Datei fehlt:\n" + Env.BinVerz + "Stelvar.PDF");
    EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Die Hilfe-Datei fehlt:\n" + Env.BinVerz + "Stelvar.PDF"));
  }
}

// The display formats' panel has both its groups hidden in this program.
TEST_F(MainFormTest, NoMenuItemOpensAPanelWithNothingInIt) {
  WriteProgramIni("General", "Language", "1");
  Make();
  Show();
  EXPECT_TRUE(Form->miFormate->isHidden());
  for (TGWSubMenu* menu : Form->findChildren<TGWSubMenu*>()) {
    if (!menu->MenuItem() || menu->MenuItem()->isHidden()) continue;
    bool shows = false;
    for (QWidget* child : menu->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) shows = shows || !child->isHidden();
    EXPECT_TRUE(shows) << menu->objectName().toStdString();
  }
}

TEST_F(MainFormTest, TheAfterVisibleWorkRunsOnceHoweverOftenTheWindowIsShown) {
  WriteProgramIni("General", "Language", "1");
  Make();
  Show();
  EXPECT_EQ(Form->AfterVisibleRuns, 1);
  for (int i = 0; i < 2; ++i) {
    Form->hide();
    QCoreApplication::processEvents();
    Form->show();
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(Form->AfterVisibleRuns, 1);
  EXPECT_EQ(CountBoxes(kNoDevice), 1);
}

TEST_F(MainFormTest, ClosingWritesTheConfigurationAndExitCloses) {
  WriteProgramIni("General", "Language", "1");
  Make();
  Show();
  AppCfg->Sprache = 2;
  Form->miExitClick();
  EXPECT_FALSE(Form->isVisible());
  Form.reset();
  EXPECT_EQ(AppCfg, nullptr);
  EXPECT_EQ(TIniFile(SettingsVerz() + "Cfg/stelvar.ini").ReadInteger("General", "Language", 0), 2);
}

// At the window's first size every control of the settings panel is whole
// on the panel, which scrolls where the window is too low for all of them.
TEST_F(MainFormTest, AtTheDefaultSizeTheSettingsPanelHoldsEveryControlWhole) {
  WriteProgramIni("General", "Language", "1");
  Make();
  Show();
  ASSERT_EQ(Form->size(), QSize(900, 600));
  QWidget* panel = Form->tbReportLeft;
  auto* scroller = Form->findChild<QScrollArea*>("sbReportLeft");
  ASSERT_NE(scroller, nullptr);
  ASSERT_TRUE(Form->btn_CSRestart->isVisible());
  for (QWidget* control : panel->findChildren<QWidget*>()) {
    if (!control->isVisible() || control->parentWidget() == panel) continue;
    const QRect place(control->mapTo(panel, QPoint(0, 0)), control->size());
    EXPECT_TRUE(panel->rect().contains(place)) << control->objectName().toStdString();
    EXPECT_LE(place.right(), scroller->viewport()->width()) << control->objectName().toStdString();
  }
  // The lowest button is reached by scrolling the panel.
  scroller->ensureWidgetVisible(Form->btn_CSRestart);
  const QRect shown(Form->btn_CSRestart->mapTo(scroller->viewport(), QPoint(0, 0)), Form->btn_CSRestart->size());
  EXPECT_TRUE(scroller->viewport()->rect().contains(shown));
}

// The receiver and port typed in this session reach the settings file
// whichever way the window is closed; Escape is no way to close it.
TEST_F(MainFormTest, EscapeKeepsTheWindowAndEveryCloseSavesTheReceiver) {
  struct TCase {
    const char* Name;
    std::function<void(TCountingMainForm&)> Act;
    bool Closes;
  };
  const auto escapeTo = [](auto member) {
    return [member](TCountingMainForm& AForm) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(member(AForm), &escape);
    };
  };
  const TCase cases[] = {
      {"Escape in the port field", escapeTo([](TCountingMainForm& f) -> QWidget* { return f.fld_Port; }), false},
      {"Escape on the window", escapeTo([](TCountingMainForm& f) -> QWidget* { return &f; }), false},
      {"a dialog's rejection", [](TCountingMainForm& f) { f.reject(); }, true},
      {"the window's close button", [](TCountingMainForm& f) { f.btn_CloseForm->click(); }, true},
      {"Exit", [](TCountingMainForm& f) { f.miExitClick(); }, true},
  };
  WriteProgramIni("General", "Language", "1");
  const std::string ini = SettingsVerz() + "Cfg/Report006040001.ini";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(ini);
    Make();
    Show();
    Form->fld_Servername->setEditText(QStringLiteral("empfaenger-1"));
    Form->fld_ServernameChange();
    Form->fld_Port->SetValue(10123);
    c.Act(*Form);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->isVisible(), !c.Closes);
    EXPECT_EQ(TIniFile(ini).ReadString("Server", "Name", ""), c.Closes ? "empfaenger-1" : "");
    if (!c.Closes) Form->miExitClick();
    EXPECT_FALSE(Form->isVisible());
    Form.reset();
    EXPECT_EQ(TIniFile(ini).ReadString("Server", "Name", ""), "empfaenger-1");
    EXPECT_EQ(TIniFile(ini).ReadInteger("Server", "Port", 0), 10123);
    EXPECT_TRUE(logwatch::Logged(TLogLevel::Info, "Ende von Stelvar"));
  }
}

// A value of the program's settings that the writer would refuse (a NUL
// in a folder name) is damage: it reads as its default, the operator is
// told which value and where the file as it was lies, and the end saves a
// mended file instead of failing on the value.
TEST_F(MainFormTest, ANulInASettingsValueIsResetAndToldAndTheFileIsMendedAtTheEnd) {
  const std::string ini = SettingsVerz() + "Cfg/stelvar.ini";
  const std::string damaged = "[General]\r\nLanguage=1\r\n[Files]\r\nExport=/daten/ex\0port\r\nImport=/daten/import\r\n"s;
  WriteTestFile(ini, damaged);
  Make();
  Show();
  ASSERT_GE(Boxes.Shown.size(), 1u);
  EXPECT_EQ(Boxes.Shown[0].Caption, "Fehler");
  EXPECT_EQ(Boxes.Shown[0].Text, "Die Einstellungsdatei ist beschaedigt: " + ini +
                                     "\nDiese Werte enthielten ein Zeichen, das nicht gespeichert werden kann, und "
                                     "wurden zurueckgesetzt:\n  [Files] Export\nDie Datei, wie sie war: " + ini + ".bak");
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Einstellungsdatei beschaedigt: " + ini +
                                                       "; zurueckgesetzt: [Files] Export; Sicherung: " + ini + ".bak"));
  EXPECT_EQ(ReadTestFile(ini + ".bak"), damaged);
  EXPECT_EQ(AppCfg->LastExportVerz, "");
  EXPECT_EQ(AppCfg->LastImportVerz, "/daten/import");
  Boxes.Shown.clear();
  Form->miExitClick();
  Form.reset();
  EXPECT_EQ(CountBoxes("Die Einstellungen konnten nicht gespeichert werden:"), 0);
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Info, "Ende von Stelvar"));
  const std::string saved = ReadTestFile(ini);
  EXPECT_EQ(saved.find('\0'), std::string::npos);
  EXPECT_EQ(TIniFile(ini).ReadString("Files", "Import", ""), "/daten/import");
  EXPECT_EQ(TIniFile(ini).ReadInteger("General", "Language", 0), 1);
}

// The window's own settings file is checked alike: a NUL in the receiver's
// name and in one entry of the receiver list is told at the start with the
// file kept, and the end saves every other entry; a later damage keeps the
// first backup.
TEST_F(MainFormTest, ANulInTheWindowsSettingsIsToldAtStartAndEveryOtherEntryIsSaved) {
  const std::string ini = SettingsVerz() + "Cfg/Report006040001.ini";
  const std::string damaged = "[Server]\r\nName=empf\0aenger\r\nPort=10123\r\n[ServerList]\r\nCount=4\r\n"
                              "Item0=eins\r\nItem1=zw\0ei\r\nItem2=drei\r\nItem3=vier\r\n"s;
  WriteProgramIni("General", "Language", "1");
  for (const std::string& backup : {ini + ".bak", ini + ".bak2"}) {
    WriteTestFile(ini, damaged + (backup == ini + ".bak" ? "" : "; again\r\n"));
    const std::string before = ReadTestFile(ini);
    Make();
    Show();
    EXPECT_EQ(CountBoxes("Die Einstellungsdatei ist beschaedigt: " + ini +
                         "\nDiese Werte enthielten ein Zeichen, das nicht gespeichert werden kann, und wurden "
                         "zurueckgesetzt:\n  [Server] Name\n  [ServerList] Item1\nDie Datei, wie sie war: " + backup),
              1);
    EXPECT_EQ(ReadTestFile(backup), before);
    Boxes.Shown.clear();
    Form->miExitClick();
    Form.reset();
    EXPECT_EQ(CountBoxes("Die Einstellungen konnten nicht gespeichert werden:"), 0);
    EXPECT_TRUE(logwatch::Logged(TLogLevel::Info, "Ende von Stelvar"));
    TStringList list;
    TIniFile saved(ini);
    ReadIniList(saved, "ServerList", list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list[0] + "," + list[1] + "," + list[2], "eins,drei,vier");
    EXPECT_EQ(saved.ReadInteger("Server", "Port", 0), 10123);
    EXPECT_EQ(ReadTestFile(ini).find('\0'), std::string::npos);
  }
}

// Values the reader takes whole, a NUL lying where it drops it, survive a
// start and an end in every settings file: the settings folder named by
// "Path.ini", a folder of the program's settings, and the receiver, its
// port and the whole receiver list of the window's file, whose count held
// the NUL. The box names each as kept, none as reset.
TEST_F(MainFormTest, ValuesReadWholeSurviveAStartAndAnEndInEverySettingsFile) {
  const std::string settings = Env.Base + "einstellungen/";
  WriteTestFile(Env.PathIniName(), "[Paths]\r\nSettingsPath=" + settings + "\0\r\n"s);
  const std::string ini = settings + "Cfg/stelvar.ini";
  const std::string windowIni = settings + "Cfg/Report006040001.ini";
  WriteTestFile(ini, "[General]\r\nLanguage=1\r\n[Files]\r\nImport=/srv/import/\0\r\n"s);
  WriteTestFile(windowIni, "[Server]\r\nName=zwei\0\r\nPort\0=10123\r\n[ServerList]\r\nCount=3\0\r\n"
                           "Item0=eins\r\nItem1=zwei\r\nItem2=drei\r\n"s);
  Make();
  Show();
  const std::string kept =
      "Diese Eintraege enthielten ein Zeichen, das nicht gespeichert werden kann, und wurden ohne es behalten:";
  EXPECT_EQ(CountBoxes("Die Einstellungsdatei ist beschaedigt: " + Env.PathIniName() + "\n" + kept +
                       "\n  [Paths] SettingsPath\nDie Datei, wie sie war: " + Env.PathIniName() + ".bak"),
            1);
  EXPECT_EQ(CountBoxes("Die Einstellungsdatei ist beschaedigt: " + ini + "\n" + kept +
                       "\n  [Files] Import\nDie Datei, wie sie war: " + ini + ".bak"),
            1);
  EXPECT_EQ(CountBoxes("Die Einstellungsdatei ist beschaedigt: " + windowIni + "\n" + kept +
                       "\n  [Server] Name\n  [Server] Port\n  [ServerList] Count\nDie Datei, wie sie war: " +
                       windowIni + ".bak"),
            1);
  EXPECT_EQ(Form->PunchlogDBName, settings + "PunchLog.DAT");
  EXPECT_EQ(Form->fld_Servername->currentText().toStdString(), "zwei");
  EXPECT_EQ(Form->fld_Servername->count(), 4);  // the placeholder and the three receivers
  Boxes.Shown.clear();
  Form->miExitClick();
  Form.reset();
  EXPECT_EQ(CountBoxes("Die Einstellungen konnten nicht gespeichert werden:"), 0);
  EXPECT_EQ(TIniFile(ini).ReadString("Files", "Import", ""), "/srv/import/");
  TIniFile saved(windowIni);
  TStringList list;
  ReadIniList(saved, "ServerList", list);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0] + "," + list[1] + "," + list[2], "eins,zwei,drei");
  EXPECT_EQ(saved.ReadString("Server", "Name", ""), "zwei");
  EXPECT_EQ(saved.ReadInteger("Server", "Port", 0), 10123);
  for (const std::string& file : {Env.PathIniName(), ini, windowIni})
    EXPECT_EQ(ReadTestFile(file).find('\0'), std::string::npos) << file;
}

// A settings disk that is full when the program ends: every save is tried,
// the operator is told once which files were not saved and why (in the
// operator's words; the system's are in the log), the rest of the end runs
// (the punch log closed, the configuration freed) and the log's end line
// says that the settings were not saved. The files keep what they held.
TEST_F(MainFormTest, AFullSettingsDiskAtTheEndIsToldOnceAndTheEndStillRuns) {
  WriteProgramIni("General", "Language", "1");
  StartOnSim();
  const std::string cfg = SettingsVerz() + "Cfg/";
  const std::string programIni = ReadTestFile(cfg + "stelvar.ini");
  const std::string windowIni = ReadTestFile(cfg + "Report006040001.ini");
  Boxes.Shown.clear();
  const TIniFileWrite system = SetIniFileWrite([](int, const void*, std::size_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  });
  const TScopeExit restore([system] { SetIniFileWrite(system); });
  Form->fld_Port->SetValue(10123);
  Form->miExitClick();
  EXPECT_FALSE(Form->PunchLogDB->Active());
  Form.reset();
  EXPECT_EQ(AppCfg, nullptr);
  const std::string told = "Die Einstellungen konnten nicht gespeichert werden:\n" + cfg +
                           "Report006040001.ini: Das Laufwerk ist voll\n" + cfg +
                           "stelvar.ini: Das Laufwerk ist voll";
  EXPECT_EQ(CountBoxes(told), 1) << ::testing::PrintToString(BoxTexts());
  EXPECT_EQ(CountBoxes(told) + CountBoxes(kNoDevice), static_cast<int>(std::count_if(
      Boxes.Shown.begin(), Boxes.Shown.end(),
      [](const TMsgBoxRequest& b) { return b.Text.find("Einstellungen") != std::string::npos; })));
  std::vector<TLogEntry> ends;
  for (const TLogEntry& e : logwatch::Entries())
    if (e.What.find("Ende von Stelvar") != std::string::npos) ends.push_back(e);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].Level, TLogLevel::Warning);
  EXPECT_NE(ends[0].What.find("Einstellungen nicht gespeichert: " + cfg + "Report006040001.ini: Das Laufwerk ist voll"),
            std::string::npos)
      << ends[0].What;
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Info, "No space left on device")) << "the system's own words";
  EXPECT_EQ(ReadTestFile(cfg + "stelvar.ini"), programIni);
  EXPECT_EQ(ReadTestFile(cfg + "Report006040001.ini"), windowIni);
}

// Escape takes back only what was typed since the field was entered: a
// port the operator left, or connected with, stays, and so the port in use,
// the one shown and the one saved at the end are the same.
TEST_F(MainFormTest, EscapeInThePortFieldKeepsAPortThatWasLeftOrConnectedWith) {
  struct TCase {
    const char* Name;
    std::function<void(TCountingMainForm&)> AfterTyping;
    std::uint16_t InUse;
  };
  const TCase cases[] = {
      {"connected with", [](TCountingMainForm& f) { f.btn_ConnectClick(); }, 27191},
      {"left and entered again",
       [](TCountingMainForm& f) {
         f.fld_Servername->setFocus();
         QCoreApplication::processEvents();
         f.fld_Port->setFocus();
         QCoreApplication::processEvents();
       },
       10000},
  };
  WriteProgramIni("General", "Language", "1");
  const std::string ini = SettingsVerz() + "Cfg/Report006040001.ini";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(ini);
    Make();
    Show();
    Form->activateWindow();
    Form->fld_Servername->setEditText(QStringLiteral("127.0.0.1"));
    Form->fld_ServernameChange();
    ASSERT_EQ(Form->fld_Port->text(), "10000");
    Form->fld_Port->setFocus();
    QCoreApplication::processEvents();
    Form->fld_Port->selectAll();
    for (const QChar digit : QStringLiteral("27191")) {
      QKeyEvent key(QEvent::KeyPress, Qt::Key_0 + digit.digitValue(), Qt::NoModifier, QString(digit));
      QApplication::sendEvent(Form->fld_Port, &key);
    }
    ASSERT_EQ(Form->fld_Port->text(), "27191");
    c.AfterTyping(*Form);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(Form->fld_Port, &escape);
    EXPECT_EQ(Form->fld_Port->text(), "27191");
    EXPECT_EQ(Form->Transfer->TCPClient.Port, c.InUse);
    Form->miExitClick();
    Form.reset();
    EXPECT_EQ(TIniFile(ini).ReadInteger("Server", "Port", 0), 27191);
  }
}

// A port outside 1 to 65535, typed or stored, is refused with the field's
// bubble: never connected with, never put in the default's place without
// a word. What the end saves is the port in use, which the status names,
// or, with none in use, what the file held.
TEST_F(MainFormTest, APortOutsideTheRangeIsRefusedWithTheFieldsBubble) {
  TPunchReceiver receiver;
  const std::string inUse = std::to_string(receiver.Port());
  struct TCase {
    const char* Name;
    const char* Stored;  // the settings file's port at the start
    const char* Typed;   // typed into the field over all it held; empty: nothing
    bool Connects;       // the operator's connection test first
    std::string Saved;   // the settings file's port after the end
  };
  const TCase cases[] = {
      {"typed 70000 after a connection", "", "70000", true, inUse},
      {"typed 0 after a connection", "", "0", true, inUse},
      {"emptied after a connection", "", "\b", true, inUse},
      {"stored 70000", "70000", "", false, "70000"},
      {"stored 0", "0", "", false, "0"},
      {"stored text", "zehntausend", "", false, "zehntausend"},
  };
  WriteProgramIni("General", "Language", "1");
  const std::string ini = SettingsVerz() + "Cfg/Report006040001.ini";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(ini);
    WriteWindowIni("Server", "Name", "127.0.0.1");
    WriteWindowIni("Server", "Port", *c.Stored ? c.Stored : inUse);
    Make();
    Show();
    Form->activateWindow();
    if (c.Connects) {
      Form->btn_ConnectClick();
      ASSERT_EQ(Form->Transfer->TCPClient.Port, receiver.Port());
    }
    if (*c.Typed) {
      Form->fld_Port->setFocus();
      QCoreApplication::processEvents();
      Form->fld_Port->selectAll();
      TypeInto(Form->fld_Port, c.Typed);
      ASSERT_EQ(Form->fld_Port->text().toStdString(), Typed(c.Typed));
    }
    const std::string status = Form->fld_ServerStatus->toPlainText().toStdString();
    Form->fld_Port->HideFehler();
    Form->btn_ConnectClick();
    ASSERT_NE(Form->fld_Port->FehlerHintPanel(), nullptr);
    EXPECT_TRUE(Form->fld_Port->FehlerHintPanel()->IsFehler);
    EXPECT_EQ(Form->fld_Port->FehlerHintPanel()->LastFehlertext.toStdString(), "Ungueltige Eingabe");
    EXPECT_EQ(Form->fld_ServerStatus->toPlainText().toStdString(), status);
    if (c.Connects) {
      EXPECT_EQ(Form->Transfer->TCPClient.Port, receiver.Port());
    }
    Form->miExitClick();
    Form.reset();
    EXPECT_EQ(TIniFile(ini).ReadString("Server", "Port", ""), c.Saved);
    EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "kein Port"));
  }
}

// Leaving the port field with a number that is no port, or emptied, keeps
// the focus in it with the bubble; Escape then brings back the port it held.
TEST_F(MainFormTest, LeavingThePortFieldWithNoPortIsRefusedAndEscapeMendsIt) {
  WriteProgramIni("General", "Language", "1");
  for (const char* keys : {"65536", "\b"}) {
    SCOPED_TRACE(keys);
    WriteWindowIni("Server", "Port", "42001");
    TypeIntoAFreshWindowsPortField(keys);
    ASSERT_EQ(Form->fld_Port->text().toStdString(), Typed(keys));
    Form->fld_Servername->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), Form->fld_Port);
    ASSERT_NE(Form->fld_Port->FehlerHintPanel(), nullptr);
    EXPECT_TRUE(Form->fld_Port->FehlerHintPanel()->isVisible());
    EXPECT_EQ(Form->fld_Port->FehlerHintPanel()->LastFehlertext.toStdString(), "Ungueltige Eingabe");
    Press(Form->fld_Port, Qt::Key_Escape);
    EXPECT_EQ(Form->fld_Port->text(), "42001");
    Form->fld_Servername->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    EXPECT_FALSE(Form->fld_Port->FehlerHintPanel()->isVisible());
    Form->miExitClick();
    Form.reset();
    EXPECT_EQ(TIniFile(SettingsVerz() + "Cfg/Report006040001.ini").ReadInteger("Server", "Port", 0), 42001);
  }
}

// Escape that brings back a port the field takes removes the bubble at
// once, while the field still has the focus; one that brings back a stored
// text that is no port leaves it.
TEST_F(MainFormTest, EscapeThatBringsBackAPortTakesTheBubbleAway) {
  WriteProgramIni("General", "Language", "1");
  const std::pair<const char*, bool> cases[] = {{"42001", false}, {"70000", true}};
  for (const auto& [stored, bubbleStays] : cases) {
    SCOPED_TRACE(stored);
    WriteWindowIni("Server", "Port", stored);
    TypeIntoAFreshWindowsPortField("65536");
    Form->fld_Servername->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), Form->fld_Port);
    ASSERT_TRUE(Form->fld_Port->FehlerHintPanel()->isVisible());
    Press(Form->fld_Port, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(Form->fld_Port->text().toStdString(), stored);
    EXPECT_EQ(QApplication::focusWidget(), Form->fld_Port);
    EXPECT_EQ(Form->fld_Port->FehlerHintPanel()->isVisible(), bubbleStays);
    Form->miExitClick();
    Form.reset();
  }
}

// The receiver's field takes back a typed edit with Escape as the port's
// does: the receiver connected with stays, and the end saves it.
TEST_F(MainFormTest, EscapeInTheReceiverFieldBringsBackTheReceiverAndTheEndSavesIt) {
  TPunchReceiver receiver;
  WriteProgramIni("General", "Language", "1");
  WriteWindowIni("Server", "Name", "127.0.0.1");
  WriteWindowIni("Server", "Port", std::to_string(receiver.Port()));
  Make();
  Show();
  Form->activateWindow();
  ASSERT_EQ(Form->Transfer->TCPClient.Port, receiver.Port());
  Form->fld_Servername->setFocus(Qt::TabFocusReason);
  QCoreApplication::processEvents();
  Press(Form->fld_Servername, Qt::Key_End);
  QKeyEvent x(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
  QApplication::sendEvent(Form->fld_Servername, &x);
  ASSERT_EQ(Form->fld_Servername->currentText(), "127.0.0.1x");
  Press(Form->fld_Servername, Qt::Key_Escape);
  EXPECT_EQ(Form->fld_Servername->currentText(), "127.0.0.1");
  EXPECT_EQ(Form->aktServername, "127.0.0.1");
  Form->miExitClick();
  Form.reset();
  EXPECT_EQ(TIniFile(SettingsVerz() + "Cfg/Report006040001.ini").ReadString("Server", "Name", ""), "127.0.0.1");
}

// Every name a receiver may have is found by the system's lookup at
// 127.0.0.1, where the test's receiver listens.
int LookupAtLoopback(const char*, const char* AService, const addrinfo* AHints, addrinfo** AResult) {
  return ::getaddrinfo("127.0.0.1", AService, AHints, AResult);
}

class TLookupAtLoopback {
public:
  TLookupAtLoopback() : FSystem(TTcpClient::ResolveFunction) { TTcpClient::ResolveFunction = LookupAtLoopback; }
  ~TLookupAtLoopback() { TTcpClient::ResolveFunction = FSystem; }
  TLookupAtLoopback(const TLookupAtLoopback&) = delete;
  TLookupAtLoopback& operator=(const TLookupAtLoopback&) = delete;

private:
  TTcpClient::TResolveFunction FSystem;
};

// A receiver's name is data, also a word the translation table knows: no
// start and no change of language translates it, the punches go to it, and
// the end saves it as it was stored.
TEST_F(MainFormTest, AReceiverNamedLikeAWordOfTheTableKeepsItsNameInEveryLanguage) {
  const TLookupAtLoopback lookup;
  TPunchReceiver receiver;
  const std::string ini = SettingsVerz() + "Cfg/Report006040001.ini";
  fs::copy_file(STELVAR_TRANSLATION_TABLE, Env.BinVerz + "stelvar.MLF", fs::copy_options::overwrite_existing);
  int language = 1;
  SetMLLanguageChooser([&](TMLTranslator&, void*) { return language; });
  for (const char* name : {"ziel", "start", "Standard", "standard"}) {
    for (const int startLanguage : {1, 2, 3}) {
      SCOPED_TRACE(std::string(name) + " in language " + std::to_string(startLanguage));
      fs::remove(ini);
      WriteProgramIni("General", "Language", std::to_string(startLanguage));
      WriteWindowIni("Server", "Name", name);
      WriteWindowIni("Server", "Port", std::to_string(receiver.Port()));
      const int connections = receiver.Connections();
      Make();
      Show();
      const auto keeps = [&](const char* AWhen) {
        EXPECT_EQ(Form->fld_Servername->currentText().toStdString(), name) << AWhen;
        EXPECT_EQ(Form->aktServername, name) << AWhen;
        EXPECT_EQ(Form->Transfer->TCPClient.Host, name) << AWhen;
        const std::string status = Form->fld_ServerStatus->toPlainText().toStdString();
        EXPECT_NE(status.find(std::string(name) + ":" + std::to_string(receiver.Port())), std::string::npos)
            << AWhen << ": " << status;
      };
      keeps("at the start");
      EXPECT_TRUE(receiver.WaitConnections(connections + 1, Patience)) << "the start's test reached the receiver";
      for (int step = 1; step <= 6; ++step) {
        language = (startLanguage + step - 1) % 3 + 1;
        Form->miCfgLanguageClick();
        keeps(("after switching to " + std::to_string(language)).c_str());
      }
      EXPECT_TRUE(receiver.WaitConnections(connections + 7, Patience)) << "each switch's test reached the receiver";
      Form->miExitClick();
      Form.reset();
      EXPECT_EQ(TIniFile(ini).ReadString("Server", "Name", ""), name);
    }
  }
}

// Choosing another receiver from the list with Down, Up or the open list
// and then pressing Escape brings back the receiver the field held; the
// punches never left it, and the end saves it. A choice left standing but
// never connected with is not saved either: the end saves the receiver in
// use.
TEST_F(MainFormTest, EscapeAfterAChoiceFromTheReceiverListBringsBackTheReceiverInUse) {
  TPunchReceiver receiver;
  struct TCase {
    const char* Name;
    std::function<void(QComboBox*)> Choose;
    const char* Chosen;
    bool Escape;
  };
  const auto pick = [](int AIndex) {
    return [AIndex](QComboBox* ACombo) {
      ACombo->showPopup();
      QAbstractItemView* list = ACombo->view();
      list->setCurrentIndex(list->model()->index(AIndex, 0));
      QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(list, &enter);
    };
  };
  const TCase cases[] = {
      {"Down", [](QComboBox* c) { Press(c, Qt::Key_Down); }, "gamma.example", true},
      {"Up", [](QComboBox* c) { Press(c, Qt::Key_Up); }, "alpha.example", true},
      {"Down, Up, Up",
       [](QComboBox* c) {
         for (Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Up}) Press(c, key);
       },
       "alpha.example", true},
      {"a pick from the list", pick(3), "gamma.example", true},
      {"the placeholder picked", pick(0), "- Bitte auswaehlen -", true},
      {"Down, no Escape", [](QComboBox* c) { Press(c, Qt::Key_Down); }, "gamma.example", false},
  };
  WriteProgramIni("General", "Language", "1");
  const std::string ini = SettingsVerz() + "Cfg/Report006040001.ini";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(ini);
    WriteWindowIni("ServerList", "Count", "3");
    WriteWindowIni("ServerList", "Item0", "alpha.example");
    WriteWindowIni("ServerList", "Item1", "127.0.0.1");
    WriteWindowIni("ServerList", "Item2", "gamma.example");
    WriteWindowIni("Server", "Name", "127.0.0.1");
    WriteWindowIni("Server", "Port", std::to_string(receiver.Port()));
    Make();
    Show();
    Form->activateWindow();
    ASSERT_EQ(Form->fld_Servername->currentIndex(), 2);
    Form->fld_Servername->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    c.Choose(Form->fld_Servername);
    QCoreApplication::processEvents();
    ASSERT_EQ(Form->fld_Servername->currentText().toStdString(), c.Chosen);
    if (c.Escape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(Form->fld_Servername, &escape);
      EXPECT_TRUE(escape.isAccepted());
      EXPECT_EQ(Form->fld_Servername->currentText(), "127.0.0.1");
      EXPECT_EQ(Form->fld_Servername->currentIndex(), 2);
      EXPECT_EQ(Form->aktServername, "127.0.0.1");
      EXPECT_EQ(Form->ChosenServer(), "127.0.0.1");
    }
    EXPECT_EQ(Form->Transfer->TCPClient.Host, "127.0.0.1");
    Form->miExitClick();
    Form.reset();
    EXPECT_EQ(TIniFile(ini).ReadString("Server", "Name", ""), "127.0.0.1");
    EXPECT_EQ(TIniFile(ini).ReadInteger("ServerList", "Count", 0), 3);
  }
}

// A stored port that is blank is no port, as any other text that is none:
// it is kept, the start's test refuses it with the field's bubble and
// connects nowhere, and the end leaves the file as it was. Only a file
// without the key gives the default port.
TEST_F(MainFormTest, AStoredBlankPortIsKeptAndGetsTheBubble) {
  TPunchReceiver receiver;
  WriteProgramIni("General", "Language", "1");
  const std::string ini = SettingsVerz() + "Cfg/Report006040001.ini";
  for (const char* stored : {"", " "}) {
    SCOPED_TRACE(std::string("Port=") + stored);
    fs::remove(ini);
    fs::create_directories(SettingsVerz() + "Cfg");
    std::ofstream(ini, std::ios::binary) << "[Server]\r\nName=127.0.0.1\r\nPort=" << stored << "\r\n";
    Make();
    Show();
    EXPECT_EQ(Form->fld_Port->text(), "");
    EXPECT_EQ(Form->ServerPort(), std::nullopt);
    ASSERT_NE(Form->fld_Port->FehlerHintPanel(), nullptr);
    EXPECT_TRUE(Form->fld_Port->FehlerHintPanel()->IsFehler);
    EXPECT_EQ(Form->fld_Port->FehlerHintPanel()->LastFehlertext.toStdString(), "Ungueltige Eingabe");
    EXPECT_EQ(Form->Transfer->TCPClient.Host, "");
    EXPECT_EQ(receiver.Connections(), 0);
    EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Gespeicherter Port ist kein Port: (leer)"));
    Form->miExitClick();
    Form.reset();
    EXPECT_TRUE(TIniFile(ini).ValueExists("Server", "Port"));
    EXPECT_EQ(TIniFile(ini).ReadString("Server", "Port", "missing"), "");
  }
  fs::remove(ini);
  WriteWindowIni("Server", "Name", "127.0.0.1");
  Make();
  EXPECT_EQ(Form->fld_Port->text(), "10000");
}

// Escape after an edit with corrections brings back the port the field held
// when it was entered, whatever was typed since, and the end saves it.
TEST_F(MainFormTest, EscapeAfterCorrectionsInThePortFieldBringsBackThePortAndTheEndSavesIt) {
  const std::vector<std::vector<Qt::Key>> edits = {
      {Qt::Key_End, Qt::Key_Backspace, Qt::Key_5},
      {Qt::Key_End, Qt::Key_7, Qt::Key_Backspace},
      {Qt::Key_Home, Qt::Key_Delete, Qt::Key_Delete, Qt::Key_9, Qt::Key_9, Qt::Key_Backspace},
  };
  WriteProgramIni("General", "Language", "1");
  const std::string ini = SettingsVerz() + "Cfg/Report006040001.ini";
  for (const std::vector<Qt::Key>& edit : edits) {
    SCOPED_TRACE(edit.size());
    WriteWindowIni("Server", "Port", "42001");
    Make();
    Show();
    Form->activateWindow();
    Form->fld_Port->setFocus(Qt::MouseFocusReason);
    QCoreApplication::processEvents();
    for (Qt::Key key : edit) Press(Form->fld_Port, key);
    Press(Form->fld_Port, Qt::Key_Escape);
    EXPECT_EQ(Form->fld_Port->text(), "42001");
    Form->miExitClick();
    Form.reset();
    EXPECT_EQ(TIniFile(ini).ReadInteger("Server", "Port", 0), 42001);
  }
}

// A receiver typed but not yet connected: no connection was there to
// break, and no send was tried. The status and the punch's line say that
// no receiver is connected.
TEST_F(MainFormTest, APunchBeforeAnyReceiverWasConnectedNamesTheCause) {
  WriteProgramIni("General", "Language", "1");
  StartOnSim();
  Form->fld_Servername->setEditText(QStringLiteral("empfaenger-1"));
  Form->fld_ServernameChange();
  Sim->SendPunches({SimPunch(4711)});
  ASSERT_TRUE(PumpUntil([&] { return !LogTexts(101).empty(); }));
  const std::string line = LogTexts(101).front();
  EXPECT_NE(line.find("*** Nicht gesendet: kein Empfaenger verbunden"), std::string::npos) << line;
  EXPECT_EQ(line.find("Fehler beim Senden"), std::string::npos) << line;
  const std::string status = Form->fld_ServerStatus->toPlainText().toStdString();
  EXPECT_NE(status.find("Kein Empfaenger verbunden"), std::string::npos) << status;
  EXPECT_EQ(status.find("Verbindung unterbrochen"), std::string::npos) << status;
  ASSERT_EQ(Form->PunchLogDB->RecordCount(), 1);
}

// A station's device held by another program (two programs on one settings
// folder) is told as that, not as no device at all, and the program that
// opened no device leaves the stored device to the one that holds it.
TEST_F(MainFormTest, ADeviceHeldByAnotherProgramIsToldAsBusyAndStaysInTheSettings) {
  Sim = std::make_unique<TSIStationSimulator>(TSISimStation{});
  WriteMainWindowSettings(Env, Sim->DevicePath(), 10000);
  TSerialPort other;
  other.SetDeviceName(Sim->DevicePath());
  other.Open();
  Make();
  Show();
  EXPECT_EQ(CountBoxes(kNoDevice), 0);
  int busy = 0;
  for (const TMsgBoxRequest& box : Boxes.Shown)
    if (box.Text.rfind("Das Geraet wird von einem anderen Programm verwendet: " + Sim->DevicePath(), 0) == 0) ++busy;
  EXPECT_EQ(busy, 1) << ::testing::PrintToString(BoxTexts());
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Geraet von einem anderen Programm belegt: " + Sim->DevicePath()));
  EXPECT_FALSE(Form->ComPort->Active());
  Form->miExitClick();
  Form.reset();
  EXPECT_EQ(TIniFile(SettingsVerz() + "Cfg/Report006040001.ini").ReadString("VXMainForm_ChipSystem", "Port", ""),
            Sim->DevicePath());
}

}  // namespace

namespace {

// Notes how often the main window or a control in it had been painted when
// each box came up.
class TPaintWitness : public QObject, public TScriptedMessageService {
public:
  explicit TPaintWitness(QWidget& AWindow) : FWindow(AWindow) { qApp->installEventFilter(this); }
  ~TPaintWitness() override { qApp->removeEventFilter(this); }
  std::vector<int> PaintsAtBox;
  int ShowMessageBox(const TMsgBoxRequest& ARequest) override {
    PaintsAtBox.push_back(FPaints);
    return TScriptedMessageService::ShowMessageBox(ARequest);
  }

protected:
  bool eventFilter(QObject* AObject, QEvent* AEvent) override {
    auto* widget = qobject_cast<QWidget*>(AObject);
    FPaints += AEvent->type() == QEvent::Paint && widget && widget->window() == &FWindow;
    return false;
  }

private:
  QWidget& FWindow;
  int FPaints = 0;
};

TEST_F(MainFormTest, TheWindowIsPaintedBeforeTheStartUpBoxes) {
  WriteProgramIni("General", "Language", "1");
  Make();
  TPaintWitness witness(*Form);
  Show();
  ASSERT_FALSE(witness.PaintsAtBox.empty()) << "no receiver and no device: the start shows boxes";
  for (int paints : witness.PaintsAtBox) EXPECT_GT(paints, 0);
}

TEST_F(MainFormTest, TheTransferButtonsShowTheirPictures) {
  WriteProgramIni("General", "Language", "1");
  Make();
  for (TGWButton* button : {Form->btn_UpdateServerListe, Form->btn_Connect, Form->btn_DisConnect}) {
    ASSERT_NE(button->Images(), nullptr) << button->objectName().toStdString();
    EXPECT_FALSE(button->Images()->Picture(button->ImageIndex()).isNull()) << button->objectName().toStdString();
  }
}

// The status names the receiver's whole address, host and port, also a
// name far longer than the field is wide: the field breaks it into lines
// and shows every one of them.
TEST_F(MainFormTest, TheConnectionStatusShowsTheWholeReceiverAddress) {
  WriteProgramIni("General", "Language", "1");
  Make();
  Show();
  const std::string port = std::to_string(Form->Transfer->TCPClient.Port);
  for (const std::string host : {"127.0.0.1", "empfaenger-im-zielgelaende.orientierungslauf.example.org"}) {
    for (bool connected : {true, false}) {
      SCOPED_TRACE(host + (connected ? " connected" : " broken"));
      Form->ShowConnectionStatus(connected, false, host);
      QCoreApplication::processEvents();
      const std::string shown = Form->fld_ServerStatus->toPlainText().toStdString();
      EXPECT_NE(shown.find(host + ":" + port), std::string::npos) << shown;
      const QTextBlock block = Form->fld_ServerStatus->document()->firstBlock();
      const QRectF needed = Form->fld_ServerStatus->document()->documentLayout()->blockBoundingRect(block);
      EXPECT_GT(needed.height(), 0);
      EXPECT_LE(needed.height(), Form->fld_ServerStatus->viewport()->height()) << "a line of the status is cut";
    }
  }
}

}  // namespace

}  // namespace main_form_test
