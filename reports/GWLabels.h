// Label layouts: a sheet of labels in rows and columns, each filled with
// the same arrangement of fields and pictures, kept per report id in the
// label layout file "L<id as nine digits>.gwlbl" (see LayoutFile.h for the
// shared sections); per layout n:
//   [L<n>_Printer]   Rows, Cols, DefaultFont, Name, Orientation, DMPaper,
//                    DMBin, LR, OR, RR, UR (mm)
//   [L<n>_PDF]       Orientation, Size, SP, LR, OR, RR, UR (1/10 mm)
//   [L<n>_FieldList] Field<i>   [L<n>_Pictures] Pic<i>
// Field string: Feldname,"FixedText",FeldId,XPos,YPos,Breite,Format,font
// (positions in mm; the fixed text kept only for field id 0).
#pragma once

#include <memory>
#include <string>

#include "platform/guiapi/Font.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "reports/GrafikFeld.h"
#include "reports/LayoutFile.h"
#include "reports/WebServer.h"

class TLayoutIniReader;

// Refusal of a sheet that has no label to place.
class ELabelLayout : public Exception {
  using Exception::Exception;
};

constexpr int LabelFeldIdText = 0;
constexpr int LabelFeldIdLinie = 11;
constexpr int LabelFeldIdTitel = 12;

class TLabelFeld : public TObject {
public:
  explicit TLabelFeld(const TFont* AFont = nullptr);
  void SetFont(const TFont* AFont);
  std::string GetDescription() const;
  // Empties FixedText of a data field first.
  std::string WriteToIniString();
  bool ReadFromIniString(const std::string& AString);

  std::string Feldname;
  std::string FixedText;
  int XPos = -1;
  int YPos = -1;
  int Breite = -1;
  std::uint8_t Format = 0;
  int FeldId = 0;
  std::unique_ptr<TFont> Font;
};

class TLabelFeldListe : public TStringList {
public:
  TLabelFeldListe() : TStringList(true) {}
  TLabelFeldListe(TLabelFeldListe&&) noexcept = default;
  TLabelFeldListe& operator=(TLabelFeldListe&&) noexcept = default;
  TLabelFeld& Feld(int AIndex) const { return *static_cast<TLabelFeld*>(Objects(AIndex)); }
  TLabelFeld& InsertLabel(const std::string& AFeldname, const std::string& AFixedText, int AFeldId, int AXPos,
                          int AYPos, int ABreite, std::uint8_t AFormat, const TFont* AFont);
  void InsertCopyrightLabel(int AYPos);
};

// The printer's page as the label geometry needs it, in device pixels.
struct TLabelPageMetrics {
  int HorzRes = 4960, HorzSizeMM = 210;
  int VertRes = 7016, VertSizeMM = 297;
  int PhysicalWidth = 4960, PhysicalHeight = 7016;
  int OffsetX = 0, OffsetY = 0;
  int PageWidth = 4960, PageHeight = 7016;
};

// Where a layout read takes its sheet from: the selected printer's page,
// or the layout's own paper (DmPaper, Orientation) for output that needs
// no printer.
enum class TSheetSource { Printer, OwnPaper };

// The page of a paper number (DMPAPER_*) in the units of TLabelPageMetrics
// (1/10 mm, no unprintable border); an unknown number gives A4.
TLabelPageMetrics PaperPageMetrics(int ADmPaper, int AOrientation);

// The values a layout read replaces as a whole.
struct TLabelLayoutData : TPdfPageSettings {
  TLabelLayoutData();
  int AnzSpalten = 1;
  int AnzReihen = 1;
  std::string Drucker;
  int Orientation = 0;
  std::unique_ptr<TFont> DefaultFont;
  int DmPaper = 9;
  int DmBin = 7;
  int ORandMM = 0, URandMM = 0, LRandMM = 0, RRandMM = 0;
  bool PdfToWeb = false, PdfUniqueFileNames = false;
  TWebServer PdfHost;
  std::string PdfFileNAme;
  bool PdfDateienTrennen = false;
  TLabelFeldListe FeldListe;
  TGrafikFeldListe GrafikListe;
};

class TGWLabelLayout : public TLayoutFileBase, public TLabelLayoutData {
public:
  TGWLabelLayout();

  bool ReadFromFile(const std::string& AFilename, int ALAyoutId, bool Autoreset) override;
  bool ResetToDefault() override;
  // Both say whether the file was written.
  bool SavePrinterSettings(const std::string& AFilename);
  void SavePdfSettings(const std::string& AFilename);
  bool SaveLAyoutSettings(const std::string& AFilename);
  bool SaveLAyoutToDefault();
  void SaveGeneralSettings(const std::string& AFilename);
  void AddNewLayout();
  bool SwitchLayout(int NeuIndex);
  void DeleteLayout(int DelIndex);
  // Derives the geometry from PageMetrics; raises ELabelLayout for a sheet
  // of 0 rows or columns.
  void CalcLabelSize();
  void InsertFeldDef(const std::string& AFeldName, int AFeldId);
  void InsertCommonFeldDef();
  void ClearLayout();

  bool AllowEmitLabel = false;
  int LRand = 0, RRand = 0, URand = 0, ORand = 0;
  int LabelBreite = 0, LabelHoehe = 0, DruckBreite = 0, Druckhoehe = 0;
  double HorzFaktor = 0, VertFaktor = 0;
  TStringList UploadFiles;
  TStringList DefListe{true};
  // The selected printer's page; the window fills it from the printer.
  TLabelPageMetrics PageMetrics;
  // With OwnPaper a read neither selects nor needs a printer.
  TSheetSource SheetSource = TSheetSource::Printer;
  // The window that message boxes belong to.
  void* OwnerWindow = nullptr;

protected:
  const char* FileExtension() const override { return ".gwlbl"; }
  bool HasFileForNonPositiveId() const override { return false; }
  std::string FactoryRelDateDefault() const override { return "20100000"; }
  std::string MovedStandardDate(TCustomIniFile&) const override { return RelDatum; }
  std::vector<std::string> LayoutSections() const override { return {"_Printer", "_FieldList", "_Pictures"}; }

private:
  bool ReadLayoutFile(const std::string& AFileName, int ALAyoutId, bool Autoreset);
  void ReadLayoutData(TLayoutIniReader& AReader, int ALayoutId, TLabelLayoutData& AData) const;
  void SetupSheet();
  std::string FileOrUser(const std::string& AFilename) const;
};
