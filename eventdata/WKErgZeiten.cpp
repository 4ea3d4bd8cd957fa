/*
 * Works out stage and overall results of participants and teams and turns them into places. The
 * ranking methods filter the participant table by class, collect one time and status per single
 * participant or team leader, sort them in a TWKZeitListe and let TPlaceWriter store the places. A
 * team's result comes from running a second participant cursor over its members, so that cursor
 * must not be the one being iterated. Guard objects take the filters off again when their scope
 * ends.
 */
#include "eventdata/WKErgZeiten.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKZeitColumn.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/SysUtils.h"

namespace {

// True when ATeilnDB's participant belongs to a team listed in ATeamDB and
// is its leader; AHasTeam tells whether he has a team number at all.
bool LeadsListedTeam(const TDataSet& ATeilnDB, TDataSet& ATeamDB, bool& AHasTeam) {
  const TField* team = ATeilnDB.FieldByName("TeamIdNr");
  AHasTeam = !team->IsNull();
  // Locate moves ATeamDB to the team's row. A team number without a row there gives false with
  // AHasTeam true, so it is not taken for a participant without team.
  if (!AHasTeam || !ATeamDB.Locate("IdNr", Variant(team->AsInteger()), 0)) return false;
  const TField* leader = ATeamDB.FieldByName("LeaderIdNr");
  return !leader->IsNull() && leader->AsInteger() == ATeilnDB.FieldByName("IdNr")->AsInteger();
}

// A row that cannot be read is no answer: the failure goes to the
// caller instead of quietly leaving a team out of the ranking.
bool TeamLeaderAnswer(const TDataSet& ATeilnDB, TDataSet& ATeamDB, bool AWithoutTeam) {
  bool hasTeam = false;
  const bool leads = LeadsListedTeam(ATeilnDB, ATeamDB, hasTeam);
  return hasTeam ? leads : AWithoutTeam;
}

// stret is the suffix of the stage's columns: with "2" the time comes from Zeit2. It is taken as
// stored, whereas a team's time is computed in TTeamErgWalk::Finish.
void ReadSingleErg(const TDataSet& ADB, const std::string& stret, TErgZeiten& AErg) {
  AErg.AKKen = ADB.FieldByName("AKKen" + stret)->AsBoolean();
  AErg.Start = WKZeitColumn(ADB, "Start" + stret);
  AErg.Ziel = WKZeitColumn(ADB, "Ziel" + stret);
  AErg.ErgZeit.Wert = WKZeitColumn(ADB, "Zeit" + stret);
  AErg.ErgZeit.ncKen = ADB.FieldByName("NCKen" + stret)->AsInteger();
  AErg.Gutzeit = WKZeitColumn(ADB, "GutZeit" + stret);
  AErg.Strafzeit = WKZeitColumn(ADB, "StrafZeit" + stret);
  AErg.ncKommentar = ADB.FieldByName("NCKommentar" + stret)->AsString();
}

// How much longer a member's stretch from start to finish was than his
// running time; no time when one of the three is missing.
std::int32_t MemberVoidTime(const TDataSet& AMember, const std::string& stret) {
  const std::int32_t start = WKZeitColumn(AMember, "Start" + stret), ziel = WKZeitColumn(AMember, "Ziel" + stret),
                     zeit = WKZeitColumn(AMember, "Zeit" + stret);
  if (!WKHasZeit(start) || !WKHasZeit(ziel) || !WKHasZeit(zeit)) return WKZeitNull;
  // Start 100, finish 500 and running time 350 give 400 - 350 = 50.
  return SubZeit(SubZeit(ziel, start), zeit);
}

// Gathers a team's result in Erg while ReadTeamErg hands over the members one by one; Finish must
// follow the last of them.
struct TTeamErgWalk {
  const std::string& stret;
  std::int32_t LeaderIdNr;
  TErgZeiten& Erg;
  int VoidCount = 0;

