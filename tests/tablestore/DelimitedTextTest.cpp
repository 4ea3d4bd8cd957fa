// Delimited text in and out of a table: what a line of text becomes in the
// table and what the table writes back (quoting, delimiters, date, time
// and number formats, a header line, skipped columns), the refusals with
// their codes, messages, lines and columns, files larger than one read
// window, and progress with an abort from the progress event.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineFile.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/tableops/ImportParser.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/FolderDatabase.h"

namespace delimited_text_test {

namespace {

using TColumns = std::vector<TVersoFieldDefinition*>;

// Field numbers count from 1 and equal the column's position in EntryFields, so in 1,,05.06.03 the
// third value goes to Born.
constexpr std::uint16_t NrField = 1;
constexpr std::uint16_t NameField = 2;
constexpr std::uint16_t BornField = 3;
constexpr std::uint16_t StartField = 4;
constexpr std::size_t FieldTotal = 9;

// The member order matters: the tests fill this struct by position, as in {';', "yyyy-mm-dd",
// "hh:mm", ','}, and a shorter list such as {';'} leaves the rest at these defaults.
struct TFormats {
  char Delimiter = ',';
  std::string DateFormat = "dd.mm.yyyy";
  std::string TimeFormat = "hh:mm:ss";
  char DecSeparator = '.';
};

// "Entries": Nr (primary key), Name, Born, Start, Stamp, Fee (float),
// Amount (BCD, 2 decimals), Paid and the BLOB Note.
std::vector<TVersoFieldDefinition> EntryFields() {
  using enginetest::Field;
  std::vector<TVersoFieldDefinition> fields = {
      Field(NrField, "Nr", vdtInteger),       Field(NameField, "Name", vdtString, 20),
      Field(BornField, "Born", vdtDate),      Field(StartField, "Start", vdtTime),
      Field(5, "Stamp", vdtTimestamp),        Field(6, "Fee", vdtFloat),
      Field(7, "Amount", vdtBcd),             Field(8, "Paid", vdtBoolean),
      Field(9, "Note", vdtBlob, 0, vstMemo)};
  // The vector counts from 0, so index 6 is field number 7, Amount.
  fields[6].Decimals = 2;
  return fields;
}

// Gives each test a new Entries table and passes text through one file. Import writes that file
// before reading it and Export replaces it, so an export destroys the imported text.
class TsDelimitedText : public TsFolderDatabase {
protected:
  void SetUp() override {
    TsFolderDatabase::SetUp();
    Cursor = std::make_unique<TVersoCursor>(Db);
    Cursor->SetTableName("Entries");
    Cursor->Exclusive = true;
    TVersoIndexSlots indexes(VersoIndexSlotCount);
    // Nr keys the first index slot. The tests rely on it for the order of exported rows and for
    // the refusal of a repeated Nr.
    indexes[0].KeyFields[0] = NrField;
    CreateTable(*Cursor, {}, false, EntryFields(), 0, indexes, true);
  }

  TColumns AllColumns(std::size_t Count = FieldTotal) const {
    TColumns columns;
    for (std::size_t i = 1; i <= Count; ++i)
      columns.push_back(Cursor->FieldDefinition(static_cast<std::int32_t>(i)));
    return columns;
  }

  std::string TextFile() const { return Folder.File("entries.txt"); }

  // A value finds its field by its position in Columns or, with an empty list and Headers set, by
  // the names in the first line; with neither, the import is refused. The tests count on exact
  // line ends, so the text must reach the file byte for byte.
  std::int32_t Import(const std::string& Text, const TFormats& Formats = {},
                      const TColumns& Columns = {}, bool Headers = false) {
    WriteTestFile(TextFile(), Text);
    return Cursor->ImportTable(TextFile(), Formats.Delimiter,
                               static_cast<std::uint16_t>(Columns.size()), Columns,
                               Formats.DateFormat, Formats.TimeFormat, Formats.DecSeparator,
                               Headers, true);
  }

  std::int32_t ImportAll(const std::string& Text, const TFormats& Formats = {}) {
    return Import(Text, Formats, AllColumns());
  }

