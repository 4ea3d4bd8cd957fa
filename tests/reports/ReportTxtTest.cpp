// The text back-end: whole files compared with golden files, and the
// widths and failures that the golden files do not show on their own.
#include <gtest/gtest.h>

#include <fstream>

#include "foundation/AppCfg.h"
#include "platform/rtl/Exceptions.h"
#include "reports/GWReportTxt.h"
#include "reports/GWReportWriter.h"
#include "tests/reports/Golden.h"
#include "tests/support/TempFolder.h"

namespace report_txt_test {

namespace {

// Four columns and two header labels in a temporary folder are shared by the tests below. A row
// carries its fields in the order of the InsertLabel calls (Zeit, Name, Verein, Pl.), while the
// positions 500, 0, 800 and 900 put Name first on screen. Verein is not shown, yet its field must
// still be present in each row.
class ReportTxt : public ::testing::Test {
protected:
  ReportTxt() {
    AppReportLabel = "Stelvar 1.0";
    Writer.ListTitel = "Ergebnisliste";
    Writer.ColW = 10;
    Writer.TXTFilename = Folder.File("liste.txt");
    Writer.HTMLExportUTF8 = false;
    // Listed out of screen order on purpose: the text follows the position.
    Column(Writer.RptLine(1).InsertLabel("Zeit", 23, true, 500, 200, 2, nullptr), 80);
    Column(Writer.RptLine(1).InsertLabel("Name", 2, true, 0, 400, 0, nullptr), 200);
    Column(Writer.RptLine(1).InsertLabel("Verein", 5, false, 800, 300, 0, nullptr), 120);
    Column(Writer.RptLine(1).InsertLabel("Pl.", 1, true, 900, 100, 1, nullptr), 40);
    Column(Writer.HeaderLabelListe.InsertLabel("Kategorie", 15, true, 0, 400, 0, nullptr), 150);
    Column(Writer.HeaderLabelListe.InsertLabel("Bahn", 10, true, 400, 300, 2, nullptr), 100);
    Writer.ShowRptLabel(1);
  }
  // The label is a global that outlives the fixture, so it is cleared to keep it out of later
  // tests.
  ~ReportTxt() override { AppReportLabel.clear(); }
  static void Column(TRptLabel& ALabel, int AScreenWidth) { ALabel.rgBreite = AScreenWidth; }
  // Covers the row kinds in one go: a header whose first field starts with a style code, two list
  // rows, one of them with a name too long for a narrow column, then blank line, page breaks, a
  // rule and a log line.
  void WriteRows() {
    Writer.WriteHeader("\x01H21\t5,2 km\t", 1);
    Writer.WriteList(1, "1:02:03\tM\xFCller Hans\tOLG\t1\t", 1);
    Writer.WriteList(1, "59:59\tEin sehr langer Name ohne Ende\tOLG\t12\t", 2);
    Writer.WriteLeer();
    Writer.WriteFF();
    Writer.WriteCondFF(3);
    Writer.ResetPageNo();
    Writer.ZeilenListe.Append(TReportZeile{ztStrich, -1, "a\tb\t"}, 0);
    Writer.WriteLog("  Nachtrag  ", false, -1);
  }
  // Sets the date text before Print, as a golden file could not match a running clock.
  std::string Run(bool AExtraLine = false) {
    TGWReportTxt txt(Writer, "OL-Meisterschaft 2026", "Links", "Rechts", AExtraLine);
    txt.DatumStr = "Sonntag, 13.12.2026 12:00";
    txt.Print();
    return ReadTestFile(Writer.TXTFilename);
  }
  TTempFolder Folder;
  TGWReportWriter Writer;
};

TEST_F(ReportTxt, PaddedColumnsInScreenOrder) {
  WriteRows();
  rpttest::ExpectGolden("text-padded.txt", Run(true));
  ASSERT_EQ(Writer.UploadFiles.Count(), 1);
  EXPECT_EQ(Writer.UploadFiles[0], Writer.TXTFilename);
}

TEST_F(ReportTxt, TabModeKeepsHeaderLinesPadded) {
  Writer.TxtInsertTabs = true;
  WriteRows();
  rpttest::ExpectGolden("text-tabs.txt", Run());
}

TEST_F(ReportTxt, WideLayoutWidensTheTitleBlock) {
  Column(Writer.RptLine(2).InsertLabel("Lang", 3, true, 0, 800, 0, nullptr), 800);
  Writer.WriteList(2, "x\t", 1);
  rpttest::ExpectGolden("text-wide.txt", Run());
}

// The row holds the single byte FC for the umlaut, and the file must hold the pair C3 BC instead.
TEST_F(ReportTxt, UTF8WhenTheSettingsAskForIt) {
  Writer.HTMLExportUTF8 = true;
  Writer.WriteList(1, "1:00\tM\xFCller\t\t1\t", 1);
  const std::string text = Run();
  EXPECT_NE(text.find("M\xC3\xBCller"), std::string::npos);
}

// Title and date take 50 + 30 = 80 characters, and the line comes out 81 long because the blank
// between them is never dropped.
TEST_F(ReportTxt, TitleLineKeepsOneBlankAtLeast) {
  Writer.WriteList(1, "1\tx\t\t1\t", 1);
  TGWReportTxt txt(Writer, std::string(50, 'W'), "", "", false);
  txt.DatumStr = std::string(30, 'D');
  const std::vector<std::string> lines = txt.BuildLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], std::string(50, 'W') + " " + std::string(30, 'D'));
}

TEST_F(ReportTxt, EmptyBufferGivesAnEmptyFile) {
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(Writer.UploadFiles.Count(), 1);
}

// The upload list names the stamped file, whose name ends in the plain one: "_liste.txt" is the 10
// characters compared. The plain file is still there to be read, but empty.
TEST_F(ReportTxt, UniqueNamesLeaveAnEmptyPlainFile) {
  Writer.PublishUniqueFileNames = true;
  Writer.WriteList(1, "1\tx\t\t1\t", 1);
  TGWReportTxt txt(Writer, "", "", "", false);
  txt.Print();
  ASSERT_EQ(Writer.UploadFiles.Count(), 1);
  const std::string stamped = Writer.UploadFiles[0];
  EXPECT_NE(stamped, Writer.TXTFilename);
  EXPECT_EQ(stamped.substr(stamped.size() - 10), "_liste.txt");
  EXPECT_EQ(ReadTestFile(Writer.TXTFilename), "");
  EXPECT_NE(ReadTestFile(stamped).find("x"), std::string::npos);
}

// The folder "fehlt" is never created, so opening fails. A file that was not written must not
// reach the upload list.
TEST_F(ReportTxt, UnwritableFileRaisesAndListsNothing) {
  Writer.TXTFilename = Folder.File("fehlt/liste.txt");
  Writer.WriteList(1, "1\tx\t\t1\t", 1);
  TGWReportTxt txt(Writer, "", "", "", false);
  EXPECT_THROW(txt.Print(), Exception);
  EXPECT_EQ(Writer.UploadFiles.Count(), 0);
}

// The device opens normally and then refuses the data written to it, which reaches the write
// failure that a missing folder cannot show.
TEST_F(ReportTxt, FullDiskRaises) {
  if (!std::ifstream("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
  Writer.TXTFilename = "/dev/full";
  for (int i = 0; i < 2000; ++i) Writer.WriteList(1, "1\tx\t\t1\t", i);
  TGWReportTxt txt(Writer, "", "", "", false);
  EXPECT_THROW(txt.Print(), Exception);
  EXPECT_EQ(Writer.UploadFiles.Count(), 0);
}

}  // namespace

}  // namespace report_txt_test
