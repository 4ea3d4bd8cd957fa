// Field values of record buffers on an open cursor: the defaults a new
// record starts with, the validity checks, the string rules of a field
// write, the pseudo fields, auto-increment values and record IDs with
// their wrap, the record hash and the copy of the current record.
//
// Most tests create a table and work on caller buffers without writing
// records; the copy of the current record needs records in the file, which
// the fixture writes as a data file without an index file (opening then
// rebuilds the automatic primary index).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/BcdCurrency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/expr/ExprParser.h"
#include "tablestore/expr/ExprToken.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/expr/ExprVerifier.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/TempFolder.h"

namespace cursor_fields_test {

namespace {

using TBytes = std::vector<std::uint8_t>;

// The tests fill this with positional braces, so the member order is part of the interface:
// {"Price", vdtBcd, 0, 0, 2} means length 0, subtype 0 and two decimals. Reordering the members
// would silently change such rows.
struct TFieldShape {
  std::string Name;
  std::uint8_t Type;
  std::uint16_t Length = 0;
  std::uint8_t SubType = 0;
  std::uint8_t Decimals = 0;
};

// Sets the descriptive part of a definition and nothing else. Default, limits, CharCase and
// Required are added by the test afterwards; offsets and data sizes come later from the table's
// layout step.
TVersoFieldDefinition Field(std::uint16_t Num, const TFieldShape& Shape) {
  TVersoFieldDefinition field;
  field.FieldNum = Num;
  field.FieldName = Shape.Name;
  field.DataType = Shape.Type;
  field.Length = Shape.Length;
  field.SubType = Shape.SubType;
  field.Decimals = Shape.Decimals;
  return field;
}

// Field numbers start at 1 while the vector starts at 0: Shapes[0] becomes field 1. That is why
// tests that adjust a definition by its number write fields[Num - 1].
std::vector<TVersoFieldDefinition> Fields(const std::vector<TFieldShape>& Shapes) {
  std::vector<TVersoFieldDefinition> fields;
  for (std::size_t i = 0; i < Shapes.size(); ++i)
    fields.push_back(Field(static_cast<std::uint16_t>(i + 1), Shapes[i]));
  return fields;
}

// Code 0 stands for "nothing raised", so a test can compare the expected code directly, including
// the cases that must pass.
struct TCaught {
  std::uint16_t Code = 0;
  std::string FieldName;
};

// Runs Step and turns an engine error into its code and field name. Another exception type is not
// caught here; it leaves the helper and fails the test.
TCaught EngineErrorOf(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const EVersoEngineError& error) {
    return {error.ErrorCode(), error.ErrorFieldName()};
  }
  return {};
}

// The counterpart of EngineErrorOf for conversion errors, which are a separate exception type and
// are identified here by their message text.
std::string ConvertErrorOf(const std::function<void()>& Step) {
  try {
    Step();
  } catch (const EConvertError& error) {
    return error.Message();
  }
  return "no error";
}

// The stored form of a timestamp, as a double. It serves both for exact expected values and,
// passed as a function, as the form that StampBetween applies to its bounds.
double StampOf(TDateTime Value) { return TimeStampToMSecs(DateTimeToTimeStamp(Value)); }

// Goes through the engine's own conversion, so the expected value has the form in which a date
// field is stored as a 32-bit integer.
std::int32_t DayOf(int Year, int Month, int Day) {
  return EngineDateFromDateTime(EncodeDate(Year, Month, Day));
}

std::int32_t MSecsOf(int Hour, int Min, int Sec = 0) {
  return EngineTimeFromDateTime(EncodeTime(Hour, Min, Sec, 0));
}

// These byte helpers build what PutField takes as its value: a bare pointer without a length. The
// bytes are in little-endian order, so -7 gives F9 FF FF FF whatever the byte order of the host.
TBytes Int32Bytes(std::int32_t Value) {
  TBytes bytes(4);
  PutInt32LE(bytes.data(), Value);
  return bytes;
}

TBytes Int16Bytes(std::int16_t Value) {
  TBytes bytes(2);
  PutInt16LE(bytes.data(), Value);
  return bytes;
}

TBytes Int64Bytes(std::int64_t Value) {
  TBytes bytes(8);
  PutInt64LE(bytes.data(), Value);
  return bytes;
}

TBytes DoubleBytes(double Value) {
  TBytes bytes(8);
  PutDoubleLE(bytes.data(), Value);
  return bytes;
}

// The zero byte at the end is required because the field write gets no length with the pointer.
// "abc" gives four bytes, and the empty text still gives one, so data() points at a readable
// terminator.
TBytes TextBytes(const std::string& Text) {
  TBytes bytes(Text.begin(), Text.end());
  bytes.push_back(0);
  return bytes;
}

// Currency is an integer scaled by 10000: 99900 is 9.99 and 123500 is 12.35. Decimals must match
// the field's decimals for a byte comparison to hold.
TBytes BcdBytes(std::int64_t Currency, std::uint8_t Decimals) {
  TBcd bcd;
  // A fatal ASSERT is not possible in a function that returns a value, so a failed conversion is
  // reported here and the helper carries on.
  EXPECT_TRUE(CurrencyToBcd(Decimals, bcd, Currency));
  TBytes bytes(vBcdSize);
  WriteBcd(bytes.data(), bcd);
  return bytes;
}

class TsCursorFields : public ::testing::Test {
protected:
  // Builds the chain that every cursor depends on: the engine, a session started on it, and a
  // database of that session over the temporary folder. Db must be set before a cursor is
  // constructed.
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    Db = Session->OpenDatabase("", Folder.Path(), false);
  }

  // An exclusive cursor, open on a new table of these fields.
  TVersoCursor& Open(const std::vector<TVersoFieldDefinition>& TableFields,
                     TVersoTableProperties Properties = {}) {
    // Assigning a new cursor destroys the one a previous call left behind. References returned
    // earlier by this helper are invalid from then on.
    Cursor = std::make_unique<TVersoCursor>(Db);
    Cursor->SetTableName("Felder");
    Cursor->Exclusive = true;
    // The final true leaves the cursor open on the new table. With false, as in the expression
    // field test, the caller has to call OpenCursor itself.
    CreateTable(*Cursor, Properties, false, TableFields, 0, TVersoIndexSlots(VersoIndexSlotCount),
                true);
    return *Cursor;
  }

