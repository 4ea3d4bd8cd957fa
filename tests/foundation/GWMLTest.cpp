// The run-time translator: the language list, loading a language with its
// fallbacks and overrides, translating one text, and the walk over a
// window's texts through the toolkit-free component interface.
#include "foundation/GWML.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "foundation/AppCfg.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "tests/foundation/CfgTestEnv.h"
#include "tests/support/LogWatch.h"

namespace g_w_m_l_test {

namespace {

using cfgtest::TCfgTestEnv;
namespace fs = std::filesystem;
using namespace std::string_literals;

// A table with four languages; '|' stands for the terminator 0xA6.
const char* const TableLines[] = {
    "Native|Deutsch|English|Fran\xE7" "ais|",
    "Datei|Datei|File|Fichier|",
    "  Beenden |Beenden| Exit |Quitter|",
    "\xC4ndern|\xC4ndern|Change|Modifier|",
    "Zeile eins\\\\nZeile zwei|Zeile eins\\\\nZeile zwei|Line one\\\\nLine two|Ligne un|",
    "Nur Deutsch|Nur Deutsch|||",
    "Kurz|Kurz|",
    "Rest|Rest|Rest EN|Rest FR",
    "|x|Empty key|y|",
};

// Works on its own copy of the line, so the rows in TableLines keep their readable '|'. A '|' can
// therefore not be used as ordinary text in a test table.
std::string Terminated(std::string ALine) {
  for (char& c : ALine)
    if (c == '|') c = MLFieldEnd;
  return ALine;
}

// Ends every line with AEnd, the last one included. Lines travel as std::string, so a NUL inside
// one reaches the file instead of cutting the row short.
std::string Table(const std::vector<std::string>& ALines, const char* AEnd = "\r\n") {
  std::string text;
  for (const std::string& line : ALines) text += Terminated(line) + AEnd;
  return text;
}

// Language numbers count the columns from 1, so with this table 1 is Native, 2 Deutsch, 3 English
// and 4 Français.
std::string StandardTable() { return Table(std::vector<std::string>(std::begin(TableLines), std::end(TableLines))); }

class GWMLTest : public testing::Test {
protected:
  // As a member of the base fixture it outlives the locals of a test and the members of derived
  // fixtures, so a translator is destroyed before the folder goes and the globals are restored.
  TCfgTestEnv Env;
  std::string MLFName() const { return Env.BinVerz + "stelvar.MLF"; }
  std::string OverrideName() const { return Env.Base + "MLTranslator.ini"; }

