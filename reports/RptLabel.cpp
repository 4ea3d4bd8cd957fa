/*
 * Holds the columns of report lines and reads and writes the row texts that belong to them. A
 * TRptLabelListe pairs each caption string with its TRptLabel, and a label's index plus 1 is the
 * number of its field in a row. InitRptZeile makes the empty row; WriteRptColumn and
 * GetRptColumnText find the column by field id and series index, then use SetTabField and
 * GetTabField. Changing the order of the labels therefore misplaces the texts of rows written
 * before.
 */
#include "reports/RptLabel.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "foundation/AllgemeinFonts.h"
#include "foundation/AllgemeinText.h"
#include "foundation/GWML.h"
#include "platform/guiapi/Canvas.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "reports/LayoutFile.h"

// ---- TRptLabel ------------------------------------------------------------------

TRptLabel::TRptLabel(const TFont* AFont) { SetFont(AFont); }

// A new member has to be added here as well, or copies lose it.
void TRptLabel::CopyFrom(const TRptLabel& ASourceLabel) {
  OrgText = ASourceLabel.OrgText;
  OrgTextRoot = ASourceLabel.OrgTextRoot;
  LabelText = ASourceLabel.LabelText;
  ShowField = ASourceLabel.ShowField;
  XPos = ASourceLabel.XPos;
  Breite = ASourceLabel.Breite;
  rgXPos = ASourceLabel.rgXPos;
  rgBreite = ASourceLabel.rgBreite;
  Format = ASourceLabel.Format;
  FeldId = ASourceLabel.FeldId;
  SerienIndex = ASourceLabel.SerienIndex;
  AnzSpalten = ASourceLabel.AnzSpalten;
  SetFont(ASourceLabel.Font.get());
}

void TRptLabel::SetFont(const TFont* AFont) { AssignOwnFont(Font, AFont); }

namespace {

// Root "Leg" with SerienIndex 3 gives "Leg3"; MLText gets the root without its number.
std::string SeriesOrPlainText(const TRptLabel& ALabel) {
  if (ALabel.SerienIndex > 0) return MLText(ALabel.OrgTextRoot) + IntToStr(ALabel.SerienIndex);
  return MLText(ALabel.OrgText);
}

}  // namespace

// Falls back from the field's own text to the caption and then to the id, so a column without
// texts can still be told apart.
std::string TRptLabel::GetDescription() const {
  if (FeldId == RptFeldIdText) return MLText("Text");
  if (FeldId == RptFeldIdLeer) return MLText("Leere Spalte");
  std::string text = SeriesOrPlainText(*this);
  if (text.empty()) text = LabelText;
  if (text.empty()) text = IntToStr(FeldId);
  return text;
}

// Here a set LabelText wins, the reverse of GetDescription, and there is no fallback to the id.
std::string TRptLabel::GetDisplayText() const {
  return LabelText.empty() ? SeriesOrPlainText(*this) : LabelText;
}

bool TRptLabel::IsDefaultDisplaytext() const { return AnsiSameText(GetDescription(), GetDisplayText()); }

void TRptLabel::SetAnzSpalten(TCanvas& ACanvas, int AColW) {
  int charWidth = AColW;
  if (Font) {
    // A copy, not a reference, because the canvas font is replaced for the measurement and
    // restored from it.
    const TFont saved = ACanvas.Font();
    ACanvas.Font().Assign(*Font);
    charWidth = GetAvgCharSize(ACanvas).cx;
    ACanvas.Font().Assign(saved);
  }
  // An rgBreite of 100 at a width of 7 gives 14 characters; a width of 0 or less gives 0 instead
  // of a division by it.
  AnzSpalten = charWidth > 0 ? static_cast<int>(Round(double(rgBreite) / charWidth)) : 0;
}