  // An exclusive cursor on a table whose records are written straight into
  // its data file: Fill puts the field values of record n (from 1).
  TVersoCursor& OpenWithRecords(std::vector<TVersoFieldDefinition> TableFields, std::int32_t Count,
                                const std::function<void(std::int32_t, std::uint8_t*)>& Fill) {
    // Must come first: the record length, the encoded definitions and the record hash below all
    // work from the layout assigned here. TableFields is a copy, so the caller's definitions keep
    // their old state.
    AssignFieldLayout(TableFields);
    const std::int32_t length = RecordLength(TableFields);
    TVersoDataHeader header = NewDataHeader(GetVersoEngineManager().SignatureDigest());
    header.UpdateStamp = 1;
    header.IsDirty = false;
    header.RecordLength = static_cast<std::uint16_t>(length);
    header.FieldCount = static_cast<std::uint16_t>(TableFields.size());
    header.BlobBlockSize = 512;
    header.IndexPageSize = 4096;
    // One past the last record, as the records are numbered from 1 without gaps: two records give
    // 3.
    header.NextEndingRecord = Count + 1;
    header.RecordCount = Count;
    // Each record n gets the ID n below, so the highest ID handed out equals the count.
    header.LastRecordID = Count;
    // The file is assembled in memory: zeroed room for the header, then one definition per field,
    // then the records. The header is encoded into its reserved room at the end.
    TBytes data(VersoFileHeaderSize);
    TBytes definition(VersoFieldDefinitionSize);
    for (const TVersoFieldDefinition& field : TableFields) {
      EncodeFieldDefinition(field, definition.data());
      data.insert(data.end(), definition.begin(), definition.end());
    }
    for (std::int32_t n = 1; n <= Count; ++n) {
      // Starts from zeros, so a field that Fill does not touch is null with empty value bytes, and
      // short texts are already terminated.
      TBytes record(static_cast<std::size_t>(length), 0);
      PutRecordNumber(record.data(), n);
      PutRecordID(record.data(), n);
      Fill(n, record.data());
      // The hash is taken over the field bytes, so it has to follow Fill. Computed earlier, it
      // would describe an empty record.
      PutRecordHash(record.data(), CalculateRecordHash(record.data(), length, TableFields, false));
      data.insert(data.end(), record.begin(), record.end());
    }
    // Overwrites the zeroed bytes at the front of data. The vector has grown since they were
    // reserved, so the pointer is fetched anew here.
    EncodeDataHeader(header, data.data());
    // The file's base name has to agree with the table name given to the cursor below.
    std::ofstream out(Folder.File("Felder.dat"), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
    // Closing writes out the buffered bytes. The cursor opens the same file a few lines later and
    // must find it complete.
    out.close();
    Cursor = std::make_unique<TVersoCursor>(Db);
    Cursor->SetTableName("Felder");
    Cursor->Exclusive = true;
    Cursor->OpenCursor();
    return *Cursor;
  }

  // Zeros mean that every field is null, because a null flag of 0 marks a missing value. The size
  // is taken from the cursor, so a table must be open.
  TBytes NewRecord() const { return TBytes(Cursor->RecordSize(), 0); }

  // A field occupies one null flag byte at its offset, followed by its value. The returned pointer
  // skips the flag.
  const std::uint8_t* ValueOf(const TBytes& Record, std::uint16_t FieldNum) const {
    return Record.data() + Cursor->FieldDefinition(FieldNum)->Offset + 1;
  }

  // The flag works the opposite way to its name in this helper: 0 is null, any other byte means a
  // value is present.
  bool IsNull(const TBytes& Record, std::uint16_t FieldNum) const {
    return Record[Cursor->FieldDefinition(FieldNum)->Offset] == 0;
  }

  // Reads up to the first zero byte, so it suits string fields, whose stored value includes a
  // terminator.
  std::string TextOf(const TBytes& Record, std::uint16_t FieldNum) const {
    return reinterpret_cast<const char*>(ValueOf(Record, FieldNum));
  }

  // The declaration order matters because members are destroyed in reverse: the cursor goes first,
  // then the engine, and the folder with the table files last. Session and Db are plain pointers
  // that the fixture does not free.
  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Db = nullptr;
  std::unique_ptr<TVersoCursor> Cursor;
};

// --- New records ---------------------------------------------------------------------------------

struct TDefaultCase {
  // The shape and the default text define a field of the test table. Case i becomes field i + 1,
  // so the position in the list determines which stored value Check receives.
  TFieldShape Shape;
  std::string Default;
  // Checks the stored value; Before and After bracket the call.
  std::function<void(const std::uint8_t* Value, bool IsNull, TDateTime Before, TDateTime After)>
      Check;
};

// Compares just the length of Expected. For "Hallo" that is six bytes, text and terminator, which
// is enough to show that trailing blanks are gone; bytes behind the terminator are not looked at.
void ExpectStored(const std::uint8_t* Value, const TBytes& Expected) {
  EXPECT_EQ(TBytes(Value, Value + Expected.size()), Expected);
}

// The expected bytes are captured by value, because the check runs long after the temporary passed
// in has been destroyed.
std::function<void(const std::uint8_t*, bool, TDateTime, TDateTime)> Stored(TBytes Expected) {
  return [Expected](const std::uint8_t* Value, bool IsNull, TDateTime, TDateTime) {
    EXPECT_FALSE(IsNull);
    ExpectStored(Value, Expected);
  };
}

// Looks at four value bytes, which matches the length of 4 of the two raw fields that use it.
// Since the record is prefilled with 0xAB, zeros here prove that InitRecord cleared the value.
std::function<void(const std::uint8_t*, bool, TDateTime, TDateTime)> StaysNull() {
  return [](const std::uint8_t* Value, bool IsNull, TDateTime, TDateTime) {
    EXPECT_TRUE(IsNull);
    EXPECT_EQ(TBytes(Value, Value + 4), TBytes(4, 0));
  };
}

// A timestamp between Low and High (as stored forms).
std::function<void(const std::uint8_t*, bool, TDateTime, TDateTime)> StampBetween(
    std::function<double(TDateTime)> Form) {
  // Both bounds are inclusive, as the clock may not advance between the calls. Form brings the
  // bounds to what the field stores, for example the date part alone for a timestamp defaulting to
  // the current date.
  return [Form](const std::uint8_t* Value, bool IsNull, TDateTime Before, TDateTime After) {
    EXPECT_FALSE(IsNull);
    EXPECT_GE(GetDoubleLE(Value), Form(Before));
    EXPECT_LE(GetDoubleLE(Value), Form(After));
  };
}

// The same bracket for dates and times, which are stored as 32-bit integers instead of doubles.
std::function<void(const std::uint8_t*, bool, TDateTime, TDateTime)> Int32Between(
    std::function<std::int32_t(TDateTime)> Form) {
  return [Form](const std::uint8_t* Value, bool IsNull, TDateTime Before, TDateTime After) {
    EXPECT_FALSE(IsNull);
    EXPECT_GE(GetInt32LE(Value), Form(Before));
    EXPECT_LE(GetInt32LE(Value), Form(After));
  };
}

// One table holds a field for every case, so a single InitRecord call is checked across the types,
// including that neighbouring fields do not overwrite each other.
TEST_F(TsCursorFields, ANewRecordTakesTheDefaultOfEveryType) {
  // The rows show some rules beside plain conversion. Trailing blanks are dropped, the names of
  // current values match in any case, a timestamp accepts a time or a date alone, and 12.34567 in
  // a field with two decimals is rounded to 12.35, scaled as 123500. A default for the two byte
  // types has no effect.
  const std::vector<TDefaultCase> cases = {
      {{"Text", vdtString, 10}, "Hallo   ", Stored(TextBytes("Hallo"))},
      {{"Upper", vdtString, 10}, "abc", Stored(TextBytes("ABC"))},
      {{"Guid", vdtString, 38},
       "current_guid",
       [](const std::uint8_t* Value, bool IsNull, TDateTime, TDateTime) {
         EXPECT_FALSE(IsNull);
         const std::string text = reinterpret_cast<const char*>(Value);
         ASSERT_EQ(text.size(), 38u);
         EXPECT_EQ(text.front(), '{');
         EXPECT_EQ(text.back(), '}');
       }},
      {{"Day", vdtDate}, "2024-02-29", Stored(Int32Bytes(DayOf(2024, 2, 29)))},
      {{"Today", vdtDate}, "Current_Date", Int32Between([](TDateTime T) {
         return EngineDateFromDateTime(T);
       })},
      {{"At", vdtTime}, "13:45:10", Stored(Int32Bytes(MSecsOf(13, 45, 10)))},
      {{"AtPM", vdtTime}, "1:05 PM", Stored(Int32Bytes(MSecsOf(13, 5)))},
      {{"Clock", vdtTime}, "current_time", Int32Between([](TDateTime T) {
         return EngineTimeFromDateTime(T);
       })},
      {{"Stamp", vdtTimestamp},
       "2024-02-29 13:45",
       Stored(DoubleBytes(StampOf(EncodeDateTime(2024, 2, 29, 13, 45, 0, 0))))},
      {{"StampTime", vdtTimestamp},
       "12:30",
       Stored(DoubleBytes(StampOf(EncodeTime(12, 30, 0, 0))))},
      {{"StampDay", vdtTimestamp},
       "2024-02-29",
       Stored(DoubleBytes(StampOf(EncodeDate(2024, 2, 29))))},
      {{"StampNow", vdtTimestamp}, "current_timestamp", StampBetween(StampOf)},
      {{"StampToday", vdtTimestamp}, "CURRENT_DATE", StampBetween([](TDateTime T) {
         return StampOf(DateOf(T));
       })},
      {{"StampClock", vdtTimestamp}, "Current_Time", StampBetween([](TDateTime T) {
         return StampOf(TimeOf(T));
       })},
      {{"Yes", vdtBoolean}, "true", Stored(TBytes{1, 0})},
      {{"No", vdtBoolean}, "FALSE", Stored(TBytes{0, 0})},
      {{"Small", vdtSmallInt}, "-123", Stored(Int16Bytes(-123))},
      {{"Int", vdtInteger}, "2147483647", Stored(Int32Bytes(2147483647))},
      {{"Word", vdtWord}, "65535", Stored(TBytes{0xFF, 0xFF})},
      {{"Large", vdtLargeInt}, "-9000000000", Stored(Int64Bytes(-9000000000LL))},
      {{"Float", vdtFloat}, "3.25", Stored(DoubleBytes(3.25))},
      {{"Price", vdtBcd, 0, 0, 2}, "12.34567", Stored(BcdBytes(123500, 2))},
      {{"Raw", vdtBytes, 4}, "abc", StaysNull()},
      {{"VarRaw", vdtVarBytes, 4}, "abc", StaysNull()},
  };
  std::vector<TVersoFieldDefinition> fields;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    fields.push_back(Field(static_cast<std::uint16_t>(i + 1), cases[i].Shape));
    fields.back().Default = cases[i].Default;
  }
  // Index 1 is the case named "Upper"; inserting a case before it would move the conversion to the
  // wrong field. It is set before Open so that the table is created with it.
  fields[1].CharCase = 2;  // upper case
  TVersoCursor& cursor = Open(fields);
  ASSERT_TRUE(cursor.HasDefaultValues());
  TBytes record = NewRecord();
  // Non-zero filler makes a byte that InitRecord forgets visible, both in the prefix and in the
  // values expected to stay null.
  std::fill(record.begin(), record.end(), 0xAB);
  // Taken directly around the call to keep the range for the current date and time values narrow.
  const TDateTime before = Now();
  cursor.InitRecord(record.data());
  const TDateTime after = Now();
  EXPECT_EQ(TBytes(record.begin(), record.begin() + VersoRecordPrefixSize),
            TBytes(VersoRecordPrefixSize, 0));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Shape.Name);
    const auto num = static_cast<std::uint16_t>(i + 1);
    cases[i].Check(ValueOf(record, num), IsNull(record, num), before, after);
  }
}

