// The base report window: the order of its construction steps and its two
// refusals, settings written and read back, report builds that meet
// database errors, the layout tool bar, the selection view and the running
// log's switch to a layout with other columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include "controls/GWButtons.h"
#include "controls/BaseDlg.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWControlsDX.h"
#include "controls/GWEditVariants.h"
#include "controls/GWMenus.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"
#include "reports/ReportWindowHooks.h"
#include "reports/ui/BaseReport.h"
#include "reports/ui/GWReportGrid.h"
#include "reports/ui/LabelDesignerHook.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/reports/ui/LogGallery.h"
#include "tests/reports/ui/ReportsUiApp.h"
#include "tests/support/LogWatch.h"
#include "tests/support/QtTestApp.h"

namespace base_report_test {

namespace {

using namespace std::string_literals;

constexpr int kLogReportId = 6040001;
constexpr const char* kLogFile = "L006040001.gwrpt";

// Binary mode keeps the CR LF line ends, which the tests rely on when they compare files byte for
// byte or cut off the last two bytes. A file that cannot be opened yields an empty string, not an
// error. The file name is appended directly, so the folder macro has to end with a separator.
std::string FactoryText() {
  std::ifstream in(std::string(STELVAR_DEFAULT_LAYOUTS) + kLogFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What a probe window does at its steps.
struct TProbeOptions {
  int ReportId = kLogReportId;
  bool LinkTables = true;        // false: the abstract step is left out
  bool WithAuswahl = false;      // selection view shown and filled
  bool LogWindow = false;
  bool FailOpenTables = false;   // OpenTables raises a database error
  bool FailWriteReport = false;  // WriteReport raises a database error
  bool WithFormats = false;      // time format group shown
  int Records = 12;
  int LabelId = 0;               // above 0: the window's label layouts
};

// The probe overrides the virtual steps of the base window, notes each one by name and mostly
// hands on to the base version, so a test sees the real window at work. Table access and report
// lines are its own, which lets a test choose where a database error strikes.
class TProbeReport : public TBaseReportForm {
public:
  // ASteps stays the caller's property and is only pointed to, so the vector must outlive the
  // window. The steps reach the overrides below, which C++ allows only once this constructor has
  // been entered; CreateForm therefore runs them after it, when Data and FSteps are ready.
  TProbeReport(QWidget* AOwner, TProbeOptions AOptions, std::vector<std::string>* ASteps)
      : TBaseReportForm(AOwner),
        Data(nullptr, {{"IdNr", ftInteger}, {"Name", ftString, 20}, {"KatTyp1", ftInteger}}),
        FOptions(AOptions),
        FSteps(ASteps) {}
  // The view lets go of the dataset before the dataset goes.
  ~TProbeReport() override {
    // Data is a member of the derived class and is destroyed before the base destructor runs, so
    // the grid would otherwise still point to a dead dataset. The check covers a window that has
    // no selection grid.
    if (ReportAuswahlGrid) BindAuswahl(nullptr, {});
  }

  // Opens the protected build to the tests. The call is virtual, so it passes through the override
  // below and is counted in Builds.
  void Build() { BuildReport(); }
  using TBaseReportForm::FilterKatTyp;
  using TBaseReportForm::RestoreCaption;
  using TBaseReportForm::GetSelections;
  using TBaseReportForm::SetSelections;
  int Builds = 0;
  int CloseTablesCalls = 0;
  int AfterBuilds = 0;
  TMemDataSet Data;

protected:
  // The recording overrides call this before they do their work, so a step that raises still
  // stands in the list as the last one reached.
  void Step(const char* AName) { FSteps->push_back(AName); }
  void BeforeCreate() override { Step("BeforeCreate"); }
  void BuildForm() override {
    Step("BuildForm");
    TBaseReportForm::BuildForm();
    // The settings tests read and write an ini section of this name, and the title comes back as
    // FormCaption and as the caption of the error boxes. Both are set after the base call, so they
    // win over whatever it sets.
    setObjectName("ProbeReport");
    setWindowTitle("Probe");
    spAuswahl->setVisible(FOptions.WithAuswahl);
    gb_ZeitFormat->setVisible(FOptions.WithFormats);
  }
  void InitReportForm() override {
    Step("InitReportForm");
    TBaseReportForm::InitReportForm();
    // The ids have to be in place here because ReadReportLayout and ReadLabelLayout come later in
    // the step order and look for the files of these ids.
    ReportWriter->SetReportId(FOptions.ReportId);
    ReportWriter->IsLogWindow = FOptions.LogWindow;
    ReportWriter->LogLinesLimit = 50000;
    if (FOptions.LabelId > 0) LabelLayout->SetReportId(FOptions.LabelId);
  }
  void InitControls() override {
    Step("InitControls");
    // Entries and index names are added in pairs, so position 2 is "Verein" in the list and
    // "idxVerein" in SubIndexes. The valid positions are 0 to 2. ReadSettings runs after this step
    // and so finds a filled list to select in.
    for (const char* name : {"Name", "Chip", "Verein"}) {
      fld_RptSubIndex->addItem(name);
      SubIndexes.Add(std::string("idx") + name);
    }
  }
  void ReadSettings() override {
    Step("ReadSettings");
    TBaseReportForm::ReadSettings();
  }
  bool ReadReportLayout() override {
    Step("ReadReportLayout");
    return TBaseReportForm::ReadReportLayout();
  }
  bool ReadLabelLayout() override {
    Step("ReadLabelLayout");
    return TBaseReportForm::ReadLabelLayout();
  }
  void TranslateTexts() override {
    Step("TranslateTexts");
    TBaseReportForm::TranslateTexts();
  }
  void BeforeLinkTables() override { Step("BeforeLinkTables"); }
  void LinkReportTables() override {
    Step("LinkReportTables");
    // The condition is meant to be inverted: a normal probe does nothing here, as a window with
    // its own override would, while LinkTables = false falls through to the base version, which
    // reports the abstract method.
    if (!FOptions.LinkTables) TBaseReportForm::LinkReportTables();
  }
  void OpenAuswahl() override {
    Step("OpenAuswahl");
    // Filled on the first opening only; a later call just binds the grid again and adds no second
    // set of records. Record i lands in row i - 1, and KatTyp1 runs 1, 2, 0, 1, 2, 0, so with 12
    // records type 2 belongs to ids 2, 5, 8 and 11, that is rows 1, 4, 7 and 10.
    if (!Data.Active()) {
      Data.Open();
      for (int i = 1; i <= FOptions.Records; ++i) Data.AppendRecord({i, "Laeufer " + std::to_string(i), i % 3});
    }
    BindAuswahl(&Data, {{"IdNr", "Nr."}, {"Name", "Name"}, {"KatTyp1", "Typ"}});
  }
  void CloseAuswahl() override {
    Step("CloseAuswahl");
    // Only the view is released. Data stays open with its records, which is why OpenAuswahl asks
    // whether it is active.
    BindAuswahl(nullptr, {});
  }
  void ReadSelections() override {
    Step("ReadSelections");
    TBaseReportForm::ReadSelections();
  }
  void AfterCreate() override { Step("AfterCreate"); }
  void BuildReport() override {
    // Counted before the base call, so a build that ends in an exception counts as well.
    ++Builds;
    TBaseReportForm::BuildReport();
  }
  void OpenTables() override {
    // Raised before anything is written, so the report of such a build holds no line of its own.
    if (FOptions.FailOpenTables) throw EDatabaseError("Tabelle gesperrt");
  }
  void CloseTables() override { ++CloseTablesCalls; }
  void WriteReport() override {
    // One line is written before the error, so the failure meets a report that has already begun.
    ReportWriter->WriteLog("Zeile", false, 1);
    if (FOptions.FailWriteReport) throw EDatabaseError("Lesefehler");
  }
  void WriteReportRow(int ARow) override { ReportWriter->WriteLog("Zeile " + std::to_string(ARow), false, ARow); }
  void AfterBuildReport() override { ++AfterBuilds; }

private:
  TProbeOptions FOptions;
  std::vector<std::string>* FSteps;
};

// TAppFirst is a base class and not a member because bases are constructed before members: the
// application exists before Messages is made and cannot replace that box service afterwards.
// Googletest builds a new fixture for each test, so files and boxes do not carry over from one
// test to the next.
class BaseReport : public ::testing::Test, private TAppFirst {
protected:
  // The options are given by field name, and C++ wants the names in the order of their
  // declaration. Steps is emptied first and shared by the forms made here, so it shows the steps
  // of the newest form.
  TFormPtr<TProbeReport> Make(TProbeOptions AOptions = {}) {
    Steps.clear();
    return CreateForm<TProbeReport>(nullptr, AOptions, &Steps);
  }
  // Has to come before Make: with neither a user's file nor a factory layout the window is refused
  // with EAbort.
  void WithFactory() { Env.WriteFactory(kLogFile, FactoryText()); }
  std::string IniName() const { return AppCfg->GetAppSettingsSubVerz("Cfg") + "Report006040001.ini"; }
  // Gathers the boxes since the test began or since Shown was last cleared. Tests that compare the
  // whole list clear it first when earlier boxes are not meant.
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TMsgBoxRequest& box : Messages.Shown) texts.push_back(box.Text);
    return texts;
  }

  rpttest::TReportTestEnv Env;
  TScriptedMessageService Messages;
  std::vector<std::string> Steps;
};

TEST_F(BaseReport, ConstructionRunsItsStepsInOrder) {
  WithFactory();
  auto form = Make({.WithAuswahl = true});
  // The whole list is compared, so a step that is missing, repeated or moved fails the test. The
  // order matters: controls are filled before settings are read into them, and the texts are
  // translated after the layouts are read.
  EXPECT_EQ(Steps, (std::vector<std::string>{"BeforeCreate", "BuildForm", "InitReportForm", "InitControls",
                                             "ReadSettings", "ReadReportLayout", "ReadLabelLayout", "TranslateTexts",
                                             "BeforeLinkTables", "LinkReportTables", "OpenAuswahl",
                                             "ReadSelections", "AfterCreate"}));
  EXPECT_FALSE(form->Creating);
  EXPECT_TRUE(form->AuswahlVisible);
  EXPECT_TRUE(form->IsMainForm);
  EXPECT_EQ(form->FormCaption, "Probe");
  EXPECT_TRUE(Messages.Shown.empty());
}

// Only a factory layout that is really missing sends the user to reinstall
// and refuses the window.
TEST_F(BaseReport, RefusesAWindowThatLeavesOutAnAbstractStepOrHasNoUsableFactoryLayout) {
  struct TCase {
    const char* Name;
    bool Factory;
    bool LinkTables;
    bool UserFileIsFolder;
    std::vector<std::string> Boxes;  // "<user>" stands for the user's file
  };
  const std::vector<TCase> cases = {
      {"abstract step", true, false, false,
       {"Interner Fehler: Abstrakte Methode", "Bericht konnte nicht vollstaendig erzeugt werden"}},
      {"no factory layout", false, true, false,
       {"Berichts-Vorgabe wurde nicht gefunden.\r\nBitte installieren Sie die Berichts-Vorgaben neu.",
        "Bericht konnte nicht vollstaendig erzeugt werden"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case gets its own folders and box service, which hide the fixture's for this block.
    // Otherwise the factory file written for the first case would still be there for the second,
    // which needs it missing.
    rpttest::TReportTestEnv env;
    TScriptedMessageService messages;
    if (c.Factory) env.WriteFactory(kLogFile, FactoryText());
    const std::string user = env.ReportVerz() + kLogFile;
    if (c.UserFileIsFolder) ForceDirectories(user);
    std::vector<std::string> steps;
    // The exception leaves CreateForm, so there is no window to ask afterwards. The boxes and the
    // step list, which live outside the window, are what remains to be checked.
    EXPECT_THROW(CreateForm<TProbeReport>(nullptr, TProbeOptions{.LinkTables = c.LinkTables}, &steps), EAbort);
    std::vector<std::string> texts;
    for (const TMsgBoxRequest& box : messages.Shown) {
      texts.push_back(box.Text);
      EXPECT_EQ(box.Typ, mdtFehler);
    }
    std::vector<std::string> expected = c.Boxes;
    for (std::string& text : expected)
      if (const std::size_t at = text.find("<user>"); at != std::string::npos) text.replace(at, 6, user);
    EXPECT_EQ(texts, expected);
    // A refused window must stop before its last step; code in AfterCreate may rely on a complete
    // window.
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "AfterCreate"), 0);
  }
}

// A factory layout that cannot be copied (the user's file name taken by a
// folder, as a disk error would) costs no window: it shows the factory
// layout, and one box names the file and the reason.
TEST_F(BaseReport, AFactoryLayoutThatCannotBeCopiedLeavesTheWindowOnTheFactoryLayout) {
  WithFactory();
  const std::string user = Env.ReportVerz() + kLogFile;
  // A folder under the file's own name makes the write fail with EISDIR on any account, whereas a
  // mere write protection would not stop an administrator.
  ASSERT_TRUE(ForceDirectories(user));
  auto form = Make();
  ASSERT_EQ(Messages.Shown.size(), 1u);
  // The path and the system error number are built at run time, since both depend on the machine.
  // Only this part is searched for, so the wording around it may change.
  const std::string cause = "Datei kann nicht geschrieben werden: " + user + "\r\nSystemfehler " + std::to_string(EISDIR);
  EXPECT_NE(Messages.Shown[0].Text.find(cause), std::string::npos) << Messages.Shown[0].Text;
  EXPECT_EQ(form->fld_LayoutNamen->currentText(), "Standard");
  // The failed copy must not clear the folder out of its way.
  EXPECT_TRUE(DirectoryExists(user));
}

TEST_F(BaseReport, MissingUserLayoutIsResetFromTheFactoryWithoutAMessage) {
  WithFactory();
  auto form = Make();
  EXPECT_TRUE(Messages.Shown.empty());
  EXPECT_EQ(form->fld_LayoutNamen->count(), 1);
  EXPECT_EQ(form->fld_LayoutNamen->currentText(), "Standard");
  EXPECT_FALSE(Env.ReadUser(kLogFile).empty()) << "the factory copy became the user's file";
}

// A layout file the window cannot read is kept byte for byte beside it
// before the factory copy takes its place, and one box names the file, the
// backup and the cause; the log keeps the box.
TEST_F(BaseReport, DamagedLayoutIsKeptAsBackupAndToldInOneBox) {
  const std::string factory = FactoryText();
  // Gives the line number expected in the first case. The factory text ends with a line end, so
  // the added lines are lines + 1 for the section, lines + 2 for Count and lines + 3 for Item0,
  // which holds the NUL.
  const int lines = static_cast<int>(std::count(factory.begin(), factory.end(), '\n'));
  struct TCase {
    const char* Name;
    std::string File;
    std::string Cause;
  };
  // The s suffix keeps the text whole; as a plain literal it would end at the NUL. The second case
  // drops the final CR LF, so the last line is there but not closed. The third cuts exactly where
  // [L0_Line1] starts: each remaining line is complete, and only the missing section gives the
  // damage away.
  const std::vector<TCase> cases = {
      {"NUL in an e-mail line", factory + "[EMailText]\r\nCount=1\r\nItem0=Gr\0sse\r\n"s,
       "unzulaessiges Zeichen in Zeile " + std::to_string(lines + 3)},
      {"last line end cut", factory.substr(0, factory.size() - 2), "letzte Zeile unvollstaendig"},
      {"cut at a line end before the line section", factory.substr(0, factory.find("[L0_Line1]")),
       "Abschnitt fehlt: [L0_Line1]"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    rpttest::TReportTestEnv env;
    TScriptedMessageService messages;
    env.WriteFactory(kLogFile, factory);
    env.WriteUser(kLogFile, c.File);
    const std::string user = env.ReportVerz() + kLogFile;
    std::vector<std::string> steps;
    auto form = CreateForm<TProbeReport>(nullptr, TProbeOptions{}, &steps);
    EXPECT_EQ(ReadTestFile(user + ".bak"), c.File);
    EXPECT_EQ(form->ReportWriter->RptLine(1).Count(), 6) << "the factory layout is shown";
    EXPECT_NE(ReadTestFile(user), c.File);
    ASSERT_EQ(messages.Shown.size(), 1u);
    const TMsgBoxRequest& box = messages.Shown[0];
    EXPECT_EQ(box.Typ, mdtFehler);
    EXPECT_EQ(box.Caption, "Probe");
    EXPECT_EQ(box.Text, "Die Layoutdatei kann nicht gelesen werden: " + user + "\r\nUrsache: " + c.Cause +
                            "\r\nSie wurde unveraendert gesichert als: " + user +
                            ".bak\r\nAn ihrer Stelle gelten jetzt die Layouts der Vorgabe.");
    // The log entry must hold the full text of the box, and exactly once: a second entry would
    // mean that the same damage was reported twice.
    const std::vector<TLogEntry> log = logwatch::Entries();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [&](const TLogEntry& e) { return e.Level == TLogLevel::Warning && e.Cause == box.Text; }),
              1);
  }
}

// The same for a label layout, and in the operator's language: every part
// of the box comes from the translation table.
TEST_F(BaseReport, DamagedLabelLayoutIsKeptAndToldInEnglish) {
  WithFactory();
  TFakePrinter printer;
  printer.Names = {"Etiketten"};
  printer.DefaultIndex = 0;
  // One valid field. The damaged file adds a second one that has the word "zwoelf" where the first
  // has the number 12, so the file is well formed line by line and fails only on the value.
  const std::string good = "[General]\nVer=V120\n[LayoutNames]\nL0=Startnummern\n[L0_FieldList]\n"
                           "Field0=Name,\"\",12,5,10,60,0,\n";
  const std::string damaged = good + "Field1=Name,\"\",zwoelf,5,10,60,0,\n";
  Env.WriteFactory("L000000777.gwlbl", good);
  Env.WriteUser("L000000777.gwlbl", damaged);
  TMLTranslator translator(nullptr, "", STELVAR_TRANSLATION_TABLE);
  // The language is chosen before the window is made, because the box already appears during
  // construction.
  translator.SetLanguage(3);
  // Locals are destroyed in reverse order: first the form, then this guard, then the translator.
  // The global pointer is thus cleared while the translator still exists, and later tests find
  // none.
  const TScopeExit noTranslator([] { MLTranslator = nullptr; }, "DamagedLabelLayoutIsKeptAndToldInEnglish");
  auto form = Make({.LabelId = 777});
  const std::string user = Env.ReportVerz() + "L000000777.gwlbl";
  EXPECT_EQ(ReadTestFile(user + ".bak"), damaged);
  // The factory file has one field and the damaged one two, so a count of 1 shows which of them is
  // in use.
  EXPECT_EQ(form->LabelLayout->FeldListe.Count(), 1);
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Text, "The layout file cannot be read: " + user +
                                        "\r\nCause: Unusable value: [L0_FieldList] Name,\"\",zwoelf,5,10,60,0,"
                                        "\r\nIt was kept unchanged as: " + user +
                                        ".bak\r\nThe factory layouts now take its place.");
}

