// IOF XML 2.0.3 fragments of a participant: an entry, a start or a result
// for one stage, or for all stages with one race element per stage. The
// document's list type (AppCfg's XMLListenTyp) decides the shape; every
// element the document type requires is written, in its order.
#include <algorithm>
#include <array>
#include <cstdint>

#include "eventdata/QVWKDaten.h"
#include "eventdata/WKExportRecords.h"
#include "eventdata/WKExportShared.h"
#include "eventdata/WKExportXmlV2.h"
#include "eventdata/WKTableDefs.h"
#include "eventdata/WKZeitColumn.h"
#include "foundation/AllgemeinVariants.h"
#include "datasets/dataset/VersoTable.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Variant.h"
#include "punch/ChipDaten.h"
#include "reports/ExportXml.h"
#include "reports/ReportFormat.h"

namespace {

enum class TXMLV2ListKind { Entry, Start, Result, Other };

TXMLV2ListKind XMLV2ListKind() {
  const std::string typ = XmlListenTyp();
  if (typ == "EntryList") return TXMLV2ListKind::Entry;
  if (typ == "StartList") return TXMLV2ListKind::Start;
  if (typ == "ResultList") return TXMLV2ListKind::Result;
  return TXMLV2ListKind::Other;
}

// The element that holds one participant in each kind of list.
std::string XMLV2TeilnTag(TXMLV2ListKind AKind) {
  switch (AKind) {
    case TXMLV2ListKind::Entry: return "Entry";
    case TXMLV2ListKind::Start: return "PersonStart";
    case TXMLV2ListKind::Result: return "PersonResult";
    case TXMLV2ListKind::Other: break;
  }
  return {};
}

std::string XMLV2Line(const std::string& ATag, const std::string& AValue) {
  return XmlLine(XMLElement(ATag, AValue));
}

std::string XMLV2Tag(const std::string& ATag) { return XmlLine(XMLStartTag(ATag)); }
std::string XMLV2End(const std::string& ATag) { return XmlLine(XMLEndTag(ATag)); }

// hh:mm:ss of a non-negative count of hundredths; more than 99 hours keep
// all their digits.
std::string XMLV2HourText(std::int64_t AHundredths) {
  const std::int64_t secs = AHundredths / WKZeitSekunde;
  auto two = [](std::int64_t v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); };
  return two(secs / 3600) + ":" + two(secs / 60 % 60) + ":" + two(secs % 60);
}

// The clock time of a stage time in the document type's form, shown at
// the precision of the format; empty when there is no time.
std::string XMLV2ClockText(std::int32_t AWert, std::int32_t ANullzeit, TWKZeitFormat AZeitFormat) {
  if (!WKHasZeit(AWert)) return {};
  std::int64_t v = (std::int64_t{ANullzeit} + TruncZeit(AWert, AZeitFormat)) % WKZeitTag;
  if (v < 0) v += WKZeitTag;
  return XMLV2HourText(v);
}

std::string XMLV2RunningText(std::int32_t AWert, TWKZeitFormat AZeitFormat) {
  if (!WKHasZeit(AWert) || AWert < 0) return {};
  return XMLV2HourText(TruncZeit(AWert, AZeitFormat));
}

// An element holding a clock time, left out when there is none (its Clock
// is required and must hold a time).
std::string XMLV2ClockElement(const std::string& ATag, const std::string& AClock) {
  if (AClock.empty()) return {};
  return XMLV2Tag(ATag) + XMLV2Line("Clock", AClock) + XMLV2End(ATag);
}

// The running time says it has hours: the document type reads minutes
// and seconds otherwise.
std::string XMLV2TimeElement(const std::string& ATime) {
  if (ATime.empty()) return {};
  return XMLStartTagAttr("Time", "timeFormat", "HH:MM:SS") + XMLEscape(ATime) + XMLEndTag("Time") + XmlCrLf;
}

// The competitor status of a stage result. Codes without a word of their
// own (the user-defined ones, 7 to 9) count as "Inactive", as in the 3.0
// export: the document type accepts no other value.
std::string XMLV2StatusWord(std::int32_t AncKen, bool AHasTime) {
  switch (AncKen) {
    case 0: return AHasTime ? "OK" : "Inactive";
    case 1: return "DidNotStart";
    case 2: return "DidNotFinish";
    case 3: return "MisPunch";
    case 4: return "Disqualified";
    case 5:
    case 6: return "OverTime";
    case 10: return "NotCompeting";
    default: return "Inactive";
  }
}