// Splits the number off the end of the description: "Leg12" gives root "Leg" and index 12, a text
// without digits gives index -1.
void TRptLabel::InitSerienIndex() {
  const std::string description = GetDescription();
  std::size_t digits = description.size();
  while (digits > 0 && description[digits - 1] >= '0' && description[digits - 1] <= '9') --digits;
  // A text of digits alone has no root, so the earlier one stays.
  if (digits > 0) OrgTextRoot = description.substr(0, digits);
  const std::string number = description.substr(digits);
  SerienIndex = number.empty() ? -1 : StrToIntDef(number, -1);
}

// ReadFromIniString expects exactly this order, so both change together. The series index and root
// are not written; ApplySerienSpalten derives them again.
std::string TRptLabel::WriteToIniString() const {
  return AnsiQuotedStr(OrgText, '"') + "," + AnsiQuotedStr(LabelText, '"') + "," + IntToStr(FeldId) + "," +
         (ShowField ? "1" : "0") + "," + IntToStr(XPos) + "," + IntToStr(Breite) + "," + IntToStr(Format) +
         "," + (Font ? FontToStr(*Font) : std::string());
}

namespace {

std::string CleanToken(const std::string& AToken) {
  // Trims control characters as well as blanks. The unsigned casts keep letters above 127,
  // negative in a signed char, from being trimmed.
  std::size_t start = 0;
  std::size_t end = AToken.size();
  while (start < end && static_cast<unsigned char>(AToken[start]) <= ' ') ++start;
  while (end > start && static_cast<unsigned char>(AToken[end - 1]) <= ' ') --end;
  return AToken.substr(start, end - start);
}

// An empty token leaves AValue alone; false for one that is no integer.
bool ReadToken(const std::string& AText, int& APos, int& AValue, bool& APresent) {
  // The position moves on with each token, so the calls must follow the order of the fields.
  const std::string token = CleanToken(GetNextToken(AText, APos, ",;"));
  APresent = !token.empty();
  return !APresent || TryStrToInt(token, AValue);
}

}  // namespace

// An empty number token keeps the label's present value; one that is no integer ends the reading
// with false, when the earlier fields are already overwritten.
bool TRptLabel::ReadFromIniString(const std::string& AString) {
  std::string rest = AString;
  OrgText = TakeQuotedField(rest);
  LabelText = TakeQuotedField(rest);
  int pos = 1;
  int shown = 0;
  // ReadToken needs an int while Format is a byte; starting from Format keeps it when the token is
  // empty.
  int format = Format;
  bool present = false;
  bool ok = ReadToken(rest, pos, FeldId, present);
  ok = ok && ReadToken(rest, pos, shown, present);
  // An absent flag means hidden. This must stand before the next reads, which reuse present.
  ShowField = present && shown == 1;
  ok = ok && ReadToken(rest, pos, XPos, present) && ReadToken(rest, pos, Breite, present) &&
       ReadToken(rest, pos, format, present);
  if (!ok) return false;
  Format = static_cast<std::uint8_t>(format);
  return ReadFontTail(rest, pos, Font);
}

// ---- TRptLabelListe -------------------------------------------------------------------

void TRptLabelListe::CopyListFelder(TRptLabelListe& ADest) const {
  // Only the settings of the line are copied, not its labels or SerienSpalten.
  ADest.Name = Name;
  ADest.HeaderAusgeben = HeaderAusgeben;
  ADest.LineDist = LineDist;
  ADest.LineH = LineH;
  ADest.prLineDist = prLineDist;
  ADest.prLineH = prLineH;
}

TRptLabel& TRptLabelListe::InsertLabel(const std::string& AText, int AFeldId, bool AShowField, int AXPos,
                                       int ABreite, std::uint8_t AFormat, const TFont* AFont) {
  auto* label = new TRptLabel(AFont);
  label->OrgText = AText;
  label->FeldId = AFeldId;
  label->ShowField = AShowField;
  label->XPos = AXPos;
  label->Breite = ABreite;
  label->Format = AFormat;
  // The list string gets the caption while LabelText stays empty, so the column counts as not
  // renamed.
  AddObject(MLText(AText), label);
  return *label;
}

