// The start-punch classes window on a real competition in a fresh folder:
// which stage's column it shows (also after a layout reset), that a flag
// changed in the grid is in the class table at once, and that a flag that
// cannot be written leaves table and grid as they were.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QTableView>

#include "eventdata/QVWKDaten.h"
#include "eventdata/WKDatenAllg.h"
#include "eventdata/ui/EmitKatStartpunchDlg.h"
#include "platform/db/Fields.h"
#include "tests/eventdata/WKTestSupport.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/support/QtTestApp.h"

namespace emit_kat_startpunch_dlg_test {

namespace {

// Runs the start-punch classes window against a competition of two classes that is made on disk
// anew for each test. The fixture opens it as the program's competition; the tests then work the
// grid through its Qt model with the check-state role and read the flags back from the Kat table
// by their own helpers, so a change can be compared at both ends. SetUp has to register the
// competition before a window is created, and each test holds its window in a local, so the window
// is gone before TearDown releases the competition.
constexpr int kNr = 0;
constexpr int kKurz = 1;
constexpr int kLang = 2;

// Stages count from 1, so stage 1 lands on StartpunchColumn1 itself and stage 3 two columns
// further on. This relies on the flag columns lying side by side in stage order.
int StageColumn(int AStage) { return TQVEmitKatStartpunchForm::StartpunchColumn1 + AStage - 1; }

// The application comes first, so the scripted boxes of the base are the
// ones installed.
struct TQtAppFirst {
  TQtAppFirst() { EnsureQtTestApp("test_eventdata_ui"); }
};

// Bases are constructed in the order they are listed, which is what lets the struct above run
// ahead of TWKTest; swapping the two would undo it.
class EmitKatStartpunchDlgTest : private TQtAppFirst, public TWKTest {
protected:
  void SetUp() override {
    TWKTest::SetUp();
    WK = Folder.Path() + "Data/Lauf1";
    TQVWKDaten::CreateNeuenWK(WK, 1);
    // The classes go into the table before the competition is opened. Their order gives the grid
    // rows the tests use: row 0 is D21, row 1 is H21.
    AddKat(1, "D21", "Damen 21");
    AddKat(2, "H21", "Herren 21");
    Daten = TQVWKDaten::Create(WK);
    SetWKDaten(Daten.get());
  }
  void TearDown() override {
    // The program's pointer is cleared first, because it is a plain pointer to what Daten owns and
    // would otherwise dangle after the reset.
    SetWKDaten(nullptr);
    Daten.reset();
    TWKTest::TearDown();
  }

