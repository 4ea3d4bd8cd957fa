// The report designer offscreen on a layout file in a private settings
// folder: what it shows, its changed state and the save question, editing
// with mouse and keyboard, saving (read back equal, printed where drawn),
// the series warnings, the printer margin with and without a printer, and
// opening it from a report window's layout item.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "controls/BaseDlg.h"
#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditVariants.h"
#include "controls/GWMenus.h"
#include "controls/GWEditControls.h"
#include "designers/GWFontDlg.h"
#include "designers/GWLayoutControls.h"
#include "designers/GWLayoutTextDlg.h"
#include "designers/GWReportEditor.h"
#include "designers/GWReportLineEditor.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "platform/guiapi/Printers.h"
#include "platform/rtl/Exceptions.h"
#include "reports/GWReportPrint.h"
#include "reports/GWReportWriter.h"
#include "reports/ui/BaseReport.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/support/QtTestApp.h"

namespace report_editor_test {

namespace {

// The number in the file name is the report id padded to nine digits. Both constants have to
// change together, or the writer looks for another file than the one the tests put there.
constexpr int kReportId = 5;
constexpr const char* kFile = "L000000005.gwrpt";

// A column holds its name, header text, type number, visible flag, position and width in tenths of
// a millimetre, and format. The order in the file differs from the order by position on purpose:
// Verein is stored last but at 501 belongs behind Zeit, and Vorne lies at -5. SerCol names type
// 12, the three Posten columns. Changing a number here shifts the expectations of many tests.
const std::string kLayout =
    "[General]\nVer=V120\nRelDate=20260101\nLayoutId=0\n"
    "[LayoutNames]\nL0=Standard\n[LayoutDates]\nL0=20260101\n"
    "[L0_Printer]\nDefaultFont=Arial,10,,1,clBlack,0\nName=\nOrientation=0\nDMPaper=9\nDMBin=7\nSP=0\n"
    "Copies=1\nLR=100\nOR=100\nRR=100\nUR=100\n"
    "[L0_PDF]\nOrientation=0\nSize=0\nSP=0\nLR=70\nOR=70\nRR=70\nUR=70\n"
    "[L0_Header]\nShowHeader=0\nName=Kopf\nSerCol=\n"
    "Column0=\"Kategorie\",\"\",15,1,0,600,0,\n"
    "[L0_Line1]\nShowHeader=1\nName=Ergebnis\nSerCol=12,\n"
    "Column0=\"Name\",\"\",2,1,0,500,0,\n"
    "Column1=\"Zeit\",\"Laufzeit\",23,1,500,200,0,\n"
    "Column2=\"Posten 1\",\"\",12,1,700,150,0,\n"
    "Column3=\"Posten 2\",\"\",12,1,850,150,0,\n"
    "Column4=\"Posten 3\",\"\",12,1,1000,150,0,\n"
    "Column5=\"Verein\",\"\",4,0,501,300,0,\n"
    "[L0_Line2]\nShowHeader=1\nName=Zwischenzeit\nSerCol=\n"
    "Column0=\"Vorne\",\"\",7,0,-5,80,0,\n"
    "Column1=\"Start\",\"\",8,1,0,120,0,\n"
    "Column2=\"Ziel\",\"\",9,1,120,100,0,\n"
    "Column3=\"Extra1\",\"\",10,0,130,90,0,\n"
    "Column4=\"Extra2\",\"\",11,0,140,90,0,\n";

// The dialog service passes a QDialog pointer as void, and a void pointer may only be cast back to
// the type it came from. The step through QDialog lets the compiler apply any offset between the
// base and the designer.
TGWReportEditorForm* AsDesigner(void* ADialog) {
  return static_cast<TGWReportEditorForm*>(static_cast<QDialog*>(ADialog));
}

// The application installs its own message and dialog services when it is
// made, so it must exist before the scripted ones replace them.
struct TQtAppFirst {
  TQtAppFirst() { EnsureQtTestApp("test_designers"); }
};

// Base classes are constructed before members, so deriving from TQtAppFirst makes the application
// exist before Messages and Dialogs below. A plain member would depend on its place in the list.
class ReportEditorTest : public ::testing::Test, private TQtAppFirst {
protected:
  // The file goes into the user folder before the writer reads it. The row written last supplies
  // the strips' sample texts; its fields follow the stored column order, so OLV for Verein comes
  // last.
  void SetUp() override {
    Env.WriteUser(kFile, kLayout);
    Writer.SetReportId(kReportId);
    ASSERT_TRUE(Writer.ReadFromFile("", -1, false)) << Writer.DamageText;
    Writer.WriteList(1, "Meier\t31:02\t1:01\t2:02\t3:03\tOLV\t", 1);
  }
  // The designer goes first, while the writer and the scripted services still exist. Zoom and
  // FixedColWidth are shared by the whole process, and the density test leaves them changed for
  // whoever runs next.
  void TearDown() override {
    Designer.reset();
    ResetLayoutZoom(nullptr);
    FixedColWidth = 20;
  }