void TRptLabelListe::AddLabel(std::unique_ptr<TRptLabel> ALabel) {
  // Built before release(), after which ALabel no longer points to the label.
  std::string caption = ALabel->GetDisplayText();
  AddObject(std::move(caption), ALabel.release());
}

void TRptLabelListe::InsertLeerSpalten(int AAnz) {
  // Hidden and at XPos -1, they add no width and CalculateXPos sorts them before columns at 0 or
  // more.
  for (int i = 0; i < AAnz; ++i) InsertLabel("", RptFeldIdLeer, false, -1, 100, 0, nullptr);
}

// Packs the visible columns without gaps in the order of their present XPos. The labels keep their
// list index, on which the row fields depend; the stable sort leaves equal positions in list
// order.
void TRptLabelListe::CalculateXPos() {
  std::vector<int> order(static_cast<std::size_t>(Count()));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [this](int a, int b) { return Label(a).XPos < Label(b).XPos; });
  int x = 0;
  int last = 0;
  for (int index : order) {
    TRptLabel& label = Label(index);
    if (label.ShowField) {
      label.XPos = x;
      last = x;
      x += label.Breite;
    } else {
      // A hidden column is put just behind its left neighbour and keeps its place in the order:
      // visible 100 wide, hidden, visible gives 0, 1, 100.
      label.XPos = ++last;
    }
  }
}

int TRptLabelListe::GetGesamtBreite() const {
  // Takes the rightmost edge rather than the sum of widths, so gaps between columns count.
  int widest = 0;
  for (int i = 0; i < Count(); ++i)
    if (Label(i).ShowField) widest = std::max(widest, Label(i).rgXPos + Label(i).rgBreite);
  return widest;
}

int TRptLabelListe::GetPrinterGesamtBreite() const {
  int widest = 0;
  for (int i = 0; i < Count(); ++i)
    if (Label(i).ShowField) widest = std::max(widest, Label(i).XPos + Label(i).Breite);
  return widest;
}

int TRptLabelListe::GetSpaltenAnz(TCanvas& ACanvas, int AColW) {
  int sum = 0;
  for (int i = 0; i < Count(); ++i) {
    // Hidden labels get their AnzSpalten too, though only visible ones enter the sum.
    Label(i).SetAnzSpalten(ACanvas, AColW);
    if (Label(i).ShowField) sum += Label(i).AnzSpalten;
  }
  return sum;
}

bool TRptLabelListe::IsVisible() const {
  for (int i = 0; i < Count(); ++i)
    if (Label(i).ShowField) return true;
  return false;
}

int TRptLabelListe::GetAnzReihenFelder(int AFeldId, bool VisibleOnly) const {
  int count = 0;
  for (int i = 0; i < Count(); ++i)
    if (Label(i).FeldId == AFeldId && (!VisibleOnly || Label(i).ShowField)) ++count;
  return count;
}

// Only shows more columns, from the front of the list; it hides none when more than AAnz are
// visible and stops short when the field has too few.
void TRptLabelListe::SetAnzReihenFelder(int AFeldId, int AAnz) {
  int shown = GetAnzReihenFelder(AFeldId, true);
  for (int i = 0; i < Count() && shown < AAnz; ++i) {
    if (Label(i).FeldId != AFeldId || Label(i).ShowField) continue;
    Label(i).ShowField = true;
    ++shown;
  }
}

// An AIndex of 0 or less takes the field's first column, hidden or not; a positive one must equal
// SerienIndex. Of several equal columns only the first is ever reached.
int TRptLabelListe::GetRptColumnIndex(int AFeldid, int AIndex) const {
  for (int i = 0; i < Count(); ++i)
    if (Label(i).FeldId == AFeldid && (AIndex <= 0 || Label(i).SerienIndex == AIndex)) return i;
  return -1;
}

