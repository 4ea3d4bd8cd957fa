// The choosers' folder tree, path bar and context menu: new and renamed
// folders, when a node may be edited, where the menu opens and what closes
// it, and handlers that fail without the failure leaving the event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <stdexcept>

#include "ControlsTestApp.h"
#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "controls/GWFileDlg.h"
#include "controls/GWMenus.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"

namespace file_dlg_tree_test {

namespace {

// Runs the choosers on a real temporary folder that holds Alt/Innen and one file. The tests open a
// dialog with Open, look up tree nodes with Child and then act through the tree, the path bar or
// the menu.
class ChooserTree : public ScriptedUiTest {
protected:
  void SetUp() override {
    // The base setup goes first, and the folders are made before a dialog looks at them.
    ScriptedUiTest::SetUp();
    ASSERT_TRUE(Dir.isValid());
    Folder = Dir.path().toStdString() + "/";
    QDir(Dir.path()).mkpath("Alt/Innen");
    std::ofstream(Folder + "Liste.pdf") << "x";
  }
  // A shown folder chooser at the folder, its tree loaded.
  template <class T, class... A>
  TFormPtr<T> Open(const std::string& AVerz, A&&... AArgs) {
    auto dialog = CreateForm<T>(nullptr, std::forward<A>(AArgs)...);
    dialog->resize(600, 500);
    dialog->show();
    dialog->SetCurrentVerz(AVerz);
    // QFileSystemModel reads folders in the background, so without this wait the child nodes might
    // not exist yet.
    WaitForTree(*dialog);
    return dialog;
  }
  // First asks the model for the current folder's entries, up to 200 rounds of 5 ms, then waits up
  // to 50 rounds of 10 ms for rows. Both loops give up in the end, so a folder without rows slows
  // a test but does not hang it. An invalid index skips both.
  static void WaitForTree(TGWVerzForm& ADialog) {
    auto* model = static_cast<QFileSystemModel*>(ADialog.FolderTree()->model());
    const QModelIndex current = ADialog.FolderTree()->currentIndex();
    for (int i = 0; i < 200 && current.isValid() && model->canFetchMore(current); ++i) {
      model->fetchMore(current);
      QTest::qWait(5);
    }
    for (int i = 0; i < 50 && current.isValid() && model->rowCount(current) == 0; ++i) QTest::qWait(10);
    // Child nodes have no place on screen until their parent is expanded, and the tests click at
    // those places.
    ADialog.FolderTree()->expand(current);
    QApplication::processEvents();
  }
  // Looks below the node that is current now. After Alt has been made current, the same call would
  // search inside Alt. A name that does not exist gives an invalid index, which the tests check
  // before they click.
  static QModelIndex Child(TGWVerzForm& ADialog, const QString& AName) {
    auto* model = static_cast<QFileSystemModel*>(ADialog.FolderTree()->model());
    return model->index(model->filePath(ADialog.FolderTree()->currentIndex()) + "/" + AName);
  }
  static bool Editing(TGWVerzForm& ADialog) {
    return ADialog.FolderTree()->IsEditing();
  }
  QTemporaryDir Dir;
  std::string Folder;
};

TEST_F(ChooserTree, TreeAndPathBarFollowEachOther) {
  auto dialog = Open<TGWVerzForm>(Folder);
  EXPECT_EQ(dialog->PathBar()->Path(), Folder);
  const QModelIndex alt = Child(*dialog, "Alt");
  ASSERT_TRUE(alt.isValid());
  dialog->FolderTree()->setCurrentIndex(alt);
  EXPECT_EQ(dialog->CurrentVerz(), Folder + "Alt/");
  // A click on a parent's name in the path bar goes back there.
  const auto& items = dialog->PathBar()->Items();
  // The last entry is the current folder, Alt, so the one before it is its parent. The list is
  // read after the move into Alt.
  QTest::mouseClick(dialog->PathBar(), Qt::LeftButton, Qt::NoModifier, items[items.size() - 2].CaptionArea.center());
  EXPECT_EQ(dialog->CurrentVerz(), Folder);
}

TEST_F(ChooserTree, ClickingANameTwiceNeverEditsIt) {
  auto dialog = Open<TGWVerzForm>(Folder);
  const QModelIndex alt = Child(*dialog, "Alt");
  ASSERT_TRUE(alt.isValid());
  const QPoint at = dialog->FolderTree()->visualRect(alt).center();
  QWidget* viewport = dialog->FolderTree()->viewport();
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
  // Waits out the double-click time, so the next click counts as a second single click. On a
  // selected item that is a usual way for Qt views to start editing.
  QTest::qWait(QApplication::doubleClickInterval() + 50);
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
  QTest::keyClick(viewport, Qt::Key_F2);
  EXPECT_FALSE(Editing(*dialog));
}

// Follows the one permitted edit from the menu handler to the renamed folder. Return is sent to
// the editor, and in a dialog it could also reach the OK button, so the modal result must still be
// 0.
TEST_F(ChooserTree, RenameEditsOnceAndEnterDoesNotPressOK) {
  auto dialog = Open<TGWVerzForm>(Folder);
  dialog->FolderTree()->setCurrentIndex(Child(*dialog, "Alt"));
  dialog->miRenameVerzClick();
  ASSERT_TRUE(Editing(*dialog));
  auto* editor = dialog->FolderTree()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText("Neu");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(Editing(*dialog));
  EXPECT_EQ(dialog->ModalResult(), 0);
  // Innen has moved along, which shows that the folder was renamed and not made anew.
  EXPECT_TRUE(QDir(Dir.path() + "/Neu/Innen").exists());
  // The permission was used up: the next edit request is refused.
  dialog->FolderTree()->edit(dialog->FolderTree()->currentIndex());
  EXPECT_FALSE(Editing(*dialog));
}

TEST_F(ChooserTree, RenamedFolderNameWithASeparatorIsRefused) {
  auto dialog = Open<TGWVerzForm>(Folder);
  dialog->FolderTree()->setCurrentIndex(Child(*dialog, "Alt"));
  dialog->miRenameVerzClick();
  auto* editor = dialog->FolderTree()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // With a separator in it the name would be a path, and the rename would move Alt out of its
  // parent. The checks look on both sides: Alt is still there and nothing has appeared next to the
  // temporary folder.
  editor->setText("../Draussen");
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_TRUE(QDir(Dir.path() + "/Alt").exists());
  EXPECT_FALSE(QDir(Dir.path() + "/../Draussen").exists());
}

TEST_F(ChooserTree, NewFolderIsMadeSelectedAndNamed) {
  auto dialog = Open<TGWVerzForm>(Folder);
  dialog->btn_NeuVerzClick();
  EXPECT_TRUE(QDir(Dir.path() + "/Neuer Ordner").exists());
  EXPECT_TRUE(Editing(*dialog));
  auto* editor = dialog->FolderTree()->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // Escape ends the naming but keeps the folder under its first name, which is what makes the next
  // one get (2).
  QTest::keyClick(editor, Qt::Key_Escape);
  // The new folder is selected by now. Without going back, the second one would be made inside it
  // and would need no number.
  dialog->SetCurrentVerz(Folder);
  dialog->miNeuVerzClick();
  EXPECT_TRUE(QDir(Dir.path() + "/Neuer Ordner (2)").exists());
}

// Runs both handlers with no node selected. They must do no more than beep: no editor, no message
// box and no folder on disk.
TEST_F(ChooserTree, NewFolderOrRenameWithoutANodeOnlyBeeps) {
  auto dialog = Open<TGWVerzForm>(Folder);
  for (auto action : {&TGWVerzForm::btn_NeuVerzClick, &TGWVerzForm::miRenameVerzClick}) {
    dialog->FolderTree()->setCurrentIndex(QModelIndex());
    // Read anew for each handler, because the counter keeps running across both.
    const int beeps = Messages->Beeps;
    (dialog.get()->*action)();
    EXPECT_EQ(Messages->Beeps, beeps + 1);
    EXPECT_FALSE(Editing(*dialog));
  }
  EXPECT_TRUE(Messages->Shown.empty());
  EXPECT_FALSE(QDir(Dir.path() + "/Neuer Ordner").exists());
}

TEST_F(ChooserTree, RightClickOpensTheMenuUnderTheNode) {
  auto dialog = Open<TGWVerzForm>(Folder);
  const QModelIndex alt = Child(*dialog, "Alt");
  ASSERT_TRUE(alt.isValid());
  QWidget* viewport = dialog->FolderTree()->viewport();
  // Tries again for a while, since rows that are still being loaded can shift the node after it
  // has been scrolled to the top.
  for (int i = 0; i < 20 && dialog->FolderTree()->visualRect(alt).top() != 0; ++i) {
    dialog->FolderTree()->scrollTo(alt, QAbstractItemView::PositionAtTop);
    QTest::qWait(20);
  }
  const QRect node = dialog->FolderTree()->visualRect(alt);
  // The node has to be fully in view, as the menu may open elsewhere for a node near the edge.
  ASSERT_TRUE(viewport->rect().contains(node));
  const QPoint at(node.left() + 5, node.center().y());
  // The release alone is sent, so this is the event that has to open the menu.
  QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, at);
  TGWSubMenu* menu = dialog->ContextMenu();
  ASSERT_TRUE(menu->isVisible());
  EXPECT_EQ(dialog->FolderTree()->currentIndex(), alt);
  const QPoint tree = viewport->mapTo(dialog.get(), QPoint(0, 0));
  // The menu takes its x from the click and its y from the row just below the node. Both are
  // carried from the viewport into the dialog's coordinates, in which the menu is placed.
  EXPECT_EQ(menu->pos(), QPoint(at.x() + tree.x(), tree.y() + node.bottom() + 1));
  EXPECT_TRUE(dialog->NewFolderItem()->isVisibleTo(menu));
  EXPECT_TRUE(dialog->RenameItem()->isVisibleTo(menu));
}

TEST_F(ChooserTree, MenuOfANodeAtTheBottomOpensAboveIt) {
  // Enough subfolders that the tree fills its view on any machine, however
  // few folders the root and the temporary folder hold there.
  for (int i = 0; i < 60; ++i) QDir(Dir.path()).mkpath(QString("Mehr%1").arg(i, 2, 10, QChar('0')));
  auto dialog = Open<TGWVerzForm>(Folder);
  QWidget* viewport = dialog->FolderTree()->viewport();
  // Takes whichever node lies 3 pixels above the lower edge, so the test does not depend on how
  // many rows fit.
  const QModelIndex last = dialog->FolderTree()->indexAt(QPoint(5, viewport->height() - 3));
  ASSERT_TRUE(last.isValid());
  const QRect node = dialog->FolderTree()->visualRect(last);
  // The click is 5 pixels from the right edge as well, so the menu has to be kept inside the
  // dialog in both directions.
  dialog->TreeRightClick(QPoint(viewport->width() - 5, node.center().y()));
  const QRect menu = dialog->ContextMenu()->geometry();
  EXPECT_LE(menu.bottom(), dialog->height() - 1);
  EXPECT_LE(menu.right(), dialog->width() - 1);
  // The menu's last row ends right above the node's first one, so the menu does not cover the
  // node.
  EXPECT_EQ(menu.bottom() + 1, viewport->mapTo(dialog.get(), node.topLeft()).y());
}

// A picture to look at: the file chooser with its context menu open.
TEST_F(ChooserTree, FileChooserScreenshot) {
  auto dialog = Open<TGWFileForm>(Folder + "Alt/", true);
  const QModelIndex node = dialog->FolderTree()->currentIndex();
  QWidget* viewport = dialog->FolderTree()->viewport();
  for (int i = 0; i < 20 && !viewport->rect().contains(dialog->FolderTree()->visualRect(node)); ++i) {
    dialog->FolderTree()->scrollTo(node);
    QTest::qWait(20);
  }
  QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, dialog->FolderTree()->visualRect(node).center());
  ASSERT_TRUE(dialog->ContextMenu()->isVisible());
  const QString dir = QStringLiteral(STELVAR_GALLERY_DIR);
  QDir().mkpath(dir);
  EXPECT_TRUE(dialog->grab().save(dir + "/FileChooser.png"));
}

