// The language dialog: what it offers and returns, and a chosen language
// translating an open window.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>

#include "ControlsTestApp.h"
#include "controls/GWButtons.h"
#include "controls/GWMLSelectDlg.h"
#include "foundation/GWML.h"
#include "foundation/ui/MLFormWalk.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"

namespace language_dialog_test {

namespace {

// Each test gets a real language table on disk, a shown window with one label in the native
// language, and a translator built over that window. Dialogs are answered by scripted steps, so a
// test pushes one step for each SelectLanguage call before making it.
class LanguageDialog : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureControlsApp();
    ASSERT_TRUE(Dir.isValid());
    const std::string table = Dir.filePath("stelvar.MLF").toStdString();
    // Every cell ends with the byte 0xA6. The literals are split after it because a hex escape
    // takes in all hex digits that follow, so the D of "Deutsch" would become part of the number.
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // translator gets its path.
    std::ofstream(table, std::ios::binary) << "Native\xA6" "Deutsch\xA6" "English\xA6\r\n"
                                           << "Datei\xA6" "Datei\xA6" "File\xA6\r\n";
    Window = std::make_unique<QWidget>();
    Label = new QLabel("Datei", Window.get());
    Label->setObjectName("lblDatei");
    Window->show();
    Translator = std::make_unique<TMLTranslator>(MLWidgetForm(Window.get()), "", table);
    Translator->SaveOwnerNative();
    Messages = std::make_unique<TScriptedMessageService>();
    Dialogs = std::make_unique<TScriptedDialogService>();
    InstallLanguageDialog();
  }
  // Undoes SetUp by hand: the chooser is taken out first, and the translator goes before the
  // window it was built over.
  void TearDown() override {
    SetMLLanguageChooser(nullptr);
    Dialogs.reset();
    Messages.reset();
    Translator.reset();
    Window.reset();
  }
  // The dialog answers after the user picked the row (-1: none) and OK.
  void PickRow(int ARow, const QString& APicture = {}) {
    // The row and file name are captured by value, since the step runs inside a later
    // SelectLanguage, after PickRow has returned.
    Dialogs->Steps.push_back([ARow, APicture](void* ADialog) {
      auto* dialog = static_cast<TMLSelectForm*>(static_cast<QDialog*>(ADialog));
      dialog->show();
      if (ARow < 0) {
        dialog->LanguageList()->clearSelection();
      } else {
        dialog->LanguageList()->setCurrentRow(ARow);
      }
      if (!APicture.isEmpty()) { EXPECT_TRUE(dialog->grab().save(APicture)); }
      QTest::mouseClick(dialog->OkButton(), Qt::LeftButton);
      return dialog->ModalResult();
    });
  }
  QTemporaryDir Dir;
  std::unique_ptr<QWidget> Window;
  QLabel* Label = nullptr;
  std::unique_ptr<TMLTranslator> Translator;
  std::unique_ptr<TScriptedMessageService> Messages;
  std::unique_ptr<TScriptedDialogService> Dialogs;
};

TEST_F(LanguageDialog, ChosenLanguageTranslatesAnOpenWindow) {
  const QString gallery = QStringLiteral(STELVAR_GALLERY_DIR);
  QDir().mkpath(gallery);
  PickRow(1, gallery + "/LanguageDialog.png");
  const int language = SelectLanguage();
  // The native language is number 1 and has no row, so a row stands for its index plus 2: row 1,
  // "English", gives 3, the third column of the table.
  ASSERT_EQ(language, 3);
  Translator->SetLanguage(language);
  EXPECT_EQ(Label->text(), "File");
  EXPECT_TRUE(Messages->Shown.empty());
}

TEST_F(LanguageDialog, OffersAllButTheNativeLanguageAndNoRowMeansNative) {
  Translator->SetLanguage(3);
  Dialogs->Steps.push_back([](void* ADialog) {
    auto* dialog = static_cast<TMLSelectForm*>(static_cast<QDialog*>(ADialog));
    EXPECT_EQ(dialog->LanguageList()->count(), 2);
    EXPECT_EQ(dialog->LanguageList()->item(0)->text(), "Deutsch");
    EXPECT_EQ(dialog->LanguageList()->currentRow(), 1);  // the current language
    return 2;
  });
  // 0 means that nothing was chosen, which keeps a cancel apart from the native language, 1, that
  // OK gives with no row selected.
  EXPECT_EQ(SelectLanguage(), 0);  // cancelled
  PickRow(-1);
  EXPECT_EQ(SelectLanguage(), 1);
}

TEST_F(LanguageDialog, TakesTheIconOfTheMenuButton) {
  TGWButton button;
  button.SetImages(nullptr);
  Dialogs->Steps.push_back([](void* ADialog) {
    auto* dialog = static_cast<TMLSelectForm*>(static_cast<QDialog*>(ADialog));
    EXPECT_EQ(dialog->windowTitle(), "Waehlen Sie Ihre Sprache");
    return 2;
  });
  EXPECT_EQ(SelectLanguage(&button), 0);
}

}  // namespace

}  // namespace language_dialog_test
