// Table streams: a table's records saved into one buffer and loaded into
// another table, with their BLOBs, through encrypted tables, into tables of
// another field order; and buffers that are cut short or forged, which
// must raise the stream error and leave the table as it was.
#include <gtest/gtest.h>

#include <functional>

#include "platform/rtl/Exceptions.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tests/tablestore/EntriesTable.h"
#include "tests/tablestore/ErrorCodeOf.h"

namespace table_stream_test {

namespace {

using namespace entriestable;
using TBytes = std::vector<std::uint8_t>;

// The cases below rely on this order. The damage table indexes the first three records: the first
// has a short note, the second a null note, so its last stream byte is a null flag, and the third
// a 3000-byte note. Changing an entry here moves the offsets those cases compute.
const std::vector<TEntry> SampleEntries = {
    {1, "Anna", std::string("short note")},
    {2, "Bert", std::nullopt},
    {3, "", NoteText(3000, 'a')},  // several blocks
    {4, "Clara", std::string("x")},
    {5, "Dora", NoteText(494, 'k')},  // exactly one block
};

// Where the header ends and each record of a stream of the sample ends.
struct TStreamShape {
  // Offsets count from the start of the stream. RecordEnds[i] is the offset just past record i, so
  // it is also where record i + 1 begins and a length at which the stream holds exactly i + 1
  // records.
  std::size_t HeaderSize = 0;
  std::vector<std::size_t> RecordEnds;
};

class TsTableStream : public TsEntries {
protected:
  // Rows are appended in the order of SampleEntries, so two tables filled from that list get the
  // same sequence of inserts. The cursor is local, and SaveSource opens another one to read the
  // table back.
  void FillSource(bool Encrypted) {
    CreateEntries("Source", Encrypted);
    auto source = Open("Source");
    for (const TEntry& entry : SampleEntries) Append(*source, entry);
  }

  TBytes SaveSource(std::uint8_t Mode) {
    auto source = Open("Source");
    return source->SaveToStream(Mode, false);
  }

  // The error code and message of a load into Target.
  std::pair<std::uint16_t, std::string> LoadFailure(TVersoCursor& Target, const TBytes& Stream,
                                                    std::uint8_t Mode) {
    // Code 0 with an empty message stands for a load that raised nothing. An exception of another
    // type is not caught here and fails the test by itself.
    try {
      Target.LoadFromStream(Stream.data(), Stream.size(), Mode, false, false);
    } catch (const EVersoEngineError& error) {
      return {error.ErrorCode(), error.ErrorMessage()};
    }
    return {0, {}};
  }