// With no default to apply, InitRecord and ClearRecord must give the same result. The buffer is
// refilled between them so that the second call cannot pass on the zeros left by the first.
TEST_F(TsCursorFields, ANewRecordWithoutDefaultsIsAllZero) {
  TVersoCursor& cursor = Open(Fields({{"Nr", vdtInteger}, {"Name", vdtString, 20}}));
  EXPECT_FALSE(cursor.HasDefaultValues());
  TBytes record(cursor.RecordSize(), 0x5A);
  cursor.InitRecord(record.data());
  EXPECT_EQ(record, TBytes(cursor.RecordSize(), 0));
  std::fill(record.begin(), record.end(), 0x5A);
  cursor.ClearRecord(record.data());
  EXPECT_EQ(record, TBytes(cursor.RecordSize(), 0));
}

// Covers texts that are malformed and texts that are out of range: 70000 does not fit a small
// integer, and -1 does not fit the unsigned word type. The message must quote the text unchanged.
TEST_F(TsCursorFields, ADefaultTextThatDoesNotConvertRaisesTheConvertersError) {
  struct TCase {
    TFieldShape Shape;
    std::string Good;
    std::string Bad;
    std::string Message;
  };
  // Good is a text that table creation accepts for the type; Bad is put in its place after the
  // table is open.
  const std::vector<TCase> cases = {
      {{"Day", vdtDate}, "2024-01-01", "2024-13-01", "'2024-13-01' is not a valid date"},
      {{"At", vdtTime}, "12:00", "25:61", "'25:61' is not a valid time"},
      {{"Stamp", vdtTimestamp},
       "2024-01-01 12:00",
       "morgen 12:00",
       "'morgen 12:00' is not a valid date and time"},
      {{"Flag", vdtBoolean}, "TRUE", "ja", "'ja' is not a valid boolean"},
      {{"Int", vdtInteger}, "1", "12a", "'12a' is not a valid integer value"},
      {{"Small", vdtSmallInt}, "1", "70000", "'70000' is not a valid integer value"},
      {{"Word", vdtWord}, "1", "-1", "'-1' is not a valid integer value"},
      {{"Large", vdtLargeInt}, "1", "1e3", "'1e3' is not a valid integer value"},
      {{"Float", vdtFloat}, "1.5", "1,5", "'1,5' is not a valid floating point value"},
  };
  std::vector<TVersoFieldDefinition> fields;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    fields.push_back(Field(static_cast<std::uint16_t>(i + 1), cases[i].Shape));
    fields.back().Default = cases[i].Good;
  }
  TVersoCursor& cursor = Open(fields);
  TBytes record = NewRecord();
  // Checks that the good texts convert, so that an error in the loop can be put down to the one
  // text changed there.
  EXPECT_EQ(ConvertErrorOf([&] { cursor.InitRecord(record.data()); }), "no error");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].Shape.Name);
    // Creation refuses such texts; a damaged definition can still carry one.
    TVersoFieldDefinition& field =
        *cursor.TableManager()->GetFieldDefinitionByPos(static_cast<std::int32_t>(i + 1));
    // The definition is changed in the table manager's list, which is where InitRecord reads the
    // default from.
    field.Default = cases[i].Bad;
    EXPECT_EQ(ConvertErrorOf([&] { cursor.InitRecord(record.data()); }), cases[i].Message);
    // Restores the good text before the next case. Otherwise this field would still fail and its
    // message would come up in place of the one expected for the later field.
    field.Default = cases[i].Good;
  }
}

// --- Validity ------------------------------------------------------------------------------------

class TsCursorFieldsValidity : public TsCursorFields {
protected:
  // Field numbers in the exact order of the list in OpenChecked, from Name = 1 to Wrd = 14. A
  // field added to one must be added at the same place in the other.
  enum : std::uint16_t {
    Name = 1,
    Nr,
    Flag,
    Off,
    Day,
    At,
    Stamp,
    Small,
    Big,
    Price,
    Ratio,
    Raw,
    Opt,
    Wrd
  };