// A damaged file that cannot be kept is not replaced either: the window
// shows the factory layout, says why, and leaves the file as it was, also
// when it closes.
TEST_F(BaseReport, DamagedLayoutThatCannotBeKeptStaysAsItWas) {
  WithFactory();
  const std::string damaged = FactoryText().substr(0, FactoryText().size() - 2);
  Env.WriteUser(kLogFile, damaged);
  const std::string user = Env.ReportVerz() + kLogFile;
  // The folder takes the name of the backup file, so the copy beside the original fails, again
  // with EISDIR.
  ASSERT_TRUE(ForceDirectories(user + ".bak/"));
  {
    // The block ends the window's life before the file is compared, so anything written on closing
    // or on destruction would be noticed.
    auto form = Make();
    EXPECT_EQ(form->ReportWriter->RptLine(1).Count(), 6);
    ASSERT_EQ(Messages.Shown.size(), 1u);
    const std::string& text = Messages.Shown[0].Text;
    // Searching backwards from position 0 can match only at the start, so this tests how the text
    // begins. The rest carries the system's reason and is checked by its error number alone.
    EXPECT_EQ(text.rfind("Die Layoutdatei kann nicht gelesen werden: " + user +
                             "\r\nUrsache: letzte Zeile unvollstaendig\r\nSie kann nicht gesichert werden: ",
                         0),
              0u)
        << text;
    EXPECT_NE(text.find("Systemfehler " + std::to_string(EISDIR)), std::string::npos) << text;
    form->close();
  }
  EXPECT_EQ(ReadTestFile(user), damaged);
}

