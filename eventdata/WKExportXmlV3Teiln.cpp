// The IOF XML 3.0 fragments of one participant: his entry, start or
// result in one stage (a team leader's row carrying the whole team), or
// over all stages. The list type of the document decides the shape.
// Positions, time gaps of one stage, scores and split times are not known
// here: the fragment leaves placeholders that the export fills in later.
#include <algorithm>
#include <functional>

#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKErgZeiten.h"
#include "eventdata/WKExportRecords.h"
#include "eventdata/WKExportShared.h"
#include "eventdata/WKExportXmlV3.h"
#include "eventdata/WKTableDefs.h"
#include "foundation/AllgemeinVariants.h"
#include "foundation/WKZeit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/SysUtils.h"
#include "reports/ExportXml.h"
#include "reports/ReportFormat.h"

namespace {

// The status of a participant who does not count in a stage.
constexpr std::int32_t XmlV3NotCompeting = 10;

// One participant's fragment under construction: the competition, the
// tables, his loaded record and the stage.
struct TXmlV3Teiln {
  TQVWKDaten& WK;
  const TTeilnExportTables& Tables;
  const TQVTeilnExport& Rec;
  int Etappe;
  TWKZeitFormat ZeitFormat;

  TVersoTable& Row() const { return *Tables.Teiln; }
};

bool XmlV3IsParticipantList(const std::string& AListenTyp) {
  return AListenTyp == "EntryList" || AListenTyp == "StartList" || AListenTyp == "ResultList";
}

std::string XmlV3Optional(const std::string& ATag, const std::string& AValue) {
  return AValue.empty() ? std::string() : XmlLine(XMLElement(ATag, AValue));
}

// A start or finish as date and clock time of the stage. Values at or
// beyond "no time" (the station's error marks among them) are no clock
// time at all and leave the element out.
std::string XmlV3ClockTime(const char* ATag, std::int32_t AWert, const TXmlV3Teiln& AP, int AEtappe) {
  if (AWert >= WKZeitNull) return {};
  TWKZeit zeit;
  zeit.Init(AWert, AP.ZeitFormat, AP.WK.EtappeNullZeit[AEtappe], true);
  std::string text;
  try {
    text = XMLDateTime(zeit.GetTime() + AP.WK.EtappeNzDatum[AEtappe]);
  } catch (const std::exception&) {
    // A date outside the calendar: the element stays out, and the file says less than it might.
    LogCaught(TLogLevel::Warning, "XmlV3ClockTime", std::string("Zeit ausserhalb des Kalenders: ") + ATag);
  }
  return XmlV3Optional(ATag, text);
}

std::int32_t XmlV3StatusNr(const TErgZeiten& AErg) { return AErg.AKKen ? XmlV3NotCompeting : AErg.ErgZeit.ncKen; }

TWKZeit XmlV3ResultZeit(const TErgZeiten& AErg, std::int32_t AStatusNr, TWKZeitFormat AZeitFormat) {
  TWKZeit zeit;
  zeit.Init(AErg.ErgZeit.Wert, AStatusNr, AZeitFormat);
  return zeit;
}

std::string XmlV3ResultTime(const TWKZeit& AZeit) {
  if (AZeit.IsNull()) return {};
  return XmlV3Optional("Time", GetZeitAsNumber(AZeit.Wert, AZeit.WKZeitFormat));
}

std::string XmlV3ResultStatus(const TWKZeit& AZeit) {
  return XmlLine(XMLElement("Status", AZeit.IsNull() ? "Inactive" : XMLResultStatus(AZeit.ncKen)));
}

// Start, finish, time, gap, position and status of a stage result, in
// the order the schema wants them.
std::string XmlV3ResultTimes(const TXmlV3Teiln& AP, const TErgZeiten& AErg, std::int32_t AStatusNr, int AEtappe,
                             const std::string& AGapAndPosition) {
  const TWKZeit zeit = XmlV3ResultZeit(AErg, AStatusNr, AP.ZeitFormat);
  return XmlV3ClockTime("StartTime", AErg.Start, AP, AEtappe) + XmlV3ClockTime("FinishTime", AErg.Ziel, AP, AEtappe) +
         XmlV3ResultTime(zeit) + AGapAndPosition + XmlV3ResultStatus(zeit);
}

std::string XmlV3Fee(const TDataSet& ARow) {
  const std::string amount = XMLFloat(ARow.FieldByName("IstStartgeld")->Value());
  if (amount.empty()) return {};
  return XmlLine(XMLStartTag("AssignedFee")) + XmlLine(XMLStartTagAttr("Fee", "type", "Normal")) +
         XmlLine(XMLElement("Name", "Actual")) + XmlLine(XMLElement("Amount", amount)) +
         XmlLine(XMLEndTag("Fee")) + XmlLine(XMLEndTag("AssignedFee"));
}

std::string XmlV3Bib(const TQVTeilnExport& ARec, int AEtappe) {
  return XmlV3Optional("BibNumber", ARec.XStartNr[AEtappe].empty() ? ARec.StartNr : ARec.XStartNr[AEtappe]);
}

// The chip of a stage when its column holds one; a stage beyond the loaded
// ones has no text and writes nothing.
std::string XmlV3ChipOfColumn(const TDataSet& ARow, const TQVTeilnExport& ARec, int AEtappe) {
  if (ARow.FieldByName(Numbered("ChipNr", AEtappe))->IsNull()) return {};
  return XmlV3Optional("ControlCard", ARec.ChipNr[AEtappe]);
}

std::string XmlV3Organisation(const TXmlV3Teiln& AP) {
  const TField* clubNr = AP.Row().FieldByName("ClubNr");
  if (!AP.Tables.Club || clubNr->IsNull()) return {};
  return TOLWKDaten::LoadExportXMLV3Club(clubNr->AsInteger(), *AP.Tables.Club, AP.Tables.Adress);
}

std::string XmlV3Person(const TQVTeilnExport& ARec, const TDataSet& ARow, const TTeilnExportTables& ATables) {
  return TQVWKDaten::LoadExportXMLV3Person(ARec, ARow.FieldByName("AdressIdNr")->AsInteger(), ATables.Adress);
}

std::string XmlV3ShortClass(const TXmlV3Teiln& AP) {
  const TField* katNr = AP.Row().FieldByName("KatNr");
  if (!AP.Tables.Kat || katNr->IsNull()) return {};
  return TOLWKDaten::LoadExportXMLV3Kat(katNr->AsInteger(), *AP.Tables.Kat, XmlListenTyp());
}

// The course of a participant who runs one of his own in a class that
// allows it; followed by a line break.
std::string XmlV3OwnCourse(const TXmlV3Teiln& AP) {
  TVersoTable* kat = AP.Tables.Kat;
  const TField* katNr = AP.Row().FieldByName("KatNr");
  if (!kat || !AP.Tables.Bahnen || katNr->IsNull() || !kat->Locate("KatNr", katNr->Value(), 0)) return {};
  const TField* individuell = kat->FieldByName(Numbered("BahnIndividuell", AP.Etappe));
  const TField* bahnNr = AP.Row().FieldByName(Numbered("BahnNr", AP.Etappe));
  if (individuell->IsNull() || !individuell->AsBoolean() || bahnNr->IsNull()) return {};
  const std::string course = AP.WK.LoadExportXMLV3Bahn(bahnNr->AsInteger(), -1, *AP.Tables.Bahnen);
  return course.empty() ? std::string() : XmlLine(course);
}

bool XmlV3IsTeamLeader(const TTeilnExportTables& ATables) {
  return ATables.RefTeiln && ATables.RefTeam && IsLeaderOfHisTeam(*ATables.Teiln, *ATables.RefTeam);
}

using TXmlV3MemberVisit = std::function<void(const TQVTeilnExport& AMember, const TDataSet& AMemberRow)>;

// Every member of the leader's team that can be loaded, in the order of
// the second cursor.
void XmlV3ForEachMember(const TXmlV3Teiln& AP, const TXmlV3MemberVisit& AVisit) {
  const std::int32_t teamIdNr = AP.Row().FieldByName("TeamIdNr")->AsInteger();
  TTeilnExportTables memberTables;
  memberTables.Teiln = AP.Tables.RefTeiln;
  ForEachTeamMember(*AP.Tables.RefTeiln, teamIdNr, [&](TDataSet& AMemberRow) {
    TQVTeilnExport member;
    if (LoadTeilnExportRow(member, AMemberRow.FieldByName("IdNr")->AsInteger(), AP.Etappe, AP.ZeitFormat, false, 0,
                           memberTables, &AP.WK))
      AVisit(member, AMemberRow);
  });
}

// What opens every team element: entry id, team name, organisation.
std::string XmlV3TeamHead(const TXmlV3Teiln& AP, const char* AIdTag) {
  return XmlV3Optional(AIdTag, AP.Rec.EntryIdNr) +
         XmlLine(XMLElement("Name", GetTeilnTeamName(AP.Row(), *AP.Tables.RefTeam))) + XmlV3Organisation(AP);
}

std::string XmlV3TeamEntry(const TXmlV3Teiln& AP) {
  // Team entries have no entry-id element of their own: the id goes into
  // their Id element.
  std::string text = XmlLine(XMLStartTag("TeamEntry")) + XmlV3TeamHead(AP, "Id");
  XmlV3ForEachMember(AP, [&](const TQVTeilnExport& AMember, const TDataSet& AMemberRow) {
    text += XmlLine(XMLStartTag("TeamEntryPerson")) + XmlV3Person(AMember, AMemberRow, AP.Tables) +
            XmlV3Optional("ControlCard", AMember.ChipNr[AP.Etappe]) + XmlV3Fee(AMemberRow) +
            XmlLine(XMLEndTag("TeamEntryPerson"));
  });
  return text + XmlV3ShortClass(AP) + XmlV3Fee(AP.Row()) + XMLEndTag("TeamEntry");
}

std::string XmlV3PersonEntry(const TXmlV3Teiln& AP) {
  return XmlLine(XMLStartTag("PersonEntry")) + XmlV3Optional("Id", AP.Rec.EntryIdNr) +
         XmlV3Person(AP.Rec, AP.Row(), AP.Tables) + XmlV3Organisation(AP) +
         XmlV3ChipOfColumn(AP.Row(), AP.Rec, AP.Etappe) + XmlV3ShortClass(AP) + XmlV3Fee(AP.Row()) +
         XMLEndTag("PersonEntry");
}

std::string XmlV3TeamStart(const TXmlV3Teiln& AP) {
  const int s = AP.Etappe;
  std::string text = XmlLine(XMLStartTag("TeamStart")) + XmlV3TeamHead(AP, "EntryId") +
                     XmlV3Optional("BibNumber", AP.Rec.StartNr);
  const std::string start = XmlV3ClockTime("StartTime", AP.Rec.ErgZeiten[s].Start, AP, s);
  XmlV3ForEachMember(AP, [&](const TQVTeilnExport& AMember, const TDataSet& AMemberRow) {
    text += XmlLine(XMLStartTag("TeamMemberStart")) + XmlV3Optional("EntryId", AMember.EntryIdNr) +
            XmlV3Person(AMember, AMemberRow, AP.Tables) + XmlLine(XMLStartTag("Start")) + start +
            XmlV3Optional("ControlCard", AMember.ChipNr[s]) + XmlV3Fee(AMemberRow) + XmlLine(XMLEndTag("Start")) +
            XmlLine(XMLEndTag("TeamMemberStart"));
  });
  return text + XmlV3Fee(AP.Row()) + XMLEndTag("TeamStart");
}

std::string XmlV3RaceTag(const char* ATag, int AEtappe) {
  return XmlLine(XMLStartTagAttr(ATag, "raceNumber", IntToStr(AEtappe)));
}

std::string XmlV3PersonStart(const TXmlV3Teiln& AP) {
  const int s = AP.Etappe;
  return XmlLine(XMLStartTag("PersonStart")) + XmlV3Optional("EntryId", AP.Rec.EntryIdNr) +
         XmlV3Person(AP.Rec, AP.Row(), AP.Tables) + XmlV3Organisation(AP) + XmlV3RaceTag("Start", s) +
         XmlV3Bib(AP.Rec, s) + XmlV3ClockTime("StartTime", AP.Rec.ErgZeiten[s].Start, AP, s) + XmlV3OwnCourse(AP) +
         XmlV3ChipOfColumn(AP.Row(), AP.Rec, s) + XmlV3Fee(AP.Row()) + XmlLine(XMLEndTag("Start")) +
         XMLEndTag("PersonStart");
}

std::string XmlPlatzMarkElement(const std::string& AAttributes) {
  return XmlLine(XMLStartTag("Position" + AAttributes) + XmlPlatzMark + XMLEndTag("Position"));
}

std::string XmlV3TeamResult(const TXmlV3Teiln& AP) {
  const int s = AP.Etappe;
  const TErgZeiten& erg = AP.Rec.ErgZeiten[s];
  // A team member's position must say what it ranks: the team's place in
  // the stage counts as the place on the leg.
  const std::string times = XmlV3ResultTimes(AP, erg, XmlV3StatusNr(erg), s,
                                             XmlLine(XmlTimeBehindMark) +
                                                 XmlPlatzMarkElement(XmlV3Attr("type", "Leg")));
  std::string text = XmlLine(XMLStartTag("TeamResult")) + XmlV3TeamHead(AP, "EntryId") +
                     XmlV3Optional("BibNumber", AP.Rec.StartNr);
  XmlV3ForEachMember(AP, [&](const TQVTeilnExport& AMember, const TDataSet& AMemberRow) {
    const std::string idNr = AMemberRow.FieldByName("IdNr")->AsString();
    text += XmlLine(XMLStartTag("TeamMemberResult")) + XmlV3Optional("EntryId", AMember.EntryIdNr) +
            XmlV3Person(AMember, AMemberRow, AP.Tables) + XmlLine(XMLStartTag("Result")) + times +
            XmlScoreMark + XmlSplitTimeMark + "<" + idNr + ">" +
            XmlV3Optional("ControlCard", AMember.ChipNr[s]) + XmlV3Fee(AMemberRow) + XmlLine(XMLEndTag("Result")) +
            XmlLine(XMLEndTag("TeamMemberResult"));
  });
  return text + XmlV3Fee(AP.Row()) + XMLEndTag("TeamResult");
}

std::string XmlV3PersonResult(const TXmlV3Teiln& AP) {
  const int s = AP.Etappe;
  const TErgZeiten& erg = AP.Rec.ErgZeiten[s];
  const std::string gapAndPosition = XmlLine(XmlTimeBehindMark) + XmlPlatzMarkElement("");
  return XmlLine(XMLStartTag("PersonResult")) + XmlV3Optional("EntryId", AP.Rec.EntryIdNr) +
         XmlV3Person(AP.Rec, AP.Row(), AP.Tables) + XmlV3Organisation(AP) + XmlV3RaceTag("Result", s) +
         XmlV3Bib(AP.Rec, s) + XmlV3ResultTimes(AP, erg, XmlV3StatusNr(erg), s, gapAndPosition) +
         XmlScoreMark + XmlV3OwnCourse(AP) + XmlSplitTimeMark +
         XmlV3ChipOfColumn(AP.Row(), AP.Rec, s) + XmlV3Fee(AP.Row()) + XmlLine(XMLEndTag("Result")) +
         XMLEndTag("PersonResult");
}

// ---- all stages ----

bool XmlV3EnteredFor(const TDataSet& ARow, int AEtappe) {
  const TField* mldKen = ARow.FieldByName(Numbered("MldKen", AEtappe));
  return !mldKen->IsNull() && mldKen->AsBoolean();
}

int XmlV3StagesHeld(const TQVWKDaten& AWK) { return std::min<int>(AWK.IstEtappenAnz, WKStageCount); }

std::string XmlV3RaceNumbers(const TXmlV3Teiln& AP) {
  std::string numbers;
  bool all = true;
  for (int i = 1; i <= XmlV3StagesHeld(AP.WK); ++i) {
    if (XmlV3EnteredFor(AP.Row(), i))
      numbers += XmlLine(XMLElement("RaceNumber", IntToStr(i)));
    else
      all = false;
  }
  return all ? std::string() : numbers;
}

std::string XmlV3GesamtEntry(const TXmlV3Teiln& AP) {
  std::string chip = AP.Rec.ChipNr[AP.Etappe];
  if (chip.empty()) chip = VarToIntStr(TQVWKDaten::GetFirstChipNr(AP.Row()), false);
  return XmlLine(XMLStartTag("PersonEntry")) + XmlV3Optional("Id", AP.Rec.EntryIdNr) +
         XmlV3Person(AP.Rec, AP.Row(), AP.Tables) + XmlV3Organisation(AP) + XmlV3Optional("ControlCard", chip) +
         XmlV3ShortClass(AP) + XmlV3RaceNumbers(AP) + XmlV3Fee(AP.Row()) + XmlLine(XMLEndTag("PersonEntry"));
}

std::string XmlV3GesamtStart(const TXmlV3Teiln& AP) {
  std::string starts;
  for (int n = 1; n <= XmlV3StagesHeld(AP.WK); ++n) {
    if (!XmlV3EnteredFor(AP.Row(), n)) continue;
    const bool first = starts.empty();
    starts += XmlV3RaceTag("Start", n) + XmlV3Bib(AP.Rec, n) +
              XmlV3ClockTime("StartTime", AP.Rec.ErgZeiten[n].Start, AP, n) + XmlV3ChipOfColumn(AP.Row(), AP.Rec, n) +
              (first ? XmlV3Fee(AP.Row()) : std::string()) + XmlLine(XMLEndTag("Start"));
  }
  // A person start needs at least one start: who is entered for no stage
  // has no place in a start list.
  if (starts.empty()) return {};
  return XmlLine(XMLStartTag("PersonStart")) + XmlV3Optional("EntryId", AP.Rec.EntryIdNr) +
         XmlV3Person(AP.Rec, AP.Row(), AP.Tables) + XmlV3Organisation(AP) + starts +
         XmlLine(XMLEndTag("PersonStart"));
}

// Places and time gaps per stage from the result computation's table.
struct TXmlV3Platz {
  std::string Pl[WKStageCount + 1];
  std::int32_t Diff[WKStageCount + 1];
};

TXmlV3Platz XmlV3ReadPlatz(TDataSet* APlatzMemDB, int AIdNr) {
  TXmlV3Platz platz;
  for (std::int32_t& diff : platz.Diff) diff = WKZeitNull;
  if (!APlatzMemDB || !APlatzMemDB->Locate("IdNr", Variant(AIdNr), 0)) return platz;
  // A table made for fewer stages simply has no places for the others.
  for (int n = 1; n <= WKStageCount; ++n) {
    if (const TField* pl = APlatzMemDB->FindField(Numbered("Pl", n))) platz.Pl[n] = VarToIntStr(pl->Value(), false);
    const TField* diffField = APlatzMemDB->FindField(Numbered("Diff", n));
    const int diff = diffField ? VarToInt(diffField->Value()) : -1;
    if (diff >= 0) platz.Diff[n] = diff;
  }
  return platz;
}

std::string XmlV3GesamtResultOfStage(const TXmlV3Teiln& AP, const TXmlV3Platz& APlatz, int n, bool AFirst) {
  const TErgZeiten& erg = AP.Rec.ErgZeiten[n];
  const std::int32_t statusNr = XmlV3EnteredFor(AP.Row(), n) ? XmlV3StatusNr(erg) : XmlV3NotCompeting;
  std::string gap;
  if (APlatz.Diff[n] != WKZeitNull) gap = XmlV3Optional("TimeBehind", GetZeitAsNumber(APlatz.Diff[n], AP.ZeitFormat));
  // The overall result is left out: the schema wants a status in it, and
  // no overall status is known here.
  const bool last = n == AP.Etappe;
  return XmlV3RaceTag("Result", n) + XmlV3Bib(AP.Rec, n) +
         XmlV3ResultTimes(AP, erg, statusNr, n, gap + XmlV3Optional("Position", APlatz.Pl[n])) +
         (last ? std::string(XmlSplitTimeMark) : std::string()) + XmlV3ChipOfColumn(AP.Row(), AP.Rec, n) +
         (AFirst ? XmlV3Fee(AP.Row()) : std::string()) + XmlLine(XMLEndTag("Result"));
}

std::string XmlV3GesamtResult(const TXmlV3Teiln& AP, TDataSet* APlatzMemDB, int AIdNr) {
  const TXmlV3Platz platz = XmlV3ReadPlatz(APlatzMemDB, AIdNr);
  std::string text = XmlLine(XMLStartTag("PersonResult")) + XmlV3Optional("EntryId", AP.Rec.EntryIdNr) +
                     XmlV3Person(AP.Rec, AP.Row(), AP.Tables) + XmlV3Organisation(AP);
  for (int n = 1; n <= AP.Etappe; ++n) text += XmlV3GesamtResultOfStage(AP, platz, n, n == 1);
  return text + XmlLine(XMLEndTag("PersonResult"));
}

bool XmlV3StageInRange(int AEtappe) { return AEtappe >= 1 && AEtappe <= WKStageCount; }

}  // namespace

