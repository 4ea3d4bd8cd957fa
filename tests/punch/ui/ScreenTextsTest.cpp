// The main window as a user reads it at a first start, with the program's
// own translation table: every text shown, sub-menus and boxes included, is
// one of the table's texts of the chosen language, and no internal key
// ("op_Finish") appears, in the running log neither, whatever the language.
// The same holds for every other window the program opens: the resend
// dialog, the language dialog, the station's trace window and the box of a
// receiver that is not found; the layout designers of reports and labels
// with their font, text and printer dialogs, the picture editor, the boxes
// of a missing printer, the layout questions and a layout file that cannot
// be saved; and after a change of language.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cctype>

#include "ClientFormSupport.h"
#include "ScreenTexts.h"
#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "controls/GWFileDlg.h"
#include "controls/GWMLSelectDlg.h"
#include "controls/GWMenus.h"
#include "designers/GWLabelEditor.h"
#include "designers/GWReportEditor.h"
#include "designers/GWReportLineEditor.h"
#include "foundation/GWML.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/StringList.h"
#include "punch/EmitMaintenancePort.h"
#include "punch/EmitTreiberPort.h"
#include "punch/ui/ChipDebugForm.h"
#include "punch/ui/EmitSetDlg.h"
#include "punch/ui/PunchResendDlg.h"
#include "punch/PunchTransfer.h"
#include "punch/ui/MainForm.h"
#include "reports/GWLabels.h"
#include "reports/LayoutFile.h"
#include "reports/WebServer.h"
#include "reports/ui/GWExportDlg.h"
#include "reports/ui/GWLabelPrintDlg.h"
#include "reports/ui/GWLabelPrintPdfDlg.h"
#include "reports/ui/GWOutputBoxes.h"
#include "reports/ui/GWPrintDlg.h"
#include "reports/ui/GWPrintPdfDlg.h"
#include "reports/ui/GWPublishDlg.h"
#include "reports/ui/GWWebUpload.h"
#include "reports/ui/LabelDesignerHook.h"
#include "tests/support/EmitReaderSimulator.h"
#include "tests/support/TempFolder.h"

