// The report window's output actions, run from its menu items with scripted
// dialogs: each asks its dialog once in an automatic report, stores its
// settings in the layout file, produces its file, uploads it when asked and
// hands an export file to the plug-in; a failure says why, re-enables the
// window and loses no earlier file. The label actions run against a fake
// label printer that records what the window asks of it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <QDir>
#include <QApplication>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "controls/GWEditControls.h"
#include "controls/GWMenus.h"
#include "controls/GWStatusControls.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "reports/ExportPlugin.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"
#include "reports/ui/BaseReport.h"
#include "reports/ui/GWExportDlg.h"
#include "reports/ui/GWPrintDlg.h"
#include "reports/ui/GWPrintPdfDlg.h"
#include "reports/ui/GWPublishDlg.h"
#include "reports/ui/GWWebUpload.h"
#include "reports/ui/LabelOutput.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/reports/ui/LogGallery.h"
#include "tests/reports/ui/ReportsUiApp.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempFolder.h"
#include "reports/ui/GWLabelPrintPdfDlg.h"
#include "tests/reports/OutputTools.h"

namespace output_actions_test {

namespace {

// The layout file name is this id padded to nine digits with an L in front, so 6040001 gives
// L006040001.gwrpt. The two constants must change together: SetReportId picks the layout by the
// id, while WriteFactory and UserLayout go by the file name.
constexpr int kReportId = 6040001;
constexpr const char* kLayoutFile = "L006040001.gwrpt";
// Rows of this line type with a non-negative id are the records of the tests: they become CSV
// lines, and LabelActions sets the same number as rpt_ztLabel so that they become labels too.
constexpr int kExportLine = 101;

// Reads in binary mode so that line ends and single-byte umlauts reach the test environment
// unchanged. If the file cannot be opened the result is an empty string, not an error, so the
// trouble first shows in the tests that use the layout.
std::string FactoryText() {
  std::ifstream in(std::string(STELVAR_DEFAULT_LAYOUTS) + kLayoutFile, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A report window with export and label steps that record their calls.
class TOutputProbe : public TBaseReportForm {
public:
  explicit TOutputProbe(QWidget* AOwner) : TBaseReportForm(AOwner) {}

  std::vector<std::string> Calls;
  // When set, the CSV row step falls through to the base class, which raises the abstract method
  // error before the assignment below it is reached. This is how a test makes an export fail after
  // its header has been loaded.
  bool LeaveOutCsvRows = false;
  // The writer for the report that goes with a record's label. The form owns it, and it stays
  // unused until a test points KombiReport at it.
  TGWReportWriter Kombi;

  // Two groups of runners; a layout line (id -1) between them.
  void FillBuffer() {
    // The rows go straight into the store, so no table is needed. Ids 1, 2 and 3 are the records;
    // the headers carry ids 7 and 8 and must not turn up as records, nor may the line with id -1.
    // CalcSizes runs last, when the rows it measures are all there.
    TReportRowStore& rows = ReportWriter->ZeilenListe;
    rows.Append(TReportZeile{ztHeader, 7, "H21"}, 0);
    rows.Append(TReportZeile{kExportLine, 1, "1\tM\xFCller\t"}, 0);
    rows.Append(TReportZeile{kExportLine, 2, "2\tHuber\t"}, 0);
    rows.Append(TReportZeile{kExportLine, -1, "Layout"}, 0);
    rows.Append(TReportZeile{ztHeader, 8, "D21"}, 0);
    rows.Append(TReportZeile{kExportLine, 3, "3\tLang\t"}, 0);
    ReportWriter->CalcSizes();
  }

protected:
  void BuildForm() override {
    TBaseReportForm::BuildForm();
    setObjectName("OutputProbe");
    spAuswahl->setVisible(false);
  }
  void InitReportForm() override {
    TBaseReportForm::InitReportForm();
    ReportWriter->SetReportId(kReportId);
  }
  void LinkReportTables() override {}
  void OpenAuswahl() override {}
  void CloseAuswahl() override {}
  void WriteReport() override {}
  // Opening and closing are recorded rather than done, so a test can see that they stay paired,
  // also when the export between them fails.
  void OpenTables() override { Calls.push_back("OpenTables"); }
  void CloseTables() override { Calls.push_back("CloseTables"); }
  void LoadExportCSVHeader(std::string& AText) override { AText = "Nr;Name"; }
  void LoadExportCSVZeile(int AIdNr, std::string& AText) override {
    if (LeaveOutCsvRows) TBaseReportForm::LoadExportCSVZeile(AIdNr, AText);
    AText = std::to_string(AIdNr) + ";L\xE4ufer";
  }
  void WriteLabel(int AIdNr) override {
    // The entry also tells the state of the form at the time of the call: " printout" when
    // LabelPrintout is set and " doing" when IsDoingLabels is true. A normal label run therefore
    // leaves "WriteLabel 1 printout doing" for record 1.
    Calls.push_back("WriteLabel " + std::to_string(AIdNr) + (LabelPrintout ? " printout" : "") +
                    (IsDoingLabels ? " doing" : ""));
  }
  void WriteKombiReport(int AIdNr, TGWReportWriter& AWriter) override {
    Calls.push_back("WriteKombiReport " + std::to_string(AIdNr));
    // Only record 1 gets a row. Records 2 and 3 leave the writer without one and so count as
    // having no report, which is why the combined tests expect three labels but a single report.
    if (AIdNr == 1) AWriter.ZeilenListe.Append(TReportZeile{ztHeader, 1, "Bericht 1"}, 0);
  }
};

class OutputActions : public ::testing::Test, private TAppFirst {
protected:
  // The factory layout must be on disk before the form is created, because the form sets its
  // report id while it initialises. The CSV name set at the end is the target of every export
  // whose test types no other name.
  void SetUp() override {
    Env.WriteFactory(kLayoutFile, FactoryText());
    Form = CreateForm<TOutputProbe>(nullptr);
    Form->FillBuffer();
    Form->ReportWriter->CSVFilename = Out("start.csv");
  }
  // Runs before the fixture's members are destroyed, so the plug-in is released while its copy in
  // the temporary folder still exists. It also keeps a loaded plug-in and its call counter from
  // reaching into the next test.
  void TearDown() override { UnloadExportDLL(); }

  std::string Out(const std::string& AName) const { return Folder.File(AName); }
  // Scripts the next modal dialog of type T: AAct drives it.
  template <class T>
  void Expect(std::function<void(T&)> AAct) {
    // Steps are used up in the order they are queued, one for each dialog, so a test must call
    // Expect before the click that opens the dialog. The pointer is first cast back to QDialog,
    // and the dynamic_cast then checks the real type. A wrong dialog is reported and answered with
    // mrCancel, so the action ends instead of running AAct on a foreign object.
    Dialogs.Steps.push_back([AAct](void* ADlg) {
      auto* dialog = dynamic_cast<T*>(static_cast<QDialog*>(ADlg));
      EXPECT_NE(dialog, nullptr) << "another dialog came";
      if (dialog == nullptr) return int(mrCancel);
      // The dialog is shown and made the active window before AAct runs, so that the simulated
      // clicks and the focus behave as they would for a user. The button clicked in AAct sets the
      // modal result that is handed back.
      dialog->show();
      QApplication::setActiveWindow(dialog);
      AAct(*dialog);
      return dialog->ModalResult();
    });
  }
  template <class T>
  void ExpectOk() {
    Expect<T>([](T& ADlg) { Click(ADlg.OkButton()); });
  }
  static void Click(QAbstractButton* AButton) { QTest::mouseClick(AButton, Qt::LeftButton); }
  std::string UserLayout() const { return Env.ReadUser(kLayoutFile); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TMsgBoxRequest& box : Messages.Shown) texts.push_back(box.Text);
    return texts;
  }

  rpttest::TReportTestEnv Env;
  TTempFolder Folder;
  TScriptedDialogService Dialogs;
  TScriptedMessageService Messages;
  // Declared last, so the form is destroyed first, while the layout environment, the temporary
  // folder and the scripted services it may still use are alive.
  TFormPtr<TOutputProbe> Form;
};

// ---- Export -------------------------------------------------------------------------------

TEST_F(OutputActions, AutomaticExportAsksOnceAndStoresItsSettings) {
  // The automatic report is what makes the second click silent: after the first OK
  // ShowExportDialog goes false and the stored settings are used. Just one dialog step is queued
  // for the two clicks.
  Form->IsAutoReport = true;
  Expect<TGWExportForm>([&](TGWExportForm& ADlg) {
    Click(ADlg.rb_CSV);
    ADlg.fld_Dateiname->setText(ToQString(Out("liste")));
    rpttest::SaveGalleryPicture(ADlg.grab().toImage(), "export-action-dialog.png");
    Click(ADlg.OkButton());
  });
  Click(Form->miExport);
  EXPECT_EQ(Dialogs.Shown.size(), 1u);
  EXPECT_TRUE(Form->LastExportOK);
  EXPECT_FALSE(Form->ShowExportDialog);
  EXPECT_EQ(Form->LastExportDateiName, Out("liste.csv"));
  // The typed name "liste" has become "liste.csv". Of the six rows in the buffer three are
  // written, ids 1 to 3; the two headers and the line with id -1 are left out. Each line, the
  // header included, ends with CR LF.
  EXPECT_EQ(ReadTestFile(Out("liste.csv")), "Nr;Name\r\n1;L\xE4ufer\r\n2;L\xE4ufer\r\n3;L\xE4ufer\r\n");
  EXPECT_NE(UserLayout().find("CSV=" + Out("liste.csv")), std::string::npos);
  EXPECT_EQ(Form->ReportWriter->UploadFiles.Count(), 1);
  // A further record makes the second file differ from the first, so finding "4;" in it proves
  // that the file was written again and not just left in place.
  Form->ReportWriter->ZeilenListe.Append(TReportZeile{kExportLine, 4, ""}, 0);
  Click(Form->miExport);
  EXPECT_EQ(Dialogs.Shown.size(), 1u) << "the second export uses the stored settings";
  EXPECT_NE(ReadTestFile(Out("liste.csv")).find("4;L\xE4ufer\r\n"), std::string::npos);
  EXPECT_EQ(Form->Calls, (std::vector<std::string>{"OpenTables", "CloseTables", "OpenTables", "CloseTables"}));
  EXPECT_TRUE(Form->mnReportMenue->isEnabled());
}

TEST_F(OutputActions, ExportHandsTheWrittenFileToThePlugin) {
  // The plug-in is copied into the test's own folder, which gives it a path no other test has
  // loaded. The later dlopen check then speaks about this test alone.
  std::filesystem::copy_file(STELVAR_EXPORT_PLUGIN, Out("verteiler.so"));
  Expect<TGWExportForm>([&](TGWExportForm& ADlg) {
    Click(ADlg.fld_ExportToDLL);
    ADlg.fld_ExportDLLFilename->setText(ToQString(Out("verteiler.so")));
    Click(ADlg.OkButton());
  });
  Click(Form->miExport);
  // RTLD_NOLOAD loads nothing: it returns a handle only when the library is already in the
  // process, so a non-null handle shows that the window loaded it. The call still takes a
  // reference, which the dlclose below gives back.
  void* handle = dlopen(Out("verteiler.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr) << "the dialog loaded the plug-in";
  auto* lastPath = reinterpret_cast<const char* (*)()>(dlsym(handle, "ProbeLastPath"));
  // No file name was typed in the dialog, so the export went to the preset start.csv, and that is
  // the path the plug-in must have been given.
  EXPECT_EQ(std::string(lastPath()), Out("start.csv"));
  dlclose(handle);
  EXPECT_NE(UserLayout().find("ExportDLL=" + Out("verteiler.so")), std::string::npos);
}

// The three things prepared here belong together: an old file that could be lost, a plug-in that
// could be called by mistake and a row step that raises. The export must then leave the old
// content, no "$$$" file beside it and a plug-in that is loaded but has counted no call, and still
// close its tables.
TEST_F(OutputActions, FailingExportStepKeepsTheOldFileAndCallsNothingAfter) {
  WriteTestFile(Out("start.csv"), "alte Liste\r\n");
  std::filesystem::copy_file(STELVAR_EXPORT_PLUGIN, Out("verteiler.so"));
  Form->ReportWriter->ExportToDLL = true;
  Form->ReportWriter->ExportDLLFilename = Out("verteiler.so");
  Form->LeaveOutCsvRows = true;
  Expect<TGWExportForm>([&](TGWExportForm& ADlg) { Click(ADlg.OkButton()); });
  Click(Form->miExport);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Interner Fehler: Abstrakte Methode"}));
  EXPECT_EQ(ReadTestFile(Out("start.csv")), "alte Liste\r\n");
  EXPECT_FALSE(std::filesystem::exists(Out("start.csv.$$$")));
  EXPECT_FALSE(Form->LastExportOK);
  void* handle = dlopen(Out("verteiler.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(reinterpret_cast<int (*)()>(dlsym(handle, "ProbeCalls"))(), 0);
  dlclose(handle);
  EXPECT_EQ(Form->Calls, (std::vector<std::string>{"OpenTables", "CloseTables"}));
  EXPECT_TRUE(Form->mnReportMenue->isEnabled());
  EXPECT_TRUE(Form->ShowExportDialog);
}

// ---- Upload -------------------------------------------------------------------------------

class OutputUpload : public OutputActions {
protected:
  // Reached on each way out of a test, also after a skip or a failed assertion. It runs before the
  // base fixture removes its temporary folder, so the server has stopped working in ftproot by
  // then. kill only requests the end; waitForFinished waits for it, for at most 30 seconds.
  ~OutputUpload() override {
    if (Server.state() == QProcess::NotRunning) return;
    Server.kill();
    Server.waitForFinished(30000);
  }
  // The test's own FTP server on a folder of its own; false when it did
  // not come up.
  bool StartServer() {
    // The root folder must exist before the server is started on it. The server is a separate
    // process, so it gets the paths and the login as arguments, and the login must match the one
    // typed in ExpectServerDialog.
    std::filesystem::create_directories(Root());
    Server.start(STELVAR_FTP_PYTHON, {STELVAR_FTP_SERVER_SCRIPT, "--root", QString::fromStdString(Root()), "--user",
                                      "club", "--password", "geheim", "--log", QString::fromStdString(Out("ftp.log"))});
    if (!Server.waitForStarted(30000)) return false;
    // Waits until a whole line has arrived. The loop also ends when nothing comes for 30 seconds
    // or the process stops; readLine is then empty, toInt gives 0 and the function returns false.
    while (!Server.canReadLine() && Server.waitForReadyRead(30000)) {
    }
    // The server's first line of output is the port it listens on. Anything that is not a number
    // also becomes 0 and counts as not started.
    Port = Server.readLine().trimmed().toInt();
    return Port > 0;
  }
  void ExpectServerDialog(const std::string& AServer, const char* APicture) {
    // Captured by value because the step runs long after this function has returned; a reference
    // to AServer would dangle by then. A null APicture means that no picture is saved.
    Expect<TGWWebServerDefForm>([=](TGWWebServerDefForm& ADlg) {
      ADlg.fld_ServerName->setText(ToQString(AServer));
      ADlg.fld_HostDirname->setText("/");
      ADlg.fld_UserName->setText("club");
      ADlg.fld_Password->setText("geheim");
      if (APicture) rpttest::SaveGalleryPicture(ADlg.grab().toImage(), APicture);
      Click(ADlg.OkButton());
    });
  }
  std::string Root() const { return Out("ftproot"); }
  QProcess Server;
  int Port = 0;
};

TEST_F(OutputUpload, ExportIsUploadedAfterTheServerDialog) {
  if (!StartServer()) GTEST_SKIP() << "the FTP test server (python3-pyftpdlib) did not start";
  Expect<TGWExportForm>([&](TGWExportForm& ADlg) {
    Click(ADlg.fld_ExportToWeb);
    Click(ADlg.OkButton());
  });
  // The port is known only once StartServer has succeeded, so this step is built after it. It is
  // queued behind the export dialog's step because the server dialog comes second.
  ExpectServerDialog("127.0.0.1:" + std::to_string(Port), "upload-server-dialog.png");
  Click(Form->miExport);
  EXPECT_TRUE(Texts().empty()) << (Texts().empty() ? "" : Texts()[0]);
  // The host folder "/" is ftproot on disk, so the uploaded file can be read there directly and
  // compared byte for byte with the local one.
  EXPECT_EQ(ReadTestFile(Root() + "/start.csv"), ReadTestFile(Out("start.csv")));
  EXPECT_NE(UserLayout().find("ExportWebServer="), std::string::npos);
}

TEST_F(OutputUpload, FailedUploadSaysSoAndKeepsTheLocalFile) {
  Expect<TGWExportForm>([&](TGWExportForm& ADlg) {
    Click(ADlg.fld_ExportToWeb);
    Click(ADlg.OkButton());
  });
  // No server is started in this test, and port 1 on the local machine is expected to refuse the
  // connection, so the upload fails without needing a network.
  ExpectServerDialog("127.0.0.1:1", nullptr);
  Click(Form->miExport);
  EXPECT_EQ(Messages.Shown.size(), 1u) << "the upload box's message";
  // The export is complete on disk before the upload begins, so a failed upload must leave all
  // three records in the file.
  EXPECT_EQ(ReadTestFile(Out("start.csv")), "Nr;Name\r\n1;L\xE4ufer\r\n2;L\xE4ufer\r\n3;L\xE4ufer\r\n");
  EXPECT_TRUE(Form->mnReportMenue->isEnabled());
  EXPECT_TRUE(Form->ShowExportDialog);
}

// ---- PDF, publishing, printer -------------------------------------------------------------

TEST_F(OutputActions, PdfIsWrittenAndItsSettingsStored) {
  Expect<TGWPrintPdfForm>([&](TGWPrintPdfForm& ADlg) {
    ADlg.fld_Dateiname->setText(ToQString(Out("liste.pdf")));
    rpttest::SaveGalleryPicture(ADlg.grab().toImage(), "pdf-action-dialog.png");
    Click(ADlg.OkButton());
  });
  Click(Form->miPdf);
  EXPECT_TRUE(Form->LAstPdfOK);
  EXPECT_EQ(ReadTestFile(Out("liste.pdf")).substr(0, 5), "%PDF-");
  if (rpttest::HaveTool("qpdf")) {
    EXPECT_EQ(rpttest::RunTool("qpdf --check '" + Out("liste.pdf") + "'").Exit, 0);
  } else {
    // A missing qpdf fails this test instead of skipping it, because the remaining checks would
    // otherwise pass with the PDF's structure never looked at.
    ADD_FAILURE() << "qpdf is not installed (scripts/install-deps): the written PDF went unchecked";
  }
  EXPECT_NE(UserLayout().find(Out("liste.pdf")), std::string::npos);
  EXPECT_TRUE(Form->ShowPdfDialog) << "only an automatic report stops asking";
}

TEST_F(OutputActions, PdfThatCannotBeWrittenIsNoSuccess) {
  // The dialog checks the name as typed and adds the extension; a folder
  // under the completed name makes the write fail.
  ASSERT_TRUE(QDir().mkpath(ToQString(Out("liste.pdf"))));
  Expect<TGWPrintPdfForm>([&](TGWPrintPdfForm& ADlg) {
    ADlg.fld_Dateiname->setText(ToQString(Out("liste")));
    Click(ADlg.OkButton());
  });
  Click(Form->miPdf);
  EXPECT_FALSE(Form->LAstPdfOK);
  ASSERT_FALSE(Texts().empty());
  EXPECT_EQ(Texts().back(), "Datei konnte nicht gespeichert werden:\r\n" + Out("liste.pdf"));
}

TEST_F(OutputActions, CancelledDialogProducesNothing) {
  Expect<TGWPublishForm>([](TGWPublishForm& ADlg) { Click(ADlg.CancelButton()); });
  // The name is set beforehand so that a file written in spite of Cancel would land at a path the
  // test can look for.
  Form->ReportWriter->TXTFilename = Out("liste.txt");
  Click(Form->miPublish);
  EXPECT_FALSE(Form->LAstPublishOK);
  EXPECT_FALSE(std::filesystem::exists(Out("liste.txt")));
  EXPECT_TRUE(Form->mnReportMenue->isEnabled());
}

TEST_F(OutputActions, PublishedTextFile) {
  Form->IsAutoReport = true;
  Expect<TGWPublishForm>([&](TGWPublishForm& ADlg) {
    Click(ADlg.rb_Txt);
    ADlg.fld_Dateiname->setText(ToQString(Out("liste.txt")));
    rpttest::SaveGalleryPicture(ADlg.grab().toImage(), "publish-action-dialog.png");
    Click(ADlg.OkButton());
  });
  Click(Form->miPublish);
  EXPECT_TRUE(Form->LAstPublishOK);
  EXPECT_NE(ReadTestFile(Out("liste.txt")).find("Huber"), std::string::npos) << ReadTestFile(Out("liste.txt"));
  EXPECT_FALSE(Form->ShowPublishDialog);
  EXPECT_NE(UserLayout().find("TXT=" + Out("liste.txt")), std::string::npos);
}

TEST_F(OutputActions, PrinterGetsTheReportAndNoPrinterEndsQuietly) {
  {
    // This fake offers no printer at all. Its block ends before the next fake is created, so the
    // two never stand in for the printer at the same time. No dialog step is queued here, since
    // the action has to stop before the print dialog runs.
    TFakePrinter none;
    Click(Form->miDrucker);
    EXPECT_FALSE(Form->LAstDruckerOK);
    EXPECT_TRUE(Form->mnReportMenue->isEnabled());
  }
  TFakePrinter printer;
  printer.Names = {"Laser"};
  printer.DefaultIndex = 0;
  // The attempt without a printer may have left a message, so the list is emptied before the run
  // that is meant to succeed.
  Messages.Shown.clear();
  Expect<TGWPrintDlgForm>([](TGWPrintDlgForm& ADlg) {
    rpttest::SaveGalleryPicture(ADlg.grab().toImage(), "print-action-dialog.png");
    Click(ADlg.OkButton());
  });
  Click(Form->miDrucker);
  EXPECT_TRUE(Form->LAstDruckerOK);
  ASSERT_FALSE(printer.Events.empty());
  // "end" as the last event shows that the job was closed properly and that nothing was sent after
  // it.
  EXPECT_EQ(printer.Events.back(), "end");
  EXPECT_NE(UserLayout().find("Name=Laser"), std::string::npos);
}

TEST_F(OutputActions, EveryActionOfAnAutomaticReportAsksOnlyTheFirstTime) {
  TFakePrinter printer;
  printer.Names = {"Laser"};
  printer.DefaultIndex = 0;
  Form->IsAutoReport = true;
  // The PDF and HTML names are filled in here, and the CSV name in SetUp, so that each dialog
  // accepts a plain OK with nothing typed.
  Form->ReportWriter->PdfFileNAme = Out("a.pdf");
  Form->ReportWriter->HTMLFileNAme = Out("a.html");
  struct TCase {
    TGWMenuItem* Item;
    std::function<void()> ScriptOk;
    bool* Switch;
  };
  // Switch points at the form's own flag, so the loop reads the value as it stands after the
  // clicks, not a copy from when the table was built.
  const TCase cases[] = {
      {Form->miDrucker, [&] { ExpectOk<TGWPrintDlgForm>(); }, &Form->ShowPrintDialog},
      {Form->miPdf, [&] { ExpectOk<TGWPrintPdfForm>(); }, &Form->ShowPdfDialog},
      {Form->miPublish, [&] { ExpectOk<TGWPublishForm>(); }, &Form->ShowPublishDialog},
      {Form->miExport, [&] { ExpectOk<TGWExportForm>(); }, &Form->ShowExportDialog},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Item->objectName().toStdString());
    // Shown grows over the whole test, so it is cleared for each case. Two clicks with a single
    // queued step must show one dialog and leave no step over.
    Dialogs.Shown.clear();
    c.ScriptOk();
    Click(c.Item);
    Click(c.Item);
    EXPECT_EQ(Dialogs.Shown.size(), 1u);
    EXPECT_FALSE(*c.Switch);
    EXPECT_TRUE(Dialogs.Steps.empty());
  }
  EXPECT_TRUE(Texts().empty());
}

// ---- Labels -------------------------------------------------------------------------------

// A label printer that records what the window asks of it.
class TFakeLabels : public TLabelOutputFactory {
public:
  // One run of the fake printer. Each call adds a line to the owner's log with the kind in front,
  // such as "printer NL" or "kombi close", so a test can compare the whole sequence at once. The
  // run holds a reference to its owner and must not outlive it.
  struct TRun : TLabelOutput {
    TRun(TFakeLabels& AOwner, std::string AKind) : Owner(AOwner), Kind(std::move(AKind)) {}
    TGWLabelPrintBase& Printout() override { return *reinterpret_cast<TGWLabelPrintBase*>(this); }
    void WriteNewHeader() override { Owner.Log.push_back(Kind + " NH"); }
    void WriteNewLabel() override { Owner.Log.push_back(Kind + " NL"); }
    void Print() override { Owner.Log.push_back(Kind + " print"); }
    std::string PdfMainDateiname() const override { return "kombi.pdf"; }
    void PrintKombiLabel() override { Owner.Log.push_back(Kind + " label page"); }
    void PrintKombiReport(TGWReportWriter& AReport, const std::string&, const std::string&, const std::string&,
                          bool) override {
      const TReportRowStore& rows = AReport.ZeilenListe;
      // Logs the text of the last row, "Bericht 1" for record 1. The report therefore needs at
      // least one row, which holds because records without rows are not printed.
      Owner.Log.push_back(Kind + " report " + rows.Row(rows.Count() - 1).Zeilentext);
    }
    void CloseKombiLabel() override { Owner.Log.push_back(Kind + " close"); }
    TFakeLabels& Owner;
    std::string Kind;
  };
  // Registers itself on construction and keeps the factory it replaced; the destructor puts that
  // one back, so the fake is in force for one test only.
  TFakeLabels() : FPrevious(SetLabelOutputFactory(this)) {}
  ~TFakeLabels() override { SetLabelOutputFactory(FPrevious); }

  bool RunPrintDialog(QWidget*, TGWLabelLayout&, QAbstractButton*, bool AShow) override {
    return Answer("print dialog", AShow);
  }
  bool RunPdfDialog(QWidget*, TGWLabelLayout& ALayout, QAbstractButton*, bool AShow) override {
    // Cancel switches the upload off, as the real PDF dialog does. The change stays in the layout,
    // so a later run with OK does not upload either unless PdfToWeb is set again.
    if (AShow && !Ok) ALayout.PdfToWeb = false;
    return Answer("pdf dialog", AShow);
  }
  std::unique_ptr<TLabelOutput> MakePrinter(const std::string&, TGWLabelLayout&, bool) override {
    return std::make_unique<TRun>(*this, "printer");
  }
  std::unique_ptr<TLabelOutput> MakePdf(const std::string&, TGWLabelLayout& ALayout, bool) override {
    // The list is emptied first, so repeated runs still offer exactly one file. The upload test
    // counts that one entry in the server dialog.
    ALayout.UploadFiles.Clear();
    ALayout.UploadFiles.Add("etiketten.pdf");
    return std::make_unique<TRun>(*this, "pdf");
  }
  std::unique_ptr<TLabelOutput> MakeKombiPdf(const std::string&, TGWLabelLayout&, TFilePrintBoxView*) override {
    return std::make_unique<TRun>(*this, "kombi");
  }

  bool Ok = true;
  std::vector<std::string> Log;

private:
  // With AShow false the dialog counts as skipped: nothing is logged and the answer is yes, even
  // when Ok is false. An entry in the log therefore means that the user would have been asked.
  bool Answer(const char* ADialog, bool AShow) {
    if (AShow) Log.push_back(ADialog);
    return !AShow || Ok;
  }
  TLabelOutputFactory* FPrevious;
};

// The layout of the records' own reports: one header column, so that a
// record whose report has a header line counts as having a report.
constexpr int kKombiId = 777;
constexpr const char* kKombiLayout =
    "[General]\nVer=V120\nRelDate=20200101\nLayoutId=0\n[LayoutNames]\nL0=Standard\n[LayoutDates]\nL0=20200101\n"
    "[L0_Header]\nShowHeader=1\nColumn0=\"Kat\",\"\",15,1,0,300,0,\n"
    "[L0_Line1]\nShowHeader=1\nColumn0=\"Name\",\"\",12,1,0,300,0,\n";

class LabelActions : public OutputActions {
protected:
  // The base SetUp has to come first because it creates the form. The record layout must be
  // written before SetReportId asks for it; id 777 belongs to L000000777.gwrpt by the same
  // nine-digit rule as above.
  void SetUp() override {
    OutputActions::SetUp();
    Form->rpt_ztLabel = kExportLine;
    Env.WriteFactory("L000000777.gwrpt", kKombiLayout);
    Env.WriteUser("L000000777.gwrpt", kKombiLayout);
    Form->Kombi.SetReportId(kKombiId);
  }
  void Combined() {
    Form->IsKombiLabel = true;
    Form->KombiReport = &Form->Kombi;
  }
  void TearDown() override {
    // Kombi belongs to the derived form and is destroyed before the form's base part, so the
    // base's pointer to it is cleared while both are still whole.
    Form->KombiReport = nullptr;
    OutputActions::TearDown();
  }
  TFakeLabels Labels;
};

TEST_F(LabelActions, LabelsGoToThePrinterOneLabelPerRecord) {
  Form->IsAutoReport = true;
  Click(Form->miLabel);
  // The log follows the buffer row by row: header 7, records 1 and 2, header 8, record 3, then one
  // print for the whole run. The line with id -1 leaves no trace.
  EXPECT_EQ(Labels.Log, (std::vector<std::string>{"print dialog", "printer NH", "printer NL", "printer NL",
                                                  "printer NH", "printer NL", "printer print"}));
  EXPECT_EQ(Form->Calls,
            (std::vector<std::string>{"OpenTables", "WriteLabel 1 printout doing", "WriteLabel 2 printout doing",
                                      "WriteLabel 3 printout doing", "CloseTables"}));
  EXPECT_TRUE(Form->LAstLabelOK);
  EXPECT_FALSE(Form->IsDoingLabels);
  EXPECT_EQ(Form->LabelPrintout, nullptr);
  EXPECT_FALSE(Form->ShowLabelPrintDialog);
  Labels.Log.clear();
  Click(Form->miLabel);
  EXPECT_EQ(Labels.Log.front(), "printer NH") << "asked only once";
}

TEST_F(LabelActions, LabelPdfOffersItsFilesForUpload) {
  Form->LabelLayout->PdfToWeb = true;
  Expect<TGWWebServerDefForm>([](TGWWebServerDefForm& ADlg) {
    EXPECT_EQ(ADlg.fld_UploadFiles->count(), 1);
    // Cancelling the upload does not undo the label PDF: it has already been written, so
    // LAstLabelPdfOK is still expected to be true.
    Click(ADlg.CancelButton());
  });
  Click(Form->miLabelPdf);
  EXPECT_EQ(Dialogs.Shown.size(), 1u);
  EXPECT_EQ(Labels.Log.back(), "pdf print");
  EXPECT_TRUE(Form->LAstLabelPdfOK);
}

TEST_F(LabelActions, CombinedPrintGivesEachRecordItsLabelAndReport) {
  TFakePrinter printer;
  printer.Names = {"Laser"};
  printer.DefaultIndex = 0;
  Combined();
  printer.Index = 0;  // as the label print dialog leaves it
  Form->LabelLayout->Drucker = "Laser";
  Form->ReportWriter->ListTitel = "Startliste";
  Click(Form->miLabel);
  // Unlike the plain run, each label is printed at once as a job of its own, so that a record's
  // report can follow its label. Group headers are not written. The reports go through the report
  // printer, whose "end" event is counted below.
  EXPECT_EQ(Labels.Log, (std::vector<std::string>{"print dialog", "printer NL", "printer print", "printer NL",
                                                  "printer print", "printer NL", "printer print"}));
  EXPECT_EQ(Form->Kombi.ListTitel, "Startliste");
  EXPECT_EQ(Form->Kombi.Kopien, 1);
  EXPECT_EQ(std::count(printer.Events.begin(), printer.Events.end(), "end"), 1) << "one record has a report";
  EXPECT_TRUE(Texts().empty());
}

TEST_F(LabelActions, CombinedPdfAndItsCancelThatUploadsNothing) {
  Combined();
  Form->LabelLayout->PdfToWeb = true;
  // The first click is answered with Cancel, so the log stops at the dialog and no run is made.
  // The second click shows that the cancelled one left the window usable: record 1 gives a label
  // page and a report, records 2 and 3 a label page each, and a single close ends the document.
  Labels.Ok = false;
  Click(Form->miLabelPdf);
  EXPECT_EQ(Labels.Log, (std::vector<std::string>{"pdf dialog"}));
  EXPECT_TRUE(Dialogs.Shown.empty()) << "no upload after Cancel";
  Labels.Ok = true;
  Labels.Log.clear();
  Click(Form->miLabelPdf);
  EXPECT_EQ(Labels.Log, (std::vector<std::string>{"pdf dialog", "kombi label page", "kombi report Bericht 1",
                                                  "kombi label page", "kombi label page", "kombi close"}));
  EXPECT_EQ(Form->LAstMainDateiname, "kombi.pdf");
  EXPECT_TRUE(Form->ShowLabelPdfDialog);
}

// The label printer itself behind the window: labels alone, then each
// record's label with the record's report in one document.
class RealLabels : public LabelActions {
protected:
  void SetUp() override {
    LabelActions::SetUp();
    // The inherited fake registered itself when the fixture was built, so it is taken out before
    // the real label output is installed. The printer is set up next, and the layout names it
    // before its settings are saved.
    SetLabelOutputFactory(nullptr);
    InstallLabelOutput();
    Printer.Names = {"Laser"};
    Printer.DefaultIndex = 0;
    Printer.Index = 0;
    TGWLabelLayout& layout = *Form->LabelLayout;
    layout.Drucker = "Laser";
    layout.SetReportId(kReportId);
    layout.SaveGeneralSettings("");
    layout.SaveLAyoutSettings("");
  }
  void TearDown() override {
    SetLabelOutputFactory(&Labels);
    LabelActions::TearDown();
  }
  void PdfDialogOk(const std::string& AFile) {
    // The name is put into the layout before the dialog opens, so the step needs nothing but OK.
    // Each call covers one click on the label PDF item.
    Form->LabelLayout->PdfFileNAme = AFile;
    Expect<TGWLabelPrintPdfForm>([](TGWLabelPrintPdfForm& ADlg) { Click(ADlg.OkButton()); });
  }
  std::string Pages(const std::string& AFile) const {
    // Gives the page count as the text pdfinfo prints, which is why the tests compare it with "3"
    // and not with a number.
    return rpttest::ReportValue(rpttest::RunTool("pdfinfo '" + AFile + "'").Output, "Pages");
  }
  TFakePrinter Printer;
};

TEST_F(RealLabels, LabelPdfAndCombinedPdf) {
  if (!rpttest::HaveTool("pdfinfo") || !rpttest::HaveTool("pdftotext"))
    GTEST_SKIP() << "poppler-utils are not installed (scripts/install-deps)";
  if (!rpttest::HaveTool("qpdf")) GTEST_SKIP() << "qpdf is not installed (scripts/install-deps)";
  PdfDialogOk(Out("etiketten.pdf"));
  Click(Form->miLabelPdf);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(Pages(Out("etiketten.pdf")), "3") << "one label a sheet";
  EXPECT_EQ(rpttest::RunTool("qpdf --check '" + Out("etiketten.pdf") + "'").Exit, 0);
  Combined();
  PdfDialogOk(Out("kombi.pdf"));
  Click(Form->miLabelPdf);
  EXPECT_TRUE(Texts().empty());
  EXPECT_EQ(Form->LAstMainDateiname, Out("kombi.pdf"));
  EXPECT_EQ(Pages(Out("kombi.pdf")), "4") << "three labels and the one record's report";
  EXPECT_NE(rpttest::RunTool("pdftotext '" + Out("kombi.pdf") + "' -").Output.find("Bericht 1"), std::string::npos);
  // The labels and the report are joined into one file: its structure must hold as a whole.
  EXPECT_EQ(rpttest::RunTool("qpdf --check '" + Out("kombi.pdf") + "'").Exit, 0);
}

// A label PDF, alone or combined, whose file cannot be written is named in
// one box and leaves the action without success. The dialog checks the
// name as typed and adds the extension; a folder under the completed name
// makes the write fail.
TEST_F(RealLabels, LabelPdfThatCannotBeWrittenIsNoSuccess) {
  ASSERT_TRUE(QDir().mkpath(ToQString(Out("etiketten.pdf"))));
  const std::string box = "Datei konnte nicht gespeichert werden:\r\n" + Out("etiketten.pdf");
  PdfDialogOk(Out("etiketten"));
  Click(Form->miLabelPdf);
  EXPECT_FALSE(Form->LAstLabelPdfOK);
  // The messages are not cleared between the two runs. The combined run aims at the same file and
  // must add exactly one more box, which makes the list below two equal entries.
  EXPECT_EQ(Texts(), std::vector<std::string>{box});
  Combined();
  PdfDialogOk(Out("etiketten"));
  Click(Form->miLabelPdf);
  EXPECT_FALSE(Form->LAstLabelPdfOK);
  EXPECT_FALSE(Form->LAstPdfOK);
  EXPECT_EQ(Texts(), (std::vector<std::string>{box, box}));
}

}  // namespace
}  // namespace output_actions_test
