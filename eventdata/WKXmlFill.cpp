#include "eventdata/WKXmlFill.h"

#include <cctype>
#include <vector>

#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKEmitStartpunch.h"
#include "eventdata/WKExportShared.h"
#include "eventdata/WKExportXmlV2.h"
#include "eventdata/WKTableDefs.h"
#include "eventdata/WKZeitColumn.h"
#include "foundation/WKZeit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "punch/ChipDaten.h"
#include "punch/ChipOptions.h"
#include "punch/TableHelpers.h"
#include "reports/ExportXml.h"
#include "reports/ReportFormat.h"

namespace {

bool EndsInCrLf(const std::string& AText) {
  return AText.size() >= 2 && AText.compare(AText.size() - 2, 2, XmlCrLf) == 0;
}

// A mark at APos of length ALen replaced by AValue; a value that is empty
// or brings its own line break also takes the line break after the mark,
// so no blank line stays behind.
void ReplaceMark(std::string& AText, std::size_t APos, std::size_t ALen, const std::string& AValue) {
  if ((AValue.empty() || EndsInCrLf(AValue)) && AText.compare(APos + ALen, 2, XmlCrLf) == 0) ALen += 2;
  AText.replace(APos, ALen, AValue);
}

void FillElementMarks(std::string& AText, const std::string& AMark, const std::string& AElement) {
  for (std::size_t pos = AText.find(AMark); pos != std::string::npos; pos = AText.find(AMark, pos)) {
    ReplaceMark(AText, pos, AMark.size(), AElement);
    pos += AElement.size();
  }
}

bool InTeamMember(const std::string& AText, std::size_t APos) {
  const std::size_t open = AText.rfind("<TeamMemberResult", APos);
  return open != std::string::npos && AText.find("</TeamMemberResult>", open) > APos;
}

// The gap is the row's own: a team member's result would need it per leg
// or per course, which the places table does not hold, so there it goes.
void FillTimeBehindMarks(std::string& AText, const std::string& AGap) {
  const std::string mark = XmlTimeBehindMark;
  const std::string element = AGap.empty() ? std::string() : XMLElement("TimeBehind", AGap);
  for (std::size_t pos = AText.find(mark); pos != std::string::npos; pos = AText.find(mark, pos)) {
    const std::string value = InTeamMember(AText, pos) ? std::string() : element;
    ReplaceMark(AText, pos, mark.size(), value);
    pos += value.size();
  }
}

// A position element holding the place mark, with or without attributes
// (a team member's position says what it ranks).
void FillPositionMarks(std::string& AText, const std::string& ATag, const std::string& APlatz) {
  const std::string close = std::string(">") + XmlPlatzMark + "</" + ATag + ">";
  const std::string open = "<" + ATag;
  for (std::size_t pos = AText.find(close); pos != std::string::npos; pos = AText.find(close, pos)) {
    const std::size_t start = AText.rfind(open, pos);
    const bool isElement = start != std::string::npos && AText.find('>', start) == pos &&
                           (start + open.size() == pos || AText[start + open.size()] == ' ');
    if (!isElement) {
      pos += close.size();
      continue;
    }
    const std::string element =
        APlatz.empty() ? std::string() : AText.substr(start, pos + 1 - start) + APlatz + "</" + ATag + ">";
    ReplaceMark(AText, start, pos + close.size() - start, element);
    pos = start + element.size();
  }
}

// The member a team's split-time mark names: "<" IdNr ">" right after the
// mark; ALen grows by the member part when there is one.
int MarkedMember(const std::string& AText, std::size_t AEnd, std::size_t& ALen, int AOwnIdNr) {
  if (AEnd >= AText.size() || AText[AEnd] != '<') return AOwnIdNr;
  std::size_t i = AEnd + 1;
  while (i < AText.size() && std::isdigit(static_cast<unsigned char>(AText[i]))) ++i;
  if (i == AEnd + 1 || i >= AText.size() || AText[i] != '>' || i - AEnd > 10) return AOwnIdNr;
  ALen += i + 1 - AEnd;
  return std::stoi(AText.substr(AEnd + 1, i - AEnd - 1));
}

void FillSplitTimeMarks(std::string& AText, int AIdNr, const TXmlResultFill& AFill) {
  const std::string mark = XmlSplitTimeMark;
  for (std::size_t pos = AText.find(mark); pos != std::string::npos; pos = AText.find(mark, pos)) {
    std::size_t len = mark.size();
    const int member = MarkedMember(AText, pos + len, len, AIdNr);
    const std::string splits = AFill.SplitTimes ? AFill.SplitTimes(member) : std::string();
    ReplaceMark(AText, pos, len, splits);
    pos += splits.size();
  }
}

}  // namespace

