// The translator's walk over Qt windows: which widgets and actions it
// translates, what it leaves alone, and switching back to the native texts.
#include "foundation/ui/MLFormWalk.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBox>
#include <cstdlib>
#include <memory>

#include "foundation/GWML.h"
#include "tests/foundation/CfgTestEnv.h"

namespace m_l_form_walk_test {

namespace {

using cfgtest::TCfgTestEnv;

// Qt widgets need a QApplication, and a process may have only one, so an existing one is kept. The
// platform is set before the application is made, since Qt reads it then. A value already in the
// environment wins, because the last argument of setenv is 0.
void EnsureApplication() {
  if (QCoreApplication::instance()) return;
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
  // static like the application itself.
  static int argc = 1;
  static char name[] = "test_foundation";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
}

// Native, Deutsch, English; '|' stands for the terminator 0xA6.
const char* const QtTable[] = {
    "Native|Deutsch|English|",
    "Einstellungen|Einstellungen|Settings|",
    "Optionen|Optionen|Options|",
    "&Datei|&Datei|&File|",
    "Beenden|Beenden|Quit|",
    "Programm beenden|Programm beenden|Quit the program|",
    "Allgemein|Allgemein|General|",
    "Vorname|Vorname|First name|",
    "Hilfe|Hilfe|Help|",
    "Speichern|Speichern|Save|",
    "Zeile eins\\\\nZeile zwei|Zeile eins\\\\nZeile zwei|Line one\\\\nLine two|",
    "Geheim|Geheim|Secret|",
    "Eins|Eins|One|",
    "Seite|Seite|Page|",
    "Status|Status|State|",
};

// Hands back the pointer with its own type, so a widget can be made, named and stored in one
// expression. The name matters to these tests: the walk passes over a label or tab page that has
// none.
template <class T>
T* Named(T* AObject, const char* AName) {
  AObject->setObjectName(QString::fromLatin1(AName));
  return AObject;
}

class MLFormWalkTest : public testing::Test {
protected:
  // The order counts: the application must exist before BuildDialog makes the first widget, and
  // the table must be on disk before a test makes its translator.
  void SetUp() override {
    EnsureApplication();
    std::string table;
    // Taken by value, because the separators are overwritten in the copy. The row
    // "Hilfe|Hilfe|Help|" becomes three fields, each closed by MLFieldEnd, and then gets its line
    // end.
    for (std::string line : QtTable) {
      for (char& c : line)
        if (c == '|') c = MLFieldEnd;
      table += line + "\r\n";
    }
    WriteTestFile(Env.BinVerz + "stelvar.MLF", table);
    BuildDialog();
  }