  std::unique_ptr<TVersoTable> KatTable() const { return Table(WK, "Kat"); }
  void AddKat(int ANr, const char* AKurz, const char* ALang) const {
    // The start flags are not given a value here; the tests count on them reading back as false.
    AppendRow(WK, "Kat", {{"KatNr", ANr}, {"KatKurz", std::string(AKurz)}, {"KatLang", std::string(ALang)}});
  }
  // The flag of each class at the stage, in table order.
  std::vector<bool> Flags(int AStage) const {
    return BoolColumn(WK, "Kat", "EmitStartpunchKat" + std::to_string(AStage));
  }
  std::vector<int> ShownColumns(const QTableView* AView) const {
    std::vector<int> shown;
    // Goes by model column, so the result is ascending and can be compared with a list written in
    // that order.
    for (int column = 0; column < AView->model()->columnCount(); ++column)
      if (!AView->isColumnHidden(column)) shown.push_back(column);
    return shown;
  }
  static bool Check(QTableView* AView, int ARow, int AColumn, bool AOn) {
    QAbstractItemModel* model = AView->model();
    // The model's own answer is passed on: false means that it refused the change, as for a column
    // without flags or a row held elsewhere.
    return model->setData(model->index(ARow, AColumn), AOn ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
  }
  static bool Checked(const QTableView* AView, int ARow, int AColumn) {
    const QAbstractItemModel* model = AView->model();
    // A cell without a check state gives an invalid variant, which toInt turns into 0, so it
    // counts as unchecked.
    return model->data(model->index(ARow, AColumn), Qt::CheckStateRole).toInt() == Qt::Checked;
  }

  rpttest::TReportTestEnv Env;
  std::string WK;
  std::unique_ptr<TQVWKDaten> Daten;
};

TEST_F(EmitKatStartpunchDlgTest, ShowsTheClassesWithOnlyTheStagesFlag) {
  // Stage 3 rather than 1, so that a window which showed the first flag column regardless of its
  // stage would fail.
  const TFormPtr<TQVEmitKatStartpunchForm> dialog = CreateForm<TQVEmitKatStartpunchForm>(nullptr, 3);
  dialog->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog->windowTitle(), "Kategorien, die den Start stempeln");
  EXPECT_EQ(dialog->HelpContext, 10210);
  EXPECT_TRUE(dialog->AllowResize);
  EXPECT_FALSE(dialog->CancelButton()->isVisibleTo(dialog.get()));
  const QTableView* view = dialog->tvKatDB;
  const std::vector<int> shown{kNr, kKurz, kLang, StageColumn(3)};
  EXPECT_EQ(ShownColumns(view), shown);
  ASSERT_EQ(view->model()->rowCount(), 2);
  EXPECT_EQ(view->model()->index(1, kNr).data().toString(), "2");
  EXPECT_EQ(view->model()->index(1, kKurz).data().toString(), "H21");
  EXPECT_EQ(view->model()->index(1, kLang).data().toString(), "Herren 21");
  EXPECT_EQ(view->model()->headerData(StageColumn(3), Qt::Horizontal).toString(), "Startstempel");
  EXPECT_FALSE(Checked(view, 0, StageColumn(3)));
  QDir().mkpath(STELVAR_GALLERY_DIR);
  EXPECT_TRUE(dialog->grab().save(QString(STELVAR_GALLERY_DIR) + "/emit-start-punch-classes.png"));
}

TEST_F(EmitKatStartpunchDlgTest, TheStagesColumnStaysTheOnlyOneAfterALayoutReset) {
  {
    // The inner scope matters: this window must be destroyed before the next is created, or its
    // layout would not be stored yet.
    const TFormPtr<TQVEmitKatStartpunchForm> dialog = CreateForm<TQVEmitKatStartpunchForm>(nullptr, 3);
    // The operator's own layout, stored when the window goes, shows stage 5 too.
    dialog->tvKatDB->setColumnHidden(StageColumn(5), false);
    dialog->tvKatDB->setColumnWidth(kLang, 333);
  }
  const TFormPtr<TQVEmitKatStartpunchForm> dialog = CreateForm<TQVEmitKatStartpunchForm>(nullptr, 3);
  const std::vector<int> shown{kNr, kKurz, kLang, StageColumn(3)};
  EXPECT_EQ(ShownColumns(dialog->tvKatDB), shown);
  EXPECT_EQ(dialog->tvKatDB->columnWidth(kLang), 333) << "the operator's layout came back";
  // Shown by hand so that the reset has a foreign stage column to hide again.
  dialog->tvKatDB->setColumnHidden(StageColumn(1), false);
  dialog->miRestoreGridClick();
  EXPECT_EQ(ShownColumns(dialog->tvKatDB), shown);
  EXPECT_NE(dialog->tvKatDB->columnWidth(kLang), 333) << "the designed layout is back";
}

TEST_F(EmitKatStartpunchDlgTest, AChangedFlagIsInTheTableAtOnceAndAfterTheCloseButton) {
  const TFormPtr<TQVEmitKatStartpunchForm> dialog = CreateForm<TQVEmitKatStartpunchForm>(nullptr, 2);
  dialog->show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(Check(dialog->tvKatDB, 1, StageColumn(2), true));
  EXPECT_EQ(Flags(2), (std::vector<bool>{false, true}));
  EXPECT_TRUE(Checked(dialog->tvKatDB, 1, StageColumn(2)));
  // These two changes turn the flags round from {false, true} to {true, false}, so the check after
  // closing cannot pass on the earlier state.
  ASSERT_TRUE(Check(dialog->tvKatDB, 0, StageColumn(2), true));
  ASSERT_TRUE(Check(dialog->tvKatDB, 1, StageColumn(2), false));
  dialog->btn_CloseFormClick();
  EXPECT_EQ(Flags(2), (std::vector<bool>{true, false}));
  EXPECT_EQ(Flags(1), (std::vector<bool>{false, false})) << "other stages untouched";
  EXPECT_TRUE(Boxes.Shown.empty());
  EXPECT_FALSE(Check(dialog->tvKatDB, 0, kKurz, true)) << "only the flags can be changed";
}

// Another user holds the row: the change is refused with the engine's
// message, and neither the table nor the grid pretends it was made.
TEST_F(EmitKatStartpunchDlgTest, AFlagThatCannotBeWrittenLeavesTableAndGridAsTheyWere) {
  const TFormPtr<TQVEmitKatStartpunchForm> dialog = CreateForm<TQVEmitKatStartpunchForm>(nullptr, 1);
  auto holder = KatTable();
  holder->Open();
  // After opening, the holder stands on the first row, the one the grid shows as row 0.
  holder->Edit();
  // The outcome is only noted here. The holder lets go of the row first, so that neither the skip
  // nor the later retry runs with it still held.
  const bool written = Check(dialog->tvKatDB, 0, StageColumn(1), true);
  holder->Cancel();
  holder->Close();
  if (written) GTEST_SKIP() << "the engine lets a second table object of this process edit a held row";
  EXPECT_FALSE(Checked(dialog->tvKatDB, 0, StageColumn(1)));
  EXPECT_EQ(Flags(1), (std::vector<bool>{false, false}));
  EXPECT_EQ(Boxes.Shown.size(), 1u);
  ASSERT_TRUE(Check(dialog->tvKatDB, 0, StageColumn(1), true)) << "the row is free again";
  EXPECT_EQ(Flags(1), (std::vector<bool>{true, false}));
}

}  // namespace

}  // namespace emit_kat_startpunch_dlg_test