namespace screen_texts_test {

namespace {

using namespace clienttest;
using namespace screentexts;

// The Emit unit the maintenance windows talk to, on the real driver.
TEmitReaderSimulator* EmitUnit = nullptr;
// What a maintenance window shows while each of its steps asks the unit.
std::vector<TScreenText> ShownDuringSteps;

// The real driver, with a look at its window each time a step asks the
// unit something: the status the window shows meanwhile is read then.
class TWatchedEmitPort : public TEmitMaintenancePort {
public:
  TWatchedEmitPort(std::unique_ptr<TEmitMaintenancePort> ADriver, QWidget* AWindow)
      : FDriver(std::move(ADriver)), FWindow(AWindow) {}
  int UpdateDeviceList(std::vector<std::string>& AItems, bool SIUSBOnly) override {
    return FDriver->UpdateDeviceList(AItems, SIUSBOnly);
  }
  void UpdateaktDevice(const std::vector<std::string>& AItems, int AItemIndex) override {
    FDriver->UpdateaktDevice(AItems, AItemIndex);
  }
  void InitComPort(const std::string& ADeviceName) override { FDriver->InitComPort(ADeviceName); }
  void PresetComPort() override { FDriver->PresetComPort(); }
  void StartLeseStation() override { FDriver->StartLeseStation(); }
  void ClosePort() override { FDriver->ClosePort(); }
  void SetIsIdle(bool AValue) override { FDriver->SetIsIdle(AValue); }
  void ShowDeviceInfo() override { FDriver->ShowDeviceInfo(); }
  void WriteToIni() override { FDriver->WriteToIni(); }
  void SetKeepQuiet(bool AValue) override { FDriver->SetKeepQuiet(AValue); }
  void SetShowProgress(bool AValue) override { FDriver->SetShowProgress(AValue); }
  int32_t GetLastErrorCode() const override { return FDriver->GetLastErrorCode(); }
  std::string GetChipFehlerText(int FIndex, const std::string& Cmd) const override {
    return FDriver->GetChipFehlerText(FIndex, Cmd);
  }
  void CheckMTRtime(TDateTime& MTRUhrzeit, TDateTime& PCUhrzeit) override {
    Look();
    FDriver->CheckMTRtime(MTRUhrzeit, PCUhrzeit);
  }
  bool SetMTRClock() override { return Look(), FDriver->SetMTRClock(); }
  bool ClearMTRBAckup() override { return Look(), FDriver->ClearMTRBAckup(); }
  bool ClearEmitagBAckup() override { return Look(), FDriver->ClearEmitagBAckup(); }
  bool SetEmitagCodeNr(int32_t ACodeNr) override { return Look(), FDriver->SetEmitagCodeNr(ACodeNr); }
  const TMTRStatusRec& GetMTRStatus() const override { return FDriver->GetMTRStatus(); }
  const TEmitagStatusRec& GetEmitagStatus() const override { return FDriver->GetEmitagStatus(); }

private:
  void Look() const {
    for (const TScreenText& t : VisibleTexts(*FWindow))
      if (t.Where == "Progressbar") ShownDuringSteps.push_back({"status during a step", t.Text});
  }
  std::unique_ptr<TEmitMaintenancePort> FDriver;
  QWidget* FWindow;
};

std::unique_ptr<TEmitMaintenancePort> DriverOnEmitUnit(const TEmitPortParts& AParts) {
  AParts.ComPort->SetDeviceScanner(TSerialDeviceScanner("", {EmitUnit->DevicePath()}));
  return std::make_unique<TWatchedEmitPort>(MakeEmitTreiberPort(MakeMaintenanceEmitTreiber(AParts)),
                                            dynamic_cast<QWidget*>(AParts.OwnerForm));
}

// The bubble an input field shows beside itself for its refused content.
TScreenText BubbleOf(const QWidget& AField) {
  const TGWFehlerHintPanel* bubble = nullptr;
  if (auto* edit = qobject_cast<const TGWCustomEdit*>(&AField)) bubble = edit->FehlerHintPanel();
  const std::string where = AField.objectName().toStdString() + " bubble";
  if (!bubble || !bubble->IsFehler) return {where, "(no bubble shown)"};
  return {where, FromQString(bubble->LastFehlertext)};
}

// A field given a text and left: the bubble its own check shows.
TScreenText LeftWith(TGWCustomEdit& AField, const QString& AText) {
  AField.setText(AText);
  AField.ValidateExit();
  TScreenText bubble = BubbleOf(AField);
  AField.HideFehler();
  return bubble;
}

struct TLanguageCase {
  const char* Name;
  int Language;  // 0: no ini file, the first start's default
  int Column;    // the table's column that the screen must show
};

class ScreenTextsTest : public TWindowTest<TVXMainForm>, public ::testing::WithParamInterface<TLanguageCase> {
protected:
  void SetUp() override {
    TWindowTest::SetUp();
    std::filesystem::copy_file(STELVAR_TRANSLATION_TABLE, Env.BinVerz + "stelvar.MLF",
                               std::filesystem::copy_options::overwrite_existing);
    if (GetParam().Language > 0)
      WriteSettingsIni("Cfg/stelvar.ini", "General", "Language", std::to_string(GetParam().Language));
  }
  // Started on the station simulator, with one finish punch in the log.
  void StartWithAPunch() {
    Sim = std::make_unique<TSIStationSimulator>(TSISimStation{});
    Form = CreateForm<TVXMainForm>(nullptr);
    ListSimAsDevice();
    Form->show();
    QCoreApplication::processEvents();
    Sim->SendPunches({SimPunch(4711, 10)});
    EXPECT_TRUE(PumpUntil([&] { return PunchLines() == 1; }));
  }
  std::vector<TScreenText> EverythingShown() {
    std::vector<TScreenText> texts = VisibleTexts(*Form);
    for (const std::string& line : LogTexts(101)) texts.push_back({"running log", line});
    for (const THeaderBand& band : Form->ReportWriter->PlanHeader())
      for (const TCellPlan& cell : band.Cells) texts.push_back({"log column", cell.Text});
    for (const TScreenText& box : ShownBoxes()) texts.push_back(box);
    return texts;
  }
  // A box shows its line breaks as the system's pairs.
  std::vector<TScreenText> ShownBoxes() const {
    std::vector<TScreenText> texts;
    for (const TMsgBoxRequest& box : Boxes.Shown) {
      texts.push_back({"box caption", WithPlainLineBreaks(box.Caption)});
      texts.push_back({"box text", WithPlainLineBreaks(box.Text)});
    }
    return texts;
  }
  // What a modal dialog shows as it opens; it is then cancelled.
  std::vector<TScreenText> DialogTexts(const std::function<void()>& AOpen) {
    std::vector<TScreenText> texts;
    Dialogs.Steps.push_back([&](void* ADialog) {
      texts = VisibleTexts(*static_cast<QDialog*>(ADialog));
      return mrCancel;
    });
    AOpen();
    EXPECT_TRUE(Dialogs.Steps.empty()) << "the dialog did not open";
    return texts;
  }
  // The boxes of a connection test whose receiver does not answer.
  std::vector<TScreenText> ReceiverNotFoundBoxes() {
    std::uint16_t port = 0;
    {
      TPunchReceiver gone;  // a port that was free a moment ago
      port = gone.Port();
    }
    Form->fld_Servername->setEditText("127.0.0.1");
    Form->fld_Port->SetValue(port);
    Boxes.Shown.clear();
    Form->btn_ConnectClick();
    return ShownBoxes();
  }
  // Every window besides the main one, as each opens over it.
  std::vector<std::pair<std::string, std::vector<TScreenText>>> OtherWindows() {
    InstallLanguageDialog();
    StartWithAPunch();
    std::vector<std::pair<std::string, std::vector<TScreenText>>> windows;
    windows.emplace_back("resend dialog", DialogTexts([&] { Form->miPunchLogDBSendClick(); }));
    windows.emplace_back("language dialog", DialogTexts([&] { Form->miCfgLanguageClick(); }));
    Form->CreateChipDebugForm();
    windows.emplace_back("trace window", VisibleTexts(*Form->DebugForm));
    windows.emplace_back("receiver not found", ReceiverNotFoundBoxes());
    return windows;
  }
  using TWindowTexts = std::vector<std::pair<std::string, std::vector<TScreenText>>>;
  // The next modal dialog's texts once it is shown, under AName; AInside
  // then works in it (opens what it offers) before it is cancelled.
  void CaptureNextDialog(TWindowTexts& AInto, const std::string& AName,
                         const std::function<void(QDialog&)>& AInside = {}) {
    Dialogs.Steps.push_back([this, &AInto, AName, AInside](void* ADialog) {
      QDialog& dialog = *static_cast<QDialog*>(ADialog);
      dialog.show();
      QCoreApplication::processEvents();
      AInto.emplace_back(AName, WithoutPrinterNames(VisibleTexts(dialog)));
      if (AInside) AInside(dialog);
      dialog.hide();
      return mrCancel;
    });
  }
  // The captions the report designer paints over its lines.
  static std::vector<TScreenText> LineCaptions(TGWReportEditorForm& ADesigner) {
    std::vector<TScreenText> captions;
    for (int i = 0; i <= 5; ++i)
      if (TGWReportLineEditor* line = ADesigner.Line(i)) captions.push_back({"line caption", line->Caption()});
    return captions;
  }
  // The report designer over the running log without a printer, and what
  // it opens: the font dialog, the column text dialog, the picture editor
  // with its font dialog, the printer dialog (first without a printer, then
  // with one) and the question before an unsaved change is dropped.
  void OpenReportDesigner(TWindowTexts& AInto, TFakePrinter& APrinter) {
    CaptureNextDialog(AInto, "report designer", [&](QDialog& ADialog) {
      auto& designer = static_cast<TGWReportEditorForm&>(ADialog);
      AInto.emplace_back("report designer's lines", LineCaptions(designer));
      CaptureNextDialog(AInto, "font dialog");
      RunGuarded([&] { designer.miSelectDefaultFontClick(); });
      CaptureNextDialog(AInto, "column text dialog");
      RunGuarded([&] { designer.miTextClick(); });
      CaptureNextDialog(AInto, "picture editor", [&](QDialog& AEditor) {
        CaptureNextDialog(AInto, "picture font dialog");
        RunGuarded([&] { static_cast<TGWLabelEditorForm&>(AEditor).miSelectDefaultFontClick(); });
      });
      RunGuarded([&] { designer.miReportGrafikClick(); });
      RunGuarded([&] { designer.miDruckerClick(); });  // no printer: a box, no dialog
      APrinter.Names = {"Laser"};
      APrinter.DefaultIndex = 0;
      CaptureNextDialog(AInto, "printer dialog");
      RunGuarded([&] { designer.miDruckerClick(); });
      designer.fld_LayoutName->setText(designer.fld_LayoutName->text() + " 2");
      Boxes.Answers.push_back(mrNo);  // the changes are not saved
      designer.close();
    });
    Form->miLayout->click();
  }
  // The label designer on an empty label layout, with its font dialog.
  void OpenLabelDesigner(TWindowTexts& AInto) {
    Env.WriteUser("L000000123.gwlbl",
                  "[General]\nVer=V120\nRelDate=20200101\nLayoutId=0\n[LayoutNames]\nL0=Standard\n"
                  "[LayoutDates]\nL0=20200101\n[L0_Printer]\nRows=8\nCols=3\nDefaultFont=Arial,10,,1,clBlack,0\n"
                  "[L0_FieldList]\n");
    TGWLabelLayout layout;
    layout.SetReportId(123);
    ASSERT_TRUE(layout.ReadFromFile("", 0, true));
    CaptureNextDialog(AInto, "label designer", [&](QDialog& ADialog) {
      CaptureNextDialog(AInto, "label font dialog");
      RunGuarded([&] { static_cast<TGWLabelEditorForm&>(ADialog).miSelectDefaultFontClick(); });
    });
    LabelDesignerOpener()(Form.get(), layout, nullptr);
  }
  // The questions and boxes of the layout items: a reset to the factory
  // layout refused, the first layout that may not go, a new layout whose
  // removal is refused, and a layout file that cannot be written.
  void AnswerLayoutQuestions() {
    Boxes.Answers.push_back(mrNo);
    Form->miResetToDefault->click();
    Form->miDeleteLayout->click();
    Form->miAddLayout->click();
    Boxes.Answers.push_back(mrNo);
    Form->miDeleteLayout->click();
    TTempFolder folder;
    std::ofstream(folder.Path() + "file") << "not a folder";
    EXPECT_FALSE(SaveLayoutIni(folder.Path() + "file/L006040001.gwrpt", [](TCustomIniFile& AIni) {
      AIni.WriteString("General", "Zoom", "100");
    }));
  }
  // Every designer, dialog and box of the layout items, as each opens over
  // the main window; the boxes come last.
  TWindowTexts DesignerWindows() {
    InstallReportDesigner();
    InstallLabelDesigner();
    TFakePrinter printer;  // no printer until the designer's printer dialog is tried without one
    StartWithAPunch();
    Boxes.Shown.clear();
    TWindowTexts windows;
    OpenReportDesigner(windows, printer);
    OpenLabelDesigner(windows);
    AnswerLayoutQuestions();
    EXPECT_TRUE(Dialogs.Steps.empty()) << Dialogs.Steps.size() << " dialogs did not open";
    Dialogs.Steps.clear();
    windows.emplace_back("boxes", WithoutSystemReasons(ShownBoxes()));
    return windows;
  }
  // A layout file that cannot be written is told with the run-time
  // library's reason on a line of its own, in the library's words.
  static std::vector<TScreenText> WithoutSystemReasons(std::vector<TScreenText> ATexts) {
    for (TScreenText& t : ATexts) {
      const size_t reason = t.Text.find("\nUnable to write to ");
      if (reason != std::string::npos) t.Text.erase(reason);
    }
    return ATexts;
  }
  // The printer list shows the system's names of its printers.
  static std::vector<TScreenText> WithoutPrinterNames(std::vector<TScreenText> ATexts) {
    std::erase_if(ATexts, [](const TScreenText& t) { return t.Where == "fld_DruckerName"; });
    return ATexts;
  }
  // The file chooser as a dialog shows it over another: its folder tree's
  // menu opened on a folder, then OK with no name, with a name of a type
  // not offered and with a path; each bubble is read.
  void InsideFileChooser(TWindowTexts& AInto, QDialog& ADialog) {
    auto& chooser = static_cast<TGWFileForm&>(ADialog);
    chooser.TreeRightClick(QPoint(5, 5));
    AInto.emplace_back("file chooser's folder menu", VisibleTexts(*chooser.ContextMenu()));
    std::vector<TScreenText> bubbles;
    TGWTextEdit* name = chooser.findChild<TGWTextEdit*>("fld_Dateiname");
    for (const char* typed : {"", "a/b"}) {
      name->setText(typed);
      RunGuarded([&] { chooser.btn_OKClick(); });
      bubbles.push_back(BubbleOf(*name));
      name->HideFehler();
    }
    AInto.emplace_back("file chooser's bubbles", bubbles);
  }
  // Opens the next dialog's file chooser through the button beside AField.
  void ChooseFileFrom(TWindowTexts& AInto, const std::string& AName, const std::function<void()>& AClick) {
    CaptureNextDialog(AInto, AName + "'s file chooser", [&](QDialog& ADialog) { InsideFileChooser(AInto, ADialog); });
    RunGuarded(AClick);
  }
  // The output dialogs the window keeps out of sight, each with the file
  // chooser it opens, its bubbles and its boxes; then the boxes shown
  // while an output runs.
  void OpenOutputDialogs(TWindowTexts& AInto) {
    TGWReportWriter& writer = *Form->ReportWriter;
    TFakePrinter printer;
    printer.Names = {"Laser"};
    printer.DefaultIndex = 0;
    TTempFolder folder;
    CaptureNextDialog(AInto, "print dialog");
    RunGuarded([&] { CreateForm<TGWPrintDlgForm>(Form.get(), writer)->ShowModal(); });
    CaptureNextDialog(AInto, "pdf dialog", [&](QDialog& ADialog) {
      auto& pdf = static_cast<TGWPrintPdfForm&>(ADialog);
      ChooseFileFrom(AInto, "pdf dialog", [&] { pdf.fld_DateinameRightButtonClick(); });
      // A folder that is gone; then margins too small, which the dialog
      // asks about and, answered no, marks.
      pdf.fld_Dateiname->setText(ToQString(folder.File("fehlt/Liste.pdf")));
      RunGuarded([&] { pdf.btn_OKClick(); });
      std::vector<TScreenText> bubbles{BubbleOf(*pdf.fld_Dateiname)};
      pdf.fld_Dateiname->setText(ToQString(folder.File("Liste.pdf")));
      pdf.fld_LRand->SetValue(5);
      Boxes.Answers.push_back(mrNo);
      RunGuarded([&] { pdf.btn_OKClick(); });
      bubbles.push_back(BubbleOf(*pdf.fld_LRand));
      AInto.emplace_back("pdf dialog's bubbles", bubbles);
    });
    RunGuarded([&] { CreateForm<TGWPrintPdfForm>(Form.get(), writer)->ShowModal(); });
    CaptureNextDialog(AInto, "publish dialog", [&](QDialog& ADialog) {
      auto& publish = static_cast<TGWPublishForm&>(ADialog);
      ChooseFileFrom(AInto, "publish dialog", [&] { publish.fld_DateinameRightButtonClick(); });
    });
    RunGuarded([&] { CreateForm<TGWPublishForm>(Form.get(), writer)->ShowModal(); });
    CaptureNextDialog(AInto, "export dialog", [&](QDialog& ADialog) {
      auto& exporter = static_cast<TGWExportForm&>(ADialog);
      ChooseFileFrom(AInto, "export dialog", [&] { exporter.fld_DateinameRightButtonClick(); });
    });
    RunGuarded([&] { CreateForm<TGWExportForm>(Form.get(), writer)->ShowModal(); });
    TWebServer server;
    TStringList files;
    files.Add(folder.File("Liste.html"));
    CaptureNextDialog(AInto, "upload dialog");
    RunGuarded([&] { CreateForm<TGWWebServerDefForm>(Form.get(), &server, &files)->ShowModal(); });
    const TFormPtr<TGWFilePrintBox> fileBox = CreateForm<TGWFilePrintBox>(Form.get(), folder.File("Liste.pdf"), "Liste");
    fileBox->Show();
    AInto.emplace_back("file output box", WithoutOutputNames(VisibleTexts(*fileBox)));
    const TFormPtr<TGWPrintBox> printBox = CreateForm<TGWPrintBox>(Form.get(), "Liste");
    printBox->Show();
    AInto.emplace_back("print box", WithoutOutputNames(VisibleTexts(*printBox)));
  }
  // An output box names the list by its title and the printer by the
  // system's name for it; neither belongs to a language.
  static std::vector<TScreenText> WithoutOutputNames(std::vector<TScreenText> ATexts) {
    std::erase_if(ATexts, [](const TScreenText& t) { return t.Where == "fld_Titel"; });
    for (TScreenText& t : ATexts)
      if (t.Where == "fld_DruckerName" && t.Text.ends_with(" Laser")) t.Text.erase(t.Text.size() - 6);
    return ATexts;
  }
  // The label outputs, on an empty label layout; first without a printer,
  // which the layout asks for in a box.
  void OpenLabelOutputDialogs(TWindowTexts& AInto) {
    Env.WriteUser("L000000123.gwlbl",
                  "[General]\nVer=V120\nRelDate=20200101\nLayoutId=0\n[LayoutNames]\nL0=Standard\n"
                  "[LayoutDates]\nL0=20200101\n[L0_Printer]\nRows=8\nCols=3\nDefaultFont=Arial,10,,1,clBlack,0\n"
                  "[L0_FieldList]\n");
    TGWLabelLayout layout;
    layout.SetReportId(123);
    TFakePrinter printer;
    EXPECT_THROW(layout.ReadFromFile("", 0, true), EAbort);
    printer.Names = {"Laser"};
    printer.DefaultIndex = 0;
    ASSERT_TRUE(layout.ReadFromFile("", 0, true));
    CaptureNextDialog(AInto, "label print dialog");
    RunGuarded([&] { CreateForm<TGWLabelPrintDlgForm>(Form.get(), layout)->ShowModal(); });
    CaptureNextDialog(AInto, "label pdf dialog");
    RunGuarded([&] { CreateForm<TGWLabelPrintPdfForm>(Form.get(), layout)->ShowModal(); });
  }
  // The resend dialog's fields refusing what they were given.
  void ResendBubbles(TWindowTexts& AInto) {
    CaptureNextDialog(AInto, "resend dialog", [&](QDialog& ADialog) {
      auto& resend = static_cast<TOLPunchResendForm&>(ADialog);
      AInto.emplace_back("resend dialog's bubbles",
                         std::vector<TScreenText>{LeftWith(*resend.fld_StempelVon, "12:00:00:00:00:00"),
                                                  LeftWith(*resend.fld_StempelVon, "99:99"),
                                                  LeftWith(*resend.fld_CodeNr, "99999999999")});
    });
    Form->miPunchLogDBSendClick();
  }
  // A maintenance step that the unit does not answer: the window's status
  // and its box say why once the driver has given up.
  std::vector<TScreenText> FailedStep(TEmitSetDlgForm& AWindow, TEmitReaderSimulator& AUnit,
                                      const std::function<void()>& AStep) {
    const size_t boxes = Boxes.Shown.size();
    AUnit.SetSilent(true);
    RunGuarded(AStep);
    EXPECT_TRUE(PumpUntil([&] { return Boxes.Shown.size() > boxes; })) << "no box for the failed step";
    AUnit.SetSilent(false);
    return VisibleTexts(AWindow);
  }
  // Both Emit maintenance windows on a unit of their kind: as they open, the
  // status each step shows while it runs and after it, the bubbles of the
  // code number field where there is one, and steps that fail.
  void OpenEmitWindows(TWindowTexts& AInto) {
    const TEmitPortFactory previous = SetEmitPortFactory(&DriverOnEmitUnit);
    const TScopeExit restore([previous] { SetEmitPortFactory(previous); }, "Emit port of the screen-text test");
    ShownDuringSteps.clear();
    {
      TEmitReaderSimulator unit(EmitMTR);
      EmitUnit = &unit;
      const TFormPtr<TEmitSetMTRDlgForm> mtr = CreateForm<TEmitSetMTRDlgForm>(Form.get());
      mtr->show();
      QCoreApplication::processEvents();
      AInto.emplace_back("Emit MTR window", VisibleTexts(*mtr));
      RunGuarded([&] { mtr->btn_ZeitSetClick(); });
      AInto.emplace_back("Emit MTR window after setting the time", VisibleTexts(*mtr));
      RunGuarded([&] { mtr->btn_EraseClick(); });
      AInto.emplace_back("Emit MTR window, reading failed",
                         FailedStep(*mtr, unit, [&] { mtr->btn_LesenClick(); }));
    }
    {
      TEmitReaderSimulator unit(EmitECU);
      EmitUnit = &unit;
      const TFormPtr<TEmitSetEcuDlgForm> ecu = CreateForm<TEmitSetEcuDlgForm>(Form.get());
      ecu->show();
      QCoreApplication::processEvents();
      // The unit's kind is the unit's own name for itself.
      std::vector<TScreenText> texts = VisibleTexts(*ecu);
      std::erase_if(texts, [](const TScreenText& t) { return t.Where == "fld_ECUTyp"; });
      AInto.emplace_back("Emit ECU window", texts);
      std::vector<TScreenText> bubbles;
      for (const std::optional<int> code : {std::optional<int>{}, std::optional<int>{255}}) {
        ecu->fld_NeuCodeNr->SetValue(code);
        RunGuarded([&] { ecu->btn_CodeNrSetClick(); });
        bubbles.push_back(BubbleOf(*ecu->fld_NeuCodeNr));
        ecu->fld_NeuCodeNr->HideFehler();
      }
      AInto.emplace_back("Emit ECU window's bubbles", bubbles);
      TEmitSimECU stubborn = unit.ECU();
      stubborn.Stubborn = true;
      unit.SetECU(stubborn);
      ecu->fld_NeuCodeNr->SetValue(100);
      const size_t boxes = Boxes.Shown.size();
      RunGuarded([&] { ecu->btn_CodeNrSetClick(); });
      EXPECT_GT(Boxes.Shown.size(), boxes) << "no box for the code number the unit kept";
      AInto.emplace_back("Emit ECU window, code number kept", VisibleTexts(*ecu));
      AInto.emplace_back("Emit ECU window, erasing failed",
                         FailedStep(*ecu, unit, [&] { ecu->btn_EraseClick(); }));
    }
    EmitUnit = nullptr;
    EXPECT_GE(ShownDuringSteps.size(), 6u) << "the steps were not watched";
    AInto.emplace_back("Emit windows during their steps", ShownDuringSteps);
  }
  // The corners a user reaches beyond the windows above, and the boxes
  // they show; the folder chooser first, with a start folder that is gone.
  TWindowTexts Corners() {
    StartWithAPunch();
    Boxes.Shown.clear();
    TWindowTexts windows;
    TTempFolder folder;
    CaptureNextDialog(windows, "folder chooser", [&](QDialog& ADialog) {
      auto& chooser = static_cast<TGWVerzForm&>(ADialog);
      chooser.TreeRightClick(QPoint(5, 5));
      windows.emplace_back("folder chooser's menu", VisibleTexts(*chooser.ContextMenu()));
    });
    std::string verz = folder.File("gone/");
    RunGuarded([&] { CreateForm<TGWVerzForm>(Form.get())->SelectVerz(verz); });
    const auto step = [](const char* AName, const std::function<void()>& AStep) {
      try {
        AStep();
      } catch (const EAbort&) {
        ADD_FAILURE() << AName << " ended silently";
      }
    };
    step("resend", [&] { ResendBubbles(windows); });
    step("port", [&] {
      windows.emplace_back("main window's bubbles",
                           std::vector<TScreenText>{LeftWith(*Form->fld_Port, "99999999999")});
    });
    step("outputs", [&] { OpenOutputDialogs(windows); });
    step("label outputs", [&] { OpenLabelOutputDialogs(windows); });
    step("Emit", [&] { OpenEmitWindows(windows); });
    EXPECT_TRUE(Dialogs.Steps.empty()) << Dialogs.Steps.size() << " dialogs did not open";
    Dialogs.Steps.clear();
    windows.emplace_back("boxes", ShownBoxes());
    return windows;
  }
  // The text the table gives ANative in the language of the case.
  std::string TableText(const std::string& ANative) const {
    const auto table = TableTranslations(STELVAR_TRANSLATION_TABLE, GetParam().Column);
    const auto found = table.find(LookupForm(ANative));
    return found == table.end() || found->second.empty() ? "(no table entry for \"" + ANative + "\")"
                                                        : found->second;
  }
  bool BoxShown(const std::string& AText) const {
    return std::any_of(Boxes.Shown.begin(), Boxes.Shown.end(), [&](const TMsgBoxRequest& ABox) {
      return WithPlainLineBreaks(ABox.Text).find(AText) != std::string::npos;
    });
  }
  std::set<std::string> TableTexts(int AColumn) const {
    const std::vector<std::string> column = TableColumn(STELVAR_TRANSLATION_TABLE, AColumn);
    std::set<std::string> known(column.begin(), column.end());
    // A language is offered under its own name, in every language.
    for (const std::string& name : TableHeader(STELVAR_TRANSLATION_TABLE)) known.insert(name);
    return known;
  }
};

// A button too narrow for a word shows the initial of its hint, which is
// checked as a text of its own.
bool IsInitialOfItsHint(const TScreenText& AText, const std::vector<TScreenText>& AWindow) {
  return AText.Text.size() == 1 && std::any_of(AWindow.begin(), AWindow.end(), [&](const TScreenText& AOther) {
           return AOther.Where == AText.Where && AOther.Text.size() > 1 && AOther.Text[0] == AText.Text[0];
         });
}

// The keys' prefixes, as they start a word of a text.
bool HoldsInternalKey(const std::string& AText) {
  for (const char* prefix : {"op_", "AS_", "cs_", "rpt_", "layout_", "X_", "pdf_"})
    for (size_t at = AText.find(prefix); at != std::string::npos; at = AText.find(prefix, at + 1))
      if (at == 0 || !std::isalnum(static_cast<unsigned char>(AText[at - 1]))) return true;
  return false;
}

// The rule the tests below judge shown texts by: after a colon, data only
// when it holds no word (a path, a number, a list of settings keys), else
// a text of the language; before a colon, such a text or data; a text
// that starts with "/" is no data for that alone.
TEST(ScreenTextRule, WhatFollowsAColonIsDataOnlyWithoutAWord) {
  const std::set<std::string> known{"Error",      "Cause:",  "Connection broken", "Read error",
                                    "Values reset:", "Folder", "Online Stelvar"};
  const struct {
    const char* Text;
    bool Accepted;
  } cases[] = {
      {"Error: Connection broken", true},
      {"Error: Verbindung unterbrochen", false},
      {"Cause: Die Datei ist beschaedigt", false},
      {"Error\nCause: Die Datei ist beschaedigt", false},
      {"Folder: /home/op/Stelvar/Cfg/stelvar.ini", true},
      {"Folder: stelvar.ini", true},
      {"Error: 12036", true},
      {"Values reset: [Files] Export, [Server] Name", true},
      {"Values reset: Export der Dateien", false},
      {"/dev/ttyUSB0: Read error", true},
      {"/dev/ttyUSB0: Lesefehler", false},
      {"/dev/ttyUSB0", true},
      {"/dev/ttyUSB0 nicht gefunden", false},
      {"/ Verbindung unterbrochen", false},
      {"09:12 127.0.0.1:42001: Connection broken", true},
      {"09:12 127.0.0.1:42001: Empfaenger nicht gefunden", false},
      {"Online Stelvar - /dev/ttyUSB0", true},
      {"Online Stelvar - /dev/ttyUSB0 belegt", false},
      {"/dev/ttyUSB0 Online Stelvar - Read error", true},
      {"/dev/ttyUSB0 Online Stelvar: Lesefehler", false},
      {"Folder: PunchLog", true},
      {"Folder: Punch log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLanguageText(c.Text, known), c.Accepted) << c.Text;
}

// The program writes German without umlauts (ae, oe, ue, ss); the
// table's German texts are written alike, so that no screen mixes both.
TEST(TranslationTable, TheGermanTextsAreWrittenAsTheProgramWritesThem) {
  for (const int column : {1, 2})
    for (const std::string& text : TableColumn(STELVAR_TRANSLATION_TABLE, column))
      EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
          << "column " << column << ": " << text;
}

TEST_P(ScreenTextsTest, NoInternalKeyReachesTheScreen) {
  StartWithAPunch();
  for (const TScreenText& t : EverythingShown())
    EXPECT_FALSE(HoldsInternalKey(t.Text)) << t.Where << ": " << t.Text;
}

TEST_P(ScreenTextsTest, EveryTextShownIsTheTablesTextOfTheLanguage) {
  if (GetParam().Column == 1) GTEST_SKIP() << "the native language shows the program's own texts";
  StartWithAPunch();
  const std::vector<std::string> column = TableColumn(STELVAR_TRANSLATION_TABLE, GetParam().Column);
  const std::set<std::string> known(column.begin(), column.end());
  for (const TScreenText& t : EverythingShown()) {
    if (t.Where == "running log") continue;
    EXPECT_TRUE(IsTableText(t.Text, known)) << t.Where << ": \"" << t.Text << "\"";
  }
}

TEST_P(ScreenTextsTest, EveryOtherWindowShowsTheTablesTextsOfTheLanguageAndNoKey) {
  const std::set<std::string> known = TableTexts(GetParam().Column);
  for (const auto& [window, texts] : OtherWindows()) {
    EXPECT_FALSE(texts.empty()) << window;
    for (const TScreenText& t : texts) {
      EXPECT_FALSE(HoldsInternalKey(t.Text)) << window << ", " << t.Where << ": " << t.Text;
      if (GetParam().Column > 1) {
        EXPECT_TRUE(IsTableText(t.Text, known)) << window << ", " << t.Where << ": \"" << t.Text << "\"";
      }
    }
  }
}

// The designers with the dialogs they open, the picture editor, the boxes
// of a missing printer, the layout questions and the box of a layout file
// that cannot be saved: no key, each text the table's, and each box with a
// caption.
TEST_P(ScreenTextsTest, DesignersDialogsAndLayoutBoxesShowTheTablesTextsOfTheLanguage) {
  if (GetParam().Column == 1) GTEST_SKIP() << "the native language shows the program's own texts, keys included";
  const std::set<std::string> known = TableTexts(GetParam().Column);
  const TScopeExit uninstall(
      [reportDesigner = SetReportDesignerOpener(nullptr), labelDesigner = SetLabelDesignerOpener(nullptr),
       pictureEditor = SetReportPictureEditorOpener(nullptr), labelServices = SetLabelDesignerServices({})] {
        SetReportDesignerOpener(reportDesigner);
        SetLabelDesignerOpener(labelDesigner);
        SetReportPictureEditorOpener(pictureEditor);
        SetLabelDesignerServices(labelServices);
      },
      "designers of the screen-text test");
  const TWindowTexts windows = DesignerWindows();
  for (const auto& [window, texts] : windows) {
    EXPECT_FALSE(texts.empty()) << window;
    for (const TScreenText& t : texts) {
      EXPECT_FALSE(HoldsInternalKey(t.Text)) << window << ", " << t.Where << ": " << t.Text;
      EXPECT_TRUE(IsComposedText(t.Text, known) || IsInitialOfItsHint(t, texts))
          << window << ", " << t.Where << ": \"" << t.Text << "\"";
    }
  }
  for (const TMsgBoxRequest& box : Boxes.Shown) EXPECT_FALSE(box.Caption.empty()) << "box: " << box.Text;
  for (const char* native :
       {"Drucker nicht gefunden", "Fehler beim Zugriff auf den Drucker", "Dieses Layout wirklich loeschen?",
        "Die Layoutdatei konnte nicht gespeichert werden:",
        "Alle Layouts fuer diesen Bericht werden auf die Vorgabe zurueckgesetzt.\\\\n"
        "Die individuellen Anpassungen gehen dabei verloren."})
    EXPECT_TRUE(BoxShown(TableText(native))) << "no box says \"" << TableText(native) << "\"";
}

// The corners of the program: the input bubbles of the main window, the
// resend dialog, the file chooser and the Emit windows; the folder
// chooser's and the file chooser's folder menus with their tool tips; the
// file chooser opened from the output dialogs; the Emit maintenance
// windows on their units; the print, PDF, publish, export, upload and label
// output dialogs that the window keeps out of sight, and the boxes all of
// them show. Each text is the table's in the language of the case.
TEST_P(ScreenTextsTest, BubblesMenusAndTheDialogsBehindOtherDialogsShowTheTablesTexts) {
  if (GetParam().Column == 1) GTEST_SKIP() << "the native language shows the program's own texts";
  const std::set<std::string> known = TableTexts(GetParam().Column);
  const TWindowTexts windows = Corners();
  for (const auto& [window, texts] : windows) {
    EXPECT_FALSE(texts.empty()) << window;
    for (const TScreenText& t : texts) {
      EXPECT_FALSE(HoldsInternalKey(t.Text)) << window << ", " << t.Where << ": " << t.Text;
      EXPECT_TRUE(IsComposedText(t.Text, known) || IsInitialOfItsHint(t, texts))
          << window << ", " << t.Where << ": \"" << t.Text << "\"";
    }
  }
  for (const TMsgBoxRequest& box : Boxes.Shown) EXPECT_FALSE(box.Caption.empty()) << "box: " << box.Text;
}

// The other language chosen in the language dialog: every text of the main
// window is then that language's, the box of the connection test that
// follows the change included.
TEST_P(ScreenTextsTest, AfterChoosingTheOtherLanguageEveryTextIsOfThatLanguage) {
  if (GetParam().Column == 1) GTEST_SKIP() << "the native language is not offered";
  const int other = GetParam().Column == 2 ? 3 : 2;  // a column is its language's number
  InstallLanguageDialog();
  StartWithAPunch();
  Dialogs.Steps.push_back([&](void* ADialog) {
    auto* dialog = static_cast<TMLSelectForm*>(static_cast<QDialog*>(ADialog));
    dialog->LanguageList()->setCurrentRow(MLLanguageToRow(other));
    dialog->btn_OKClick();
    return mrOk;
  });
  Boxes.Shown.clear();
  Form->miCfgLanguageClick();
  ASSERT_TRUE(Dialogs.Steps.empty()) << "the language dialog did not open";
  const std::set<std::string> known = TableTexts(other);
  for (const TScreenText& t : EverythingShown()) {
    EXPECT_FALSE(HoldsInternalKey(t.Text)) << t.Where << ": " << t.Text;
    if (t.Where != "running log") {
      EXPECT_TRUE(IsTableText(t.Text, known)) << t.Where << ": \"" << t.Text << "\"";
    }
  }
}

// Every text handed to the translator, and every box caption, on the paths
// where the program tells of a failure: a punch log it cannot open, help
// without its file, a failure no window caught, punches that could not be
// sent, a damaged settings file with every kind of repair. Each is the
// table's, in the language of the case.
TEST_P(ScreenTextsTest, TheFailurePathsHandTheTranslatorOnlyTextsOfTheTable) {
  if (GetParam().Column == 1) GTEST_SKIP() << "the native language shows the program's own texts";
  std::vector<std::string> handed;
  const TMLTextWatch previous = SetMLTextWatch([&](const std::string& AText) { handed.push_back(AText); });
  std::filesystem::create_directories(Env.DefaultSettings());
  using namespace std::string_literals;
  std::string damaged = "[Alt]\r\nBehalten=x\0\r\n"s;
  for (int i = 0; i < 7; ++i) damaged += "Weg" + std::to_string(i) + "=a\0b\r\n"s;
  WriteTestFile(Env.DefaultSettings() + "Cfg/Report006040001.ini",
                damaged + "[Liste]\r\nCount=1\0x\r\nItem0=a\r\n\0\0\r\n"s);
  std::ofstream(Env.DefaultSettings() + "PunchLog.DAT", std::ios::binary) << std::string(600, '\x5A');
  Sim = std::make_unique<TSIStationSimulator>(TSISimStation{});
  Form = CreateForm<TVXMainForm>(nullptr);
  std::vector<TScreenText> shown = VisibleTexts(*Form);  // the placeholder before the first build
  ListSimAsDevice();
  Form->show();
  QCoreApplication::processEvents();
  for (const TScreenText& t : VisibleTexts(*Form)) shown.push_back(t);
  std::filesystem::remove(Env.DefaultSettings() + "PunchLog.DAT");
  Form->RefreshCommand();
  Form->miHilfeClick();
  RunGuarded([] { throw EInOutError(MLText("Datei kann nicht gelesen werden:") + " /daten/L1.gwrpt", 13); });
  const size_t failureBoxes = Boxes.Shown.size();
  for (const TScreenText& box : ShownBoxes()) shown.push_back(box);
  for (const TScreenText& box : ReceiverNotFoundBoxes()) shown.push_back(box);
  Sim->SendPunches({SimPunch(4711, 10)});
  EXPECT_TRUE(PumpUntil([&] { return PunchLines() == 1; }));
  SetMLTextWatch(previous);
  EXPECT_NE(std::find(handed.begin(), handed.end(), SendErrorText), handed.end()) << "no punch failed to be sent";

  const auto table = TableTranslations(STELVAR_TRANSLATION_TABLE, GetParam().Column);
  const std::set<std::string> known = TableTexts(GetParam().Column);
  for (const std::string& text : handed) EXPECT_TRUE(TranslatorHasIt(text, table, known)) << "handed: \"" << text << "\"";
  for (const TScreenText& t : shown)
    EXPECT_TRUE(IsLanguageText(t.Text, known)) << t.Where << ": \"" << t.Text << "\"";
  EXPECT_GE(failureBoxes, 3u);
}

// A punch log whose primary key was moved onto the chip number is made over
// at start; the box that tells it speaks the language of the case.
TEST_P(ScreenTextsTest, ThePunchLogMadeOverIsToldInTheTablesTexts) {
  if (GetParam().Column == 1) GTEST_SKIP() << "the native language shows the program's own texts";
  std::filesystem::create_directories(Env.DefaultSettings());
  CreatePunchLogDB(Env.DefaultSettings(), "PunchLog");
  constexpr std::size_t kPrimaryKeyFieldAt = 512 + 259;
  constexpr std::uint8_t kChipNrField = 7;
  for (const auto& entry : std::filesystem::directory_iterator(Env.DefaultSettings())) {
    if (QString::fromStdString(entry.path().extension().string()).compare(".idx", Qt::CaseInsensitive) != 0) continue;
    std::vector<std::uint8_t> index = ReadTestBytes(entry.path().string());
    index[kPrimaryKeyFieldAt] = kChipNrField;
    WriteTestBytes(entry.path().string(), index);
  }
  Sim = std::make_unique<TSIStationSimulator>(TSISimStation{});
  Form = CreateForm<TVXMainForm>(nullptr);
  ListSimAsDevice();
  Form->show();
  QCoreApplication::processEvents();
  ASSERT_FALSE(Boxes.Shown.empty()) << "the made-over log is told before anything else";
  const auto table = TableTranslations(STELVAR_TRANSLATION_TABLE, GetParam().Column);
  const std::string caption = "Stempel Log-Datei";
  const std::string told = "Die Struktur der Log-Datei %s war beschaedigt; sie wurde mit allen Stempeln neu aufgebaut.";
  ASSERT_TRUE(table.contains(told)) << "the table lacks: " << told;
  EXPECT_EQ(Boxes.Shown.front().Caption, table.at(caption));
  EXPECT_EQ(Boxes.Shown.front().Text, Format(table.at(told), {"PunchLog"}));
}

// One damaged byte of the punch log at start: the open refuses it and the
// repair mends it, or a hidden field's values cannot be read as they were
// and a new log takes the punches. Either way the box that tells it, with
// where the old files lie, speaks the language of the case, and the start
// goes on.
TEST_P(ScreenTextsTest, ADamagedPunchLogIsToldInTheTablesTexts) {
  if (GetParam().Column == 1) GTEST_SKIP() << "the native language shows the program's own texts";
  struct TCase {
    const char* Extension;
    std::size_t Offset;
    std::uint8_t Value;
    std::vector<std::string> Told;  // %s the table name, then the copy and its folder
  };
  const std::string repaired = "Die Log-Datei %s war beschaedigt und wurde repariert.";
  const std::string keptAs = "Die Dateien, wie sie waren, liegen als %s im Ordner %s.";
  const std::string rebuilt = "Die Struktur der Log-Datei %s war beschaedigt; sie wurde mit allen Stempeln neu aufgebaut.";
  const std::string unknown =
      "Die Struktur der Log-Datei %s war beschaedigt und ihre Werte koennen nicht sicher gelesen werden; eine neue, "
      "leere Log-Datei wurde angelegt.";
  const std::vector<TCase> cases = {
      {".idx", 512 + 259, 9, {repaired, keptAs, rebuilt}},
      {".dat", 512 + 768 * 6 + 485, 1, {unknown, keptAs}},
  };
  const auto table = TableTranslations(STELVAR_TRANSLATION_TABLE, GetParam().Column);
  for (const TCase& damage : cases) {
    SCOPED_TRACE(damage.Extension);
    std::filesystem::create_directories(Env.DefaultSettings());
    for (const auto& entry : std::filesystem::directory_iterator(Env.DefaultSettings()))
      if (entry.path().filename().string().starts_with("PunchLog")) std::filesystem::remove(entry.path());
    CreatePunchLogDB(Env.DefaultSettings(), "PunchLog");
    for (const auto& entry : std::filesystem::directory_iterator(Env.DefaultSettings())) {
      if (QString::fromStdString(entry.path().extension().string()).compare(damage.Extension, Qt::CaseInsensitive) != 0)
        continue;
      std::vector<std::uint8_t> bytes = ReadTestBytes(entry.path().string());
      bytes[damage.Offset] = damage.Value;
      WriteTestBytes(entry.path().string(), bytes);
    }
    Boxes.Shown.clear();
    Sim = std::make_unique<TSIStationSimulator>(TSISimStation{});
    Form = CreateForm<TVXMainForm>(nullptr);
    ListSimAsDevice();
    Form->show();
    QCoreApplication::processEvents();
    ASSERT_FALSE(Boxes.Shown.empty()) << "the damaged log is told before anything else";
    std::string expected;
    for (const std::string& told : damage.Told) {
      ASSERT_TRUE(table.contains(told)) << "the table lacks: " << told;
      const std::string folder = ExcludeTrailingPathDelimiter(Env.DefaultSettings());
      expected += (expected.empty() ? "" : " ") +
                  (told == keptAs ? Format(table.at(told), {"PunchLog_Alt", folder}) : Format(table.at(told), {"PunchLog"}));
    }
    EXPECT_EQ(Boxes.Shown.front().Caption, table.at("Stempel Log-Datei"));
    EXPECT_EQ(Boxes.Shown.front().Text, expected);
    std::printf("%s: %s\n", GetParam().Name, Boxes.Shown.front().Text.c_str());
    Form.reset();
    Sim.reset();
  }
}

// The first start's face in the language of the case, for the gallery.
TEST_P(ScreenTextsTest, FirstStartPicture) {
  if (GetParam().Column == 1) GTEST_SKIP() << "pictures only of the table's languages";
  Form = CreateForm<TVXMainForm>(nullptr);
  Form->resize(1100, 650);
  Form->show();
  QCoreApplication::processEvents();
  QDir().mkpath(STELVAR_GALLERY_DIR);
  const QString name = QString("/main-window-first-start-%1.png").arg(GetParam().Name);
  EXPECT_TRUE(Form->grab().save(QString(STELVAR_GALLERY_DIR) + name));
}

INSTANTIATE_TEST_SUITE_P(Languages, ScreenTextsTest,
                         ::testing::Values(TLanguageCase{"native", 1, 1}, TLanguageCase{"de", 2, 2},
                                           TLanguageCase{"en", 0, 3}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

}  // namespace

}  // namespace screen_texts_test
