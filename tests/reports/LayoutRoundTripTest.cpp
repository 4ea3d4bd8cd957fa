// A layout file saved and read again gives the values that were saved:
// texts the ini reader would change (enclosing quotes, outer blanks, empty)
// come back as typed, however often they are saved, moved by a merge or
// copied from the factory; and layout 0 saved without columns in line 1
// keeps its release date, so newer factory layouts are still merged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/IniFiles.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"
#include "tests/reports/ReportTestEnv.h"

namespace layout_round_trip_test {

namespace {

using rpttest::TReportTestEnv;

constexpr const char* ReportFile = "L000000005.gwrpt";
constexpr const char* LabelFile = "L000000123.gwlbl";

const std::string kReportFile =
    "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL0=Standard\n[LayoutDates]\nL0=20200101\n"
    "[L0_Line1]\nColumn0=\"Name\",\"\",12,1,0,300,0,\n";

// Texts the reader changes when they are stored as they are, and some it
// leaves alone; "" stands for the empty text.
const std::vector<std::string> kTexts = {
    "\"Sieger\"", "\"\"", "\"\"\"Sieger\"\"\"", " Sieger ", "'Sieger'", "\"Sieger", "Sie\"ger", "\"", "Sieger", ""};

// Every typed text of a report layout that the file keeps.
void TypeInto(TGWReportWriter& AWriter, const std::string& AText) {
  AWriter.RptLine(1).Name = AText;
  AWriter.HeaderLabelListe.Name = AText;
  AWriter.Drucker = AText;
  AWriter.EMailBetreff = AText;
  AWriter.EMailtext.Clear();
  AWriter.EMailtext.Add(AText);
  AWriter.EMailtext.Add(AText + "|" + AText);
  AWriter.RptLine(1).Label(0).LabelText = AText;
  // An empty name or file name stands for its default when read.
  if (AText.empty()) return;
  AWriter.aktLayoutName = AText;
  AWriter.HTMLFileNAme = AText;
  AWriter.PdfFileNAme = AText;
}

void ExpectTyped(const TGWReportWriter& AWriter, const std::string& AText) {
  EXPECT_EQ(AWriter.RptLine(1).Name, AText);
  EXPECT_EQ(AWriter.HeaderLabelListe.Name, AText);
  EXPECT_EQ(AWriter.Drucker, AText);
  EXPECT_EQ(AWriter.EMailBetreff, AText);
  ASSERT_EQ(AWriter.EMailtext.Count(), 2);
  EXPECT_EQ(AWriter.EMailtext[0], AText);
  EXPECT_EQ(AWriter.EMailtext[1], AText + "|" + AText);
  EXPECT_EQ(AWriter.RptLine(1).Label(0).LabelText, AText);
  if (AText.empty()) return;
  EXPECT_EQ(AWriter.aktLayoutName, AText);
  EXPECT_EQ(AWriter.HTMLFileNAme, AText);
  EXPECT_EQ(AWriter.PdfFileNAme, AText);
}

void SaveAll(TGWReportWriter& AWriter) {
  ASSERT_TRUE(AWriter.SaveLAyoutSettings("", true));
  ASSERT_TRUE(AWriter.SavePrinterSettings(""));
  AWriter.SaveEMailSettings("");
  AWriter.SavePublishSettings("");
  AWriter.SavePdfSettings("");
}

TEST(LayoutRoundTrip, ReportTextsComeBackAsTypedAfterEachSave) {
  for (const std::string& text : kTexts) {
    SCOPED_TRACE("[" + text + "]");
    TReportTestEnv env;
    TScriptedMessageService boxes;
    env.WriteUser(ReportFile, kReportFile);
    TGWReportWriter writer;
    writer.SetReportId(5);
    ASSERT_TRUE(writer.ReadFromFile("", 0, false)) << writer.DamageText;
    TypeInto(writer, text);
    SaveAll(writer);
    // Read, saved again unchanged, and read once more.
    for (int round = 1; round <= 2; ++round) {
      SCOPED_TRACE(round);
      TGWReportWriter reread;
      reread.SetReportId(5);
      ASSERT_TRUE(reread.ReadFromFile("", 0, false)) << reread.DamageText;
      ExpectTyped(reread, text);
      SaveAll(reread);
    }
    EXPECT_TRUE(boxes.Shown.empty());
  }
}

// A factory file newer than the user's, whose standard layout is merged.
const char* const kNewerFactoryFile =
    "[General]\nVer=V120\nRelDate=20250101\n[LayoutNames]\nL0=Neu\n[LayoutDates]\n"
    "L0=20250101\n[L0_Line1]\nColumn0=\"Zeit\",\"\",23,1,0,300,0,\n";

// A merge moves the user's standard layout aside through the same writer.
TEST(LayoutRoundTrip, AMergeKeepsTheTextsOfTheLayoutItMoves) {
  for (const std::string& text : {std::string("\"Sieger\""), std::string(" Sieger ")}) {
    SCOPED_TRACE("[" + text + "]");
    TReportTestEnv env;
    env.WriteUser(ReportFile, kReportFile);
    env.WriteFactory(ReportFile, kNewerFactoryFile);
    TGWReportWriter writer;
    writer.SetReportId(5);
    ASSERT_TRUE(writer.ReadFromFile("", 0, false)) << writer.DamageText;
    writer.RptLine(1).Name = text;
    ASSERT_TRUE(writer.SaveLAyoutSettings("", false));
    ASSERT_TRUE(writer.ReadFromFile("", 0, false)) << writer.DamageText;
    ASSERT_EQ(writer.INsertNewDefaults(), 1);
    ASSERT_TRUE(writer.ReadFromFile("", 1, false)) << writer.DamageText;
    EXPECT_EQ(writer.RptLine(1).Name, text);
  }
}

TEST(LayoutRoundTrip, LabelTextsComeBackAsTyped) {
  for (const std::string& text : kTexts) {
    if (text.empty()) continue;  // an empty name is no layout
    SCOPED_TRACE("[" + text + "]");
    TReportTestEnv env;
    TFakePrinter printer;
    printer.Names = {"Etiketten"};
    printer.DefaultIndex = 0;
    env.WriteUser(LabelFile, "[General]\nVer=V120\n[LayoutNames]\nL0=Standard\n[L0_FieldList]\n"
                             "Field0=Text,\"x\",0,5,10,60,0,\n");
    TGWLabelLayout label;
    label.SetReportId(123);
    ASSERT_TRUE(label.ReadFromFile("", 0, false)) << label.DamageText;
    label.aktLayoutName = text;
    label.Drucker = text;
    label.FeldListe.Feld(0).FixedText = text;
    ASSERT_TRUE(label.SaveLAyoutSettings(""));
    ASSERT_TRUE(label.SavePrinterSettings(""));
    TGWLabelLayout reread;
    reread.SetReportId(123);
    ASSERT_TRUE(reread.ReadFromFile("", 0, false)) << reread.DamageText;
    EXPECT_EQ(reread.aktLayoutName, text);
    EXPECT_EQ(reread.Drucker, text);
    ASSERT_EQ(reread.FeldListe.Count(), 1);
    EXPECT_EQ(reread.FeldListe.Feld(0).FixedText, text);
  }
}

// Files written before are read as they always were: one pair of quotes
// around a value is taken off.
TEST(LayoutRoundTrip, OlderFilesReadAsBefore) {
  TReportTestEnv env;
  env.WriteUser(ReportFile, kReportFile + "[Web]\nEMailSubject=\"Sieger\"\n[L0_Printer]\nName=  Drucker 1  \n");
  TGWReportWriter writer;
  writer.SetReportId(5);
  ASSERT_TRUE(writer.ReadFromFile("", 0, false)) << writer.DamageText;
  EXPECT_EQ(writer.EMailBetreff, "Sieger");
  EXPECT_EQ(writer.Drucker, "Drucker 1");
}

// Layout 0 saved with an empty line 1 still carries the file's release
// date: a newer factory standard layout is merged.
TEST(LayoutRoundTrip, StandardLayoutWithoutColumnsInLineOneKeepsTheReleaseDate) {
  TReportTestEnv env;
  env.WriteUser(ReportFile, kReportFile);
  env.WriteFactory(ReportFile, kNewerFactoryFile);
  TGWReportWriter writer;
  writer.SetReportId(5);
  ASSERT_TRUE(writer.ReadFromFile("", -1, true)) << writer.DamageText;
  writer.RptLine(1).Clear();
  writer.WriteLabel(2, "Name", true, 0, 300, 0, 12, nullptr);
  ASSERT_TRUE(writer.SaveLAyoutSettings("", false));
  ASSERT_TRUE(writer.ReadFromFile("", -1, true)) << writer.DamageText;
  EXPECT_EQ(writer.RelDatum, "20200101");
  EXPECT_EQ(writer.RptLine(1).Count(), 0);
  EXPECT_EQ(writer.RptLine(2).Count(), 1);
  ASSERT_FALSE(writer.CheckRelDatum());
  EXPECT_EQ(writer.INsertNewDefaults(), 1);
}

}  // namespace

}  // namespace layout_round_trip_test
