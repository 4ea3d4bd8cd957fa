// The export dialog driven through the scripted dialog service: which
// format and options it offers, the names OK stores, the plug-in it loads
// while checking, and what Cancel leaves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>

#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWStatusControls.h"
#include "foundation/AppCfg.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"
#include "reports/ExportPlugin.h"
#include "reports/GWReportWriter.h"
#include "reports/ui/GWExportDlg.h"
#include "tests/foundation/CfgTestEnv.h"
#include "tests/reports/ui/LogGallery.h"
#include "tests/reports/ui/ReportsUiApp.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempFolder.h"

namespace export_dialog_test {

namespace {

// Moves the configuration the process already has out of the global AppCfg, leaving that pointer
// null, and puts it back in the destructor. A test can replace AppCfg freely in between; the
// assignment in the destructor frees whatever the test left there.
struct TKeepAppCfg {
  std::unique_ptr<TAppCfg> Saved{std::move(AppCfg)};
  ~TKeepAppCfg() { AppCfg = std::move(Saved); }
};

// Base classes are constructed before members, so TAppFirst is complete before any member below is
// built.
class ExportDialog : public ::testing::Test, private TAppFirst {
protected:
  void SetUp() override {
    // SetUp runs after all members are constructed. Keep has therefore already taken the earlier
    // configuration, and Env exists when the new one is created.
    AppCfg = TAppCfg::Create(false);
    Writer.AllowXML = true;
    Writer.AllowXML3 = true;
  }
  // A loaded plug-in outlives the dialog that loaded it. Without the unload here, a later test
  // that expects ExportDLLLoaded() to be false would depend on the order of the tests.
  void TearDown() override { UnloadExportDLL(); }

  // Shows the dialog on the writer; AAct drives it and the result is the
  // modal one.
  int Show(std::function<void(TGWExportForm&)> AAct) {
    // The step is queued before the form exists and receives it as a pointer once the dialog runs.
    // AAct is captured by value, so the queued step keeps its own copy.
    Dialogs.Steps.push_back([AAct](void* ADlg) {
      // The pointer is taken back to QDialog first and only then down to the form, because a cast
      // straight from void* would not adjust for the position of the base within the form.
      auto* dialog = static_cast<TGWExportForm*>(static_cast<QDialog*>(ADlg));
      dialog->show();
      QApplication::setActiveWindow(dialog);
      AAct(*dialog);
      return dialog->ModalResult();
    });
    // Whatever the dialog should start with has to be in Writer before Show is called. The form is
    // destroyed on return, so widgets can be read only inside AAct.
    const TFormPtr<TGWExportForm> dialog = CreateForm<TGWExportForm>(nullptr, Writer);
    return dialog->ShowModal();
  }
  // OK with the file name AName; the message the name field shows after.
  std::string OkWithName(const std::string& AName, TGWRadioButton* TGWExportForm::*AFormat) {
    // Stays empty when OK is accepted, so an empty result means that the name was taken.
    std::string mark;
    Show([&](TGWExportForm& ADlg) {
      Click(ADlg.*AFormat);
      ADlg.fld_Dateiname->setText(ToQString(AName));
      Click(ADlg.OkButton());
      // An accepted OK closes the dialog. If it is still visible the name was refused, and Cancel
      // has to end it after the mark is read.
      if (ADlg.isVisible()) {
        mark = FromQString(ADlg.fld_Dateiname->FehlerHintPanel()->LastFehlertext);
        Click(ADlg.CancelButton());
      }
    });
    return mark;
  }
  static void Click(QAbstractButton* AButton) { QTest::mouseClick(AButton, Qt::LeftButton); }

