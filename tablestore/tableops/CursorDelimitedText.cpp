// Delimited text in and out of a cursor's table.
//
// Import reads the file through a 64 KiB window that it parses in place;
// when no whole line is left in the window, the unparsed tail moves to the
// front and the rest is read from the file. Every line becomes one record
// through the cursor's append; the records appended before an error stay.
// Export writes one line per visible record in the cursor's order, built
// up in a 64 KiB buffer that goes to the file in whole blocks.
//
// The column list: entry i describes column i of the text (which field,
// its type, size and decimals); an empty entry on import skips the column.
// A header line read on import makes the list from the table's fields of
// those names. A list is at most MaxTextColumns long; a longer one, or a
// header with more columns, is refused before anything is read past it.
#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/MathUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "platform/rtl/SysUtils.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/FieldConversion.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/base/ValueConversions.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineFile.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/tableops/ImportParser.h"

namespace {

constexpr std::int32_t TextBlockSize = 65536;
// A longer value is cut before it is converted.
constexpr std::size_t MaxValueText = 512;
// Room for any value text (strings are at most 512 characters) with its
// terminating zero byte.
constexpr std::size_t ValueTextRoom = MaxValueText + 1;
constexpr std::size_t MaxExportBuffered = TextBlockSize - 1;

// The shortest text that reads back as the very same double: the usual
// fifteen digits lose the last bits of values such as 0.1 + 0.2, and an
// export is meant to be imported again.
std::string ExactFloatText(double Value, char DecSeparator) {
  char text[64];
  const auto [end, failed] = std::to_chars(text, text + sizeof text, Value);
  if (failed != std::errc()) return {};
  std::string result(text, end);
  std::replace(result.begin(), result.end(), '.', DecSeparator);
  std::replace(result.begin(), result.end(), 'e', 'E');
  return result;
}

bool IsDateTimeType(std::uint8_t Type) {
  return Type == vdtDate || Type == vdtTime || Type == vdtTimestamp;
}

bool IsNumberType(std::uint8_t Type) { return Type == vdtFloat || Type == vdtBcd; }

// A value buffer large enough for any field of the record and any text.
std::vector<std::uint8_t> NewValueBuffer(const TVersoCursor& Cursor) {
  return std::vector<std::uint8_t>(std::max<std::size_t>(Cursor.RecordSize(), ValueTextRoom) + 64);
}

// Codes that would be read as something else than a column break: the
// token kinds of plain and quoted values, the line ends, the quotes.
bool UsableDelimiter(char Delimiter) {
  switch (Delimiter) {
    case 0:
    case '\x01':
    case '\x03':
    case '\x04':
    case '\n':
    case '\r':
    case '"':
    case '\'': return false;
    default: return true;
  }
}

// Reports a percentage once it has grown by the session's step since the
// last report, and 100 at the end when that was not the last one.
class TProgressSteps {
public:
  explicit TProgressSteps(TVersoCursor& Cursor) : FCursor(Cursor) {
    const TVersoSessionManager* session = Cursor.SessionManager();
    FStep = session ? std::max<std::int32_t>(session->GetProgressPercent(), 1) : 1;
  }

  void Report(std::int64_t Done, std::int64_t Total) {
    if (Total <= 0) return;
    const auto percent = static_cast<std::int32_t>(
        Round(static_cast<double>(Done) / static_cast<double>(Total) * 100.0));
    if (percent < FLast + FStep) return;
    Send(percent);
  }

  void Finish() {
    if (FLast != 100) Send(100);
  }

private:
  void Send(std::int32_t Percent) {
    FLast = Percent;
    if (FCursor.OnProgress) FCursor.OnProgress(static_cast<std::uint16_t>(Percent));
  }

  TVersoCursor& FCursor;
  std::int32_t FStep = 1;
  std::int32_t FLast = 0;
};

// --- Import -------------------------------------------------------------------------------------

struct TImportOptions {
  char Delimiter;
  std::string DateFormat;
  std::string TimeFormat;
  char DecSeparator;
  bool ReadHeaders;
};

class TTextImport {
public:
  TTextImport(TVersoCursor& Cursor, const TImportOptions& Options)
      : FCursor(Cursor), FOptions(Options), FParser(&Cursor), FProgress(Cursor),
        FWindow(static_cast<std::size_t>(TextBlockSize) + 1, 0),
        FRecord(Cursor.RecordSize()), FValue(NewValueBuffer(Cursor)),
        FColumns(MaxTextColumns, nullptr) {}