TEST_F(BaseReport, SettingsAreWrittenOnCloseAndReadBack) {
  WithFactory();
  {
    // The block destroys this window before the ini file is opened, so the second window can know
    // the values from the file only.
    auto form = Make({.WithAuswahl = true, .WithFormats = true});
    form->fld_RptSubIndex->setCurrentIndex(2);
    form->fld_ZeitAbs->SetWKZeitAbs(false);
    form->fld_NameLayout->SetNameLayout(1);
    form->SetSelections("3;5");
    form->close();
  }
  TIniFile ini(IniName());
  EXPECT_EQ(ini.ReadInteger("ProbeReport", "SubIndex", -1), 2);
  // The text is written with a separator after each id, also after the last, so "3;5" comes back
  // as "3;5;". The defaults "?" and -1 in these reads are values the window never stores here, so
  // a missing key fails the test.
  EXPECT_EQ(ini.ReadString("ProbeReport", "Selections", "?"), "3;5;");
  EXPECT_EQ(ini.ReadString("ProbeReport", "RelDate", "?"), "20160101");
  EXPECT_EQ(ini.ReadString("Settings", "TimeAbs", "?"), "0");
  EXPECT_EQ(ini.ReadInteger("Settings", "NameLayout", -1), 1);
  auto again = Make({.WithAuswahl = true, .WithFormats = true});
  EXPECT_EQ(again->fld_RptSubIndex->currentIndex(), 2);
  EXPECT_FALSE(again->fld_ZeitAbs->WKZeitAbs());
  EXPECT_EQ(again->fld_NameLayout->NameLayout(), 1);
  // Ids 3 and 5 are the records in rows 2 and 4, as rows count from 0.
  EXPECT_EQ(again->ReportAuswahlGrid->SelectedRows(), (std::vector<int>{2, 4}));
}