std::string TRptLabelListe::GetRptColumnHeader(int AFeldid, int AIndex) const {
  const int index = GetRptColumnIndex(AFeldid, AIndex);
  return index < 0 ? std::string() : Strings(index);
}

bool TRptLabelListe::UpdateRptColumnHeader(const std::string& ColStr, int AFeldid, int AIndex) {
  const int index = GetRptColumnIndex(AFeldid, AIndex);
  const bool isDefault = index >= 0 && Label(index).GetDescription() == Label(index).GetDisplayText();
  // A caption that differs from the description is kept unless ColStr is empty; a column not found
  // gives true only for an empty ColStr.
  if (!(ColStr.empty() || isDefault)) return false;
  if (index >= 0) SetStrings(index, ColStr);
  return true;
}

bool TRptLabelListe::StripRptSerienColumnHeader(int AFeldid, int AIndex) {
  const int index = GetRptColumnIndex(AFeldid, AIndex);
  // Drops the number from the heading, "Leg3" to "Leg"; OrgTextRoot must have been set by
  // InitSerienIndex before.
  if (index >= 0) SetStrings(index, MLText(Label(index).OrgTextRoot));
  return false;
}

bool TRptLabelListe::IsDefaultHeader(int AFeldid, int AIndex) const {
  const int index = GetRptColumnIndex(AFeldid, AIndex);
  // A column that is not there counts as having its default heading.
  return index < 0 || Label(index).IsDefaultDisplaytext();
}

void TRptLabelListe::InsertHTMLLinkHeaderText(const std::string& AText) {
  // Applies to the label added last, so call it right after adding that column.
  if (Count() > 0) Label(Count() - 1).LabelText = AText;
}

// An id counts once its comma is found: "12,15," gives 12 and 15. One bad entry empties the whole
// list, so no partial result is used.
bool ParseSerienSpalten(const std::string& ASerienSpalten, std::vector<int>& AIds) {
  AIds.clear();
  std::size_t start = 0;
  for (std::size_t comma; (comma = ASerienSpalten.find(',', start)) != std::string::npos; start = comma + 1) {
    int id = 0;
    if (!TryStrToInt(Trim(ASerienSpalten.substr(start, comma - start)), id)) {
      AIds.clear();
      return false;
    }
    AIds.push_back(id);
  }
  return true;
}

void TRptLabelListe::ApplySerienSpalten() {
  if (Count() == 0) return;
  std::vector<int> ids;
  if (!ParseSerienSpalten(SerienSpalten, ids)) return;
  // Must run before the captions are rebuilt, since GetDisplayText reads the series index and root
  // set here.
  for (int i = 0; i < Count(); ++i)
    if (std::find(ids.begin(), ids.end(), Label(i).FeldId) != ids.end()) Label(i).InitSerienIndex();
  if (SerienSpalten.empty()) return;
  for (int i = 0; i < Count(); ++i) SetStrings(i, Label(i).GetDisplayText());
}

// One tab per column closes each field, the last too, as GetTabField requires.
std::string TRptLabelListe::InitRptZeile() const { return std::string(static_cast<std::size_t>(Count()), '\t'); }

bool TRptLabelListe::WriteRptColumn(std::string& RptZeile, const std::string& ColStr, int AFeldid,
                                    int AIndex) const {
  const int index = GetRptColumnIndex(AFeldid, AIndex);
  if (index < 0) return false;
  SetTabField(RptZeile, ColStr, index + 1);
  return true;
}

std::string TRptLabelListe::GetRptColumnText(const std::string& RptZeile, int AFeldid, int AIndex) const {
  const int index = GetRptColumnIndex(AFeldid, AIndex);
  return index < 0 ? std::string() : GetTabField(RptZeile, index + 1);
}