  // The constructor already reads the table's header, so a test writes its table first. The result
  // must be kept in a variable: MLText works through MLTranslator, which is set only while the
  // object lives.
  std::unique_ptr<TMLTranslator> MakeTranslator(const std::string& ACfgName = "",
                                                std::unique_ptr<IMLForm> AOwner = nullptr) {
    return std::make_unique<TMLTranslator>(std::move(AOwner), ACfgName);
  }
};

// --- language list ----------------------------------------------------------------

TEST_F(GWMLTest, TheTableIsNamedAfterTheExecutable) { EXPECT_EQ(GetMLFDateiName(), Env.BinVerz + "stelvar.MLF"); }

// Between two and sixteen terminated header fields give the list, and the translator starts in
// language 1. With fewer, with more, or without a file it falls back to three fixed names and
// starts in language 3.
TEST_F(GWMLTest, TheHeaderNamesTheLanguagesElseTheDefaultsAndLanguageThree) {
  std::string seventeen, sixteen;
  for (int n = 1; n <= 17; ++n) seventeen += "L" + std::to_string(n) + "|";
  for (int n = 1; n <= 16; ++n) sixteen += "L" + std::to_string(n) + "|";
  const std::vector<std::string> fallback = {"Native", "Deutsch", "English"};
  struct Case {
    const char* What;
    std::optional<std::string> Content;  // none: no file
    // Left empty for the sixteen-language case, where only the number of names is compared.
    std::vector<std::string> Want;
    int WantLanguage;
  };
  const Case cases[] = {
      {"four languages", StandardTable(), {"Native", "Deutsch", "English", "Fran\xE7" "ais"}, 1},
      {"two languages", Table({"Native|Deutsch|"}), {"Native", "Deutsch"}, 1},
      {"text after the last terminator is no field", Table({"Native|Deutsch|English"}), {"Native", "Deutsch"}, 1},
      {"sixteen languages", Table({sixteen}), {}, 1},
      {"one terminator", Table({"Native|Deutsch"}), fallback, 3},
      {"seventeen terminators", Table({seventeen}), fallback, 3},
      {"empty file", std::string(), fallback, 3},
      {"no file", std::nullopt, fallback, 3},
  };
  for (const Case& k : cases) {
    // Clears the table of the previous case, without which "no file" would read the
    // seventeen-field header. Removing a file that does not exist is no error here.
    fs::remove(MLFName());
    if (k.Content) WriteTestFile(MLFName(), *k.Content);
    // Made anew for each case, because the list and the starting language come from construction.
    // It dies at the end of the pass, before the next one registers itself.
    const auto t = MakeTranslator();
    if (k.Want.empty())
      EXPECT_EQ(t->LanguageList.size(), 16u) << k.What;
    else
      EXPECT_EQ(t->LanguageList, k.Want) << k.What;
    EXPECT_EQ(t->MLLanguage(), k.WantLanguage) << k.What;
  }
}

TEST_F(GWMLTest, AFileNameInAnotherCaseIsFound) {
  // Only the lower-case name exists, while GetMLFDateiName gives "stelvar.MLF". The count of four
  // shows that the constructor finds the file, the translation below that the switch finds it too.
  WriteTestFile(Env.BinVerz + "stelvar.mlf", StandardTable());
  const auto t = MakeTranslator();
  EXPECT_EQ(t->LanguageList.size(), 4u);
  t->SetLanguage(3);
  EXPECT_EQ(MLText("Datei"), "File");
}

// --- translating one text ----------------------------------------------------------

TEST_F(GWMLTest, WithoutATranslatorTextsPassUnchanged) {
  // A translator left over from another test would make the next check meaningless, so the test
  // stops here if there is one.
  ASSERT_EQ(MLTranslator, nullptr);
  // Neither the blanks nor the line-break mark are touched. With a translator alive, even language
  // 1 trims the text and expands the mark.
  EXPECT_EQ(MLText("  Datei\\\\n "), "  Datei\\\\n ");
}

// Both sides of the lookup are trimmed: the row "  Beenden |Beenden| Exit |" is found by "Beenden"
// and gives "Exit". A text without a usable translation still comes back trimmed and with its
// line-break marks turned into CR LF.
TEST_F(GWMLTest, TextsAreTranslatedWithoutRegardToCaseAndBlanks) {
  WriteTestFile(MLFName(), StandardTable());
  const auto t = MakeTranslator();
  ASSERT_EQ(MLTranslator, t.get());
  struct Case {
    int Language;
    const char* Text;
    const char* Want;
  };
  // Two backslashes and an n in the text are the line-break mark. The text of blanks gives an
  // empty result although the table has a row with an empty native field, so that row's "Empty
  // key" must not appear.
  const Case cases[] = {
      {3, "Datei", "File"},
      {3, "  Datei  ", "File"},
      {3, "DATEI", "File"},
      {3, "Beenden", "Exit"},
      {3, "\xE4ndern", "Change"},  // upper-cased with the accented letters
      {3, "Zeile eins\\\\nZeile zwei", "Line one\r\nLine two"},
      {3, "Nur Deutsch", "Nur Deutsch"},  // empty field
      {3, "Kurz", "Kurz"},                // fewer fields
      {3, "Rest", "Rest EN"},
      {4, "Rest", "Rest"},  // no terminator, no field
      {4, "Datei", "Fichier"},
      {3, " Unbekannt\\\\nText\t", "Unbekannt\r\nText"},
      {3, "   ", ""},
      {1, " Datei ", "Datei"},
      {1, "Zeile eins\\\\nZeile zwei", "Zeile eins\r\nZeile zwei"},
  };
  // One translator serves all cases and moves from 3 to 4, back to 3 and on to 1, so entries left
  // over from an earlier language would show up as wrong texts.
  for (const Case& k : cases) {
    t->SetLanguage(k.Language);
    EXPECT_EQ(MLText(k.Text), k.Want) << k.Language << " " << k.Text;
  }
}

// Keys (op types, layout names) never reach the screen: the native
// language, and a table without the key, show the key's German word.
TEST_F(GWMLTest, AKeyWithoutTranslationShowsItsNativeWord) {
  // Ordinary texts pass unchanged without a translator, but a key is replaced even then.
  EXPECT_EQ(MLText("op_Finish"), "Ziel");  // no translator yet
  WriteTestFile(MLFName(), StandardTable());
  const auto t = MakeTranslator();
  // StandardTable has no row for op_Finish, so in 3 and 4 the lookup fails and the German word has
  // to come from elsewhere than the table.
  for (int language : {1, 3, 4}) {
    t->SetLanguage(language);
    EXPECT_EQ(MLText(" op_Finish "), "Ziel") << language;
    // Unlike the lookup in the table, the match of a key respects case. The lower-case form is
    // treated as an unknown text and comes back as it is.
    EXPECT_EQ(MLText("op_finish"), "op_finish") << "only the exact key is one";
  }
}

TEST_F(GWMLTest, LanguageOneNeedsNoTable) {
  WriteTestFile(MLFName(), StandardTable());
  const auto t = MakeTranslator();
  // Removed only after construction, so the header was read and the list is complete. The switch
  // to language 1 must then succeed without opening the file, where a switch to another language
  // would throw.
  fs::remove(MLFName());
  t->SetLanguage(1);
  EXPECT_TRUE(t->TextTable().empty());
  EXPECT_EQ(MLText(" Datei\\\\nneu "), "Datei\r\nneu");
}

TEST_F(GWMLTest, LineEndsOfEveryKindAreRead) {
  // A lone CR counts as a line end as well. If it did not, the whole table would be one long
  // header and neither word below would be found.
  for (const char* end : {"\r\n", "\n", "\r"}) {
    WriteTestFile(MLFName(), Table({"Native|Deutsch|English|", "Datei|Datei|File|", "Ende|Ende|End|"}, end));
    const auto t = MakeTranslator();
    t->SetLanguage(3);
    // The line end is printed as the number of its first character, since it would be invisible in
    // the message. 13 stands for both CR LF and a lone CR, 10 for LF.
    EXPECT_EQ(MLText("Datei"), "File") << int(end[0]);
    EXPECT_EQ(MLText("Ende"), "End") << int(end[0]);
  }
}

// A NUL in the table that the reader drops as a blank costs nothing; a text
// that would still hold one is not used, its native text stands, and the
// line is logged.
TEST_F(GWMLTest, ATextOfTheTableThatHoldsANulIsNotUsed) {
  // The s suffix keeps the bytes after each NUL; a plain literal would end there when turned into
  // a string. The NUL after "File" is at the field's end and is trimmed away, those inside "End"
  // and "Neu" remain.
  WriteTestFile(MLFName(), Table({"Native|Deutsch|English|", "Datei|Datei|File\0|"s, "Ende|Ende|E\0nd|"s,
                                  "Ne\0u|Neu|New|"s, "Hilfe|Hilfe|Help|"}));
  const auto t = MakeTranslator();
  t->SetLanguage(3);
  const struct {
    const char* Native;
    const char* Shown;
  } cases[] = {{"Datei", "File"}, {"Ende", "Ende"}, {"Neu", "Neu"}, {"Hilfe", "Help"}};
  // "Neu" stays because its row was dropped for the damaged native text, and "Hilfe" shows that
  // reading goes on after the bad rows.
  for (const auto& c : cases) EXPECT_EQ(MLText(c.Native), c.Shown) << c.Native;
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Zeile 3 nicht uebersetzt: " + MLFName() + ": Ende"));
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Zeile 4 nicht uebersetzt: " + MLFName() + ": Ne<NUL>u"));
}

// An override that still holds a NUL (an override file that could not be
// mended) is not used: the table's translation stands, and the log names
// the override file, not the table.
TEST_F(GWMLTest, AnOverrideThatHoldsANulIsNamedAndTheTablesTextStands) {
  WriteTestFile(MLFName(), StandardTable());
  // The damaged entry comes first and a good one follows, so the test also shows that one bad
  // override does not discard the others: "Beenden" gives "Ende" and not the table's "Exit".
  WriteTestFile(OverrideName(), "[Overrides]\r\nDatei=Mein\0 Ordner\r\nBeenden=Ende\r\n"s);
  const auto t = MakeTranslator(OverrideName());
  t->SetLanguage(3);
  EXPECT_EQ(MLText("Datei"), "File");
  EXPECT_EQ(MLText("Beenden"), "Ende");
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Warning, "Uebersetzung beschaedigt, nicht verwendet: " + OverrideName() + ": Datei"));
  EXPECT_FALSE(logwatch::Logged(TLogLevel::Warning, MLFName()));
}