  // Returns the whole file text and keeps the record count in LastExported. When ExportTable
  // throws, the assignment does not happen and LastExported keeps its former value.
  std::string Export(const TFormats& Formats = {}, bool Headers = false) {
    const TColumns columns = AllColumns();
    LastExported = Cursor->ExportTable(TextFile(), Formats.Delimiter,
                                       static_cast<std::uint16_t>(columns.size()), columns,
                                       Formats.DateFormat, Formats.TimeFormat,
                                       Formats.DecSeparator, Headers, true);
    return ReadTestFile(TextFile());
  }

  // Reads a date or time back as the engine's 32-bit number, past any text formatting. It looks at
  // the first record alone, so the caller leaves exactly one in the table.
  std::int32_t Stored(std::uint16_t FieldNum) {
    std::vector<std::uint8_t> record(Cursor->RecordSize());
    Cursor->SetToBegin();
    EXPECT_EQ(Cursor->GetNextRecord(record.data()), 0);
    std::uint8_t value[8] = {};
    bool blank = true;
    Cursor->GetField(FieldNum, record.data(), value, blank);
    EXPECT_FALSE(blank);
    return GetInt32LE(value);
  }

  void EmptyEntries() { EmptyTable(*Cursor); }

  std::unique_ptr<TVersoCursor> Cursor;
  std::int32_t LastExported = -1;
};

// A whole row of the table in the form export writes it with the default
// formats: Nr and Name given, every other column empty.
std::string Row(const std::string& Nr, const std::string& Name, char Delimiter = ',') {
  // Nine columns need eight delimiters: one after Nr and FieldTotal - 2 = 7 after Name. Name has
  // to come with its double quotes, since export writes strings that way.
  return Nr + Delimiter + Name + std::string(FieldTotal - 2, Delimiter) + "\r\n";
}

// Each case imports and exports with the same formats and compares the whole output, so changes of
// form show up: single quotes come back as double quotes and FALSE as False.
TEST_F(TsDelimitedText, ImportedTextComesBackFromExport) {
  struct TCase {
    const char* Name;
    TFormats Formats;
    std::string Text;
    std::int32_t Records;
    std::string Exported;
  };
  const TFormats semicolon{';', "yyyy-mm-dd", "hh:mm", ','};
  const TFormats tab{'\t', "dd.mm.yyyy", "hh:mm:ss", '.'};
  const TFormats blank{' ', "dd.mm.yyyy", "hh:mm:ss", '.'};
  // A line may hold fewer values than there are columns. The cut string keeps 20 of its 26
  // letters, the size EntryFields gives Name. With a blank as delimiter, two written delimiters
  // plus FieldTotal - 3 = 6 more make up the eight.
  const std::vector<TCase> cases = {
      {"double quotes doubled inside, BLOB not imported", {},
       "1,\"Anna \"\"A\"\" Berg\",03.04.1990,12:15:30,03.04.1990 12:15:30,1.5,12.34,true,memo\r\n",
       1,
       "1,\"Anna \"\"A\"\" Berg\",03.04.1990,12:15:30,03.04.1990 12:15:30,1.5,12.34,True,\r\n"},
      {"semicolons, decimal commas, single quotes", semicolon,
       "2;'O''Brien';1985-12-31;08:05;1985-12-31 08:05;2,25;-7,5;FALSE;\r\n", 1,
       "2;\"O'Brien\";1985-12-31;08:05;1985-12-31 08:05;2,25;-7,5;False;\r\n"},
      {"tabs, blanks before values, an empty string is null", tab,
       "3\t  \"\"\t\t  \t\t\t\t\t\r\n", 1, Row("3", "", '\t')},
      {"unquoted doubled quote made single, trailing blanks trimmed", {},
       "4,Ab\"\"c  \r\n", 1, Row("4", "\"Ab\"\"c\"")},
      {"last line without a line end, rows in key order", {},
       "9,\"x\"\r\n8,\"y\"", 2, Row("8", "\"y\"") + Row("9", "\"x\"")},
      {"a blank as delimiter", blank, "6 \"Eva Lind\" 01.02.2003\r\n", 1,
       "6 \"Eva Lind\" 01.02.2003" + std::string(FieldTotal - 3, ' ') + "\r\n"},
      {"Windows-1252 letters kept as bytes", {}, "7,\"M\xFCller \xC4\"\r\n", 1,
       Row("7", "\"M\xFCller \xC4\"")},
      {"a string longer than its field is cut", {}, "5,ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n", 1,
       Row("5", "\"ABCDEFGHIJKLMNOPQRST\"")},
      {"a line of delimiters only is a record of defaults; an empty line is none", {},
       "\r\n,\r\n", 1, Row("", "")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EmptyEntries();
    EXPECT_EQ(ImportAll(c.Text, c.Formats), c.Records);
    EXPECT_EQ(Export(c.Formats), c.Exported);
    EXPECT_EQ(LastExported, c.Records);
  }
}

// Every double, written out and read in again, is the very same double;
// the text is the shortest that does it, with the caller's separator.
TEST_F(TsDelimitedText, FloatsComeBackExactlyFromExport) {
  constexpr std::uint16_t FeeField = 6;
  // 0.1 + 0.2 needs 17 digits, 5e-324 is the smallest positive double, 1.7976931348623157e308 the
  // largest finite one, and 3.0 needs no fraction at all.
  const std::vector<double> values = {0.1 + 0.2, 1.0 / 3.0,           -2.5e300, 5e-324,
                                      1.7976931348623157e308, 123456789.12345679, 3.0};
  std::vector<std::uint8_t> record(Cursor->RecordSize());
  // The records are filled directly, so the doubles start out free of any text parsing. Nr follows
  // the order of values, so the later reading by key meets them in that order.
  for (std::size_t i = 0; i < values.size(); ++i) {
    Cursor->InitRecord(record.data());
    std::uint8_t nr[4];
    PutInt32LE(nr, static_cast<std::int32_t>(i + 1));
    Cursor->PutField(NrField, record.data(), nr);
    std::uint8_t fee[8];
    PutDoubleLE(fee, values[i]);
    Cursor->PutField(FeeField, record.data(), fee);
    Cursor->AppendRecord(record.data(), true, true, false, false, false);
  }
  const TFormats comma{';', "dd.mm.yyyy", "hh:mm:ss", ','};
  const std::string text = Export(comma);
  // The delimiters on both sides pin the whole value: extra digits, or 3,0 in place of 3, would
  // not match.
  EXPECT_NE(text.find(";0,30000000000000004;"), std::string::npos) << text;
  EXPECT_NE(text.find(";3;"), std::string::npos) << text;
  EmptyEntries();
  ASSERT_EQ(Import(text, comma, AllColumns()), static_cast<std::int32_t>(values.size()));
  Cursor->SetToBegin();
  for (const double expected : values) {
    ASSERT_EQ(Cursor->GetNextRecord(record.data()), 0);
    std::uint8_t fee[8] = {};
    bool blank = true;
    Cursor->GetField(FeeField, record.data(), fee, blank);
    // Compares the 64 bits, since == would take 0.0 and -0.0 for equal. Reading expected through
    // GetInt64LE presumes a host that stores doubles with the lowest byte first.
    EXPECT_EQ(GetInt64LE(fee), GetInt64LE(&expected)) << expected << " came back as "
                                                     << GetDoubleLE(fee);
  }
}

TEST_F(TsDelimitedText, DatesAndTimesFollowTheCallersFormats) {
  struct TCase {
    const char* Name;
    TFormats Formats;
    std::string Text;
    std::uint16_t Field;
    std::int32_t Stored;
  };
  const auto day = [](int Y, int M, int D) { return EngineDateFromDateTime(EncodeDate(Y, M, D)); };
  // Times are milliseconds since midnight: ms(7, 8) is 428 minutes or 25680000, and 9250 more for
  // 9.250 seconds gives 25689250.
  const auto ms = [](int H, int M) { return (H * 60 + M) * 60000; };
  // With a clock in 2020 the window opens in 1970, so 80 reads as 1980 and 03 as 2003.
  const TFormats shortYear{',', "dd.mm.yy", "hh:mm", '.'};
  const TFormats monthFirst{',', "mm/dd/yyyy", "hh:mm:ss.zzz", '.'};
  const TFormats clock12{',', "dd.mm.yyyy", "hh:mm AM/PM", '.'};
  // The two-digit-year window is 50 years back from today.
  const std::vector<TCase> cases = {
      {"03 lies within the window", shortYear, "1,,05.06.03", BornField, day(2003, 6, 5)},
      {"80 lies before the window's turn of the century", shortYear, "1,,05.06.80", BornField,
       day(1980, 6, 5)},
      {"month first with slashes", monthFirst, "1,,12/24/2019", BornField, day(2019, 12, 24)},
      {"milliseconds", monthFirst, "1,,,07:08:09.250", StartField, ms(7, 8) + 9250},
      {"quarter past twelve AM is 0:15", clock12, "1,,,12:15 AM", StartField, ms(0, 15)},
      {"one o'clock pm in small letters is 13:00", clock12, "1,,,1:00 pm", StartField,
       ms(13, 0)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EmptyEntries();
    ASSERT_EQ(ImportAll(c.Text, c.Formats), 1);
    EXPECT_EQ(Stored(c.Field), c.Stored);
  }
}

TEST_F(TsDelimitedText, AHeaderLineNamesTheColumns) {
  struct TCase {
    const char* Name;
    std::string Text;
    std::int32_t Records;
    std::string Exported;
  };
  // A value under an empty name is dropped but keeps its place: in 2,skip,"Bo" the third value
  // still goes to Name. The header line is not counted as a record.
  const std::vector<TCase> cases = {
      {"any letter case, any order", "name,NR\r\n\"Al\",1\r\n", 1, Row("1", "\"Al\"")},
      {"a column without a name is skipped", "Nr,,Name\r\n2,skip,\"Bo\"\r\n", 1,
       Row("2", "\"Bo\"")},
      {"only a header", "Nr,Name\r\n", 0, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EmptyEntries();
    EXPECT_EQ(Import(c.Text, {}, {}, true), c.Records);
    EXPECT_EQ(Export(), c.Exported);
  }
}

TEST_F(TsDelimitedText, EmptyEntriesSkipColumnsAndShortRowsKeepDefaults) {
  TColumns columns = AllColumns(3);
  // A null entry holds the place of a column without storing it; without the entry, "not taken"
  // would be read as the date for Born.
  columns[1] = nullptr;
  EXPECT_EQ(Import("1,\"not taken\",01.01.2001\r\n2\r\n", {}, columns), 2);
  EXPECT_EQ(Export(), "1,,01.01.2001,,,,,,\r\n" + Row("2", ""));
}

TEST_F(TsDelimitedText, ExportWritesTheRecordsTheCursorShows) {
  ImportAll("1,\"a\"\r\n2,\"b\"\r\n3,\"c\"\r\n");
  std::int32_t handle = 0;
  Cursor->AddFilter("Nr <> 2", nullptr, false, {}, false, false, false, false, handle);
  Cursor->ActivateFilter(handle);
  EXPECT_EQ(Export(), Row("1", "\"a\"") + Row("3", "\"c\""));
  EXPECT_EQ(LastExported, 2);
}

TEST_F(TsDelimitedText, ExportWritesHeadersAndNothingForAnEmptyTable) {
  EXPECT_EQ(Export(), "");
  EXPECT_EQ(LastExported, 0);
  EXPECT_EQ(Export({';'}, true), "Nr;Name;Born;Start;Stamp;Fee;Amount;Paid;Note\r\n");
  EXPECT_EQ(LastExported, 0);
}

// Columns is the length of the list passed, 0 for none. An empty Message is not compared. Line and
// Column count from 1, and 0 in both marks an error not tied to a place in the text.
struct TImportRefusal {
  const char* Name;
  std::string Text;
  std::size_t Columns;
  char Delimiter;
  std::uint16_t Code;
  std::string Message;
  std::int32_t Line;
  std::int32_t Column;
  std::int32_t RecordsKept;
};

TEST_F(TsDelimitedText, BadTextIsRefusedWithItsCodeLineAndColumn) {
  // In 2,b,,,,,,,,extra the b is at column 3, eight commas fill 4 to 11 and the tenth value starts
  // at 12. In the case with line feeds alone, the a, the line feed and the 2 form one value, so b
  // is a third value for two columns and sits at 7. The zero byte needs the string constructor
  // with a length, as a plain literal would end there.
  const std::vector<TImportRefusal> cases = {
      {"no column list and no header", "1\r\n", 0, ',', VERSO_IMPORTERROR,
       "No fields specified in import data", 1, 1, 0},
      {"more values than columns", "1,a\r\n2,b,,,,,,,,extra\r\n", FieldTotal, ',',
       VERSO_IMPORTERROR, "Invalid number of fields in import data", 2, 12, 1},
      {"CR without LF", "1,a\rb\r\n", FieldTotal, ',', VERSO_IMPORTERROR,
       "Expected \n but instead found b in import data", 1, 5, 0},
      {"CR at the end of the text", "1,a\r", FieldTotal, ',', VERSO_IMPORTERROR,
       "Missing \n in import data", 1, 5, 0},
      {"unterminated quote", "1,\"abc\r\n", FieldTotal, ',', VERSO_IMPORTERROR,
       "Expected \" but instead found \"abc in import data", 1, 3, 0},
      {"not an integer", "1a,b\r\n", FieldTotal, ',', VERSO_IMPORTERROR,
       "Invalid expression 1a found  in import data", 1, 1, 0},
      {"no such date", "1,a\r\n2,b,31.02.1990\r\n", FieldTotal, ',', VERSO_IMPORTERROR,
       "Invalid expression 31.02.1990 found  in import data", 2, 5, 1},
      {"not a boolean", "1,,,,,,,maybe\r\n", FieldTotal, ',', VERSO_IMPORTERROR,
       "Invalid expression maybe found  in import data", 1, 9, 0},
      {"line feeds alone do not end a line", "1,a\n2,b\n", 2, ',', VERSO_IMPORTERROR,
       "Invalid number of fields in import data", 1, 7, 0},
      {"a zero byte inside the file", std::string("1,a\r\n\0\r\n2,b\r\n", 12), FieldTotal, ',',
       VERSO_IMPORTERROR, "Invalid expression  found  in import data", 2, 1, 1},
      {"a quote as delimiter", "1\r\n", FieldTotal, '"', VERSO_IMPORTERROR,
       "Invalid delimiter for import data", 0, 0, 0},
      {"a duplicate key", "1,a\r\n1,b\r\n", FieldTotal, ',', VERSO_KEYVIOL, "", 0, 0, 1},
  };
  for (const TImportRefusal& c : cases) {
    SCOPED_TRACE(c.Name);
    EmptyEntries();
    TFormats formats;
    formats.Delimiter = c.Delimiter;
    try {
      Import(c.Text, formats, AllColumns(c.Columns));
      ADD_FAILURE() << "accepted";
    } catch (const EVersoEngineError& E) {
      EXPECT_EQ(E.ErrorCode(), c.Code);
      if (!c.Message.empty()) {
        EXPECT_EQ(E.ErrorMessage(), c.Message);
      }
      EXPECT_EQ(E.ErrorLine(), c.Line);
      EXPECT_EQ(E.ErrorColumn(), c.Column);
      EXPECT_EQ(E.ErrorTableName(), "Entries");
    }
    // A refused import is not undone: rows before the bad one stay, such as the first 1 in the
    // duplicate case.
    EXPECT_EQ(Cursor->RecordCount(), c.RecordsKept);
  }
}

TEST_F(TsDelimitedText, AMissingFileIsTheFileLayersError) {
  const TColumns columns = AllColumns();
  // Calls ImportTable directly because the Import helper would first create the file.
  EXPECT_EQ(ErrorCodeOf([&] {
              Cursor->ImportTable(Folder.File("none.txt"), ',', FieldTotal, columns, "", "", '.',
                                  false, false);
            }),
            VERSO_OSENOENT);
}

TEST_F(TsDelimitedText, HeaderRefusals) {
  EXPECT_EQ(ErrorCodeOf([&] { Import("Nr,Nope\r\n1,2\r\n", {}, {}, true); }), VERSO_OUTOFRANGE);
  try {
    // The first line is the header even when it is empty; it names no column, and the 1 below is
    // not taken for one.
    Import("\r\n1\r\n", {}, {}, true);
    ADD_FAILURE() << "accepted";
  } catch (const EVersoEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), VERSO_IMPORTERROR);
    EXPECT_EQ(E.ErrorMessage(), "No fields specified in import data");
  }
  EXPECT_EQ(Cursor->RecordCount(), 0);
}

// The caller's list has 1024 entries; neither a longer list nor a header
// with more columns may reach past them.
TEST_F(TsDelimitedText, ColumnListsBeyond1024EntriesAreRefused) {
  std::string header = "Nr";
  // Starts at 1 because the header already holds one name. Naming Nr repeatedly is accepted, and
  // the single value 5 fills just the first column.
  for (int i = 1; i < MaxTextColumns; ++i) header += ",Nr";
  EXPECT_EQ(Import(header + "\r\n5\r\n", {}, {}, true), 1);

  EmptyEntries();
  try {
    Import(header + ",Name\r\n6\r\n", {}, {}, true);
    ADD_FAILURE() << "accepted";
  } catch (const EVersoEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), VERSO_IMPORTERROR);
    EXPECT_EQ(E.ErrorMessage(), "Too many fields specified in import data");
    EXPECT_EQ(E.ErrorLine(), 1);
    // The header has 2 + 1023 * 3 = 3071 characters, the added comma is character 3072 and Name
    // begins at 3073, which is size() + 2.
    EXPECT_EQ(E.ErrorColumn(), static_cast<std::int32_t>(header.size()) + 2);
  }

