// Layout numbers at the top of their range: a new layout or a merge of
// newer factory layouts that would need a number beyond it is refused with
// the file and the number named, the file keeps what it had, and every
// layout in the file stays in the list.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "foundation/AllgemeinLists.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"
#include "tests/reports/ReportTestEnv.h"

namespace layout_numbers_test {

namespace {

using rpttest::TReportTestEnv;

constexpr int kTop = std::numeric_limits<int>::max();

// One kind of layout file: its name, a user's file holding the standard
// layout and one more under AKey, and a factory copy whose standard layout
// (and, with ATwoNewer, one more) is newer than the user's file.
struct TKind {
  const char* Name;
  const char* FileName;
  int ReportId;
  std::function<TLayoutFileBase&()> Layout;
  std::function<void()> AddNewLayout;
  std::string (*UserText)(const std::string& AKey);
  std::string (*FactoryText)(bool ATwoNewer);
};

std::string ReportUser(const std::string& AKey) {
  return "[General]\nVer=V120\nRelDate=20200101\nLayoutId=0\n[LayoutNames]\nL0=Standard\n" + AKey +
         "=Oben\n[LayoutDates]\nL0=20200101\n[L0_Line1]\nColumn0=\"Name\",\"\",12,1,0,300,0,\n";
}

std::string ReportFactory(bool ATwoNewer) {
  return std::string("[General]\nVer=V120\nRelDate=20250101\n[LayoutNames]\nL0=Neu0\n") +
         (ATwoNewer ? "L5=Fuenf\n" : "") + "[LayoutDates]\nL0=20250101\n" + (ATwoNewer ? "L5=20250101\n" : "") +
         "[L0_Line1]\nColumn0=\"F0\",\"\",1,1,0,100,0,\n[L5_Line1]\nColumn0=\"F5\",\"\",1,1,0,100,0,\n";
}

std::string LabelUser(const std::string& AKey) {
  return "[General]\nVer=V120\nRelDate=20200101\n[LayoutNames]\nL0=Standard\n" + AKey +
         "=Oben\n[LayoutDates]\nL0=20200101\n[L0_Printer]\nRows=8\nCols=3\n"
         "[L0_FieldList]\nField0=Name,\"\",12,5,10,60,0,\n";
}

std::string LabelFactory(bool ATwoNewer) {
  return std::string("[General]\nVer=V120\nRelDate=20250101\n[LayoutNames]\nL0=Neu0\n") +
         (ATwoNewer ? "L7=Sieben\n" : "") + "[LayoutDates]\nL0=20250101\n" + (ATwoNewer ? "L7=20250101\n" : "") +
         "[L0_FieldList]\nField0=F,\"\",1,1,1,1,0,\n[L7_FieldList]\nField0=G,\"\",1,1,1,1,0,\n";
}

class LayoutNumbers : public ::testing::Test {
protected:
  LayoutNumbers() {
    Printer.Names = {"Etiketten"};
    Printer.DefaultIndex = 0;
    Writer.SetReportId(5);
    Label.SetReportId(123);
  }
  std::vector<TKind> Kinds() {
    return {{"report", "L000000005.gwrpt", 5, [this]() -> TLayoutFileBase& { return Writer; },
             [this] { Writer.AddNewLayout(); }, ReportUser, ReportFactory},
            {"label", "L000000123.gwlbl", 123, [this]() -> TLayoutFileBase& { return Label; },
             [this] { Label.AddNewLayout(); }, LabelUser, LabelFactory}};
  }
  // The numbers of the layouts the window would list.
  static std::vector<int> Listed(TLayoutFileBase& ALayout) {
    TStringList names(true);
    ALayout.ReadLAyoutNamen(names);
    std::vector<int> numbers;
    for (int i = 0; i < names.Count(); ++i) numbers.push_back(static_cast<TIntObject*>(names.Objects(i))->Value);
    return numbers;
  }
  // What the refusal says, or "no refusal".
  static std::string RefusalOf(const std::function<void()>& ACall) {
    try {
      ACall();
    } catch (const Exception& e) {
      return e.Message();
    }
    return "no refusal";
  }
  static std::string Refusal(const std::string& AFile, const std::string& AHighest) {
    return "Die Layoutdatei hat keine freie Layoutnummer mehr: " + AFile +
           "\r\nDie hoechste Nummer ist schon vergeben: " + AHighest;
  }