// Target finds the widget to click in the dialog it is given, because every case opens a dialog of
// its own.
struct TCloseCase {
  const char* Name;
  std::function<QWidget*(TGWVerzForm&)> Target;
};

TEST_F(ChooserTree, MenuClosesOnAClickOutside) {
  const TCloseCase cases[] = {
      {"top panel", [](TGWVerzForm& d) { return d.findChild<QWidget*>("TopPanel"); }},
      {"path bar", [](TGWVerzForm& d) -> QWidget* { return d.PathBar(); }},
      {"bottom panel", [](TGWVerzForm& d) { return d.findChild<QWidget*>("BottomPanel"); }},
      {"title bar", [](TGWVerzForm& d) -> QWidget* { return d.TitleBar(); }},
  };
  for (const TCloseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = Open<TGWVerzForm>(Folder);
    // Opens the menu through the handler, without a mouse event, so the first real click is the
    // one that has to close it.
    dialog->TreeRightClick(QPoint(5, 5));
    ASSERT_TRUE(dialog->ContextMenu()->isVisible());
    QWidget* target = c.Target(*dialog);
    ASSERT_NE(target, nullptr);
    // The corner pixel is used, and both press and release are sent before the menu is checked.
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_FALSE(dialog->ContextMenu()->isVisible());
  }
}