  std::int32_t Run(const std::string& FileName, std::uint16_t NumberOfFields,
                   std::span<TVersoFieldDefinition* const> FieldDefinitions);

private:
  void OpenFile(const std::string& FileName);
  void FillWindow(std::size_t KeepFrom);
  void SetUpParser();
  // Parses the window up to its end (true: the import is done) or up to a
  // line that may go on in the next window (false).
  bool ParseWindow();
  void FindLastLineEnd();
  bool LineEndAhead() const;
  void EndLine();
  void TakeValue();
  void AddHeaderColumn();
  void StoreValue(const TVersoFieldDefinition& Column, const std::string& Text);
  bool ConvertValue(const TVersoFieldDefinition& Column, const std::string& Text);
  void StartRecord();

  TVersoCursor& FCursor;
  TImportOptions FOptions;
  TVersoImportParser FParser;
  TProgressSteps FProgress;
  TVersoEngineFile FFile;
  std::int64_t FFileSize = 0;
  std::int64_t FBytesRead = 0;
  std::vector<char> FWindow;
  std::size_t FDataLength = 0;
  std::size_t FLastLineEnd = 0;
  bool FLastWindow = false;
  std::size_t FLineStart = 0;
  std::int32_t FLine = 1;
  std::vector<std::uint8_t> FRecord;
  std::vector<std::uint8_t> FValue;
  // The caller's entries, and in their place the ones a header made.
  std::vector<TVersoFieldDefinition*> FColumns;
  std::vector<std::unique_ptr<TVersoFieldDefinition>> FHeaderColumns;
  std::int32_t FNumberOfFields = 0;
  std::int32_t FColumn = 0;
  bool FLineHasContent = false;
  bool FOnHeaderLine = false;
  std::int32_t FAppended = 0;
};

std::int32_t TTextImport::Run(const std::string& FileName, std::uint16_t NumberOfFields,
                              std::span<TVersoFieldDefinition* const> FieldDefinitions) {
  FNumberOfFields = NumberOfFields;
  std::copy_n(FieldDefinitions.begin(), NumberOfFields, FColumns.begin());
  FOnHeaderLine = FOptions.ReadHeaders;
  OpenFile(FileName);
  FillWindow(0);
  StartRecord();
  SetUpParser();
  if (FNumberOfFields == 0 && !FOptions.ReadHeaders) FParser.InvalidError("No fields specified");
  for (;;) {
    const bool done = ParseWindow();
    FProgress.Report(FBytesRead, FFileSize);
    if (done) break;
    FillWindow(FLineStart);
    SetUpParser();
  }
  FProgress.Finish();
  return FAppended;
}

void TTextImport::OpenFile(const std::string& FileName) {
  FFile.SetFileName(FileName);
  FFile.SetExclusive(true);
  FFile.SetReadOnly(true);
  FFile.OpenFile();
  FFileSize = FFile.GetSize();
}

// The part of the window from KeepFrom on has not been parsed yet: it moves
// to the front, and the room behind it is cleared and read from the file.
void TTextImport::FillWindow(std::size_t KeepFrom) {
  const std::size_t kept = FDataLength - KeepFrom;
  std::memmove(FWindow.data(), FWindow.data() + KeepFrom, kept);
  const std::size_t room = static_cast<std::size_t>(TextBlockSize) - kept;
  std::memset(FWindow.data() + kept, 0, room);
  FFile.LockFile();
  std::int32_t got = 0;
  {
    const TScopeExit unlock([this] { FFile.UnlockFile(); }, "TTextImport::FillWindow");
    FFile.Seek(0, FBytesRead);
    got = FFile.Read(FWindow.data() + kept, static_cast<std::int32_t>(room), true);
  }
  FBytesRead += got;
  FDataLength = kept + static_cast<std::size_t>(got);
  FLastWindow = static_cast<std::size_t>(got) < room;
  FindLastLineEnd();
}

void TTextImport::SetUpParser() {
  FParser.FFieldDelimiter = FOptions.Delimiter;
  FParser.FErrorCode = VERSO_IMPORTERROR;
  FParser.FErrorTableName = FCursor.ProperTableName();
  FParser.FErrorDBName = FCursor.ProperDatabaseName();
  FParser.FErrorContext = "import data";
  FParser.SetExpression(FWindow.data(), FLine);
  FParser.NextToken();
}

bool TTextImport::ParseWindow() {
  for (;;) {
    const int token = FParser.Token();
    if (token == TVersoImportParser::TokenCR) {
      if (FParser.NextToken() != TVersoImportParser::TokenLF) FParser.ExpectedTokenError('\n');
      FParser.IncLine();
      EndLine();
      if (!FLastWindow && !LineEndAhead()) {
        FLineStart = FParser.ScanOffset();
        FLine = FParser.CurLine();
        return false;
      }
    } else if (token == TVersoImportParser::TokenEnd) {
      // The end of a window that is not the last, or a zero byte inside
      // the file: a line too long for the window or a file that is no text.
      if (!FLastWindow || FParser.TokenOffset() < FDataLength) FParser.InvalidExpressionError();
      if (FLineHasContent) EndLine();
      return true;
    } else if (token == static_cast<unsigned char>(FOptions.Delimiter)) {
      ++FColumn;
      FLineHasContent = true;
    } else {
      TakeValue();
    }
    FParser.NextToken();
  }
}

// Found once per window, so that the question after every line costs
// nothing: a line end lies ahead exactly when the window's last one does.
void TTextImport::FindLastLineEnd() {
  FLastLineEnd = std::string_view::npos;
  for (std::size_t i = FDataLength; i >= 2; --i)
    if (FWindow[i - 2] == '\r' && FWindow[i - 1] == '\n') {
      FLastLineEnd = i - 2;
      return;
    }
}

bool TTextImport::LineEndAhead() const {
  return FLastLineEnd != std::string_view::npos && FLastLineEnd >= FParser.ScanOffset();
}

void TTextImport::EndLine() {
  if (FOnHeaderLine) {
    if (FHeaderColumns.empty()) FParser.InvalidError("No fields specified");
  } else if (FLineHasContent) {
    FCursor.AppendRecord(FRecord.data(), false, true, false, false, false);
    ++FAppended;
  }
  FOnHeaderLine = false;
  StartRecord();
}

void TTextImport::StartRecord() {
  FCursor.InitRecord(FRecord.data());
  FColumn = 0;
  FLineHasContent = false;
}

void TTextImport::TakeValue() {
  if (FOnHeaderLine) {
    AddHeaderColumn();
    return;
  }
  if (FColumn >= FNumberOfFields) FParser.InvalidError("Invalid number of fields");
  const TVersoFieldDefinition* column = FColumns[static_cast<std::size_t>(FColumn)];
  if (!column) return;
  StoreValue(*column, FParser.TokenAsString().substr(0, MaxValueText));
  FLineHasContent = true;
}

// Only MaxTextColumns entries exist; a header with more columns is refused
// instead of growing the list past them.
void TTextImport::AddHeaderColumn() {
  if (FColumn >= MaxTextColumns) FParser.InvalidError("Too many fields specified");
  const TVersoFieldDefinition* field = FCursor.GetFieldDefinitionByName(Trim(FParser.TokenAsString()));
  FHeaderColumns.push_back(std::make_unique<TVersoFieldDefinition>(*field));
  FColumns[static_cast<std::size_t>(FColumn)] = FHeaderColumns.back().get();
  FNumberOfFields = std::max(FNumberOfFields, FColumn + 1);
  FLineHasContent = true;
}

void TTextImport::StoreValue(const TVersoFieldDefinition& Column, const std::string& Text) {
  if (Column.DataType == vdtBlob) {
    FCursor.PutField(Column.FieldNum, FRecord.data(), nullptr);
    return;
  }
  if (!ConvertValue(Column, Text)) FParser.InvalidExpressionError();
  FCursor.PutField(Column.FieldNum, FRecord.data(), FValue.data());
}

bool TTextImport::ConvertValue(const TVersoFieldDefinition& Column, const std::string& Text) {
  std::fill(FValue.begin(), FValue.end(), 0);
  std::memcpy(FValue.data(), Text.data(), Text.size());
  if (IsDateTimeType(Column.DataType))
    return TextToDateTimeValue(FValue.data(), FValue.size(), Column.DataType, FOptions.DateFormat,
                               FOptions.TimeFormat);
  if (IsNumberType(Column.DataType))
    return TextToNumberValue(FValue.data(), FValue.size(), Column.DataType, Column.DataDecimals,
                             FOptions.DecSeparator);
  return ConvertFieldValue(vdtString, static_cast<std::uint16_t>(Text.size() + 1), 0,
                           Column.DataType, Column.DataSize, Column.DataDecimals, FValue.data(),
                           FValue.size());
}

// --- Export -------------------------------------------------------------------------------------

struct TExportOptions {
  char Delimiter;
  std::string DateFormat;
  std::string TimeFormat;
  char DecSeparator;
};

class TTextExport {
public:
  TTextExport(TVersoCursor& Cursor, const TExportOptions& Options,
              std::span<TVersoFieldDefinition* const> Columns)
      : FCursor(Cursor), FOptions(Options), FColumns(Columns), FProgress(Cursor),
        FRecord(Cursor.RecordSize()), FValue(NewValueBuffer(Cursor)) {}