// Keys of the program's own table (an op type, a paper size, a serial
// device that tells no name) show the table's German word in the native
// language, which reads no table.
TEST_F(GWMLTest, TheNativeLanguageShowsTheGermanWordOfEveryKeyOfTheProgramsTable) {
  // Opened in binary mode so that the copy in the test folder has the same bytes, line ends
  // included. The translator looks for its table beside the executable name set by Env, hence the
  // copy.
  std::ifstream in(STELVAR_TRANSLATION_TABLE, std::ios::binary);
  ASSERT_TRUE(in) << STELVAR_TRANSLATION_TABLE;
  std::stringstream bytes;
  bytes << in.rdbuf();
  WriteTestFile(MLFName(), bytes.str());
  const auto t = MakeTranslator();
  t->SetLanguage(1);
  std::istringstream lines(bytes.str());
  std::string line;
  std::getline(lines, line);  // the header
  int keys = 0;
  // Splitting at LF may leave a CR at the end of a line. It does no harm, since only the text
  // before the second terminator is used.
  while (std::getline(lines, line)) {
    const size_t end1 = line.find(MLFieldEnd);
    const size_t end2 = end1 == std::string::npos ? end1 : line.find(MLFieldEnd, end1 + 1);
    // A line with fewer than two terminators has no complete German field. end2 is npos whether
    // the first or the second one is missing.
    if (end2 == std::string::npos) continue;
    const std::string native = Trim(line.substr(0, end1));
    // For a line starting "op_Finish|Ziel|", end1 is 9 and end2 is 14, so the length is 14 - 9 - 1
    // = 4 and the field is "Ziel".
    const std::string german = Trim(line.substr(end1 + 1, end2 - end1 - 1));
    // Equal fields mean that the native text already is the German one, and an empty field offers
    // no word to show. What remains must be known to the program without the table.
    if (native == german || german.empty()) continue;
    ++keys;
    EXPECT_EQ(MLText(native), german) << native;
  }
  // Without this check the test would pass even if every line had been skipped.
  EXPECT_GT(keys, 0);
}