// Height and descent are separate maxima and may come from different columns. Labels without a
// font count with the defaults; a line with nothing visible measures 0.
void TRptLabelListe::MeasureLine(TCanvas& ACanvas, int ADefaultHeight, int ADefaultDescent, int& AHeight,
                                 int& ADescent) const {
  AHeight = 0;
  ADescent = 0;
  const TFont saved = ACanvas.Font();
  for (int i = 0; i < Count(); ++i) {
    const TRptLabel& label = Label(i);
    if (!label.ShowField) continue;
    int height = ADefaultHeight;
    int descent = ADefaultDescent;
    if (label.Font) {
      ACanvas.Font().Assign(*label.Font);
      const TTextMetric metric = ACanvas.GetTextMetrics();
      height = metric.Height;
      descent = metric.Descent;
    }
    AHeight = std::max(AHeight, height);
    ADescent = std::max(ADescent, descent);
  }
  ACanvas.Font().Assign(saved);
}

void TRptLabelListe::SetLineHeight(TCanvas& ACanvas, int ADefaultHeight, int ADefaultDescent) {
  // LineDist receives the largest descent, not a gap between lines.
  MeasureLine(ACanvas, ADefaultHeight, ADefaultDescent, LineH, LineDist);
}

void TRptLabelListe::SetPrinterLineHeight(TCanvas& ACanvas, int ADefaultHeight, int ADefaultDescent) {
  MeasureLine(ACanvas, ADefaultHeight, ADefaultDescent, prLineH, prLineDist);
}

// ---- Row texts --------------------------------------------------------------------------

std::vector<std::string> SplitRowFields(const std::string& AText) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (std::size_t tab; (tab = AText.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(AText.substr(start, tab - start));
  // A closing tab starts no further empty field, while text behind the last tab still counts as
  // one.
  if (start < AText.size()) fields.push_back(AText.substr(start));
  return fields;
}

namespace {

// Start of field n (from 1), or npos when the text has fewer than n - 1 tabs.
std::size_t FieldStart(const std::string& AText, int n) {
  // In "a", tab, "bc", tab, field 2 starts at 2 and field 3 at 5, the end of the text, which find
  // and replace accept.
  std::size_t start = 0;
  for (int i = 1; i < n; ++i) {
    const std::size_t tab = AText.find('\t', start);
    if (tab == std::string::npos) return std::string::npos;
    start = tab + 1;
  }
  return start;
}

}  // namespace

std::string GetTabField(const std::string& AText, int n) {
  if (n < 1) return {};
  const std::size_t start = FieldStart(AText, n);
  if (start == std::string::npos) return {};
  const std::size_t tab = AText.find('\t', start);
  // An unclosed field reads as empty here, unlike in SplitRowFields.
  return tab == std::string::npos ? std::string() : AText.substr(start, tab - start);
}

void SetTabField(std::string& AText, const std::string& ANewField, int n) {
  if (n < 1) return;
  const std::size_t start = FieldStart(AText, n);
  // Missing fields are not added, so the row must come from InitRptZeile or hold enough tabs.
  if (start == std::string::npos) return;
  std::size_t end = AText.find('\t', start);
  if (end == std::string::npos) end = AText.size();
  // A tab inside ANewField would shift all later fields.
  AText.replace(start, end - start, ANewField);
}

TFontStyles GetStyleFromText(std::string& AText) {
  TFontStyles style;
  std::size_t n = 0;
  // Bytes 1 and 3 before "Abc" give bold and underline and leave "Abc". Other bytes below 8 are
  // removed without a style; a tab, 9, ends the run, so field borders stay.
  for (; n < AText.size() && static_cast<unsigned char>(AText[n]) < 8; ++n) {
    switch (AText[n]) {
      case 1: style.Include(fsBold); break;
      case 2: style.Include(fsItalic); break;
      case 3: style.Include(fsUnderline); break;
      case 4: style.Include(fsStrikeOut); break;
      default: break;
    }
  }
  AText.erase(0, n);
  return style;
}
