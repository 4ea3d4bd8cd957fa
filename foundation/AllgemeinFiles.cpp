#include "foundation/AllgemeinFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/GWML.h"
#include "foundation/StreamReader.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/Colors.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

// ---- Text -------------------------------------------------------------------

std::string StripQuotes(const std::string& AText, char AQuote) {
  if (AText.empty() || AText.front() != AQuote || AText.back() != AQuote) return AText;
  const std::string inner = AText.size() < 2 ? "" : AText.substr(1, AText.size() - 2);
  std::string result;
  result.reserve(inner.size());
  for (char c : inner)
    if (c != AQuote || result.empty() || result.back() != AQuote) result.push_back(c);
  return result;
}

std::string GetNextToken(const std::string& AText, int& APos, std::string_view ADelimiters) {
  const std::size_t start = APos < 1 ? 0 : static_cast<std::size_t>(APos - 1);
  if (start >= AText.size()) {
    APos = static_cast<int>(AText.size()) + 1;
    return "";
  }
  std::size_t end = AText.find_first_of(ADelimiters, start);
  if (end == std::string::npos) {
    APos = static_cast<int>(AText.size()) + 1;
    return AText.substr(start);
  }
  APos = static_cast<int>(end) + 2;
  return AText.substr(start, end - start);
}