  const TColumns tooMany(MaxTextColumns + 1, Cursor->FieldDefinition(NrField));
  EXPECT_EQ(ErrorCodeOf([&] { Import("1\r\n", {}, tooMany); }), VERSO_IMPORTERROR);
  EXPECT_EQ(Cursor->RecordCount(), 0);
  const TColumns two = AllColumns(2);
  EXPECT_EQ(ErrorCodeOf([&] {
              Cursor->ImportTable(TextFile(), ',', 3, two, "", "", '.', false, false);
            }),
            VERSO_IMPORTERROR);
  // Known content shows that a refused export leaves an existing file as it was.
  WriteTestFile(TextFile(), "untouched");
  EXPECT_EQ(ErrorCodeOf([&] {
              Cursor->ExportTable(TextFile(), ',', MaxTextColumns + 1, tooMany, "", "", '.',
                                  false, false);
            }),
            VERSO_EXPORTERROR);
  EXPECT_EQ(ReadTestFile(TextFile()), "untouched");
}

TEST_F(TsDelimitedText, ExportRefusals) {
  ImportAll("1,a,01.01.2001\r\n");
  try {
    Cursor->ExportTable(TextFile(), ',', 0, {}, "", "", '.', false, false);
    ADD_FAILURE() << "accepted";
  } catch (const EVersoEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), VERSO_EXPORTERROR);
    EXPECT_EQ(E.ErrorMessage(), "No fields specified for export data");
  }
  // A stored day number that is no date.
  std::vector<std::uint8_t> record(Cursor->RecordSize());
  Cursor->SetToFirst();
  ASSERT_EQ(Cursor->GetCurrentRecord(record.data(), true), 0);
  // Day number 0 is stored as a value, not as a blank, so export has to turn it into text and
  // fails, naming the field.
  std::uint8_t noDay[4] = {};
  Cursor->PutField(BornField, record.data(), noDay);
  Cursor->ModifyRecord(record.data(), true, true, false);
  try {
    Export();
    ADD_FAILURE() << "accepted";
  } catch (const EVersoEngineError& E) {
    EXPECT_EQ(E.ErrorCode(), VERSO_EXPORTERROR);
    EXPECT_EQ(E.ErrorFieldName(), "Born");
  }
}

