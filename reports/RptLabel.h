// Column and line definitions of report layouts.
//
// A line definition (TRptLabelListe) is a string list whose items are the
// column captions, each owning its TRptLabel. Row texts of the line buffer
// hold one field per column in list order, each followed by a tab.
//
// Column string in the layout file, eight comma-separated values:
//   "OrgText","LabelText",FeldId,shown 1/0,XPos,Breite,Format,font text
// the two texts in double quotes with inner quotes doubled, positions in
// 1/10 mm, the font text (FontToStr) empty for a column without own font.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/guiapi/Font.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StringList.h"

class TCanvas;

// Field ids with a meaning of their own.
constexpr int RptFeldIdText = 0;
constexpr int RptFeldIdLeer = 56;

class TRptLabel : public TObject {
public:
  // Own font: a copy of AFont, none for nullptr.
  explicit TRptLabel(const TFont* AFont = nullptr);
  TRptLabel(const TRptLabel&) = delete;
  TRptLabel& operator=(const TRptLabel&) = delete;

  void CopyFrom(const TRptLabel& ASourceLabel);
  void SetFont(const TFont* AFont);
  std::string GetDescription() const;
  std::string GetDisplayText() const;
  bool IsDefaultDisplaytext() const;
  // Width in average characters of the own font on ACanvas, or of AColW
  // pixels per character for a column without font.
  void SetAnzSpalten(TCanvas& ACanvas, int AColW);
  // Reads trailing digits of the description as the series index.
  void InitSerienIndex();

  std::string WriteToIniString() const;
  // False when a number does not read or the font text is bad; the values
  // read before stay set.
  bool ReadFromIniString(const std::string& AString);

  std::string OrgText;
  std::string OrgTextRoot;
  std::string LabelText;
  bool ShowField = true;
  int XPos = -1;
  int Breite = -1;
  int rgXPos = -1;
  int rgBreite = -1;
  std::uint8_t Format = 0;
  int FeldId = -1;
  int SerienIndex = -1;
  std::unique_ptr<TFont> Font;
  int AnzSpalten = 0;
};

// The field ids of a line's series columns. ASerienSpalten holds each id
// followed by a comma (blanks around it allowed); text after the last comma
// is ignored. One entry that is no integer voids the whole list, so that
// the designer and the printed report never disagree about a half-read
// text: false then, with AIds empty.
bool ParseSerienSpalten(const std::string& ASerienSpalten, std::vector<int>& AIds);

class TRptLabelListe : public TStringList {
public:
  TRptLabelListe() : TStringList(true) {}
  TRptLabelListe(TRptLabelListe&&) noexcept = default;
  TRptLabelListe& operator=(TRptLabelListe&&) noexcept = default;

  TRptLabel& Label(int AIndex) const { return *static_cast<TRptLabel*>(Objects(AIndex)); }
  void CopyListFelder(TRptLabelListe& ADest) const;
  TRptLabel& InsertLabel(const std::string& AText, int AFeldId, bool AShowField, int AXPos, int ABreite,
                         std::uint8_t AFormat, const TFont* AFont);
  // Appends a parsed column under its display text.
  void AddLabel(std::unique_ptr<TRptLabel> ALabel);
  void InsertLeerSpalten(int AAnz);
  void ClearSerienSpalten() { SerienSpalten.clear(); }
  // Shown columns packed from the left in position order; a hidden column
  // stays right behind the column it followed.
  void CalculateXPos();
  int GetGesamtBreite() const;
  int GetPrinterGesamtBreite() const;
  int GetSpaltenAnz(TCanvas& ACanvas, int AColW);
  bool IsVisible() const;
  int GetAnzReihenFelder(int AFeldId, bool VisibleOnly) const;
  void SetAnzReihenFelder(int AFeldId, int AAnz);
  int GetRptColumnIndex(int AFeldid, int AIndex) const;
  std::string GetRptColumnHeader(int AFeldid, int AIndex) const;
  bool UpdateRptColumnHeader(const std::string& ColStr, int AFeldid, int AIndex);
  bool StripRptSerienColumnHeader(int AFeldid, int AIndex);
  bool IsDefaultHeader(int AFeldid, int AIndex) const;
  void InsertHTMLLinkHeaderText(const std::string& AText);
  // Series columns from SerienSpalten; captions follow when it is set.
  void ApplySerienSpalten();

  std::string InitRptZeile() const;
  bool WriteRptColumn(std::string& RptZeile, const std::string& ColStr, int AFeldid, int AIndex) const;
  std::string GetRptColumnText(const std::string& RptZeile, int AFeldid, int AIndex) const;
  // LineH: the tallest text of the shown columns (own font measured on
  // ACanvas, ADefaultHeight otherwise); LineDist the largest descent.
  void SetLineHeight(TCanvas& ACanvas, int ADefaultHeight, int ADefaultDescent);
  void SetPrinterLineHeight(TCanvas& ACanvas, int ADefaultHeight, int ADefaultDescent);

  int LineH = 0;
  int LineDist = 0;
  int prLineH = 0;
  int prLineDist = 0;
  bool HeaderAusgeben = false;
  std::string Name;
  std::string SerienSpalten;

private:
  void MeasureLine(TCanvas& ACanvas, int ADefaultHeight, int ADefaultDescent, int& AHeight, int& ADescent) const;
};

// Field n (from 1) of a tab-separated row text; empty without an n-th tab.
std::string GetTabField(const std::string& AText, int n);
// The tab-separated fields of a row text; a rest after the last tab counts
// as a field too.
std::vector<std::string> SplitRowFields(const std::string& AText);
// Replaces field n; a text with fewer than n - 1 tabs stays as it is.
void SetTabField(std::string& AText, const std::string& ANewField, int n);
// Takes the leading style characters (codes below 8) off AText: 1 bold,
// 2 italic, 3 underline, 4 strike-out; the others have no effect.
TFontStyles GetStyleFromText(std::string& AText);