  // Nearly all texts are words the table knows, also in the widgets that must stay untouched. An
  // unchanged text there shows that the walk skipped the widget, not that a translation was
  // lacking.
  void BuildDialog() {
    Dlg = std::make_unique<QDialog>();
    Named(Dlg.get(), "dlgOptionen")->setWindowTitle("Einstellungen");
    Info = Named(new QLabel("Zeile eins\\\\nZeile zwei", Dlg.get()), "lbl_Info");
    // Has no object name on purpose; its text would otherwise become "Options".
    Unnamed = new QLabel("Optionen", Dlg.get());
    Save = Named(new QPushButton("Speichern", Dlg.get()), "btn_Save");
    Save->setToolTip("Hilfe");
    Check = Named(new QCheckBox("Optionen", Dlg.get()), "cb_Optionen");
    Group = Named(new QGroupBox("Optionen", Dlg.get()), "gb_Optionen");
    Edit = Named(new QLineEdit("Beenden", Group), "fld_Edit");
    Edit->setPlaceholderText("Vorname");
    Pass = Named(new QLineEdit("Geheim", Group), "fld_Pass");
    // The password mode sets this field apart from fld_Edit, which has the same parent and is
    // translated. Its text and placeholder are both in the table as "Secret".
    Pass->setEchoMode(QLineEdit::Password);
    Pass->setPlaceholderText("Geheim");
    Choice = Named(new QComboBox(Dlg.get()), "fld_Auswahl");
    Choice->addItems({"Eins", "Hilfe"});
    // Carries a list item and a separate edit text, so a test can see that the edit text is
    // translated while the list stays as it is.
    EditCombo = Named(new QComboBox(Dlg.get()), "fld_Frei");
    EditCombo->setEditable(true);
    EditCombo->addItem("Eins");
    EditCombo->setEditText("Beenden");
    Tabs = Named(new QTabWidget(Dlg.get()), "pc_Main");
    Tabs->addTab(Named(new QWidget, "ts_Allgemein"), "Allgemein");
    // The same caption as the first tab, but on a page without a name.
    Tabs->addTab(new QWidget, "Allgemein");
    Box = Named(new QToolBox(Dlg.get()), "tb_Box");
    Box->addItem(Named(new QWidget, "tbp_Seite"), "Seite");
    Menu = Named(new QMenu("&Datei", Dlg.get()), "sm_Datei");
    Quit = Named(Menu->addAction("Beenden"), "mi_Beenden");
    Quit->setToolTip("Hilfe");
    Quit->setStatusTip("Programm beenden");
    Menu->addSeparator();
    // Gets no tool tip of its own, unlike Quit. Qt then answers toolTip() from the action's text,
    // so a tip stored by the translator would stay behind at the next switch.
    Plain = Named(Menu->addAction("Speichern"), "mi_Speichern");
    // A child of the dialog but a window of its own, so the walk over the parent must stop before
    // it and its label.
    Child = Named(new QDialog(Dlg.get()), "dlgChild");
    Child->setWindowTitle("Einstellungen");
    ChildLabel = Named(new QLabel("Beenden", Child), "lbl_Child");
  }