std::string XMLV2StageStatus(const TQVTeilnExport& ARec, int s) {
  return XMLV2StatusWord(ARec.ErgZeiten[s].ErgZeit.ncKen, !ARec.Zeit[s].empty());
}

// The status over all stages: nothing run yet is "Inactive", only missed
// starts "DidNotStart", else the first stage that went wrong gives its
// word, and a stage without any result leaves the event unfinished.
std::string XMLV2OverallStatus(const TQVTeilnExport& ARec, int AEtappenAnz) {
  int withResult = 0, notStarted = 0;
  std::string firstFault;
  for (int s = 1; s <= AEtappenAnz; ++s) {
    const TWKZeit& e = ARec.ErgZeiten[s].ErgZeit;
    if (WKHasZeit(e.Wert) || e.ncKen != 0) ++withResult;
    if (e.ncKen == 1) ++notStarted;
    if (e.ncKen != 0 && firstFault.empty()) firstFault = XMLV2StatusWord(e.ncKen, true);
  }
  if (withResult == 0) return "Inactive";
  if (notStarted == withResult) return "DidNotStart";
  if (!firstFault.empty()) return firstFault;
  return withResult == AEtappenAnz ? "OK" : "DidNotFinish";
}

// A year of birth alone is written as the first of January of that year;
// years of fewer than four digits say too little to be written.
std::string XMLV2BirthDate(const TQVTeilnExport& ARec) {
  const std::string date = ExportBirthDate(ARec, 1000);
  if (date.empty()) return {};
  return XMLV2Tag("BirthDate") + XMLV2Line("Date", date) + XMLV2End("BirthDate");
}

// What the fragment needs besides the loaded record.
struct TXMLV2Teiln {
  TQVTeilnExport Rec;
  TOLAdressExport Adress;
  int ClubNr = 0;
  std::array<std::int32_t, 7> BahnNr{};
  std::string PunchingUnit;
  std::array<std::int32_t, 7> Nullzeit{};
  TWKZeitFormat ZeitFormat = TWKZeitFormat::SSMMSS;
};

std::string XMLV2Person(const TXMLV2Teiln& AT) {
  const TQVTeilnExport& r = AT.Rec;
  std::string text = XMLStartTagAttr("Person", "sex", r.Maennlich ? "M" : "F") + XmlCrLf +
                     XMLV2PersonName(r.NachName, r.Vorname) + XMLV2Line("PersonId", r.DBIdNr) + XMLV2BirthDate(r);
  if (AT.Adress.AdressOK) text += XMLV2Address(AT.Adress);
  return text + XMLV2End("Person");
}

std::string XMLV2CCard(const TXMLV2Teiln& AT, const std::string& AChipNr) {
  return XMLV2Tag("CCard") + XMLV2Line("CCardId", AChipNr) +
         XMLEmptyElement("PunchingUnitType", "value", AT.PunchingUnit) + XmlCrLf + XMLV2End("CCard");
}

// An entry names its class once: the element takes a single class
// reference, and the short name is the one other programs match on.
std::string XMLV2EntryPart(const TXMLV2Teiln& AT, const std::string& AChipNr) {
  return XMLV2CCard(AT, AChipNr) + XMLStartTagAttr("EntryClass", "sequence", "1") + XmlCrLf +
         XMLV2Line("ClassShortName", AT.Rec.KatKurz) + XMLV2End("EntryClass") + XMLV2Tag("EntryDate") +
         XMLV2Line("Date", XMLDate(Date())) + XMLV2End("EntryDate");
}

std::string XMLV2Club(const TXMLV2Teiln& AT, const TTeilnExportTables& ATables) {
  if (!ATables.Club) return {};
  const std::string club = TOLWKDaten::LoadExportXMLClub(AT.ClubNr, *ATables.Club, ATables.Adress);
  return club.empty() ? club : club + XmlCrLf;
}

// The course length in metres, of the runner's own course or else of his
// class's course of stage s. A start must state one, so "0" stands for a
// course the competition does not know.
std::string XMLV2CourseLength(const TXMLV2Teiln& AT, const TTeilnExportTables& ATables, int s) {
  if (AT.BahnNr[s] <= 0 || !ATables.Bahnen) return "0";
  if (!LocateCoursePart(*ATables.Bahnen, AT.BahnNr[s], 1)) return "0";
  return IntToStr(CourseMetres(VarToPosFloat(ATables.Bahnen->FieldByName("BahnKm")->Value())));
}

