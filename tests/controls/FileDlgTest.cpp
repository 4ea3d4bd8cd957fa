// The folder and file choosers: names they hide and shorten, the check of
// the typed name, a missing start folder, and the path bar's reach.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "ControlsTestApp.h"
#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "controls/GWFileDlg.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"

namespace file_dlg_test {

namespace {

// A numbered copy ends in an underscore and four digits before the extension, so _01 and _abcd do
// not count. The date prefix is eight digits, an underscore, six digits and an underscore, and one
// wrong character leaves the whole name as it is.
TEST(FileNames, NumberedCopiesAndDatePrefixes) {
  EXPECT_TRUE(IsNumberedCopyName("Result_0001.pdf"));
  EXPECT_FALSE(IsNumberedCopyName("Result_01.pdf"));
  EXPECT_FALSE(IsNumberedCopyName("Result_abcd.pdf"));
  EXPECT_FALSE(IsNumberedCopyName("log"));
  EXPECT_EQ(StripDateTimePrefix("20230601_120000_Liste.pdf"), "Liste.pdf");
  EXPECT_EQ(StripDateTimePrefix("2023060x_120000_Liste.pdf"), "2023060x_120000_Liste.pdf");
  // One extension stands alone, while a list gets a semicolon after every entry, the last one
  // included.
  EXPECT_EQ(FileFilterOf({".DAT"}), "*.DAT");
  EXPECT_EQ(FileFilterOf({".pdf", ".txt"}), "*.pdf;*.txt;");
  // The wanted width is held between two limits: 500 is cut to 315, which is 640 / 2 - 5, and 0 is
  // raised to 251.
  EXPECT_EQ(FolderPaneWidth(500, 251, 640, 5), 315);
  EXPECT_EQ(FolderPaneWidth(0, 251, 640, 5), 251);
}

// Gives each test a temporary folder with four small files, and scripted services in place of real
// message boxes and modal dialogs. Folder ends in a slash, so names can be appended directly.
class FileDlg : public ::testing::Test {
protected:
  void SetUp() override {
    // Comes first, as Qt widgets need an application object before they are created.
    EnsureControlsApp();
    ASSERT_TRUE(Dir.isValid());
    Folder = Dir.path().toStdString() + "/";
    for (const char* name : {"Result_0001.pdf", "Result_01.pdf", "Result_abcd.pdf", "notes.txt"})
      std::ofstream(Folder + name) << "x";
    Messages = std::make_unique<TScriptedMessageService>();
    Dialogs = std::make_unique<TScriptedDialogService>();
  }
  // A test's own dialogs are gone by now, so the services outlive them.
  void TearDown() override {
    Dialogs.reset();
    Messages.reset();
  }
  // Types the name and presses OK; returns the bubble text ("" when none).
  void TypeAndOK(const std::string& AName, std::string* ABubble,
                 std::vector<std::string>* AListed = nullptr) {
    // This only queues the step, which runs later, while SelectFile shows the dialog. The name is
    // copied, but ABubble and AListed are kept as pointers, so the caller's variables must live
    // until then.
    Dialogs->Steps.push_back([=](void* ADialog) {
      // The cast goes through QDialog because that is the type the void pointer was made from.
      // Going straight to the form would be wrong if the base did not start at the same address.
      auto* dialog = static_cast<TGWFileForm*>(static_cast<QDialog*>(ADialog));
      dialog->show();
      if (AListed) *AListed = dialog->ListedNames();
      dialog->FileNameEdit()->setText(QString::fromLatin1(AName.c_str()));
      QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
      TGWFehlerHintPanel* bubble = dialog->FileNameEdit()->FehlerHintPanel();
      *ABubble = bubble && bubble->isVisible() ? bubble->LastFehlertext.toStdString() : "";
      // Anything but an accepted name ends the dialog with 2, so a refused name comes back from
      // SelectFile as a cancel.
      return dialog->ModalResult() == 1 ? 1 : 2;
    });
  }
  QTemporaryDir Dir;
  std::string Folder;
  std::unique_ptr<TScriptedMessageService> Messages;
  std::unique_ptr<TScriptedDialogService> Dialogs;
};

// One typed name with the extensions allowed for it and the outcome expected.
struct TCheckCase {
  std::vector<std::string> Exts;
  const char* Typed;
  const char* Result;  // name after the folder; nullptr when refused
  const char* Bubble;
};

// A missing extension is added and upper or lower case does not matter, so log becomes log.DAT but
// log.dat stays. Quotes are stripped. A separator, an absolute path or a drive letter is refused
// even when the extension fits.
TEST_F(FileDlg, CheckOfTheTypedName) {
  const TCheckCase cases[] = {
      {{".DAT"}, "log", "log.DAT", ""},
      {{".DAT"}, "log.dat", "log.dat", ""},
      {{".pdf", ".txt"}, "a.doc", nullptr, "Dieser Dateityp ist hier nicht erlaubt."},
      {{".pdf", ".txt"}, "a.TXT", "a.TXT", ""},
      {{".pdf"}, "\"x.pdf\"", "x.pdf", ""},
      {{".pdf"}, "", nullptr, "Eingabe fehlt"},
      {{".*"}, "alles.xyz", "alles.xyz", ""},
      {{".pdf"}, "..\\boese.pdf", nullptr, "Ungueltige Eingabe"},
      {{".pdf"}, "sub/x.pdf", nullptr, "Ungueltige Eingabe"},
      {{".pdf"}, "/etc/passwd.pdf", nullptr, "Ungueltige Eingabe"},
      {{".pdf"}, "C:x.pdf", nullptr, "Ungueltige Eingabe"},
  };
  auto dialog = CreateForm<TGWFileForm>(nullptr, true);
  for (const TCheckCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    std::string bubble;
    TypeAndOK(c.Typed, &bubble);
    // One dialog serves all cases, so the start name is set back each time and an earlier choice
    // cannot carry over.
    std::string name = Folder;
    const bool chosen = dialog->SelectFile(name, c.Exts, false);
    EXPECT_EQ(chosen, c.Result != nullptr);
    if (c.Result) { EXPECT_EQ(name, Folder + c.Result); }
    if (!c.Result) { EXPECT_EQ(name, Folder); }  // unchanged on cancel
    EXPECT_EQ(bubble, c.Bubble);
  }
}

TEST_F(FileDlg, NumberedCopiesAreHiddenUnlessAllAreShown) {
  auto dialog = CreateForm<TGWFileForm>(nullptr, true);
  std::vector<std::string> listed, all;
  std::string bubble;
  // An empty name is refused, so this run reads the list and then ends as a cancel. That leaves
  // name at Folder for the second run.
  TypeAndOK("", &bubble, &listed);
  std::string name = Folder;
  dialog->SelectFile(name, ".pdf", false);
  EXPECT_EQ(listed, (std::vector<std::string>{"..", "Result_01.pdf", "Result_abcd.pdf"}));
  TypeAndOK("", &bubble, &all);
  dialog->SelectFile(name, ".pdf", true);
  EXPECT_EQ(all, (std::vector<std::string>{"..", "Result_0001.pdf", "Result_01.pdf", "Result_abcd.pdf"}));
}

TEST_F(FileDlg, ChoosingADatedFileShowsItsShortName) {
  auto dialog = CreateForm<TGWFileForm>(nullptr, true);
  // Called directly, without running the dialog. The name need not exist in a folder for its
  // shortened form to be shown.
  dialog->ChooseListedFile("20230601_120000_Liste.pdf");
  EXPECT_EQ(dialog->FileNameEdit()->text(), "Liste.pdf");
}

TEST_F(FileDlg, MissingStartFolderWarnsAndOpensTheNearest) {
  auto dialog = CreateForm<TGWFileForm>(nullptr, true);
  std::string shown;
  Dialogs->Steps.push_back([&](void* ADialog) {
    shown = static_cast<TGWFileForm*>(static_cast<QDialog*>(ADialog))->CurrentVerz();
    return 2;
  });
  // Two levels are missing here, fehlt and tief, so the chooser has to climb past both to reach
  // Folder.
  std::string name = Folder + "fehlt/tief/x.pdf";
  EXPECT_FALSE(dialog->SelectFile(name, ".pdf", false));
  ASSERT_EQ(Messages->Shown.size(), 1u);
  EXPECT_EQ(Messages->Shown[0].Caption, "Warnung");
  // rfind with position 0 tests for a prefix, so the path that follows the heading is not
  // compared.
  EXPECT_EQ(Messages->Shown[0].Text.rfind("Ordner nicht gefunden:\n", 0), 0u);
  EXPECT_EQ(shown, Folder);
}

TEST_F(FileDlg, WithoutNewFolderThePathBarReachesTheEdge) {
  auto dialog = CreateForm<TGWFileForm>(nullptr, false);
  dialog->show();
  QWidget* bar = dialog->PathBar();
  // QRect::right() is the last pixel inside, hence the + 1. The bar ends 3 pixels before the
  // panel's edge.
  EXPECT_EQ(bar->geometry().right() + 1, bar->parentWidget()->width() - 3);
  EXPECT_EQ(dialog->findChild<TGWButton*>("btn_NeuVerz")->isVisible(), false);
}

TEST_F(FileDlg, FolderChooserReturnsThePathBarFolder) {
  auto dialog = CreateForm<TGWVerzForm>(nullptr);
  Dialogs->Steps.push_back([](void* ADialog) {
    auto* form = static_cast<TGWVerzForm*>(static_cast<QDialog*>(ADialog));
    form->show();
    QTest::mouseClick(form->OkButton(), Qt::LeftButton);
    return form->ModalResult();
  });
  // The folder goes in without its closing slash and has to come back with it.
  std::string verz = Folder.substr(0, Folder.size() - 1);
  EXPECT_TRUE(dialog->SelectVerz(verz));
  EXPECT_EQ(verz, Folder);
}

}  // namespace

}  // namespace file_dlg_test
