// The chip record as text: time and code texts, the punch fields of the CSV
// and IOF XML exports, the readout window's punch grid and the driver's
// trace.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "punch/ChipDaten.h"
#include "punch/ChipSI.h"
#include "reports/ExportXml.h"
#include "tests/eventdata/IofXmlCheck.h"
#include "tests/foundation/CfgTestEnv.h"
#include "tests/platform/db/MemDataSet.h"
#include "tests/punch/ChipSITestSupport.h"
#include "tests/reports/OutputTools.h"
#include "tests/support/TempFolder.h"

namespace chip_satz_texts_test {

namespace {

// Hundredths of a second again, so 5 * Min + 789 is 307.89 seconds.
constexpr int32_t Min = 6000;
constexpr int32_t Std = 360000;

// Every record is a version 6 chip with a zero time of 10:00. A stored 2 * Min therefore reads
// 2:00 relative and 10:02:00 once RptZeitAbsolut is set, which is the pattern behind most of the
// expected texts.
class ChipSatzTextsTest : public testing::Test {
protected:
  void SetUp() override {
    saved = GlobalChipOptions;
    GlobalChipOptions = TChipOptions{};
  }
  void TearDown() override { GlobalChipOptions = saved; }

  // A weekday chip whose zero time is 10:00, shown relative in h:mm:ss.
  static std::unique_ptr<TChipSatz> Record(TWKZeitFormat AFormat = TWKZeitFormat::SSMMSS) {
    auto chip = std::make_unique<TChipSatz>(-1, AFormat, AFormat, EncodeDate(2024, 5, 6), 10 * Std, false,
                                            GlobalChipOptions, false, 0);
    chip->ChipVersion = 6;
    return chip;
  }
  // The pairs are code and time. All punches go in with position 0, so whatever position or
  // sequence a test expects has to come from the method under test.
  static void Punches(TChipSatz& chip, const std::vector<std::pair<int32_t, int32_t>>& codeZeit) {
    for (const auto& [code, zeit] : codeZeit) chip.Stempel->Add(0, code, zeit);
  }