  // Creates a table in which each field carries the limits for its type. Limits are given as text,
  // in the same notation as defaults, and must be set before the table is created.
  void OpenChecked() {
    auto fields = Fields({{"Name", vdtString, 10},
                          {"Nr", vdtInteger},
                          {"Flag", vdtBoolean},
                          {"Off", vdtBoolean},
                          {"Day", vdtDate},
                          {"At", vdtTime},
                          {"Stamp", vdtTimestamp},
                          {"Small", vdtSmallInt},
                          {"Big", vdtLargeInt},
                          {"Price", vdtBcd, 0, 0, 2},
                          {"Ratio", vdtFloat},
                          {"Raw", vdtBytes, 4},
                          {"Opt", vdtString, 5},
                          {"Wrd", vdtWord}});
    // An empty text means no limit on that side. Small has no minimum and so accepts -32768, and
    // Wrd has no maximum and accepts 65535.
    auto limit = [&](std::uint16_t Num, const std::string& Min, const std::string& Max) {
      fields[Num - 1u].Minimum = Min;
      fields[Num - 1u].Maximum = Max;
    };
    // The one required field. The others may be null as far as this check goes, which lets the
    // cases separate a missing value from a failed limit.
    fields[Name - 1].Required = true;
    limit(Name, "B", "M");
    limit(Nr, "1", "100");
    // For booleans FALSE sorts below TRUE: a minimum of TRUE rejects false, and on the next line a
    // maximum of FALSE rejects true.
    limit(Flag, "TRUE", "");
    limit(Off, "", "FALSE");
    limit(Day, "2024-01-01", "2024-12-31");
    limit(At, "08:00", "18:00");
    limit(Stamp, "2024-01-01 00:00", "");
    limit(Small, "", "10");
    limit(Big, "-5000000000", "");
    limit(Price, "", "9.99");
    limit(Ratio, "0.5", "");
    // With the minimum above the maximum, no value could satisfy both. A comparison of this field
    // would therefore fail in every case of the test.
    limit(Raw, "zzz", "aaa");  // never compared
    // Not required, yet null fails: a null string is compared as the empty text, which sorts
    // before "C".
    limit(Opt, "C", "");
    limit(Wrd, "5", "");
    Open(fields);
  }

  // A record that passes every check.
  TBytes ValidRecord() {
    // The base for every case. Because each value lies within its limits, a test can change one
    // field and attribute the resulting error to it. OpenChecked must have run, as the writes use
    // the cursor's layout.
    TBytes record = NewRecord();
    Put(record, Name, TextBytes("Karl"));
    Put(record, Nr, Int32Bytes(50));
    Put(record, Flag, TBytes{1, 0});
    Put(record, Off, TBytes{0, 0});
    Put(record, Day, Int32Bytes(DayOf(2024, 6, 1)));
    Put(record, At, Int32Bytes(MSecsOf(12, 0)));
    Put(record, Stamp, DoubleBytes(StampOf(EncodeDate(2024, 6, 1))));
    Put(record, Small, Int16Bytes(5));
    Put(record, Big, Int64Bytes(0));
    Put(record, Price, BcdBytes(50000, 2));
    Put(record, Ratio, DoubleBytes(1.0));
    Put(record, Raw, TBytes{'m', 'm', 'm', 0});
    // Opt has to be filled even though it is not required, since leaving it null would violate its
    // minimum.
    Put(record, Opt, TextBytes("D"));
    Put(record, Wrd, TBytes{6, 0});
    return record;
  }

  // Value must hold at least as many bytes as the field type reads. For a null value, tests call
  // PutField with nullptr directly, because data() of an empty vector is no reliable null pointer.
  void Put(TBytes& Record, std::uint16_t FieldNum, const TBytes& Value) {
    Cursor->PutField(FieldNum, Record.data(), Value.data());
  }
};

TEST_F(TsCursorFieldsValidity, RequiredMinimumAndMaximumOfEveryType) {
  // With Null set, Value is unused and the field is written as null. Code 0 marks a case that must
  // pass.
  struct TCase {
    std::uint16_t FieldNum;
    bool Null;
    TBytes Value;
    std::uint16_t Code;
  };
  // Many rows sit right at a limit to pin it as inclusive: "M" passes for a maximum of "M" and
  // 2024-12-31 passes, while 18:00:01 fails for 18:00 and -5000000001 fails for -5000000000. Raw
  // passes with the lowest and the highest bytes.
  const std::vector<TCase> cases = {
      {Name, true, {}, VERSO_REQDERR},
      {Name, false, TextBytes("Anna"), VERSO_MINVALERR},
      {Name, false, TextBytes("Zora"), VERSO_MAXVALERR},
      {Name, false, TextBytes("M"), 0},
      {Nr, false, Int32Bytes(0), VERSO_MINVALERR},
      {Nr, false, Int32Bytes(101), VERSO_MAXVALERR},
      {Nr, true, {}, 0},  // a null number is not compared
      {Flag, false, TBytes{0, 0}, VERSO_MINVALERR},
      {Off, false, TBytes{1, 0}, VERSO_MAXVALERR},
      {Day, false, Int32Bytes(DayOf(2023, 12, 31)), VERSO_MINVALERR},
      {Day, false, Int32Bytes(DayOf(2025, 1, 1)), VERSO_MAXVALERR},
      {Day, false, Int32Bytes(DayOf(2024, 12, 31)), 0},
      {At, false, Int32Bytes(MSecsOf(7, 59, 59)), VERSO_MINVALERR},
      {At, false, Int32Bytes(MSecsOf(18, 0, 1)), VERSO_MAXVALERR},
      {Stamp, false, DoubleBytes(StampOf(EncodeDateTime(2023, 12, 31, 23, 59, 0, 0))),
       VERSO_MINVALERR},
      {Small, false, Int16Bytes(11), VERSO_MAXVALERR},
      {Small, false, Int16Bytes(-32768), 0},
      {Big, false, Int64Bytes(-5000000001LL), VERSO_MINVALERR},
      {Price, false, BcdBytes(100000, 2), VERSO_MAXVALERR},
      {Price, false, BcdBytes(99900, 2), 0},
      {Ratio, false, DoubleBytes(0.25), VERSO_MINVALERR},
      {Raw, false, TBytes{0, 0, 0, 0}, 0},
      {Raw, false, TBytes{0xFF, 0xFF, 0xFF, 0xFF}, 0},
      {Opt, true, {}, VERSO_MINVALERR},  // a null string counts as the empty text
      {Opt, false, TextBytes("B"), VERSO_MINVALERR},
      {Wrd, false, TBytes{4, 0}, VERSO_MINVALERR},
      {Wrd, false, TBytes{0xFF, 0xFF}, 0},
  };
  OpenChecked();
  ASSERT_TRUE(Cursor->HasValidityChecks());
  {
    // Establishes first that the unchanged record passes. Without this, a fault in the base record
    // could make the cases below fail or match for the wrong reason.
    const TBytes valid = ValidRecord();
    EXPECT_EQ(EngineErrorOf([&] { Cursor->CheckRecordValidity(valid.data()); }).Code, 0);
  }
  for (const TCase& c : cases) {
    SCOPED_TRACE(Cursor->FieldDefinition(c.FieldNum)->FieldName);
    // A fresh record for each case keeps an earlier invalid value from being reported again.
    TBytes record = ValidRecord();
    Cursor->PutField(c.FieldNum, record.data(), c.Null ? nullptr : c.Value.data());
    const TCaught caught = EngineErrorOf([&] { Cursor->CheckRecordValidity(record.data()); });
    EXPECT_EQ(caught.Code, c.Code);
    // The field name is meaningful only when something was raised; otherwise the helper returns it
    // empty.
    if (c.Code != 0) {
      EXPECT_EQ(caught.FieldName, Cursor->FieldDefinition(c.FieldNum)->FieldName);
    }
  }
}