// Lines of about 20 bytes: the file spans two read windows.
std::string ManyLines(std::int32_t Count, std::int32_t BadLine = 0) {
  std::string text;
  // Numbering starts at 1, so the default BadLine of 0 matches no line. A bad line loses its
  // number but keeps its name.
  for (std::int32_t nr = 1; nr <= Count; ++nr)
    text += (nr == BadLine ? std::string("bad") : std::to_string(nr)) + ",\"Runner " +
            std::to_string(nr) + "\"\r\n";
  return text;
}

// 4000 lines come to 77786 bytes: 9 of 14, 90 of 16, 900 of 18 and 3001 of 20. That is more than
// one window of 65536 and less than two.
constexpr std::int32_t ManyCount = 4000;

TEST_F(TsDelimitedText, FilesLargerThanTheReadWindowImportWhole) {
  const std::string text = ManyLines(ManyCount);
  ASSERT_GT(text.size(), 65536u);
  EXPECT_EQ(ImportAll(text), ManyCount);
  EXPECT_EQ(Cursor->RecordCount(), ManyCount);
  const std::string exported = Export();
  EXPECT_EQ(LastExported, ManyCount);
  EXPECT_EQ(std::count(exported.begin(), exported.end(), '\n'), ManyCount);
  EXPECT_NE(exported.find(Row("3999", "\"Runner 3999\"")), std::string::npos);
}