  // The header is the digest, version, count and the three descriptors
  // "Nr", "Name", "Note"; each mode-0 record the flags and values.
  static TStreamShape ShapeOfMode0(const TBytes& Stream) {
    // Works only on an undamaged mode-0 stream with the three fields of the entries table: nothing
    // is checked against the end of the buffer, and the 25-byte prefixes of a copy stream are not
    // skipped.
    TStreamShape shape;
    // Each descriptor takes five bytes plus its name, here 7, 9 and 9 bytes. With 16 for the
    // digest, 8 for the version and 2 for the count, the header is 51 bytes.
    shape.HeaderSize = 16 + 8 + 2 + (5 + 2) + (5 + 4) + (5 + 4);
    std::size_t at = shape.HeaderSize;
    while (at < Stream.size()) {
      // A record is walked flag by flag, a zero flag meaning that no value follows. The first
      // sample record takes 5 bytes for Nr, 22 for Name and 1 + 4 + 10 for its note, so it ends at
      // 51 + 42 = 93. The second has a null note and takes 5 + 22 + 1 = 28 bytes, ending at 121.
      at += 1 + 4;                    // Nr, never null here
      at += 1 + (Stream[at] ? 21 : 0);  // Name
      // The increment steps over the flag first, so the length is read from the four bytes after
      // it. The offset then moves past both the length and the BLOB bytes.
      if (Stream[at++]) at += 4 + static_cast<std::size_t>(GetInt32LE(&Stream[at]));
      shape.RecordEnds.push_back(at);
    }
    return shape;
  }
};

// --- Round trips ----------------------------------------------------------------------------------

struct TRoundTrip {
  const char* Name;
  std::uint8_t Mode;
  bool SourceEncrypted;
  bool TargetEncrypted;
};

class TsStreamRoundTrip : public TsTableStream, public ::testing::WithParamInterface<TRoundTrip> {};

TEST_P(TsStreamRoundTrip, EveryRowAndBlobArrivesInTheOtherTable) {
  // The rows are compared twice: through the cursor that loaded them, and again through a new
  // cursor after the first was closed, so a load that shows its rows only to its own cursor would
  // not pass.
  const TRoundTrip& c = GetParam();
  FillSource(c.SourceEncrypted);
  const TBytes stream = SaveSource(c.Mode);
  CreateEntries("Target", c.TargetEncrypted);
  auto target = Open("Target", true);
  target->LoadFromStream(stream.data(), stream.size(), c.Mode, false, false);
  EXPECT_EQ(Rows(*target), SampleEntries);
  target->CloseCursor();
  // The rows are on the disk, enciphered when the table is.
  auto reopened = Open("Target");
  EXPECT_EQ(Rows(*reopened), SampleEntries);
  // Looks for a sample name in the raw bytes of the table's first file. The text must be found
  // when the target is plain and must be absent when it is encrypted, which shows that the load
  // enciphers what it writes.
  const bool plainOnDisk =
      FileImages("Target")[0].find("Clara") != std::string::npos;
  EXPECT_EQ(plainOnDisk, !c.TargetEncrypted);
}

// Both tables receive the same rows in the same order, so the streams must match byte for byte. In
// copy mode that includes the record prefixes with their IDs and hashes.
TEST_P(TsStreamRoundTrip, AStreamDoesNotDependOnTheTablesEncryption) {
  const TRoundTrip& c = GetParam();
  FillSource(c.SourceEncrypted);
  CreateEntries("Plain", false);
  auto plain = Open("Plain");
  for (const TEntry& entry : SampleEntries) Append(*plain, entry);
  EXPECT_EQ(SaveSource(c.Mode), plain->SaveToStream(c.Mode, false));
}

// The mode used for saving is also the one used for loading. The Name of each case becomes the
// suffix of the test's name, so it has to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Modes, TsStreamRoundTrip,
    ::testing::Values(TRoundTrip{"AllRecordsPlain", VersoStreamAllRecords, false, false},
                      TRoundTrip{"AllRecordsEncryptedToPlain", VersoStreamAllRecords, true, false},
                      TRoundTrip{"AllRecordsPlainToEncrypted", VersoStreamAllRecords, false, true},
                      TRoundTrip{"CopiesPlain", VersoStreamCopyRecords, false, false},
                      TRoundTrip{"CopiesEncrypted", VersoStreamCopyRecords, true, true}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(TsTableStream, CopiesKeepRecordIdsAndHashesWhereAppendsGetNewIds) {
  FillSource(false);
  {
    auto source = Open("Source");
    // Removing entry 2 leaves the source with Nr 1, 3, 4 and 5, so the IDs of the remaining rows
    // no longer simply count up from the first.
    Remove(*source, 2);
  }
  auto source = Open("Source");
  const TBytes copies = source->SaveToStream(VersoStreamCopyRecords, false);
  const TBytes appends = source->SaveToStream(VersoStreamAllRecords, false);
  for (const std::uint8_t mode : {VersoStreamCopyRecords, VersoStreamAllRecords}) {
    SCOPED_TRACE(static_cast<int>(mode));
    // The mode number is part of the table name, so the second pass starts with a table of its own
    // and not with the rows the first pass loaded.
    CreateEntries("Target" + std::to_string(mode), false);
    auto target = Open("Target" + std::to_string(mode), true);
    // Rows already there move every appended ID past the source's.
    for (std::int32_t nr = 100; nr < 110; ++nr) Append(*target, {nr, "Vorher", std::nullopt});
    const TBytes& stream = mode == VersoStreamCopyRecords ? copies : appends;
    target->LoadFromStream(stream.data(), stream.size(), mode, false, false);
    TBytes expected(source->RecordSize());
    TBytes loaded(target->RecordSize());
    source->SetToBegin();
    while (source->GetNextRecord(expected.data()) == 0) {
      // Rows are paired by Nr, not by position, because the target also holds the ten rows added
      // beforehand.
      const std::int32_t nr = EntryOf(*source, expected.data()).Nr;
      loaded = GoTo(*target, nr, false);
      const bool copied = mode == VersoStreamCopyRecords;
      // The comparison must come out true for copies and false for appends, so an append that
      // happened to reuse the source's ID would fail as well. The hash below is expected to be
      // equal in both modes.
      EXPECT_EQ(TVersoCursor::GetRecordID(loaded.data()) == TVersoCursor::GetRecordID(expected.data()),
                copied) << nr;
      EXPECT_EQ(TVersoCursor::GetRecordHash(loaded.data()), TVersoCursor::GetRecordHash(expected.data()));
    }
  }
}

TEST_F(TsTableStream, FieldsAreMatchedByNameAndConvertedAndMissingOnesKeepTheirDefaults) {
  FillSource(false);
  using enginetest::Field;
  // Another order, a shorter name, a field with a default that the stream
  // does not carry.
  std::vector<TVersoFieldDefinition> fields = {
      Field(1, "NAME", vdtString, 4), Field(2, "nr", vdtLargeInt), Field(3, "Land", vdtString, 3),
      Field(4, "note", vdtBlob)};
  // The vector counts from 0 and field numbers from 1, so fields[2] is field 3, "Land". KeyFields
  // below takes field numbers: 2 there means "nr".
  fields[2].Default = "SUI";
  TVersoIndexSlots indexes(VersoIndexSlotCount);
  indexes[0].KeyFields[0] = 2;
  CreateEntries("Other", false, fields, indexes, 0);
  auto other = Open("Other", true);
  const TBytes stream = SaveSource(VersoStreamAllRecords);
  other->LoadFromStream(stream.data(), stream.size(), VersoStreamAllRecords, false, false);
  std::vector<std::tuple<std::int64_t, std::string, std::string>> rows;
  TBytes record(other->RecordSize());
  other->SetToBegin();
  while (other->GetNextRecord(record.data()) == 0) {
    // The buffers start zeroed and are longer than the fields they receive, 4 and 3 characters, so
    // they can be read as terminated strings when the row is built.
    char name[8] = {}, land[8] = {};
    std::uint8_t nr[8] = {};
    bool blank = false;
    other->GetField(1, record.data(), reinterpret_cast<std::uint8_t*>(name), blank);
    other->GetField(2, record.data(), nr, blank);
    other->GetField(3, record.data(), reinterpret_cast<std::uint8_t*>(land), blank);
    rows.emplace_back(GetInt64LE(nr), name, land);
  }
  const std::vector<std::tuple<std::int64_t, std::string, std::string>> expected = {
      {1, "Anna", "SUI"}, {2, "Bert", "SUI"}, {3, "", "SUI"}, {4, "Clar", "SUI"}, {5, "Dora", "SUI"}};
  EXPECT_EQ(rows, expected);
}

TEST_F(TsTableStream, AFieldTheTableLacksFailsTheLoad) {
  FillSource(false);
  using enginetest::Field;
  TVersoIndexSlots indexes(VersoIndexSlotCount);
  indexes[0].KeyFields[0] = 1;
  CreateEntries("Short", false, {Field(1, "Nr", vdtInteger), Field(2, "Name", vdtString, 20)},
                indexes, 0);
  auto target = Open("Short", true);
  const TBytes stream = SaveSource(VersoStreamAllRecords);
  // The exception is caught here and not through LoadFailure, which hands back the code and
  // message but not the field name checked below. ADD_FAILURE covers a load that returns normally.
  try {
    target->LoadFromStream(stream.data(), stream.size(), VersoStreamAllRecords, false, false);
    ADD_FAILURE() << "loaded";
  } catch (const EVersoEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), VERSO_OUTOFRANGE);
    EXPECT_EQ(error.ErrorFieldName(), "Note");
  }
  EXPECT_EQ(target->TotalRecordCount(), 0);
}

TEST_F(TsTableStream, AValueThatDoesNotConvertFailsTheLoadBeforeAnyRowIsStored) {
  FillSource(false);
  using enginetest::Field;
  // The names become dates: "Anna" is no date.
  std::vector<TVersoFieldDefinition> fields = {
      Field(1, "Nr", vdtInteger), Field(2, "Name", vdtDate), Field(3, "Note", vdtBlob)};
  TVersoIndexSlots indexes(VersoIndexSlotCount);
  indexes[0].KeyFields[0] = 1;
  CreateEntries("Dates", false, fields, indexes, 0);
  auto dates = Open("Dates", true);
  const TBytes stream = SaveSource(VersoStreamAllRecords);
  // A failed conversion is reported with the same code and message as a value cut short in the
  // stream, unlike a field name the table lacks, which gives VERSO_OUTOFRANGE.
  const auto [code, message] = LoadFailure(*dates, stream, VersoStreamAllRecords);
  EXPECT_EQ(code, VERSO_LOADSTREAMERROR);
  EXPECT_EQ(message, "Invalid data value in stream data");
  EXPECT_EQ(dates->TotalRecordCount(), 0);
}

TEST_F(TsTableStream, AnEmptyTableSavesOnlyTheHeaderAndAnEmptyBufferOnlyReportsTheEnd) {
  CreateEntries("Empty", false);
  auto empty = Open("Empty", true);
  std::vector<std::uint16_t> reported;
  empty->OnProgress = [&](std::uint16_t Percent) { reported.push_back(Percent); };
  const TBytes stream = empty->SaveToStream(VersoStreamAllRecords, true);
  // HeaderSize is computed from the field names alone and not from the buffer, so this compares
  // the length with the fixed 51 bytes of the three descriptors and what precedes them.
  EXPECT_EQ(stream.size(), ShapeOfMode0(stream).HeaderSize);
  EXPECT_EQ(reported, std::vector<std::uint16_t>{100});
  // A buffer of zero bytes counts as nothing to load and raises no error, whereas one of 1 to 15
  // bytes fails on its signature. Both buffers here must leave the table empty and end the
  // progress at 100.
  for (const TBytes& buffer : {stream, TBytes{}}) {
    reported.clear();
    empty->LoadFromStream(buffer.data(), buffer.size(), VersoStreamAllRecords, true, false);
    EXPECT_EQ(empty->TotalRecordCount(), 0);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 100);
  }
}