// Two fields are wrong at once: field 1 is null though required, and field 2 is 0 with a minimum
// of 1. The error of field 1 must win, so checking goes by field number and stops at the first
// failure.
TEST_F(TsCursorFieldsValidity, FieldsAreCheckedInTheirOrder) {
  OpenChecked();
  TBytes record = ValidRecord();
  Cursor->PutField(Name, record.data(), nullptr);
  Cursor->PutField(Nr, record.data(), Int32Bytes(0).data());
  EXPECT_EQ(EngineErrorOf([&] { Cursor->CheckRecordValidity(record.data()); }).Code, VERSO_REQDERR);
}

// --- Field write and read ------------------------------------------------------------------------

TEST_F(TsCursorFields, StringWritesCutTrimAndConvertCase) {
  enum : std::uint16_t { Plain = 1, Fixed, Upper, Lower };
  // Stored is the expected text after cutting, trimming and case conversion; Null is the expected
  // null state, which depends on what is left after that.
  struct TCase {
    std::uint16_t FieldNum;
    std::string Input;
    bool SuppressTrimming;
    std::string Stored;
    bool Null;
  };
  // Trimming removes trailing blanks and keeps leading ones, and a text that ends up empty becomes
  // null. The fixed character field keeps its blanks and is not null even when it holds nothing
  // else. The literal "stra\xE4" "e " is split because the letter e would otherwise be read as
  // another digit of the hex escape.
  const std::vector<TCase> cases = {
      {Plain, "abc   ", false, "abc", false},
      {Plain, "  ab", false, "  ab", false},
      {Plain, "abcdefghij", false, "abcdefgh", false},  // DataSize 9 keeps 8 characters
      {Plain, "abcdefg   ", false, "abcdefg", false},   // cut first, then trimmed
      {Plain, "   ", false, "", true},
      {Plain, "", false, "", true},
      {Plain, "ab  ", true, "ab  ", false},
      {Fixed, "ab  ", false, "ab  ", false},
      {Fixed, "   ", false, "   ", false},
      {Upper,
       "stra\xE4"
       "e ",
       false,
       "STRA\xC4"
       "E",
       false},
      {Lower, "ABC\xC4", false, "abc\xE4", false},
  };
  auto fields = Fields({{"Plain", vdtString, 8},
                        {"Fixed", vdtString, 8, vstFixedChar},
                        {"Upper", vdtString, 8},
                        {"Lower", vdtString, 8}});
  // A CharCase of 2 converts to upper case and 1 to lower case; fields left at the default keep
  // the text as given.
  fields[Upper - 1].CharCase = 2;
  fields[Lower - 1].CharCase = 1;
  TVersoCursor& cursor = Open(fields);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Input);
    TBytes record = NewRecord();
    // Fills all eight characters first. The shorter text written next must then clear the rest, or
    // the x characters would show up behind its terminator.
    cursor.PutField(c.FieldNum, record.data(), TextBytes("xxxxxxxx").data());
    // The switch belongs to the cursor and affects every string write, so it is on for this single
    // call and reset right after it.
    cursor.SuppressFieldTrimming = c.SuppressTrimming;
    cursor.PutField(c.FieldNum, record.data(), TextBytes(c.Input).data());
    cursor.SuppressFieldTrimming = false;
    // Nine bytes are the eight characters plus the terminator. Comparing the full width checks the
    // zero padding as well as the text.
    TBytes expected(9, 0);
    std::copy(c.Stored.begin(), c.Stored.end(), expected.begin());
    ExpectStored(ValueOf(record, c.FieldNum), expected);
    EXPECT_EQ(IsNull(record, c.FieldNum), c.Null);
    // Filler that differs from the stored bytes shows that GetField copies the whole field,
    // padding included.
    TBytes read(9, 0xEE);
    bool isBlank = false;
    cursor.GetField(c.FieldNum, record.data(), read.data(), isBlank);
    EXPECT_EQ(read, expected);
    EXPECT_EQ(isBlank, c.Null);
  }
}

// The letter 0xFC must become 0xDC, which a conversion limited to ASCII would leave unchanged. The
// locale is a table property, so it is passed at creation.
TEST_F(TsCursorFields, CaseConversionFollowsTheTablesLocale) {
  auto fields = Fields({{"Ort", vdtString, 10}});
  fields[0].CharCase = 2;
  TVersoTableProperties properties;
  properties.LocaleID = 1031;  // German (Germany)
  TVersoCursor& cursor = Open(fields, properties);
  TBytes record = NewRecord();
  cursor.PutField(1, record.data(),
                  TextBytes("m\xFC"
                            "nchen")
                      .data());
  EXPECT_EQ(TextOf(record, 1),
            "M\xDC"
            "NCHEN");
}

// Besides the plain copy, this pins the null rules: nullptr clears the flag byte and the value
// bytes, and a read of a null field returns zeros along with the blank state.
TEST_F(TsCursorFields, OtherTypesCopyTheirBytesAndNullZeroesThem) {
  TVersoCursor& cursor = Open(Fields({{"Nr", vdtInteger}, {"Flag", vdtBoolean}}));
  TBytes record = NewRecord();
  cursor.PutField(1, record.data(), Int32Bytes(-7).data());
  EXPECT_FALSE(IsNull(record, 1));
  EXPECT_EQ(GetInt32LE(ValueOf(record, 1)), -7);
  // The input 05 01 is stored as 01 00: a non-zero first byte counts as true and the second byte
  // is cleared.
  cursor.PutField(2, record.data(), TBytes{5, 1}.data());
  ExpectStored(ValueOf(record, 2), TBytes{1, 0});  // a boolean is 0 or 1

  cursor.PutField(1, record.data(), nullptr);
  EXPECT_TRUE(IsNull(record, 1));
  ExpectStored(ValueOf(record, 1), TBytes(4, 0));
  // Starts at 99 so that the zeros expected afterwards must come from GetField.
  TBytes read = Int32Bytes(99);
  bool isBlank = false;
  cursor.GetField(1, record.data(), read.data(), isBlank);
  EXPECT_TRUE(isBlank);
  EXPECT_EQ(read, TBytes(4, 0));
  cursor.GetField(2, record.data(), nullptr, isBlank);  // no buffer: only the null state
  EXPECT_FALSE(isBlank);
}

TEST_F(TsCursorFields, ABlobFieldTakesFourBytesAndAnOpenHandleDecidesItsNullState) {
  // Tables with BLOB fields do not open yet: a large integer field of the
  // same width stands in, retyped in the cursor's definitions.
  TVersoCursor& cursor = Open(Fields({{"Memo", vdtLargeInt}}));
  // Retyping after the open keeps the layout of eight value bytes, which hold a four-byte block
  // number followed by a four-byte signature.
  cursor.FieldDefinition(1)->DataType = vdtBlob;
  TBytes record = NewRecord();
  std::uint8_t* value = record.data() + cursor.FieldDefinition(1)->Offset + 1;
  PutInt32LE(value + 4, 4711);  // the BLOB signature after the block number

  // A negative number such as -3 is treated as an open BLOB handle. The last argument then tells
  // whether that BLOB is empty: false makes the field non-null, true makes it null. The signature
  // behind it must survive the write.
  cursor.PutField(1, record.data(), Int32Bytes(-3).data(), false, false);
  EXPECT_FALSE(IsNull(record, 1));
  EXPECT_EQ(GetInt32LE(value), -3);
  EXPECT_EQ(GetInt32LE(value + 4), 4711);
  cursor.PutField(1, record.data(), Int32Bytes(-3).data(), false, true);
  EXPECT_TRUE(IsNull(record, 1));  // an empty open BLOB is null
  // The field is still null from the previous write. A positive block number is stored without
  // changing that, unlike a handle.
  cursor.PutField(1, record.data(), Int32Bytes(12).data(), false, false);
  EXPECT_TRUE(IsNull(record, 1));  // a block number leaves the null state alone
  EXPECT_EQ(GetInt32LE(value), 12);

  // Sets the flag by hand, since writing a block number did not. Without it the null write below
  // would have nothing to change and the check would prove nothing.
  record[cursor.FieldDefinition(1)->Offset] = 1;
  cursor.PutField(1, record.data(), nullptr);
  EXPECT_TRUE(IsNull(record, 1));
  EXPECT_EQ(GetInt32LE(value), 12);  // the chain is kept for reuse

  // Eight bytes are offered and four are filled; the filler in the second half shows that the
  // signature is not handed out.
  TBytes read(8, 0xEE);
  bool isBlank = false;
  cursor.GetField(1, record.data(), read.data(), isBlank);
  EXPECT_EQ(read, (TBytes{12, 0, 0, 0, 0xEE, 0xEE, 0xEE, 0xEE}));
}