std::string FillXmlResultMarks(const std::string& AFragment, int AIdNr, const TXmlResultFill& AFill) {
  if (AFragment.find(XmlPlatzMark) == std::string::npos && AFragment.find(XmlMarkFiller) == std::string::npos)
    return AFragment;
  std::string text = AFragment;
  FillPositionMarks(text, "Position", AFill.Platz);
  FillPositionMarks(text, "ResultPosition", AFill.Platz);
  FillTimeBehindMarks(text, AFill.ZeitRueckstand);
  FillElementMarks(text, XmlScoreMark, {});
  FillSplitTimeMarks(text, AIdNr, AFill);
  return text;
}

// ---- the values -------------------------------------------------------------------------

// The stage tables one runner's readout is checked with, as the running
// time computation uses them, and one chip record for every readout.
struct TWKXmlResultReader::TSplitTables {
  TSplitTables(TQVWKDaten& AWK, int AEtappe, TWKZeitFormat AFormat) {
    for (const std::string& name : {Numbered("Chip", AEtappe), Numbered("Bahnen", AEtappe),
                                    Numbered("Bahnen", AEtappe), Numbered("PosReserv", AEtappe),
                                    std::string("Teiln"), std::string("Kat")})
      Tables.push_back(AWK.CreateWKTable(name));
    for (const auto& table : Tables) OpenTableChecked(*table);
    const TChipOptions& options = AWK.EtappeChipOptions[AEtappe];
    // Times relative, without the spreadsheet form: the split-time writers
    // show them as they are.
    Chipsatz = std::make_unique<TChipSatz>(-1, AFormat, options.WKCalcZeitFormat, AWK.EtappeNzDatum[AEtappe],
                                           AWK.EtappeNullZeit[AEtappe], false, options, AWK.HiddenCodeMode,
                                           AWK.MAxTeamStempelDiff);
    Chipsatz->ExcelFormat = false;
  }
  ~TSplitTables() {
    for (const auto& table : Tables) CloseTableChecked(*table);
  }
  TSplitTables(const TSplitTables&) = delete;
  TSplitTables& operator=(const TSplitTables&) = delete;

  TVersoTable& Chip() { return *Tables[0]; }
  TVersoTable& Bahnen() { return *Tables[1]; }
  TVersoTable& RefBahnen() { return *Tables[2]; }
  TVersoTable& PosReserv() { return *Tables[3]; }
  TVersoTable& Teiln() { return *Tables[4]; }
  TVersoTable& Kat() { return *Tables[5]; }

  std::vector<std::unique_ptr<TVersoTable>> Tables;
  std::unique_ptr<TChipSatz> Chipsatz;
};

namespace {

// The evaluation leaves a course control nobody punched with one of the
// chip's no-time values; the split-time writers know one of them as
// "missing".
void MarkUnpunchedControls(TChipSatz& AChip) {
  for (int i = 0; i < AChip.Stempel->Count(); ++i) {
    TTeilnStempel& punch = (*AChip.Stempel)[i];
    if (!WKHasZeit(punch.CodeZeit)) punch.CodeZeit = WKZeitOhneStempel;
  }
}

}  // namespace

TWKXmlResultReader::TWKXmlResultReader(int AEtappe, TWKZeitFormat AZeitFormat, bool AIOF3, TDataSet* APlatzMemDB)
    : FEtappe(AEtappe), FZeitFormat(AZeitFormat), FIOF3(AIOF3), FPlatzMemDB(APlatzMemDB) {}