TEST_F(TsTableStream, ProgressRisesInSessionStepsToOneHundred) {
  CreateEntries("Source", false);
  auto source = Open("Source", true);
  for (std::int32_t nr = 1; nr <= 40; ++nr) Append(*source, {nr, "N" + std::to_string(nr), std::nullopt});
  // Four steps over 40 rows make one report for every ten rows, hence exactly 25, 50, 75 and 100
  // when saving.
  Session->SetProgress(4);  // every 25 percent
  std::vector<std::uint16_t> reported;
  source->OnProgress = [&](std::uint16_t Percent) { reported.push_back(Percent); };
  const TBytes stream = source->SaveToStream(VersoStreamAllRecords, true);
  EXPECT_EQ(reported, (std::vector<std::uint16_t>{25, 50, 75, 100}));
  CreateEntries("Target", false);
  auto target = Open("Target", true);
  reported.clear();
  // The handler holds a reference to the one list of reports, which is why the list is cleared
  // before the load. For loading the exact steps are left open: the values must rise strictly and
  // finish at 100.
  target->OnProgress = source->OnProgress;
  target->LoadFromStream(stream.data(), stream.size(), VersoStreamAllRecords, true, false);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.back(), 100);
  for (std::size_t i = 1; i < reported.size(); ++i) EXPECT_GT(reported[i], reported[i - 1]);
}