// The pseudo fields have special numbers outside the table's fields and map to the record prefix.
// Reading works through both the plain and the physical access, and writing through either is
// ignored without an error.
TEST_F(TsCursorFields, PseudoFieldsReadTheRecordIDAndHashAndAreNeverWritten) {
  TVersoCursor& cursor = Open(Fields({{"Nr", vdtInteger}}));
  TBytes record = NewRecord();
  cursor.PutField(1, record.data(), Int32Bytes(5).data());
  TVersoCursor::PutRecordID(record.data(), 77);
  const TMD5Digest hash = cursor.CalcRecordHash(record.data());
  // CalcRecordHash returns the digest and leaves the record as it is, so storing it is a separate
  // step.
  TVersoCursor::PutRecordHash(record.data(), hash);
  const TBytes before = record;

  TBytes id(4, 0);
  // Preset to true, so that false must have been set by the call.
  bool isBlank = true;
  cursor.GetField(VersoRecordIDFieldNum, record.data(), id.data(), isBlank);
  EXPECT_FALSE(isBlank);
  EXPECT_EQ(GetInt32LE(id.data()), 77);
  TBytes digest(16, 0);
  isBlank = true;
  cursor.GetPhysicalField(VersoRecordHashFieldNum, record.data(), digest.data(), isBlank);
  EXPECT_FALSE(isBlank);
  EXPECT_EQ(digest, TBytes(record.begin() + VersoRecordHashOffset,
                           record.begin() + VersoRecordHashOffset + 16));

  // One write offers a value and the other a null. Comparing the entire record with the earlier
  // copy shows that neither changed a byte.
  cursor.PutField(VersoRecordIDFieldNum, record.data(), Int32Bytes(1).data());
  cursor.PutPhysicalField(VersoRecordHashFieldNum, record.data(), nullptr);
  EXPECT_EQ(record, before);
}

// The table has one field, so 2 is just past the end, 0 is below the first number and 9 is far
// beyond. There is no field name to report for such a number, so the error carries the number as
// text.
TEST_F(TsCursorFields, AnUnknownFieldNumberRaisesOutOfRange) {
  TVersoCursor& cursor = Open(Fields({{"Nr", vdtInteger}}));
  TBytes record = NewRecord();
  bool isBlank = false;
  const TCaught read = EngineErrorOf([&] { cursor.GetField(2, record.data(), nullptr, isBlank); });
  EXPECT_EQ(read.Code, VERSO_OUTOFRANGE);
  EXPECT_EQ(read.FieldName, "2");
  EXPECT_EQ(EngineErrorOf([&] { cursor.PutField(0, record.data(), nullptr); }).Code,
            VERSO_OUTOFRANGE);
  EXPECT_EQ(EngineErrorOf([&] { cursor.PutPhysicalField(9, record.data(), nullptr); }).Code,
            VERSO_OUTOFRANGE);
}

// --- Auto-increment values and record IDs --------------------------------------------------------

TEST_F(TsCursorFields, AutoIncrementValuesFollowTheLastValueAndWrapAfterTheLargest) {
  // Last is the counter before the call. Given tells whether the caller filled the field with
  // Value; otherwise it is null and gets the next number.
  struct TCase {
    std::int32_t Last;
    bool Given;
    std::int32_t Value;
    std::int32_t Stored;
    std::int32_t LastAfter;
  };
  // With the counter at 10, a given 5 leaves it alone and a given 20 raises it to 20. At
  // 2147483647 the next number is 1, and a given 500 is then taken as the new counter although it
  // is smaller, so counting can go on after the wrap.
  const std::vector<TCase> cases = {
      {0, false, 0, 1, 1},          {10, true, 5, 5, 10},  // a value given by the caller is kept
      {10, true, 20, 20, 20},       {2147483646, false, 0, 2147483647, 2147483647},
      {2147483647, false, 0, 1, 1}, {2147483647, true, 500, 500, 500},
  };
  TVersoCursor& cursor = Open(Fields({{"Name", vdtString, 10}, {"Nr", vdtInteger, 0, vstAutoInc}}));
  ASSERT_TRUE(cursor.HasAutoIncFields());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Last);
    // Sets the counter for each row, which makes the rows independent of one another.
    cursor.SetLastAutoIncID(c.Last);
    TBytes record = NewRecord();
    if (c.Given) cursor.PutField(2, record.data(), Int32Bytes(c.Value).data());
    // With false the value is put into the record and the counter stays. The second call with true
    // finds the field filled and moves the counter, which keeps a write that is not completed from
    // using up a number.
    cursor.SetAutoIncFields(record.data(), false);
    EXPECT_FALSE(IsNull(record, 2));
    EXPECT_EQ(GetInt32LE(ValueOf(record, 2)), c.Stored);
    EXPECT_EQ(cursor.LastAutoIncID(), c.Last);  // counted only when the record is written
    cursor.SetAutoIncFields(record.data(), true);
    EXPECT_EQ(cursor.LastAutoIncID(), c.LastAfter);
    // The session remembers the same number, so it can be asked for after the write.
    EXPECT_EQ(cursor.SessionManager()->LastAutoIncValue, c.LastAfter);
  }
}

// Works in two steps like the auto-increment values: false assigns the ID to the record, true
// carries it over to the table's counter.
TEST_F(TsCursorFields, RecordIDsCountOnAndWrapAfterTheLargest) {
  struct TCase {
    std::int32_t Last;
    bool Suppressed;
    std::int32_t GivenID;
    std::int32_t StoredID;
    std::int32_t LastAfter;
  };
  // With assignment suppressed the record keeps its own ID, and the counter becomes the larger of
  // the two: 5 and 9 give 9, while 100 and 7 stay at 100.
  const std::vector<TCase> cases = {
      {0, false, 0, 1, 1},
      {41, false, 0, 42, 42},
      {2147483646, false, 0, 2147483647, 2147483647},
      // After the wrap the count goes on from 1 instead of handing out 1
      // to every later record.
      {2147483647, false, 0, 1, 1},
      {5, true, 9, 9, 9},      // copied records keep their IDs
      {100, true, 7, 7, 100},  // an older record rewritten lowers nothing
  };
  TVersoCursor& cursor = Open(Fields({{"Nr", vdtInteger}}));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Last);
    cursor.SetLastRecordID(c.Last);
    cursor.SuppressRecordIDs = c.Suppressed;
    TBytes record = NewRecord();
    // Writes the ID that a copied record would bring along. In the rows without suppression it is
    // 0 and gets replaced.
    TVersoCursor::PutRecordID(record.data(), c.GivenID);
    cursor.SetRecordID(record.data(), false);
    EXPECT_EQ(TVersoCursor::GetRecordID(record.data()), c.StoredID);
    EXPECT_EQ(cursor.LastRecordID(), c.Last);
    cursor.SetRecordID(record.data(), true);
    EXPECT_EQ(cursor.LastRecordID(), c.LastAfter);
  }
  // The last row left suppression on; with it, the record below would keep the ID 0 instead of
  // getting 2.
  cursor.SuppressRecordIDs = false;
  // The next record after the wrap.
  cursor.SetLastRecordID(1);
  TBytes record = NewRecord();
  cursor.SetRecordID(record.data(), false);
  EXPECT_EQ(TVersoCursor::GetRecordID(record.data()), 2);
}

