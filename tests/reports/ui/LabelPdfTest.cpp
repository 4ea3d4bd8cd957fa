// The label PDF device on real files, read back with Debian's PDF tools:
// qpdf for the structure, pdfinfo for pages, paper and title, pdftotext for
// the labels' texts. One file, split files per label, files per header
// group for e-mail, combined output, and the failures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <sys/stat.h>

#include "foundation/AppCfg.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "reports/GWLabelPrintPDF.h"
#include "reports/GWLabels.h"
#include "tests/reports/OutputTools.h"
#include "tests/reports/ReportTestEnv.h"
#include "tests/reports/ui/ReportsUiApp.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/TempFolder.h"

namespace label_pdf_test {

namespace {

using rpttest::RunTool;

constexpr int NameId = 20;

std::string InfoValue(const std::string& AFile, const std::string& AKey) {
  return rpttest::ReportValue(RunTool("pdfinfo '" + AFile + "'").Output, AKey);
}

std::string Text(const std::string& AFile) { return RunTool("pdftotext -layout '" + AFile + "' -").Output; }

int Pages(const std::string& AFile) {
  const std::string pages = InfoValue(AFile, "Pages");
  return pages.empty() ? -1 : std::stoi(pages);
}

bool Sound(const std::string& AFile) { return RunTool("qpdf --check '" + AFile + "'").Exit == 0; }

class LabelPdf : public ::testing::Test, private TAppFirst {
protected:
  void SetUp() override {
    for (const char* tool : {"qpdf", "pdfinfo", "pdftotext"})
      if (!rpttest::HaveTool(tool)) GTEST_SKIP() << tool << " is not installed (scripts/install-deps)";
    Printer.Names = {"Etiketten"};
    Printer.DefaultIndex = 0;
    Layout.SetReportId(123);
    Main = Folder.File("report.pdf");
  }

  // A sheet of ARows x ACols with one name field, 5 mm in and 10 mm down.
  void WriteLayout(int ARows, int ACols, const std::string& AFiles, const std::string& APdf = "") {
    Env.WriteUser("L000000123.gwlbl",
                  "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL0=Standard\n[LayoutDates]\nL0=20200101\n"
                  "[Files]\nPDF=" + Main + "\n" + AFiles + "[L0_PDF]\n" + APdf + "[L0_Printer]\nRows=" +
                      std::to_string(ARows) + "\nCols=" + std::to_string(ACols) +
                      "\n[L0_FieldList]\nField0=Name,\"\",20,5,10,60,0,\n");
  }
  static void Fill(TGWLabelPrintBase& APrint, int AFrom, int ATo) {
    for (int i = AFrom; i <= ATo; ++i) {
      APrint.WriteNewLabel();
      APrint.WriteFeld("Etikett" + std::to_string(i), NameId, 1);
    }
  }
  std::vector<std::string> Uploads() const {
    std::vector<std::string> files;
    for (int i = 0; i < Layout.UploadFiles.Count(); ++i) files.push_back(Layout.UploadFiles[i]);
    return files;
  }

  rpttest::TReportTestEnv Env;
  TFakePrinter Printer;
  TScriptedMessageService Messages;
  TTempFolder Folder;
  TGWLabelLayout Layout;
  std::string Main;
};

TEST_F(LabelPdf, OneFileFillsItsPagesRowByRow) {
  WriteLayout(5, 2, "");
  Layout.UploadFiles.Add("alt.pdf");
  TGWLabelPrintPDF pdf("Startnummern", Layout);
  EXPECT_EQ(Layout.UploadFiles.Count(), 0);
  Fill(pdf, 1, 12);
  pdf.Print();
  EXPECT_EQ(Uploads(), std::vector<std::string>{Main});
  EXPECT_TRUE(Sound(Main));
  EXPECT_EQ(Pages(Main), 2);
  EXPECT_EQ(InfoValue(Main, "Title"), "Startnummern");
  std::istringstream lines(Text(Main));
  std::vector<std::string> firstRows;
  for (std::string line; std::getline(lines, line) && firstRows.size() < 2;)
    if (line.find("Etikett") != std::string::npos) firstRows.push_back(line);
  // Left to right first: labels 1 and 2 share the first row.
  ASSERT_EQ(firstRows.size(), 2u);
  EXPECT_NE(firstRows[0].find("Etikett1 "), std::string::npos) << firstRows[0];
  EXPECT_NE(firstRows[0].find("Etikett2"), std::string::npos) << firstRows[0];
  const std::string page2 = RunTool("pdftotext -f 2 -l 2 '" + Main + "' -").Output;
  EXPECT_NE(page2.find("Etikett11"), std::string::npos);
  EXPECT_NE(page2.find("Etikett12"), std::string::npos);
  EXPECT_EQ(page2.find("Etikett10"), std::string::npos);
  EXPECT_TRUE(Messages.Shown.empty());
}

// Also a sheet of 2 x 5 that the dialog did not reduce puts each label
// into a file of its own.
TEST_F(LabelPdf, SplitFilesHoldOneLabelEachAndReplaceOldOnes) {
  WriteLayout(5, 2, "PdfSP=1\n");
  WriteTestFile(Folder.File("report_0007.pdf"), "alt");
  WriteTestFile(Folder.File("report_final.pdf"), "mine");
  TGWLabelPrintPDF pdf("Startnummern", Layout);
  Fill(pdf, 1, 3);
  pdf.Print();
  std::vector<std::string> expected;
  for (int i = 1; i <= 3; ++i) expected.push_back(Folder.File("report_000" + std::to_string(i) + ".pdf"));
  EXPECT_EQ(Uploads(), expected);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Sound(expected[i]));
    EXPECT_EQ(Pages(expected[i]), 1);
    EXPECT_NE(Text(expected[i]).find("Etikett" + std::to_string(i + 1)), std::string::npos);
  }
  EXPECT_FALSE(FileExists(Main));
  EXPECT_FALSE(FileExists(Folder.File("report_0007.pdf")));
  EXPECT_TRUE(FileExists(Folder.File("report_final.pdf")));
  EXPECT_EQ(pdf.PdfHeaderListe.size(), 3u);
}