int SplitStr(const std::string& AText, char ADelimiter, char AQuote, TStringList& AList) {
  AList.BeginUpdate();
  AList.Clear();
  std::string field;
  bool quoted = false;
  for (char c : AText) {
    if (c == AQuote) quoted = !quoted;
    if (c == ADelimiter && !quoted) {
      AList.Add(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  if (!field.empty()) AList.Add(field);
  AList.EndUpdate();
  return AList.Count();
}

std::string GetNextCSVField(int& APos, const std::string& ALine, char ADelimiter, char AQuote) {
  const std::size_t start = APos < 1 ? 0 : static_cast<std::size_t>(APos - 1);
  if (start >= ALine.size()) return "";
  std::size_t end;
  std::string field;
  if (ALine[start] == AQuote) {
    end = ALine.find(AQuote, start + 1);
    if (end == std::string::npos) end = ALine.size();
    field = ALine.substr(start + 1, end - start - 1);
    ++end;  // past the closing quote
    if (end < ALine.size() && ALine[end] == ADelimiter) ++end;
  } else {
    end = ALine.find(ADelimiter, start);
    if (end == std::string::npos) end = ALine.size();
    field = ALine.substr(start, end - start);
    ++end;
  }
  APos = static_cast<int>(std::min(end, ALine.size())) + 1;
  return field;
}

std::string PadStr(const std::string& AText, int AWidth, int AAlignment) {
  if (AWidth <= 0) return "";
  const std::size_t width = static_cast<std::size_t>(AWidth);
  auto lastChars = [width](const std::string& s) {
    return s.size() > width ? s.substr(s.size() - width) : s;
  };
  if (AAlignment == paRight) {
    return AText.size() >= width ? lastChars(AText) : std::string(width - AText.size(), ' ') + AText;
  }
  if (AAlignment == paCenter) {
    std::string s = Trim(AText);
    while (s.size() < width) s = ' ' + s + ' ';
    return lastChars(s);
  }
  return AText.size() >= width ? AText.substr(0, width) : AText + std::string(width - AText.size(), ' ');
}

std::string CopyStr(const std::string& AText, int AIndex, int ACount) {
  const std::size_t start = AIndex < 1 ? 0 : static_cast<std::size_t>(AIndex - 1);
  if (ACount <= 0 || start >= AText.size()) return "";
  return AText.substr(start, static_cast<std::size_t>(ACount));
}

void DeleteStr(std::string& AText, int AIndex, int ACount) {
  if (AIndex < 1 || ACount <= 0 || static_cast<std::size_t>(AIndex) > AText.size()) return;
  AText.erase(static_cast<std::size_t>(AIndex - 1), static_cast<std::size_t>(ACount));
}

std::string ReplaceStr(const std::string& AText, const std::string& AOld, const std::string& ANew) {
  if (AOld.empty()) return AText;
  std::string result;
  std::size_t from = 0;
  for (std::size_t at = AText.find(AOld); at != std::string::npos; at = AText.find(AOld, from)) {
    result.append(AText, from, at - from);
    result += ANew;
    from = at + AOld.size();
  }
  result.append(AText, from, std::string::npos);
  return result;
}

std::string EscapeAmpersand(const std::string& AText) { return ReplaceStr(AText, "&", "&&"); }

std::string RepeatStr(const std::string& AText, int ACount) {
  std::string result;
  if (ACount <= 0) return result;
  result.reserve(AText.size() * static_cast<std::size_t>(ACount));
  for (int i = 0; i < ACount; ++i) result += AText;
  return result;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

int HexToByte(const std::string& AText) {
  if (AText.size() != 2) return 0;
  const int high = HexDigit(AText[0]);
  const int low = HexDigit(AText[1]);
  return high < 0 || low < 0 ? 0 : high * 16 + low;
}

bool IsHexStr(const std::string& AText) {
  return std::all_of(AText.begin(), AText.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// ---- Fonts ------------------------------------------------------------------

std::string FontStyleToStr(TFontStyles AStyle) {
  std::string s;
  if (AStyle.Contains(fsBold)) s += 'B';
  if (AStyle.Contains(fsItalic)) s += 'I';
  if (AStyle.Contains(fsUnderline)) s += 'U';
  if (AStyle.Contains(fsStrikeOut)) s += 'S';
  return s;
}

TFontStyles StrToFontStyle(const std::string& AText) {
  const std::string upper = AnsiUpperCase(AText);
  TFontStyles style;
  if (upper.find('B') != std::string::npos) style.Include(fsBold);
  if (upper.find('I') != std::string::npos) style.Include(fsItalic);
  if (upper.find('U') != std::string::npos) style.Include(fsUnderline);
  if (upper.find('S') != std::string::npos) style.Include(fsStrikeOut);
  return style;
}

std::string FontToStr(const TFont& AFont) {
  return AFont.Name() + ',' + IntToStr(AFont.Size()) + ',' + FontStyleToStr(AFont.Style()) + ',' +
         IntToStr(AFont.Pitch()) + ',' + ColorToString(AFont.Color()) + ",0";
}

namespace {

std::vector<std::string> FontTextFields(const std::string& AText) {
  std::vector<std::string> fields;
  int pos = 1;
  while (pos <= static_cast<int>(AText.size())) fields.push_back(Trim(GetNextToken(AText, pos, ",;")));
  return fields;
}

// The font the text describes, read over the given one; raises before the
// given font is touched.
TFont ParseFontText(const std::string& AText, const TFont& ABase) {
  const std::vector<std::string> f = FontTextFields(AText);
  TFont font(ABase);
  int number = 0;
  if (f.size() > 0 && !f[0].empty()) font.SetName(f[0]);
  if (f.size() > 1 && TryStrToInt(f[1], number)) font.SetSize(number);
  if (f.size() > 2) font.SetStyle(StrToFontStyle(f[2]));
  if (f.size() > 3 && TryStrToInt(f[3], number) && number >= fpDefault && number <= fpFixed)
    font.SetPitch(static_cast<TFontPitch>(number));
  if (f.size() > 4 && !f[4].empty()) font.SetColor(StringToColor(f[4]));
  return font;
}

}  // namespace

void StrToFont(const std::string& AText, TFont& AFont) {
  const TFont parsed = ParseFontText(AText, AFont);
  TFontChangeSuspender suspended(AFont);
  AFont.Assign(parsed);
  AFont.SetQuality(fqAntialiased);
  suspended.Finish();
}

TSize GetAvgCharSize(TCanvas& ACanvas) {
  TSize size = ACanvas.TextExtent("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  size.cx /= 52;
  return size;
}

TFontMetrics GetFontMetrics(TCanvas& ACanvas) {
  const TTextMetric tm = ACanvas.GetTextMetrics();
  TFontMetrics m;
  m.AvgCharWidth = static_cast<std::int16_t>(tm.AveCharWidth);
  m.Height = static_cast<std::int16_t>(tm.Height);
  m.ExternalLeading = static_cast<std::int16_t>(tm.ExternalLeading);
  m.Descent = static_cast<std::int16_t>(tm.Descent);
  m.LineUnit = static_cast<std::int32_t>(std::max<std::int64_t>(1, Round(tm.Height / 16.0)));
  return m;
}

std::unique_ptr<TFont> CreatePrintFont() {
  auto font = std::make_unique<TFont>();
  font->SetName("ARIAL");
  font->SetSize(11);
  font->SetPitch(fpVariable);
  font->SetStyle({});
  return font;
}

// ---- Variants -----------------------------------------------------------------

Variant IntToVarNull(int AValue, bool AAllowNonPositive) {
  if (AValue <= 0 && !AAllowNonPositive) return Null();
  return Variant(AValue);
}

int VarToIntDef(const Variant& AValue, bool AZeroForNull) {
  const int fallback = AZeroForNull ? 0 : -1;
  if (AValue.IsNull()) return fallback;
  try {
    return AValue.AsInteger();
  } catch (const Exception&) {
    return fallback;
  }
}

int VarToInt(const Variant& AValue) { return VarToIntDef(AValue, false); }

double VarToFloat(const Variant& AValue) {
  if (AValue.IsNull()) return 0;
  try {
    return AValue.AsDouble();
  } catch (const Exception&) {
    return 0;
  }
}

double VarToPosFloat(const Variant& AValue) {
  const double value = VarToFloat(AValue);
  return value > 0 ? value : 0;
}

// ---- Dates and times ----------------------------------------------------------

namespace {

// A copy of the format settings taken on first use (the program sets them
// up before it shows any time); later changes do not reach NowStr.
const TFormatSettings& StartFormatSettings() {
  static const TFormatSettings settings = FormatSettings;
  return settings;
}

std::string TwoDigits(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

}  // namespace

std::string DateToStrDMY(TDateTime ADate) {
  if (!(ADate > 0)) return "";
  int year = 0, month = 0, day = 0;
  try {
    DecodeDate(ADate, year, month, day);
  } catch (const Exception&) {
    return "";
  }
  return TwoDigits(day) + '.' + TwoDigits(month) + '.' + IntToStr(year);
}

std::string NowStr() {
  const TFormatSettings& fs = StartFormatSettings();
  return FormatDateTime("ddd " + fs.ShortDateFormat + " " + fs.ShortTimeFormat, Now(), fs);
}

std::string GetTimeStampStr() { return GetTimeStampStr(Now()); }

std::string GetTimeStampStr(TDateTime ADateTime) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  DecodeDateTime(ADateTime, y, mo, d, h, mi, s, ms);
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d%02d%02d_%02d%02d%02d%03d", y, mo, d, h, mi, s, ms);
  return buffer;
}

int ExpandYear(int AYear) { return ExpandYear(AYear, YearOf(Now())); }

int ExpandYear(int AYear, int ACurrentYear) {
  if (AYear < 0 || AYear >= 100) return AYear;
  return AYear < ACurrentYear % 100 ? AYear + 2000 : AYear + 1900;
}

std::string PrefixDateiName(const std::string& APrefix, const std::string& AFileName) {
  const std::string name = ExtractFileName(AFileName);
  return ExtractFilePath(AFileName) + APrefix + "_" + ChangeFileExt(name, "") + ExtractFileExt(name);
}

// ---- Files and folders ----------------------------------------------------------

std::string GetUserAppDataVerz() {
  const std::string verz = GetAppDataDir();
  if (verz.empty() || !ForceDirectories(verz)) return "";
  return IncludeTrailingPathDelimiter(verz);
}

namespace {

bool IsNetworkFileSystem(const std::string& AType) {
  static const char* const kTypes[] = {
      "nfs",   "nfs4",      "cifs",         "smb3",        "smbfs",        "ncpfs",
      "afs",   "coda",      "9p",           "ceph",        "glusterfs",    "lustre",
      "davfs", "sshfs",     "fuse.sshfs",   "fuse.davfs2", "fuse.rclone",  "fuse.s3fs",
      "fuse.glusterfs",     "fuse.smbnetfs", "fuse.curlftpfs", "fuse.cephfs"};
  for (const char* type : kTypes)
    if (AType == type) return true;
  return false;
}

// Mount tables write blanks and the like as backslash and three octal digits.
std::string UnescapeMountField(const std::string& AField) {
  std::string out;
  for (std::size_t i = 0; i < AField.size(); ++i) {
    if (AField[i] == '\\' && i + 3 < AField.size()) {
      const std::string digits = AField.substr(i + 1, 3);
      if (digits.size() == 3 && std::all_of(digits.begin(), digits.end(),
                                            [](char c) { return c >= '0' && c <= '7'; })) {
        out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.push_back(AField[i]);
  }
  return out;
}

bool PathIsUnder(const std::string& APath, const std::string& AMountPoint) {
  if (AMountPoint == "/") return !APath.empty() && APath.front() == '/';
  return APath == AMountPoint ||
         (APath.size() > AMountPoint.size() && APath.compare(0, AMountPoint.size(), AMountPoint) == 0 &&
          APath[AMountPoint.size()] == '/');
}

std::string ReadWholeFile(const char* AOsPath) {
  std::ifstream in(AOsPath, std::ios::binary);
  if (!in) return "";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The existing part of the path with links resolved, as an OS path.
std::string ResolvedOsPath(const std::string& APath) {
  const std::string existing = GetExistingVerz(ExpandFileName(APath));
  const std::string os = ToOsPath(existing.empty() ? "/" : existing);
  char* resolved = ::realpath(os.c_str(), nullptr);
  if (!resolved) return os;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

}  // namespace

bool IsNetworkDriveIn(const std::string& APath, const std::string& AMountTable) {
  const std::string path = ExcludeTrailingPathDelimiter(APath).empty() ? "/" : APath;
  std::istringstream lines(AMountTable);
  std::string line, bestMount, bestType;
  bool found = false;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, mountPoint, type;
    if (!(fields >> device >> mountPoint >> type)) continue;
    mountPoint = UnescapeMountField(mountPoint);
    // Later lines shadow earlier ones on the same mount point.
    if (PathIsUnder(path, mountPoint) && (!found || mountPoint.size() >= bestMount.size())) {
      bestMount = mountPoint;
      bestType = type;
      found = true;
    }
  }
  return !found || IsNetworkFileSystem(bestType);
}

bool IsNetworkDrive(const std::string& APath) {
  const std::string table = ReadWholeFile("/proc/self/mounts");
  if (table.empty()) return true;
  return IsNetworkDriveIn(FromOsPath(ResolvedOsPath(APath)), table);
}

std::string GetExistingVerz(const std::string& APath) {
  if (APath.empty()) return "/";
  std::string verz = APath;
  while (!DirectoryExists(verz)) {
    const std::string trimmed = ExcludeTrailingPathDelimiter(verz);
    const std::size_t slash = trimmed.rfind(PathDelim);
    if (slash == std::string::npos) return "";
    verz = slash == 0 ? "/" : trimmed.substr(0, slash);
  }
  return verz;
}

bool DeleteVerz(const std::string& AVerz) {
  if (!DirectoryExists(AVerz)) return true;
  const std::string verz = IncludeTrailingPathDelimiter(AVerz);
  bool ok = true;
  for (const std::string& name : FindFiles(verz, "*")) {
    const std::string file = verz + name;
    if (FileIsReadOnly(file)) FileSetReadOnly(file, false);
    ok = DeleteFile(file) && ok;
  }
  if (verz != "/") ok = RemoveDir(ExcludeTrailingPathDelimiter(verz)) && ok;
  return ok;
}

void CopyVerzFiles(const std::string& ASourceVerz, const std::string& ATargetVerz) {
  const std::string source = IncludeTrailingPathDelimiter(ASourceVerz);
  const std::string target = IncludeTrailingPathDelimiter(ATargetVerz);
  for (const std::string& name : FindFiles(source, "*")) CopyFile(source + name, target + name, false);
}

void DeleteFiles(const std::string& AVerz, const std::string& AMask) {
  const std::string verz = IncludeTrailingPathDelimiter(AVerz);
  for (const std::string& name : FindFiles(verz, AMask)) DeleteFile(verz + name);
}

namespace {

bool IsUntestedExtension(const std::string& AFileName) {
  const std::string ext = ExtractFileExt(AFileName);
  for (const char* known : {".lck", ".exe", ".dll", ".dat", ".idx"})
    if (SameText(ext, known)) return true;
  return false;
}

bool CanOpenForWriting(const std::string& AFileName) {
  const int fd = ::open(ToOsPath(ResolveFileNameCase(AFileName)).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

bool IsDateiWritable(const std::string& AFileName) {
  if (IsUntestedExtension(AFileName)) return true;
  if (FileExists(AFileName)) return CanOpenForWriting(AFileName);
  if (DirectoryExists(AFileName)) return false;
  std::string verz = ExtractFileDir(AFileName);
  if (verz.empty()) verz = GetCurrentDir();
  // A missing folder is created with the file.
  return !DirectoryExists(verz) || DirectoryIsWritable(verz);
}

bool IsVerzWritable(const std::string& AVerz) {
  try {
    if (!DirectoryExists(AVerz)) return true;
    if (!DirectoryIsWritable(AVerz)) return false;
    const std::string verz = IncludeTrailingPathDelimiter(AVerz);
    const std::vector<std::string> files = FindFiles(verz, "*");
    if (!files.empty())
      return std::all_of(files.begin(), files.end(),
                         [&](const std::string& name) { return IsDateiWritable(verz + name); });
    const std::vector<std::string> subVerz = FindDirectories(verz, "*");
    return subVerz.empty() || IsVerzWritable(verz + subVerz.front());
  } catch (...) {
    return false;
  }
}

namespace {

// The error box of the program: a beep, then the translated caption.
void ShowFehlerBox(const std::string& AText) {
  TMessageService& service = MessageService();
  service.Beep();
  service.ShowMessageBox(TMsgBoxRequest{mdtFehler, MLText("Fehler"), MLText(AText), nullptr});
}

}  // namespace

std::string ForceTempVerz(const std::string& ABaseVerz, bool ASilent) {
  const std::string path = IncludeTrailingPathDelimiter(ABaseVerz) + "Temp";
  if (DirectoryExists(path) || ForceDirectories(path)) return path;
  if (!ASilent) ShowFehlerBox(MLText("Ordner kann nicht erstellt werden") + ": " + path);
  Abort();
}

void CheckStreamReader(const std::string& AFileName, std::unique_ptr<TStreamReader>& AReader) {
  if (AReader) {
    try {
      AReader->EndOfStream();
      return;
    } catch (...) {
    }
    AReader->Close();
  }
  AReader = std::make_unique<TStreamReader>(AFileName, 4096);
}

// ---- Cursors and windows ----------------------------------------------------------

namespace {
void SetScreenCursorPumped(TCursor ACursor) {
  TAppService& app = AppService();
  app.ProcessMessages();
  app.SetScreenCursor(ACursor);
  app.ProcessMessages();
}
}  // namespace

void SetHourglassCursor() { SetScreenCursorPumped(crHourGlass); }
void SetDefaultCursor() { SetScreenCursorPumped(crDefault); }

void WaitMs(std::uint32_t AMilliseconds) {
  TAppService& app = AppService();
  const std::uint32_t start = app.GetTickCount();
  for (;;) {
    app.ProcessMessages();
    const std::uint32_t now = app.GetTickCount();
    // A wrap of the counter ends the wait.
    if (now < start || now - start >= AMilliseconds) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TPoint CenterFormPos(const TCenterFormGeometry& G) {
  const int w = G.Form.Width();
  const int h = G.Form.Height();
  auto over = [&](const TRect& r) {
    return TPoint{r.Left + (r.Width() - w) / 2, r.Top + (r.Height() - h) / 2};
  };
  TPoint p;
  if (G.HasOwnerForm) {
    p = over(G.OwnerForm);
    if (G.OwnerIsMainForm) {
      if (p.Y < G.MainFormClient.Top) p.Y = G.MainFormClient.Top;
      if (p.Y + h > G.WorkArea.Bottom) p.Y = G.WorkArea.Bottom - h;
    }
  } else {
    p = over(G.HasMainForm ? G.MainForm : G.Screen);
  }
  p.X = std::max(p.X, 0);
  p.Y = std::max(p.Y, 0);
  return p;
}

// ---- Printer ------------------------------------------------------------------------

namespace {

// Selects the named printer when its driver answers.
bool SelectNamedPrinter(TPrinter& APrinter, const std::string& AName) {
  const std::vector<std::string> names = APrinter.Printers();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!AnsiSameText(names[i], AName)) continue;
    try {
      APrinter.SetPrinterIndex(static_cast<int>(i));
      APrinter.DriverVersion();
      return true;
    } catch (const Exception&) {
      return false;
    }
  }
  return false;
}

}  // namespace

int SetupPrinter(const std::string& APrinterName, TPrinterOrientation AOrientation,
                 int APaperSize, int APaperBin) {
  try {
    TPrinter& printer = Printer();
    if (!SelectNamedPrinter(printer, APrinterName)) printer.SelectDefaultPrinter();
    printer.SetOrientation(AOrientation);
    if (APaperSize >= 0 || APaperBin >= 0)
      printer.SetDeviceMode(TPrinterDeviceMode{APaperSize, APaperBin});
    return printer.PrinterIndex();
  } catch (...) {
    return -1;
  }
}

// ---- Lists, ini lists and data ----------------------------------------------------------

void ReadIniList(TCustomIniFile& AIniFile, const std::string& ASection, TStringList& AList) {
  AList.BeginUpdate();
  try {
    AList.Clear();
    // A damaged count cannot make the list grow past what the section holds.
    TStringList keys;
    AIniFile.ReadSection(ASection, keys);
    const int count = std::min(AIniFile.ReadInteger(ASection, "Count", 0), keys.Count());
    for (int i = 0; i < count; ++i) AList.Add(AIniFile.ReadString(ASection, "Item" + IntToStr(i), ""));
  } catch (...) {
    AList.EndUpdate();
    throw;
  }
  AList.EndUpdate();
}

void WriteIniList(TCustomIniFile& AIniFile, const std::string& ASection, const TStringList& AList) {
  AIniFile.EraseSection(ASection);
  AIniFile.WriteInteger(ASection, "Count", AList.Count());
  for (int i = 0; i < AList.Count(); ++i)
    AIniFile.WriteString(ASection, "Item" + IntToStr(i), AList[i]);
}

int CompareObjectInts(TStringList& AList, int AIndex1, int AIndex2) {
  try {
    const auto* a = dynamic_cast<const TIntObject*>(AList.Objects(AIndex1));
    const auto* b = dynamic_cast<const TIntObject*>(AList.Objects(AIndex2));
    // Entries without a number come first, so the order stays total.
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    return (a->Value > b->Value) - (a->Value < b->Value);
  } catch (...) {
    return 0;
  }
}

std::string FormatPersonName(const std::string& AName, const std::string& AVorname, int ALayout) {
  const std::string name = Trim(AName);
  const std::string vorname = Trim(AVorname);
  if (name.empty()) return vorname;
  if (vorname.empty()) return name;
  switch (ALayout) {
    case 1: return name + ' ' + vorname;
    case 2: return name + ", " + vorname;
    default: return vorname + ' ' + name;
  }
}

namespace {

constexpr unsigned kRouteUp = 0x0001;
constexpr unsigned kRouteReject = 0x0200;

std::vector<std::string> Lines(const std::string& AText) {
  std::vector<std::string> lines;
  std::istringstream in(AText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

unsigned HexValue(const std::string& AText) {
  try {
    return static_cast<unsigned>(std::stoul(AText, nullptr, 16));
  } catch (...) {
    return 0;
  }
}

void AddUnique(std::vector<std::string>& AList, const std::string& AName) {
  if (AName != "lo" && std::find(AList.begin(), AList.end(), AName) == AList.end())
    AList.push_back(AName);
}

// Administratively up (flags) and with a working link (operational state;
// "unknown" is what drivers without link detection, such as tunnels, give).
bool InterfaceIsUp(const std::string& AName) {
  const std::string base = "/sys/class/net/" + AName + "/";
  const unsigned flags = HexValue(Trim(ReadWholeFile((base + "flags").c_str())));
  const std::string state = Trim(ReadWholeFile((base + "operstate").c_str()));
  return (flags & 0x1) != 0 && (state == "up" || state == "unknown");
}

}  // namespace

std::vector<std::string> DefaultRouteInterfaces(const std::string& AIPv4Routes,
                                                const std::string& AIPv6Routes) {
  std::vector<std::string> result;
  // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
  for (const std::string& line : Lines(AIPv4Routes)) {
    std::istringstream f(line);
    std::string iface, dest, gateway, flags, refCnt, use, metric, mask;
    if (!(f >> iface >> dest >> gateway >> flags >> refCnt >> use >> metric >> mask)) continue;
    if (dest == "00000000" && mask == "00000000" && (HexValue(flags) & kRouteUp) &&
        !(HexValue(flags) & kRouteReject))
      AddUnique(result, iface);
  }
  // Destination PrefixLen Source SourcePrefixLen NextHop Metric RefCnt Use Flags Device
  for (const std::string& line : Lines(AIPv6Routes)) {
    std::istringstream f(line);
    std::string dest, prefix, source, sourcePrefix, nextHop, metric, refCnt, use, flags, device;
    if (!(f >> dest >> prefix >> source >> sourcePrefix >> nextHop >> metric >> refCnt >> use >> flags >>
          device))
      continue;
    if (dest == std::string(32, '0') && prefix == "00" && (HexValue(flags) & kRouteUp) &&
        !(HexValue(flags) & kRouteReject))
      AddUnique(result, device);
  }
  return result;
}

bool IsInternetConnected() {
  const std::vector<std::string> interfaces =
      DefaultRouteInterfaces(ReadWholeFile("/proc/net/route"), ReadWholeFile("/proc/net/ipv6_route"));
  return std::any_of(interfaces.begin(), interfaces.end(), InterfaceIsUp);
}

// ---- Reserve stations -------------------------------------------------------------------

TReservePostenListe::TReservePostenListe() : TStringList(true) {}
TReservePostenListe::~TReservePostenListe() = default;

int TReservePostenListe::AddObject(std::int32_t AOrgCodeNr, std::int32_t AResCodeNr) {
  return TStringList::AddObject("", new TReservePosten(AOrgCodeNr, AResCodeNr));
}

TReservePosten& TReservePostenListe::Posten(int AIndex) const {
  auto* posten = dynamic_cast<TReservePosten*>(Objects(AIndex));
  if (!posten) throw EListError("Entry " + IntToStr(AIndex) + " holds no reserve station");
  return *posten;
}

void TReservePostenListe::SortList() {
  CustomSort([](TStringList& list, int i1, int i2) {
    auto& self = static_cast<TReservePostenListe&>(list);
    const TReservePosten& a = self.Posten(i1);
    const TReservePosten& b = self.Posten(i2);
    if (a.OrgCodeNr != b.OrgCodeNr) return a.OrgCodeNr < b.OrgCodeNr ? -1 : 1;
    if (a.ResCodeNr != b.ResCodeNr) return a.ResCodeNr < b.ResCodeNr ? -1 : 1;
    return 0;
  });
}

void TReservePostenListe::Clone(TReservePostenListe& ADestListe) const {
  if (&ADestListe == this) return;
  ADestListe.BeginUpdate();
  ADestListe.Clear();
  for (int i = 0; i < Count(); ++i) ADestListe.AddObject(Posten(i).OrgCodeNr, Posten(i).ResCodeNr);
  ADestListe.EndUpdate();
}

bool TReservePostenListe::HasRp(std::int32_t AOrgCodeNr, std::int32_t AResCodeNr) const {
  for (int i = 0; i < Count(); ++i) {
    const TReservePosten& p = Posten(i);
    if (p.OrgCodeNr == AOrgCodeNr && p.ResCodeNr == AResCodeNr) return true;
  }
  return false;
}
