// The toolbox's widget helpers, on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>

#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtApplication.h"

namespace allgemein_ui_test {

namespace {

void EnsureApp() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_foundation";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
}

class AllgemeinUi : public ::testing::Test {
protected:
  void SetUp() override { EnsureApp(); }
};

// A dialog that restores editor selections and counts icon locks.
class TTestDialog : public QWidget {
public:
  int IconLocks = 0;

protected:
  bool event(QEvent* e) override {
    if (RestoreSelection(e)) return true;
    if (AsMessage(e, WM_LOCKFORMICON)) {
      ++IconLocks;
      return true;
    }
    return QWidget::event(e);
  }
};

TEST_F(AllgemeinUi, DarkLayerOnlyOverAVisibleOwner) {
  EXPECT_EQ(ShowDarkLayer(nullptr, true), nullptr);
  QWidget owner;
  owner.setGeometry(50, 60, 300, 200);
  EXPECT_EQ(ShowDarkLayer(&owner, true), nullptr);  // hidden
}

namespace {

// White under grey of the given alpha, as one channel.
int ShadedWhite(int AAlpha) { return (255 * (255 - AAlpha) + 128 * AAlpha + 127) / 255; }

}  // namespace

// The shade must be part of the window's own picture: a window of its own
// needs a compositing window manager for its transparency and shows as flat
// grey over an unseen window without one. What the window paints must still
// show through it, over the whole window, also after a resize.
TEST_F(AllgemeinUi, DarkLayerShadesTheWindowsOwnPicture) {
  QWidget owner;
  QPalette white = owner.palette();
  white.setColor(QPalette::Window, Qt::white);
  owner.setPalette(white);
  owner.setAutoFillBackground(true);
  owner.setGeometry(50, 60, 300, 200);
  auto* child = new QWidget(&owner);
  child->setGeometry(10, 10, 100, 50);
  owner.show();
  struct Case {
    bool dark;
    int alpha;
  } cases[] = {{true, 192}, {false, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dark ? "dark" : "light");
    TDarkLayer layer = ShowDarkLayer(child, c.dark);
    ASSERT_NE(layer, nullptr);
    owner.resize(320, 240);
    const QImage picture = owner.grab().toImage();
    for (const QPoint at : {QPoint(0, 0), QPoint(150, 100), QPoint(319, 239)}) {
      const QColor seen = picture.pixelColor(at);
      EXPECT_NEAR(seen.red(), ShadedWhite(c.alpha), 2) << at.x() << "," << at.y();
      EXPECT_EQ(seen.red(), seen.blue());
    }
    layer.reset();
    EXPECT_EQ(owner.grab().toImage().pixelColor(150, 100), QColor(Qt::white));
    owner.resize(300, 200);
  }
}

// A window closed while its shade is still held takes the shade along;
// dropping the shade afterwards must not free it a second time.
TEST_F(AllgemeinUi, DarkLayerOutlivedByItsHolder) {
  auto* owner = new QWidget;
  owner->show();
  TDarkLayer layer = ShowDarkLayer(owner, true);
  ASSERT_NE(layer, nullptr);
  delete owner;
  layer.reset();
  SUCCEED();
}

TEST_F(AllgemeinUi, RestoreSelectionAfterThePostedMessage) {
  TTestDialog dialog;
  auto* editor = new QLineEdit("abcdefgh", &dialog);
  editor->setSelection(2, 3);
  PostRestoreSelection(&dialog, editor);
  editor->setSelection(0, 1);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(editor->selectionStart(), 2);
  EXPECT_EQ(editor->selectionLength(), 3);

  editor->deselect();
  editor->setCursorPosition(5);
  PostRestoreSelection(&dialog, editor);
  editor->setCursorPosition(1);
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(editor->hasSelectedText());
  EXPECT_EQ(editor->cursorPosition(), 5);
}

// The editor may be gone before the message arrives, and the dialog too.
TEST_F(AllgemeinUi, RestoreSelectionSurvivesDestroyedEditorAndDialog) {
  TTestDialog dialog;
  auto* editor = new QLineEdit("abc", &dialog);
  editor->setSelection(0, 2);
  PostRestoreSelection(&dialog, editor);
  delete editor;
  QCoreApplication::sendPostedEvents();

  auto* gone = new TTestDialog;
  PostRestoreSelection(gone, new QLineEdit("x", gone));
  delete gone;
  QCoreApplication::sendPostedEvents();
  SUCCEED();
}

TEST_F(AllgemeinUi, CopyFormIconGivesTheIconAndLocksIt) {
  TTestDialog dialog;
  auto* formIcon = new QLabel(&dialog);
  formIcon->setObjectName("FormIcon");
  formIcon->resize(32, 32);
  QPixmap red(32, 32);
  red.fill(Qt::red);
  QPushButton menuButton;
  menuButton.setIcon(QIcon(red));
  CopyFormIcon(&menuButton, &dialog);
  QCoreApplication::sendPostedEvents();
  EXPECT_FALSE(formIcon->pixmap().isNull());
  EXPECT_EQ(dialog.IconLocks, 1);

  TTestDialog plain;  // no "FormIcon": nothing happens
  CopyFormIcon(&menuButton, &plain);
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(plain.IconLocks, 0);
}

class AllgemeinUiGrid : public AllgemeinUi {
protected:
  void SetUp() override {
    AllgemeinUi::SetUp();
    Model = std::make_unique<QStandardItemModel>(2, 4);
    Grid = std::make_unique<QTableView>();
    Grid->setModel(Model.get());
    Grid->horizontalHeader()->setMinimumSectionSize(1);
  }
  std::unique_ptr<QStandardItemModel> Model;
  std::unique_ptr<QTableView> Grid;
};

TEST_F(AllgemeinUiGrid, ScaleColumnWidths) {
  const int widths[] = {100, 51, 10, 40};
  for (int c = 0; c < 4; ++c) Grid->setColumnWidth(c, widths[c]);
  Grid->setColumnHidden(3, true);
  ScaleGridColumnWidths(Grid.get(), 96, 144);
  EXPECT_EQ(Grid->columnWidth(0), 150);
  EXPECT_EQ(Grid->columnWidth(1), 76);  // 76.5 rounds to even
  EXPECT_EQ(Grid->columnWidth(2), 15);
  ScaleGridColumnWidths(Grid.get(), 0, 144);  // refused, nothing changes
  EXPECT_EQ(Grid->columnWidth(0), 150);
  Grid->setColumnHidden(3, false);
  EXPECT_EQ(Grid->columnWidth(3), 40);
}

TEST_F(AllgemeinUiGrid, ScrollBarSizeAndRelayout) {
  QWidget form;
  SetGridScrollBarSize(&form, Grid.get());
  EXPECT_EQ(Grid->verticalScrollBar()->width(), ScaleValue(&form, 17));
  EXPECT_EQ(Grid->horizontalScrollBar()->height(), ScaleValue(&form, 17));
  EXPECT_EQ(ScaleValue(nullptr, 17), 17);

  Grid->resize(300, 200);
  RelayoutGrid(Grid.get());
  EXPECT_EQ(Grid->size(), QSize(300, 200));
  EXPECT_TRUE(Grid->updatesEnabled());
}

TEST_F(AllgemeinUi, CenterFormOverTheMainWindow) {
  QWidget main;
  main.setGeometry(100, 100, 600, 400);
  SetMainForm(&main);
  QWidget dialog(&main, Qt::Dialog);
  dialog.resize(200, 100);
  CenterForm(&dialog);
  EXPECT_EQ(dialog.pos(), QPoint(300, 250));

  QWidget orphan(nullptr, Qt::Dialog);
  orphan.resize(200, 100);
  CenterForm(&orphan);  // over the main window
  EXPECT_EQ(orphan.pos(), QPoint(300, 250));
  SetMainForm(nullptr);
}

}  // namespace

}  // namespace allgemein_ui_test