TEST_F(GWMLTest, AMissingTableFailsTheSwitchAndKeepsTheLanguage) {
  WriteTestFile(MLFName(), StandardTable());
  const auto t = MakeTranslator();
  t->SetLanguage(3);
  // The switch to 4 has to read the file again, while the entries for language 3 are already in
  // memory and must survive the failure.
  fs::remove(MLFName());
  EXPECT_THROW(t->SetLanguage(4), Exception);
  EXPECT_EQ(t->MLLanguage(), 3);
  EXPECT_EQ(MLText("Datei"), "File");
}

// " DATEI " and "Datei" are the same native text once trimmed and compared without case. Two good
// rows come before the repeat, yet the table must stay empty: "Neu" is not shown as "New", so no
// half-loaded language is left behind.
TEST_F(GWMLTest, ANativeTextTwiceFailsTheSwitchAndKeepsTheLanguage) {
  WriteTestFile(MLFName(), Table({"Native|Deutsch|English|", "Datei|Datei|File|", "Neu|Neu|New|", " DATEI |Datei|File 2|"}));
  const auto t = MakeTranslator();
  EXPECT_THROW(t->SetLanguage(3), EListError);
  EXPECT_EQ(t->MLLanguage(), 1);
  EXPECT_TRUE(t->TextTable().empty());
  EXPECT_EQ(MLText("Neu"), "Neu");
}

// A row whose field for the chosen language is empty is not entered, so the second "DATEI" cannot
// collide with the first and "File" stands.
TEST_F(GWMLTest, ARepeatWithoutTranslationIsNoDuplicate) {
  WriteTestFile(MLFName(), Table({"Native|Deutsch|English|", "Datei|Datei|File|", "DATEI|Datei||"}));
  const auto t = MakeTranslator();
  t->SetLanguage(3);
  EXPECT_EQ(MLText("Datei"), "File");
}

TEST_F(GWMLTest, ALanguageNumberOutsideTheTablesRangeIsRefused) {
  WriteTestFile(MLFName(), StandardTable());
  const auto t = MakeTranslator();
  // 17 is one more than the sixteen fields a header may have, and 256 would turn into 0 if it were
  // cut to a byte before the check.
  for (const int language : {0, -1, 17, 256}) EXPECT_THROW(t->SetLanguage(language), EConvertError) << language;
  EXPECT_EQ(t->MLLanguage(), 1);
}

