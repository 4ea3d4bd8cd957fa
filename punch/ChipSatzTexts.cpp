// The chip record as text: times and codes for reports and readout windows,
// the punch grid of a readout window, the driver's trace, and the punch part
// of the CSV and IOF XML exports.
#include <string>

#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"
#include "punch/ChipBase.h"
#include "punch/ChipDaten.h"
#include "reports/ExportXml.h"

namespace {

constexpr const char* kChipTextCrLf = "\r\n";
// The punch grid's position of a punch with the finish code.
constexpr int32_t kGridZielPosition = 999;
// A trace line is written once it grows beyond this many characters.
constexpr size_t kTraceLineLimit = 200;

// An index outside the list gives null rather than an exception, so the text methods below answer
// with an empty string for a punch that does not exist.
const TTeilnStempel* PunchAt(const TTeilnStempelList& AList, int AIndex) {
  if (AIndex < 0 || AIndex >= AList.Count()) return nullptr;
  return &AList[AIndex];
}

// The two values every time text shows alike, whatever the format.
bool SpecialZeitText(int32_t AZeit, std::string& AText) {
  // An unset time counts as handled: the text is emptied and the result is true, so the caller
  // returns the empty text instead of formatting it.
  if (AZeit == WKZeitNull) AText.clear();
  else if (AZeit == WKZeitChipNull) AText = "0.00";
  else if (AZeit == WKZeitOhneStempel) AText = MLText("-----");
  else return false;
  return true;
}

std::string ShownZeit(const TWKZeit& AZeit, bool AExcel) { return AExcel ? AZeit.RptExcelText() : AZeit.RptText(); }

}  // namespace

std::string TChipSatz::StempelZeitStr(int32_t ACodeZeit) const {
  std::string text;
  // The marker values have to be sorted out before Init, which would take them for real times.
  if (SpecialZeitText(ACodeZeit, text)) return text;
  // The stored time counts from a zero time that depends on the chip, so the matching one must go
  // to Init.
  const int32_t nullzeit = IsHalbtagChip() ? aktNullzeitsc5 : aktNullzeitsc6;
  TWKZeit zeit;
  zeit.Init(ACodeZeit, RptZeitFormat, nullzeit, RptZeitAbsolut);
  // The Excel form is used for relative times only; with RptZeitAbsolut set, the normal report
  // text is shown even in ExcelFormat.
  return ShownZeit(zeit, ExcelFormat && !RptZeitAbsolut);
}

std::string TChipSatz::CodeZeitStr(int APNr) const {
  const TTeilnStempel* punch = PunchAt(*Stempel, APNr);
  return punch ? StempelZeitStr(punch->CodeZeit) : std::string();
}

std::string TChipSatz::FehlZeitStr(int APNr) const {
  const TTeilnStempel* punch = PunchAt(*FehlendeStempel, APNr);
  return punch ? StempelZeitStr(punch->CodeZeit) : std::string();
}

std::string TChipSatz::TeilZeitStr(int APNr) const {
  const TTeilnStempel* split = PunchAt(*TeilZeiten, APNr);
  if (!split) return {};
  std::string text;
  if (SpecialZeitText(split->CodeZeit, text)) return text;
  TWKZeit zeit;
  // A split is a duration: it takes no zero time and is never absolute, so ExcelFormat alone
  // decides its form.
  zeit.Init(split->CodeZeit, RptZeitFormat, 0, false);
  return ShownZeit(zeit, ExcelFormat);
}

// Station error values are no times: a split without a time leaves its
// Time element out rather than claiming a run of a thousand hours.
std::string TChipSatz::CodeZeitStrXMLV3(int APNr) const {
  const TTeilnStempel* punch = PunchAt(*Stempel, APNr);
  if (!punch || punch->CodeZeit > WKZeitMax) return {};
  return GetZeitAsNumber(punch->CodeZeit, RptZeitFormat);
}

std::string TChipSatz::FehlCodeNrStr(int Index) const {
  const TTeilnStempel* punch = PunchAt(*FehlendeStempel, Index);
  if (!punch) return {};
  // In HiddenCodeMode the number goes through GetOriginalCode, so the missing codes of a CSV row
  // show the translated number, not the stored one.
  return std::to_string(HiddenCodeMode ? GetOriginalCode(punch->CodeNr) : punch->CodeNr);
}

std::string TChipSatz::FehlstempelStr() const {
  std::string text = MLText("*** Fehlende Stempel: ");
  // Codes 31 and 45 are appended as " 31; 45"; an empty list leaves the heading alone.
  for (int i = 0; i < FehlendeStempel->Count(); ++i) {
    if (i > 0) text += ";";
    text += " " + std::to_string((*FehlendeStempel)[i].CodeNr);
  }
  return text;
}

