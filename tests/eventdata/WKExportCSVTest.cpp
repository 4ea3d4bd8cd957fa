// The CSV texts of a real competition, byte for byte: headers and rows of
// addresses, clubs and participants under several delimiter and quote
// settings, the one-stage (55 columns) and all-stage (111 columns) forms,
// and rows whose club, address or participant is missing.
#include <gtest/gtest.h>

#include <string>

#include "WKExportTestSupport.h"
#include "eventdata/OLWKDaten.h"
#include <algorithm>

#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/SysUtils.h"

namespace w_k_export_c_s_v_test {

namespace {

// Delimiter and quote settings as the settings store them.
struct TCSVSettings {
  // As the delimiter cases below show, 0 selects a tab, 1 a semicolon, 2 a comma and 4 the
  // character in Custom.
  std::uint8_t Delimiter;
  // Matters here only with Delimiter 4; the other settings pass 0.
  char Custom;
  // 0 puts text columns in double quotes, 1 in single quotes, 2 leaves them bare.
  std::uint8_t Quote;
};

constexpr TCSVSettings SemicolonQuoted{1, 0, 0};

class WKExportCSVTest : public TWKExportTest {
protected:
  // The settings live in the global AppCfg, so each test starts again from semicolon and double
  // quotes, whatever the previous test selected.
  void SetUp() override {
    TWKExportTest::SetUp();
    Use(SemicolonQuoted);
  }
  // Stays in force until the next call, and rows and headers both follow it. Call it before
  // building either of them.
  static void Use(const TCSVSettings& ASettings) {
    AppCfg->CSVDelimiter = ASettings.Delimiter;
    AppCfg->CSVDelimiterChar = ASettings.Custom;
    AppCfg->CSVStringDelimiter = ASettings.Quote;
  }
  // AIdNr is the participant's IdNr, not the number the row starts with: Leader has IdNr 10, and
  // his row begins with his EntryIdNr 100.
  std::string Tag(int AIdNr, int AEtappe = 1) {
    return Daten->LoadExportCSVTeilnTag(AIdNr, AEtappe, TWKZeitFormat::SSMMSS, false, 0, Tables);
  }
  // Unlike in Tag, AEtappe is the number of stages to fill, not the stage to show. With 2, the
  // columns of stages 3 to 6 are still written but carry no values.
  std::string Gesamt(int AIdNr, int AEtappe = 3) {
    return Daten->LoadExportCSVTeilnGesamt(AIdNr, AEtappe, TWKZeitFormat::SSMMSS, false, 0, Tables);
  }
  // Columns of a line whose every column ends with the delimiter.
  static std::vector<std::string> Columns(const std::string& ALine, char ADelim) {
    // A column is stored only when its delimiter arrives, so "a;b;" gives two columns, while "a;b"
    // gives one and leaves "b" for the check below. Quotes get no special treatment: a delimiter
    // inside a quoted text would split it.
    std::vector<std::string> columns;
    std::string column;
    for (const char c : ALine) {
      if (c != ADelim) {
        column += c;
        continue;
      }
      columns.push_back(column);
      column.clear();
    }
    EXPECT_EQ(column, "") << "the last column ends with the delimiter";
    return columns;
  }
  // A decimal text in the locale's form.
  static std::string Dec(std::string AText) {
    // Replaces every point, so pass only a bare number: "98.500" becomes "98,500" where the locale
    // uses a comma.
    std::replace(AText.begin(), AText.end(), '.', FormatSettings.DecimalSeparator);
    return AText;
  }
  // Each column is followed by a bar, which makes empty ones countable: "||" stands for two empty
  // columns. A row that is too short yields a shorter text and a failed comparison instead of a
  // read past the end.
  static std::string Joined(const std::vector<std::string>& AColumns, std::size_t AFrom, std::size_t ACount) {
    std::string text;
    for (std::size_t i = AFrom; i < AFrom + ACount && i < AColumns.size(); ++i) text += AColumns[i] + "|";
    return text;
  }
};

// The row carries two classes: D21 from KatNr 2, in which she runs, and H21 from MldKatNr 1. The
// points are written with three decimals and without quotes, the fee with two decimals and inside
// quotes.
TEST_F(WKExportCSVTest, TheOneStageRowOfATeamLeaderByteForByte) {
  EXPECT_EQ(Tag(Leader),
            "100;11;L 17;123456;\"DB10\";\"IOF10\";\"Meier\";\"Anna\";17.05.1990;1990;F;2;0;10:00:00;10:45:30;"
            "45:30;0;;1:00;\"ok\";"
            "5;\"OLG\";\"Bern\";\"SUI\";\"Bern-West\";\"BE\";"
            "2;\"D21\";\"Damen 21\";1;\"H21\";\"Herren 21\";4;" + Dec("98.500") + ";8;;;\"\";\"X\";\"\";"
            "\"Muster\";\"Hans\";\"Weg 1\";\"\";\"3000\";\"Bern\";\"031\";\"\";\"\";\"h@ol.ch\";"
            "X;\"" + Dec("25.00") + "\";0;1;\"Bern 1\";");
}

TEST_F(WKExportCSVTest, DelimiterAndQuoteVariantsKeepEveryColumn) {
  // The comma case takes a runner without decimal columns: a plain column
  // of a comma-decimal locale would split there.
  struct TVariantCase {
    const char* Name;
    int IdNr;
    TCSVSettings Settings;
    char Delim;
    const char* Start;
  };
  // Start pins only the beginning of the row; the column counts cover the rest. Member has no
  // EntryIdNr, after-start number or database ids, so the comma row opens with an empty column and
  // shows that bare texts leave nothing between delimiters.
  const TVariantCase cases[] = {
      {"semicolon and double quotes", Leader, SemicolonQuoted, ';', "100;11;L 17;123456;\"DB10\";\"IOF10\";"},
      {"tab and single quotes", Leader, {0, 0, 1}, '\t', "100\t11\tL 17\t123456\t'DB10'\t'IOF10'\t"},
      {"comma without quotes", Member, {2, 0, 2}, ',', ",12,,222,,,Huber,Beat,,1985,M,"},
      {"a custom character", Leader, {4, '|', 0}, '|', "100|11|L 17|123456|\"DB10\"|\"IOF10\"|"},
  };
  for (const TVariantCase& c : cases) {
    Use(c.Settings);
    const std::string row = Tag(c.IdNr);
    EXPECT_EQ(row.substr(0, std::string(c.Start).size()), c.Start) << c.Name;
    // The 55 columns are 20 for the participant and his stage plus 35 from the club number to the
    // team name. With all stages, the chip, block, MTMld and eight result columns appear six
    // times: 3 + 6 + 7 + 6 + 6 + 48 + 35 = 111. Header and row must agree, or values land under
    // the wrong names.
    EXPECT_EQ(Columns(row, c.Delim).size(), 55u) << c.Name;
    EXPECT_EQ(Columns(Daten->LoadExportCSVLabelTeilnTag(), c.Delim).size(), 55u) << c.Name;
    EXPECT_EQ(Columns(Gesamt(c.IdNr), c.Delim).size(), 111u) << c.Name;
    EXPECT_EQ(Columns(Daten->LoadExportCSVLabelTeilnGesamt(), c.Delim).size(), 111u) << c.Name;
  }
}

TEST_F(WKExportCSVTest, TheHeadersNameEveryColumnInOrder) {
  const std::vector<std::string> tag = Columns(Daten->LoadExportCSVLabelTeilnTag(), ';');
  EXPECT_EQ(Joined(tag, 0, 20),
            "Melde Id|Stnr|XStnr|Chipnr|Datenbank Id|IOF Id|Nachname|Vorname|Geburtsdatum|Jg|G_Sex|Block|"
            "AK_notclass|Start|Ziel|Zeit|Wertung|Gutschrift -|Zuschlag +|Kommentar|");
  EXPECT_EQ(Joined(tag, 20, 20),
            "Club-Nr.|Abk|Ort|Nat|Club_Location|Region|Katnr|Kurz|Lang|MeldeKat. Nr|MeldeKat. (kurz)|"
            "MeldeKat. (lang)|Rang|Ranglistenpunkte|Num1|Num2|Num3|Text1|Text2|Text3|");
  EXPECT_EQ(Joined(tag, 40, 15),
            "Adr. Nachname|Adr. Vorname|Strasse|Zeile2|PLZ|Adr. Ort|Tel|Tel_Mobile|Fax|EMail|Gemietet|Startgeld|"
            "Bezahlt|Team Idnr|Team Name|");
  const std::vector<std::string> gesamt = Columns(Daten->LoadExportCSVLabelTeilnGesamt(), ';');
  EXPECT_EQ(Joined(gesamt, 0, 10), "Melde Id|Stnr|XStnr|Chipnr1|Chipnr2|Chipnr3|Chipnr4|Chipnr5|Chipnr6|Datenbank Id|");
  EXPECT_EQ(Joined(gesamt, 16, 12), "Block1|Block2|Block3|Block4|Block5|Block6|MTMld1|MTMld2|MTMld3|MTMld4|MTMld5|MTMld6|");
  // Each stage has a block of eight columns, and stage n starts at 28 + 8 * (n - 1). Stage 2
  // therefore starts at 36, and stage 6 ends at 75, just before the club columns.
  EXPECT_EQ(Joined(gesamt, 28, 9), "AK_notclass1|Start1|Ziel1|Zeit1|Wertung1|Gutschrift -1|Zuschlag +1|Kommentar1|"
                                   "AK_notclass2|");
  EXPECT_EQ(gesamt[75], "Kommentar6");
  EXPECT_EQ(gesamt[76], "Club-Nr.");
  EXPECT_EQ(gesamt[110], "Team Name");
}

TEST_F(WKExportCSVTest, TheAllStageRowPutsEachStageInItsColumns) {
  // The competition has three stages, but only two are requested, so stage 3 must stay empty while
  // the width remains 111.
  const std::vector<std::string> row = Columns(Gesamt(Leader, 2), ';');
  ASSERT_EQ(row.size(), 111u);
  EXPECT_EQ(Joined(row, 0, 9), "100|11||123456|654321|||||");
  EXPECT_EQ(Joined(row, 16, 12), "2||||||X|X|||||");
  EXPECT_EQ(Joined(row, 28, 8), "0|10:00:00|10:45:30|45:30|0||1:00|\"ok\"|");
  EXPECT_EQ(Joined(row, 36, 8), "0|11:00:00|11:30:00|30:00|0|||\"\"|");
  // The comment is a quoted text column, so it shows its pair of quotes even for a stage that is
  // not filled.
  EXPECT_EQ(Joined(row, 44, 8), "|||||||\"\"|") << "stage 3 lies beyond the stage count";
  EXPECT_EQ(row[76], "5");
  EXPECT_EQ(row[110], "\"Bern 1\"");
}

TEST_F(WKExportCSVTest, MissingClubAddressAndParticipant) {
  const std::vector<std::string> lost = Columns(Tag(Lost), ';');
  ASSERT_EQ(lost.size(), 55u);
  EXPECT_EQ(Joined(lost, 20, 6), "||||||") << "the club 99 does not exist";
  EXPECT_EQ(Joined(lost, 40, 10), "||||||||||") << "the address 42 does not exist";
  EXPECT_EQ(lost[54], "\"???\"") << "the team 7 does not exist";
  const std::vector<std::string> alone = Columns(Tag(Alone), ';');
  ASSERT_EQ(alone.size(), 55u);
  EXPECT_EQ(Joined(alone, 20, 6), "||||||");
  EXPECT_EQ(alone[54], "\"\"");
  EXPECT_EQ(Tag(77), "???");
  EXPECT_EQ(Gesamt(77), "???");
}

TEST_F(WKExportCSVTest, ClubRowsWithAndWithoutAddresses) {
  struct TClubCase {
    const char* Name;
    int ClubNr;
    bool MitAdresse;
    std::size_t Columns;
  };
  // The 40 columns are six for the club, four for its numbers and texts, and ten for each of three
  // addresses. A missing club keeps its six empty columns even when addresses are requested.
  const TClubCase cases[] = {
      {"club alone", 5, false, 6},
      {"club with three addresses", 5, true, 40},
      {"missing club", 99, false, 6},
      {"missing club with addresses", 99, true, 6},
  };
  for (const TClubCase& c : cases) {
    const std::string row = TOLWKDaten::LoadExportCSVClub(c.ClubNr, *Club, Adress.get(), c.MitAdresse);
    EXPECT_EQ(Columns(row, ';').size(), c.Columns) << c.Name;
  }
  EXPECT_EQ(Columns(TOLWKDaten::LoadExportCSVLabelClub(true), ';').size(), 40u);
  const std::string full = TOLWKDaten::LoadExportCSVClub(5, *Club, Adress.get(), true);
  EXPECT_EQ(full.substr(0, 64), "5;\"OLG\";\"Bern\";\"SUI\";\"Bern-West\";\"BE\";7;;\"T1\";\"\";\"Muster\";\"Hans\"");
  // Two unset addresses of ten columns each leave exactly twenty delimiters at the end.
  EXPECT_EQ(full.substr(full.size() - 20), ";;;;;;;;;;;;;;;;;;;;") << "addresses 2 and 3 are not set";
  EXPECT_EQ(TOLWKDaten::LoadExportCSVLabelAdress("2").substr(0, 29), "Adr. Nachname2;Adr. Vorname2;");
}

TEST_F(WKExportCSVTest, ClassAndCourseHeaders) {
  const auto Stage = [](int n) { return MLText("E_Stage") + std::to_string(n) + " Max. Teilnehmer"; };
  // The stage count decides the form of the class header: one stage has a single "Max. Teilnehmer"
  // column, several stages have a fee per stage and six numbered columns, even when the count is
  // 3. This header has no closing delimiter, so it is compared as text and not through Columns.
  Daten->IstEtappenAnz = 1;
  EXPECT_EQ(Daten->LoadExportCSVLabelKat(),
            "Katnr;Kurz;Lang;Startgeld;Class_Classified;G_Sex;Alter von;Alter bis;Start_fee2;Cat_type;"
            "Kategorie Zusatztext;Max. Teilnehmer");
  Daten->IstEtappenAnz = 3;
  const std::string multi = Daten->LoadExportCSVLabelKat();
  EXPECT_EQ(multi.substr(multi.find("Zusatztext")),
            "Zusatztext;Startgeld/Etappe;" + Stage(1) + ";" + Stage(2) + ";" + Stage(3) + ";" + Stage(4) + ";" +
                Stage(5) + ";" + Stage(6));
  const std::vector<std::string> bahn = Columns(TQVWKDaten::LoadExportCSVLabelBahn(), ';');
  // Eight leading columns and 192 controls make 200, which puts P192 at index 199.
  ASSERT_EQ(bahn.size(), 200u);
  EXPECT_EQ(Joined(bahn, 0, 10),
            "Bahnnummer|Bahn|km_Kilometer|Hm_Climbmeter|Start|Ziel|Code-Kontrolle|Teiler|P1|P2|");
  EXPECT_EQ(bahn[199], "P192");
}

}  // namespace

}  // namespace w_k_export_c_s_v_test