TEST_F(GWMLTest, TheTranslatorIsTheProcessWideOneWhileItLives) {
  WriteTestFile(MLFName(), StandardTable());
  {
    const auto t = MakeTranslator();
    EXPECT_EQ(MLTranslator, t.get());
  }
  EXPECT_EQ(MLTranslator, nullptr);
}

// --- overrides ----------------------------------------------------------------------

TEST_F(GWMLTest, OverridesReplaceTranslationsInEveryLanguageButTheNative) {
  WriteTestFile(MLFName(), StandardTable());
  // The entries carry no language, so one text serves languages 2, 3 and 4 alike. "Unbekannt" has
  // no row in the table and "Kurz" has one without an English field; only the second can take an
  // override.
  WriteTestFile(OverrideName(),
             "[Overrides]\r\nDatei=Mein Ordner\r\nBeenden=\r\nUnbekannt=Unknown\r\nKurz=Short\\\\nText\r\n");
  const auto t = MakeTranslator(OverrideName());
  EXPECT_TRUE(t->AllowMLTranslatorCfg);
  struct Case {
    int Language;
    const char* Text;
    const char* Want;
  };
  const Case cases[] = {
      {3, "Datei", "Mein Ordner"},
      {2, "Datei", "Mein Ordner"},
      {4, "Datei", "Mein Ordner"},
      {1, "Datei", "Datei"},
      {3, "Beenden", "Exit"},           // an empty override counts as none
      {3, "Unbekannt", "Unbekannt"},    // only texts of the table
      {3, "Kurz", "Short\r\nText"},     // overrides fill an empty field too
  };
  for (const Case& k : cases) {
    t->SetLanguage(k.Language);
    EXPECT_EQ(MLText(k.Text), k.Want) << k.Language << " " << k.Text;
  }
}

TEST_F(GWMLTest, WithoutAnOverrideFileNameOverridesAreIgnored) {
  WriteTestFile(MLFName(), StandardTable());
  WriteTestFile(OverrideName(), "[Overrides]\r\nDatei=Mein Ordner\r\n");
  // The file exists, but it is used only if its name is passed in; the translator does not go
  // looking for it.
  const auto t = MakeTranslator("");
  EXPECT_FALSE(t->AllowMLTranslatorCfg);
  t->SetLanguage(3);
  EXPECT_EQ(MLText("Datei"), "File");
}

TEST_F(GWMLTest, AMissingOverrideFileMeansNoOverrides) {
  WriteTestFile(MLFName(), StandardTable());
  // The folder is missing as well as the file. Neither the constructor nor the switch may throw
  // because of it.
  const auto t = MakeTranslator(Env.Base + "missing/MLTranslator.ini");
  t->SetLanguage(3);
  EXPECT_EQ(MLText("Datei"), "File");
}

TEST_F(GWMLTest, TheOverrideFileReadsAndWritesSingleEntries) {
  // Used alone, without a translator. An unopened or closed file, an unknown text and an entry
  // saved as empty all give the same empty answer, so a caller needs no separate check before
  // asking.
  TMLTranslatorCfg cfg;
  EXPECT_EQ(cfg.Translate("Datei"), "");  // not opened
  cfg.Open(OverrideName());
  EXPECT_EQ(cfg.Translate("Datei"), "");
  cfg.SaveTranslation("Datei", "Dossier");
  EXPECT_EQ(cfg.Translate("Datei"), "Dossier");
  EXPECT_EQ(cfg.Translate("DATEI"), "Dossier");
  EXPECT_EQ(cfg.Translate(""), "");
  cfg.SaveTranslation("Datei", "");
  EXPECT_EQ(cfg.Translate("Datei"), "");
  // An '=' separates name and value in an ini file, so this name could not be read back. The call
  // must return without an exception and store nothing.
  cfg.SaveTranslation("A=B", "refused by the ini file, ignored");
  EXPECT_EQ(cfg.Translate("A=B"), "");
  cfg.Close();
  EXPECT_EQ(cfg.Translate("Datei"), "");
}

// --- the form walk --------------------------------------------------------------------

class TFakeComponent : public IMLComponent {
public:
  TFakeComponent(std::string AName, std::vector<std::pair<std::string, std::string>> AProps, bool ATranslator = false)
      : Name(std::move(AName)), Props(std::move(AProps)), Translator(ATranslator) {}