// A stored place no screen can show, or whose edge lies beyond the int
// range, costs the window nothing: it opens where a first start puts it,
// on the screen. A place the screen shows is kept.
TEST_F(BaseReport, AStoredPlaceNoScreenCanShowOpensTheWindowAsAtAFirstStart) {
  WithFactory();
  // The form is a temporary and is gone at the end of this statement, so its geometry is copied
  // into a value here.
  const QRect firstStart = Make()->geometry();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  ASSERT_TRUE(screen.contains(firstStart.topLeft()));
  // The first four values are the limits of a 32-bit int: 2147483647 plus any width or height no
  // longer fits, so the right or lower edge cannot be computed in int. The hexadecimal form is the
  // same upper limit written another way. The last case shows that an ordinary place is still used
  // and not thrown away with the bad ones.
  const std::pair<const char*, QPoint> cases[] = {
      {"Left=2147483647", firstStart.topLeft()},  {"Top=2147483647", firstStart.topLeft()},
      {"Left=-2147483648", firstStart.topLeft()}, {"Top=-2147483648", firstStart.topLeft()},
      {"Left=0x7fffffff", firstStart.topLeft()},  {"Top=0x7fffffff", firstStart.topLeft()},
      {"Left=20\nTop=30", QPoint(20, 30)},
  };
  for (const auto& [stored, want] : cases) {
    // The stream is a temporary as well, so the file is written and closed before Make reads it.
    // Truncating removes what the previous case left behind.
    std::ofstream(IniName(), std::ios::binary | std::ios::trunc) << "[ProbeReport]\n" << stored << "\n";
    auto form = Make();
    EXPECT_EQ(form->geometry().topLeft(), want) << stored;
    EXPECT_EQ(form->geometry().size(), firstStart.size()) << stored;
  }
}

TEST_F(BaseReport, StoredSubIndexOutsideTheEntriesSelectsTheFirst) {
  WithFactory();
  // With three entries the valid range is 0 to 2: 7 lies above it and -3 below, and both fall back
  // to 0, while 1 is kept.
  for (const auto& [stored, expected] : std::vector<std::pair<int, int>>{{7, 0}, {-3, 0}, {1, 1}}) {
    SCOPED_TRACE(stored);
    TIniFile(IniName()).WriteInteger("ProbeReport", "SubIndex", stored);
    auto form = Make();
    EXPECT_EQ(form->fld_RptSubIndex->currentIndex(), expected);
  }
}