  // The density must be set before SetLayoutZoom, which reads it from the form; a factor of 1 then
  // gives 4 pixels per millimetre. FormShow is called by hand because the window stays hidden
  // unless a test uses ShowActive. The designer works on the fixture's Writer, so changes made to
  // the writer before this call appear in the strips.
  TGWReportEditorForm& Open() {
    Designer = TGWReportEditorForm::Create(nullptr, Writer);
    Designer->setProperty("PixelsPerInch", 96);
    SetLayoutZoom(Designer.get(), 1);
    Designer->resize(1000, 600);
    Designer->FormShow();
    return *Designer;
  }
  // Focus and key handling need a visible, active window, and the pending events have to run
  // before a test sends input.
  void ShowActive() {
    Designer->show();
    QApplication::setActiveWindow(Designer.get());
    QApplication::processEvents();
  }
  TGWReportLineColumnGrid& Grid(int ALine) { return *Designer->Line(ALine)->ReportLine; }
  // Column 0 is the fixed one and is skipped. Row 0 of a strip holds the column names, row 1 the
  // header texts and row 2 the sample data.
  std::vector<std::string> Names(int ALine) {
    std::vector<std::string> names;
    for (int col = 1; col < Grid(ALine).ColCount(); ++col) names.push_back(Grid(ALine).Cell(col, 0));
    return names;
  }
  // Comparing the text a column writes to the layout file covers all its stored properties at
  // once, not just name and position.
  static std::vector<std::string> Columns(const TRptLabelListe& AList) {
    std::vector<std::string> columns;
    for (int i = 0; i < AList.Count(); ++i) columns.push_back(AList.Label(i).WriteToIniString());
    return columns;
  }
  std::vector<std::string> BoxTexts() const {
    std::vector<std::string> texts;
    for (const TMsgBoxRequest& box : Messages.Shown) texts.push_back(box.Text);
    return texts;
  }
  // Drags the right edge of a grid column by ADelta pixels.
  void DragEdge(int ALine, int ACol, int ADelta) {
    // The column's width leaves out the pixel of the grid line, so left plus width hits the line
    // itself, the place where a press starts resizing. The press is made in row 1 because a drag
    // in row 0 moves the column.
    TGWReportLineColumnGrid& grid = Grid(ALine);
    grid.setFocus();
    const QRect cell = grid.CellRect(ACol, 1);
    const QPoint edge(cell.left() + grid.ColWidth(ACol), cell.center().y());
    QTest::mousePress(&grid, Qt::LeftButton, {}, edge);
    QTest::mouseMove(&grid, edge + QPoint(ADelta, 0));
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, edge + QPoint(ADelta, 0));
  }
  // Both ends are the centres of name cells in row 0. Columns count from 1 and the moved one ends
  // up at ATo, the others closing up.
  void DragColumn(int ALine, int AFrom, int ATo) {
    TGWReportLineColumnGrid& grid = Grid(ALine);
    grid.setFocus();
    QTest::mousePress(&grid, Qt::LeftButton, {}, grid.CellRect(AFrom, 0).center());
    QTest::mouseMove(&grid, grid.CellRect(ATo, 0).center());
    QTest::mouseRelease(&grid, Qt::LeftButton, {}, grid.CellRect(ATo, 0).center());
  }