// Builds the stream by hand. A descriptor here has four bytes before the name instead of five,
// since the size takes one byte, and a record prefix has 9 bytes instead of 25, since the 16-byte
// hash is absent.
TEST_F(TsTableStream, AStreamOfAnOlderVersionWithNarrowSizesAndNoHashesLoads) {
  CreateEntries("Target", false);
  auto target = Open("Target", true);
  // Version 4.00: one-byte sizes, a prefix without hash.
  TBytes stream(16);
  PutMD5Digest(stream.data(), Engine.SignatureDigest());
  auto put = [&](std::initializer_list<std::uint8_t> Bytes) { stream.insert(stream.end(), Bytes); };
  std::uint8_t version[8];
  PutInt64LE(version, 40000);
  stream.insert(stream.end(), version, version + 8);
  put({2, 0});                                    // two fields
  put({vdtInteger, 4, 0, 2, 'N', 'r'});           // Nr
  put({vdtString, 21, 0, 4, 'N', 'a', 'm', 'e'});  // Name
  put({7, 0, 0, 0, 9, 0, 0, 0, 0});                // number 7, ID 9, status 0
  put({1, 42, 0, 0, 0, 1, 'A', 'l', 't'});
  // The name value always fills its declared 21 bytes: three letters are written above and 18
  // zeros complete it. A different text length would need a different padding.
  stream.resize(stream.size() + 18, 0);
  target->LoadFromStream(stream.data(), stream.size(), VersoStreamCopyRecords, false, false);
  TBytes record = GoTo(*target, 42, false);
  EXPECT_EQ(EntryOf(*target, record.data()), (TEntry{42, "Alt", std::nullopt}));
  // The ID comes from the prefix, as in any copy. The stream carries no hash, so the one in the
  // loaded record has to be computed from its contents, and the field missing from the stream
  // stays null.
  EXPECT_EQ(TVersoCursor::GetRecordID(record.data()), 9);
  EXPECT_EQ(TVersoCursor::GetRecordHash(record.data()), target->CalcRecordHash(record.data()));
}

