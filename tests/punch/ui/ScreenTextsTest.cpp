// The main window as a user reads it at a first start, with the program's
// own translation table: every text shown, sub-menus and boxes included, is
// one of the table's texts of the chosen language, and no internal key
// ("op_Finish") appears, in the running log neither, whatever the language.
// The same holds for every other window the program opens: the resend
// dialog, the language dialog, the station's trace window and the box of a
// receiver that is not found; and after a change of language.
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
#include "foundation/GWML.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/rtl/Exceptions.h"
#include "punch/ui/ChipDebugForm.h"
#include "punch/PunchTransfer.h"
#include "punch/ui/MainForm.h"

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
    Form->Treiber->StationSilenceMs = 300;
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
  std::set<std::string> TableTexts(int AColumn) const {
    const std::vector<std::string> column = TableColumn(STELVAR_TRANSLATION_TABLE, AColumn);
    std::set<std::string> known(column.begin(), column.end());
    // A language is offered under its own name, in every language.
    for (const std::string& name : TableHeader(STELVAR_TRANSLATION_TABLE)) known.insert(name);
    return known;
  }
};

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
  Form->Treiber->StationSilenceMs = 300;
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