// --- Record hash ---------------------------------------------------------------------------------

TEST_F(TsCursorFields, TheHashCoversTheFieldBytesOnly) {
  // Field 1 takes 5 bytes and field 2 takes 12, which with the prefix of 25 makes 42, rounded up
  // to 48. The hash thus runs over 23 bytes, the padding at the end included.
  TVersoCursor& cursor = Open(Fields({{"Nr", vdtInteger}, {"Name", vdtString, 10}}));
  TBytes record = NewRecord();
  cursor.PutField(1, record.data(), Int32Bytes(3).data());
  cursor.PutField(2, record.data(), TextBytes("Eva").data());
  const TMD5Digest hash = cursor.CalcRecordHash(record.data());
  const auto fieldBytes =
      static_cast<std::size_t>(cursor.GetPhysicalRecordSize() - VersoRecordPrefixSize);
  EXPECT_EQ(hash, MD5Buffer(record.data() + VersoRecordPrefixSize, fieldBytes));
  // The ID and the record number lie in the prefix, before the hashed range. Renumbering a record
  // must not make it look changed.
  TVersoCursor::PutRecordID(record.data(), 12);
  TVersoCursor::PutRecordNo(record.data(), 3);
  EXPECT_EQ(cursor.CalcRecordHash(record.data()), hash);
  cursor.PutField(2, record.data(), TextBytes("Eve").data());
  EXPECT_NE(cursor.CalcRecordHash(record.data()), hash);
}

TEST_F(TsCursorFields, TheHashOfAResultSetLeavesHiddenFieldsOut) {
  TVersoCursor& cursor =
      Open(Fields({{"Nr", vdtInteger}, {"Secret", vdtInteger}, {"Name", vdtString, 10}}));
  // Hidden is set on the table's definition after opening. It matters for the hash only together
  // with ResultSet, which is switched on next.
  cursor.TableManager()->GetFieldDefinitionByPos(2)->Hidden = true;
  cursor.ResultSet = true;
  TBytes record = NewRecord();
  cursor.PutField(1, record.data(), Int32Bytes(3).data());
  cursor.PutField(3, record.data(), TextBytes("Eva").data());
  const TMD5Digest hash = cursor.CalcRecordHash(record.data());
  // Changes the hidden field alone, which must not affect the hash; the change to a visible field
  // below must.
  cursor.PutField(2, record.data(), Int32Bytes(99).data());
  EXPECT_EQ(cursor.CalcRecordHash(record.data()), hash);
  cursor.PutField(1, record.data(), Int32Bytes(4).data());
  EXPECT_NE(cursor.CalcRecordHash(record.data()), hash);

  cursor.ResultSet = false;  // a plain table hashes every byte
  EXPECT_NE(cursor.CalcRecordHash(record.data()), hash);
}

// --- Expression fields ---------------------------------------------------------------------------

// A parsed and verified expression over the fields of a cursor.
TVersoExprToken* Expression(const std::string& Text, TVersoCursor& Cursor) {
  // Parser and verifier live only for this call, while the returned tree goes on. The caller owns
  // it and has to release it with FreeExpression.
  TVersoExprParser parser;
  parser.SetExpression(Text, 1, 1);
  // Loads the first token, which ParseExpression1 expects to be current when it starts.
  parser.NextToken();
  TVersoExprToken* tree = parser.ParseExpression1(pmAllowExtPredicates);
  TVersoExprVerifier verifier;
  // Called for the field names in the expression. It looks the name up in the cursor with an exact
  // comparison, and copies number, type and sizes into the token so that it can be evaluated
  // against a record. False reports an unknown name.
  verifier.OnVerifyField = [&Cursor](TVersoExprToken& Token) {
    for (std::int32_t i = 1; i <= Cursor.FieldCount(); ++i) {
      const TVersoFieldDefinition& field = *Cursor.FieldDefinition(i);
      if (field.FieldName != Token.FieldName()) continue;
      Token.SetFieldNumber(static_cast<std::uint16_t>(i));
      Token.SetSourceAlias("");
      Token.SetDataType(field.DataType);
      Token.SetSubType(field.SubType);
      Token.SetDataSize(field.DataSize);
      Token.SetDataDecimals(field.DataDecimals);
      return true;
    }
    return false;
  };
  verifier.VerifyExpression(tree, false, true, false);
  return tree;
}

TEST_F(TsCursorFields, ExpressionFieldsAreRecomputedAfterEveryWrite) {
  // Numbers match the order of the fields in the table created below. Sum and Label are the
  // computed ones.
  enum : std::uint16_t { A = 1, B, Sum, Name, Label };
  Cursor = std::make_unique<TVersoCursor>(Db);
  Cursor->SetTableName("Felder");
  Cursor->Exclusive = true;
  CreateTable(*Cursor, {}, false,
              Fields({{"A", vdtInteger},
                      {"B", vdtInteger},
                      {"Sum", vdtInteger},
                      {"Name", vdtString, 10},
                      {"Label", vdtString, 10}}),
              0, TVersoIndexSlots(VersoIndexSlotCount), false);
  // The expressions are given to the table's definitions by a first
  // cursor; a second cursor maps them when it opens.
  Cursor->Exclusive = false;
  // Opened without exclusive access, because the second cursor has to open the same table while
  // this one is still open.
  Cursor->OpenCursor();
  TVersoExprToken* sumTree = Expression("A + B", *Cursor);
  TVersoExprToken* labelTree = Expression("UPPER(Name)", *Cursor);
  // Marks both fields in the table's definitions. The definitions refer to the trees and do not
  // copy them, so the trees must stay alive as long as a cursor uses them.
  for (auto [num, tree] : {std::pair{Sum, sumTree}, std::pair{Label, labelTree}}) {
    TVersoFieldDefinition& field = *Cursor->TableManager()->GetFieldDefinitionByPos(num);
    field.ExpressionField = true;
    field.ExpressionTokens = tree;
  }
  // Must be opened after the definitions were marked, as the expressions are taken over during the
  // open. The record helpers of the fixture still use the first cursor, which works because both
  // share one table layout.
  TVersoCursor mapped(Db);
  mapped.SetTableName("Felder");
  mapped.OpenCursor();
  ASSERT_TRUE(mapped.HasExpressionFields());

  TBytes record = NewRecord();
  // Each write to A or B recomputes Sum in the same buffer, so 2 and 40 give 42 without a further
  // call.
  mapped.PutField(A, record.data(), Int32Bytes(2).data());
  mapped.PutField(B, record.data(), Int32Bytes(40).data());
  EXPECT_FALSE(IsNull(record, Sum));
  EXPECT_EQ(GetInt32LE(ValueOf(record, Sum)), 42);
  mapped.PutField(Sum, record.data(), Int32Bytes(5).data());  // not written by callers
  EXPECT_EQ(GetInt32LE(ValueOf(record, Sum)), 42);
  // A null operand makes the sum null again, so the recomputation also has to take back an earlier
  // value.
  mapped.PutField(B, record.data(), nullptr);
  EXPECT_TRUE(IsNull(record, Sum));

  // Name has not been written yet; the writes to the other fields left the label null.
  EXPECT_TRUE(IsNull(record, Label));
  mapped.PutField(Name, record.data(), TextBytes("eva").data());
  EXPECT_EQ(TextOf(record, Label), "EVA");
  EXPECT_FALSE(IsNull(record, Label));

  // Both cursors are closed before the trees are freed, so that no open cursor still refers to
  // released tokens.
  mapped.CloseCursor();
  Cursor->CloseCursor();
  for (auto [num, tree] : {std::pair{Sum, sumTree}, std::pair{Label, labelTree}}) {
    (void)num;
    FreeExpression(tree);
  }
}

