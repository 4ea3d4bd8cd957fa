// The frame of the dialog framework: which edges may be dragged, the title
// look of an active and an inactive dialog, the help button, the owner's
// icon, rescaling after a change of pixels per inch, grid layouts in the
// dialog's ini file and the selection an in-grid editor gets back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include "ControlsTestApp.h"
#include "controls/BaseDlg.h"
#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMenus.h"
#include "foundation/AppCfg.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtCanvas.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/IniFiles.h"
#include "tests/foundation/CfgTestEnv.h"
#include "tests/support/TempFolder.h"

namespace base_dlg_frame_test {

namespace {

// A dialog that writes down which hooks the base class calls, in call order, and can fail in two
// of them on demand. The step list belongs to the test and has to outlive the dialog; the tests
// declare it first for that reason.
class TFrameDlg : public TBaseDlgForm {
public:
  TFrameDlg(QWidget* AOwner, std::vector<std::string>* ASteps = nullptr)
      : TBaseDlgForm(AOwner), FSteps(ASteps) {
    setObjectName("FrameDlg");
    setWindowTitle("Rahmen");
    Edit = new QLineEdit(ClientArea());
    // Designed at 96 pixels per inch; the DPI test expects these numbers times 1.5.
    Edit->setGeometry(10, 10, 100, 20);
    ButtonEdit = new TGWTextEdit(ClientArea());
    ButtonEdit->setGeometry(10, 40, 100, 20);
    // Gives the edit a button, so that its glyph colour can be checked after rescaling.
    ButtonEdit->ShowButton(TGWCustomEdit::RightIndex, TGWEditGlyph::Ellipsis);
  }
  QLineEdit* Edit;
  TGWTextEdit* ButtonEdit;
  bool ThrowInScale = false;
  bool ThrowInSaveOrg = false;

protected:
  // Nothing to check or save: the tests look at the frame, not at the dialog's data.
  void CheckDlg() override {}
  void SaveDlg() override {}
  // Records the step before it throws, so a failing run still shows how far it came.
  void SaveOrgSizes() override {
    Step("SaveOrgSizes");
    if (ThrowInSaveOrg) throw std::runtime_error("Masse kaputt");
  }
  void BeginScaleDlg() override { Step("BeginScaleDlg"); }
  void ScaleDlg(int AOld, int ANew) override {
    Step("ScaleDlg " + std::to_string(AOld) + " " + std::to_string(ANew));
    if (ThrowInScale) throw std::runtime_error("Skalieren kaputt");
  }
  void AdjustLayout() override { Step("AdjustLayout"); }
  void AfterAdjustLayout() override { Step("AfterAdjustLayout"); }

private:
  // Dialogs created without a list pass through here as well and record nothing.
  void Step(const std::string& AName) {
    if (FSteps) FSteps->push_back(AName);
  }
  std::vector<std::string>* FSteps;
};

class BaseDlgFrame : public ScriptedUiTest {};

// ---------------------------------------------------------------- edges

struct THitCase {
  int Hit;
  bool Allow, VerticalOnly;
  int Result;
};

TEST(DialogEdges, ResizeRuleDecidesWhichEdgeMoves) {
  // A dialog that may not be resized moves no edge. With vertical only, the plain left and right
  // edges go dead and a corner keeps just its top or bottom part, so htTopLeft becomes htTop. Hits
  // that are no edge, such as htClient, pass through unchanged.
  const THitCase cases[] = {
      {htBottomRight, false, false, htNowhere}, {htCaption, false, false, htNowhere},
      {htLeft, true, false, htLeft},            {htBottomRight, true, false, htBottomRight},
      {htLeft, true, true, htNowhere},          {htRight, true, true, htNowhere},
      {htTopLeft, true, true, htTop},           {htTopRight, true, true, htTop},
      {htBottomLeft, true, true, htBottom},     {htBottomRight, true, true, htBottom},
      {htTop, true, true, htTop},               {htClient, true, true, htClient},
  };
  for (const THitCase& c : cases)
    EXPECT_EQ(RestrictHitTest(c.Hit, c.Allow, c.VerticalOnly), c.Result)
        << c.Hit << " " << c.Allow << " " << c.VerticalOnly;
}

// Sends press, move and release straight to the grip, so no real mouse pointer is involved. Local
// and global positions shift by the same ADelta from the grip's centre.
void DragGrip(QWidget* AGrip, QPoint ADelta) {
  const QPoint start = AGrip->rect().center();
  const QPoint globalStart = AGrip->mapToGlobal(start);
  QMouseEvent press(QEvent::MouseButtonPress, start, globalStart, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(AGrip, &press);
  // Qt reports a move with no changed button; the left button appears only in the set of buttons
  // held down.
  QMouseEvent move(QEvent::MouseMove, start + ADelta, globalStart + ADelta, Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(AGrip, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, start + ADelta, globalStart + ADelta, Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(AGrip, &release);
}

struct TDragCase {
  const char* Name;
  bool Allow, VerticalOnly;
  int Hit;
  // Size the dialog must gain; 0 in both also means that the grip has to be dead.
  int Width, Height;  // growth after dragging 30 right and 40 down
};

TEST_F(BaseDlgFrame, DraggingEdgesFollowsTheResizeRule) {
  // The bottom left corner shows the restriction best: dragged 30 to the right, a free left edge
  // would make the dialog narrower, but here the width stays and only the 40 downwards count.
  const TDragCase cases[] = {
      {"fixed dialog", false, false, htBottomRight, 0, 0},
      {"free corner", true, false, htBottomRight, 30, 40},
      {"free right edge", true, false, htRight, 30, 0},
      {"vertical only, right edge", true, true, htRight, 0, 0},
      {"vertical only, corner", true, true, htBottomRight, 0, 40},
      {"vertical only, left corner", true, true, htBottomLeft, 0, 40},
  };
  for (const TDragCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = CreateForm<TFrameDlg>(nullptr);
    // The rule is set before show(), and the size is taken after it, so that any change made by
    // showing doesn't count as growth.
    dialog->AllowResize = c.Allow;
    dialog->AllowResizeVerticalOnly = c.VerticalOnly;
    dialog->show();
    const QSize before = dialog->size();
    QWidget* grip = dialog->Grip(c.Hit);
    // Asserted because the grip is dereferenced next.
    ASSERT_NE(grip, nullptr);
    // A grip that may not move lets the mouse through to what lies below.
    EXPECT_EQ(grip->testAttribute(Qt::WA_TransparentForMouseEvents), c.Width == 0 && c.Height == 0);
    DragGrip(grip, QPoint(30, 40));
    EXPECT_EQ(dialog->width() - before.width(), c.Width);
    EXPECT_EQ(dialog->height() - before.height(), c.Height);
  }
}

TEST(DialogEdges, DraggedGeometryKeepsTheMinimum) {
  const QRect start(100, 100, 300, 200);
  // The right side stays where it is: x falls from 100 to 80 and the width grows by the same 20.
  EXPECT_EQ(DraggedGeometry(start, htLeft, QPoint(-20, 0), QSize(50, 50)), QRect(80, 100, 320, 200));
  // The bottom stays at 100 + 200 = 300. With a minimum height of 50 the top stops at 250, however
  // far the mouse goes on.
  EXPECT_EQ(DraggedGeometry(start, htTop, QPoint(0, 500), QSize(50, 50)), QRect(100, 250, 300, 50));
  // Both directions are handled separately: the width would become negative and stops at 50, while
  // the height still grows by 10.
  EXPECT_EQ(DraggedGeometry(start, htBottomRight, QPoint(-400, 10), QSize(50, 50)), QRect(100, 100, 50, 210));
}

// ---------------------------------------------------------------- title

TEST_F(BaseDlgFrame, TitleFollowsTheActivation) {
  auto dialog = CreateForm<TFrameDlg>(nullptr);
  dialog->show();
  const TColor original = dialog->OrgTitleColor;
  // Starts and ends inactive, so both changes are seen whatever state show() left behind.
  for (const bool active : {false, true, false}) {
    QEvent event(active ? QEvent::WindowActivate : QEvent::WindowDeactivate);
    // Sent directly, so the result doesn't depend on whether the window system really activates
    // the dialog.
    QApplication::sendEvent(dialog.get(), &event);
    const TTitleLook look = TitleLookFor(active, original);
    EXPECT_EQ(dialog->TitleActive(), active);
    EXPECT_EQ(dialog->TitleBar()->FillAlpha(), active ? 255 : 120);
    EXPECT_EQ(dialog->TitleText()->palette().color(QPalette::WindowText), ToQColor(look.TextColor));
    EXPECT_EQ(dialog->CloseButton()->property("GlyphAlpha").toInt(), active ? 255 : 150);
  }
  // The inactive text is a middle grey and doesn't take on the dialog's own title colour.
  EXPECT_EQ(TitleLookFor(false, original).TextColor, 0x808080u);
}

TEST_F(BaseDlgFrame, TitleBarHoldsHelpAndCloseAtTheRight) {
  auto dialog = CreateForm<TFrameDlg>(nullptr);
  // Set before show(): without a help context the button would stay hidden and the title bar would
  // look different.
  dialog->HelpContext = 10310;
  dialog->show();
  const QRect close = dialog->CloseButton()->geometry(), help = dialog->HelpButton()->geometry();
  // QRect::right() is the last pixel inside the rectangle, hence the + 1 to compare it with a
  // width or with the neighbour's left edge.
  EXPECT_EQ(close.right() + 1, dialog->width());
  EXPECT_EQ(help.right() + 1, close.left());
  EXPECT_EQ(help.size(), QSize(26, 26));
  EXPECT_EQ(dialog->HelpButton()->toolTip(), "Hilfe zu dieser Funktion");
  EXPECT_EQ(dialog->HelpButton()->property("Tag").toInt(), 224);
  // isVisibleTo() asks whether the widget would show inside the dialog, so the answer doesn't
  // depend on the dialog being on screen.
  EXPECT_FALSE(dialog->findChild<QWidget*>("miView")->isVisibleTo(dialog.get()));
  EXPECT_FALSE(dialog->findChild<QWidget*>("btn_MinForm")->isVisibleTo(dialog.get()));
  EXPECT_EQ(dialog->TitleText()->text(), "Rahmen");
}

// ---------------------------------------------------------------- help

struct THelpCase {
  const char* Name;
  int Context;
  int Viewer;  // 0 fails, 1 shows, 2 throws
  bool FileThere;
  const char* Box;  // the text before the file's path, nullptr for no box
};

// The box names the help file, so the operator knows what to put where.
TEST_F(BaseDlgFrame, HelpButtonShowsHelpOrSaysWhyNot) {
  const THelpCase cases[] = {
      {"no help context", 0, 1, false, nullptr},
      {"help shown", 10310, 1, true, nullptr},
      {"help file missing", 10310, 0, false, "Die Hilfe-Datei fehlt:"},
      {"viewer failed on a missing file", 10310, 2, false, "Die Hilfe-Datei fehlt:"},
      {"no viewer for the file", 10310, 0, true, "Die Hilfe-Datei kann nicht angezeigt werden:"},
  };
  const TTempFolder folder;
  // AppHelpFile is global. The old path is kept and put back after the loop so that later tests
  // don't see the temporary folder.
  const std::string previousFile = std::exchange(AppHelpFile, folder.Path() + "stelvar3.pdf");
  for (const THelpCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The path is the same for every case, so a file written by the previous one has to go first.
    std::filesystem::remove(AppHelpFile);
    if (c.FileThere) WriteTestFile(AppHelpFile, "%PDF-1.4");
    Messages->Shown.clear();
    std::vector<int> asked;
    // The viewer holds references to asked and c, which live for one turn of the loop. It is
    // therefore replaced by the previous viewer before the turn ends.
    const THelpViewer previous = SetHelpViewer([&](const std::string&, int AContext) {
      // Noted before the throw, so a failing viewer counts as asked too.
      asked.push_back(AContext);
      if (c.Viewer == 2) throw std::runtime_error("kein Betrachter");
      return c.Viewer == 1;
    });
    auto dialog = CreateForm<TFrameDlg>(nullptr);
    dialog->HelpContext = c.Context;
    dialog->show();
    // Without a topic there is no help button to press.
    EXPECT_EQ(dialog->HelpButton()->isVisible(), c.Context > 0);
    // Even a viewer that throws must end in a message box, not in an exception leaving the click
    // handler.
    EXPECT_NO_THROW(QTest::mouseClick(dialog->HelpButton(), Qt::LeftButton));
    SetHelpViewer(previous);
    EXPECT_EQ(asked.size(), c.Context > 0 ? 1u : 0u);
    // Asserted because the first message is read by index below.
    ASSERT_EQ(Messages->Shown.size(), c.Box ? 1u : 0u);
    if (c.Box) {
      // The text has to match exactly: the reason, a line break and the full path.
      EXPECT_EQ(Messages->Shown[0].Text, std::string(c.Box) + "\n" + AppHelpFile);
    }
  }
  AppHelpFile = previousFile;
}

// ---------------------------------------------------------------- icon

struct TIconCase {
  const char* Name;
  // Locked means that the dialog has an icon of its own, which the owner's must not replace.
  bool OwnerHasIcon, OwnerIsMain, Locked;
  int Expected;
};

TEST_F(BaseDlgFrame, OwnerIconIsCopiedUnlessLockedOrMain) {
  // One case copies the icon; each of the others removes one condition for it. Index 0 stands for
  // "nothing was copied".
  const TIconCase cases[] = {
      {"owner with icon", true, false, false, mmResend},
      {"dialog given its own icon", true, false, true, 0},
      {"owner is the main window", true, true, false, 0},
      {"owner without icon", false, false, false, 0},
  };
  for (const TIconCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QWidget owner;
    if (c.OwnerHasIcon) {
      auto* icon = new TGWFormIcon(&owner);
      icon->SetImages(GWImageModul().List("imlMenuMain"));
      icon->SetImageIndex(mmResend);
    }
    // Has to happen before the dialog is created and shown, because that is where the owner is
    // compared with the main window.
    if (c.OwnerIsMain) SetMainForm(&owner);
    owner.show();
    auto dialog = CreateForm<TFrameDlg>(&owner);
    // Set between creation and show(), early enough for the lock to take effect.
    dialog->IsIconLocked = c.Locked;
    dialog->show();
    // Taken back at once: owner is a local variable, and the global pointer must not outlive it.
    SetMainForm(nullptr);
    EXPECT_EQ(dialog->Icon()->ImageIndex(), c.Expected);
  }
}

TEST_F(BaseDlgFrame, CopiedIconFitsTheDialogsScale) {
  QWidget owner;
  auto* icon = new TGWFormIcon(&owner);
  icon->SetImages(GWImageModul().List("imlMenuMain"));
  icon->SetImageIndex(mmLanguage);
  auto dialog = CreateForm<TFrameDlg>(&owner);
  // 144 is one and a half times 96. The scale is set by property and the copy called by hand, so
  // the test needs neither show() nor a real screen of that resolution.
  dialog->setProperty("PixelsPerInch", 144);
  dialog->CopyOwnerIcon();
  // The index is kept while the list changes, so the small and the large list have to hold their
  // images in the same order.
  EXPECT_EQ(dialog->Icon()->Images(), GWImageModul().List("imlMenuMainLarge"));
  EXPECT_EQ(dialog->Icon()->ImageIndex(), mmLanguage);
}

// ---------------------------------------------------------------- pixels per inch

TEST_F(BaseDlgFrame, DpiChangeRunsItsStepsAndRescales) {
  // Declared before the dialog, which keeps a pointer to it.
  std::vector<std::string> steps;
  auto dialog = CreateForm<TFrameDlg>(nullptr, &steps);
  dialog->show();
  // Drops whatever creation and show() recorded, leaving just the steps of the DPI change.
  steps.clear();
  const QSize before = dialog->size();
  dialog->MonitorDpiChanged(96, 144);
  EXPECT_EQ(steps, (std::vector<std::string>{"SaveOrgSizes", "BeginScaleDlg", "ScaleDlg 96 144",
                                              "AdjustLayout", "AfterAdjustLayout"}));
  EXPECT_EQ(dialog->PixelsPerInch(), 144);
  // 144 / 96 is 3 / 2, written in integers to avoid rounding a double.
  EXPECT_EQ(dialog->size(), QSize(before.width() * 3 / 2, before.height() * 3 / 2));
  // Left 10, top 10, width 100 and height 20 times 1.5: children are scaled along with the frame.
  EXPECT_EQ(dialog->Edit->geometry(), QRect(15, 15, 150, 30));
  EXPECT_EQ(dialog->TitleBar()->height(), 40);  // 27 times 1.5, halves to even
  EXPECT_EQ(dialog->CloseButton()->Images(), GWImageModul().List("imlNCButtonsLarge"));
  EXPECT_EQ(dialog->OkButton()->Images(), GWImageModul().List("imlDlgButtonsLarge"));
  // The glyph colour depends on the scale factor, so it has to be set again and not just kept.
  EXPECT_EQ(dialog->ButtonEdit->ButtonOptions().GlyphColor, EditGlyphColor(1.5));
  // The rule is back: a dialog that may not be resized keeps its new size.
  EXPECT_FALSE(dialog->AllowResize);
  EXPECT_EQ(dialog->minimumSize(), dialog->size());
  steps.clear();
  // The way back has to pick the small image lists and the normal glyph colour again, not keep the
  // large ones.
  dialog->MonitorDpiChanged(144, 96);
  EXPECT_EQ(steps.front(), "BeginScaleDlg");  // the designed sizes are taken once
  EXPECT_EQ(dialog->CloseButton()->Images(), GWImageModul().List("imlNCButtons"));
  EXPECT_EQ(dialog->ButtonEdit->ButtonOptions().GlyphColor, EditGlyphColor(1.0));
}

// Whichever step fails, the dialog paints again, keeps its resize rule and
// ends the change with AfterAdjustLayout; the failure goes on to the caller.
TEST_F(BaseDlgFrame, FailingScaleStepStillRestoresTheRule) {
  const std::pair<const char*, bool> cases[] = {{"designed sizes", true}, {"scale step", false}};
  // True makes SaveOrgSizes() throw, the first step; false makes ScaleDlg() throw, in the middle
  // of the change.
  for (const auto& [name, inSaveOrg] : cases) {
    SCOPED_TRACE(name);
    std::vector<std::string> steps;
    auto dialog = CreateForm<TFrameDlg>(nullptr, &steps);
    dialog->AllowResize = true;
    dialog->show();
    // The value at the moment of the change is what counts: the dialog was shown as resizable, but
    // false is what has to be found afterwards.
    dialog->AllowResize = false;
    dialog->ThrowInSaveOrg = inSaveOrg;
    dialog->ThrowInScale = !inSaveOrg;
    steps.clear();
    // 120 / 96 is a factor of 1.25. The exception has to reach the caller after the clean-up, not
    // be swallowed by it.
    EXPECT_THROW(dialog->MonitorDpiChanged(96, 120), std::runtime_error);
    EXPECT_FALSE(dialog->AllowResize);
    EXPECT_TRUE(dialog->updatesEnabled());
    // back() on an empty vector is undefined, so an empty list has to stop the test here.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back(), "AfterAdjustLayout");
  }
}

// ---------------------------------------------------------------- grid layouts

class GridLayouts : public BaseDlgFrame {
protected:
  // Runs after the members are constructed, so Env already exists when the configuration is
  // created.
  void SetUp() override {
    BaseDlgFrame::SetUp();
    AppCfg = TAppCfg::Create(false);
  }
  // Grid and model belong to AParent and go away with the dialog. The object name matters: it is
  // the section of the ini file that the layout is stored under.
  static QTableView* NewGrid(QWidget* AParent) {
    auto* model = new QStandardItemModel(2, 3, AParent);
    model->setHorizontalHeaderLabels({"Chip", "Zeit", "Code"});
    auto* grid = new QTableView(AParent);
    grid->setObjectName("GridView");
    grid->setModel(model);
    grid->horizontalHeader()->setSortIndicatorShown(true);
    for (int column = 0; column < 3; ++column) grid->horizontalHeader()->resizeSection(column, 60);
    return grid;
  }
  // Changes width, visibility, order and sorting, so that a property missing from the stored
  // layout shows up. resizeSection() and setSectionHidden() count columns as designed,
  // moveSection() by position: column 2 moves to the front and the order becomes 2, 0, 1.
  static void ChangeLayout(QTableView* AGrid) {
    QHeaderView* header = AGrid->horizontalHeader();
    header->resizeSection(0, 111);
    header->setSectionHidden(1, true);
    header->moveSection(2, 0);
    header->setSortIndicator(2, Qt::DescendingOrder);
  }
  // logicalIndex(0) asks which column stands at the first position. The width of column 1 isn't
  // compared because Qt reports 0 for a hidden section.
  static void ExpectChanged(QTableView* AGrid) {
    const QHeaderView* header = AGrid->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 111);
    EXPECT_TRUE(header->isSectionHidden(1));
    EXPECT_EQ(header->logicalIndex(0), 2);
    EXPECT_EQ(header->sortIndicatorSection(), 2);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
  }
  // Checks width, visibility and order; the sort indicator is not part of this comparison.
  static void ExpectDesigned(QTableView* AGrid) {
    const QHeaderView* header = AGrid->horizontalHeader();
    EXPECT_EQ(header->sectionSize(0), 60);
    EXPECT_FALSE(header->isSectionHidden(1));
    EXPECT_EQ(header->logicalIndex(0), 0);
  }
  cfgtest::TCfgTestEnv Env;
};

TEST_F(GridLayouts, StoredLayoutComesBackAndTheDesignedOneResetsIt) {
  {
    // This dialog dies with the block, so the second one can know the changed layout only from the
    // ini file.
    auto dialog = CreateForm<TFrameDlg>(nullptr);
    QTableView* grid = NewGrid(dialog->ClientArea());
    // Has to come before the restore, while the grid still has its designed layout; a later call
    // would record the user's layout as the designed one.
    dialog->StoreOrgGridLayouts(grid);
    dialog->RestoreGridLayouts(grid);  // nothing stored yet: the designed layout stays
    ExpectDesigned(grid);
    ChangeLayout(grid);
    dialog->StoreGridLayouts(grid);
  }
  auto dialog = CreateForm<TFrameDlg>(nullptr);
  QTableView* grid = NewGrid(dialog->ClientArea());
  dialog->StoreOrgGridLayouts(grid);
  dialog->RestoreGridLayouts(grid);
  ExpectChanged(grid);
  // Restores what StoreOrgGridLayouts() recorded from the fresh grid, although the user's layout
  // has been loaded in between.
  dialog->RestoreOrgGridLayouts(grid);
  ExpectDesigned(grid);
  TIniFile ini(dialog->GetDlgIniName());
  EXPECT_EQ(ini.ReadString("FrameDlg", "RelDate", ""), "20160101");
  // Grouping and alignment are never written.
  EXPECT_FALSE(ini.ValueExists("GridView", "Column0.AlignmentHorz"));
  // The counterpart to the check above: the section exists and holds the width, so the missing key
  // is no accident of a wrong section name.
  EXPECT_TRUE(ini.ValueExists("GridView", "Column0.Width"));
}

TEST_F(GridLayouts, LayoutOfAnOlderReleaseIsDroppedAndOverwritten) {
  {
    auto dialog = CreateForm<TFrameDlg>(nullptr);
    QTableView* grid = NewGrid(dialog->ClientArea());
    ChangeLayout(grid);
    // Stored under the default release date, because this dialog sets no other.
    dialog->StoreGridLayouts(grid);
  }
  auto dialog = CreateForm<TFrameDlg>(nullptr);
  // Must be set before the restore, which compares it with the date in the file. The two differ,
  // so the stored layout is dropped and the designed one stays.
  dialog->NewGridRelDate = "20260601";
  QTableView* grid = NewGrid(dialog->ClientArea());
  dialog->RestoreGridLayouts(grid);
  ExpectDesigned(grid);
  // The remembered date moves on to the new one although the layout was refused.
  EXPECT_EQ(dialog->OldGridRelDate, "20260601");
  // Writes the new date along with the layout, so the next dialog of this release will accept it.
  dialog->StoreGridLayouts(grid);
  EXPECT_EQ(TIniFile(dialog->GetDlgIniName()).ReadString("FrameDlg", "RelDate", ""), "20260601");
}

// ---------------------------------------------------------------- in-grid editor

TEST_F(BaseDlgFrame, RefusedEditorValueGetsItsSelectionBack) {
  auto dialog = CreateForm<TFrameDlg>(nullptr);
  QLineEdit* editor = dialog->Edit;
  editor->setText("12:3x:00");
  // Selects "3x", two characters from position 3.
  editor->setSelection(3, 2);
  dialog->TextEditorRestoreSelectionValidate(editor, true);
  editor->setCursorPosition(8);  // what handling the refusal did to it
  // The selection comes back only when pending events run. That way it is set after the refusal
  // has been handled, which would otherwise overwrite it.
  QApplication::processEvents();
  EXPECT_EQ(editor->selectionStart(), 3);
  EXPECT_EQ(editor->selectionLength(), 2);
  // An accepted value must not schedule a restore. setCursorPosition() removes the selection, and
  // after the events have run it has to stay gone.
  dialog->TextEditorRestoreSelectionValidate(editor, false);
  editor->setCursorPosition(8);
  QApplication::processEvents();
  EXPECT_FALSE(editor->hasSelectedText());
}

}  // namespace

}  // namespace base_dlg_frame_test