  void Member(const TDataSet& AMember);
  void Finish();
};

void TTeamErgWalk::Member(const TDataSet& AMember) {
  const std::int32_t start = WKZeitColumn(AMember, "Start" + stret), ziel = WKZeitColumn(AMember, "Ziel" + stret);
  if (WKHasZeit(start) && start < Erg.Start) Erg.Start = start;
  if (WKHasZeit(ziel) && ziel > Erg.Ziel) Erg.Ziel = ziel;
  if (!Erg.AKKen) Erg.AKKen = AMember.FieldByName("AKKen" + stret)->AsBoolean();
  std::int32_t m = Erg.TeamVoidOK ? MemberVoidTime(AMember, stret) : WKZeitNull;
  if (AMember.FieldByName("IdNr")->AsInteger() == LeaderIdNr) {
    Erg.ErgZeit.ncKen = AMember.FieldByName("NCKen" + stret)->AsInteger();
    Erg.Gutzeit = WKZeitColumn(AMember, "GutZeit" + stret);
    Erg.Strafzeit = WKZeitColumn(AMember, "StrafZeit" + stret);
    Erg.ncKommentar = AMember.FieldByName("NCKommentar" + stret)->AsString();
    // The leader's difference still contains his own Gutzeit and Strafzeit, so they are taken out
    // once both are read from his row. Start 0, finish 1000, running time 870, Gutzeit 50 and
    // Strafzeit 20 give 130 - 50 + 20 = 100.
    if (Erg.TeamVoidOK && WKHasZeit(m)) {
      if (WKHasZeit(Erg.Gutzeit)) m = SubZeit(m, Erg.Gutzeit);
      if (WKHasZeit(Erg.Strafzeit)) m = AddZeit(m, Erg.Strafzeit);
    }
  }
  if (!Erg.TeamVoidOK || m <= 0 || !WKHasZeit(m)) return;
  ++VoidCount;
  // The first positive void time is kept; a second one clears it and drops TeamVoidOK, after which
  // the test above turns further members away. So 0, 40, 0 keeps 40, while 40 and 30 keep nothing.
  Erg.TeamVoidzeit = VoidCount == 1 ? m : WKZeitNull;
  Erg.TeamVoidOK = VoidCount == 1;
}

void TTeamErgWalk::Finish() {
  if (Erg.Ziel < 0) Erg.Ziel = WKZeitNull;
  Erg.ErgZeit.Wert = SubZeit(Erg.Ziel, Erg.Start);
  if (WKHasZeit(Erg.Gutzeit)) Erg.ErgZeit.Wert = SubZeit(Erg.ErgZeit.Wert, Erg.Gutzeit);
  if (WKHasZeit(Erg.Strafzeit)) Erg.ErgZeit.Wert = AddZeit(Erg.ErgZeit.Wert, Erg.Strafzeit);
  // With no void time found there is nothing to subtract. Start 100, finish 700, Gutzeit 30,
  // Strafzeit 60 and one void time of 50 give 600 - 30 + 60 - 50 = 580.
  if (VoidCount == 0) Erg.TeamVoidOK = false;
  if (Erg.TeamVoidOK) Erg.ErgZeit.Wert = SubZeit(Erg.ErgZeit.Wert, Erg.TeamVoidzeit);
}

// Gives -1 for an unlisted team or one without leader; as long as no IdNr is -1, no member is then
// treated as the leader.
std::int32_t TeamLeaderIdNr(TDataSet& ARefTeamDB, std::int32_t ATeamIdNr) {
  if (!ARefTeamDB.Locate("IdNr", Variant(ATeamIdNr), 0)) return -1;
  const TField* leader = ARefTeamDB.FieldByName("LeaderIdNr");
  return leader->IsNull() ? -1 : leader->AsInteger();
}

void ReadTeamErg(std::int32_t ATeamIdNr, TDataSet& ARefDB, TDataSet& ARefTeamDB, const std::string& stret,
                 TErgZeiten& AErg) {
  AErg.Ziel = -1;
  AErg.Gutzeit = 0;
  AErg.Strafzeit = 0;
  TTeamErgWalk walk{stret, TeamLeaderIdNr(ARefTeamDB, ATeamIdNr), AErg};
  const TTeamMemberFilter filter(ARefDB, ATeamIdNr);
  for (ARefDB.First(); !ARefDB.Eof(); ARefDB.Next()) walk.Member(ARefDB);
  walk.Finish();
}

}  // namespace

