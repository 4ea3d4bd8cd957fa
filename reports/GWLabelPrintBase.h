// The label printer, apart from its output device. A caller fills the print
// list (texts addressed to fields of the label layout, with "new label" and
// "new header" markers between records), then Print draws the labels row by
// row, left to right, onto as many sheets as they need.
//
// The printer works on a private copy of the layout read from the user's
// label layout file, so it prints what has been saved, and it may add
// fields to that copy (multi lines and blocks, the copyright line) without
// touching the caller's layout. Field and picture positions are millimetres
// while the list is filled and device units once CheckFeldSizes has run
// inside Print, so an object prints once.
//
// Device coordinates in this class grow downwards from the sheet's top left
// corner; a device whose canvas counts upwards maps them in DeviceY.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/guiapi/Canvas.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/StringList.h"
#include "reports/GWLabels.h"

// Entry values that are not field indexes.
constexpr int LabelMarkerNewLabel = 9999;   // text "NL"
constexpr int LabelMarkerNewHeader = 9995;  // text "NH"
constexpr int LabelMarkerEmit = 9990;       // text: the chip label picture file

// Posted to the report window instead of the size warning box when the
// printer keeps quiet (WM_USER+24).
constexpr int WM_LABELSIZEWARNING = 0x0400 + 24;

// Delivers a window message to a report window (its OwnerWindow pointer).
// The window layer installs it; without one the message goes nowhere.
using TLabelMessagePoster = std::function<void(void* AWindow, int AMsg)>;
TLabelMessagePoster SetLabelMessagePoster(TLabelMessagePoster APoster);

class TLabelFeldText : public TObject {
public:
  explicit TLabelFeldText(int AIndex) : LabelFeldIndex(AIndex) {}
  int LabelFeldIndex;
};

// The print list: each entry's text with its field index (or marker) as
// the owned object.
class TLabelDruckListe : public TStringList {
public:
  TLabelDruckListe() : TStringList(true) {}
  void AddDruckText(const std::string& AText, int AIndex);
  int FeldIndex(int AEntry) const { return static_cast<TLabelFeldText*>(Objects(AEntry))->LabelFeldIndex; }
};

class TGWLabelPrintBase {
public:
  // Reads the private layout copy from the caller's label layout file (the
  // caller's report id, format and current layout). With the printer as
  // sheet source that also selects the layout's printer, and a missing
  // printer ends in a silent abort after the layout has told the user; a
  // layout file that does not read (damaged, missing, another version)
  // ends so too, after an error box naming it.
  TGWLabelPrintBase(const std::string& ATitle, TGWLabelLayout& ALabelLayout,
                    TSheetSource ASheet = TSheetSource::Printer);
  virtual ~TGWLabelPrintBase();
  TGWLabelPrintBase(const TGWLabelPrintBase&) = delete;
  TGWLabelPrintBase& operator=(const TGWLabelPrintBase&) = delete;

  virtual void SetPrintFont(const TFont& AFont);
  virtual void InitPrinter() = 0;
  // AFormat: 0 left, 1 centred, 2 right; the text's cell bottom on the
  // rectangle's bottom, clipped to the rectangle.
  virtual void PrintFeldText(const TRect& ARect, const std::string& AText, int AFormat);
  virtual void NextLabel();
  // Converts field and picture positions from mm to device units, trims or
  // drops what leaves the label and warns once.
  virtual void CheckFeldSizes();
  virtual void NewPage() = 0;
  virtual int ScaleY(int AValue) const { return AValue; }
  virtual void Print() = 0;