std::string TQVWKDaten::LoadExportXMLV3TeilnTag(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat, bool NameIsTeam,
                                                int ANameLayout, const TTeilnExportTables& ATables) {
  const std::string listenTyp = XmlListenTyp();
  // A stage the competition cannot hold has no columns to read.
  if (!ATables.Teiln || !XmlV3IsParticipantList(listenTyp) || !XmlV3StageInRange(AEtappe)) return {};
  TQVTeilnExport rec;
  if (!LoadTeilnExportRow(rec, AIdNr, AEtappe, AZeitFormat, NameIsTeam, ANameLayout, ATables, this)) return {};
  const TXmlV3Teiln p{*this, ATables, rec, AEtappe, AZeitFormat};
  const bool team = XmlV3IsTeamLeader(ATables);
  if (listenTyp == "EntryList") return team ? XmlV3TeamEntry(p) : XmlV3PersonEntry(p);
  if (listenTyp == "StartList") return team ? XmlV3TeamStart(p) : XmlV3PersonStart(p);
  return team ? XmlV3TeamResult(p) : XmlV3PersonResult(p);
}

std::string TQVWKDaten::LoadExportXMLV3TeilnGesamt(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat,
                                                   bool NameIsTeam, int ANameLayout,
                                                   const TTeilnExportTables& ATables, TDataSet* APlatzMemDB) {
  const std::string listenTyp = XmlListenTyp();
  if (!ATables.Teiln || !XmlV3IsParticipantList(listenTyp) || !XmlV3StageInRange(AEtappe)) return {};
  TQVTeilnExport rec;
  if (!LoadTeilnExportRow(rec, AIdNr, AEtappe, AZeitFormat, NameIsTeam, ANameLayout, ATables, this)) return {};
  const TXmlV3Teiln p{*this, ATables, rec, AEtappe, AZeitFormat};
  if (listenTyp == "EntryList") return XmlV3GesamtEntry(p);
  if (listenTyp == "StartList") return XmlV3GesamtStart(p);
  return XmlV3GesamtResult(p, APlatzMemDB, AIdNr);
}