// The Filtered state is noted before the body changes it, and because FRestore exists by then, the
// undo also runs when Refresh fails here. Only that state is put back; the filter text ends up
// empty whatever it was.
TTeamMemberFilter::TTeamMemberFilter(TDataSet& ARefDB, std::int32_t ATeamIdNr)
    : FRestore(
          [&ARefDB, wasFiltered = ARefDB.Filtered()] {
            ARefDB.SetFilterText("");
            ARefDB.SetFiltered(wasFiltered);
          },
          "TTeamMemberFilter") {
  ARefDB.SetFilterText("TeamIdNr=" + IntToStr(ATeamIdNr));
  ARefDB.SetFiltered(true);
  ARefDB.Refresh();
}

bool IsTeamLeader(const TDataSet& ATeilnDB, TDataSet& ATeamDB) { return TeamLeaderAnswer(ATeilnDB, ATeamDB, true); }

bool IsLeaderOfHisTeam(const TDataSet& ATeilnDB, TDataSet& ATeamDB) {
  return TeamLeaderAnswer(ATeilnDB, ATeamDB, false);
}

TErgZeiten TQVWKDaten::CalcErgZeiten(bool NameIsTeam, TDataSet* ATeilnDB, TDataSet& ARefDB, TDataSet& ARefTeamDB,
                                     const std::string& stret) {
  TErgZeiten erg;
  erg.ErgZeit.Init(WKZeitNull);
  if (!ATeilnDB) return erg;
  const TField* team = ATeilnDB->FieldByName("TeamIdNr");
  if (team->IsNull() || !NameIsTeam)
    ReadSingleErg(*ATeilnDB, stret, erg);
  else
    ReadTeamErg(team->AsInteger(), ARefDB, ARefTeamDB, stret, erg);
  return erg;
}

std::int32_t TQVWKDaten::CalcTeamStartzeit(TDataSet& ATeilnDB, TDataSet& ARefDB, const std::string& stret) {
  const TField* team = ATeilnDB.FieldByName("TeamIdNr");
  if (team->IsNull()) return WKZeitColumn(ATeilnDB, "Start" + stret);
  // The search relies on WKZeitNull being greater than real times: members with WKZeitNull, 300
  // and 240 give 240, and a team without rows gives WKZeitNull.
  std::int32_t start = WKZeitNull;
  const TTeamMemberFilter filter(ARefDB, team->AsInteger());
  for (ARefDB.First(); !ARefDB.Eof(); ARefDB.Next()) start = std::min(start, WKZeitColumn(ARefDB, "Start" + stret));
  return start;
}

namespace {

// What the stages of one participant add up to on the way to his overall
// time.
struct TGesamtSum {
  std::int32_t Sum = 0;
  int WithResult = 0;
  int NotStarted = 0;
};

// A stage with a time or status is counted even when it does not count for the class, since
// FinishGesamt compares these counts with the number of stages. The first status found stays and
// ends the summing.
void AddStageToGesamt(const TErgZeiten& AErg, bool AStageCounts, TWKZeit& AZeit, TGesamtSum& ASum) {
  const TWKZeit& e = AErg.ErgZeit;
  if (e.Wert != WKZeitNull || e.ncKen != 0) ++ASum.WithResult;
  if (e.ncKen == 1) ++ASum.NotStarted;
  if (AZeit.ncKen > 0 || !AStageCounts) return;
  // AKKen outranks the stage's own status, and a time of zero or less becomes status 5 instead of
  // entering the sum. A stage with none of these and no time changes nothing.
  if (AErg.AKKen)
    AZeit.ncKen = 10;
  else if (e.ncKen > 0)
    AZeit.ncKen = e.ncKen;
  else if (e.Wert <= 0)
    AZeit.ncKen = 5;
  else if (WKHasZeit(e.Wert))
    ASum.Sum = AddZeit(ASum.Sum, e.Wert);
}

// An overall time comes out only when every stage has a result and no counting stage left a
// status. Of four stages, three with results and one empty give 20 + (4 - 3) = 21, but status 1
// when all three have status 1.
void FinishGesamt(int AEtappenAnz, const TGesamtSum& ASum, TWKZeit& AZeit) {
  // This case must come first: without results NotStarted is 0 too, and the comparison of the two
  // counts further down would give status 1.
  if (ASum.WithResult == 0) {
    AZeit.ncKen = 0;
  } else if (ASum.NotStarted == AEtappenAnz) {
    AZeit.ncKen = 1;
  } else if (ASum.WithResult == AEtappenAnz) {
    if (AZeit.ncKen == 0) {
      AZeit.Wert = ASum.Sum;
      return;
    }
    AZeit.ncKen = 20;
  } else if (ASum.WithResult == ASum.NotStarted) {
    AZeit.ncKen = 1;
  } else {
    AZeit.ncKen = 20 + (AEtappenAnz - ASum.WithResult);
  }
  AZeit.Wert = WKZeitNull;
}

// Writes the places of a sorted list: equal values share the place of the
// first of them, and from the first item with a status or a value from
// ALimit on nobody is placed.
struct TPlaceWriter {
  TDataSet& PlatzDB;
  std::string PlField;
  std::string DiffField;  // empty: no time behind
  std::int32_t Limit;