// Without the new-folder function the menu holds rename alone, as its
// first row: no empty row stands where the switched-off item would be.
TEST_F(ChooserTree, FileChooserWithoutNewFolderOffersRenameAsTheMenusOnlyRow) {
  auto dialog = Open<TGWFileForm>(Folder, false);
  dialog->TreeRightClick(QPoint(5, 5));
  TGWSubMenu* menu = dialog->ContextMenu();
  ASSERT_TRUE(menu->isVisible());
  QWidget* rename = dialog->RenameItem();
  EXPECT_TRUE(rename->isVisible());
  // A row above would push rename down by at least about its own height.
  EXPECT_LT(rename->mapTo(menu, QPoint(0, 0)).y(), rename->height()) << "a row above rename";
  EXPECT_LT(menu->height(), 2 * rename->height()) << "the menu keeps the height of two rows";
}

// A rescale lays the dialog out again, which must not bring back the switched-off button, its menu
// item or the space they took. From 96 to 144 the factor is 1.5, so a bar 22 high grows to 33.
TEST_F(ChooserTree, FileChooserWithoutNewFolderKeepsItAfterARescale) {
  auto dialog = Open<TGWFileForm>(Folder, false);
  EXPECT_FALSE(dialog->NewFolderItem()->isVisibleTo(dialog->ContextMenu()));
  EXPECT_FALSE(dialog->NewFolderButton()->isVisibleTo(dialog.get()));
  dialog->MonitorDpiChanged(96, 144);
  QWidget* bar = dialog->PathBar();
  EXPECT_EQ(bar->geometry().right() + 1, bar->parentWidget()->width() - ScaleValue(dialog.get(), 3));
  EXPECT_EQ(bar->height(), ScaleValue(dialog.get(), 22));
}

