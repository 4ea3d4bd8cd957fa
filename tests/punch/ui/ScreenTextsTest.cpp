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
#include <filesystem>
#include <fstream>
#include <cctype>

#include "ClientFormSupport.h"
#include "ScreenTexts.h"
#include "controls/GWMLSelectDlg.h"
#include "designers/GWLabelEditor.h"
#include "designers/GWReportEditor.h"
#include "designers/GWReportLineEditor.h"
#include "foundation/GWML.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeGuard.h"
#include "punch/ui/ChipDebugForm.h"
#include "punch/PunchTransfer.h"
#include "punch/ui/MainForm.h"
#include "reports/GWLabels.h"
#include "reports/LayoutFile.h"
#include "reports/ui/LabelDesignerHook.h"
#include "tests/support/TempFolder.h"

namespace screen_texts_test {

namespace {

using namespace clienttest;
using namespace screentexts;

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
  for (const char* prefix : {"op_", "AS_", "cs_", "rpt_", "layout_", "X_"})
    for (size_t at = AText.find(prefix); at != std::string::npos; at = AText.find(prefix, at + 1))
      if (at == 0 || !std::isalnum(static_cast<unsigned char>(AText[at - 1]))) return true;
  return false;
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
// sent. Each is the table's, in the language of the case.
TEST_P(ScreenTextsTest, TheFailurePathsHandTheTranslatorOnlyTextsOfTheTable) {
  if (GetParam().Column == 1) GTEST_SKIP() << "the native language shows the program's own texts";
  std::vector<std::string> handed;
  const TMLTextWatch previous = SetMLTextWatch([&](const std::string& AText) { handed.push_back(AText); });
  std::filesystem::create_directories(Env.DefaultSettings());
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