  void Write(const TWKZeitListe& AList, bool ACounts) const;
  void WriteRow(std::int32_t AIdNr, int APlace, std::int32_t ADiff) const;
};

// i is the running position, p the place given out. Sorted values 100, 100, 120 get places 1, 1, 3
// and differences 0, 0, 20; a following item with a status gets none. With ACounts false both stay
// 0 and the places are cleared.
void TPlaceWriter::Write(const TWKZeitListe& AList, bool ACounts) const {
  int i = ACounts ? 1 : 0, p = i;
  std::int32_t last = 0, best = 0;
  for (int k = 0; k < AList.Count(); ++k) {
    const TWKZeitItem& item = AList[k];
    if ((item.ncKen > 0 || item.Wert >= Limit) && i > 0) i = p = 0;
    if (item.Wert != last) p = i;
    last = item.Wert;
    if (k == 0) best = item.Wert;
    WriteRow(item.IdNr, p, p > 0 ? SubZeit(item.Wert, best) : WKZeitNull);
    if (i > 0) ++i;
  }
}

// An existing row is reused, so the columns of several stages gather in one row per participant.
// Without a place the place column becomes null, while the difference column is given WKZeitNull
// as a value.
void TPlaceWriter::WriteRow(std::int32_t AIdNr, int APlace, std::int32_t ADiff) const {
  if (PlatzDB.Locate("IdNr", Variant(AIdNr), 0)) {
    PlatzDB.Edit();
  } else {
    PlatzDB.Append();
    PlatzDB.FieldByName("IdNr")->SetAsInteger(AIdNr);
  }
  TField* place = PlatzDB.FieldByName(PlField);
  if (APlace > 0)
    place->SetAsInteger(APlace);
  else
    place->Clear();
  if (!DiffField.empty()) PlatzDB.FieldByName(DiffField)->SetAsInteger(ADiff);
  PlatzDB.Post();
}

// Shows all rows of a cursor again however the computation ended; ATidyUp
// runs between the unfiltering and the refresh. After a computation that
// went well its failure reaches the caller, since the tidy-up may flush
// the places just written; after a failed one it is logged.
class TErgFilterRestore {
public:
  explicit TErgFilterRestore(TDataSet& ADB, std::function<void()> ATidyUp = {})
      : FRestore(
            [&ADB, tidyUp = std::move(ATidyUp)] {
              ADB.SetFilterText("");
              ADB.SetFiltered(false);
              if (tidyUp) tidyUp();
              ADB.Refresh();
            },
            "TErgFilterRestore") {}
  // A copy would undo the same filter twice. RestoreTeiln can still return a guard, because the
  // returned temporary is built directly in the caller's variable.
  TErgFilterRestore(const TErgFilterRestore&) = delete;
  TErgFilterRestore& operator=(const TErgFilterRestore&) = delete;

private:
  TScopeExit<std::function<void()>> FRestore;
};

// The participant table is also flushed, and left without index when the
// computation chose one.
TErgFilterRestore RestoreTeiln(TVersoTable& ATeilnDB, bool AIndexOff) {
  return TErgFilterRestore(ATeilnDB, [&ATeilnDB, AIndexOff] {
    if (AIndexOff) ATeilnDB.SetIndexName("");
    ATeilnDB.FlushBuffers();
  });
}

void FilterToKat(TVersoTable& ATeilnDB, const TDataSet& AKatDB) {
  ATeilnDB.SetFilterText("KatNr=" + IntToStr(AKatDB.FieldByName("KatNr")->AsInteger()));
  ATeilnDB.SetFiltered(true);
}

// Adds the stage results of the team leaders among ATeilnDB's rows; AKatNr
// becomes the class of the last participant seen.
void CollectStageResults(TVersoTable& ATeilnDB, TDataSet& ARefTeilnDB, TDataSet& ARefTeamDB, int AEtappe,
                         TWKZeitListe& AList, std::optional<std::int32_t>* AKatNr = nullptr) {
  for (ATeilnDB.First(); !ATeilnDB.Eof(); ATeilnDB.Next()) {
    // Noted before the leader test, so a team member who is skipped can still be the one who
    // decides the class.
    if (AKatNr) *AKatNr = ATeilnDB.FieldByName("KatNr")->AsInteger();
    if (!IsTeamLeader(ATeilnDB, ARefTeamDB)) continue;
    const TErgZeiten e = TQVWKDaten::CalcErgZeiten(true, &ATeilnDB, ARefTeilnDB, ARefTeamDB, IntToStr(AEtappe));
    const bool outside = e.AKKen && WKHasZeit(e.ErgZeit.Wert);
    AList.AddObject(ATeilnDB.FieldByName("IdNr")->AsInteger(), e.ErgZeit.Wert, outside ? 10 : e.ErgZeit.ncKen);
  }
}

}  // namespace