TEST_F(ChooserTree, DoubleClickOnAFolderEntersIt) {
  auto dialog = Open<TGWFileForm>(Folder, true);
  const auto found = dialog->FileList()->findItems("Alt", Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1);
  const QRect item = dialog->FileList()->visualItemRect(found[0]);
  // A real double-click begins with a single click, so that one is sent first.
  QTest::mouseClick(dialog->FileList()->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
  QTest::mouseDClick(dialog->FileList()->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
  EXPECT_EQ(dialog->CurrentVerz(), Folder + "Alt/");
  // Liste.pdf lies one level up, so the list now holds just the way back and Innen.
  EXPECT_EQ(dialog->ListedNames(), (std::vector<std::string>{"..", "Innen"}));
}

// ---------------------------------------------------------------- failing handlers

class TFailingFileForm : public TGWFileForm {
public:
  using TGWFileForm::TGWFileForm;
  // Both switches start off, so the form can be built, shown and laid out normally. A case turns
  // one on when it is about to trigger the failure.
  bool FailCheck = false;
  bool FailLayout = false;

protected:
  void CheckDlg() override {
    if (FailCheck) throw std::runtime_error("Pruefung kaputt");
    TGWFileForm::CheckDlg();
  }
  // This also runs on resizing, so it can throw in the middle of a Qt event.
  void LayoutTopPanel() override {
    if (FailLayout) throw std::runtime_error("Anordnung kaputt");
    TGWFileForm::LayoutTopPanel();
  }
};

// A beep that fails the first times it is asked for (the error box that
// reports it beeps too, and that one sounds).
class TBrokenBeep : public TScriptedMessageService {
public:
  TBrokenBeep() { Current = this; }
  ~TBrokenBeep() override { Current = nullptr; }
  // The cases are given the dialog alone, so they reach the service through this pointer. The
  // constructor sets it and the destructor clears it, which means one instance at a time.
  static inline TBrokenBeep* Current = nullptr;
  int Failures = 0;
  void Beep() override {
    if (Failures > 0) {
      // Counted down before the throw, so with Failures at 1 the next beep already works.
      --Failures;
      throw std::runtime_error("Kein Ton");
    }
    TScriptedMessageService::Beep();
  }
};

TBrokenBeep* BrokenBeep() { return TBrokenBeep::Current; }

// Act triggers the failure, and Text is what the message box must then say.
struct TFailCase {
  const char* Name;
  const char* Text;
  std::function<void(TFailingFileForm&)> Act;
};

TEST_F(ChooserTree, FailingHandlersAreReportedAndNeverLeaveTheEventLoop) {
  const TFailCase cases[] = {
      {"Enter on a listed file runs a failing check", "Pruefung kaputt",
       [](TFailingFileForm& d) {
         d.FailCheck = true;
         QListWidget* list = d.FileList();
         // value(0) gives a null item when nothing was found, where an index into the empty list
         // would be out of range.
         list->setCurrentItem(list->findItems("Liste.pdf", Qt::MatchExactly).value(0));
         list->setFocus();
         QTest::keyClick(list, Qt::Key_Return);
       }},
      {"double-click on a listed file runs a failing check", "Pruefung kaputt",
       [](TFailingFileForm& d) {
         d.FailCheck = true;
         QListWidget* list = d.FileList();
         const QRect item = list->visualItemRect(list->findItems("Liste.pdf", Qt::MatchExactly).value(0));
         QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
         QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
       }},
      {"resizing runs a failing layout", "Anordnung kaputt",
       [](TFailingFileForm& d) {
         d.FailLayout = true;
         d.resize(d.width() + 20, d.height());
       }},
      {"new folder without a node and a beep that fails", "Kein Ton",
       [](TFailingFileForm& d) {
         BrokenBeep()->Failures = 1;
         d.FolderTree()->setCurrentIndex(QModelIndex());
         QTest::mouseClick(d.NewFolderButton(), Qt::LeftButton);
       }},
      {"context menu item with a beep that fails", "Kein Ton",
       [](TFailingFileForm& d) {
         BrokenBeep()->Failures = 1;
         // The point lies outside the tree's rows. The node is cleared once the menu is open, so
         // rename finds nothing to edit and beeps, and that beep fails.
         d.TreeRightClick(QPoint(-5, -5));
         d.FolderTree()->setCurrentIndex(QModelIndex());
         QTest::mouseClick(d.RenameItem(), Qt::LeftButton);
       }},
  };
  for (const TFailCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fixture's service is removed before its replacement is made, so the two do not exist
    // side by side. In later rounds it is already empty and this does nothing.
    Messages.reset();
    auto broken = std::make_unique<TBrokenBeep>();
    // Declared after the service, so it is destroyed first and can still report while it closes.
    auto dialog = Open<TFailingFileForm>(Folder, true);
    EXPECT_NO_THROW(c.Act(*dialog));
    QApplication::processEvents();
    // Exactly one box per failure: an error that was lost gives none, and one reported at two
    // levels gives two.
    ASSERT_EQ(broken->Shown.size(), 1u);
    EXPECT_EQ(broken->Shown.front().Text, c.Text);
    EXPECT_EQ(dialog->ModalResult(), 0);
    // Switched off before the dialog is destroyed, so a layout run during closing cannot throw
    // outside the check above.
    dialog->FailLayout = false;
  }
}

}  // namespace

}  // namespace file_dlg_tree_test