TEST_F(BaseReport, AnotherReleaseDateIgnoresTheStoredGridLayoutAndWritesTheNewDate) {
  WithFactory();
  // Any date other than the window's own 20160101 marks the stored grid layout as belonging to
  // another release.
  TIniFile(IniName()).WriteString("ProbeReport", "RelDate", "20150101");
  auto form = Make({.WithAuswahl = true});
  form->show();
  EXPECT_EQ(form->OldGridRelDate, "20160101");
  form->close();
  EXPECT_EQ(TIniFile(IniName()).ReadString("ProbeReport", "RelDate", "?"), "20160101");
}

TEST_F(BaseReport, ClosingIsRefusedWhileTheAfterVisibleWorkRuns) {
  WithFactory();
  auto form = Make();
  form->show();
  // Set by hand to stand for the work that DoAfterVisible does. The refused close is remembered in
  // Closing, and once the flag is off a second close goes through.
  form->DoingAfterVisible = true;
  EXPECT_FALSE(form->close());
  EXPECT_TRUE(form->Closing);
  form->DoingAfterVisible = false;
  EXPECT_TRUE(form->close());
}

// A failing open shows its own box where it can: the build adds none, but
// the log keeps the cause for the opens that could not show one; the
// tables are closed and the window enabled again.
TEST_F(BaseReport, EngineErrorInOpenTablesStillRunsTheClosingSteps) {
  WithFactory();
  auto form = Make({.FailOpenTables = true});
  // Returns normally, unlike an error in WriteReport, which ends the build with EAbort.
  form->Build();
  EXPECT_TRUE(Messages.Shown.empty());
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Tabelle gesperrt"));
  // The tables are closed even though opening them failed, so CloseTables has to cope with tables
  // that were never opened.
  EXPECT_EQ(form->CloseTablesCalls, 1);
  EXPECT_EQ(form->AfterBuilds, 1);
  EXPECT_TRUE(form->mnReportMenue->isEnabled());
  EXPECT_TRUE(form->spReportLeft->isEnabled());
  EXPECT_EQ(form->ReportWriter->ZeilenListe.Count(), 2) << "only the empty lines of a cleared, ended report";
}

TEST_F(BaseReport, DatabaseErrorWhileWritingLogsALineShowsTheErrorAndAborts) {
  WithFactory();
  std::vector<std::string> shown;
  // Returning true tells the caller that the error has been shown, so no box follows. The lambda
  // refers to the local vector, so the previous shower is put back before the test ends.
  const TReportDbErrorShower previous = SetReportDbErrorShower([&](void*, const EDatabaseError& AError) {
    shown.push_back(AError.Message());
    return true;
  });
  auto form = Make({.FailWriteReport = true});
  EXPECT_THROW(form->Build(), EAbort);
  SetReportDbErrorShower(previous);
  EXPECT_EQ(shown, std::vector<std::string>{"Lesefehler"});
  EXPECT_TRUE(Messages.Shown.empty()) << "the installed shower took the error";
  const TReportRowStore& rows = form->ReportWriter->ZeilenListe;
  // Stops the test here if there are fewer rows, since the next lines count back from the end and
  // would reach a negative index. From the end the rows are the closing line, the error line and
  // the empty line before it.
  ASSERT_GE(rows.Count(), 3);
  EXPECT_EQ(rows.Row(rows.Count() - 2).Zeilentext,
            "*** Datenbank-Fehler: Bericht konnte nicht vollstaendig erzeugt werden");
  EXPECT_EQ(rows.Row(rows.Count() - 3).Zeilentext, "") << "an empty line before it";
  EXPECT_EQ(form->CloseTablesCalls, 1);
  EXPECT_TRUE(form->mnReportMenue->isEnabled());
}

TEST_F(BaseReport, WithoutAShowerTheDatabaseBoxShowsTheMessage) {
  WithFactory();
  auto form = Make({.FailWriteReport = true});
  // The user sees the same error through the standard box, and the build still ends with EAbort:
  // the shower changes only how the error is shown.
  EXPECT_THROW(form->Build(), EAbort);
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_NE(Messages.Shown[0].Text.find("Lesefehler"), std::string::npos);
}

TEST_F(BaseReport, LayoutBarRulesForDeleteZoomAndMissingLayouts) {
  WithFactory();
  auto form = Make();
  // Starts the count afresh, so the check below sees only the build that the refused deletion sets
  // off.
  form->Builds = 0;
  EXPECT_THROW(form->DeleteLayoutClick(), EAbort);
  EXPECT_EQ(Texts(), std::vector<std::string>{"Dieses Layout darf nicht geloescht werden."});
  EXPECT_EQ(form->Builds, 1) << "the report follows also after the refusal";
  EXPECT_TRUE(form->mnReportLayoutMenue->isEnabled());

  form->AddLayoutClick();
  ASSERT_EQ(form->fld_LayoutNamen->count(), 2);
  EXPECT_EQ(form->fld_LayoutNamen->currentIndex(), 1);
  // The answer is queued before the click because the question is asked and answered inside it.
  Messages.Answers.push_back(mrYes);
  form->DeleteLayoutClick();
  EXPECT_EQ(form->fld_LayoutNamen->count(), 1);
  EXPECT_EQ(form->ReportWriter->aktLAyoutId, 0);

  // Typed values reach the writer as they are from 11 on; 10 is too small and is replaced by 100.
  // The pair 10 and 11 pins the border.
  for (const auto& [typed, expected] : std::vector<std::pair<int, int>>{{10, 100}, {11, 11}, {150, 150}}) {
    form->fld_ZoomFaktor->SetValue(typed);
    EXPECT_EQ(form->ReportWriter->ZoomFaktor, expected) << typed;
  }

  // The boxes of the deletions above are still listed and would spoil the exact comparison below.
  Messages.Shown.clear();
  // The entry carries id 42, which no layout has. Selecting it makes the window look for that
  // layout, fall back to id 0 and rebuild the list, so the stale entry is gone and the count is 1
  // again.
  form->fld_LayoutNamen->addItem("Weg", 42);
  form->fld_LayoutNamen->setCurrentIndex(1);
  EXPECT_EQ(Texts(), std::vector<std::string>{
                         "Layout wurde nicht gefunden.\r\nEs wird auf das erste Layout zurueckgesetzt."});
  EXPECT_EQ(form->ReportWriter->aktLAyoutId, 0);
  EXPECT_EQ(form->fld_LayoutNamen->count(), 1);
}