// AKatDB must stand on the participant's class, as the EtOK columns are read from its current row.
// Init sets the status to 0, without which AddStageToGesamt would take over no stage.
void TQVWKDaten::CalcGesamtZeit(int AEtappenAnz, TDataSet& AKatDB, TDataSet& ATeilnDB, TWKZeit& AZeit,
                                TWKZeitFormat AZf, TDataSet& ATeamDB, TDataSet& ARefDB) {
  AZeit.Init(WKZeitNull, 0, AZf);
  TGesamtSum sum;
  for (int i = 1; i <= AEtappenAnz; ++i) {
    const TErgZeiten e = CalcErgZeiten(true, &ATeilnDB, ARefDB, ATeamDB, IntToStr(i));
    AddStageToGesamt(e, AKatDB.FieldByName("EtOK" + IntToStr(i))->AsBoolean(), AZeit, sum);
  }
  FinishGesamt(AEtappenAnz, sum, AZeit);
}

void TQVWKDaten::RechneTagesErgebnisse(TDataSet& AKatDB, TVersoTable& ATeilnDB, TDataSet& ARefTeilnDB,
                                       TDataSet& ARefTeamDB, TDataSet& APlatzMemDB, int AEtappe) {
  // Made before the index is chosen, so that a failure from there on still clears index and
  // filter.
  const TErgFilterRestore restore = RestoreTeiln(ATeilnDB, true);
  ATeilnDB.SetIndexName("KatNr");
  TWKZeitListe list;
  for (AKatDB.First(); !AKatDB.Eof(); AKatDB.Next()) {
    FilterToKat(ATeilnDB, AKatDB);
    for (int s = 1; s <= AEtappe; ++s) {
      list.Clear();
      CollectStageResults(ATeilnDB, ARefTeilnDB, ARefTeamDB, s, list);
      list.SortList();
      // This limit also denies a place to the value just below WKZeitNull; the overall ranking
      // stops at WKZeitNull itself.
      const TPlaceWriter writer{APlatzMemDB, "Pl" + IntToStr(s), "Diff" + IntToStr(s), WKZeitNull - 1};
      if (list.Count() > 0) writer.Write(list, AKatDB.FieldByName("EtOK" + IntToStr(s))->AsBoolean());
    }
  }
}