  TCfgTestEnv Env;
  // Owns the whole tree. The raw pointers below lead to its children and must not be used once it
  // is reset.
  std::unique_ptr<QDialog> Dlg;
  QLabel* Info = nullptr;
  QLabel* Unnamed = nullptr;
  QPushButton* Save = nullptr;
  QCheckBox* Check = nullptr;
  QGroupBox* Group = nullptr;
  QLineEdit* Edit = nullptr;
  QLineEdit* Pass = nullptr;
  QComboBox* Choice = nullptr;
  QComboBox* EditCombo = nullptr;
  QTabWidget* Tabs = nullptr;
  QToolBox* Box = nullptr;
  QMenu* Menu = nullptr;
  QAction* Quit = nullptr;
  QAction* Plain = nullptr;
  QDialog* Child = nullptr;
  QLabel* ChildLabel = nullptr;
};

TEST_F(MLFormWalkTest, SetLanguageTranslatesTheWindowsTexts) {
  TMLTranslator translator(MLWidgetForm(Dlg.get()), "");
  // Remembers the native texts while the window still shows them, so it has to run before the
  // first switch.
  translator.SaveOwnerNative();
  // The number is the table's column counted from 1: 1 is Native, 2 is Deutsch, 3 is English.
  translator.SetLanguage(3);

  // Copies of the texts, taken after the switch. They are matched with the wanted texts by
  // position, so a row added here needs its partner at the same index there.
  const std::pair<const char*, QString> cases[] = {
      {"window title", Dlg->windowTitle()},
      {"label", Info->text()},
      {"button", Save->text()},
      {"button tool tip", Save->toolTip()},
      {"check box", Check->text()},
      {"group box", Group->title()},
      {"line edit", Edit->text()},
      {"placeholder", Edit->placeholderText()},
      {"editable combo", EditCombo->currentText()},
      {"tab", Tabs->tabText(0)},
      {"tool box page", Box->itemText(0)},
      {"menu", Menu->title()},
      {"action", Quit->text()},
      {"action tool tip", Quit->toolTip()},
      {"action status tip", Quit->statusTip()},
      {"action without own tool tip", Plain->text()},
  };
  const QString wants[] = {"Settings", "Line one\nLine two", "Save", "Help",   "Options", "Options",
                           "Quit",     "First name",         "Quit", "General", "Page",   "&File",
                           "Quit",     "Help",               "Quit the program",  "Save"};
  // Runs over the 16 cases and reads the wanted texts with the same index; a shorter list of wants
  // would be read past its end.
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cases[i].second.toStdString(), wants[i].toStdString()) << cases[i].first;
  // Qt still derives the tool tip of an action that has none of its own.
  EXPECT_EQ(Plain->toolTip().toStdString(), "Save");
}

// Each text checked here has a different English entry in the table, for example "Eins" with
// "One", so a widget visited by mistake would show up at once.
TEST_F(MLFormWalkTest, TheWalkLeavesListsPasswordsUnnamedAndOtherWindowsAlone) {
  TMLTranslator translator(MLWidgetForm(Dlg.get()), "");
  translator.SaveOwnerNative();
  translator.SetLanguage(3);
  EXPECT_EQ(Unnamed->text().toStdString(), "Optionen");
  EXPECT_EQ(Pass->text().toStdString(), "Geheim");
  EXPECT_EQ(Pass->placeholderText().toStdString(), "Geheim");
  EXPECT_EQ(Choice->itemText(0).toStdString(), "Eins");
  EXPECT_EQ(EditCombo->itemText(0).toStdString(), "Eins");
  EXPECT_EQ(Tabs->tabText(1).toStdString(), "Allgemein");  // page without a name
  EXPECT_EQ(Child->windowTitle().toStdString(), "Einstellungen");
  EXPECT_EQ(ChildLabel->text().toStdString(), "Beenden");
}

TEST_F(MLFormWalkTest, LanguageOneBringsBackTheNativeTexts) {
  TMLTranslator translator(MLWidgetForm(Dlg.get()), "");
  translator.SaveOwnerNative();
  translator.SetLanguage(3);
  translator.SetLanguage(1);
  EXPECT_EQ(Dlg->windowTitle().toStdString(), "Einstellungen");
  // The label was made with the written-out escape, yet comes back with a real line break: the
  // native text is converted on its way to the widget too.
  EXPECT_EQ(Info->text().toStdString(), "Zeile eins\nZeile zwei");
  EXPECT_EQ(Save->toolTip().toStdString(), "Hilfe");
  EXPECT_EQ(Edit->placeholderText().toStdString(), "Vorname");
  EXPECT_EQ(Tabs->tabText(0).toStdString(), "Allgemein");
  EXPECT_EQ(Menu->title().toStdString(), "&Datei");
  EXPECT_EQ(Quit->statusTip().toStdString(), "Programm beenden");
  EXPECT_EQ(Plain->text().toStdString(), "Speichern");
  // Follows the text back to German, which shows that the switch to English left no fixed tool tip
  // on the action.
  EXPECT_EQ(Plain->toolTip().toStdString(), "Speichern");
}

// What the window or the operator put into a field since the window was
// made is data: a change of language leaves it as it is, also a word the
// table knows, and switches the texts beside it.
TEST_F(MLFormWalkTest, AChangeOfLanguageLeavesWhatTheFieldsHold) {
  TMLTranslator translator(MLWidgetForm(Dlg.get()), "");
  translator.SaveOwnerNative();
  translator.SetLanguage(3);
  // Set after the switch to English, so it is neither the remembered native text nor its
  // translation "Quit". The word is in the table, and a plain lookup of the field's content would
  // turn it into "Save".
  Edit->setText("Speichern");
  EditCombo->setEditText("127.0.0.1");
  Info->setText("3");
  // Goes through all three columns and ends on English, which the two checks after the loop rely
  // on.
  for (const int language : {2, 1, 3}) {
    SCOPED_TRACE(language);
    translator.SetLanguage(language);
    EXPECT_EQ(Edit->text().toStdString(), "Speichern");
    EXPECT_EQ(EditCombo->currentText().toStdString(), "127.0.0.1");
    EXPECT_EQ(Info->text().toStdString(), "3");
  }
  EXPECT_EQ(Save->text().toStdString(), "Save");
  // The placeholder belongs to the same line edit whose text is left alone: the two are handled
  // separately.
  EXPECT_EQ(Edit->placeholderText().toStdString(), "First name");
}

// A field that held no text when the window's texts were remembered gets
// only data later (a receiver's name read from the settings): a word of
// the table stays as it is in every language, at each switch. The
// window's own texts beside it switch.
TEST_F(MLFormWalkTest, AFieldFilledAfterTheTextsWereRememberedKeepsItsTextInEveryLanguage) {
  // The three fields are made before the texts are remembered and are still empty then. That is
  // the state under test; filled earlier, their words would count as the window's own texts.
  auto* receiver = Named(new QComboBox(Dlg.get()), "fld_Empfaenger");
  receiver->setEditable(true);
  auto* path = Named(new QLineEdit(Dlg.get()), "fld_Pfad");
  auto* count = Named(new QLabel(Dlg.get()), "lbl_Anzahl");
  TMLTranslator translator(MLWidgetForm(Dlg.get()), "");
  translator.SaveOwnerNative();
  // Two of the words differ from the table's entries in upper and lower case, so that a field
  // rewritten in the table's spelling would be noticed as well.
  for (const char* word : {"beenden", "Speichern", "HILFE"}) {
    SCOPED_TRACE(word);
    receiver->setEditText(word);
    path->setText(word);
    count->setText(word);
    // This order makes each change from one language to another: 3-2, 2-1, 1-3, 3-1 and 1-2 here,
    // and 2-3 when the next word starts again at 3.
    for (const int language : {3, 2, 1, 3, 1, 2}) {
      translator.SetLanguage(language);
      EXPECT_EQ(receiver->currentText().toStdString(), word) << language;
      EXPECT_EQ(path->text().toStdString(), word) << language;
      EXPECT_EQ(count->text().toStdString(), word) << language;
      EXPECT_EQ(Save->text().toStdString(), language == 3 ? "Save" : "Speichern") << language;
    }
  }
}

TEST_F(MLFormWalkTest, MLTranslateFormTranslatesADialogWithTheProcessWideTranslator) {
  MLTranslateForm(Dlg.get());  // no translator yet: nothing happens
  EXPECT_EQ(Save->text().toStdString(), "Speichern");

  // Made without a window of its own. MLTranslateForm gets no translator passed and finds this one
  // while it exists, which is why the same call before it changed nothing.
  TMLTranslator translator(nullptr, "");
  translator.SetLanguage(3);
  MLTranslateForm(Dlg.get());
  EXPECT_EQ(Dlg->windowTitle().toStdString(), "Settings");
  EXPECT_EQ(Save->text().toStdString(), "Save");
  EXPECT_EQ(Child->windowTitle().toStdString(), "Einstellungen");
  // The child dialog needs its own call, since translating its parent did not reach it.
  MLTranslateForm(Child);
  EXPECT_EQ(Child->windowTitle().toStdString(), "Settings");
  EXPECT_EQ(ChildLabel->text().toStdString(), "Quit");
}

TEST_F(MLFormWalkTest, AMainWindowsDockWidgetsAreTranslated) {
  QMainWindow main;
  main.setWindowTitle("Einstellungen");
  // The main window is its parent and deletes it, so the test does not.
  auto* dock = Named(new QDockWidget("Status", &main), "dw_Status");
  main.addDockWidget(Qt::LeftDockWidgetArea, dock);
  const auto form = MLWidgetForm(&main);
  // With no object name the adapter answers with the class name. The title is still translated
  // below, so a missing name does not exclude the window itself as it does a label inside it.
  EXPECT_EQ(form->MLName(), "QMainWindow");  // a window without a name
  TMLTranslator translator(nullptr, "");
  translator.SetLanguage(3);
  MLTranslateForm(&main);
  EXPECT_EQ(main.windowTitle().toStdString(), "Settings");
  EXPECT_EQ(dock->windowTitle().toStdString(), "State");
}

TEST_F(MLFormWalkTest, TheAdapterOutlivesItsWindowSafely) {
  TMLTranslator translator(MLWidgetForm(Dlg.get()), "");
  translator.SaveOwnerNative();
  // The translator still holds the adapter after the dialog is gone. The switch that follows must
  // cope with the missing window, the adapter's name becomes empty, and texts looked up through
  // MLText still change language.
  Dlg.reset();
  translator.SetLanguage(3);
  EXPECT_EQ(translator.Owner()->MLName(), "");
  EXPECT_EQ(MLText("Beenden"), "Quit");
}

}  // namespace

}  // namespace m_l_form_walk_test