  // ---- The print list ----
  void WriteNewLabel();
  void WriteNewHeader();
  // AIndex > 0: the AIndex-th field with that id (from 1); AIndex <= 0:
  // every field with that id.
  void WriteFeld(const std::string& AText, int AFeldid, int AIndex);
  void WriteEmit(const std::string& ADateiname);
  // Puts AText in front of the last entry written to that field.
  void AddToFeldText(const std::string& AText, int AFeldid, int AIndex);
  // AText for every data field (not fixed texts or lines).
  void WriteFeldtextAll(const std::string& AText);
  // Removes the current label's entries of fields with id FeldTyp.
  void DeleteFields(int FeldTyp);
  int GetSerienFeldCount(int AFeldid) const;
  // A negative position puts the line at the left of the label's foot.
  void InsertCopyRight(int AYPos, int AXPos, int AFormat);
  void RemoveGrafik(const std::string& ADateiname);
  bool IsPdfPrinter() const;

  // Multi lines: a list of values below each other from one field on,
  // moving the rest of the label down.
  void BeginMultizeilen(int AFeldId);
  void NewMultiZeile();
  void WriteMultiFeld(const std::string& AText, int AFeldid, int AIndex);
  void EndMultiZeilen();
  // Multi blocks: the fields between a start and an end field repeated
  // below each other.
  void BeginMultiBlocks(int AStartFeldId, int AEndFeldId);
  void EndAktMultiBlock();
  void WriteMultiBlockFeld(const std::string& AText, int AFeldid, int AIndex);
  void EndMultiBlocks();

  // Runs the print list once on PrintCanvas; the back-ends' Print calls it.
  void PrintDruckListe();

  bool IsNewHeader = false;
  bool IsPDF = false;
  TGWLabelLayout& OrgLabelLAyout;
  std::unique_ptr<TGWLabelLayout> PrintLabelLayout;
  TLabelDruckListe MultiDruckListe;
  TLabelDruckListe DruckListe;
  std::unique_ptr<TLabelFeldListe> MultiFeldListe;
  // The copy's own lists: the fields and pictures being printed.
  TLabelFeldListe& PrintFeldListe;
  TGrafikFeldListe& PrintGrafikListe;
  int aktLabelNr = 0;
  int DruckListeIndex = 0;
  std::uint8_t aktSpalte = 0;
  std::uint8_t aktReihe = 0;
  std::uint16_t aktPosX = 0, aktPosY = 0;
  std::uint16_t Weight = 1;
  int MultiEndH = 0;
  int LastMultiY = 0;
  int MultiEndY = -1;
  int MultiStartY = -1;
  int MultiAktY = 0;
  int MultiHoehe = 0;
  TCanvas* PrintCanvas = nullptr;
  bool testModus = false;
  bool KeepQuiet = false;
  bool ShowBox = true;

protected:
  TCanvas& Canvas() const { return *PrintCanvas; }
  const TFont& DefaultFont() const;
  // The end of every back-end's InitPrinter, once the page is measured:
  // the default font, a line weight that grows with its height, the fields
  // in device units and the pen.
  void PrepareCanvas();
  // Device y of a downward position; a canvas counting upwards negates.
  virtual int DeviceY(int AY) const { return AY; }
  // The field's rectangle with its text's baseline on YPos (the descent
  // added unless ABottomOnY).
  TRect FeldRect(const TLabelFeld& AFeld, const std::string& AText, bool ABottomOnY);
  // Left edge of AText in ARect for the format.
  int AlignedX(const TRect& ARect, const std::string& AText, int AFormat);
  // The warning box, or the posted message when keeping quiet.
  void ReportOverflow(bool AAllowQuiet);
  void PrintFixTexte();
  void PrintGrafiken(bool AEmitOnly);

private:
  void PrintDruckFeld(int AEntry);
  void PrintEmitLabel(const std::string& ADateiname);
  void DrawFrame(const TRect& ARect);
  // The AIndex-th field with that id (AIndex <= 0: the first); -1 when none.
  int FindFeld(int AFeldid, int AIndex) const;
  void AppendMultiCopy(const std::string& AText, const TLabelFeld& ATemplate, int AYPos);
  void MoveFieldsBelow(int AY, int ADistance);
  void TakeOverMultiEntries();
};

// The line height in whole mm of a multi line in AFont: the font's pixel
// height at 96 per inch in mm, rounded up from a fraction of 0.4.
int MultiLineHeightMM(const TFont& AFont);