void TQVWKDaten::RechneGesamtErgebnis(TDataSet& AKatDB, TVersoTable& ATeilnDB, TDataSet& ARefTeilnDB,
                                      TDataSet& ARefTeamDB, TDataSet& APlatzMemDB, int AEtappe) {
  const TErgFilterRestore restore = RestoreTeiln(ATeilnDB, true);
  ATeilnDB.SetIndexName("");
  TWKZeitListe list;
  const TPlaceWriter writer{APlatzMemDB, "GesPl", "", WKZeitNull};
  for (AKatDB.First(); !AKatDB.Eof(); AKatDB.Next()) {
    FilterToKat(ATeilnDB, AKatDB);
    list.Clear();
    for (ATeilnDB.First(); !ATeilnDB.Eof(); ATeilnDB.Next()) {
      if (!IsTeamLeader(ATeilnDB, ARefTeamDB)) continue;
      TWKZeit z;
      // AEtappe serves as the number of stages, so the total covers stages 1 to AEtappe. Stages
      // that do not count are left out there, hence Write is told true.
      CalcGesamtZeit(AEtappe, AKatDB, ATeilnDB, z, TWKZeitFormat::SSMMSS, ARefTeamDB, ARefTeilnDB);
      list.AddObject(ATeilnDB.FieldByName("IdNr")->AsInteger(), z.Wert, z.ncKen);
    }
    list.SortList();
    writer.Write(list, true);
  }
}

namespace {

// The stage counts for a course when the class of its last participant
// lets it count, or when nobody runs the course.
bool CourseStageCounts(TDataSet& AKatDB, const std::optional<std::int32_t>& ALastKatNr, int AEtappe) {
  if (!ALastKatNr) return true;
  // Locate moves AKatDB, so this may run only after the loop over the classes has ended. A class
  // that is not found does not count.
  return AKatDB.Locate("KatNr", Variant(*ALastKatNr), 0) && AKatDB.FieldByName("EtOK" + IntToStr(AEtappe))->AsBoolean();
}

}  // namespace

void TQVWKDaten::RechneTagesErgebnisseBahnen(TDataSet& ABahnenDB, TDataSet& AKatDB, TVersoTable& ATeilnDB,
                                             TDataSet& ARefTeilnDB, TDataSet& ARefTeamDB, TDataSet& APlatzMemDB,
                                             int AEtappe) {
  const TErgFilterRestore restore = RestoreTeiln(ATeilnDB, false);
  const TErgFilterRestore restoreBahnen(ABahnenDB);
  ABahnenDB.SetFilterText("TbNr=1");
  ABahnenDB.SetFiltered(true);
  TWKZeitListe list;
  for (ABahnenDB.First(); !ABahnenDB.Eof(); ABahnenDB.Next()) {
    const std::int32_t bahn = ABahnenDB.FieldByName("BahnNr")->AsInteger();
    for (int s = 1; s <= AEtappe; ++s) {
      list.Clear();
      // Classes on the same course share one list: with s = 2, two classes whose BahnNr2 is 7 are
      // ranked together for course 7. Starting empty keeps a stage from inheriting the class of
      // the one before.
      std::optional<std::int32_t> lastKat;
      for (AKatDB.First(); !AKatDB.Eof(); AKatDB.Next()) {
        if (AKatDB.FieldByName("BahnNr" + IntToStr(s))->AsInteger() != bahn) continue;
        FilterToKat(ATeilnDB, AKatDB);
        CollectStageResults(ATeilnDB, ARefTeilnDB, ARefTeamDB, s, list, &lastKat);
      }
      ATeilnDB.SetFiltered(false);
      list.SortList();
      const TPlaceWriter writer{APlatzMemDB, "Pl" + IntToStr(s), "", WKZeitNull - 1};
      writer.Write(list, CourseStageCounts(AKatDB, lastKat, s));
    }
  }
}
