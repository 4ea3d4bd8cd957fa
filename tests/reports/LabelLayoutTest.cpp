/*
 * Checks how label layouts are parsed, read from ini files, measured against a sheet, saved, and
 * merged with newer factory layouts. A typical test writes a user or factory file through the
 * environment, gives the layout report id 123 so that it finds that file, reads it, and compares
 * the resulting members or the file on disk. The environment also holds a scriptable printer and a
 * message service that records what the user would have been shown. SetReportId has to come before
 * ReadFromFile, because the file name is built from the id.
 */
#include <gtest/gtest.h>

#include "foundation/AllgemeinFonts.h"
#include "foundation/AllgemeinLists.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/IniFiles.h"
#include "reports/GWLabels.h"
#include "tests/reports/ReportTestEnv.h"

namespace label_layout_test {

namespace {

using rpttest::TReportTestEnv;

// "L" and the report id padded to nine digits, so it belongs to SetReportId(123); change both
// together.
constexpr const char* LabelFile = "L000000123.gwlbl";

// The layout is not handed the printer or the message service. It finds them while this object is
// alive, so a test changes env.printer in place to change what the layout sees.
struct TLabelEnv : TReportTestEnv {
  TLabelEnv() {
    printer.Names = {"Etiketten"};
    printer.DefaultIndex = 0;
  }
  TFakePrinter printer;
  TScriptedMessageService messages;
};

// One layout L0 with 8 rows, 3 columns and one data field. AExtra lands behind the Field0 line, so
// keys without a section header of their own would join L0_FieldList.
std::string LabelText(const std::string& ARelDate, const std::string& AExtra) {
  return "[General]\nVer=V120\nRelDate=" + ARelDate +
         "\n[LayoutNames]\nL0=Standard\n[LayoutDates]\nL0=20200101\n[L0_Printer]\nRows=8\nCols=3\n"
         "[L0_FieldList]\nField0=Name,\"\",12,5,10,60,0,\n" +
         AExtra;
}

// For a string that must be refused, the members after Ok are placeholders and are not compared.
struct TFieldCase {
  const char* Text;
  bool Ok;
  const char* Name;
  const char* Fixed;
  int FeldId, X, Y, W;
  bool HasFont;
};

class LabelFieldRead : public ::testing::TestWithParam<TFieldCase> {};

TEST_P(LabelFieldRead, SplitsTheFieldString) {
  const TFieldCase& c = GetParam();
  TLabelFeld feld;
  ASSERT_EQ(feld.ReadFromIniString(c.Text), c.Ok);
  if (!c.Ok) return;
  EXPECT_EQ(feld.Feldname, c.Name);
  EXPECT_EQ(feld.FixedText, c.Fixed);
  EXPECT_EQ(feld.FeldId, c.FeldId);
  EXPECT_EQ(feld.XPos, c.X);
  EXPECT_EQ(feld.YPos, c.Y);
  EXPECT_EQ(feld.Breite, c.W);
  EXPECT_EQ(feld.Font != nullptr, c.HasFont);
}

// A comma inside the quotes belongs to the text, and a doubled quote gives one quote. Nothing
// after the last comma means no font of its own. The x where XPos belongs makes the whole string
// fail.
INSTANTIATE_TEST_SUITE_P(
    Texts, LabelFieldRead,
    ::testing::Values(TFieldCase{"Text,\"Hallo\",0,10,20,60,1,", true, "Text", "Hallo", 0, 10, 20, 60, false},
                      TFieldCase{"Text,\",vorn\",0,1,2,3,0,", true, "Text", ",vorn", 0, 1, 2, 3, false},
                      TFieldCase{"Text,\"a\"\"b\",0,1,2,3,0,Arial,9,B,1,clBlack,0", true, "Text", "a\"b", 0, 1, 2, 3, true},
                      TFieldCase{"Name,\"\",12,x,2,3,0,", false, "", "", 0, 0, 0, 0, false}));

TEST(LabelField, DataFieldLosesItsFixedText) {
  TLabelFeld feld;
  feld.Feldname = "Name";
  feld.FeldId = 12;
  feld.FixedText = "weg";
  // A field with a nonzero FeldId takes its text from the data, so writing drops the fixed text,
  // also in the object itself. The -1 values are the position and width of a field nobody has
  // placed.
  EXPECT_EQ(feld.WriteToIniString(), "Name,\"\",12,-1,-1,-1,0,");
  EXPECT_EQ(feld.FixedText, "");
  TLabelFeld text;
  text.Feldname = "Text";
  // FeldId is left at its default here, which keeps the fixed text. A quote followed by a comma
  // would end the text early if writing did not escape it.
  text.FixedText = "a\",b";
  TLabelFeld copy;
  ASSERT_TRUE(copy.ReadFromIniString(text.WriteToIniString()));
  EXPECT_EQ(copy.FixedText, "a\",b");
}

TEST(LabelLayout, FileNamesAndNoFileForIdZero) {
  TLabelEnv env;
  TGWLabelLayout layout;
  layout.SetReportId(123);
  EXPECT_EQ(layout.GetUserFileName(), env.ReportVerz() + LabelFile);
  layout.SetReportId(0);
  EXPECT_EQ(layout.GetUserFileName(), "");
  // Id 0 has no file, and reading then succeeds with an empty field list instead of reporting a
  // damaged file.
  EXPECT_TRUE(layout.ReadFromFile("", -1, true));
  EXPECT_EQ(layout.FeldListe.Count(), 0);
}

TEST(LabelLayout, ReadsSheetAndDerivesTheLabelSize) {
  TLabelEnv env;
  env.WriteUser(LabelFile, LabelText("20200101", ""));
  TGWLabelLayout layout;
  layout.SetReportId(123);
  ASSERT_TRUE(layout.ReadFromFile("", -1, true)) << layout.DamageText;
  EXPECT_EQ(layout.AnzReihen, 8);
  EXPECT_EQ(layout.AnzSpalten, 3);
  ASSERT_EQ(layout.FeldListe.Count(), 1);
  // The sheet is 4960 x 7016 pixels, A4 at 600 dots per inch. Integer division drops the rest:
  // labels of 1653 x 877 pixels.
  EXPECT_EQ(layout.LabelBreite, 4960 / 3);
  EXPECT_EQ(layout.LabelHoehe, 7016 / 8);
}

TEST(LabelLayout, MarginsCountOnlyBeyondTheUnprintableBorder) {
  TGWLabelLayout layout;
  layout.PageMetrics = {600, 100, 600, 100, 600, 600, 25, 25, 550, 550};  // 6 px per mm, 4.2 mm border
  layout.LRandMM = 5;
  layout.ORandMM = 2;
  layout.CalcLabelSize();
  EXPECT_EQ(layout.LRand, 5);  // 30 - 25
  // 2 mm are 12 pixels, less than the 25 the printer cannot reach, so the margin is 0 and not -13.
  EXPECT_EQ(layout.ORand, 0);
  // The 550 printable pixels less the 5 of the left margin.
  EXPECT_EQ(layout.DruckBreite, 545);
}

// A sheet of 0 rows or columns has no label size: refused, not divided by.
TEST(LabelLayout, ZeroRowsOrColumnsAreRefused) {
  for (const auto& [rows, cols] : {std::pair(0, 2), std::pair(2, 0)}) {
    TGWLabelLayout layout;
    layout.AnzReihen = rows;
    layout.AnzSpalten = cols;
    EXPECT_THROW(layout.CalcLabelSize(), ELabelLayout);
  }
  TLabelEnv env;
  // The factory copy is sound and has 8 rows, which lets the last checks tell a reset from the
  // user's file with its 0 rows.
  env.WriteFactory(LabelFile, LabelText("20250101", ""));
  env.WriteUser(LabelFile, "[General]\nVer=V120\n[LayoutNames]\nL0=S\n[L0_Printer]\nRows=0\n"
                           "[L0_FieldList]\nField0=Name,\"\",12,5,10,60,0,\n");
  TGWLabelLayout layout;
  layout.SetReportId(123);
  EXPECT_FALSE(layout.ReadFromFile("", -1, true));
  EXPECT_TRUE(layout.FileDamaged);
  // ReadOrReset recovers where ReadFromFile only returned false: it falls back to the factory copy
  // and still reports success.
  ASSERT_TRUE(layout.ReadOrReset());
  EXPECT_EQ(layout.AnzReihen, 8);
  // One message over both calls together, so the user is not told twice about the same file.
  EXPECT_EQ(env.messages.Shown.size(), 1u);
}

TEST(LabelLayout, NoPrinterShowsTheErrorAndAborts) {
  TLabelEnv env;
  env.printer.Names.clear();
  env.printer.DefaultIndex = -1;
  env.WriteUser(LabelFile, LabelText("20200101", ""));
  TGWLabelLayout layout;
  layout.SetReportId(123);
  // A missing printer is not a damaged file: the read leaves by EAbort after showing its message,
  // and does not return false.
  EXPECT_THROW(layout.ReadFromFile("", -1, true), EAbort);
  ASSERT_EQ(env.messages.Shown.size(), 1u);
  EXPECT_EQ(env.messages.Shown[0].Text, "Bitte installieren Sie mindestens einen Drucker!");
}

// Read for output on its own paper, a layout needs no printer: its sheet
// is the stored paper in 1/10 mm, turned for landscape.
TEST(LabelLayout, OwnPaperSheetNeedsNoPrinter) {
  // Width and Height are what the layout must end up with, after turning: A5 is 1480 x 2100
  // upright, so landscape expects 2100 x 1480.
  const struct {
    const char* Paper;
    int DmPaper, Orientation, Width, Height;
  } cases[] = {
      {"A4", DMPAPER_A4, 0, 2100, 2970},
      {"A5 landscape", DMPAPER_A5, 1, 2100, 1480},
      {"Letter", DMPAPER_LETTER, 0, 2160, 2790},
      {"unknown number gives A4", 4711, 0, 2100, 2970},
  };
  for (const auto& c : cases) {
    TLabelEnv env;
    env.printer.Names.clear();
    env.printer.DefaultIndex = -1;
    env.WriteUser(LabelFile, "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL0=Standard\n"
                             "[L0_Printer]\nRows=8\nCols=3\nDMPaper=" + std::to_string(c.DmPaper) +
                                 "\nOrientation=" + std::to_string(c.Orientation) + "\n");
    TGWLabelLayout layout;
    layout.SetReportId(123);
    // Must be set before the read, which already works out the label size from the sheet.
    layout.SheetSource = TSheetSource::OwnPaper;
    ASSERT_TRUE(layout.ReadFromFile("", -1, true)) << c.Paper << ": " << layout.DamageText;
    EXPECT_TRUE(env.messages.Shown.empty()) << c.Paper;
    EXPECT_EQ(layout.DruckBreite, c.Width) << c.Paper;
    EXPECT_EQ(layout.Druckhoehe, c.Height) << c.Paper;
    EXPECT_EQ(layout.LabelBreite, c.Width / 3) << c.Paper;
    // Rounded down as on a printer's sheet: 2970 / 8 gives 371 for A4.
    EXPECT_EQ(layout.LabelHoehe, c.Height / 8) << c.Paper;
  }
}

// Factory layouts 0 and 7 newer than the user's file whose highest layout
// is 4.
TEST(LabelLayoutMerge, StandardMovesAsideAndNewLayoutsFollow) {
  // The user's highest layout is 4, so the old layout 0 moves to 5, the factory's 0 takes its
  // place and the factory's 7 becomes 6.
  TLabelEnv env;
  env.WriteFactory(LabelFile, "[General]\nVer=V120\nRelDate=20250101\n[LayoutNames]\nL0=Neu0\nL7=Sieben\n"
                              "[LayoutDates]\nL0=20250101\nL7=20250101\n[L0_FieldList]\nField0=F,\"\",1,1,1,1,0,\n"
                              "[L7_FieldList]\nField0=G,\"\",1,1,1,1,0,\n");
  env.WriteUser(LabelFile, "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL0=Standard\nL4=Vier\n"
                           "[L0_FieldList]\nField0=Name,\"\",12,5,10,60,0,\n[L0_Pictures]\nPic0=/u.png,1,1,1,0,\n");
  TGWLabelLayout layout;
  layout.SetReportId(123);
  ASSERT_TRUE(layout.ReadFromFile("", -1, true));
  EXPECT_FALSE(layout.CheckRelDatum());
  EXPECT_EQ(layout.INsertNewDefaults(), 2);
  TIniFile ini(layout.GetUserFileName());
  EXPECT_EQ(ini.ReadString("LayoutNames", "L5", ""), "Standard");
  // The user's file has no LayoutDates, so the moved layout is dated with the file's RelDate.
  EXPECT_EQ(ini.ReadString("LayoutDates", "L5", ""), "20200101");
  EXPECT_EQ(ini.ReadString("LayoutNames", "L0", ""), "*Neu* Neu0");
  EXPECT_EQ(ini.ReadString("LayoutNames", "L6", ""), "*Neu* Sieben");
  EXPECT_EQ(ini.ReadString("L5_Pictures", "Pic0", ""), "/u.png,1,1,1,0,");
  // The pictures moved along with layout 0. Left behind, they would be printed with the new
  // standard layout.
  EXPECT_EQ(ini.ReadString("L0_Pictures", "Pic0", ""), "");
  // The user's file takes over the factory's date, so the same layouts do not count as new the
  // next time.
  EXPECT_EQ(ini.ReadString("General", "RelDate", ""), "20250101");
}

// Saving layout 0 without fields leaves no field section behind; the file
// must still read, or every label layout of the user would be reset.
TEST(LabelLayout, StandardLayoutWithoutFieldsStillReads) {
  TLabelEnv env;
  env.WriteUser(LabelFile, LabelText("20200101", "[LayoutNames]\n"));
  TGWLabelLayout layout;
  layout.SetReportId(123);
  ASSERT_TRUE(layout.ReadFromFile("", -1, true));
  layout.AddNewLayout();
  // AddNewLayout makes the new layout the current one, so layout 0 has to be chosen again before
  // its fields are cleared.
  ASSERT_TRUE(layout.SwitchLayout(0));
  layout.FeldListe.Clear();
  layout.SaveLAyoutSettings("");
  // A second object, so that the checks see what is on disk and not what the first one still holds
  // in memory.
  TGWLabelLayout copy;
  copy.SetReportId(123);
  ASSERT_TRUE(copy.ReadFromFile("", -1, true)) << copy.DamageText;
  EXPECT_EQ(copy.FeldListe.Count(), 0);
  EXPECT_TRUE(copy.SwitchLayout(1));
  // The new layout took over the field of layout 0 when it was added, and clearing layout 0 later
  // does not touch it.
  EXPECT_EQ(copy.FeldListe.Count(), 1);
}

TEST(LabelLayout, SaveSortsByPlaceAndReadsBack) {
  TLabelEnv env;
  env.WriteUser(LabelFile, LabelText("20200101", ""));
  TGWLabelLayout layout;
  layout.SetReportId(123);
  ASSERT_TRUE(layout.ReadFromFile("", -1, true));
  layout.FeldListe.InsertLabel("Text", "oben", 0, 50, 2, 10, 0, nullptr);
  layout.SaveLAyoutSettings("");
  TIniFile ini(layout.GetUserFileName());
  // Height on the label outranks the distance from the left: the text at X 50, Y 2 comes before
  // the name at X 5, Y 10 although it was inserted later.
  EXPECT_EQ(ini.ReadString("L0_FieldList", "Field0", ""), "Text,\"oben\",0,50,2,10,0,");
  layout.AddNewLayout();
  EXPECT_EQ(layout.aktLAyoutId, 1);
  EXPECT_TRUE(layout.SwitchLayout(0));
  EXPECT_EQ(layout.FeldListe.Count(), 2);
  // Layout 1 is deleted while layout 0 is current; switching to it afterwards reports false.
  layout.DeleteLayout(1);
  EXPECT_FALSE(layout.SwitchLayout(1));
}

}  // namespace

namespace {

TEST(LabelLayoutReset, WithoutFactoryCopyFailsAndTheReleaseCheckPasses) {
  TLabelEnv env;
  TGWLabelLayout layout;
  layout.SetReportId(123);
  EXPECT_FALSE(layout.ResetToDefault());
  EXPECT_FALSE(layout.FileOK);
  // With no factory copy there is nothing newer, so the release check passes and no layouts are
  // inserted.
  EXPECT_TRUE(layout.CheckRelDatum());
  EXPECT_EQ(layout.INsertNewDefaults(), 0);
  EXPECT_FALSE(layout.SaveLAyoutToDefault());
  env.WriteFactory(LabelFile, "[General]\nVer=V120\nRelDate=20250101\n[LayoutNames]\nL0=rpt_Standard\nL1=Zwei\n"
                              "[LayoutDates]\nL0=20250101\n[L0_Printer]\nRows=4\n"
                              "[L0_FieldList]\nField0=Name,\"\",12,5,10,60,0,\n");
  ASSERT_TRUE(layout.ResetToDefault());
  EXPECT_TRUE(layout.FileOK);
  EXPECT_EQ(layout.AnzReihen, 4);
  EXPECT_EQ(layout.RelDatum, "20250101");
  EXPECT_TRUE(layout.CheckRelDatum());
  EXPECT_TRUE(layout.SaveLAyoutToDefault());
}

TEST(LabelLayout, SectionsAndKeysMatchWhateverTheirCase) {
  TLabelEnv env;
  env.WriteUser(LabelFile, "[general]\nVER=V120\n[LAyoutNames]\nl0=Standard\n[l0_printer]\nROWS=2\n"
                           "[L0_FIELDLIST]\nfield0=Name,\"\",12,5,10,60,0,\n");
  TGWLabelLayout layout;
  layout.SetReportId(123);
  ASSERT_TRUE(layout.ReadFromFile("", -1, true)) << layout.DamageText;
  EXPECT_EQ(layout.AnzReihen, 2);
  EXPECT_EQ(layout.FeldListe.Count(), 1);
}

TEST(LabelLayout, CommonFieldDefinitionsInOrder) {
  TGWLabelLayout layout;
  layout.InsertCommonFeldDef();
  ASSERT_EQ(layout.DefListe.Count(), 3);
  EXPECT_EQ(layout.DefListe[0], "Wettkampfbezeichnung");
  // Objects are stored untyped, and the cast relies on InsertCommonFeldDef having stored a
  // TIntObject with the field id.
  EXPECT_EQ(static_cast<TIntObject*>(layout.DefListe.Objects(2))->Value, 11);
  layout.FeldListe.InsertCopyrightLabel(40);
  // 1000 is wider than a sheet; the size check at printing cuts such a field to the label without
  // a warning.
  EXPECT_EQ(layout.FeldListe.Feld(0).Breite, 1000);
  EXPECT_EQ(FontToStr(*layout.FeldListe.Feld(0).Font), "Arial,8,U,1,clBlack,0");
}

}  // namespace

}  // namespace label_layout_test