  std::int32_t Run(const std::string& FileName, bool WriteHeaders);

private:
  void WriteHeaderRow();
  void WriteRecordRow();
  std::string ColumnText(const TVersoFieldDefinition& Column);
  std::string ValueText(const TVersoFieldDefinition& Column);
  void AddColumn(std::size_t Index, const std::string& Text);
  void WriteBuffered();
  [[noreturn]] void RaiseValueError(const TVersoFieldDefinition& Column) const;

  TVersoCursor& FCursor;
  TExportOptions FOptions;
  std::span<TVersoFieldDefinition* const> FColumns;
  TProgressSteps FProgress;
  TVersoEngineFile FFile;
  std::string FBuffer;
  std::vector<std::uint8_t> FRecord;
  std::vector<std::uint8_t> FValue;
};

std::int32_t TTextExport::Run(const std::string& FileName, bool WriteHeaders) {
  FFile.SetFileName(FileName);
  FFile.SetExclusive(true);
  FFile.CreateFile();
  FBuffer.reserve(TextBlockSize);
  FCursor.SetToBegin();
  const std::int32_t total = FCursor.RecordCount();
  if (WriteHeaders) {
    WriteHeaderRow();
    FProgress.Report(0, total);
  }
  std::int32_t written = 0;
  while (FCursor.GetNextRecord(FRecord.data()) == 0) {
    WriteRecordRow();
    ++written;
    FProgress.Report(written, total);
  }
  WriteBuffered();
  FProgress.Finish();
  return written;
}

void TTextExport::WriteHeaderRow() {
  for (std::size_t i = 0; i < FColumns.size(); ++i)
    AddColumn(i, FColumns[i] ? FColumns[i]->FieldName : std::string());
}

void TTextExport::WriteRecordRow() {
  for (std::size_t i = 0; i < FColumns.size(); ++i)
    AddColumn(i, FColumns[i] ? ColumnText(*FColumns[i]) : std::string());
}

std::string TTextExport::ColumnText(const TVersoFieldDefinition& Column) {
  if (Column.DataType == vdtBlob) return {};
  std::fill(FValue.begin(), FValue.end(), 0);
  bool isBlank = true;
  FCursor.GetField(Column.FieldNum, FRecord.data(), FValue.data(), isBlank);
  if (isBlank) return {};
  const std::string text = ValueText(Column);
  if (Column.DataType != vdtString) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + '"';
}

std::string TTextExport::ValueText(const TVersoFieldDefinition& Column) {
  if (Column.DataType == vdtFloat)
    return ExactFloatText(GetDoubleLE(FValue.data()), FOptions.DecSeparator);
  bool ok;
  if (IsDateTimeType(Column.DataType))
    ok = DateTimeValueToText(FValue.data(), FValue.size(), Column.DataType, FOptions.DateFormat,
                             FOptions.TimeFormat);
  else if (IsNumberType(Column.DataType))
    ok = NumberValueToText(FValue.data(), FValue.size(), Column.DataType, FOptions.DecSeparator);
  else
    ok = ConvertFieldValue(Column.DataType, Column.DataSize, Column.DataDecimals, vdtString,
                           ValueTextRoom, 0, FValue.data(), FValue.size());
  if (!ok) RaiseValueError(Column);
  const char* text = reinterpret_cast<const char*>(FValue.data());
  return std::string(text, strnlen(text, ValueTextRoom));
}

void TTextExport::AddColumn(std::size_t Index, const std::string& Text) {
  const bool last = Index + 1 == FColumns.size();
  const std::size_t length = Text.size() + (last ? 2 : 1);
  if (FBuffer.size() + length > MaxExportBuffered) WriteBuffered();
  FBuffer += Text;
  if (last)
    FBuffer += "\r\n";
  else
    FBuffer += FOptions.Delimiter;
}

void TTextExport::WriteBuffered() {
  if (FBuffer.empty()) return;
  FFile.Write(FBuffer.data(), static_cast<std::int32_t>(FBuffer.size()));
  FBuffer.clear();
}

void TTextExport::RaiseValueError(const TVersoFieldDefinition& Column) const {
  FCursor.DatabaseManager()->EngineManager().RaiseError(
      VERSO_EXPORTERROR, {}, {}, FCursor.ProperDatabaseName(), FCursor.ProperTableName(),
      Column.FieldName, {}, "Error exporting data value " + Column.FieldName);
}

}  // namespace

