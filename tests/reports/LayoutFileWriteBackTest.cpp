// A layout file that reads can be written again: a file holding a line the
// ini writer would refuse counts as damaged and is reset, after which new
// layouts are stored and newer factory layouts merged. A merge moves the
// user's standard layout aside only when there is one, and never lists a
// layout without a name.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AllgemeinLists.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/StringList.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"
#include "tests/reports/ReportTestEnv.h"

namespace layout_write_back_test {

namespace {

using namespace std::string_literals;
using rpttest::TReportTestEnv;

using TListed = std::vector<std::pair<int, std::string>>;

// One kind of layout file: the standard layout's content section and the
// factory copy with a standard layout (and layout 3) dated ADate.
struct TKind {
  const char* Name;
  const char* FileName;
  std::function<TLayoutFileBase&()> Layout;
  std::function<void()> AddNewLayout;
  std::string Content;
  std::string (*FactoryText)(const std::string& ADate);
};

std::string ReportFactory(const std::string& ADate) {
  return "[General]\nVer=V120\nRelDate=" + ADate + "\n[LayoutNames]\nL0=Neu0\nL3=Drei\n[LayoutDates]\nL0=" + ADate +
         "\nL3=" + ADate + "\n[L0_Line1]\nColumn0=\"F0\",\"\",1,1,0,100,0,\n[L3_Line1]\nColumn0=\"F3\",\"\",1,1,0,100,0,\n";
}

std::string LabelFactory(const std::string& ADate) {
  return "[General]\nVer=V120\nRelDate=" + ADate + "\n[LayoutNames]\nL0=Neu0\nL3=Drei\n[LayoutDates]\nL0=" + ADate +
         "\nL3=" + ADate + "\n[L0_FieldList]\nField0=F,\"\",1,1,1,1,0,\n[L3_FieldList]\nField0=G,\"\",1,1,1,1,0,\n";
}

class LayoutWriteBack : public ::testing::Test {
public:
  LayoutWriteBack() {
    Printer.Names = {"Etiketten"};
    Printer.DefaultIndex = 0;
    Writer.SetReportId(5);
    Label.SetReportId(123);
  }
  std::vector<TKind> Kinds() {
    return {{"report", "L000000005.gwrpt", [this]() -> TLayoutFileBase& { return Writer; },
             [this] { Writer.AddNewLayout(); }, "[L0_Line1]\nColumn0=\"Name\",\"\",12,1,0,300,0,\n", ReportFactory},
            {"label", "L000000123.gwlbl", [this]() -> TLayoutFileBase& { return Label; },
             [this] { Label.AddNewLayout(); }, "[L0_FieldList]\nField0=Name,\"\",12,5,10,60,0,\n", LabelFactory}};
  }
  // The layouts the window would list, by number.
  static TListed Listed(TLayoutFileBase& ALayout) {
    TStringList names(true);
    ALayout.ReadLAyoutNamen(names);
    TListed listed;
    for (int i = 0; i < names.Count(); ++i)
      listed.emplace_back(static_cast<TIntObject*>(names.Objects(i))->Value, names[i]);
    std::sort(listed.begin(), listed.end());
    return listed;
  }