// Lines count from the start of the file, not from the start of the
// window in which the error was found.
TEST_F(TsDelimitedText, ErrorsBehindTheFirstWindowCarryTheirLineInTheFile) {
  try {
    // The 3899 lines before the bad one take 75766 bytes, so it begins behind the first 65536.
    ImportAll(ManyLines(ManyCount, 3900));
    ADD_FAILURE() << "accepted";
  } catch (const EVersoEngineError& E) {
    EXPECT_EQ(E.ErrorMessage(), "Invalid expression bad found  in import data");
    EXPECT_EQ(E.ErrorLine(), 3900);
    EXPECT_EQ(E.ErrorColumn(), 1);
  }
  EXPECT_EQ(Cursor->RecordCount(), 3899);
}

// The read window ends just before, inside and just after the second
// line's CR LF: the line is taken whole from the next window every time.
TEST_F(TsDelimitedText, ALineEndAtTheWindowsEdgeIsFoundInEitherWindow) {
  constexpr std::size_t window = 65536;
  // crAt is the zero-based position of the CR. At window - 2 the pair fills the window's last two
  // bytes; at window - 1 the CR is its last byte and the LF lies behind it; at window both lie
  // behind it.
  for (const std::size_t crAt : {window - 3, window - 2, window - 1, window}) {
    SCOPED_TRACE(crAt);
    EmptyEntries();
    const std::string first = "1,a\r\n2,";
    // The run of x brings the CR to crAt, after the 7 bytes of first. The third row shows that
    // reading goes on at the right place.
    const std::string text = first + std::string(crAt - first.size(), 'x') + "\r\n3,c";
    ASSERT_EQ(text[crAt], '\r');
    EXPECT_EQ(ImportAll(text), 3);
  }
}

