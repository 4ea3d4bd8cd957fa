// The label fields of a real competition as a label printer would receive
// them: a team leader's team label with its members, single labels of one
// stage and of three stages, courses, addresses, clubs and classes, and
// records that are missing.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "WKExportTestSupport.h"
#include "eventdata/OLWKDaten.h"
#include "eventdata/WKLabelFields.h"
#include "foundation/AllgemeinLists.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/rtl/Format.h"
#include "reports/GWLabels.h"

namespace w_k_label_fields_test {

namespace {

// Keeps every text by (field id, index); a second write to the same place
// is a fault of the provider and is counted.
class TRecordingFeldWriter : public TLabelFeldWriter {
public:
  void WriteFeld(const std::string& AText, int AFeldId, int AIndex) override {
    // emplace never overwrites, so after a repeated write At still returns the first text and only
    // the counter shows the second.
    if (!Felder.emplace(std::make_pair(AFeldId, AIndex), AText).second) ++Repeated;
  }
  std::string At(int AFeldId, int AIndex = 0) const {
    const auto it = Felder.find({AFeldId, AIndex});
    return it == Felder.end() ? "<none>" : it->second;
  }
  std::map<std::pair<int, int>, std::string> Felder;
  int Repeated = 0;
};

class WKLabelFieldsTest : public TWKExportTest {
protected:
  // The fixed time format makes 45 minutes and 30 seconds read "45:30". IsMTAlle asks for the
  // fields that are indexed by stage, and DoMTAlle also writes the stages after AEtappe.
  bool LoadTeiln(int AIdNr, int AEtappe, bool IsMTAlle = false, bool DoMTAlle = false) {
    TTeilnExportOptions options;
    options.ZeitFormat = TWKZeitFormat::SSMMSS;
    return Daten->LoadLabelTeiln(Out, AIdNr, Tables, AEtappe, options, IsMTAlle, DoMTAlle);
  }
  // A test that loads several records one after another must replace this with a fresh writer, or
  // the second load counts as repeated writes.
  TRecordingFeldWriter Out;
};

struct TFeldCase {
  int FeldId;
  int Index;
  std::string Expected;
};

void ExpectFelder(const TRecordingFeldWriter& AOut, const std::vector<TFeldCase>& ACases) {
  for (const TFeldCase& c : ACases) EXPECT_EQ(AOut.At(c.FeldId, c.Index), c.Expected) << c.FeldId << "/" << c.Index;
  EXPECT_EQ(AOut.Repeated, 0);
}

TEST_F(WKLabelFieldsTest, ATeamLeaderGetsATeamLabelWithItsMembers) {
  // Kind 1 is a team competition. The same leader gets a single label when the kind is 0, as the
  // next test shows.
  Daten->WKArt = 1;
  ASSERT_TRUE(LoadTeiln(Leader, 1));
  ExpectFelder(Out, {{5, 0, "11"},
                     {191, 0, "Bern 1"},
                     {15, 0, "D21"},
                     {148, 0, "Herren 21"},
                     {4, 0, "10:00:00"},
                     {21, 0, "10:45:30"},
                     {155, 0, "+1:00"},
                     {1, 1, "Anna Meier"},
                     {131, 1, "Meier"},
                     {48, 1, "1990"},
                     {52, 1, MLText("W_Female")},
                     {25, 1, "123456"},
                     {1, 2, "Beat Huber"},
                     {52, 2, MLText("M_Male")},
                     {25, 2, "222"},
                     {1, 3, "<none>"},
                     {1, 0, "<none>"}});
  // A filter left on this cursor would hide participants from whatever reads it next.
  EXPECT_EQ(RefTeiln->Filter(), "") << "the second cursor is left over all participants";
}

TEST_F(WKLabelFieldsTest, ATeamMemberAndARunnerOfAnIndividualCompetitionGetSingleLabels) {
  struct TSingleCase {
    const char* Name;
    int WKArt;
    int IdNr;
    std::vector<TFeldCase> Felder;
  };
  // A single label needs either a participant who does not lead or a competition that is not for
  // teams; the first two rows cover one condition each. The disqualified runner must stay last,
  // because the check after the loop reads the writer as that row left it.
  const std::vector<TSingleCase> cases = {
      {"a member who does not lead", 1, Member, {{1, 0, "Beat Huber"}, {5, 0, "12"}, {191, 0, "Bern 1"}}},
      {"a leader in an individual competition",
       0,
       Leader,
       {{1, 0, "Anna Meier"},
        {55, 0, "17.05.1990"},
        {150, 0, "4"},
        {151, 0, FloatToStrF(98.5, ffFixed, 15, 3)},
        {159, 0, "L 17"},
        {4, 0, "10:00:00"},
        {21, 0, "10:45:30"},
        {16, 0, "45:30"},
        {25, 0, "123456"},
        {156, 0, "ok"},
        {154, 0, ""},
        {155, 0, "+1:00"},
        {1, 1, "<none>"}}},
      {"a disqualified runner shows his status", 0, Lost, {{1, 0, "Eva Graf"}, {191, 0, "???"}}},
  };
  for (const TSingleCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Daten->WKArt = c.WKArt;
    Out = TRecordingFeldWriter();
    ASSERT_TRUE(LoadTeiln(c.IdNr, 1));
    ExpectFelder(Out, c.Felder);
  }
  // The expected text comes from a time without a value but with status 4, so the check follows
  // the wording that the time type gives for this status.
  TWKZeit disq;
  disq.Init(WKZeitNull, 4);
  EXPECT_EQ(Out.At(16), disq.RptText());
}

TEST_F(WKLabelFieldsTest, ThreeStagesAreWrittenByStageIndex) {
  Daten->IstEtappenAnz = 3;
  struct TStagesCase {
    const char* Name;
    int Etappe;
    bool DoMTAlle;
    std::vector<TFeldCase> Felder;
  };
  // The second index is the stage. Asked for stage 1 with all stages, stages 2 and 3 are written
  // as empty text, although stage 2 has a start at 11:00:00, and index 4 is not written because
  // only three stages are held. Asked for stage 2 without the rest, index 3 is not written at all.
  // The chip is that of the stage asked for: 654321 for stage 2, while stage 3 has none and falls
  // back to 123456.
  const std::vector<TStagesCase> cases = {
      {"all stages held from the first",
       1,
       true,
       {{36, 1, "10:00:00"},
        {37, 1, "10:45:30"},
        {38, 1, "45:30"},
        {159, 1, "L 17"},
        {36, 2, ""},
        {38, 2, ""},
        {36, 3, ""},
        {159, 3, ""},
        {36, 4, "<none>"},
        {25, 0, "123456"}}},
      {"up to the stage only", 2, false, {{36, 2, "11:00:00"}, {38, 2, "30:00"}, {36, 3, "<none>"}, {25, 0, "654321"}}},
      {"the first chip where the stage has none", 3, true, {{36, 3, ""}, {25, 0, "123456"}}},
  };
  for (const TStagesCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Out = TRecordingFeldWriter();
    ASSERT_TRUE(LoadTeiln(Leader, c.Etappe, true, c.DoMTAlle));
    ExpectFelder(Out, c.Felder);
    EXPECT_EQ(Out.At(4), "<none>") << "no single stage start";
  }
}

TEST_F(WKLabelFieldsTest, LabelsNeverShowSpreadsheetTimes) {
  // With this setting on, the running time must still read as on an ordinary single label. The
  // loader therefore has to put the setting aside and restore it afterwards.
  AppCfg->ExcelFormat = true;
  ASSERT_TRUE(LoadTeiln(Leader, 1));
  EXPECT_EQ(Out.At(16), "45:30");
  EXPECT_TRUE(AppCfg->ExcelFormat) << "the setting is back as it was";
}

TEST_F(WKLabelFieldsTest, MissingRecordsWriteNothing) {
  auto bahnen = OpenTable("Bahnen1");
  auto kat = OpenTable("Kat");
  // The initialisers run from first to last, and each call is made even if an earlier one wrongly
  // reports success. They share one writer, so a single check for emptiness covers them all.
  const bool found[] = {
      LoadTeiln(77, 1),
      TOLWKDaten::LoadLabelAdress(Out, 42, Adress.get(), 0, 0),
      TOLWKDaten::LoadLabelAdress(Out, 0, Adress.get(), 0, 0),
      TOLWKDaten::LoadLabelClub(Out, 99, *Club),
      TOLWKDaten::LoadLabelKat(Out, 9, *kat),
      TQVWKDaten::LoadLabelBahn(Out, 4, *bahnen, 0),
  };
  for (const bool f : found) EXPECT_FALSE(f);
  EXPECT_TRUE(Out.Felder.empty());
  bahnen->Close();
  kat->Close();
}

TEST_F(WKLabelFieldsTest, AddressClubAndClassLabels) {
  // The 2 is the index under which the address fields are written, so the same fields at index 0
  // stay free.
  ASSERT_TRUE(TOLWKDaten::LoadLabelAdress(Out, 3, Adress.get(), 2, 1));
  ASSERT_TRUE(TOLWKDaten::LoadLabelClub(Out, 5, *Club));
  auto kat = OpenTable("Kat");
  ASSERT_TRUE(TOLWKDaten::LoadLabelKat(Out, 1, *kat));
  kat->Close();
  // Three records went into one writer, so the count of repeated writes also proves that address,
  // club and class do not use the same field and index.
  ExpectFelder(Out, {{145, 2, "Muster Hans"},
                     {7, 2, "Weg 1"},
                     {34, 2, "h@ol.ch"},
                     {7, 0, "<none>"},
                     {6, 0, "5"},
                     {2, 0, ClubAbkOrtStr("Bern", "OLG")},
                     {141, 0, "Bern-West"},
                     {9, 0, "1"},
                     {3, 0, "Herren 21"},
                     {35, 0, "Elite"}});
}

TEST_F(WKLabelFieldsTest, CourseLengthClimbAndControls) {
  struct TBahnCase {
    const char* Name;
    double Km;
    int Hm;
    int Posten;
    // The code of the last control in fixed order, or Null when the whole course is in fixed
    // order.
    Variant PNrEnde1;
    std::string Expected;
  };
  const std::string km = " " + MLText("km_Kilometer");
  const std::string p = " " + MLText("P_Controls");
  // The controls of a course are coded from 31 upwards. With ten controls the codes run from 31 to
  // 40; an end at 37 leaves seven in fixed order and three free, so the label reads "7/3". Without
  // a climb that part is dropped, and with one it follows two spaces after the kilometres.
  const std::vector<TBahnCase> cases = {
      {"no climb", 4.5, 0, 12, Null(), FloatToStrF(4.5, ffFixed, 15, 1) + km + " 12" + p},
      {"a climb", 6.0, 120, 10, Null(),
       FloatToStrF(6.0, ffFixed, 15, 1) + km + "  120 " + MLText("Hm_Climbmeter") + " 10" + p},
      {"three in free order", 3.2, 0, 10, Variant(37), FloatToStrF(3.2, ffFixed, 15, 1) + km + " 7/3" + p},
  };
  int bahn = 0;
  for (const TBahnCase& c : cases) {
    TRowValues row = {{"BahnNr", ++bahn}, {"TbNr", 1}, {"Bez", c.Name}, {"BahnKm", c.Km}, {"BahnHm", c.Hm},
                      {"PNrEnde1", c.PNrEnde1}};
    for (int i = 1; i <= c.Posten; ++i) row.emplace_back("CodeNr" + std::to_string(i), 30 + i);
    AddRow("Bahnen1", row);
  }
  // The table is opened only after all rows are added, so the cursor sees them.
  auto bahnen = OpenTable("Bahnen1");
  // The counter restarts so that the second loop meets the same course numbers in the same order
  // as the first.
  bahn = 0;
  for (const TBahnCase& c : cases) {
    Out = TRecordingFeldWriter();
    ASSERT_TRUE(TQVWKDaten::LoadLabelBahn(Out, ++bahn, *bahnen, 1)) << c.Name;
    EXPECT_EQ(Out.At(10, 1), std::to_string(bahn)) << c.Name;
    EXPECT_EQ(Out.At(27, 1), c.Name);
    EXPECT_EQ(Out.At(68, 1), c.Expected) << c.Name;
  }
  bahnen->Close();
}

// In English a course's label and the event kinds read in English: no key
// of the table and no German word.
TEST_F(WKLabelFieldsTest, ACourseLabelAndTheEventKindsInEnglishShowNoKeyAndNoGermanWord) {
  TMLTranslator english(nullptr, "", STELVAR_TRANSLATION_TABLE);
  english.SetLanguage(3);
  AddRow("Bahnen1", {{"BahnNr", 1}, {"TbNr", 1}, {"Bez", "Lang"}, {"BahnKm", 4.2}, {"BahnHm", 120},
                     {"PNrEnde1", Null()}, {"CodeNr1", 31}, {"CodeNr2", 32}});
  auto bahnen = OpenTable("Bahnen1");
  ASSERT_TRUE(TQVWKDaten::LoadLabelBahn(Out, 1, *bahnen, 1));
  // The words are spelled out here instead of being fetched through MLText; if a key were missing
  // from the table, both sides would show the key and the test would pass. The number still goes
  // through FloatToStrF, so its decimal sign follows the current settings.
  EXPECT_EQ(Out.At(68, 1), FloatToStrF(4.2, ffFixed, 15, 1) + " km  120 m climb 2 controls");
  bahnen->Close();
  EXPECT_EQ(TQVWKDaten::GetWKArtTextKurz(0), "Individual");
  EXPECT_EQ(TQVWKDaten::GetWKArtTextKurz(1), "Teams");
  EXPECT_EQ(TQVWKDaten::GetWKArtTextKurz(2), "Teams with split courses");
}

TEST_F(WKLabelFieldsTest, FieldDefinitionsOfEachKind) {
  struct TDefCase {
    const char* Name;
    // A function object lets the static definitions and the one that needs the open competition
    // stand in the same table.
    std::function<void(TGWLabelLayout&)> Define;
    int Count;
    std::string First;
    int FirstId;
    std::string Last;
    int LastId;
  };
  // Count, first and last entry together pin down the ends of each list. Both participant lists
  // have 28 fields and differ at the end: the start time is field 4 for one stage and field 36,
  // indexed by stage, for all stages.
  const std::vector<TDefCase> cases = {
      {"addresses", TOLWKDaten::DefineAdressLabelFields, 11, "Adr. Name", 145, "EMail", 34},
      {"clubs", TOLWKDaten::DefineClubLabelFields, 7, "Club-Nr.", 6, "Region", 142},
      {"classes", TOLWKDaten::DefineKatLabelFields, 4, "Kategorien-Nr.", 9, "Kategorie Zusatztext", 35},
      {"courses", [this](TGWLabelLayout& l) { Daten->DefineBahnLabelFields(l); }, 3, "Bahnnummer", 10,
       "Bahn Laenge/Steigung", 68},
      {"participants of a stage", [](TGWLabelLayout& l) { TQVWKDaten::DefineTeilnLabelFields(l, false); }, 28,
       "Name", 1, "Startzeit", 4},
      {"participants over all stages", [](TGWLabelLayout& l) { TQVWKDaten::DefineTeilnLabelFields(l, true); }, 28,
       "Name", 1, "Etappe Startzeit", 36},
  };
  for (const TDefCase& c : cases) {
    TGWLabelLayout layout;
    c.Define(layout);
    const TStringList& defs = layout.DefListe;
    // This must be an ASSERT, because the lines below index the list up to Count - 1 and a shorter
    // list would be read past its end.
    ASSERT_EQ(defs.Count(), c.Count) << c.Name;
    // Each entry carries its field id in an attached TIntObject. The cast is unchecked, so it
    // relies on every definition attaching that type.
    const auto id = [&](int i) { return static_cast<TIntObject*>(defs.Objects(i))->Value; };
    EXPECT_EQ(defs[0], c.First) << c.Name;
    EXPECT_EQ(id(0), c.FirstId) << c.Name;
    EXPECT_EQ(defs[c.Count - 1], c.Last) << c.Name;
    EXPECT_EQ(id(c.Count - 1), c.LastId) << c.Name;
  }
}

}  // namespace

}  // namespace w_k_label_fields_test