// --- Damaged streams --------------------------------------------------------------------------------

struct TDamage {
  const char* Name;
  // Changes the stream in place, using the shape measured before the damage.
  std::function<void(TBytes&, const TStreamShape&)> Damage;
  std::uint16_t Code;
  // Null where the message is not compared and the code alone decides.
  const char* Message;
};

class TsDamagedStream : public TsTableStream, public ::testing::WithParamInterface<TDamage> {};

TEST_P(TsDamagedStream, RaisesItsErrorAndLeavesTheTableAsItWas) {
  FillSource(false);
  TBytes stream = SaveSource(VersoStreamAllRecords);
  // The shape is an argument, so it is computed before Damage runs, while the stream can still be
  // walked.
  GetParam().Damage(stream, ShapeOfMode0(stream));
  CreateEntries("Target", false);
  {
    auto target = Open("Target");
    Append(*target, {77, "Schon da", std::string("Notiz")});
  }
  // The images are taken after the cursor that appended the row has left its scope, and again
  // after the failed load's cursor has left its own. Comparing them shows that the failure changed
  // no byte of the files, which the row check alone could not show.
  const std::vector<std::string> before = FileImages("Target");
  {
    auto target = Open("Target");
    const auto [code, message] = LoadFailure(*target, stream, VersoStreamAllRecords);
    EXPECT_EQ(code, GetParam().Code);
    if (GetParam().Message) {
      EXPECT_EQ(message, GetParam().Message);
    }
    EXPECT_EQ(Rows(*target), (std::vector<TEntry>{{77, "Schon da", std::string("Notiz")}}));
  }
  EXPECT_EQ(FileImages("Target"), before);
}

void Cut(TBytes& Stream, std::size_t Size) { Stream.resize(Size); }