  TChipOptions saved;
};

// A translation table whose language 3 gives the chip texts other words.
class TTranslatedChipTexts {
public:
  TTranslatedChipTexts() {
    std::string table;
    for (std::string line : {"Native|Deutsch|English|", "-----|-----|none|",
                             "*** Fehlende Stempel: |*** Fehlende Stempel: |*** Missing: |"}) {
      for (char& c : line)
        if (c == '|') c = MLFieldEnd;
      table += line + "\r\n";
    }
    WriteTestFile(FFolder.File("chip.MLF"), table);
    FTranslator = std::make_unique<TMLTranslator>(nullptr, "", FFolder.File("chip.MLF"));
    FTranslator->SetLanguage(3);
  }
  ~TTranslatedChipTexts() {
    // The translator goes first and the global pointer is cleared after it. Otherwise a later
    // MLText call in another test could reach a translator that no longer exists.
    FTranslator.reset();
    MLTranslator = nullptr;
  }

private:
  TTempFolder FFolder;
  std::unique_ptr<TMLTranslator> FTranslator;
};

// Runs xmllint with AArguments on the bytes; true when it accepts them.
testing::AssertionResult XmlLintAccepts(const std::string& ABytes, const std::string& AArguments) {
  TTempFolder folder;
  WriteTestFile(folder.File("splits.xml"), ABytes);
  // The folder object must live until the tool has finished, as the file is read from it. Only
  // exit code 0 counts as accepted; otherwise the tool's own output becomes the failure text.
  const auto result = rpttest::RunTool("xmllint " + AArguments + " '" + folder.File("splits.xml") + "'");
  if (result.Exit == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << result.Output;
}

}  // namespace

TEST_F(ChipSatzTextsTest, SpecialTimesReadAlikeInEveryFormat) {
  // The loop runs over the format values 0 to 7. Special values are no times, so neither the
  // format nor the zero time of absolute output may touch them.
  for (int f = 0; f <= 7; ++f) {
    auto chip = Record(static_cast<TWKZeitFormat>(f));
    for (const bool absolut : {false, true}) {
      chip->RptZeitAbsolut = absolut;
      EXPECT_EQ(chip->StempelZeitStr(WKZeitNull), "") << f;
      EXPECT_EQ(chip->StempelZeitStr(WKZeitChipNull), "0.00") << f;
      EXPECT_EQ(chip->StempelZeitStr(WKZeitOhneStempel), "-----") << f;
    }
  }
}

TEST_F(ChipSatzTextsTest, NoPunchTextIsTranslated) {
  TTranslatedChipTexts translated;
  auto chip = Record();
  // This stops the test if the table is not in use, since the checks below would then fail for a
  // reason that has nothing to do with the chip.
  ASSERT_EQ(MLText("-----"), "none");
  EXPECT_EQ(chip->StempelZeitStr(WKZeitOhneStempel), "none");
  chip->TeilZeiten->Add(1, 31, WKZeitOhneStempel);
  EXPECT_EQ(chip->TeilZeitStr(0), "none");
  chip->FehlendeStempel->Add(0, 31, WKZeitNull);
  EXPECT_EQ(chip->FehlstempelStr(), "*** Missing: 31");
}

TEST_F(ChipSatzTextsTest, PunchTimesRelativeAbsoluteAndForSpreadsheets) {
  auto chip = Record();
  chip->aktNullzeitsc6 = 10 * Std;
  chip->aktNullzeitsc5 = 2 * Std;
  // This is 30700, five minutes and seven seconds. The spreadsheet form always writes the hours,
  // 0:05:07, and absolute output adds the zero time that belongs to the chip version.
  const int32_t t = 5 * Min + 7 * 100;
  EXPECT_EQ(chip->StempelZeitStr(t), "5:07");
  chip->ExcelFormat = true;
  EXPECT_EQ(chip->StempelZeitStr(t), "0:05:07");
  chip->RptZeitAbsolut = true;
  EXPECT_EQ(chip->StempelZeitStr(t), "10:05:07");
  chip->ChipVersion = 5;  // twelve-hour chips count from their own zero time
  EXPECT_EQ(chip->StempelZeitStr(t), "2:05:07");
  chip->ChipVersion = 1;  // Emit cards from the weekday chips' one
  EXPECT_EQ(chip->StempelZeitStr(t), "10:05:07");
}

TEST_F(ChipSatzTextsTest, ListTextsByIndex) {
  auto chip = Record();
  chip->RptZeitAbsolut = true;
  Punches(*chip, {{31, 2 * Min}, {32, 4 * Min}});
  chip->FehlendeStempel->Add(0, 33, WKZeitNull);
  chip->TeilZeiten->Add(1, 31, 2 * Min);
  EXPECT_EQ(chip->CodeZeitStr(1), "10:04:00");
  EXPECT_EQ(chip->FehlZeitStr(0), "");
  EXPECT_EQ(chip->TeilZeitStr(0), "2:00");  // split times never read as clock times
  // There are two punches but only one missing and one split entry, so 2 is outside all three
  // lists, as is -1. The text methods return an empty string and do not throw.
  for (const int beyond : {-1, 2}) {
    EXPECT_EQ(chip->CodeZeitStr(beyond), "");
    EXPECT_EQ(chip->CodeZeitStrXMLV3(beyond), "");
    EXPECT_EQ(chip->FehlZeitStr(beyond), "");
    EXPECT_EQ(chip->TeilZeitStr(beyond), "");
    EXPECT_EQ(chip->FehlCodeNrStr(beyond), "");
  }
}

TEST_F(ChipSatzTextsTest, HiddenCodesShowTheCourseCodeOfAMissingReserveCode) {
  auto chip = Record();
  chip->ReservePosten->AddObject(31, 131);
  chip->ReservePosten->SortList();
  chip->FehlendeStempel->Add(0, 131, WKZeitNull);
  chip->FehlendeStempel->Add(0, 45, WKZeitNull);
  EXPECT_EQ(chip->FehlCodeNrStr(0), "131");
  chip->HiddenCodeMode = true;
  // The reserve list maps course code 31 to the reserve 131, and the hidden mode looks it up
  // backwards. Code 45 has no entry there and is shown unchanged.
  EXPECT_EQ(chip->FehlCodeNrStr(0), "31");
  EXPECT_EQ(chip->FehlCodeNrStr(1), "45");
}

TEST_F(ChipSatzTextsTest, MissingCodesLine) {
  auto chip = Record();
  chip->FehlendeStempel->Add(0, 31, WKZeitNull);
  chip->FehlendeStempel->Add(0, 32, WKZeitNull);
  // The label ends in a blank and the codes add another in front, hence two blanks before 31. With
  // no codes the label stands alone.
  EXPECT_EQ(chip->FehlstempelStr(), "*** Fehlende Stempel:  31; 32");
  chip->FehlendeStempel->Clear();
  EXPECT_EQ(chip->FehlstempelStr(), "*** Fehlende Stempel: ");
}

TEST_F(ChipSatzTextsTest, SecondsForIof3) {
  struct TCase {
    TWKZeitFormat Format;
    int32_t Zeit;
    std::string Text;
  };
  const TCase cases[] = {
      {TWKZeitFormat::SSMMSS, 5 * Min + 789, "307"},
      {TWKZeitFormat::SSMMSSHH, 5 * Min + 789, "307.89"},
      {TWKZeitFormat::SSMMSSZ, 5 * Min + 789, "307.8"},
      {TWKZeitFormat::SSMMSS, WKZeitOhneStempel, ""},
      {TWKZeitFormat::SSMMSS, WKZeitChipNull, ""},
      {TWKZeitFormat::SSMMSS, WKZeitChipErrFirst + 3, ""},
      {TWKZeitFormat::SSMMSS, WKZeitNull, ""},
  };
  for (const TCase& c : cases) {
    auto chip = Record(c.Format);
    chip->Stempel->Add(1, 31, c.Zeit);
    EXPECT_EQ(chip->CodeZeitStrXMLV3(0), c.Text) << c.Zeit;
  }
}

TEST_F(ChipSatzTextsTest, CsvFieldsEachEndInTheDelimiter) {
  cfgtest::TCfgTestEnv env;
  AppCfg = TAppCfg::Create(false);
  auto chip = Record();
  chip->RptZeitAbsolut = true;
  chip->StartStempel.CodeZeit = 0;
  chip->ZielStempel.CodeZeit = 30 * Min;
  Punches(*chip, {{31, 2 * Min}, {32, WKZeitChipNull}});
  AppCfg->CSVDelimiter = 1;
  // Start and finish come first, then a code and a time for each punch. Delimiter setting 1 is the
  // semicolon, 0 the tab.
  EXPECT_EQ(chip->LoadExportCSV(), "10:00:00;10:30:00;31;10:02:00;32;0.00;");
  AppCfg->CSVDelimiter = 0;
  chip->FehlendeStempel->Add(0, 33, WKZeitNull);
  // A missing control follows the punches as a code with an empty time, which still ends in its
  // delimiter. That keeps code and time in pairs for whoever reads the columns.
  EXPECT_EQ(chip->LoadExportCSV(), "10:00:00\t10:30:00\t31\t10:02:00\t32\t0.00\t33\t\t");
  chip->Stempel->Clear();
  chip->FehlendeStempel->Clear();
  chip->ZielStempel.CodeZeit = WKZeitNull;
  EXPECT_EQ(chip->LoadExportCSV(), "10:00:00\t\t");
}

TEST_F(ChipSatzTextsTest, Iof2SplitTimes) {
  auto chip = Record();
  Punches(*chip, {{31, 2 * Min}, {32, WKZeitOhneStempel}});
  EXPECT_EQ(chip->LoadExportXML(),
            "<SplitTime sequence=\"1\">\r\n<ControlCode>31</ControlCode>\r\n<Time>2:00</Time>\r\n</SplitTime>\r\n"
            "<SplitTime sequence=\"2\">\r\n<ControlCode>32</ControlCode>\r\n<Time>-----</Time>\r\n</SplitTime>\r\n");
}

TEST_F(ChipSatzTextsTest, Iof3SplitTimesMarkAMissingControl) {
  auto chip = Record(TWKZeitFormat::SSMMSSHH);
  Punches(*chip, {{31, 2 * Min + 5}, {32, WKZeitOhneStempel}, {33, WKZeitChipErrFirst + 1}});
  // Only WKZeitOhneStempel is marked as Missing. A station error means the control was visited, so
  // 33 gets no status and simply lacks its Time element.
  EXPECT_EQ(chip->LoadExportXMLV3(),
            "<SplitTime>\r\n<ControlCode>31</ControlCode>\r\n<Time>120.05</Time>\r\n</SplitTime>\r\n"
            "<SplitTime status=\"Missing\">\r\n<ControlCode>32</ControlCode>\r\n</SplitTime>\r\n"
            "<SplitTime>\r\n<ControlCode>33</ControlCode>\r\n</SplitTime>\r\n");
}

// The split fragments sit inside a runner's result of a list that the
// official schemas accept, a missing control and a station error included.
TEST_F(ChipSatzTextsTest, SplitFragmentsValidateInsideAResultList) {
  STELVAR_SKIP_WITHOUT_IOF_SCHEMAS();
  auto chip = Record(TWKZeitFormat::SSMMSSHH);
  // One punch of each kind: a normal time, a missing control, a station error and WKZeitChipNull.
  // Both exports have to stay valid for all four.
  Punches(*chip, {{31, 2 * Min + 5}, {32, WKZeitOhneStempel}, {33, WKZeitChipErrFirst + 1}, {34, WKZeitChipNull}});

  const std::string v2 = XMLHeaderV2("ResultList", false) +
                         "\r\n<ClassResult><ClassShortName>H21</ClassShortName>\r\n<PersonResult><Person>"
                         "<PersonName><Family>Huber</Family><Given>Eva</Given></PersonName><PersonId>1</PersonId>"
                         "</Person>\r\n<Result><CompetitorStatus value=\"MisPunch\"/>\r\n" +
                         chip->LoadExportXML() + "</Result></PersonResult></ClassResult>\r\n" +
                         XMLFooter("ResultList");
  EXPECT_TRUE(XmlLintAccepts(v2, iofxml::LintArguments(false)));

  const std::string v3 = XMLHeaderV3("ResultList", false) +
                         "\r\n<Event><Name>Lauf</Name></Event>\r\n<ClassResult><Class><Name>H21</Name></Class>"
                         "\r\n<PersonResult><Person><Name><Family>Huber</Family><Given>Eva</Given></Name></Person>"
                         "\r\n<Result><Status>MissingPunch</Status>\r\n" +
                         chip->LoadExportXMLV3() + "</Result></PersonResult></ClassResult>\r\n" +
                         XMLFooter("ResultList");
  EXPECT_TRUE(XmlLintAccepts(v3, iofxml::LintArguments(true)));
}

// The grid shows the evaluated list: course controls with their positions,
// an unpunched one without time, and the finish code at 999.
TEST_F(ChipSatzTextsTest, PunchGridAfterEvaluation) {
  TMemDataSet grid(nullptr, {{"PNr", ftInteger}, {"CodeNr", ftInteger}, {"ChipStempel", ftInteger}});
  grid.Open();
  auto chip = Record();
  chip->Sollposten = {31, 32, 33};
  chip->ZielStempel.CodeNr = 90;
  // The punches are raw, and no evaluation is called before WriteToForm. The grid has to place 31
  // and 33, put the unpunched 32 between them, leave the foreign 77 without a position and give
  // the finish code 90 the 999.
  Punches(*chip, {{31, 2 * Min}, {77, 3 * Min}, {33, 4 * Min}, {90, 5 * Min}});
  chip->WriteToForm(grid);
  struct TRow {
    std::optional<int> PNr;
    int CodeNr, Zeit;
  };
  const std::vector<TRow> want = {
      {1, 31, 2 * Min}, {std::nullopt, 77, 3 * Min}, {2, 32, WKZeitNull}, {3, 33, 4 * Min}, {999, 90, 5 * Min}};
  ASSERT_EQ(grid.RowCount(), static_cast<int>(want.size()));
  grid.First();
  for (const TRow& row : want) {
    SCOPED_TRACE(row.CodeNr);
    TField* pnr = grid.FieldByName("PNr");
    // The null check comes first because an integer read from an empty field could not be told
    // apart from a real number.
    EXPECT_EQ(pnr->IsNull() ? std::nullopt : std::optional<int>(pnr->AsInteger()), row.PNr);
    EXPECT_EQ(grid.FieldByName("CodeNr")->AsInteger(), row.CodeNr);
    EXPECT_EQ(grid.FieldByName("ChipStempel")->AsInteger(), row.Zeit);
    grid.Next();
  }
}

TEST_F(ChipSatzTextsTest, PunchGridListsAMissingScoreControlLast) {
  TMemDataSet grid(nullptr, {{"PNr", ftInteger}, {"CodeNr", ftInteger}, {"ChipStempel", ftInteger}});
  grid.Open();
  auto chip = Record();
  // Type 1 is the mixed course, with 31 as a course control and 50 and 51 as score controls. Only
  // 51 is unpunched; having no fixed place in the course, it goes to the end without position or
  // time.
  chip->CCTyp = 1;
  chip->Sollposten = {31};
  chip->ScoreSollposten = {50, 51};
  Punches(*chip, {{31, 2 * Min}, {50, 3 * Min}});
  chip->WriteToForm(grid);
  ASSERT_EQ(grid.RowCount(), 3);
  grid.Last();
  EXPECT_TRUE(grid.FieldByName("PNr")->IsNull());
  EXPECT_EQ(grid.FieldByName("CodeNr")->AsInteger(), 51);
  EXPECT_EQ(grid.FieldByName("ChipStempel")->AsInteger(), WKZeitNull);
}

TEST_F(ChipSatzTextsTest, TraceLinesOnlyInDebugModeAndBrokenAfter200Characters) {
  TScriptedMessageService boxes;
  TFakeOwner owner;
  auto treiber = TSITreiber::CreateSITreiber(&owner, "", nullptr, nullptr, 1, false);
  treiber->DebugForm = &owner.Trace;
  auto chip = Record();
  // Absolute times all have eight characters here, 10:00:00 to 10:29:00. With the three-digit
  // codes and two blanks each punch takes exactly 13, which the line lengths below rely on.
  chip->RptZeitAbsolut = true;
  std::string all;
  for (int i = 0; i < 30; ++i) {
    chip->Stempel->Add(0, 100 + i, i * Min);
    all += " " + std::to_string(100 + i) + " " + chip->CodeZeitStr(i);
  }
  treiber->Debugging = false;
  chip->WritetoTreiberDebugWindow(*treiber);
  EXPECT_TRUE(owner.Trace.Lines.empty());

  treiber->Debugging = true;
  chip->WritetoTreiberDebugWindow(*treiber);
  ASSERT_EQ(owner.Trace.Lines.size(), 2u);  // 13 characters a punch: 16 and 14 punches
  std::string joined;
  for (const std::string& line : owner.Trace.Lines) joined += line;
  EXPECT_EQ(joined, all);
  // Fifteen punches make 195 characters, still under 200, and the sixteenth brings the line to
  // 208. The break comes only after a whole punch, so a line may run past 200 but never splits
  // one.
  EXPECT_EQ(owner.Trace.Lines[0].size(), 16u * 13);
  EXPECT_EQ(owner.Trace.Lines[1].size(), 14u * 13);
}

}  // namespace chip_satz_texts_test