TWKXmlResultReader::~TWKXmlResultReader() = default;

void TWKXmlResultReader::ReadPlaces() {
  FPlacesRead = true;
  if (!FPlatzMemDB || !FPlatzMemDB->Active()) return;
  const TField* id = FPlatzMemDB->FindField("IdNr");
  const TField* place = FPlatzMemDB->FindField(Numbered("Pl", FEtappe));
  const TField* diff = FPlatzMemDB->FindField(Numbered("Diff", FEtappe));
  if (!id) return;
  for (FPlatzMemDB->First(); !FPlatzMemDB->Eof(); FPlatzMemDB->Next()) {
    TPlatzTexte& texts = FPlaces[id->AsInteger()];
    if (place) texts.Platz = VarToIntStr(place->Value(), false);
    if (!diff || diff->IsNull()) continue;
    // Nobody placed has no gap; the table says so with a no-time value.
    const std::int32_t gap = diff->AsInteger();
    if (gap >= 0 && WKHasZeit(gap)) texts.Rueckstand = GetZeitAsNumber(gap, FZeitFormat);
  }
}

const TWKXmlResultReader::TPlatzTexte* TWKXmlResultReader::PlacesOf(int AIdNr) {
  if (!FPlacesRead) ReadPlaces();
  const auto found = FPlaces.find(AIdNr);
  return found == FPlaces.end() ? nullptr : &found->second;
}

std::string TWKXmlResultReader::Platz(int AIdNr) {
  const TPlatzTexte* texts = PlacesOf(AIdNr);
  return texts ? texts->Platz : std::string();
}

std::string TWKXmlResultReader::ZeitRueckstand(int AIdNr) {
  const TPlatzTexte* texts = PlacesOf(AIdNr);
  return texts ? texts->Rueckstand : std::string();
}

std::string TWKXmlResultReader::SplitTimes(int AIdNr) {
  TQVWKDaten* wk = WKDaten();
  if (!wk || FEtappe < 1 || FEtappe > 6) return {};
  if (!FSplitTables)
    FSplitTables = std::make_unique<TSplitTables>(*wk, FEtappe, FIOF3 ? FZeitFormat : XMLV2ZeitFormat(FZeitFormat));
  TSplitTables& t = *FSplitTables;
  TChipSatz& chip = *t.Chipsatz;
  chip.IdNr = AIdNr;
  // A runner without a readout is known from the chip table alone.
  if (!chip.ReadFromDB(t.Chip()) || !t.Teiln().Locate("IdNr", Variant(AIdNr), 0)) return {};
  const std::int32_t start = WKZeitColumn(t.Teiln(), Numbered("Start", FEtappe));
  if (!WKHasZeit(start)) return {};
  chip.CalcSollPosten(FEtappe, t.Teiln(), t.Kat(), t.Bahnen(), t.RefBahnen(), t.PosReserv());
  chip.UseEmitStartStempel = WKIsEmitStartpunchKat(GlobalChipOptions, FEtappe, wk->ChipSystem, t.Teiln(), t.Kat());
  chip.SetStartZiel(start, WKZeitColumn(t.Teiln(), Numbered("Ziel", FEtappe)));
  // Evaluated as for the running time: the course's controls in order,
  // each with its time after the start.
  chip.CheckCode();
  chip.CalcErgStempel();
  MarkUnpunchedControls(chip);
  return FIOF3 ? chip.LoadExportXMLV3() : chip.LoadExportXML();
}

std::string TWKXmlResultReader::Fill(const std::string& AFragment, int AIdNr) {
  TXmlResultFill fill;
  if (AFragment.find(XmlPlatzMark) != std::string::npos) fill.Platz = Platz(AIdNr);
  if (AFragment.find(XmlTimeBehindMark) != std::string::npos) fill.ZeitRueckstand = ZeitRueckstand(AIdNr);
  fill.SplitTimes = [this](int AMember) { return SplitTimes(AMember); };
  return FillXmlResultMarks(AFragment, AIdNr, fill);
}
