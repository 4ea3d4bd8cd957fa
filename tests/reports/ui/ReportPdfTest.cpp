// The PDF back-end on real files, checked with Debian's PDF tools: qpdf
// for the structure, pdfinfo for pages and document information, pdftotext
// for what reads on the pages, pdffonts for font embedding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "foundation/AppCfg.h"
#include "platform/guiapi/MessageService.h"
#include "platform/guiapi/PdfDocument.h"
#include "platform/rtl/FileUtils.h"
#include "platform/gui/QtPrinter.h"
#include "reports/GWReportPrint.h"
#include "reports/GWReportPrintPDF.h"
#include "reports/GWReportWriter.h"
#include "tests/reports/OutputTools.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/reports/ui/LogGallery.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempFolder.h"

namespace report_pdf_test {

namespace {

using rpttest::RunTool;
using rpttest::TToolResult;

using rpttest::HaveTool;

// Picks one entry out of pdfinfo's output by its label, such as "Pages".
std::string InfoValue(const std::string& AInfo, const std::string& AKey) { return rpttest::ReportValue(AInfo, AKey); }

// Builds a small two-column report whose output goes into a temporary folder. A test adds rows
// with Section, calls Print, and then examines the written files with the external tools.
class ReportPdf : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureQtTestApp("test_reports_ui");
    // A skip raised in SetUp keeps the test body from running, but TearDown still runs.
    for (const char* tool : {"qpdf", "pdfinfo", "pdftotext", "pdffonts"})
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    // The tests look for these values again in the output: the club name as the document's author,
    // the list title as its title, and the report label in the text of the pages.
    AppCfg->VereinsName = "OLG Rhein";
    AppReportLabel = "Stelvar 1.0";
    Writer.ListTitel = "Ergebnisliste";
    Writer.WriteHeaderLabel("Kategorie", true, 0, 800, 0, 15, nullptr);
    Writer.WriteLabel(1, "Name", true, 0, 600, 0, 2, nullptr);
    Writer.WriteLabel(1, "Zeit", true, 600, 250, 2, 23, nullptr);
    Writer.PdfFileNAme = Folder.File("Ergebnis.pdf");
  }
  // The label is a global and would otherwise carry over into later tests.
  void TearDown() override { AppReportLabel.clear(); }

  // Rows are numbered from 0, so 120 rows end with number 119. A tab closes each column, and the
  // minutes repeat after twenty rows: row 25 gets 35:00. The umlaut goes in as the single byte E4,
  // whereas the tests search the extracted text for its UTF-8 form.
  void Section(const std::string& AHeader, int ARows) {
    Writer.WriteHeader("\x01" + AHeader + "\t", 1);
    for (int i = 0; i < ARows; ++i)
      Writer.WriteList(1, AHeader + " L\xE4ufer " + std::to_string(i) + "\t" + std::to_string(30 + i % 20) + ":00\t", i);
  }
  // Each call uses a new back-end on the same writer. When it returns, the files are written and
  // their names stand in the writer's UploadFiles.
  void Print() {
    TGWReportPrintPDF pdf(Writer, "OL-Meisterschaft", "", "", false);
    pdf.Print();
  }
  // The single quotes keep a path with spaces together as one argument.
  std::string Info(const std::string& AFile) { return RunTool("pdfinfo '" + AFile + "'").Output; }

  rpttest::TReportTestEnv Env;
  TTempFolder Folder;
  TGWReportWriter Writer;
};

// The expected sizes are whole points of 1/72 inch. A4 is 210 by 297 mm, which gives 595.28 by
// 841.89 points and rounds to 595 by 842.
struct TPaperCase {
  const char* Name;
  int Size;
  int Orientation;
  int WidthPt, HeightPt;
};

// ReportPdf already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class PdfPaper : public ReportPdf, public ::testing::WithParamInterface<TPaperCase> {};