  TReportTestEnv Env;
  TFakePrinter Printer;
  TScriptedMessageService Boxes;
  TGWReportWriter Writer;
  TGWLabelLayout Label;
};

struct TTopKey {
  const char* Key;
  bool Refused;  // no number is left above it
};
const TTopKey kTopKeys[] = {
    {"L2147483647", true}, {"L$7FFFFFFF", true}, {"L0x7fffffff", true}, {"L2147483646", false}};

TEST_F(LayoutNumbers, ANewLayoutBeyondTheTopIsRefusedAndNothingLeavesTheList) {
  for (const TKind& kind : Kinds()) {
    for (const TTopKey& top : kTopKeys) {
      SCOPED_TRACE(std::string(kind.Name) + " " + top.Key);
      Env.WriteUser(kind.FileName, kind.UserText(top.Key));
      TLayoutFileBase& layout = kind.Layout();
      ASSERT_TRUE(layout.ReadFromFile("", -1, true)) << layout.DamageText;
      const std::string refusal = RefusalOf(kind.AddNewLayout);
      if (top.Refused) {
        // The key as the file spells it, so that a search for it finds it.
        EXPECT_EQ(refusal, Refusal(layout.GetUserFileName(), top.Key));
        EXPECT_EQ(layout.aktLAyoutId, 0);
        EXPECT_EQ(Env.ReadUser(kind.FileName), kind.UserText(top.Key));
        EXPECT_EQ(Listed(layout), (std::vector<int>{0, kTop}));
      } else {
        EXPECT_EQ(refusal, "no refusal");
        EXPECT_EQ(layout.aktLAyoutId, kTop);
        EXPECT_EQ(Listed(layout), (std::vector<int>{0, kTop - 1, kTop}));
      }
    }
  }
}

// The merge needs a number for the user's standard layout that moves aside
// and one for each further newer factory layout.
TEST_F(LayoutNumbers, AMergeBeyondTheTopIsRefusedBeforeItWritesAnything) {
  struct TMergeCase {
    const char* Key;
    bool TwoNewer;
    bool Refused;
  };
  const TMergeCase cases[] = {{"L2147483647", false, true},
                              {"L$7FFFFFFF", false, true},
                              {"L0x7fffffff", false, true},
                              {"L2147483646", true, true},
                              {"L2147483646", false, false}};
  for (const TKind& kind : Kinds()) {
    for (const TMergeCase& c : cases) {
      SCOPED_TRACE(std::string(kind.Name) + " " + c.Key + (c.TwoNewer ? ", two newer" : ", one newer"));
      Env.WriteFactory(kind.FileName, kind.FactoryText(c.TwoNewer));
      Env.WriteUser(kind.FileName, kind.UserText(c.Key));
      TLayoutFileBase& layout = kind.Layout();
      ASSERT_TRUE(layout.ReadFromFile("", -1, true)) << layout.DamageText;
      ASSERT_FALSE(layout.CheckRelDatum());
      if (c.Refused) {
        EXPECT_EQ(RefusalOf([&] { layout.INsertNewDefaults(); }), Refusal(layout.GetUserFileName(), c.Key));
        EXPECT_EQ(Env.ReadUser(kind.FileName), kind.UserText(c.Key));
        continue;
      }
      EXPECT_EQ(layout.INsertNewDefaults(), 1);
      // The user's standard layout moved to the last number and is listed.
      EXPECT_EQ(Listed(layout), (std::vector<int>{0, kTop - 1, kTop}));
      ASSERT_TRUE(layout.ReadFromFile("", kTop, false));
      EXPECT_EQ(layout.aktLayoutName, "Standard");
    }
  }
}

}  // namespace

}  // namespace layout_numbers_test
