// Small free functions that the whole program shares, kept in one place so
// that each rule exists once: trimming and padding 8-bit text, fonts and
// variants, texts of dates and time stamps, folder and file chores, mouse
// cursors and window placement (as plain geometry), printer set-up, lists in
// ini files, person names, and the reserve stations that stand in for
// controls.
//
// Texts are Windows-1252 bytes, positions count from 1, and nothing raises
// unless its comment says so. Paths use '/' as separator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Variant.h"
#include "platform/guiapi/Canvas.h"
#include "platform/guiapi/Font.h"
#include "platform/guiapi/Printers.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/StringList.h"

class TCustomIniFile;
class TStreamReader;

// ---- Text -------------------------------------------------------------------

// When the text starts and ends with the quote: both removed, and every run
// of quotes inside shrunk to one. Otherwise the text unchanged.
std::string StripQuotes(const std::string& AText, char AQuote);
// The characters from APos up to the next delimiter; APos moves past it (or
// past the end).
std::string GetNextToken(const std::string& AText, int& APos, std::string_view ADelimiters);
// Fills AList (cleared first) with the fields between delimiters; quotes keep
// a delimiter inside a field and stay in it. Empty fields are kept except a
// trailing one. Returns the number of fields.
int SplitStr(const std::string& AText, char ADelimiter, char AQuote, TStringList& AList);
// The CSV field at APos (see the source for the quoting rule); empty beyond
// the line.
std::string GetNextCSVField(int& APos, const std::string& ALine, char ADelimiter, char AQuote);

constexpr int paLeft = 0;
constexpr int paCenter = 1;
constexpr int paRight = 2;
// Pads or cuts to AWidth: left keeps the first characters, right and centred
// the last ones.
std::string PadStr(const std::string& AText, int AWidth, int AAlignment);
std::string CopyStr(const std::string& AText, int AIndex, int ACount);
void DeleteStr(std::string& AText, int AIndex, int ACount);
// Every occurrence of AOld (case-sensitive) replaced by ANew.
std::string ReplaceStr(const std::string& AText, const std::string& AOld, const std::string& ANew);
std::string EscapeAmpersand(const std::string& AText);
std::string RepeatStr(const std::string& AText, int ACount);
// The value of exactly two hex digits, else 0.
int HexToByte(const std::string& AText);
// Only "0".."9" and "A".."F"; true for "".
bool IsHexStr(const std::string& AText);

// ---- Fonts ------------------------------------------------------------------

// The font text "name,size,style,pitch,colour,0", style letters "BIUS".
std::string FontStyleToStr(TFontStyles AStyle);
TFontStyles StrToFontStyle(const std::string& AText);
std::string FontToStr(const TFont& AFont);
// Reads name, size, style, pitch and colour, separated by "," or ";"; a size
// or pitch that is no number keeps the font's. A colour that is no colour
// raises EConvertError and leaves the font as it was. Ends with antialiased
// quality and one change notification.
void StrToFont(const std::string& AText, TFont& AFont);
// The extent of "A".."Z" "a".."z" with the width divided by 52.
TSize GetAvgCharSize(TCanvas& ACanvas);

struct TFontMetrics {
  std::int16_t AvgCharWidth = 0;
  std::int16_t Height = 0;  // cell height
  std::int16_t ExternalLeading = 0;
  std::int16_t Descent = 0;
  std::int32_t LineUnit = 1;  // Height / 16, rounded, at least 1
};
TFontMetrics GetFontMetrics(TCanvas& ACanvas);
// Arial 11, variable pitch, no style.
std::unique_ptr<TFont> CreatePrintFont();

// ---- Variants -----------------------------------------------------------------

// The value as an integer variant. Where 0 and negative numbers mean "no
// value" (unless AAllowNonPositive), they become Null instead, so an empty
// field stays empty.
Variant IntToVarNull(int AValue, bool AAllowNonPositive = false);
// The integer; for Null or a value that does not convert, 0 when
// AZeroForNull is set, else -1.
int VarToIntDef(const Variant& AValue, bool AZeroForNull);
int VarToInt(const Variant& AValue);            // -1 for Null and errors
double VarToFloat(const Variant& AValue);       // 0 for Null and errors
double VarToPosFloat(const Variant& AValue);    // 0 unless above 0

// ---- Dates and times ----------------------------------------------------------

// The date as "dd.mm.yyyy". Zero and negative dates stand for "no date" and,
// like dates that do not decode, give an empty text.
std::string DateToStrDMY(TDateTime ADate);
// "ddd " + short date + " " + short time, with the format settings the
// program started with.
std::string NowStr();
// YYYYMMDD_HHMMSSmmm of the current local time, or of ADateTime.
std::string GetTimeStampStr();
std::string GetTimeStampStr(TDateTime ADateTime);
// Completes a two-digit year so that it never lands in the current year or
// later: below the current year's two last digits it is taken as 20xx, from
// there up as 19xx. Negative years and full years (100 and up) come back as
// given.
int ExpandYear(int AYear);
int ExpandYear(int AYear, int ACurrentYear);
// Folder + prefix + "_" + name without extension + extension.
std::string PrefixDateiName(const std::string& APrefix, const std::string& AFileName);

// ---- Files and folders ----------------------------------------------------------