TEST_P(PdfPaper, FileIsSoundWithPageSizeAndDocumentInformation) {
  Writer.PdfSize = GetParam().Size;
  Writer.PdfOrientation = GetParam().Orientation;
  Section("H21", 3);
  Print();
  ASSERT_EQ(Writer.UploadFiles.Count(), 1);
  const std::string file = Writer.UploadFiles[0];
  EXPECT_EQ(file, Writer.PdfFileNAme);
  const TToolResult check = RunTool("qpdf --check '" + file + "'");
  EXPECT_EQ(check.Exit, 0) << check.Output;
  const std::string info = Info(file);
  double w = 0, h = 0;
  // Reads the two numbers at the start of the entry and ignores the unit and paper name after
  // them. Fewer than two numbers stop the test before the sizes are compared.
  ASSERT_EQ(std::sscanf(InfoValue(info, "Page size").c_str(), "%lf x %lf", &w, &h), 2) << info;
  EXPECT_EQ(std::lround(w), GetParam().WidthPt);
  EXPECT_EQ(std::lround(h), GetParam().HeightPt);
  EXPECT_EQ(InfoValue(info, "Pages"), "1");
  EXPECT_EQ(InfoValue(info, "Title"), "Ergebnisliste");
  EXPECT_EQ(InfoValue(info, "Author"), "OLG Rhein");
  EXPECT_EQ(InfoValue(info, "Creator"), "Orvanta " + GetAppNameVersion());
}