  std::string MLName() const override { return Name; }
  bool MLIsTranslator() const override { return Translator; }
  // Reports every property, also those that must stay untouched. Which ones are translated is thus
  // decided by the walk and not by the fake.
  std::vector<std::string> MLStringProperties() const override {
    std::vector<std::string> names;
    for (const auto& p : Props) names.push_back(p.first);
    return names;
  }
  std::string MLGetText(const std::string& P) const override { return Get(P); }
  // A name that is not in Props is ignored, and names are compared with case.
  void MLSetText(const std::string& P, const std::string& AValue) override {
    for (auto& p : Props)
      if (p.first == P) p.second = AValue;
  }
  // The marker keeps a property that does not exist apart from one that is empty.
  std::string Get(const std::string& P) const {
    for (const auto& p : Props)
      if (p.first == P) return p.second;
    return "<none>";
  }

  std::string Name;
  std::vector<std::pair<std::string, std::string>> Props;
  bool Translator;
};

// Stands in for a window. Its own name and texts are those of Self, which is not among the
// components visited, so the walk has to handle the window's caption separately.
class TFakeForm : public IMLForm {
public:
  explicit TFakeForm(std::string AName, std::string ACaption) : Self(std::move(AName), {{"Caption", ACaption}}) {}

  // The reference stays valid when more components are added, because the vector holds pointers
  // and growing it does not move the objects. The fixture keeps such addresses.
  TFakeComponent& Add(std::unique_ptr<TFakeComponent> AComponent) {
    Components.push_back(std::move(AComponent));
    return *Components.back();
  }
  std::string MLName() const override { return Self.MLName(); }
  std::vector<std::string> MLStringProperties() const override { return Self.MLStringProperties(); }
  std::string MLGetText(const std::string& P) const override { return Self.MLGetText(P); }
  void MLSetText(const std::string& P, const std::string& AValue) override { Self.MLSetText(P, AValue); }
  void MLForEachComponent(const std::function<void(IMLComponent&)>& AVisit) override {
    for (auto& c : Components) AVisit(*c);
  }
  // Only counts. Equal totals afterwards show that every hold on the layout was released.
  void MLDisableAlign() override { ++Disabled; }
  void MLEnableAlign() override { ++Enabled; }

  TFakeComponent Self;
  std::vector<std::unique_ptr<TFakeComponent>> Components;
  int Disabled = 0;
  int Enabled = 0;
};

// Builds a window whose texts cover the cases of the walk and hands it to the translator. The
// plain pointers refer into that window and are valid only as long as Translator keeps it.
class GWMLFormWalkTest : public GWMLTest {
protected:
  void SetUp() override {
    WriteTestFile(MLFName(), StandardTable());
    auto form = std::make_unique<TFakeForm>("frmMain", "Datei");
    // Taken before the form is moved into the translator, after which the local pointer is empty.
    Form = form.get();
    Button = &Form->Add(std::make_unique<TFakeComponent>(
        "btnDatei", std::vector<std::pair<std::string, std::string>>{
                        {"Caption", "Da\ttei"},
                        {"Hint", "  Beenden "},
                        {"Text", "\xC4ndern"},
                        {"Name", "Datei"},
                        {"DataField", "Datei"},
                        {"HelpKeyword", "Datei"},
                        {"ImageName", "Datei"},
                        {"PopupMenu", "Datei"},
                        {"PasswordChar", "Datei"},
                        {"TextHint", "Zeile eins\\\\nZeile zwei"},
                    }));
    // A menu separator: "-" is no word of the table and the hint is empty, so nothing about it may
    // change.
    Separator = &Form->Add(std::make_unique<TFakeComponent>(
        "miSep", std::vector<std::pair<std::string, std::string>>{{"Caption", "-"}, {"Hint", ""}}));
    Nameless = &Form->Add(std::make_unique<TFakeComponent>(
        "", std::vector<std::pair<std::string, std::string>>{{"Caption", "Datei"}}));
    TranslatorComp = &Form->Add(std::make_unique<TFakeComponent>(
        "MLTranslator1", std::vector<std::pair<std::string, std::string>>{{"Caption", "Datei"}}, true));
    Translator = MakeTranslator("", std::move(form));
    // Records the texts as they stand now. It must come after all components are added and before
    // the first switch, which overwrites the native texts in the window.
    Translator->SaveOwnerNative();
  }