// The cases follow the stream from front to back: digest at 0, version at 16, field count at 24,
// descriptors from 26, then the records. Cuts at 15, 23 and 25 each leave one of the first three
// parts a byte short. In a descriptor the type is the first byte and the name begins at the sixth,
// so 26 + 5 is the first letter of "Nr" and 26 + 7 the type of "Name".
INSTANTIATE_TEST_SUITE_P(
    Cases, TsDamagedStream,
    ::testing::Values(
        TDamage{"ShorterThanTheDigest", [](TBytes& s, const TStreamShape&) { Cut(s, 15); },
                VERSO_LOADSTREAMERROR, "Invalid signature in stream data"},
        TDamage{"ForeignDigest", [](TBytes& s, const TStreamShape&) { s[3] ^= 0x55; },
                VERSO_LOADSTREAMERROR, "Invalid signature in stream data"},
        TDamage{"NoVersion", [](TBytes& s, const TStreamShape&) { Cut(s, 23); },
                VERSO_LOADSTREAMERROR, "Invalid engine version number in stream data"},
        TDamage{"NoFieldCount", [](TBytes& s, const TStreamShape&) { Cut(s, 25); },
                VERSO_LOADSTREAMERROR, "Invalid field count in stream data"},
        TDamage{"TooManyFields", [](TBytes& s, const TStreamShape&) { PutWordLE(&s[24], 1025); },
                VERSO_LOADSTREAMERROR, "Invalid field count in stream data"},
        TDamage{"DescriptorCutShort",
                [](TBytes& s, const TStreamShape& Shape) { Cut(s, Shape.HeaderSize - 2); },
                VERSO_LOADSTREAMERROR, "Invalid field definitions in stream data"},
        TDamage{"UnknownFieldName", [](TBytes& s, const TStreamShape&) { s[26 + 5] = 'X'; },
                VERSO_OUTOFRANGE, nullptr},
        TDamage{"NoNullByteForTheLastField",
                [](TBytes& s, const TStreamShape& Shape) { Cut(s, Shape.RecordEnds[1] - 1); },
                VERSO_LOADSTREAMERROR, "Invalid NULL byte in stream data"},
        TDamage{"ValueCutShort",
                [](TBytes& s, const TStreamShape& Shape) { Cut(s, Shape.RecordEnds[0] + 3); },
                VERSO_LOADSTREAMERROR, "Invalid data value in stream data"},
        TDamage{"BlobLengthCutShort",
                [](TBytes& s, const TStreamShape& Shape) { Cut(s, Shape.RecordEnds[2] - 3000 - 2); },
                VERSO_LOADSTREAMERROR, "Invalid BLOB field size in stream data"},
        TDamage{"NegativeBlobLength",
                [](TBytes& s, const TStreamShape& Shape) {
                  // Counting back from the end of the third record, 3000 bytes are the note and
                  // the four before them its length. The preceding case cuts two bytes into that
                  // length.
                  PutInt32LE(&s[Shape.RecordEnds[2] - 3000 - 4], -1);
                },
                VERSO_LOADSTREAMERROR, "Invalid BLOB field size in stream data"},
        TDamage{"BlobLongerThanTheStream",
                [](TBytes& s, const TStreamShape& Shape) {
                  // The largest positive 32-bit length passes as a size, so the error concerns the
                  // missing BLOB data and not the length itself.
                  PutInt32LE(&s[Shape.RecordEnds[2] - 3000 - 4], 0x7fffffff);
                },
                VERSO_LOADSTREAMERROR, "Invalid BLOB data value in stream data"},
        TDamage{"BlobDeclaredForATextField",
                [](TBytes& s, const TStreamShape&) { s[26 + 7] = vdtBlob; },
                VERSO_LOADSTREAMERROR, "Invalid data value in stream data"},
        TDamage{"TextDeclaredForABlobField",
                [](TBytes& s, const TStreamShape& Shape) { s[Shape.HeaderSize - 9] = vdtString; },
                VERSO_LOADSTREAMERROR, "Invalid data value in stream data"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Every cut inside a record fails before anything is stored; a cut between
// two records is a shorter stream and loads the records before it.
TEST_F(TsTableStream, EveryCutOfAStreamStoresWholeRecordsOrNothing) {
  FillSource(false);
  const TBytes stream = SaveSource(VersoStreamAllRecords);
  const TStreamShape shape = ShapeOfMode0(stream);
  // Every length up to 200 is tried, which covers the header and the ends of the first two records
  // at 93 and 121; after that steps of 97 keep the number of tables small. Size 0 is left out
  // because an empty buffer loads without error.
  for (std::size_t size = 1; size < stream.size(); size += size < 200 ? 1 : 97) {
    const TBytes cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(size));
    const std::string name = "T" + std::to_string(size);
    CreateEntries(name, false);
    auto target = Open(name, true);
    const std::uint16_t code = ErrorCodeOf(
        [&] { target->LoadFromStream(cut.data(), cut.size(), VersoStreamAllRecords, false, false); });
    std::size_t whole = 0;
    while (whole < shape.RecordEnds.size() && shape.RecordEnds[whole] <= size) ++whole;
    // Counts the records that fit entirely and asks whether the cut falls exactly behind the last
    // of them. Size 121 holds two whole records and loads both. Size 122 also holds two, but one
    // byte of the third makes the load fail, and then not even the first two may be stored. A bare
    // header of 51 bytes loads zero records without error.
    const bool boundary = size == shape.HeaderSize || (whole > 0 && shape.RecordEnds[whole - 1] == size);
    EXPECT_EQ(code, boundary ? 0 : VERSO_LOADSTREAMERROR) << size;
    EXPECT_EQ(target->TotalRecordCount(), boundary ? static_cast<std::int32_t>(whole) : 0) << size;
    // The loading cursor is closed before the table is deleted through a second cursor, so the
    // tables of earlier cuts do not pile up.
    target->CloseCursor();
    TVersoCursor dropper(Db);
    dropper.SetTableName(name);
    DeleteTable(dropper);
  }
}

TEST_F(TsTableStream, ACopyStreamWithACutPrefixFailsBeforeAnyRowIsStored) {
  FillSource(false);
  TBytes stream = SaveSource(VersoStreamCopyRecords);
  CreateEntries("Target", false);
  auto target = Open("Target", true);
  // The header and the first record stay; the second record keeps 10 of
  // its 25 prefix bytes.
  const std::size_t header = 16 + 8 + 2 + 7 + 9 + 9;
  // The header is 51 bytes and the first record 25 + 5 + 22 + 1 + 4 + 10 = 67, so the second
  // starts at 118 and the stream is cut to 128. The first record is complete and would load by
  // itself, yet the count must stay 0.
  const std::size_t first = header + 25 + 5 + 22 + 1 + 4 + 10;
  stream.resize(first + 10);
  const auto [code, message] = LoadFailure(*target, stream, VersoStreamCopyRecords);
  EXPECT_EQ(code, VERSO_LOADSTREAMERROR);
  EXPECT_EQ(message, "Invalid data value in stream data");
  EXPECT_EQ(target->TotalRecordCount(), 0);
}

TEST_F(TsTableStream, AStreamWithoutFieldsButWithBytesAfterItsHeaderIsRefused) {
  CreateEntries("Target", false);
  auto target = Open("Target", true);
  // The field count stays zero from the fill. A mode-0 record without fields takes no bytes, so
  // the one byte added after the header can belong to no record, and reading records would not
  // move past it.
  TBytes stream(16 + 8 + 2, 0);
  PutMD5Digest(stream.data(), Engine.SignatureDigest());
  PutInt64LE(&stream[16], 45000);
  stream.push_back(1);
  const auto [code, message] = LoadFailure(*target, stream, VersoStreamAllRecords);
  EXPECT_EQ(code, VERSO_LOADSTREAMERROR);
  EXPECT_EQ(target->TotalRecordCount(), 0);
}

}  // namespace

}  // namespace table_stream_test