// --- Copy of the current record and sizes --------------------------------------------------------

TEST_F(TsCursorFields, ACopyOfTheCurrentRecordLeavesAutoIncrementAndPrefixEmpty) {
  // Covers the kinds of field a copy has to treat differently: an auto-increment value, a text, a
  // time, and a field that is null in the source.
  auto fields = Fields({{"Nr", vdtInteger, 0, vstAutoInc},
                        {"Name", vdtString, 12},
                        {"Zeit", vdtTime},
                        {"Frei", vdtInteger}});
  // The captured fields have no offsets yet, as OpenWithRecords lays out its own copy. Repeating
  // the layout here gives the same offsets for writing the values.
  TVersoCursor& cursor = OpenWithRecords(fields, 2, [&](std::int32_t N, std::uint8_t* Record) {
    std::vector<TVersoFieldDefinition> laid = fields;
    AssignFieldLayout(laid);
    Record[laid[0].Offset] = 1;
    PutInt32LE(Record + laid[0].Offset + 1, 100 + N);
    Record[laid[1].Offset] = 1;
    // Seven bytes suit both texts: the first has six characters plus its terminator, the second
    // has seven characters and is ended by the zeros already in the record.
    std::memcpy(Record + laid[1].Offset + 1, N == 1 ? "L\xE4ufer" : "Zweiter", 7);
    Record[laid[2].Offset] = 1;
    PutInt32LE(Record + laid[2].Offset + 1, MSecsOf(10, N));
  });
  ASSERT_TRUE(cursor.SetToFirst());
  // Moves to the second record, so that a copy taken from the first one by mistake would be
  // noticed.
  ASSERT_TRUE(cursor.MoveBy(1));
  TBytes copy(cursor.RecordSize(), 0xCC);
  EXPECT_EQ(cursor.CloneCurrentRecord(copy.data()), 0);
  EXPECT_EQ(TBytes(copy.begin(), copy.begin() + VersoRecordPrefixSize),
            TBytes(VersoRecordPrefixSize, 0));
  // The source holds 102 here. The copy leaves it out so that the new record can be given a number
  // of its own.
  EXPECT_TRUE(IsNull(copy, 1));
  EXPECT_EQ(GetInt32LE(ValueOf(copy, 1)), 0);
  EXPECT_EQ(TextOf(copy, 2), "Zweiter");
  EXPECT_EQ(GetInt32LE(ValueOf(copy, 3)), MSecsOf(10, 2));
  EXPECT_TRUE(IsNull(copy, 4));
  // The buffer is the current record itself and no copy, and its ID is still 2 even though the
  // prefix of the copy is empty.
  EXPECT_EQ(cursor.GetCurrentRecordBuffer(), cursor.CurrentRecord()->Data());
  EXPECT_EQ(TVersoCursor::GetRecordID(cursor.GetCurrentRecordBuffer()), 2);
  // A null target is accepted and still returns the status, so a caller can ask whether there is a
  // current record.
  EXPECT_EQ(cursor.CloneCurrentRecord(nullptr), 0);
}

// The new table has no records, so there is nothing to copy. The target is cleared all the same,
// and the refusal comes as a return code, not as an exception.
TEST_F(TsCursorFields, ACopyWithoutACurrentRecordIsRefused) {
  TVersoCursor& cursor = Open(Fields({{"Nr", vdtInteger}}));
  TBytes copy(cursor.RecordSize(), 0xCC);
  EXPECT_EQ(cursor.CloneCurrentRecord(copy.data()), VERSO_NOCURRREC);
  EXPECT_EQ(copy, TBytes(cursor.RecordSize(), 0));
  EXPECT_EQ(cursor.CloneCurrentRecord(nullptr), VERSO_NOCURRREC);
}

TEST_F(TsCursorFields, SizesComeFromTheTable) {
  TVersoCursor& cursor = Open(Fields({{"Nr", vdtInteger}, {"Name", vdtString, 20}}));
  // The prefix takes 25 bytes, the integer 1 + 4, and the text 1 + 20 + 1 for flag, characters and
  // terminator. The total of 52 is rounded up to 56.
  EXPECT_EQ(cursor.GetPhysicalRecordSize(), RoundToMultipleOf8(25 + 5 + 22));
  EXPECT_EQ(cursor.GetPhysicalRecordSize(), cursor.RecordSize());
  EXPECT_EQ(cursor.GetPhysicalFieldCount(), 2);
  EXPECT_EQ(cursor.GetBlobFieldCount(), 0);
  // After closing, the size queries answer with 0 and a null pointer and do not raise, unlike the
  // field access in the next test.
  cursor.CloseCursor();
  EXPECT_EQ(cursor.GetPhysicalRecordSize(), 0);
  EXPECT_EQ(cursor.GetPhysicalFieldCount(), 0);
  EXPECT_EQ(cursor.GetCurrentRecordBuffer(), nullptr);
}

TEST_F(TsCursorFields, AClosedCursorRefusesFieldWork) {
  TVersoCursor& cursor = Open(Fields({{"Nr", vdtInteger}}));
  // A fixed size, because a closed cursor reports a record size of 0. One integer field needs 25 +
  // 5 bytes, rounded up to 32, so 64 is ample.
  TBytes record(64, 0);
  cursor.CloseCursor();
  bool isBlank = false;
  // The code depends on the path taken: reading an ordinary field fails on its number, while the
  // pseudo field and the remaining calls report the missing table.
  EXPECT_EQ(EngineErrorOf([&] { cursor.GetField(1, record.data(), nullptr, isBlank); }).Code,
            VERSO_OUTOFRANGE);
  EXPECT_EQ(EngineErrorOf([&] {
              cursor.GetField(VersoRecordIDFieldNum, record.data(), nullptr, isBlank);
            }).Code,
            VERSO_OSENOENT);
  EXPECT_EQ(EngineErrorOf([&] { cursor.PutPhysicalField(1, record.data(), nullptr); }).Code,
            VERSO_OSENOENT);
  EXPECT_EQ(EngineErrorOf([&] { cursor.CheckRecordValidity(record.data()); }).Code, VERSO_OSENOENT);
  EXPECT_EQ(EngineErrorOf([&] { cursor.SetRecordID(record.data(), false); }).Code, VERSO_OSENOENT);
  EXPECT_EQ(EngineErrorOf([&] { cursor.CalcRecordHash(record.data()); }).Code, VERSO_OSENOENT);
}

}  // namespace

}  // namespace cursor_fields_test