  std::unique_ptr<TMLTranslator> Translator;
  TFakeForm* Form = nullptr;
  TFakeComponent* Button = nullptr;
  TFakeComponent* Separator = nullptr;
  TFakeComponent* Nameless = nullptr;
  TFakeComponent* TranslatorComp = nullptr;
};

TEST_F(GWMLFormWalkTest, SetLanguageTranslatesTheWalkedPropertiesOnly) {
  Translator->SetLanguage(3);
  EXPECT_EQ(Form->Self.Get("Caption"), "File");
  const std::pair<const char*, const char*> wants[] = {
      {"Caption", "File"},  // the tab is dropped before translating
      {"Hint", "Exit"},
      {"Text", "Change"},
      {"TextHint", "Line one\r\nLine two"},
      {"Name", "Datei"},
      {"DataField", "Datei"},
      {"HelpKeyword", "Datei"},
      {"ImageName", "Datei"},
      {"PopupMenu", "Datei"},
      {"PasswordChar", "Datei"},
  };
  for (const auto& [prop, want] : wants) EXPECT_EQ(Button->Get(prop), want) << prop;
  EXPECT_EQ(Separator->Get("Caption"), "-");
  // A component without a name is left out of the walk, as is the translator component below;
  // otherwise both captions would read "File".
  EXPECT_EQ(Nameless->Get("Caption"), "Datei");
  EXPECT_EQ(TranslatorComp->Get("Caption"), "Datei");
  EXPECT_GT(Form->Disabled, 0);
  EXPECT_EQ(Form->Disabled, Form->Enabled);
}

TEST_F(GWMLFormWalkTest, SwitchingBackRestoresTheNativeTextsExactly) {
  Translator->SetLanguage(3);
  // Goes from English straight to French. "File" is no native text of the table, so "Fichier" can
  // only come from the remembered "Da\ttei".
  Translator->SetLanguage(4);
  EXPECT_EQ(Button->Get("Caption"), "Fichier");
  EXPECT_EQ(Button->Get("Hint"), "Quitter");
  Translator->SetLanguage(1);
  EXPECT_EQ(Form->Self.Get("Caption"), "Datei");
  EXPECT_EQ(Button->Get("Caption"), "Datei");  // language 1 translates too: the tab goes
  EXPECT_EQ(Button->Get("Hint"), "Beenden");   // and blanks are trimmed
  EXPECT_EQ(Button->Get("TextHint"), "Zeile eins\r\nZeile zwei");
}

// A value put into a property since the window was made is data: no switch
// restores, translates, trims or changes it, a word of the table included;
// the texts beside it switch.
TEST_F(GWMLFormWalkTest, AValuePutIntoAFieldKeepsItOverEverySwitch) {
  // The first value is a word of the table, the second has blanks and a tab that the walk would
  // remove from a text of its own.
  for (const char* value : {"Datei", " 3 \t"}) {
    SCOPED_TRACE(value);
    Translator->SetLanguage(3);
    Button->MLSetText("Text", value);
    // Ends in language 3 on purpose: the checks that follow expect "File" and put back the English
    // text.
    for (const int language : {4, 1, 3}) {
      Translator->SetLanguage(language);
      EXPECT_EQ(Button->Get("Text"), value) << language;
    }
    EXPECT_EQ(Button->Get("Caption"), "File");
    // "Change" is what the switch to language 3 itself had put there. With that text back in place
    // the property no longer counts as changed by others, so the next switch gives the native text
    // again.
    Button->MLSetText("Text", "Change");
    Translator->SetLanguage(1);
    EXPECT_EQ(Button->Get("Text"), "\xC4ndern");
  }
}

TEST_F(GWMLFormWalkTest, NativeTextsAreRememberedPerComponentAndProperty) {
  // Native texts are kept untrimmed and with their tab, under the property name in capitals, so
  // "Caption" finds nothing. Properties outside the walk, such as NAME, were not recorded and also
  // give an empty text.
  const std::pair<const char*, const char*> cases[] = {
      {"CAPTION", "Da\ttei"}, {"HINT", "  Beenden "}, {"NAME", ""}, {"DATAFIELD", ""}, {"Caption", ""}};
  for (const auto& [prop, want] : cases) EXPECT_EQ(Translator->FindOwnerNative(*Button, prop), want) << prop;
  EXPECT_EQ(Translator->FindOwnerNative(*Separator, "CAPTION"), "");
  EXPECT_EQ(Translator->FindOwnerNative(*Nameless, "CAPTION"), "");
  EXPECT_EQ(Translator->FindOwnerNative(*TranslatorComp, "CAPTION"), "");
  EXPECT_EQ(Translator->FindOwnerNative(*Form, "CAPTION"), "Datei");
}