// The landscape case is A4 with width and height exchanged. The names become part of the test
// names, where GoogleTest does not accept spaces.
INSTANTIATE_TEST_SUITE_P(Sizes, PdfPaper,
                         ::testing::Values(TPaperCase{"A4", 0, 0, 595, 842}, TPaperCase{"A5", 1, 0, 420, 595},
                                           TPaperCase{"A3", 2, 0, 842, 1191},
                                           TPaperCase{"Letter", 3, 0, 612, 792},
                                           TPaperCase{"Legal", 4, 0, 612, 1008},
                                           TPaperCase{"A4Landscape", 0, 1, 842, 595}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ReportPdf, PagesReadWithHeaderPageNumbersAndContinuation) {
  // 120 rows do not fit on one page, which forces the second page and the repeated section header
  // marked "(Forts.)".
  Section("H21", 120);
  Print();
  const std::string file = Writer.PdfFileNAme;
  const int pages = std::stoi(InfoValue(Info(file), "Pages"));
  EXPECT_GE(pages, 2);
  // The final dash sends the text to standard output, and -layout keeps words that stand side by
  // side on the page on one line of text.
  const std::string text = RunTool("pdftotext -layout '" + file + "' -").Output;
  for (const char* expected : {"OL-Meisterschaft", "Ergebnisliste", "Seite 1", "Seite 2", "(Forts.)",
                               "H21 Läufer 119", "Stelvar 1.0"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

TEST_F(ReportPdf, EveryFontIsEmbeddedAsASubset) {
  Section("H21", 5);
  Print();
  const std::string fonts = RunTool("pdffonts '" + Writer.PdfFileNAme + "'").Output;
  std::istringstream lines(fonts);
  std::string line;
  // The first two lines of pdffonts are the column titles and the dashes below them.
  std::getline(lines, line);
  std::getline(lines, line);
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // name type encoding emb sub uni object ID: "emb" and "sub" are yes.
    EXPECT_NE(line.find(" yes yes "), std::string::npos) << line;
  }
  // With no fonts listed the loop would check nothing and the test would still pass.
  EXPECT_GT(count, 0) << fonts;
}

// The base name E.pdf becomes E_0001.pdf to E_0003.pdf, one file for each section. E_0004.pdf has
// the same numbered form but no section in this run, so it is removed; E_final.pdf lacks the
// number and must keep its content.
TEST_F(ReportPdf, SplitFilesPerSectionReplaceOnlyStaleSectionFiles) {
  Writer.PdfFileNAme = Folder.File("E.pdf");
  Writer.PdfSeitenTrennen = true;
  Writer.PdfDateienTrennen = true;
  WriteTestFile(Folder.File("E_0004.pdf"), "stale");
  WriteTestFile(Folder.File("E_final.pdf"), "mine");
  for (const char* header : {"D10", "H10", "D12"}) Section(header, 4);
  Print();
  ASSERT_EQ(Writer.UploadFiles.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const std::string file = Folder.File("E_000" + std::to_string(i + 1) + ".pdf");
    EXPECT_EQ(Writer.UploadFiles[i], file);
    EXPECT_EQ(RunTool("qpdf --check '" + file + "'").Exit, 0);
    EXPECT_EQ(InfoValue(Info(file), "Pages"), "1");
  }
  // The numbering follows the order of the sections: the second file holds the second one written.
  EXPECT_NE(RunTool("pdftotext '" + Folder.File("E_0002.pdf") + "' -").Output.find("H10"), std::string::npos);
  EXPECT_FALSE(FileExists(Folder.File("E_0004.pdf")));
  // When the sections go into separate files, no file is left under the base name.
  EXPECT_FALSE(FileExists(Folder.File("E.pdf")));
  EXPECT_EQ(ReadTestFile(Folder.File("E_final.pdf")), "mine");
}

// A combined output: the label back-end owns the document, and a record's
// report is appended to it after the label's page, in the same file.
TEST_F(ReportPdf, RecordReportIsAppendedToABorrowedDocument) {
  const std::unique_ptr<TPdfDocument> document = CreatePdfDocument();
  document->SetPaper(0, false);
  document->AddPage().TextOutClipped(TRect{100, 80, 500, 120}, 100, 120, "Etikett 17");
  Section("H21", 3);
  TGWReportPrintPDF pdf(Writer, "OL-Meisterschaft", "", "", false);
  // PrintKombiReport only adds pages to the document it is handed; saving remains with the caller,
  // here through SaveToFile below.
  pdf.PrintKombiReport(*document);
  std::string error;
  ASSERT_TRUE(document->SaveToFile(Folder.File("kombi.pdf"), error)) << error;
  EXPECT_EQ(InfoValue(Info(Folder.File("kombi.pdf")), "Pages"), "2");
  const std::string text = RunTool("pdftotext '" + Folder.File("kombi.pdf") + "' -").Output;
  // pdftotext writes the pages in order, so an earlier position in the text means an earlier page.
  EXPECT_LT(text.find("Etikett 17"), text.find("H21"));
  EXPECT_FALSE(std::filesystem::exists(Writer.PdfFileNAme)) << "the report's own file is not written";
}

TEST_F(ReportPdf, UniqueNamesPutTheTimeStampBeforeTheName) {
  Writer.PdfUniqueFileNames = true;
  Section("H21", 2);
  Print();
  ASSERT_EQ(Writer.UploadFiles.Count(), 1);
  const std::string name = ExtractFileName(Writer.UploadFiles[0]);
  EXPECT_EQ(ExtractFilePath(Writer.UploadFiles[0]), Folder.Path());
  // The stamp differs from run to run, so only the length is compared: 19 characters up to and
  // including the second underscore, and 12 for "Ergebnis.pdf", 31 in all.
  EXPECT_EQ(name.size(), std::string("YYYYMMDD_HHMMSSmmm_Ergebnis.pdf").size()) << name;
  EXPECT_EQ(name.substr(name.size() - 13), "_Ergebnis.pdf");
}

TEST_F(ReportPdf, UnsavableFileShowsTheErrorAndListsNothing) {
  // Installed after SetUp has made the application, which would otherwise replace it with Qt's own
  // message boxes.
  TScriptedMessageService messages;
  // The folder "fehlt" is never created, so saving must fail.
  Writer.PdfFileNAme = Folder.File("fehlt/Ergebnis.pdf");
  Section("H21", 2);
  Print();
  EXPECT_EQ(Writer.UploadFiles.Count(), 0);
  ASSERT_EQ(messages.Shown.size(), 1u);
  EXPECT_EQ(messages.Shown[0].Text, "Datei konnte nicht gespeichert werden:\r\n" + Writer.PdfFileNAme);
  // A failed save must not leave its temporary file behind either.
  EXPECT_FALSE(FileExists(Folder.File("fehlt/Ergebnis.pdf.tmp")));
}

// The first page of the punch log's PDF under the factory layout, as a
// picture under gallery/ for people to look at.
TEST_F(ReportPdf, GalleryFirstPageOfThePunchLog) {
  // Only this test needs pdftoppm, so the others still run where it is absent.
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "pdftoppm is not installed";
  std::ifstream in(std::string(STELVAR_DEFAULT_LAYOUTS) + "L006040001.gwrpt", std::ios::binary);
  std::stringstream factory;
  factory << in.rdbuf();
  Env.WriteFactory("L006040001.gwrpt", factory.str());
  // A writer of its own, because the fixture's already carries the two-column layout from SetUp.
  TGWReportWriter writer;
  writer.SetReportId(6040001);
  ASSERT_TRUE(writer.ReadFromFile(Env.DefaultVerz() + "L006040001.gwrpt", -1, true)) << writer.DamageText;
  writer.ListTitel = "Stempelprotokoll";
  writer.PdfFileNAme = Folder.File("Stempel.pdf");
  rpttest::WriteGalleryPunches(writer, 120);
  TGWReportPrintPDF pdf(writer, "OL-Meisterschaft", "", "", false);
  pdf.Print();
  ASSERT_TRUE(FileExists(writer.PdfFileNAme));
  const std::string target = std::string(STELVAR_GALLERY_DIR) + "/report-page-1";
  RunTool("mkdir -p '" STELVAR_GALLERY_DIR "'");
  // Renders page 1 alone. With -singlefile the tool adds no page number to the name, so the
  // picture is exactly the target plus ".png".
  const TToolResult render =
      RunTool("pdftoppm -png -r 96 -f 1 -l 1 -singlefile '" + writer.PdfFileNAme + "' '" + target + "'");
  EXPECT_EQ(render.Exit, 0) << render.Output;
  EXPECT_TRUE(FileExists(target + ".png"));
}

}  // namespace

namespace {

// The printer back-end into Qt's PDF output device: the same renderer on a
// real printer canvas of 1/10 mm counting upwards.
TEST_F(ReportPdf, PrinterBackEndThroughQtsPdfDevice) {
  Writer.LRand = Writer.RRand = Writer.ORand = Writer.URand = 100;
  Section("H21", 80);
  const std::string file = Folder.File("gedruckt.pdf");
  TQtPrinter printer;
  printer.SetOutputPdf(file);
  // The print back-end uses the globally installed printer. SetPrinter returns the one it
  // replaces, which is kept so that it can be put back.
  TPrinter* previous = SetPrinter(&printer);
  {
    TGWReportPrint print(Writer, "OL-Meisterschaft", "", "", false);
    print.Print();
  }
  // The Qt printer is a local object, so it must not stay installed after this test; the block
  // above has already ended the back-end that used it.
  SetPrinter(previous);
  const TToolResult check = RunTool("qpdf --check '" + file + "'");
  ASSERT_EQ(check.Exit, 0) << check.Output;
  EXPECT_GE(std::stoi(InfoValue(Info(file), "Pages")), 2);
  const std::string text = RunTool("pdftotext -layout '" + file + "' -").Output;
  for (const char* expected : {"OL-Meisterschaft", "Seite 2", "(Forts.)", "H21 Läufer 79"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
}

}  // namespace

}  // namespace report_pdf_test