TEST_F(BaseReport, DesignerItemsAreDisabledWithTheirHint) {
  WithFactory();
  auto form = Make();
  for (TGWMenuItem* item : {form->miLayout, form->miLabelLayout}) {
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->toolTip(), QString::fromLatin1(DesignerMissingHint));
  }
  // The window is not shown here, so isVisible would be false for any button. Asking relative to
  // the form tells whether the button would appear with it.
  EXPECT_FALSE(form->btn_SaveLayoutToDefault->isVisibleTo(form.get()));
  EXPECT_FALSE(form->btn_SaveLabelLayoutToDefault->isVisibleTo(form.get()));
}

TEST_F(BaseReport, LabelLayoutItemOpensTheInstalledDesignerAndRereadsTheLayout) {
  WithFactory();
  TFakePrinter printer;
  printer.Names = {"Etiketten"};
  printer.DefaultIndex = 0;
  // The user's file is enough for the label layout; no factory file is written for it.
  Env.WriteUser("L000000777.gwlbl",
                "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL0=Startnummern\n[LayoutDates]\n"
                "L0=20200101\n[L0_Printer]\nRows=8\nCols=3\n[L0_FieldList]\nField0=Name,\"\",12,5,10,60,0,\n");
  TGWLabelLayout* opened = nullptr;
  // The designer saves under a new name and leaves its own copy of the
  // name changed once more; the window must take the saved one.
  const TLabelDesignerOpener previous =
      SetLabelDesignerOpener([&opened](QWidget*, TGWLabelLayout& ALayout, QAbstractButton*) {
        opened = &ALayout;
        ALayout.aktLayoutName = "Bibs";
        ALayout.SaveLAyoutSettings("");
        ALayout.aktLayoutName = "nicht gespeichert";
      });
  auto form = Make({.LabelId = 777});
  ASSERT_EQ(form->fld_LabelLayoutNamen->currentText(), "Startnummern");
  EXPECT_TRUE(form->miLabelLayout->isEnabled());
  EXPECT_NE(form->miLabelLayout->toolTip(), QString::fromLatin1(DesignerMissingHint));
  form->miLabelLayout->click();
  // The designer works on the window's own layout object, not on a copy. That is why unsaved
  // changes would stay in it if the window did not read the file again.
  EXPECT_EQ(opened, form->LabelLayout.get());
  // "Bibs" is what was saved; "nicht gespeichert" existed only in memory and has to be overwritten
  // by the rereading.
  EXPECT_EQ(form->LabelLayout->aktLayoutName, "Bibs");
  EXPECT_EQ(form->fld_LabelLayoutNamen->currentText(), "Bibs");
  SetLabelDesignerOpener(previous);
}

// Printing, PDF, publishing, labels and export have no action yet; their
// items must not look like working ones.
TEST_F(BaseReport, LabelItemsWithoutALabelPrinterAreDisabledWithTheirHint) {
  WithFactory();
  auto form = Make();
  // These four items are usable without a label printer, so they carry no hint. The object name in
  // the message tells which item failed.
  for (TGWMenuItem* item : {form->miDrucker, form->miPdf, form->miPublish, form->miExport}) {
    EXPECT_TRUE(item->isEnabled()) << item->objectName().toStdString();
    EXPECT_TRUE(item->toolTip().isEmpty()) << item->objectName().toStdString();
  }
  for (TGWMenuItem* item : {form->miLabel, form->miLabelPdf}) {
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
    EXPECT_EQ(item->toolTip(), QString::fromLatin1(OutputMissingHint)) << item->objectName().toStdString();
  }
}

TEST_F(BaseReport, TheHelpItemOpensTheWindowsTopicOrSaysTheFileIsMissing) {
  WithFactory();
  auto form = Make();
  struct Case {
    bool ViewerOpens;
    size_t Boxes;
  };
  // The path leads nowhere, so no real help file can open during the test. The guard puts the old
  // name back even when an assertion leaves the test early.
  const std::string previousFile = std::exchange(AppHelpFile, "/nowhere/Stelvar.PDF");
  const TScopeExit restore([&] { AppHelpFile = previousFile; });
  for (const Case c : {Case{true, 0}, Case{false, 1}}) {
    Messages.Shown.clear();
    std::vector<int> contexts;
    // The viewer notes which topic was asked for, and its return value decides the outcome: true
    // means the help is open, false leads to the box about the missing file.
    const THelpViewer previous = SetHelpViewer([&](const std::string&, int AContext) {
      contexts.push_back(AContext);
      return c.ViewerOpens;
    });
    form->miHilfe->click();
    // The viewer refers to variables of this loop pass, so it is taken out before they go out of
    // scope and before an assertion can return.
    SetHelpViewer(previous);
    EXPECT_EQ(contexts, std::vector<int>{BaseReportHelpContext}) << c.ViewerOpens;
    ASSERT_EQ(Messages.Shown.size(), c.Boxes) << c.ViewerOpens;
    if (c.Boxes == 0) continue;
    EXPECT_EQ(Messages.Shown[0].Typ, mdtFehler);
    EXPECT_EQ(Messages.Shown[0].Text, "Die Hilfe-Datei fehlt:\n" + AppHelpFile);
  }
}