TEST_F(TsDelimitedText, ALineLongerThanTheReadWindowIsRefused) {
  const std::string text = "1,\"a\"\r\n2," + std::string(70000, 'x') + "\r\n";
  EXPECT_EQ(ErrorCodeOf([&] { ImportAll(text); }), VERSO_IMPORTERROR);
  EXPECT_EQ(Cursor->RecordCount(), 1);
}

TEST_F(TsDelimitedText, ProgressGrowsBySessionStepsAndEndsAt100) {
  std::vector<std::uint16_t> reports;
  Cursor->OnProgress = [&](std::uint16_t Percent) { reports.push_back(Percent); };
  const std::int32_t step = Session->GetProgressPercent();
  const auto checkSteps = [&] {
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 100);
    for (std::size_t i = 1; i < reports.size(); ++i)
      EXPECT_GE(reports[i], reports[i - 1] + step) << i;
  };
  ImportAll(ManyLines(ManyCount));
  checkSteps();
  EXPECT_GE(reports.size(), 2u);  // one per read window
  reports.clear();
  Export();
  checkSteps();
  EXPECT_GE(reports.size(), static_cast<std::size_t>(100 / step));
  reports.clear();
  EmptyEntries();
  WriteTestFile(TextFile(), "");
  // An empty file has no lines to report on, yet the end is still reported, as the single value
  // 100.
  Cursor->ImportTable(TextFile(), ',', 2, AllColumns(2), "", "", '.', false, true);
  EXPECT_EQ(reports, std::vector<std::uint16_t>{100});
}