std::string TChipSatz::LoadExportCSV() const {
  const std::string d(1, GetCSVDelimiter(-1, '\0'));
  // Every field is followed by the delimiter, the last one too. Two punches and one missing code
  // give 2 + 4 + 2 = 8 fields, so the missing codes start at a column that depends on the number
  // of punches.
  std::string row = StempelZeitStr(StartStempel.CodeZeit) + d + StempelZeitStr(ZielStempel.CodeZeit) + d;
  for (int i = 0; i < Stempel->Count(); ++i) row += CodeNrStr(i) + d + CodeZeitStr(i) + d;
  for (int i = 0; i < FehlendeStempel->Count(); ++i) row += FehlCodeNrStr(i) + d + FehlZeitStr(i) + d;
  return row;
}

std::string TChipSatz::LoadExportXML() const {
  std::string xml;
  for (int i = 0; i < Stempel->Count(); ++i) {
    xml += XMLStartTagAttr("SplitTime", "sequence", std::to_string(i + 1)) + kChipTextCrLf;
    xml += XMLElement("ControlCode", CodeNrStr(i)) + kChipTextCrLf;
    // Time is written even when its text is empty, unlike in the V3 export below.
    xml += XMLElement("Time", CodeZeitStr(i)) + kChipTextCrLf;
    xml += XMLEndTag("SplitTime") + kChipTextCrLf;
  }
  return xml;
}

std::string TChipSatz::LoadExportXMLV3() const {
  std::string xml;
  for (int i = 0; i < Stempel->Count(); ++i) {
    // The status depends on WKZeitOhneStempel alone; another value above WKZeitMax loses its Time
    // below but is not marked as missing.
    const bool missing = (*Stempel)[i].CodeZeit == WKZeitOhneStempel;
    xml += (missing ? XMLStartTagAttr("SplitTime", "status", "Missing") : XMLStartTag("SplitTime")) + kChipTextCrLf;
    xml += XMLElement("ControlCode", CodeNrStr(i)) + kChipTextCrLf;
    const std::string zeit = CodeZeitStrXMLV3(i);
    if (!zeit.empty()) xml += XMLElement("Time", zeit) + kChipTextCrLf;
    xml += XMLEndTag("SplitTime") + kChipTextCrLf;
  }
  return xml;
}

void TChipSatz::WriteToForm(TDataSet& AMemDB) {
  // The check runs between removing and including the missing codes, and both lists are read only
  // afterwards, so the rows show the result of this fresh check. The call therefore changes the
  // chip record.
  RemoveFehlendeCodes();
  if (!CheckCode() && CCTyp == 12) CheckCodeOffen();
  IncludeFehlendeCodes();
  for (int i = 0; i < Stempel->Count(); ++i) {
    const TTeilnStempel& punch = (*Stempel)[i];
    AMemDB.Append();
    TField& pnr = *AMemDB.FieldByName("PNr");
    // The finish code is compared first, so a finish punch gets 999 even if it has a course
    // position of its own; a punch without a position gets an empty field.
    if (punch.CodeNr == ZielStempel.CodeNr)
      pnr.SetAsInteger(kGridZielPosition);
    else if (punch.PNr > 0)
      pnr.SetAsInteger(punch.PNr);
    else
      pnr.Clear();
    AMemDB.FieldByName("CodeNr")->SetAsInteger(punch.CodeNr);
    AMemDB.FieldByName("ChipStempel")->SetAsInteger(punch.CodeZeit);
    AMemDB.Post();
  }
  // Missing codes follow after all punches, with PNr left unset and no time.
  for (int i = 0; i < FehlendeStempel->Count(); ++i) {
    AMemDB.Append();
    AMemDB.FieldByName("CodeNr")->SetAsInteger((*FehlendeStempel)[i].CodeNr);
    AMemDB.FieldByName("ChipStempel")->SetAsInteger(WKZeitNull);
    AMemDB.Post();
  }
}

void TChipSatz::WritetoTreiberDebugWindow(TBaseChipTreiber& AChipTreiber) const {
  if (!AChipTreiber.Debugging) return;
  std::string line;
  for (int i = 0; i < Stempel->Count(); ++i) {
    line += " " + CodeNrStr(i) + " " + CodeZeitStr(i);
    // The length is tested after a whole punch is added, so a line may pass the limit by one entry
    // but never splits a code from its time. The rest is written after the loop.
    if (line.size() > kTraceLineLimit) {
      AChipTreiber.WritetoProtokoll(line);
      line.clear();
    }
  }
  if (!line.empty()) AChipTreiber.WritetoProtokoll(line);
}