TEST_F(BaseReport, StoredSelectionsSelectByRecordId) {
  WithFactory();
  struct TCase {
    const char* Stored;
    std::vector<int> Rows;
  };
  auto form = Make({.WithAuswahl = true});
  // One window serves all cases, so each call must replace the previous selection and not add to
  // it. Blanks around an id are ignored and words that are not numbers are skipped. When nothing
  // in the text matches a record, as with 98 and 99 among ids 1 to 12, everything is selected, the
  // same as for an empty text.
  for (const TCase& c : std::vector<TCase>{{"", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
                                           {"5;7;", {4, 6}},
                                           {"5;Huber;7", {4, 6}},
                                           {" 12 ; 1 ", {0, 11}},
                                           {"98;99;x", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}}) {
    SCOPED_TRACE(c.Stored);
    form->SetSelections(c.Stored);
    EXPECT_EQ(form->ReportAuswahlGrid->SelectedRows(), c.Rows);
  }
}

TEST_F(BaseReport, StoredSelectionIsEmptyForAllOrMoreThanTenRows) {
  WithFactory();
  auto form = Make({.WithAuswahl = true});
  // Starts with a mark so that the empty results below are seen to be written and not just left
  // over.
  std::string text = "?";
  form->SetSelections("7;5");
  form->GetSelections(text);
  EXPECT_EQ(text, "7;5;") << "in selection order";
  // Eleven of twelve rows is one more than the limit, so the result is empty, and read back it
  // would select all rows. Ten is the largest selection that is kept.
  form->SetSelections("1;2;3;4;5;6;7;8;9;10;11");
  form->GetSelections(text);
  EXPECT_EQ(text, "");
  form->SetSelections("1;2;3;4;5;6;7;8;9;10");
  form->GetSelections(text);
  EXPECT_EQ(text, "1;2;3;4;5;6;7;8;9;10;");
  form->SetSelections("");
  form->GetSelections(text);
  EXPECT_EQ(text, "");
}

TEST_F(BaseReport, AllesTogglesAndTheCountFollows) {
  WithFactory();
  auto form = Make({.WithAuswahl = true});
  form->AuswahlCaption = "Auswahl";
  // A new window starts with everything selected, so the first click clears and the second selects
  // all again.
  form->AllesClick();
  EXPECT_EQ(form->ReportAuswahlGrid->SelectedCount(), 0);
  EXPECT_FALSE(form->ReportAuswahlGrid->AllSelected);
  EXPECT_EQ(form->fld_Anz->Caption(), "0/12");
  form->AllesClick();
  EXPECT_EQ(form->ReportAuswahlGrid->SelectedCount(), 12);
  EXPECT_TRUE(form->ReportAuswahlGrid->AllSelected);
  EXPECT_EQ(form->fld_Anz->Caption(), "12/12");
  EXPECT_EQ(form->spAuswahl->Caption(), "Auswahl  12/12");
}

// Stands in for the open competition. It offers two class types; with the entry "Alle" in front
// the window's list has three, so "Junioren" is entry 2, the number held in KatTyp1.
class TFakeCompetition : public IReportCompetition {
public:
  std::string Titel() const override { return "Stadtlauf"; }
  void ReadWKCfg() override { ++Reads; }
  int GetAktNullzeit(int) const override { return 0; }
  std::vector<std::string> KatTypen() const override { return {"Elite", "Junioren"}; }
  int Reads = 0;
};

TEST_F(BaseReport, QuickSelectionByClassType) {
  WithFactory();
  TFakeCompetition competition;
  // Set before the window is made, because the title and the class types are taken over during
  // construction. The object is local, so the previous one is put back at the end.
  IReportCompetition* previous = SetReportCompetition(&competition);
  auto form = Make({.WithAuswahl = true});
  EXPECT_EQ(form->WKTitel, "Stadtlauf");
  EXPECT_GE(competition.Reads, 1);
  ASSERT_EQ(form->fld_KatTyp->count(), 3);
  form->fld_KatTyp->ToggleCheck(2);  // "Junioren"; "Alle" goes off
  ASSERT_FALSE(form->fld_KatTyp->IsChecked(0));
  form->FilterKatTyp();
  EXPECT_EQ(form->ReportAuswahlGrid->SelectedRows(), (std::vector<int>{1, 4, 7, 10})) << "KatTyp1 == 2";
  // Takes the last tick away. Closing the list with no tick must not leave an empty selection, so
  // "Alle" comes back and all 12 rows are selected.
  form->fld_KatTyp->ToggleCheck(2);
  form->KatTypCloseUp();
  EXPECT_TRUE(form->fld_KatTyp->IsChecked(0)) << "nothing checked: \"Alle\" again";
  EXPECT_EQ(form->ReportAuswahlGrid->SelectedCount(), 12);
  SetReportCompetition(previous);
}

// The running log keeps its rows across a layout switch; each value moves
// under the column of its field.
TEST_F(BaseReport, LogRowsMoveUnderTheColumnsOfTheNewLayout) {
  std::string text = FactoryText();
  // The searches below look for texts that end in a bare LF; with CR LF line ends they would find
  // nothing.
  std::erase(text, '\r');
  // Copies everything from the first printer section to the end of the file as the basis of a
  // second layout.
  std::string layout1 = text.substr(text.find("[L0_Printer]"));
  // Each pass renames one section and so removes one match, which is why the loop ends.
  for (std::size_t at; (at = layout1.find("[L0_")) != std::string::npos;) layout1.replace(at, 4, "[L1_");
  const std::size_t columns = layout1.find("Column0=");
  // Cuts at the first column line and puts four columns in place of the rest. The second value
  // after the title is the field id: 135, 25, 23 and 0, in another order than the row is written
  // below.
  layout1 = layout1.substr(0, columns) +
            "Column0=\"Stempeltyp\",\"\",135,1,0,300,0,\n"
            "Column1=\"Chip-Nr.\",\"\",25,1,300,220,2,\n"
            "Column2=\"Zeit\",\"\",23,1,520,250,2,\n"
            "Column3=\"Sendestatus\",\"\",0,1,770,600,0,\n";
  // The lengths 12 and 26 cover exactly the searched texts, line ends included. The new layout
  // needs an entry in both lists, one for its name and one for its date.
  text.replace(text.find("L0=Standard\n"), 12, "L0=Standard\nL1=Gedreht\n");
  text.replace(text.find("[LayoutDates]\nL0=20260101\n"), 26, "[LayoutDates]\nL0=20260101\nL1=20260101\n");
  Env.WriteFactory(kLogFile, text + layout1);
  auto form = Make({.LogWindow = true});
  ASSERT_EQ(form->fld_LayoutNamen->count(), 2);
  TGWReportWriter& writer = *form->ReportWriter;
  writer.ClearReport();
  std::string row = writer.InitRptZeile(1);
  // Six fields are filled, but the second layout has columns for only four. Fields 72 and 76 have
  // no place there and do not show in the moved row.
  for (const auto& [id, value] : std::vector<std::pair<int, std::string>>{
           {25, "2001037"}, {72, "31"}, {23, "10:11:12,00"}, {76, "10:11:13"}, {135, "Posten"}, {0, "gesendet"}})
    writer.WriteRptColumn(1, row, value, id, 0);
  writer.WriteLogFormat(row, false, 1);
  form->fld_LayoutNamen->setCurrentIndex(1);
  ASSERT_EQ(writer.aktLAyoutId, 1);
  // Row 0 is the empty line that ClearReport leaves, so the written row is row 1.
  const std::string moved = writer.ZeilenListe.Row(1).Zeilentext;
  // Each column ends with a tab, the last one too. The values follow the column order of the new
  // layout, not the order in which they were written.
  EXPECT_EQ(moved, "Posten\t2001037\t10:11:12,00\tgesendet\t");
  EXPECT_EQ(writer.GetRptColumnText(1, moved, 25, 0), "2001037");
  EXPECT_EQ(writer.GetRptColumnText(1, moved, 135, 0), "Posten");
  EXPECT_EQ(form->Builds, 0) << "a log is not rebuilt, its rows would be gone";
}

// A merge of newer factory layouts that the user's file has no numbers
// left for is shown with its reason, and the window still builds its report.
TEST_F(BaseReport, AMergeThatIsRefusedIsShownAndTheReportIsStillBuilt) {
  std::string factory = FactoryText();
  Env.WriteFactory(kLogFile, factory);
  std::string own = factory;
  // An older date than the factory's makes the window try to merge the newer factory layouts into
  // the user's file.
  own.replace(own.find("RelDate=20260101"), 16, "RelDate=20200101");
  // 2147483647 is the largest int, so there is no next number to give to a merged layout.
  own.replace(own.find("L0=Standard"), 11, "L0=Standard\r\nL2147483647=Oben");
  Env.WriteUser(kLogFile, own);
  auto form = Make();
  // Made after the application, whose services would replace a box
  // service made before it.
  TScriptedMessageService boxes;
  // The merge and the first build both belong to the work done after the window becomes visible,
  // so one call brings the box and the report.
  form->DoAfterVisible();
  std::vector<std::string> texts;
  for (const TMsgBoxRequest& box : boxes.Shown) texts.push_back(box.Text);
  EXPECT_EQ(texts, std::vector<std::string>{"Die Layoutdatei hat keine freie Layoutnummer mehr: " + Env.ReportVerz() +
                                              kLogFile + "\r\nDie hoechste Nummer ist schon vergeben: L2147483647"});
  EXPECT_EQ(form->Builds, 1);
  // The refusal comes before anything is written: the user's file, old date included, is the same
  // byte for byte.
  EXPECT_EQ(Env.ReadUser(kLogFile), own);
}

// A report over 10000 records or more with everything selected asks first;
// "yes" (narrow the selection first) leaves the report unbuilt with a hint.
TEST_F(BaseReport, AfterVisibleAsksBeforeAVeryLongReport) {
  WithFactory();
  struct TCase {
    const char* Name;
    int Records;
    int Answer;
    int Questions;
    int Builds;
  };
  // The border lies between 9999 and 10000. The answer reads the other way round than one may
  // expect: "yes" means narrowing the selection first, so it builds nothing, while "no" builds at
  // once.
  for (const TCase& c : std::vector<TCase>{{"short report", 9999, mrYes, 0, 1},
                                           {"long, narrow first", 10000, mrYes, 1, 0},
                                           {"long, build anyway", 10000, mrNo, 1, 1}}) {
    SCOPED_TRACE(c.Name);
    TMemDataSet main(nullptr, {{"IdNr", ftInteger}});
    main.Open();
    for (int i = 1; i <= c.Records; ++i) main.AppendRecord({i});
    main.Close();
    auto form = Make({.WithAuswahl = true});
    form->ReportMainTable = &main;
    Messages.Shown.clear();
    // Assigned and not appended, so the answer that the short report never used does not reach the
    // next case.
    Messages.Answers = {c.Answer};
    form->DoAfterVisible();
    EXPECT_EQ(static_cast<int>(Messages.Shown.size()), c.Questions);
    EXPECT_EQ(form->Builds, c.Builds);
    // Must be off on both paths, because a window whose flag stays on refuses to close.
    EXPECT_FALSE(form->DoingAfterVisible);
    if (c.Builds == 0) {
      EXPECT_TRUE(form->ReportGrid->Caption().startsWith("Treffen Sie Ihre Auswahl."));
    }
    // The table belongs to this loop pass, so the window lets go of it first.
    form->ReportMainTable = nullptr;
  }
}

TEST_F(BaseReport, StageFieldTakesNoTypedCharacters) {
  WithFactory();
  auto form = Make();
  form->fld_MT->show();
  form->show();
  const double before = form->fld_Etappe->Value();
  // Covers a digit and both deleting keys, as either kind could change the number if the editor
  // took typed input.
  for (Qt::Key key : {Qt::Key_5, Qt::Key_Delete, Qt::Key_Backspace}) QTest::keyClick(form->fld_Etappe, key);
  EXPECT_EQ(form->fld_Etappe->Value(), before);
  // A value set by code still passes and reaches the number and the text that the window keeps of
  // it.
  form->fld_Etappe->SetValue(3);
  EXPECT_EQ(form->FormEtappe, 3);
  EXPECT_EQ(form->strEt, "3");
}

// The whole window in log mode with the factory layout and a few hundred
// punches, as a picture under gallery/.
TEST_F(BaseReport, GalleryWindowInLogMode) {
  WithFactory();
  auto form = Make({.LogWindow = true});
  form->FormCaption = "Online Stelvar";
  form->RestoreCaption();
  form->resize(1000, 620);
  form->show();
  TGWReportWriter& writer = *form->ReportWriter;
  // Done after the resize, so the columns are measured for the final window size.
  writer.CalcSizes();
  writer.ClearReport();
  writer.BeginUpdate();
  rpttest::WriteGalleryPunches(writer, 300);
  TGWReportViewGrid* grid = form->ReportGrid->ViewGrid();
  QScrollBar* bar = grid->verticalScrollBar();
  // The grid scrolls only when events are processed, so the test waits for it. The maximum must be
  // above 0, since a bar that has not been set up yet stands at 0 of 0 and would pass at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
  // 300 punches plus the empty line left by ClearReport make 301 rows. The top row index plus the
  // visible rows reaches that number only when the last row is in view.
  EXPECT_EQ(grid->TopRecordIndex() + grid->VisibleRecordCount(), 301) << "the newest punch shows";
  EXPECT_TRUE(rpttest::SaveGalleryPicture(form->grab().toImage(), "report-window-log-mode.png"));
}

}  // namespace

}  // namespace base_report_test