// The user's application-data folder (created when missing), ending in '/';
// empty when there is none.
std::string GetUserAppDataVerz();
// True when the path lies on a network file system (nfs, cifs, sshfs, ...),
// or when its file system cannot be told.
bool IsNetworkDrive(const std::string& APath);
// The same answer from a given mount table (the text of /proc/mounts).
bool IsNetworkDriveIn(const std::string& APath, const std::string& AMountTable);
// The path when it exists, else its nearest existing parent; "/" for "".
std::string GetExistingVerz(const std::string& APath);
// Deletes the files directly in the folder, then the folder (never "/").
// True when all went, and for a folder that does not exist.
bool DeleteVerz(const std::string& AVerz);
void CopyVerzFiles(const std::string& ASourceVerz, const std::string& ATargetVerz);
void DeleteFiles(const std::string& AVerz, const std::string& AMask);
// Whether the file can be written: table and program files (".lck", ".exe",
// ".dll", ".dat", ".idx") are taken as writable untested; a missing file by
// creating and removing it in its folder; others by opening for writing.
bool IsDateiWritable(const std::string& AFileName);
// Whether the folder takes new files and its files (or, when it holds none,
// its first subfolder) are writable; true for a missing folder.
bool IsVerzWritable(const std::string& AVerz);
// ABaseVerz + "/Temp", created when missing. When that fails: the error box
// (unless ASilent), then the silent abort.
std::string ForceTempVerz(const std::string& ABaseVerz, bool ASilent);
// Replaces a reader that fails (or is missing or closed) by a new one on the
// file. Raises EFOpenError when the file cannot be opened.
void CheckStreamReader(const std::string& AFileName, std::unique_ptr<TStreamReader>& AReader);

// ---- Cursors and windows ----------------------------------------------------------

void SetHourglassCursor();
void SetDefaultCursor();
// Handles window messages until AMilliseconds have passed.
void WaitMs(std::uint32_t AMilliseconds);

// What centring a window needs to know, in screen coordinates.
struct TCenterFormGeometry {
  TRect Form;                   // the window's current bounds
  bool HasOwnerForm = false;    // its owner is a window
  TRect OwnerForm;
  bool OwnerIsMainForm = false;
  bool HasMainForm = false;
  TRect MainForm;               // bounds of the main window
  TRect MainFormClient;         // its client area
  TRect WorkArea;               // the screen's work area
  TRect Screen;                 // the whole screen
};
// The window's new top-left corner.
TPoint CenterFormPos(const TCenterFormGeometry& AGeometry);

// ---- Printer ------------------------------------------------------------------------

// Selects the named printer (or the default one), sets the orientation and,
// when given (0 or above), paper size and bin. The selected printer's index,
// -1 when none could be set up.
int SetupPrinter(const std::string& APrinterName, TPrinterOrientation AOrientation,
                 int APaperSize, int APaperBin);

// ---- Lists, ini lists and data ----------------------------------------------------------

void ReadIniList(TCustomIniFile& AIniFile, const std::string& ASection, TStringList& AList);
void WriteIniList(TCustomIniFile& AIniFile, const std::string& ASection, const TStringList& AList);

// An integer held in a string list's object slot.
class TIntObject : public TObject {
public:
  explicit TIntObject(int AValue) : Value(AValue) {}
  int Value;
};
// For TStringList::CustomSort: ascending by the TIntObject of each entry;
// entries without one compare equal.
int CompareObjectInts(TStringList& AList, int AIndex1, int AIndex2);

// A person's name from surname and first name, both trimmed: layout 1
// "Name Vorname", 2 "Name, Vorname", any other "Vorname Name". An empty
// part leaves the other alone.
std::string FormatPersonName(const std::string& AName, const std::string& AVorname, int ALayout);
// The same from the string fields "Name" + suffix and "Vorname" + suffix of
// any dataset whose FieldByName(name) gives a field with AsString().
template <class TDataSet>
std::string GetPersonName(TDataSet& ADataSet, int ALayout, const std::string& AFieldSuffix) {
  return FormatPersonName(ADataSet.FieldByName("Name" + AFieldSuffix)->AsString(),
                          ADataSet.FieldByName("Vorname" + AFieldSuffix)->AsString(), ALayout);
}

// Whether the host has a network interface up (not loopback) with a default
// route.
bool IsInternetConnected();
// The interfaces that carry a default route, from the texts of
// /proc/net/route and /proc/net/ipv6_route.
std::vector<std::string> DefaultRouteInterfaces(const std::string& AIPv4Routes,
                                                const std::string& AIPv6Routes);

// ---- Reserve stations -------------------------------------------------------------------

// A control and the reserve station standing in for its own station, both
// by their codes.
class TReservePosten : public TObject {
public:
  TReservePosten(std::int32_t AOrgCodeNr, std::int32_t AResCodeNr)
      : OrgCodeNr(AOrgCodeNr), ResCodeNr(AResCodeNr) {}
  std::int32_t OrgCodeNr;
  std::int32_t ResCodeNr;
};

// Every entry has an empty string and owns one TReservePosten.
class TReservePostenListe : public TStringList {
public:
  TReservePostenListe();
  ~TReservePostenListe();

  virtual int AddObject(std::int32_t AOrgCodeNr, std::int32_t AResCodeNr);
  TReservePosten& Posten(int AIndex) const;
  // By OrgCodeNr, then ResCodeNr, ascending.
  void SortList();
  // Clears ADestListe and appends a copy of every pair.
  void Clone(TReservePostenListe& ADestListe) const;
  bool HasRp(std::int32_t AOrgCodeNr, std::int32_t AResCodeNr) const;
};