  // Declared first and so destroyed last: the previous configuration returns only after every
  // other member of the fixture is gone.
  TKeepAppCfg Keep;
  cfgtest::TCfgTestEnv Env;
  TScriptedDialogService Dialogs;
  TScriptedMessageService Messages;
  TTempFolder Folder;
  TGWReportWriter Writer;
};

TEST_F(ExportDialog, FormatDecidesTheOptionsAndTheFileShown) {
  Writer.ExportTyp = TExportTyp::XML3;
  Writer.XMLFilename = Folder.File("start.xml");
  Writer.CSVFilename = Folder.File("start.csv");
  Show([&](TGWExportForm& ADlg) {
    EXPECT_TRUE(ADlg.rb_XML3Neu->isChecked());
    // Each format keeps a file name of its own, and the one field shows that of the chosen format.
    // Clicking rb_CSV below swaps start.xml for start.csv.
    EXPECT_EQ(FromQString(ADlg.fld_Dateiname->text()), Writer.XMLFilename);
    EXPECT_TRUE(ADlg.fld_XMLExportUTF8->isEnabled());
    EXPECT_FALSE(ADlg.fld_CSVDelimiter->isEnabled());
    EXPECT_FALSE(ADlg.fld_ExportDLLFilename->isEnabled());
    Click(ADlg.rb_CSV);
    EXPECT_EQ(FromQString(ADlg.fld_Dateiname->text()), Writer.CSVFilename);
    EXPECT_FALSE(ADlg.fld_XMLExportUTF8->isEnabled());
    EXPECT_TRUE(ADlg.fld_CSVDelimiter->isEnabled());
    EXPECT_FALSE(ADlg.fld_CSVDelimiterChar->isEnabled());
    // Entry 4 is the choice of an own delimiter, the one that opens the character field. The index
    // is set from code, so the click handler is called explicitly before the field is checked.
    ADlg.fld_CSVDelimiter->setCurrentIndex(4);
    ADlg.fld_CSVDelimiterClick();
    EXPECT_TRUE(ADlg.fld_CSVDelimiterChar->isEnabled());
    Click(ADlg.fld_ExportToDLL);
    EXPECT_TRUE(ADlg.fld_ExportDLLFilename->isEnabled());
    rpttest::SaveGalleryPicture(ADlg.grab().toImage(), "export-dialog.png");
    Click(ADlg.CancelButton());
  });
}

TEST_F(ExportDialog, XmlNotOfferedFallsBackToCsv) {
  // SetUp leaves AllowXML true, so the other XML format is still on offer here. The fallback
  // nevertheless goes to CSV and not to that one.
  Writer.AllowXML3 = false;
  Writer.ExportTyp = TExportTyp::XML3;
  Show([](TGWExportForm& ADlg) {
    EXPECT_FALSE(ADlg.rb_XML3Neu->isEnabled());
    EXPECT_TRUE(ADlg.rb_CSV->isChecked());
    Click(ADlg.CancelButton());
  });
}

TEST_F(ExportDialog, FileNamesGetTheExtensionOfTheirFormat) {
  struct TCase {
    const char* Typed;
    TGWRadioButton* TGWExportForm::*Format;
    const char* Stored;
  };
  // An extension that already fits is kept whatever its case, as with liste.CSV. A foreign one is
  // not replaced but extended, so liste.txt becomes liste.txt.csv. Both XML formats share the
  // ending .xml.
  const TCase cases[] = {{"liste", &TGWExportForm::rb_CSV, "liste.csv"},
                         {"liste.CSV", &TGWExportForm::rb_CSV, "liste.CSV"},
                         {"liste.txt", &TGWExportForm::rb_CSV, "liste.txt.csv"},
                         {"liste.XML", &TGWExportForm::rb_XML, "liste.XML"},
                         {"liste", &TGWExportForm::rb_XML3Neu, "liste.xml"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    EXPECT_EQ(OkWithName(Folder.File(c.Typed), c.Format), "");
    // The two XML formats also share one stored name, so only CSV needs a case of its own.
    const std::string& stored = c.Format == &TGWExportForm::rb_CSV ? Writer.CSVFilename : Writer.XMLFilename;
    EXPECT_EQ(stored, Folder.File(c.Stored));
  }
  // All cases run on the same writer, so what remains is the format of the last one, rb_XML3Neu.
  EXPECT_EQ(Writer.ExportTyp, TExportTyp::XML3);
  EXPECT_EQ(AppCfg->LastExportVerz, Folder.Path());
}

TEST_F(ExportDialog, UnusableFileNamesAreMarked) {
  // A bare folder has no file name part, while the second name has one but lies in a folder that
  // does not exist. Each gets its own message, and neither reaches the writer.
  EXPECT_EQ(OkWithName(Folder.Path(), &TGWExportForm::rb_CSV), "Geben Sie bitte einen Dateinamen an!");
  EXPECT_EQ(OkWithName(Folder.File("fehlt/a.csv"), &TGWExportForm::rb_CSV), "Ordner nicht gefunden");
  EXPECT_TRUE(Writer.CSVFilename.empty());
}

TEST_F(ExportDialog, OwnDelimiterAndExcelTimesGoToTheConfiguration) {
  Show([&](TGWExportForm& ADlg) {
    Click(ADlg.rb_CSV);
    ADlg.fld_Dateiname->setText(ToQString(Folder.File("a.csv")));
    ADlg.fld_CSVDelimiter->setCurrentIndex(4);
    ADlg.fld_CSVDelimiterClick();
    ADlg.fld_CSVDelimiterChar->setText("|");
    ADlg.fld_CSVStringDelimiter->setCurrentIndex(2);
    ADlg.fld_ExcelFormat->setChecked(true);
    Click(ADlg.OkButton());
  });
  // The list positions are stored as they are, and the own character is kept separately beside
  // them. These settings land in AppCfg and not in the writer.
  EXPECT_EQ(AppCfg->CSVDelimiter, 4);
  EXPECT_EQ(AppCfg->CSVDelimiterChar, '|');
  EXPECT_EQ(AppCfg->CSVStringDelimiter, 2);
  EXPECT_TRUE(AppCfg->ExcelFormat);
}

TEST_F(ExportDialog, PluginNameWithoutExtensionIsCompletedAndLoaded) {
  // The library is copied under its full name while the dialog gets the name without .so, so
  // loading succeeds only if the extension is added first.
  std::filesystem::copy_file(STELVAR_EXPORT_PLUGIN, Folder.File("verteiler.so"));
  Writer.CSVFilename = Folder.File("a.csv");
  EXPECT_EQ(Show([&](TGWExportForm& ADlg) {
              Click(ADlg.fld_ExportToDLL);
              ADlg.fld_ExportDLLFilename->setText(ToQString(Folder.File("verteiler")));
              Click(ADlg.OkButton());
            }),
            mrOk);
  EXPECT_TRUE(Writer.ExportToDLL);
  EXPECT_EQ(Writer.ExportDLLFilename, Folder.File("verteiler.so"));
  // Checking the name on OK loads the library, and it stays loaded after the dialog has closed;
  // TearDown releases it.
  EXPECT_TRUE(ExportDLLLoaded());
}

TEST_F(ExportDialog, PluginThatCannotServeIsMarkedAndTheDialogStays) {
  std::filesystem::copy_file(STELVAR_EXPORT_PLUGIN_NO_ENTRY, Folder.File("ohne.so"));
  WriteTestFile(Folder.File("kaputt.so"), "kein Objekt");
  struct TCase {
    std::string Name;
    const char* Mark;
    std::size_t Boxes;
  };
  // The cases are a missing file, a text file that is no library, and a library built without the
  // entry point. The last two share one mark, but only the library without the entry point also
  // raises a message box.
  const TCase cases[] = {{Folder.File("fehlt.so"), "Datei nicht gefunden", 0},
                         {Folder.File("kaputt.so"), "DLL konnte nicht geladen werden", 0},
                         {Folder.File("ohne.so"), "DLL konnte nicht geladen werden", 1}};
  Writer.CSVFilename = Folder.File("a.csv");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The message list belongs to the fixture and would otherwise carry boxes over from the case
    // before.
    Messages.Shown.clear();
    Show([&](TGWExportForm& ADlg) {
      Click(ADlg.fld_ExportToDLL);
      ADlg.fld_ExportDLLFilename->setText(ToQString(c.Name));
      Click(ADlg.OkButton());
      EXPECT_TRUE(ADlg.isVisible());
      EXPECT_EQ(ADlg.fld_ExportDLLFilename->FehlerHintPanel()->LastFehlertext, c.Mark);
      Click(ADlg.CancelButton());
    });
    EXPECT_EQ(Messages.Shown.size(), c.Boxes);
    EXPECT_FALSE(ExportDLLLoaded());
  }
  // Every round ended with Cancel after a refused OK, so the ticked box never reached the writer.
  EXPECT_FALSE(Writer.ExportToDLL);
}

TEST_F(ExportDialog, CancelSwitchesTheUploadOffAndKeepsTheRest) {
  Writer.ExportToWeb = true;
  Writer.CSVFilename = Folder.File("a.csv");
  EXPECT_EQ(Show([](TGWExportForm& ADlg) {
              EXPECT_TRUE(ADlg.fld_ExportToWeb->isChecked());
              ADlg.fld_Dateiname->setText("anders.csv");
              Click(ADlg.CancelButton());
            }),
            mrCancel);
  // Cancel is not wholly without effect: it clears the upload flag in the writer, while the edited
  // file name is dropped.
  EXPECT_FALSE(Writer.ExportToWeb);
  EXPECT_EQ(Writer.CSVFilename, Folder.File("a.csv"));
}

}  // namespace
}  // namespace export_dialog_test