  // Members are destroyed in reverse order: the designer refers to the writer and is declared
  // last, and the settings folder outlives them all.
  rpttest::TReportTestEnv Env;
  TScriptedMessageService Messages;
  TScriptedDialogService Dialogs;
  TGWReportWriter Writer;
  TFormPtr<TGWReportEditorForm> Designer;
};

// By position Verein at 501 comes between Zeit at 500 and the first Posten at 700, although the
// file lists it last; Vorne at -5 leads its line. The third line has no definition and so no
// strip.
TEST_F(ReportEditorTest, OpensWithAStripPerDefinitionInPositionOrderAndUnchanged) {
  Open();
  ASSERT_NE(Designer->HeaderLine, nullptr);
  ASSERT_NE(Designer->Line(1), nullptr);
  ASSERT_NE(Designer->Line(2), nullptr);
  EXPECT_EQ(Designer->Line(3), nullptr);
  EXPECT_EQ(Names(1), (std::vector<std::string>{"Name", "Zeit", "Verein", "Posten1", "Posten2", "Posten3"}));
  EXPECT_EQ(Names(2), (std::vector<std::string>{"Vorne", "Start", "Ziel", "Extra1", "Extra2"}));
  // The samples come from the report's first row of the line, by column.
  EXPECT_EQ(Grid(1).Cell(1, 2), "Meier");
  // OLV is the sixth field of the row but appears in the third grid column: the sample follows the
  // column's stored place, not its place on the screen.
  EXPECT_EQ(Grid(1).Cell(3, 2), "OLV");
  EXPECT_EQ(Grid(1).Cell(2, 1), "Laufzeit");
  // No key of the table reaches the screen, in the native language neither.
  EXPECT_EQ(Designer->Line(1)->Caption(), "Zeile 1: Ergebnis");
  EXPECT_EQ(Designer->HeaderLine->Caption(), "Kopf: Kopf");
  EXPECT_EQ(Designer->fld_LayoutName->text(), "Standard");
  EXPECT_FALSE(Designer->Geaendert());
  EXPECT_FALSE(Designer->miPost->isEnabled());
  EXPECT_FALSE(Designer->miCancel->isEnabled());
  // The strips lie under each other: header, line 1, line 2.
  EXPECT_LT(Designer->HeaderLine->y(), Designer->Line(1)->y());
  // Strips touch without a gap, so the height of one line decides where the next one starts.
  EXPECT_EQ(Designer->Line(1)->y() + Designer->Line(1)->height(), Designer->Line(2)->y());
}

// The list is emptied before opening, since the strips are built from the writer when the designer
// opens.
TEST_F(ReportEditorTest, DefinitionWithoutColumnsGetsNoStrip) {
  Writer.HeaderLabelListe.Clear();
  Open();
  EXPECT_EQ(Designer->HeaderLine, nullptr);
  EXPECT_NE(Designer->Line(1), nullptr);
}

// In numbers the marker lies at 800 + 20 - 40 - 40 + 1 = 741. The margins are the LR and RR values
// of the printer section, 100 tenths or 40 pixels each.
TEST_F(ReportEditorTest, WithoutPrinterTheMarkerStandsForTwoHundredMillimetres) {
  SetPrinter(nullptr);
  Open();
  EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Drucker nicht gefunden"}));
  // 200 mm at 4 pixels, behind the fixed column, less 10 mm margin each side.
  EXPECT_EQ(Designer->MarginLeft(), 800 + FixedColWidth - 40 - 40 + 1);
  EXPECT_GE(Designer->pnSize->width(), 800 - 80 + 10);
}

// The printer has to exist with a default before Open, where the marker is first worked out. Half
// of each margin is already covered by the unprintable border, so 20 instead of 40 pixels go off
// each side and the marker moves from 741 to 781.
TEST_F(ReportEditorTest, PrinterMetricsSetTheMarkerBesideTheUnprintableBorder) {
  TFakePrinter printer;
  printer.Names = {"Laser"};
  printer.DefaultIndex = 0;
  Open();
  EXPECT_TRUE(Messages.Shown.empty());
  // A4 at 600 dpi with a 5 mm border: 10 mm margins leave 5 mm each side.
  EXPECT_EQ(Designer->MarginLeft(), 800 + FixedColWidth - 20 - 20 + 1);
}

// Two kinds of edit, the name and the column order, are undone by one cancel, because it rereads
// the stored layout instead of reversing steps.
TEST_F(ReportEditorTest, EditingMarksChangedAndCancelReloadsTheFile) {
  Open();
  ShowActive();
  QTest::keyClicks(Designer->fld_LayoutName, " neu");
  EXPECT_TRUE(Designer->Geaendert());
  EXPECT_TRUE(Designer->miPost->isEnabled());
  EXPECT_EQ(Designer->stf_Geaendert->Caption(), "Geaendert");
  DragColumn(1, 1, 2);
  EXPECT_EQ(Names(1)[1], "Name");
  Designer->miCancelClick();
  EXPECT_FALSE(Designer->Geaendert());
  EXPECT_EQ(Names(1)[0], "Name");
  EXPECT_EQ(Designer->fld_LayoutName->text(), "Standard");
}

// Escape in the name field brings the stored name back, and with it the
// layout's unchanged state: nothing to save, no question at the close. A
// change made beside the name stays a change.
TEST_F(ReportEditorTest, EscapeInTheNameFieldLeavesNothingChanged) {
  for (const bool otherChange : {false, true}) {
    SCOPED_TRACE(otherChange ? "a column moved before" : "the name alone");
    Open();
    ShowActive();
    if (otherChange) DragColumn(1, 1, 2);
    Designer->fld_LayoutName->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    // Entering a line edit by Tab selects its text, and typing would replace it. End drops the
    // selection and puts the cursor behind the stored name.
    QTest::keyClick(Designer->fld_LayoutName, Qt::Key_End);
    QTest::keyClicks(Designer->fld_LayoutName, " neu");
    ASSERT_TRUE(Designer->Geaendert());
    QTest::keyClick(Designer->fld_LayoutName, Qt::Key_Escape);
    EXPECT_EQ(Designer->fld_LayoutName->text(), "Standard");
    EXPECT_EQ(Designer->Geaendert(), otherChange);
    EXPECT_EQ(Designer->miPost->isEnabled(), otherChange);
    EXPECT_EQ(Designer->miCancel->isEnabled(), otherChange);
    EXPECT_EQ(Designer->stf_Geaendert->Caption(), otherChange ? "Geaendert" : "");
    // Opening may already have reported a missing printer. Clearing the list leaves only the
    // question asked at the close to be counted.
    Messages.Shown.clear();
    // Answering No lets the window close without saving, so the second pass starts from the same
    // file and writer as the first.
    Messages.Answers = {mrNo};
    Designer->close();
    EXPECT_EQ(Messages.Shown.size(), otherChange ? 1u : 0u) << ::testing::PrintToString(BoxTexts());
    // The old designer must be gone before the loop opens the next one on the same writer.
    Designer.reset();
  }
}

TEST_F(ReportEditorTest, SavedLayoutReadsBackEqualAndPrintsWhereItWasDrawn) {
  Open();
  ShowActive();
  // With the grid line the column becomes 199 + 40 + 1 = 240 pixels, which at 4 per millimetre is
  // 60 mm, the 600 tenths expected below.
  DragEdge(1, 1, 40);       // Name: 199 + 40 pixels
  DragColumn(1, 2, 6);      // Zeit behind the series
  Designer->fld_LayoutName->selectAll();
  QTest::keyClicks(Designer->fld_LayoutName, "Mein Layout");
  ASSERT_TRUE(Designer->Geaendert());
  Designer->miPostClick();
  EXPECT_FALSE(Designer->Geaendert());
  EXPECT_TRUE(Messages.Shown.size() <= 1u);  // at most the missing printer

  // A second writer reads the file from disk, so the comparison does not rest on what the designer
  // left in the first writer's memory.
  TGWReportWriter reread;
  reread.SetReportId(kReportId);
  ASSERT_TRUE(reread.ReadFromFile("", 0, false)) << reread.DamageText;
  EXPECT_EQ(reread.aktLayoutName, "Mein Layout");
  // Compares both lines in full, which also shows that saving brings the designer's writer to the
  // same state as the file.
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(Columns(reread.RptLine(i)), Columns(Writer.RptLine(i))) << i;
  EXPECT_EQ(Columns(reread.HeaderLabelListe), Columns(Writer.HeaderLabelListe));

  const TRptLabelListe& line = reread.RptLine(1);
  ASSERT_EQ(line.Count(), 6);
  EXPECT_EQ(line.Label(0).GetDescription(), "Name");
  EXPECT_EQ(line.Label(0).Breite, 600);
  EXPECT_EQ(line.Label(5).GetDescription(), "Zeit");
  EXPECT_EQ(line.Label(5).LabelText, "Laufzeit");
  // Each visible column lies where the strip drew it, to within a pixel.
  TGWReportLineColumnGrid& grid = Grid(1);
  for (int col = 1; col < grid.ColCount(); ++col) {
    // Grid columns count from 1 behind the fixed one, labels from 0.
    const TRptLabel& label = line.Label(col - 1);
    if (!label.ShowField) continue;
    // Pixels from the first column become tenths of a millimetre: 240 pixels * 10 / 4 = 600. One
    // pixel is 2.5 tenths, so the tolerance, an integer division, is 2.
    const int drawnTenths = (grid.ColLeft(col) - grid.ColLeft(1)) * 10 / PixelsPerMM;
    EXPECT_NEAR(label.XPos, drawnTenths, 10 / PixelsPerMM) << label.GetDescription();
  }

  // The report engine prints every column at its saved position.
  TFakePrinter printer;
  printer.Names = {"Laser"};
  printer.SetPrinterIndex(0);
  // The fields follow the new column order, with the time behind the series. A row in the old
  // order would print its values under the wrong columns.
  reread.WriteList(1, "Meier\tOLV\t1:01\t2:02\t3:03\t31:02\t", 1);
  TGWReportPrint print(reread, "", "", "", false);
  print.Print();
  ASSERT_EQ(printer.Jobs.size(), 1u);
  const char* texts[] = {"Meier", "OLV", "1:01", "2:02", "3:03", "31:02"};
  for (int i = 0; i < line.Count(); ++i) {
    const TCanvasOp* op = printer.Jobs[0]->FindText(texts[i]);
    // Verein is hidden: its field still takes its place in the row, but its text must not reach
    // the page. The other texts are expected at the left margin plus their saved position.
    if (!line.Label(i).ShowField) {
      EXPECT_EQ(op, nullptr) << texts[i];
      continue;
    }
    ASSERT_NE(op, nullptr) << texts[i];
    EXPECT_EQ(op->X, print.prLRand + line.Label(i).XPos) << texts[i];
  }
}

// Saving gives hidden columns new positions, counted on from the visible column before them, so
// that sorting by position on the next load keeps them beside that neighbour. Cancel then reloads
// the saved file, which makes the new order visible in the strip.
TEST_F(ReportEditorTest, HiddenColumnsAreSavedBehindTheColumnBeforeThem) {
  Open();
  Designer->fld_LayoutName->setText("Standard 2");
  Designer->miPostClick();
  const TRptLabelListe& line = Writer.RptLine(2);
  std::vector<std::pair<std::string, int>> positions;
  for (int i = 0; i < line.Count(); ++i) positions.emplace_back(line.Label(i).GetDescription(), line.Label(i).XPos);
  // The hidden column in front lies 1 behind 0 and comes after the first
  // visible column on the next load; two hidden ones after 120 get 121, 122.
  EXPECT_EQ(positions, (std::vector<std::pair<std::string, int>>{
                           {"Vorne", 1}, {"Start", 0}, {"Ziel", 120}, {"Extra1", 121}, {"Extra2", 122}}));
  Designer->miCancelClick();
  EXPECT_EQ(Names(2), (std::vector<std::string>{"Start", "Vorne", "Ziel", "Extra1", "Extra2"}));
}

// The header line has ShowHeader=0, so its header text is not edited there. Saving must pass the
// stored text through instead of writing an empty one.
TEST_F(ReportEditorTest, LineWithoutHeadersKeepsItsStoredHeaderText) {
  Writer.HeaderLabelListe.Label(0).LabelText = "Klasse";
  Open();
  Designer->fld_LayoutName->setText("Standard 2");
  Designer->miPostClick();
  EXPECT_EQ(Writer.HeaderLabelListe.Label(0).LabelText, "Klasse");
}

TEST_F(ReportEditorTest, SavingAnUntouchedLayoutKeepsEveryColumnAsItWas) {
  // Line 2 is left out: its hidden columns move behind their neighbours,
  // which HiddenColumnsAreSavedBehindTheColumnBeforeThem checks.
  std::vector<std::string> before = Columns(Writer.RptLine(1));
  // Taken before opening, since the save rewrites the lists in the writer.
  const std::vector<std::string> header = Columns(Writer.HeaderLabelListe);
  Open();
  Designer->fld_LayoutName->setText("Standard");
  Designer->miPostClick();
  // The columns come back in position order, otherwise unchanged, the
  // series columns' default headers included.
  std::vector<std::string> after = Columns(Writer.RptLine(1));
  // Sorting removes the difference in order, as Verein moves from last to third. Its position
  // stays equal too: one behind Zeit at 500 is 501, the value it already had.
  std::sort(after.begin(), after.end());
  std::sort(before.begin(), before.end());
  EXPECT_EQ(after, before);
  EXPECT_EQ(Columns(Writer.HeaderLabelListe), header);
}

// A name of blanks counts as empty. The save reports it and then leaves through EAbort before
// anything is written, so the file stays as it was and the layout stays changed.
TEST_F(ReportEditorTest, EmptyNameStopsTheSaveWithItsMessage) {
  Open();
  const std::string before = Env.ReadUser(kFile);
  Designer->fld_LayoutName->setText("  ");
  EXPECT_THROW(Designer->miPostClick(), EAbort);
  EXPECT_EQ(BoxTexts().back(), "Bitte geben Sie eine Bezeichnung ein!");
  EXPECT_TRUE(Designer->Geaendert());
  EXPECT_EQ(Env.ReadUser(kFile), before);
}

// A layout file that cannot be written must not leave the window looking
// saved: closing would then drop the changes without asking.
TEST_F(ReportEditorTest, FailedSaveKeepsTheChanges) {
  Open();
  Designer->fld_LayoutName->setText("Standard 2");
  ASSERT_TRUE(Designer->Geaendert());
  const QString file = QString::fromStdString(Env.ReportVerz() + kFile);
  // The file has to go first, as a folder cannot be created under a name that is taken. With the
  // folder there the writer's attempt to write the file fails on any account, which removing write
  // permission would not ensure.
  ASSERT_TRUE(QFile::remove(file));
  ASSERT_TRUE(QDir().mkdir(file)) << "a folder in the file's place makes the write fail";
  EXPECT_THROW(Designer->miPostClick(), EAbort);
  ASSERT_FALSE(BoxTexts().empty());
  EXPECT_NE(BoxTexts().back().find("Die Layoutdatei konnte nicht gespeichert werden:"), std::string::npos);
  EXPECT_TRUE(Designer->Geaendert());
  EXPECT_TRUE(Designer->miPost->isEnabled());
}

// Hiding one column of a series is allowed, but the save asks about it. No has to stop the save
// before the file is touched and keep the change pending; Yes saves the same state.
TEST_F(ReportEditorTest, SeriesWarningsAskAndNoStopsTheSave) {
  Open();
  const std::string before = Env.ReadUser(kFile);
  Designer->ShowColumnsMenu(Designer->Line(1));
  // List items count from 0 and follow the strip's order, so item 4 is grid column 5.
  QListWidgetItem* item = Designer->fld_ReportLineColumns->item(4);
  ASSERT_EQ(item->text().toStdString(), "Posten2");
  item->setCheckState(Qt::Unchecked);
  // The handler is called directly after the tick is set. A hidden column gets width -1, which
  // together with the pixel of its grid line takes up no room.
  Designer->fld_ReportLineColumnsCheckClick(4);
  EXPECT_EQ(Grid(1).ColWidth(5), -1);
  EXPECT_TRUE(Designer->Geaendert());
  Messages.Answers = {mrNo};
  EXPECT_THROW(Designer->miPostClick(), EAbort);
  ASSERT_FALSE(Messages.Shown.empty());
  EXPECT_EQ(Messages.Shown.back().Caption, "Warnung");
  EXPECT_EQ(Messages.Shown.back().Typ, mdtFrageNein);
  EXPECT_NE(Messages.Shown.back().Text.find("Diese Spalte sollte nicht versteckt werden: Posten2"), std::string::npos);
  EXPECT_EQ(Env.ReadUser(kFile), before);
  EXPECT_TRUE(Designer->Geaendert());
  // Nothing else is altered between the two attempts, so the answer alone decides whether the file
  // is written.
  Messages.Answers = {mrYes};
  Designer->miPostClick();
  EXPECT_FALSE(Designer->Geaendert());
  EXPECT_NE(Env.ReadUser(kFile), before);
}

// Dropping item 4 on 3 puts Posten2 before Posten1. The check looks only for the start of the
// column name, since either of the two could be called out of order.
TEST_F(ReportEditorTest, SeriesOutOfOrderIsAskedAbout) {
  Open();
  Designer->ShowColumnsMenu(Designer->Line(1));
  Designer->DropColumnsListItem(4, 3);
  EXPECT_EQ(Names(1)[3], "Posten2");
  Messages.Answers = {mrNo};
  EXPECT_THROW(Designer->miPostClick(), EAbort);
  ASSERT_FALSE(Messages.Shown.empty());
  EXPECT_NE(Messages.Shown.back().Text.find("Diese Spalte ist aus der Reihe: Posten"), std::string::npos);
}

TEST_F(ReportEditorTest, ColumnsListDragMovesTheColumn) {
  Open();
  ShowActive();
  Designer->ShowColumnsMenu(Designer->Line(1));
  TGWAdvancedListbox* list = Designer->fld_ReportLineColumns;
  ASSERT_TRUE(Designer->smReportLineColumns->isVisible());
  QWidget* viewport = list->viewport();
  const QPoint from = list->visualItemRect(list->item(0)).center();
  const QPoint to = list->visualItemRect(list->item(2)).center();
  QTest::mousePress(viewport, Qt::LeftButton, {}, from);
  // The move is built by hand so that it carries the left button as held down, which is what makes
  // it a drag. sendEvent delivers it at once, and the hint can be checked before the button is
  // released.
  QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  EXPECT_TRUE(Designer->ColDragHint->isVisible());
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
  // The dragged item takes the place it is dropped on: Name goes from 0 to 2, and Zeit and Verein
  // close up. List and strip must show the same order afterwards.
  EXPECT_EQ(Names(1), (std::vector<std::string>{"Zeit", "Verein", "Name", "Posten1", "Posten2", "Posten3"}));
  EXPECT_EQ(list->item(2)->text().toStdString(), "Name");
  EXPECT_FALSE(Designer->ColDragHint->isVisible());
  EXPECT_TRUE(Designer->Geaendert());
}

// Opening the menu fills in the check marks for the clicked column, and this must not count as an
// edit. The state is checked both ways: still unchanged at the first right click, still changed
// after the one on the header strip.
TEST_F(ReportEditorTest, LayoutMenuFollowsTheClickedColumnAndKeepsTheChangedState) {
  Open();
  ShowActive();
  TGWReportLineColumnGrid& grid = Grid(1);
  grid.setFocus();
  QTest::mouseClick(&grid, Qt::RightButton, {}, grid.CellRect(4, 1).center());
  EXPECT_TRUE(Designer->smReportLine->isVisible());
  EXPECT_TRUE(Designer->miCloneColumns->isEnabled());
  EXPECT_TRUE(Designer->miText->isEnabled());
  EXPECT_FALSE(Designer->miAdjustColWidths->isEnabled());
  EXPECT_TRUE(Designer->midtLeft->isChecked());
  EXPECT_FALSE(Designer->Geaendert());
  // One handler serves the alignment items and tells them apart by the item passed in; the
  // right-hand one sets format 2 on the column selected by the click.
  Designer->midtLeftClick(Designer->midtRight);
  EXPECT_EQ(grid.Def(4).Format, 2);
  EXPECT_TRUE(Designer->Geaendert());
  Designer->DoHideSubMenus();
  // The header line prints no headers: no text commands there.
  TGWReportLineColumnGrid& header = Grid(0);
  header.setFocus();
  QTest::mouseClick(&header, Qt::RightButton, {}, header.CellRect(1, 1).center());
  EXPECT_FALSE(Designer->miText->isEnabled());
  EXPECT_FALSE(Designer->miSetStandardText->isEnabled());
  EXPECT_TRUE(Designer->Geaendert());
  // A right click in the fixed column opens nothing.
  Designer->DoHideSubMenus();
  QTest::mouseClick(&grid, Qt::RightButton, {}, grid.CellRect(0, 1).center());
  EXPECT_FALSE(Designer->smReportLine->isVisible());
}

// The right click selects the column the command works on. The step queued before the command
// stands in for the user and runs while the dialog is open; its return value is the dialog's
// result.
TEST_F(ReportEditorTest, TextCommandTakesTheDialogsText) {
  Open();
  ShowActive();
  TGWReportLineColumnGrid& grid = Grid(1);
  grid.setFocus();
  QTest::mouseClick(&grid, Qt::RightButton, {}, grid.CellRect(1, 1).center());
  Dialogs.Steps.push_back([](void* ADialog) {
    auto* dialog = static_cast<TGWLayoutTextForm*>(static_cast<QDialog*>(ADialog));
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Name");
    dialog->fld_FixedText->setText("Laeufer");
    dialog->btn_OKClick();
    return dialog->ModalResult();
  });
  Designer->miTextClick();
  // Row 1 holds the header text. Leaving the dialog with OK both sets it and marks the layout as
  // changed.
  EXPECT_EQ(grid.Cell(1, 1), "Laeufer");
  EXPECT_TRUE(Designer->Geaendert());
}

TEST_F(ReportEditorTest, DefaultFontGoesToEveryStrip) {
  Open();
  const int before = Designer->Line(1)->height();
  Dialogs.Steps.push_back([](void* ADialog) {
    auto* dialog = static_cast<TGWFontForm*>(static_cast<QDialog*>(ADialog));
    TFont big = dialog->GetFont();
    big.SetSize(16);
    dialog->SetFont(big);
    return mrOk;
  });
  // The new font makes the strips taller, so the panel around them has to grow to the sum of their
  // heights. Index 0 in the checks is the header strip.
  Designer->miSelectDefaultFontClick();
  for (int i = 0; i <= 2; ++i) EXPECT_EQ(Designer->Line(i)->GetDefaultFont().Size(), 16) << i;
  EXPECT_GT(Designer->Line(1)->height(), before);
  EXPECT_EQ(Designer->pnDruckerRand->height(),
            Designer->Line(0)->height() + Designer->Line(1)->height() + Designer->Line(2)->height());
  EXPECT_TRUE(Designer->Geaendert());
  // Until now the font was checked in the strips; saving is what must carry it into the writer.
  Designer->miPostClick();
  EXPECT_EQ(Writer.DefaultFont->Size(), 16);
}

TEST_F(ReportEditorTest, PrinterCommandShowsThePrintDialogAndMovesTheMarker) {
  TFakePrinter printer;
  printer.Names = {"Laser"};
  printer.DefaultIndex = 0;
  Open();
  // The step captures this by reference and runs inside the command below, so the variable has to
  // outlive that call.
  std::string title;
  Dialogs.Steps.push_back([&title](void* ADialog) {
    title = static_cast<QDialog*>(ADialog)->windowTitle().toStdString();
    return mrOk;
  });
  Designer->miDruckerClick();
  EXPECT_EQ(title, "Drucker-Einstellungen aendern");
  EXPECT_TRUE(Designer->Geaendert());
  Dialogs.Steps.push_back([](void*) { return mrCancel; });
  // Confirming the dialog marked the layout as changed. Clearing the mark first is what lets the
  // second run show that cancelling does not set it.
  Designer->SetGeaendert(false);
  Designer->miDruckerClick();
  EXPECT_FALSE(Designer->Geaendert());
}

TEST_F(ReportEditorTest, PictureCommandNeedsAnEditorAndTakesItsChangedState) {
  // The opener is shared by the process. Setting it returns the former one, which is kept and put
  // back at the end.
  const TReportPictureEditorOpener previous = SetReportPictureEditorOpener(nullptr);
  Open();
  EXPECT_FALSE(Designer->miReportGrafik->isEnabled());
  bool changes = false;
  int opened = 0;
  SetReportPictureEditorOpener([&](QWidget*, TGWReportWriter& AWriter, QAbstractButton*) {
    EXPECT_EQ(&AWriter, &Writer);
    ++opened;
    return changes;
  });
  // The opener is installed after the window was opened, so the menu state has to be worked out
  // again before the item becomes available.
  Designer->UpdateMenus();
  EXPECT_TRUE(Designer->miReportGrafik->isEnabled());
  // The editor's return value says whether it changed anything. False must leave the layout
  // unchanged, so the order false, then true matters: after a true the first check could not be
  // made.
  Designer->miReportGrafikClick();
  EXPECT_FALSE(Designer->Geaendert());
  changes = true;
  Designer->miReportGrafikClick();
  EXPECT_TRUE(Designer->Geaendert());
  EXPECT_EQ(opened, 2);
  // The opener above captures local variables by reference and must not stay installed once this
  // test returns.
  SetReportPictureEditorOpener(previous);
}

TEST_F(ReportEditorTest, PageWidthScalesTheLineUpToTheMarker) {
  SetPrinter(nullptr);
  Open();
  // Page width works on the active line, which a click would normally choose; here it is set by
  // hand because the window is not shown.
  Designer->ActiveLine = Designer->Line(1);
  Designer->miSeitenBreiteClick();
  // Each visible column rounds on its own, so the line ends within half a
  // pixel per column of the mark.
  EXPECT_NEAR(Designer->Line(1)->GetLineWidth(), Designer->MarginLeft() - 2, 3);
  // The visible columns start at 1150 tenths, about 460 pixels, and the target is 741 - 2 = 739,
  // so the line has really grown. With five visible columns the rounding adds up to 2.5 pixels at
  // most, hence the tolerance of 3.
  EXPECT_GT(Designer->Line(1)->GetLineWidth(), 700);
  EXPECT_TRUE(Designer->Geaendert());
}

TEST_F(ReportEditorTest, ClosingAsksAndNoLeavesWriterAndFileAlone) {
  Open();
  const std::string before = Env.ReadUser(kFile);
  const std::vector<std::string> columns = Columns(Writer.RptLine(1));
  Designer->midtLeftClick(Designer->midtRight);  // nothing selected: no change
  Designer->fld_LayoutName->setText("Anders");
  Messages.Answers = {mrNo};
  // No lets the window close without saving. Edits stay in the designer until a save, so the
  // writer still holds the old columns and the old name.
  EXPECT_TRUE(Designer->FormCloseQuery());
  EXPECT_EQ(Messages.Shown.back().Text, "Aenderungen speichern?");
  EXPECT_EQ(Messages.Shown.back().Typ, mdtFrage);
  EXPECT_EQ(Env.ReadUser(kFile), before);
  EXPECT_EQ(Columns(Writer.RptLine(1)), columns);
  EXPECT_EQ(Writer.aktLayoutName, "Standard");
}

TEST_F(ReportEditorTest, ClosingWithYesSaves) {
  Open();
  Designer->fld_LayoutName->setText("Anders");
  Messages.Answers = {mrYes};
  EXPECT_TRUE(Designer->FormCloseQuery());
  EXPECT_EQ(Writer.aktLayoutName, "Anders");
  EXPECT_NE(Env.ReadUser(kFile).find("L0=Anders"), std::string::npos);
}

// The failed save raises EAbort, as the test for the empty name shows, but the close query must
// turn that into a refusal and not let it escape. Otherwise the window would close and lose the
// changes.
TEST_F(ReportEditorTest, ClosingWithYesButAFailedSaveKeepsTheWindowOpen) {
  Open();
  const std::string before = Env.ReadUser(kFile);
  Designer->fld_LayoutName->setText("");
  Messages.Answers = {mrYes};
  EXPECT_FALSE(Designer->FormCloseQuery());
  EXPECT_EQ(BoxTexts().back(), "Bitte geben Sie eine Bezeichnung ein!");
  EXPECT_TRUE(Designer->Geaendert());
  EXPECT_EQ(Env.ReadUser(kFile), before);
}

TEST_F(ReportEditorTest, EscapeGoesThroughTheSaveQuestion) {
  Open();
  ShowActive();
  // With an empty name the Yes leads to a save that fails, so Escape must leave the window open.
  // The second round has a valid name and closes.
  Designer->fld_LayoutName->setText("");
  Messages.Answers = {mrYes};
  QTest::keyClick(Designer.get(), Qt::Key_Escape);
  EXPECT_TRUE(Designer->isVisible());
  // The save question is looked up in the whole list because the message about the missing name
  // comes after it.
  const std::vector<std::string> texts = BoxTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Aenderungen speichern?"), texts.end());
  Designer->fld_LayoutName->setText("Anders");
  Messages.Answers = {mrYes};
  QTest::keyClick(Designer.get(), Qt::Key_Escape);
  EXPECT_FALSE(Designer->isVisible());
  EXPECT_EQ(Writer.aktLayoutName, "Anders");
}

// The second drag is dropped by the cancel while the first, already saved, survives: the reload
// goes to the file as last written, not to the layout first opened.
TEST_F(ReportEditorTest, ResetAfterASaveReloadsWhatWasSaved) {
  Open();
  ShowActive();
  DragColumn(1, 1, 2);
  Designer->miPostClick();
  DragColumn(1, 1, 3);
  Designer->miCancelClick();
  EXPECT_EQ(Names(1)[0], "Zeit");
  EXPECT_EQ(Names(1)[1], "Name");
}

TEST_F(ReportEditorTest, DensityChangeRemeasuresStripsAndMarker) {
  SetPrinter(nullptr);
  Open();
  ShowActive();
  DragEdge(1, 1, 40);  // Name: 60 mm
  // The widths are worked out again from millimetres, not by stretching the pixels: 60 * 6 - 1 =
  // 359 and 20 * 6 - 1 = 119, where the old 239 and 79 times 1.5 would end on halves. The drag was
  // not saved and must survive as well. The marker comes to 1111.
  Designer->MonitorDpiChanged(96, 144);
  EXPECT_EQ(PixelsPerMM, 6);
  EXPECT_EQ(FixedColWidth, 30);
  EXPECT_EQ(Grid(1).ColWidth(0), 30);
  EXPECT_EQ(Grid(1).ColWidth(1), 359);  // the user's 60 mm
  EXPECT_EQ(Grid(1).ColWidth(2), 119);  // 20 mm
  EXPECT_EQ(Designer->MarginLeft(), 1200 + 30 - 60 - 60 + 1);
  EXPECT_GE(Designer->mnRepEdMenue->height(), 46);
}

// ---- Opening from a report window

class TDesignerProbeReport : public TBaseReportForm {
public:
  using TBaseReportForm::TBaseReportForm;

protected:
  // The base builds the controls first; only then can the selection panel be hidden.
  void BuildForm() override {
    TBaseReportForm::BuildForm();
    setObjectName("DesignerProbeReport");
    setWindowTitle("Probe");
    spAuswahl->setVisible(false);
  }
  // The id is set after the base has done its part and picks the layout file the window reads, the
  // same one the fixture uses.
  void InitReportForm() override {
    TBaseReportForm::InitReportForm();
    ReportWriter->SetReportId(kReportId);
  }
  // The empty overrides leave the window without tables, selection or rows of its own, so the
  // tests exercise just the path from the layout item to the designer and back.
  void LinkReportTables() override {}
  void OpenAuswahl() override {}
  void CloseAuswahl() override {}
  void WriteReport() override {}
};

TEST_F(ReportEditorTest, ReportWindowLayoutItemOpensTheDesignerAndReadsWhatItSaved) {
  Env.WriteFactory(kFile, kLayout);
  // Without an opener the item has to be disabled and say why in its tool tip. The block below
  // destroys that window before the real opener is installed, and the second window is created
  // afterwards.
  const TReportDesignerOpener previous = SetReportDesignerOpener(nullptr);
  {
    const auto without = CreateForm<TDesignerProbeReport>(nullptr);
    EXPECT_FALSE(without->miLayout->isEnabled());
    EXPECT_EQ(without->miLayout->toolTip().toStdString(), DesignerMissingHint);
  }
  InstallReportDesigner();
  const auto window = CreateForm<TDesignerProbeReport>(nullptr);
  EXPECT_TRUE(window->miLayout->isEnabled());
  EXPECT_NE(window->miLayout->toolTip().toStdString(), DesignerMissingHint);
  // Runs while the designer is open and plays a whole session: rename, move Name behind Zeit,
  // save, close.
  Dialogs.Steps.push_back([](void* ADialog) {
    TGWReportEditorForm* designer = AsDesigner(ADialog);
    EXPECT_EQ(designer->Line(1)->ReportLine->Cell(1, 0), "Name");
    designer->fld_LayoutName->setText("Vom Designer");
    designer->Line(1)->MoveColumn(1, 2);
    designer->miPostClick();
    designer->close();
    // The dialog ends with cancel although the layout was saved. The report window must take over
    // the saved layout regardless of this result, in its writer and in its list of names.
    return mrCancel;
  });
  window->miLayout->click();
  EXPECT_EQ(Dialogs.Shown.size(), 1u);
  EXPECT_EQ(window->ReportWriter->aktLayoutName, "Vom Designer");
  EXPECT_EQ(window->fld_LayoutNamen->currentText().toStdString(), "Vom Designer");
  EXPECT_EQ(window->ReportWriter->RptLine(1).Label(0).GetDescription(), "Zeit");
  SetReportDesignerOpener(previous);
}

class TLogProbeReport : public TDesignerProbeReport {
public:
  using TDesignerProbeReport::TDesignerProbeReport;

protected:
  // The log flags are set on top of the probe's setup, because the report writer is first used
  // there.
  void InitReportForm() override {
    TDesignerProbeReport::InitReportForm();
    ReportWriter->IsLogWindow = true;
    ReportWriter->LogLinesLimit = 1000;
  }
};

// A running log cannot fetch its rows again, so opening and closing the designer has to leave them
// in place. Both the count and the text of the first row are compared, as a cleared and refilled
// list could match in number alone.
TEST_F(ReportEditorTest, RunningLogKeepsItsRowsAfterTheDesigner) {
  Env.WriteFactory(kFile, kLayout);
  const TReportDesignerOpener previous = SetReportDesignerOpener(nullptr);
  InstallReportDesigner();
  const auto window = CreateForm<TLogProbeReport>(nullptr);
  window->ReportWriter->WriteList(1, "Meier\t31:02\t1:01\t2:02\t3:03\tOLV\t", 1);
  const int rows = window->ReportWriter->ZeilenListe.Count();
  ASSERT_GT(rows, 0);
  Dialogs.Steps.push_back([](void* ADialog) {
    AsDesigner(ADialog)->close();
    return mrCancel;
  });
  window->miLayout->click();
  EXPECT_EQ(window->ReportWriter->ZeilenListe.Count(), rows);
  EXPECT_EQ(window->ReportWriter->FindFirstzTypLine(ztList + 1).substr(0, 5), "Meier");
  SetReportDesignerOpener(previous);
}

// ---- Gallery

std::string FactoryLayout(const char* AName) {
  // A file that cannot be opened gives an empty string and no error; the caller checks for that
  // before using the text.
  std::ifstream in(std::string(STELVAR_DEFAULT_LAYOUTS) + AName, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(ReportEditorTest, DesignerIsDrawnForTheGalleryAtBothScales) {
  // Leaves the picture independent of the printers installed on the machine that runs the test.
  SetPrinter(nullptr);
  // The running log's factory layout, with one punch on screen.
  const std::string factory = FactoryLayout("L006040001.gwrpt");
  ASSERT_FALSE(factory.empty());
  Env.WriteUser("L006040001.gwrpt", factory);
  Writer.SetReportId(6040001);
  ASSERT_TRUE(Writer.ReadFromFile("", -1, false)) << Writer.DamageText;
  // Removes the row the fixture wrote for its own layout, so that the log row below is the one
  // shown as sample.
  Writer.ZeilenListe.Clear();
  Writer.WriteList(1, "2010123\t31\t10:02:13\t10:02:14\tSI-Station\tgesendet\t", 1);
  const QString gallery = QStringLiteral(STELVAR_GALLERY_DIR);
  QDir().mkpath(gallery);
  for (const auto& [dpi, name] : {std::pair{96, "ReportDesigner_100.png"}, {144, "ReportDesigner_150.png"}}) {
    // Assigning the new designer destroys the one from the previous pass.
    Designer = TGWReportEditorForm::Create(nullptr, Writer);
    Designer->setProperty("PixelsPerInch", dpi);
    // Reads the density just set on the form and drops any zoom, so both pictures are taken at
    // zoom 1. The window grows in the same ratio, from 1000 by 560 to 1500 by 840 pixels.
    ResetLayoutZoom(Designer.get());
    Designer->resize(dpi * 1000 / 96, dpi * 560 / 96);
    Designer->FormShow();
    ShowActive();
    Grid(1).setFocus();
    ASSERT_NE(Designer->Line(1), nullptr);
    // Selects a cell, so that the picture shows the strip in its active state.
    QTest::mouseClick(&Grid(1), Qt::LeftButton, {}, Grid(1).CellRect(2, 1).center());
    const QPixmap shot = Designer->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(gallery + "/" + name)) << name;
  }
  // The last pass ran at 144 dpi, which gives 6 pixels per millimetre and confirms that the second
  // picture was drawn at the larger scale.
  EXPECT_EQ(PixelsPerMM, 6);
}

}  // namespace

}  // namespace report_editor_test