TEST_F(LabelPdf, EMailFilesSplitAtEveryHeader) {
  WriteLayout(4, 2, "");
  TGWLabelPrintPDF pdf("Startnummern", Layout);
  pdf.IsSendEMail = true;
  pdf.WriteNewHeader();
  Fill(pdf, 1, 2);
  pdf.WriteNewHeader();
  Fill(pdf, 3, 5);
  pdf.Print();
  const std::vector<std::string> expected{Folder.File("report_0001.pdf"), Folder.File("report_0002.pdf")};
  ASSERT_EQ(Uploads(), expected);
  EXPECT_NE(Text(expected[0]).find("Etikett2"), std::string::npos);
  EXPECT_EQ(Text(expected[0]).find("Etikett3"), std::string::npos);
  EXPECT_NE(Text(expected[1]).find("Etikett5"), std::string::npos);
  EXPECT_EQ(Pages(expected[1]), 1);
  for (const std::string& file : expected) EXPECT_TRUE(Sound(file)) << file;
}

TEST_F(LabelPdf, UniqueNamesCarryTheRunsTimeStamp) {
  WriteLayout(1, 1, "PdfUniqueFileNames=1\n");
  TGWLabelPrintPDF pdf("Startnummern", Layout);
  Fill(pdf, 1, 1);
  pdf.Print();
  ASSERT_EQ(Uploads().size(), 1u);
  EXPECT_EQ(Uploads()[0], Folder.File(pdf.FileTimestamp + "_report.pdf"));
  EXPECT_TRUE(Sound(Uploads()[0]));
}

struct TPaperCase {
  const char* Name;
  int Size, Orientation;
  int WidthPt, HeightPt;
};

class LabelPdfPaper : public LabelPdf, public ::testing::WithParamInterface<TPaperCase> {};