std::string XMLV2StartNumbers(const TXMLV2Teiln& AT, int ABibStage) {
  return XMLV2Line("StartNumber", AT.Rec.StartNr) + XMLV2Line("BibNumber", AT.Rec.XStartNr[ABibStage]);
}

std::string XMLV2StartClock(const TXMLV2Teiln& AT, int s) {
  return XMLV2ClockText(AT.Rec.ErgZeiten[s].Start, AT.Nullzeit[s], AT.ZeitFormat);
}

std::string XMLV2Start(const TXMLV2Teiln& AT, const TTeilnExportTables& ATables, int s, int ABibStage) {
  return XMLV2Tag("Start") + XMLV2StartNumbers(AT, ABibStage) + XMLV2CCard(AT, AT.Rec.ChipNr[s]) +
         XMLV2ClockElement("StartTime", XMLV2StartClock(AT, s)) +
         XMLV2Line("CourseLength", XMLV2CourseLength(AT, ATables, s)) + XMLV2End("Start");
}

// The timed part of a stage result, from the card to the status.
std::string XMLV2StageResult(const TXMLV2Teiln& AT, int s, const std::string& APosition) {
  const TErgZeiten& e = AT.Rec.ErgZeiten[s];
  std::string text = XMLV2CCard(AT, AT.Rec.ChipNr[s]) + XMLV2ClockElement("StartTime", XMLV2StartClock(AT, s)) +
                     XMLV2ClockElement("FinishTime", XMLV2ClockText(e.Ziel, AT.Nullzeit[s], AT.ZeitFormat)) +
                     XMLV2TimeElement(XMLV2RunningText(e.ErgZeit.Wert, AT.ZeitFormat));
  if (!APosition.empty()) text += XMLV2Line("ResultPosition", APosition);
  return text + XMLEmptyElement("CompetitorStatus", "value", XMLV2StageStatus(AT.Rec, s)) + XmlCrLf;
}

// The one-stage result. The place mark and the split-time line are filled by the
// export pipeline, from the place and from the runner's stored chip
// record, or removed when it has nothing to put there.
std::string XMLV2ResultTag(const TXMLV2Teiln& AT, int s) {
  return XMLV2Tag("Result") + XMLV2StartNumbers(AT, s) + XMLV2StageResult(AT, s, XmlPlatzMark) +
         XmlLine(XmlSplitTimeMark) + XMLV2End("Result");
}

// A places table made for fewer stages has no place for the later ones.
std::string XMLV2Places(TDataSet* APlatzMemDB, int AIdNr, int n) {
  if (!APlatzMemDB || !APlatzMemDB->Locate("IdNr", Variant(AIdNr), 0)) return {};
  const TField* place = APlatzMemDB->FindField(Numbered("Pl", n));
  return place ? VarToIntStr(place->Value(), false) : std::string();
}

bool LoadXMLV2Teiln(TXMLV2Teiln& AT, int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat, bool NameIsTeam,
                    int ANameLayout, const TTeilnExportTables& ATables, const TQVWKDaten& AWK) {
  if (AEtappe < 1 || AEtappe > 6) return false;
  AT.ZeitFormat = XMLV2ZeitFormat(AZeitFormat);
  if (!LoadTeilnExportRow(AT.Rec, AIdNr, AEtappe, AT.ZeitFormat, NameIsTeam, ANameLayout, ATables, &AWK)) return false;
  TVersoTable& teiln = *ATables.Teiln;
  AT.PunchingUnit = AWK.GetCSXMLStr();
  AT.Nullzeit = AWK.EtappeNullZeit;
  AT.ClubNr = VarToInt(teiln.FieldByName("ClubNr")->Value());
  for (int s = 1; s <= 6; ++s) AT.BahnNr[s] = VarToInt(teiln.FieldByName("BahnNr" + IntToStr(s))->Value());
  const int katNr = VarToInt(teiln.FieldByName("KatNr")->Value());
  LoadAdressExport(AT.Adress, VarToInt(teiln.FieldByName("AdressIdNr")->Value()), ATables.Adress);
  // A runner without a course of his own runs his class's course.
  if (ATables.Kat && ATables.Kat->Locate("KatNr", Variant(katNr), 0))
    for (int s = 1; s <= 6; ++s)
      if (AT.BahnNr[s] <= 0) AT.BahnNr[s] = VarToInt(ATables.Kat->FieldByName("BahnNr" + IntToStr(s))->Value());
  return true;
}