  TReportTestEnv Env;
  TFakePrinter Printer;
  TScriptedMessageService Boxes;
  TGWReportWriter Writer;
  TGWLabelLayout Label;
};

// Each holds one line the writer would refuse: a NUL in the standard
// layout's name (which a merge writes again), in a value, in a key and in a
// section name.
struct TRefusedLine {
  const char* Name;
  std::string StandardName;
  std::string Extra;
};
const TRefusedLine kRefusedLines[] = {{"name", "Stan\0dard"s, ""},
                                      {"value", "Standard", "[Files]\nPDF=/tmp/a\0b.pdf\n"s},
                                      {"key", "Standard", "[Files]\nP\0DF=/tmp/ab.pdf\n"s},
                                      {"section", "Standard", "[L1_Pri\0nter]\nRows=2\n"s}};

// Reads the damaged file, resets it, stores a new layout and merges newer
// factory layouts into it.
void ResetAndWriteBack(LayoutWriteBack& ATest, const TKind& AKind, const TRefusedLine& ARefused) {
  ATest.Boxes.Shown.clear();
  // Each case is a first damage: an earlier case's backup would be kept
  // and this one's put beside it.
  DeleteFile(ATest.Env.ReportVerz() + AKind.FileName + ".bak");
  const std::string damaged = "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL0=" + ARefused.StandardName +
                              "\n[LayoutDates]\nL0=20200101\n" + AKind.Content + ARefused.Extra;
  ATest.Env.WriteFactory(AKind.FileName, AKind.FactoryText("20250101"));
  ATest.Env.WriteUser(AKind.FileName, damaged);
  TLayoutFileBase& layout = AKind.Layout();
  EXPECT_FALSE(layout.ReadFromFile("", -1, true));
  EXPECT_TRUE(layout.FileDamaged);
  EXPECT_NE(layout.DamageText.find("unzulaessiges Zeichen"), std::string::npos) << layout.DamageText;
  ASSERT_TRUE(layout.ReadOrReset());
  EXPECT_EQ(ATest.Env.ReadUser(std::string(AKind.FileName) + ".bak"), damaged);
  ASSERT_EQ(ATest.Boxes.Shown.size(), 1u);

  AKind.AddNewLayout();
  EXPECT_EQ(ATest.Boxes.Shown.size(), 1u) << ATest.Boxes.Shown.back().Text;
  EXPECT_EQ(LayoutWriteBack::Listed(layout).size(), 3u);
  ATest.Env.WriteFactory(AKind.FileName, AKind.FactoryText("20260101"));
  ASSERT_TRUE(layout.ReadFromFile("", -1, true)) << layout.DamageText;
  ASSERT_FALSE(layout.CheckRelDatum());
  EXPECT_EQ(layout.INsertNewDefaults(), 2);
  EXPECT_EQ(LayoutWriteBack::Listed(layout).size(), 5u);
}

TEST_F(LayoutWriteBack, ALineTheWriterRefusesIsDamageAndTheResetFileTakesNewLayouts) {
  for (const TKind& kind : Kinds()) {
    for (const TRefusedLine& refused : kRefusedLines) {
      SCOPED_TRACE(std::string(kind.Name) + ", NUL in a " + refused.Name);
      ResetAndWriteBack(*this, kind, refused);
    }
  }
}

// The user's file has no standard layout, or one without a name.
struct TNoStandardCase {
  const char* Name;
  bool WithContent;       // the standard layout's content sections are there
  const char* DatesLine;  // a "L0=" outside [LayoutNames], or nothing
};

void MergeWithoutStandardName(LayoutWriteBack& ATest, const TKind& AKind, const TNoStandardCase& ACase) {
  ATest.Env.WriteFactory(AKind.FileName, AKind.FactoryText("20250101"));
  ATest.Env.WriteUser(AKind.FileName, "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL4=Vier\n[LayoutDates]\n" +
                                          std::string(ACase.DatesLine) + "L4=20200101\n" +
                                          (ACase.WithContent ? AKind.Content : std::string()));
  TLayoutFileBase& layout = AKind.Layout();
  ASSERT_TRUE(layout.ReadFromFile("", -1, true)) << layout.DamageText;
  ASSERT_FALSE(layout.CheckRelDatum());
  EXPECT_EQ(layout.INsertNewDefaults(), 2);
  TListed expected{{0, "*Neu* Neu0"}, {4, "Vier"}, {5, "*Neu* Drei"}};
  // Content without a name moves under the name the reader gave it.
  if (ACase.WithContent) expected = {{0, "*Neu* Neu0"}, {4, "Vier"}, {5, "Standard"}, {6, "*Neu* Drei"}};
  EXPECT_EQ(LayoutWriteBack::Listed(layout), expected);
  if (!ACase.WithContent) return;
  ASSERT_TRUE(layout.ReadFromFile("", 5, false)) << layout.DamageText;
  EXPECT_EQ(layout.aktLayoutName, "Standard");
}

TEST_F(LayoutWriteBack, AMergeMovesAsideOnlyAStandardLayoutThatIsThere) {
  const TNoStandardCase cases[] = {{"no standard layout", false, ""},
                                   {"a date but no name", false, "L0=20200101\n"},
                                   {"content but no name", true, ""}};
  for (const TKind& kind : Kinds()) {
    for (const TNoStandardCase& c : cases) {
      // A report file without content for layout 0 is never merged.
      if (std::string(kind.Name) == "report" && !c.WithContent) continue;
      SCOPED_TRACE(std::string(kind.Name) + ", " + c.Name);
      MergeWithoutStandardName(*this, kind, c);
    }
  }
}

}  // namespace

}  // namespace layout_write_back_test