TEST_P(LabelPdfPaper, PagesHaveTheChosenPaper) {
  const TPaperCase& c = GetParam();
  WriteLayout(2, 2, "", "Size=" + std::to_string(c.Size) + "\nOrientation=" + std::to_string(c.Orientation) + "\n");
  TGWLabelPrintPDF pdf("Startnummern", Layout);
  Fill(pdf, 1, 1);
  pdf.Print();
  double w = 0, h = 0;
  ASSERT_EQ(std::sscanf(InfoValue(Main, "Page size").c_str(), "%lf x %lf", &w, &h), 2);
  EXPECT_EQ(std::lround(w), c.WidthPt);
  EXPECT_EQ(std::lround(h), c.HeightPt);
  EXPECT_TRUE(Sound(Main));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LabelPdfPaper,
                         ::testing::Values(TPaperCase{"A4", 0, 0, 595, 842}, TPaperCase{"Letter", 3, 0, 612, 792},
                                           TPaperCase{"Legal", 4, 0, 612, 1008},
                                           TPaperCase{"A5Landscape", 1, 1, 595, 420}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(LabelPdf, CombinedOutputPutsARecordOnEachPage) {
  WriteLayout(3, 3, "");
  TGWLabelPrintPDF pdf("Startnummern", Layout);
  pdf.InitForKombiLabel(nullptr);
  for (int i = 1; i <= 2; ++i) {
    pdf.WriteFeld("Datensatz" + std::to_string(i), NameId, 1);
    pdf.PrintKombiLabel();
    EXPECT_EQ(pdf.DruckListe.Count(), 0);
  }
  pdf.CloseKombiLabel();
  EXPECT_EQ(Uploads(), std::vector<std::string>{Main});
  EXPECT_EQ(Pages(Main), 2);
  EXPECT_NE(RunTool("pdftotext -f 2 -l 2 '" + Main + "' -").Output.find("Datensatz2"), std::string::npos);
  EXPECT_TRUE(Sound(Main));
}

// A machine without any printer still writes label PDFs, on the paper the
// PDF settings choose, and asks for no printer.
TEST_F(LabelPdf, WithoutAnyPrinterTheFileIsStillWritten) {
  Printer.Names.clear();
  Printer.DefaultIndex = -1;
  WriteLayout(2, 1, "", "Size=1\n");
  TGWLabelPrintPDF pdf("Startnummern", Layout);
  Fill(pdf, 1, 3);
  pdf.Print();
  EXPECT_TRUE(Messages.Shown.empty());
  EXPECT_TRUE(pdf.Saved());
  EXPECT_EQ(Uploads(), std::vector<std::string>{Main});
  EXPECT_TRUE(Sound(Main));
  EXPECT_EQ(Pages(Main), 2);
  double w = 0, h = 0;
  ASSERT_EQ(std::sscanf(InfoValue(Main, "Page size").c_str(), "%lf x %lf", &w, &h), 2);
  EXPECT_EQ(std::lround(w), 420);
  EXPECT_EQ(std::lround(h), 595);
  EXPECT_NE(Text(Main).find("Etikett3"), std::string::npos);
}

TEST_F(LabelPdf, FileThatCannotBeSavedIsReported) {
  Main = Folder.File("fehlt/report.pdf");
  WriteLayout(1, 1, "");
  TGWLabelPrintPDF pdf("Startnummern", Layout);
  Fill(pdf, 1, 1);
  pdf.Print();
  EXPECT_TRUE(Uploads().empty());
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Text, "Datei konnte nicht gespeichert werden:\r\n" + Main);
}

// A layout that does not read gives no PDF with default settings: the
// user is told why, and no file is written or offered for upload.
TEST_F(LabelPdf, UnreadableLayoutWritesNoFile) {
  Env.WriteUser("L000000123.gwlbl", "[General]\nVer=V120\n[LayoutNames\nL0=Standard\n");
  EXPECT_THROW(TGWLabelPrintPDF("Startnummern", Layout), EAbort);
  EXPECT_FALSE(FileExists(Main));
  EXPECT_TRUE(Uploads().empty());
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Typ, mdtFehler);
}

// A split file that cannot be written in the middle of the run is not
// offered for upload; the others still are.
TEST_F(LabelPdf, UnwrittenSplitFileIsNotUploaded) {
  WriteLayout(1, 1, "PdfSP=1\n");
  ASSERT_EQ(::mkdir(Folder.File("report_0001.pdf").c_str(), 0700), 0);
  TGWLabelPrintPDF pdf("Startnummern", Layout);
  Fill(pdf, 1, 2);
  pdf.Print();
  EXPECT_EQ(Uploads(), std::vector<std::string>{Folder.File("report_0002.pdf")});
  EXPECT_TRUE(Sound(Folder.File("report_0002.pdf")));
  // The user learns which file is missing.
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Typ, mdtFehler);
  EXPECT_NE(Messages.Shown[0].Text.find("report_0001.pdf"), std::string::npos);
}

// A sheet without columns has no label width to divide by: the output
// ends with a message instead of failing silently or crashing.
TEST_F(LabelPdf, SheetWithoutColumnsIsRefusedWithAMessage) {
  WriteLayout(1, 1, "");
  TGWLabelPrintPDF pdf("Startnummern", Layout);
  pdf.PrintLabelLayout->AnzSpalten = 0;
  Fill(pdf, 1, 1);
  pdf.Print();
  EXPECT_TRUE(Uploads().empty());
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Typ, mdtFehler);
}

TEST_F(LabelPdf, FieldsBelowTheLabelStayButWarn) {
  WriteLayout(10, 1, "");
  TGWLabelPrintPDF pdf("Startnummern", Layout);
  pdf.KeepQuiet = true;  // has no effect on the PDF device
  pdf.PrintFeldListe.Feld(0).YPos = 40;  // labels are 28 mm high
  Fill(pdf, 1, 1);
  pdf.Print();
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Caption, "Warnung");
  EXPECT_GT(pdf.PrintFeldListe.Feld(0).Breite, 0);
  EXPECT_NE(Text(Main).find("Etikett1"), std::string::npos);
}

}  // namespace

}  // namespace label_pdf_test