std::string XMLV2Wrapped(TXMLV2ListKind AKind, const std::string& ABody) {
  const std::string tag = XMLV2TeilnTag(AKind);
  if (tag.empty()) return ABody;
  return XMLV2Tag(tag) + ABody + XMLEndTag(tag);
}

std::string XMLV2StartsOfAllStages(const TXMLV2Teiln& AT, const TTeilnExportTables& ATables, int AEtappe,
                                   int AEtappenAnz) {
  std::string text;
  for (int n = 1; n <= AEtappenAnz; ++n)
    text += XMLV2Tag("RaceStart") + XMLV2Line("EventRaceId", IntToStr(n)) + XMLV2Start(AT, ATables, n, AEtappe) +
            XMLV2End("RaceStart");
  return text;
}

// The overall result states no time and no place (the document type has
// no element for an overall time here) but must state a status.
std::string XMLV2ResultsOfAllStages(const TXMLV2Teiln& AT, int AIdNr, int AEtappe, int AEtappenAnz,
                                    TDataSet* APlatzMemDB) {
  std::string text = XMLV2Tag("Result") + XMLV2StartNumbers(AT, AEtappe) +
                     XMLEmptyElement("CompetitorStatus", "value", XMLV2OverallStatus(AT.Rec, AEtappenAnz)) +
                     XmlCrLf + XMLV2End("Result");
  for (int n = 1; n <= AEtappenAnz; ++n)
    text += XMLV2Tag("RaceResult") + XMLV2Line("EventRaceId", IntToStr(n)) + XMLV2Tag("Result") +
            XMLV2StartNumbers(AT, AEtappe) + XMLV2StageResult(AT, n, XMLV2Places(APlatzMemDB, AIdNr, n)) +
            XMLV2End("Result") + XMLV2End("RaceResult");
  return text;
}

}  // namespace

TWKZeitFormat XMLV2ZeitFormat(TWKZeitFormat AZeitFormat) {
  const int nr = static_cast<int>(AZeitFormat);
  if (nr > 7 || nr % 2 == 1) return AZeitFormat;
  return static_cast<TWKZeitFormat>(nr + 1);
}

std::string TQVWKDaten::LoadExportXMLTeilnTag(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat, bool NameIsTeam,
                                              int ANameLayout, const TTeilnExportTables& ATables) {
  TXMLV2Teiln t;
  if (!LoadXMLV2Teiln(t, AIdNr, AEtappe, AZeitFormat, NameIsTeam, ANameLayout, ATables, *this)) return {};
  const int s = AEtappe;
  const TXMLV2ListKind kind = XMLV2ListKind();
  std::string body = XMLV2Person(t);
  if (kind == TXMLV2ListKind::Entry) body += XMLV2EntryPart(t, t.Rec.ChipNr[s]);
  if (kind == TXMLV2ListKind::Start) body += XMLV2Club(t, ATables) + XMLV2Start(t, ATables, s, s);
  if (kind == TXMLV2ListKind::Result) body += XMLV2Club(t, ATables) + XMLV2ResultTag(t, s);
  return XMLV2Wrapped(kind, body);
}

std::string TQVWKDaten::LoadExportXMLTeilnGesamt(int AIdNr, int AEtappe, TWKZeitFormat AZeitFormat,
                                                 bool NameIsTeam, int ANameLayout, const TTeilnExportTables& ATables,
                                                 TDataSet* APlatzMemDB) {
  TXMLV2Teiln t;
  if (!LoadXMLV2Teiln(t, AIdNr, AEtappe, AZeitFormat, NameIsTeam, ANameLayout, ATables, *this)) return {};
  const int etappenAnz = std::min(IstEtappenAnz, 6);
  const TXMLV2ListKind kind = XMLV2ListKind();
  std::string body = XMLV2Person(t);
  if (kind == TXMLV2ListKind::Entry) {
    std::string chip = t.Rec.ChipNr[AEtappe];
    if (chip.empty()) chip = VarToIntStr(GetFirstChipNr(*ATables.Teiln), false);
    body += XMLV2EntryPart(t, chip);
  }
  if (kind == TXMLV2ListKind::Start)
    body += XMLV2Club(t, ATables) + XMLV2StartsOfAllStages(t, ATables, AEtappe, etappenAnz);
  if (kind == TXMLV2ListKind::Result)
    body += XMLV2Club(t, ATables) + XMLV2ResultsOfAllStages(t, AIdNr, AEtappe, etappenAnz, APlatzMemDB);
  return XMLV2Wrapped(kind, body);
}