// --- The cursor's operations ------------------------------------------------------------------

void TCursorTableWork::CheckTextTransfer(std::uint16_t Code, const std::string& Context,
                                         char Delimiter, std::uint16_t NumberOfFields,
                                         std::size_t Entries) const {
  if (!FIsOpen) CheckError(Code, "The table is not open for " + Context);
  if (!UsableDelimiter(Delimiter)) CheckError(Code, "Invalid delimiter for " + Context);
  if (NumberOfFields > MaxTextColumns || NumberOfFields > Entries)
    CheckError(Code, "Too many fields specified for " + Context);
}

std::int32_t TCursorTableWork::ImportTable(const std::string& FileToImport, char Delimiter,
                                           std::uint16_t NumberOfFields,
                                           std::span<TVersoFieldDefinition* const> FieldDefinitions,
                                           const std::string& DateFormat,
                                           const std::string& TimeFormat, char DecSeparator,
                                           bool ReadHeaders, [[maybe_unused]] bool SendProgress) {
  CheckTextTransfer(VERSO_IMPORTERROR, "import data", Delimiter, NumberOfFields,
                    FieldDefinitions.size());
  std::int32_t appended = 0;
  {
    // Records appended before a failure stay, so the cursor must see them too.
    const TScopeExit refresh([this] { ForceRefresh(); }, "TVersoCursor::ImportTable");
    TTextImport import(Self(), {Delimiter, DateFormat, TimeFormat, DecSeparator, ReadHeaders});
    appended = import.Run(FileToImport, NumberOfFields, FieldDefinitions);
  }
  return appended;
}

std::int32_t TCursorTableWork::ExportTable(const std::string& ExportToFile, char Delimiter,
                                           std::uint16_t NumberOfFields,
                                           std::span<TVersoFieldDefinition* const> FieldDefinitions,
                                           const std::string& DateFormat,
                                           const std::string& TimeFormat, char DecSeparator,
                                           bool WriteHeaders, [[maybe_unused]] bool SendProgress) {
  if (NumberOfFields == 0)
    CheckError(VERSO_EXPORTERROR, "No fields specified for export data");
  CheckTextTransfer(VERSO_EXPORTERROR, "export data", Delimiter, NumberOfFields,
                    FieldDefinitions.size());
  TTextExport exporter(Self(), {Delimiter, DateFormat, TimeFormat, DecSeparator},
                       FieldDefinitions.first(NumberOfFields));
  return exporter.Run(ExportToFile, WriteHeaders);
}