TEST_F(GWMLFormWalkTest, AFailedSwitchLeavesTheWindowInThePreviousLanguage) {
  Translator->SetLanguage(3);
  // Replaces the table while the window is English. "Datei" and "datei" collide, so loading fails
  // before any text of the window may change.
  WriteTestFile(MLFName(), Table({"Native|Deutsch|English|Francais|", "Datei|Datei|File|Fichier|", "datei|x|y|z|"}));
  EXPECT_THROW(Translator->SetLanguage(4), EListError);
  EXPECT_EQ(Translator->MLLanguage(), 3);
  EXPECT_EQ(Button->Get("Caption"), "File");
  EXPECT_EQ(Button->Get("Hint"), "Exit");
  // The layout must not stay held after a switch that ended in an exception.
  EXPECT_EQ(Form->Disabled, Form->Enabled);
}

TEST_F(GWMLFormWalkTest, MLTranslateFormTranslatesAnotherWindowOnce) {
  Translator->SetLanguage(3);
  // This window is not the translator's owner and was never recorded. It is translated from the
  // texts it shows, through the process-wide MLTranslator.
  TFakeForm dialog("dlgOptions", " Beenden ");
  auto& label = dialog.Add(std::make_unique<TFakeComponent>(
      "lblText", std::vector<std::pair<std::string, std::string>>{{"Caption", "\xC4ndern"}}));
  MLTranslateForm(dialog);
  EXPECT_EQ(dialog.Self.Get("Caption"), "Exit");
  EXPECT_EQ(label.Get("Caption"), "Change");
  EXPECT_EQ(dialog.Disabled, 0);  // only a language switch holds the layout
}

// Needs no fixture, as no file is read. The blanks around "Datei" must survive, which shows that
// the walk does not even trim without a translator.
TEST(GWMLFormWalk, WithoutATranslatorTheWalkChangesNothing) {
  ASSERT_EQ(MLTranslator, nullptr);
  TFakeForm dialog("dlgOptions", " Datei ");
  MLTranslateForm(dialog);
  EXPECT_EQ(dialog.Self.Get("Caption"), " Datei ");
}

// --- the language dialog's plug ---------------------------------------------------------

TEST_F(GWMLTest, SelectLanguageAsksThePluggedInDialog) {
  EXPECT_EQ(SelectLanguage(), 0);  // no translator
  WriteTestFile(MLFName(), StandardTable());
  const auto t = MakeTranslator();
  EXPECT_EQ(SelectLanguage(), 0);  // no dialog
  const TMLTranslator* asked = nullptr;
  // The chooser is stored outside the test and refers to the local variable asked, so it has to be
  // taken out again before the test ends.
  SetMLLanguageChooser([&](TMLTranslator& tr, void*) {
    asked = &tr;
    return 4;
  });
  EXPECT_EQ(SelectLanguage(), 4);
  EXPECT_EQ(asked, t.get());
  SetMLLanguageChooser(nullptr);
  EXPECT_EQ(SelectLanguage(), 0);
}

TEST_F(GWMLTest, TheLanguageDialogOffersEveryLanguageButTheNative) {
  WriteTestFile(MLFName(), StandardTable());
  const auto t = MakeTranslator();
  EXPECT_EQ(MLSelectableLanguages(*t), (std::vector<std::string>{"Deutsch", "English", "Fran\xE7" "ais"}));
  // The list leaves out the native language and its rows count from 0, so the row is the language
  // number minus 2: English, 3, is row 1. Language 1 becomes -1, no row, and -1 leads back to 1.
  const std::pair<int, int> languageToRow[] = {{1, -1}, {2, 0}, {3, 1}, {4, 2}};
  for (const auto& [language, row] : languageToRow) EXPECT_EQ(MLLanguageToRow(language), row) << language;
  const std::pair<int, int> rowToLanguage[] = {{-1, 1}, {0, 2}, {1, 3}, {2, 4}};
  for (const auto& [row, language] : rowToLanguage) EXPECT_EQ(MLRowToLanguage(row), language) << row;
}

}  // namespace

}  // namespace g_w_m_l_test