// An abort from the progress event ends the operation; what was appended
// stays, and the text file is free again at once.
TEST_F(TsDelimitedText, AnAbortFromTheProgressEventReleasesTheFile) {
  // Throws at the first report, which for an import comes after rows of the first window are in
  // the table, so kept lies between 0 and ManyCount.
  Cursor->OnProgress = [](std::uint16_t) { throw EAbort(); };
  EXPECT_THROW(ImportAll(ManyLines(ManyCount)), EAbort);
  const std::int32_t kept = Cursor->RecordCount();
  EXPECT_GT(kept, 0);
  EXPECT_LT(kept, ManyCount);
  TVersoEngineFile again;
  again.SetFileName(TextFile());
  // Opening exclusively tests that the aborted import has closed its own handle on the file.
  again.SetExclusive(true);
  EXPECT_NO_THROW(again.OpenFile());
  again.CloseFile();

  EXPECT_THROW(Export(), EAbort);
  // The handler must go first, or the next export would throw as well.
  Cursor->OnProgress = nullptr;
  EXPECT_NO_THROW(Export());
  EXPECT_EQ(LastExported, kept);
}

TEST(TsImportParser, SplitsALineIntoTokens) {
  using P = TVersoImportParser;
  struct TToken {
    // For a delimiter, Kind is the character itself. Column is where the token starts, counted
    // from 1 with skipped blanks included.
    int Kind;
    std::string Value;
    std::int32_t Column;
  };
  // Blanks before a token are skipped but those after plain text are kept, so ab starts at 3 and
  // keeps its blank. A doubled quote becomes one character in the value but counts as two in the
  // columns: 'x''y' covers 7 to 12. The semicolon is plain text because the delimiter is a comma.
  const char* text = "  ab ,'x''y',\"p\"\"q\",a\"\"b'' \r\n;";
  const std::vector<TToken> expected = {
      {P::TokenPlain, "ab ", 3}, {',', ",", 6},       {P::TokenSingleQuoted, "x'y", 7},
      {',', ",", 13},            {P::TokenDoubleQuoted, "p\"q", 14}, {',', ",", 20},
      {P::TokenPlain, "a\"b' ", 21}, {P::TokenCR, "\r", 28}, {P::TokenLF, "\n", 29},
      {P::TokenPlain, ";", 1},   {P::TokenEnd, "", 2}};
  P parser(nullptr);
  parser.FFieldDelimiter = ',';
  parser.SetExpression(text);
  for (const TToken& token : expected) {
    SCOPED_TRACE(token.Value);
    EXPECT_EQ(parser.NextToken(), token.Kind);
    EXPECT_EQ(parser.TokenAsString(), token.Value);
    EXPECT_EQ(parser.GetCurColumn(), token.Column);
    // NextToken does not start a new line by itself. The caller does so after the LF, and the
    // column goes back to 1, where the semicolon is found.
    if (token.Kind == P::TokenLF) parser.IncLine();
  }
  EXPECT_EQ(parser.CurLine(), 2);
  parser.SetExpression("name,'Name'");
  parser.NextToken();
  // Both checks ignore letter case. CheckTokenString wants a quoted token, so it refuses the plain
  // name though the letters agree.
  EXPECT_TRUE(parser.CheckTokenSymbol("NAME"));
  EXPECT_FALSE(parser.CheckTokenString("NAME"));
  parser.NextToken();
  parser.NextToken();
  EXPECT_TRUE(parser.CheckTokenString("name"));
  EXPECT_TRUE(parser.CheckToken(P::TokenSingleQuoted));
}

}  // namespace

}  // namespace delimited_text_test
