// Every text the program's sources hand to the translator as it is written
// (a literal, or a constant of the same file that holds one) has a line in
// the program's table in German and in English: a text without one would
// reach an English operator in German, or as a key. The sources are read
// from the checkout, so a new text without its line fails here at once.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "foundation/GWML.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

namespace translation_table_test {

namespace {

namespace fs = std::filesystem;

// Texts handed to the translator that the table must not have: a stored
// file or another program reads them as they are written, so they stay the
// same in every language.
const std::map<std::string, std::string> KeptAsWritten = {
    {"Max. Teilnehmer", "a column title of the class CSV file, which the event program's import matches"},
    {"Startgeld/Etappe", "a column title of the class CSV file, which the event program's import matches"},
    {"Team", "the start of the team names that the conversion of older data stores and then finds teams by"},
    {"Reserve", "the name stored in the competition data for the reserve class and its runners"},
    {"Gebuehr Nr.", "the names of the extra fees stored in the competition's settings row"},
};

const char* const SourceFolders[] = {"platform", "tablestore", "datasets",  "foundation", "controls",
                                     "reports",  "punch",      "designers", "eventdata",  "app"};

struct TTextAt {
  std::string Text;
  std::string Where;
};

bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

size_t SkipBlanks(const std::string& S, size_t At) {
  while (At < S.size() && std::isspace(static_cast<unsigned char>(S[At]))) ++At;
  return At;
}

// One C++ string literal from its opening quote; At ends after the closing
// one. Only the escapes the sources use are known.
bool ReadLiteral(const std::string& S, size_t& At, std::string& AText) {
  if (At >= S.size() || S[At] != '"') return false;
  for (++At; At < S.size() && S[At] != '"'; ++At) {
    if (S[At] == '\n') return false;
    if (S[At] != '\\') {
      AText += S[At];
      continue;
    }
    const char e = S[++At];
    if (e == 'n') AText += '\n';
    else if (e == 'r') AText += '\r';
    else if (e == 't') AText += '\t';
    else if (e == 'x') {
      AText += static_cast<char>(std::stoi(S.substr(At + 1, 2), nullptr, 16));
      At += 2;
    } else AText += e;
  }
  return At++ < S.size();
}

// Literals written side by side, which the compiler joins.
bool ReadLiterals(const std::string& S, size_t& At, std::string& AText) {
  if (!ReadLiteral(S, At, AText)) return false;
  for (size_t next = SkipBlanks(S, At); next < S.size() && S[next] == '"'; next = SkipBlanks(S, At)) {
    At = next;
    if (!ReadLiteral(S, At, AText)) return false;
  }
  return true;
}

std::string ReadName(const std::string& S, size_t& At) {
  const size_t start = At;
  while (At < S.size() && IsNameChar(S[At])) ++At;
  return S.substr(start, At - start);
}

// Constants of a file that hold a text: "NAME = "..." ;" on a line that
// declares something const of a character or string type.
std::map<std::string, std::string> TextConstants(const std::string& S) {
  std::map<std::string, std::string> constants;
  for (size_t eq = S.find(" = \""); eq != std::string::npos; eq = S.find(" = \"", eq + 1)) {
    size_t nameEnd = eq;
    if (nameEnd >= 2 && S.compare(nameEnd - 2, 2, "[]") == 0) nameEnd -= 2;
    size_t nameStart = nameEnd;
    while (nameStart > 0 && IsNameChar(S[nameStart - 1])) --nameStart;
    const size_t lineStart = S.rfind('\n', nameStart) + 1;
    const std::string declaration = S.substr(lineStart, nameStart - lineStart);
    if (declaration.find("const") == std::string::npos) continue;
    if (declaration.find("char") == std::string::npos && declaration.find("string") == std::string::npos) continue;
    size_t at = eq + 3;
    std::string text;
    if (ReadLiterals(S, at, text)) constants[S.substr(nameStart, nameEnd - nameStart)] = text;
  }
  return constants;
}

// The texts of one source handed to MLText or a translator's Translate.
void TextsHanded(const std::string& S, const std::string& AFile, std::vector<TTextAt>& ATexts) {
  const std::map<std::string, std::string> constants = TextConstants(S);
  for (const std::string call : {"MLText(", "Translate("}) {
    for (size_t at = S.find(call); at != std::string::npos; at = S.find(call, at + 1)) {
      if (at > 0 && IsNameChar(S[at - 1])) continue;
      size_t arg = SkipBlanks(S, at + call.size());
      std::string text;
      if (S[arg] == '"') {
        if (!ReadLiterals(S, arg, text)) continue;
      } else {
        const auto constant = constants.find(ReadName(S, arg));
        if (constant == constants.end()) continue;
        text = constant->second;
      }
      if (S[SkipBlanks(S, arg)] != ')') continue;
      const auto line = std::count(S.begin(), S.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1;
      ATexts.push_back({text, AFile + ":" + std::to_string(line)});
    }
  }
}

std::vector<TTextAt> TextsHandedToTheTranslator() {
  std::vector<TTextAt> texts;
  for (const char* folder : SourceFolders) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(STELVAR_SOURCE_DIR) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      TextsHanded(bytes.str(), fs::relative(entry.path(), STELVAR_SOURCE_DIR).string(), texts);
    }
  }
  return texts;
}

// The table's native texts that have a translation in ALanguage, as the
// translator looks them up.
std::set<std::string> TranslatedTexts(int ALanguage) {
  TMLTranslator translator(nullptr, "", STELVAR_TRANSLATION_TABLE);
  translator.SetLanguage(ALanguage);
  std::set<std::string> keys;
  for (const auto& [key, translation] : translator.TextTable()) keys.insert(key);
  return keys;
}

bool HasLine(const std::set<std::string>& ATable, const std::string& AText) {
  return ATable.contains(AnsiUpperCase(Trim(AText)));
}

}  // namespace

TEST(TranslationTable, EveryTextHandedToTheTranslatorHasALineInGermanAndEnglish) {
  const std::vector<TTextAt> texts = TextsHandedToTheTranslator();
  ASSERT_GT(texts.size(), 200u) << "the sources were not found under " << STELVAR_SOURCE_DIR;
  for (const int language : {2, 3}) {
    const std::set<std::string> table = TranslatedTexts(language);
    for (const TTextAt& t : texts)
      if (!KeptAsWritten.contains(t.Text))
        EXPECT_TRUE(HasLine(table, t.Text)) << "language " << language << " lacks \"" << t.Text << "\" (" << t.Where << ")";
  }
}

// A text kept as written that the table has after all would be translated,
// and one the sources no longer hand over needs no place on the list.
TEST(TranslationTable, TheTextsKeptAsWrittenAreHandedOverAndHaveNoLine) {
  const std::vector<TTextAt> texts = TextsHandedToTheTranslator();
  const std::set<std::string> table = TranslatedTexts(3);
  for (const auto& [text, why] : KeptAsWritten) {
    EXPECT_FALSE(HasLine(table, text)) << text << ": " << why;
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [&](const TTextAt& t) { return t.Text == text; })) << text;
  }
}

}  // namespace translation_table_test
