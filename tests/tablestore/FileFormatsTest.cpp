/*
 * Pins down the stored form of the data, index and BLOB files and the checks run when such files
 * are opened. Layout tests encode a structure into a buffer with guard bytes, compare the bytes at
 * fixed offsets and decode them again. The check tests start from a valid header, field list or
 * index fixture, make one change per table row and compare the returned code. Complete data file
 * images are then built from the same helpers for the opening, encryption and fuzzing tests. The
 * helpers build on each other: fields get their layout first, the header is derived from the
 * fields, and the file size from the header.
 */
#include "tablestore/format/FileFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/TableCipher.h"

namespace file_formats_test {

namespace {

using TBytes = std::vector<std::uint8_t>;
using TFields = std::vector<TVersoFieldDefinition>;

// The codes are written out as numbers instead of being taken from the engine's headers, so a
// check that starts to return a different number fails here.
constexpr std::uint16_t kOk = 0;
constexpr std::uint16_t kHeaderCorrupt = 8961;
constexpr std::uint16_t kOldVersion = 12035;
constexpr std::uint16_t kBadSignature = 12036;
constexpr std::uint16_t kNoLocale = 15878;

// One stored value: Width bytes at Offset from the start of the buffer, read as a little-endian
// integer. Short texts are compared the same way, so "a" with its length byte is 0x6101: length 1
// in the low byte, 0x61 above it.
struct TLayoutCase {
  const char* Name;
  int Offset;
  int Width;
  std::uint64_t Expected;
};

// Checks each case and that nothing was written outside Size bytes.
void ExpectLayout(const TBytes& Buffer, std::size_t Size, const std::vector<TLayoutCase>& Cases) {
  // EXPECT lets the loop go on, so one run reports each field that is off, by name.
  for (const TLayoutCase& c : Cases)
    EXPECT_EQ(GetUIntLE(Buffer.data() + c.Offset, c.Width), c.Expected) << c.Name;
  // The guard loop asserts instead, because one overrun would otherwise report up to 16 bytes. The
  // assertion leaves only this helper; the calling test continues.
  for (std::size_t i = Size; i < Buffer.size(); ++i) ASSERT_EQ(Buffer[i], 0xCC) << "byte " << i;
}

// A buffer of Size bytes followed by guard bytes.
TBytes Guarded(std::size_t Size) { return TBytes(Size + 16, 0xCC); }

// The first eight digest bytes as GetUIntLE returns them: A is stored first and so ends up in the
// low 32 bits, B in the high ones.
std::uint64_t Low8(const TMD5Digest& D) { return D.A | (std::uint64_t{D.B} << 32); }
// The other half of the digest, found eight bytes further on. A signature at offset 9 is therefore
// checked at 9 and at 17.
std::uint64_t High8(const TMD5Digest& D) { return D.C | (std::uint64_t{D.D} << 32); }

// The range is half open, so To itself is not looked at. An empty range counts as zero.
bool AllZero(const TBytes& Buffer, std::size_t From, std::size_t To) {
  for (std::size_t i = From; i < To; ++i)
    if (Buffer[i] != 0) return false;
  return true;
}

// Offset and DataSize keep their defaults here. AssignFieldLayout has to run over the complete
// list before the fields are used in a record or a file.
TVersoFieldDefinition Field(std::uint16_t Num, const std::string& Name, std::uint8_t Type,
                            std::uint8_t Sub = 0, std::uint16_t Length = 0,
                            std::uint8_t Decimals = 0) {
  TVersoFieldDefinition f;
  f.FieldNum = Num;
  f.FieldName = Name;
  f.DataType = Type;
  f.SubType = Sub;
  f.Length = Length;
  f.Decimals = Decimals;
  return f;
}

// The punch log: three integers, a boolean and three small integers.
TFields PunchLogFields() {
  // Each field takes one leading byte plus its value: 5 for an integer, 3 for a boolean or small
  // integer. That gives 25 + 3 * 5 + 3 + 3 * 3 = 52, rounded up to a record length of 56. Many
  // numbers in the tests below rest on this.
  TFields f = {Field(1, "Nummer", vdtInteger),  Field(2, "Zeit", vdtInteger),
               Field(3, "Code", vdtInteger),    Field(4, "Gesendet", vdtBoolean),
               Field(5, "Station", vdtSmallInt), Field(6, "Modus", vdtSmallInt),
               Field(7, "Typ", vdtSmallInt)};
  // Without this step the stored offsets would not match the ones that CheckDataFileConsistency
  // expects.
  AssignFieldLayout(f);
  return f;
}

// Builds a header that agrees with Fields in length, field count and BLOB count, so that a test
// case can spoil exactly one of them. Fields must already have their layout.
TVersoDataHeader HeaderFor(const TFields& Fields, std::int32_t Records) {
  TVersoDataHeader h = NewDataHeader(VersoDefaultSignatureDigest());
  h.UpdateStamp = 1;
  // The cast keeps only the low 16 bits, so a field list above the record length limit would yield
  // a wrong but plausible length.
  h.RecordLength = static_cast<std::uint16_t>(RecordLength(Fields));
  h.FieldCount = static_cast<std::uint16_t>(Fields.size());
  h.BlobFieldCount = static_cast<std::uint16_t>(
      std::count_if(Fields.begin(), Fields.end(), [](auto& f) { return f.DataType == vdtBlob; }));
  h.BlobBlockSize = 512;
  h.IndexPageSize = 4096;
  // The number after the last record, not a count: 3 records give 4, and an empty table gives 1.
  h.NextEndingRecord = Records + 1;
  h.RecordCount = Records;
  return h;
}

// ExpectedFileSize takes the next ending record, hence Records + 1. For the punch log with 3
// records this is 512 + 7 * 768 + 3 * 56 = 6056.
std::int64_t FileSizeFor(const TVersoDataHeader& H, std::int32_t Records) {
  return ExpectedFileSize(DataHeaderSize(H.FieldCount), H.RecordLength, Records + 1);
}

// --- Layouts ---------------------------------------------------------------------------

TEST(TsFileFormats, DataHeaderLayout) {
  TVersoDataHeader h;
  // Neighbouring numbers get different values, and several have unequal bytes, so swapped fields
  // or a wrong byte order show up in the comparison.
  h.UpdateStamp = 0x11223344;
  h.VersionNum = 6;
  h.FileSignature = MD5String("sig");
  h.NextFreeRecord = 7;
  h.NextEndingRecord = 9;
  h.LastRecordID = 12;
  // A negative value has to survive the trip: it is stored as 0xFFFFFFFF and must come back as -1.
  h.LastAutoIncID = -1;
  h.RecordCount = 5;
  h.RecordLength = 56;
  h.FieldCount = 0x0107;
  h.BlobFieldCount = 2;
  h.BlobBlockSize = 512;
  h.LastBlobSignature = 44;
  h.IndexPageSize = 4096;
  h.LastUpdated = 45000.5;
  h.Description = "Stempel";
  h.Encrypted = true;
  h.Digest = MD5String("pw");
  h.LocaleID = 0x10407;
  h.UserMajorVersion = 3;
  h.UserMinorVersion = 0xFFFF;
  h.IsDirty = true;
  TBytes b = Guarded(512);
  EncodeDataHeader(h, b.data());
  double stored = 0;
  // Offset 63 is not aligned for a double, so the eight bytes are read as an integer first and
  // their bits copied over. This field is checked here and not in the table below.
  const std::uint64_t storedBits = GetUIntLE(b.data() + 63, 8);
  std::memcpy(&stored, &storedBits, 8);
  // Memory and file count days from different starting points, 693594 apart: 45000.5 is stored as
  // -648593.5, and decoding adds the difference again.
  EXPECT_DOUBLE_EQ(stored, 45000.5 - 693594.0);
  // The description has a length byte at 71 and room for 100 characters, which puts Encrypted at
  // 71 + 1 + 100 = 172. The bytes after a shorter text must be zero.
  ExpectLayout(b, 512,
               {{"UpdateStamp", 0, 4, 0x11223344},
                {"EmptySpace1", 4, 4, 0},
                {"VersionNum", 8, 1, 6},
                {"FileSignature low", 9, 8, Low8(h.FileSignature)},
                {"FileSignature high", 17, 8, High8(h.FileSignature)},
                {"NextFreeRecord", 25, 4, 7},
                {"NextEndingRecord", 29, 4, 9},
                {"LastRecordID", 33, 4, 12},
                {"LastAutoIncID", 37, 4, 0xFFFFFFFF},
                {"RecordCount", 41, 4, 5},
                {"RecordLength", 45, 2, 56},
                {"FieldCount", 47, 2, 0x0107},
                {"BlobFieldCount", 49, 2, 2},
                {"BlobBlockSize", 51, 4, 512},
                {"LastBlobSignature", 55, 4, 44},
                {"IndexPageSize", 59, 4, 4096},
                {"Description length", 71, 1, 7},
                {"Description text", 72, 7, 0x6C65706D657453},  // "Stempel"
                {"Description rest", 79, 8, 0},
                {"Encrypted", 172, 1, 1},
                {"Digest low", 173, 8, Low8(h.Digest)},
                {"Digest high", 181, 8, High8(h.Digest)},
                {"LocaleID", 189, 4, 0x10407},
                {"UserMajorVersion", 193, 2, 3},
                {"UserMinorVersion", 195, 2, 0xFFFF},
                {"IsDirty", 197, 1, 1}});
  // The buffer started out as 0xCC, so zeros here show that the encoder clears the unused rest of
  // the 512 bytes itself.
  EXPECT_TRUE(AllZero(b, 198, 512));
  const TVersoDataHeader back = DecodeDataHeader(b.data());
  EXPECT_EQ(back.Description, "Stempel");
  EXPECT_DOUBLE_EQ(back.LastUpdated, 45000.5);
  EXPECT_EQ(back.FieldCount, 0x0107);
  EXPECT_EQ(back.Digest, h.Digest);
  EXPECT_EQ(back.LocaleID, 0x10407u);
  EXPECT_EQ(back.LastAutoIncID, -1);
  EXPECT_FALSE(back.IsDirty);  // the stored mark is ignored on reading
}

// Stored and memory-only members both get non-default values, so a memory-only one that slipped
// into the file would show up as a non-zero byte or in the decoded copy.
TEST(TsFileFormats, FieldDefinitionLayoutStoresOnlyTheStoredSet) {
  TVersoFieldDefinition d = Field(3, "Zeit", vdtString, vstFixedChar, 20, 2);
  d.Description = "Laufzeit";
  // Set by hand, as AssignFieldLayout is not called here: 20 characters take 21 bytes.
  d.DataSize = 21;
  d.DataDecimals = 2;
  d.Offset = 0x0130;
  d.Required = true;
  d.CharCase = 2;
  d.Minimum = "a";
  d.Maximum = "z";
  d.Default = "m";
  d.Compression = 6;
  d.Hidden = true;
  d.ExpressionField = true;  // memory-only members below never reach the file
  d.FieldOrigin = "x";
  d.OriginFieldNum = 9;
  d.FieldPos = 8;
  d.FieldDatabaseOrigin = "db";
  TBytes b = Guarded(768);
  EncodeFieldDefinition(d, b.data());
  // Text fields fix the distances: the name has room for 60 characters, so the description starts
  // at 2 + 1 + 60 = 63. Minimum, Maximum and Default have room for 100 each and lie 101 bytes
  // apart, at 176, 277 and 378.
  ExpectLayout(b, 768,
               {{"FieldNum", 0, 2, 3},
                {"FieldName length", 2, 1, 4},
                {"FieldName text", 3, 4, 0x7469655A},  // "Zeit"
                {"Description length", 63, 1, 8},
                {"DataType", 164, 1, vdtString},
                {"SubType", 165, 1, vstFixedChar},
                {"Length", 166, 2, 20},
                {"Decimals", 168, 1, 2},
                {"DataSize", 169, 2, 21},
                {"DataDecimals", 171, 1, 2},
                {"Offset", 172, 2, 0x0130},
                {"Required", 174, 1, 1},
                {"CharCase", 175, 1, 2},
                {"Minimum", 176, 2, 0x6101},
                {"Maximum", 277, 2, 0x7A01},
                {"Default", 378, 2, 0x6D01},
                {"Compression", 479, 1, 6},
                {"Hidden", 485, 1, 1}});
  EXPECT_TRUE(AllZero(b, 480, 485));  // ExpressionField, ExpressionTokens
  EXPECT_TRUE(AllZero(b, 486, 768));  // origins, positions, spare
  // DecodeFieldDefinition fills an object given by the caller. A fresh one is used here, so the
  // memory-only members can be compared with their defaults.
  TVersoFieldDefinition back;
  DecodeFieldDefinition(b.data(), back);
  EXPECT_EQ(back.FieldName, "Zeit");
  EXPECT_EQ(back.Description, "Laufzeit");
  EXPECT_EQ(back.Default, "m");
  EXPECT_EQ(back.Offset, 0x0130);
  EXPECT_TRUE(back.Hidden);
  EXPECT_FALSE(back.ExpressionField);
  EXPECT_EQ(back.FieldOrigin, "");
}

TEST(TsFileFormats, IndexHeaderLayout) {
  TVersoIndexHeader h;
  h.UpdateStamp = 2;
  h.VersionNum = 6;
  h.FileSignature = MD5String("x");
  h.NextFreePage = 6;
  h.NextEndingPage = 10;
  h.IndexCount = 2;
  // Setting the first and last slots is enough to fix the place of both arrays: 32 entries of 4
  // bytes fill 34 to 161 and 162 to 289, with slot 31 starting 124 bytes into each.
  h.RootPages[0] = 3;
  h.RootPages[31] = 4;
  h.DataRootPages[31] = 5;
  h.IsDirty = true;
  TBytes b = Guarded(512);
  EncodeIndexHeader(h, b.data());
  ExpectLayout(b, 512,
               {{"UpdateStamp", 0, 4, 2},
                {"VersionNum", 8, 1, 6},
                {"FileSignature", 9, 8, Low8(h.FileSignature)},
                {"NextFreePage", 25, 4, 6},
                {"NextEndingPage", 29, 4, 10},
                {"IndexCount", 33, 1, 2},
                {"RootPages[0]", 34, 4, 3},
                {"RootPages[31]", 34 + 124, 4, 4},
                {"DataRootPages[0]", 162, 4, 0},
                {"DataRootPages[31]", 162 + 124, 4, 5},
                {"IsDirty", 290, 1, 1}});
  EXPECT_TRUE(AllZero(b, 291, 512));
  const TVersoIndexHeader back = DecodeIndexHeader(b.data());
  EXPECT_EQ(back.RootPages, h.RootPages);
  EXPECT_EQ(back.DataRootPages, h.DataRootPages);
  EXPECT_EQ(back.NextEndingPage, 10);
  // As in the data header, the mark is written as 1 but is not taken over when reading.
  EXPECT_FALSE(back.IsDirty);
}

TEST(TsFileFormats, IndexDefinitionLayout) {
  TVersoIndexDefinition d;
  d.IndexName = "ByZeit";
  // Two different bytes, so that a swapped byte order in this 16-bit value is noticed.
  d.KeySize = 0x0109;
  d.KeyForeign = true;
  d.KeyForeignRule = 2;
  d.KeyForeignTable = "T";
  d.KeyDescending = true;
  d.KeyCaseInsensitive = true;
  d.KeyUnique = true;
  d.KeyCompressionType = 3;
  d.KeyFieldCount = 2;
  d.KeyDescendingFields[1] = true;
  d.KeyFields[0] = 3;
  // The record ID is named by a reserved field number, stored as 65535, and needs no field
  // definition of its own.
  d.KeyFields[1] = VersoRecordIDFieldNum;
  d.NoKeyStatistics = true;
  // These two marks belong to memory only. They are set here so that the zeros expected at 516 and
  // 517 mean something.
  d.IndexChanged = true;
  d.RemoveIndex = true;
  TBytes b = Guarded(768);
  EncodeIndexDefinition(d, b.data());
  // The per-field arrays have 128 entries: one-byte descending marks fill 131 to 258, and two-byte
  // field numbers fill 259 to 514, which places NoKeyStatistics at 515.
  ExpectLayout(b, 768,
               {{"IndexName length", 0, 1, 6},
                {"KeySize", 61, 2, 0x0109},
                {"KeyForeign", 63, 1, 1},
                {"KeyForeignRule", 64, 1, 2},
                {"KeyForeignTable", 65, 2, 0x5401},
                {"KeyDescending", 126, 1, 1},
                {"KeyCaseInsensitive", 127, 1, 1},
                {"KeyUnique", 128, 1, 1},
                {"KeyCompressionType", 129, 1, 3},
                {"KeyFieldCount", 130, 1, 2},
                {"KeyDescendingFields[0]", 131, 1, 0},
                {"KeyDescendingFields[1]", 132, 1, 1},
                {"KeyFields[0]", 259, 2, 3},
                {"KeyFields[1]", 261, 2, 65535},
                {"KeyFields[2]", 263, 2, 0},
                {"NoKeyStatistics", 515, 1, 1},
                {"IndexChanged", 516, 1, 0},
                {"RemoveIndex", 517, 1, 0}});
  EXPECT_TRUE(AllZero(b, 518, 768));
  TVersoIndexDefinition back = DecodeIndexDefinition(b.data());
  // Decoding leaves both marks false, so they are cleared in the source before the whole
  // definitions are compared.
  d.IndexChanged = false;
  d.RemoveIndex = false;
  EXPECT_EQ(back, d);
}

TEST(TsFileFormats, BlobHeaderLayout) {
  // NewBlobHeader already sets the version and the dirty mark, which is why the table expects 6
  // and 1 without the test assigning them.
  TVersoBlobHeader h = NewBlobHeader(MD5String("b"));
  h.UpdateStamp = 0xFFFFFFFF;
  h.NextFreeBlock = 2;
  h.NextEndingBlock = 3;
  TBytes b = Guarded(512);
  EncodeBlobHeader(h, b.data());
  ExpectLayout(b, 512,
               {{"UpdateStamp", 0, 4, 0xFFFFFFFF},
                {"VersionNum", 8, 1, 6},
                {"NextFreeBlock", 25, 4, 2},
                {"NextEndingBlock", 29, 4, 3},
                {"IsDirty", 33, 1, 1}});
  EXPECT_TRUE(AllZero(b, 34, 512));
  EXPECT_EQ(DecodeBlobHeader(b.data()).NextEndingBlock, 3);
}

TEST(TsFileFormats, PageAndBlockHeaderLayouts) {
  // The members are given in stored order without padding: 1 + 2 + 4 + 4 + 2 = 13 bytes.
  const TVersoPageHeader page{3, 0x0102, 0x01020304, 5, 0x0A0B};
  TBytes p = Guarded(13);
  EncodePageHeader(page, p.data());
  ExpectLayout(p, 13,
               {{"PageType", 0, 1, 3},
                {"NumberOfKeys", 1, 2, 0x0102},
                {"LeftNumber", 3, 4, 0x01020304},
                {"RightNumber", 7, 4, 5},
                {"CompressedSize", 11, 2, 0x0A0B}});
  EXPECT_EQ(DecodePageHeader(p.data()), page);

  // Stored as 4 + 4 + 2 + 4 + 4 = 18 bytes. The negative signature checks that the sign is kept:
  // -5 becomes 0xFFFFFFFB.
  const TVersoBlockHeader block{1, 2, 0x0304, -5, 6};
  TBytes k = Guarded(18);
  EncodeBlockHeader(block, k.data());
  ExpectLayout(k, 18,
               {{"PrevNumber", 0, 4, 1},
                {"NextNumber", 4, 4, 2},
                {"Length", 8, 2, 0x0304},
                {"Signature", 10, 4, 0xFFFFFFFB},
                {"TotalLength", 14, 4, 6}});
  EXPECT_EQ(DecodeBlockHeader(k.data()), block);
}

TEST(TsFileFormats, RecordPrefixLayout) {
  TBytes r = Guarded(32);
  // The Put functions each write only their own part of a record, so the 32 bytes are cleared
  // first. The guard bytes behind them stay at 0xCC.
  std::fill(r.begin(), r.begin() + 32, 0);
  PutRecordStatus(r.data(), VersoRecordDeleted);
  PutRecordNumber(r.data(), 0x01020304);
  PutRecordID(r.data(), 77);
  PutRecordHash(r.data(), MD5String("h"));
  // The prefix is 1 + 4 + 4 + 16 = 25 bytes, so the first field begins at 25. Only the low half of
  // the hash is in the table; the comparison through GetRecordHash covers all of it.
  ExpectLayout(r, 32,
               {{"status", 0, 1, 1},
                {"number", 1, 4, 0x01020304},
                {"RecordID", 5, 4, 77},
                {"RecordHash", 9, 8, Low8(MD5String("h"))},
                {"first field", 25, 7, 0}});
  EXPECT_EQ(GetRecordHash(r.data()), MD5String("h"));
  EXPECT_EQ(GetRecordNumber(r.data()), 0x01020304);
}

TEST(TsFileFormats, SizesOfTheFiles) {
  // One header of 512 bytes plus one field definition of 768.
  EXPECT_EQ(DataHeaderSize(1), 1280);
  EXPECT_EQ(VersoIndexHeaderSize, 512 + 32 * 768);
  // Pages and blocks are numbered from 1, so unit 1 starts right behind the header and unit 3 lies
  // two units further.
  EXPECT_EQ(UnitOffset(VersoIndexHeaderSize, 4096, 1), 25088);
  EXPECT_EQ(UnitOffset(VersoIndexHeaderSize, 4096, 3), 25088 + 2 * 4096);
  // The last argument is the next ending number, so 1 stands for a file without units, which is as
  // long as its header.
  EXPECT_EQ(ExpectedFileSize(1280, 32, 1), 1280);
  // The result, about 131 thousand million bytes, does not fit 32 bits, so this fails if the
  // product is formed in a 32-bit type.
  EXPECT_EQ(ExpectedFileSize(512, 65536, 2000000), 512 + 1999999LL * 65536);
}

TEST(TsFileFormats, NewHeadersStartAtVersionSixWithNoUnits) {
  const TVersoDataHeader d = NewDataHeader(VersoDefaultSignatureDigest());
  EXPECT_EQ(d.VersionNum, 6);
  EXPECT_EQ(d.NextEndingRecord, 1);
  EXPECT_TRUE(d.IsDirty);
  TBytes b(512);
  EncodeDataHeader(d, b.data());
  EXPECT_EQ(GetUIntLE(b.data() + 63, 8), 0u);  // LastUpdated stored as 0.0
  EXPECT_EQ(NewIndexHeader(MD5String("s")).NextEndingPage, 1);
  EXPECT_EQ(NewBlobHeader(MD5String("s")).NextEndingBlock, 1);
  // The signature is read straight from the encoded bytes, without decoding the header.
  EXPECT_EQ(GetHeaderFileSignature(b.data()), VersoDefaultSignatureDigest());
}

TEST(TsFileFormats, EngineSignatureIsFixed) {
  EXPECT_EQ(VersoDefaultSignature.size(), 10u);
  // Stored headers carry this digest. With a different text, files written earlier would no longer
  // match the built-in signature.
  EXPECT_EQ(VersoDefaultSignatureDigest(), MD5String("StelvarTE1"));
}

// --- Texts ---------------------------------------------------------------------------

TEST(TsFileFormats, ShortStringsAreCutAndZeroFilled) {
  // One length byte, 60 characters and one byte behind them that must stay untouched.
  TBytes b(62, 0xEE);
  PutShortString(b.data(), std::string(70, 'x'), 60);
  EXPECT_EQ(b[0], 60);
  // The two functions count differently: writing takes the greatest number of characters, 60, and
  // reading takes the size of the stored field including its length byte, 61.
  EXPECT_EQ(GetShortString(b.data(), 61), std::string(60, 'x'));
  // The buffer still holds the 60 letters written before, so the zeros checked below show that a
  // shorter text wipes the rest of a longer one.
  PutShortString(b.data(), "ab", 60);
  EXPECT_EQ(b[0], 2);
  EXPECT_TRUE(AllZero(b, 3, 61));
  EXPECT_EQ(b[61], 0xEE);
}

TEST(TsFileFormats, DamagedLengthByteReadsOnlyInsideTheRecord) {
  TBytes def(768, 'y');
  // The name only has room for 60 characters. The decoder reads on into the neighbouring fields
  // instead of cutting the length, and IsValidFieldName then refuses the result.
  def[2] = 200;  // FieldName claims 200 characters: kept, so that checks see it
  TVersoFieldDefinition f;
  DecodeFieldDefinition(def.data(), f);
  EXPECT_EQ(f.FieldName.size(), 200u);
  EXPECT_FALSE(IsValidFieldName(f.FieldName));
  def[378] = 255;  // Default near the end: at most the bytes left in the record
  DecodeFieldDefinition(def.data(), f);
  // Default begins at 378, so 768 - 379 = 389 bytes follow its length byte and all 255 can be
  // read.
  EXPECT_EQ(f.Default.size(), 255u);
  // Here the limit does apply: after the length byte only 3 of the claimed 255 characters are
  // inside the buffer.
  TBytes tiny(4, 255);
  EXPECT_EQ(GetShortString(tiny.data(), 4).size(), 3u);
}

// --- Field layout and record length ------------------------------------------------------

struct TRecordCase {
  const char* Name;
  TFields Fields;
  // The expected length after rounding up to a multiple of 8.
  std::int32_t Length;
};

TEST(TsFileFormats, RecordLengthExamples) {
  // The string alone would add 1 + 101 bytes. Marked as an expression field it adds nothing, and
  // the record stays as long as with one integer.
  TFields withExpression = {Field(1, "A", vdtInteger), Field(2, "B", vdtString, 0, 100)};
  withExpression[1].ExpressionField = true;
  // The sums start at the 25-byte prefix. Six bytes of data need 7, which gives exactly 32 and no
  // rounding; seven need 8, which gives 33 and so 40. The other rows work the same way, for
  // instance 25 + 42 = 67 becoming 72.
  std::vector<TRecordCase> cases = {
      {"one integer", {Field(1, "A", vdtInteger)}, 32},
      {"punch log", PunchLogFields(), 56},
      {"sum exactly 32", {Field(1, "A", vdtBytes, 0, 6)}, 32},
      {"one byte more", {Field(1, "A", vdtBytes, 0, 7)}, 40},
      {"string 20", {Field(1, "A", vdtString, 0, 20)}, 48},        // 25 + 22
      {"wide string 20", {Field(1, "A", vdtString, vstWideChar, 20)}, 72},  // 25 + 42
      {"bcd", {Field(1, "A", vdtBcd, 0, 0, 2)}, 64},               // 25 + 35
      {"blob and timestamp", {Field(1, "A", vdtBlob), Field(2, "B", vdtTimestamp)}, 48},
      {"expression field takes no room", withExpression, 32},
  };
  // The loop variable is a plain reference because AssignFieldLayout writes offsets and sizes into
  // the fields of the case.
  for (TRecordCase& c : cases) {
    SCOPED_TRACE(c.Name);
    AssignFieldLayout(c.Fields);
    EXPECT_EQ(RecordLength(c.Fields), c.Length);
  }
}

TEST(TsFileFormats, OffsetsRunFromTwentyFive) {
  TFields f = PunchLogFields();
  // Each offset is the previous one plus the leading byte and the value: 25 + 1 + 4 = 30 after an
  // integer, 40 + 1 + 2 = 43 after the boolean.
  const std::vector<std::uint16_t> offsets = {25, 30, 35, 40, 43, 46, 49};
  for (std::size_t i = 0; i < f.size(); ++i) EXPECT_EQ(f[i].Offset, offsets[i]) << i;
  TFields s = {Field(1, "S", vdtString, 0, 20), Field(2, "W", vdtString, vstWideChar, 20)};
  AssignFieldLayout(s);
  // The value size has one byte more than the text itself needs: 20 + 1 for plain characters, 2 *
  // 20 + 1 for wide ones.
  EXPECT_EQ(s[0].DataSize, 21);
  EXPECT_EQ(s[1].DataSize, 41);
  EXPECT_EQ(s[1].Offset, 25 + 22);
}

TEST(TsFileFormats, RecordLengthIsNotLimitedButTheLimitIsKnown) {
  TFields big;
  // Each field takes 1 + 513 bytes, so the sum is 25 + 128 * 514 = 65817. RecordLength must return
  // it uncut, as only then can a caller see that the limit is exceeded.
  for (std::uint16_t i = 1; i <= 128; ++i)
    big.push_back(Field(i, "F" + std::to_string(i), vdtString, 0, 512));
  AssignFieldLayout(big);
  EXPECT_GT(RecordLength(big), VersoRecordLengthLimit);
  EXPECT_EQ(VersoMaxRecordLength, 65528);
}

TEST(TsFileFormats, DataSizesAndLengthLimitsByType) {
  EXPECT_EQ(FieldDataSize(vdtDate, 0, 0), 4);
  EXPECT_EQ(FieldDataSize(vdtBoolean, 0, 0), 2);
  EXPECT_EQ(FieldDataSize(vdtLargeInt, 0, 0), 8);
  EXPECT_EQ(FieldDataSize(vdtVarBytes, 0, 33), 33);
  // The key size can differ from the value size: 34 bytes of BCD data are represented by 8 bytes
  // in a key.
  EXPECT_EQ(FieldKeySize(vdtBcd, 34), 8);
  EXPECT_EQ(MaxFieldLength(vdtString, 0), 512);
  // Half the number of characters, as each takes two bytes; both kinds of string end at 512 bytes
  // of text.
  EXPECT_EQ(MaxFieldLength(vdtString, vstWideChar), 256);
  EXPECT_EQ(MaxFieldLength(vdtBytes, 0), 512);
  // Zero means that the type takes no length, which is why an integer with a length is refused in
  // the consistency cases below.
  EXPECT_EQ(MaxFieldLength(vdtInteger, 0), 0);
}

TEST(TsFileFormats, FieldNamesAndValueTexts) {
  EXPECT_TRUE(IsValidFieldName("_x"));
  // Letters outside ASCII are allowed as single bytes, though not each high byte is: 0xFF is
  // refused below. The escape ends before the "r", which is not a hexadecimal digit.
  EXPECT_TRUE(IsValidFieldName("\xC4rger"));
  EXPECT_FALSE(IsValidFieldName("1x"));
  EXPECT_FALSE(IsValidFieldName(""));
  EXPECT_FALSE(IsValidFieldName("\xFF"));
  EXPECT_FALSE(IsValidFieldName(std::string(61, 'a')));
  // The keywords are accepted in place of a value and in upper or lower case.
  EXPECT_TRUE(IsValidFieldValueText(vdtDate, "current_date"));
  EXPECT_TRUE(IsValidFieldValueText(vdtDate, "2024-05-01"));
  EXPECT_FALSE(IsValidFieldValueText(vdtDate, "01.05.2024"));
  EXPECT_TRUE(IsValidFieldValueText(vdtTimestamp, "CURRENT_TIME"));
  EXPECT_TRUE(IsValidFieldValueText(vdtWord, "65535"));
  EXPECT_FALSE(IsValidFieldValueText(vdtWord, "65536"));
  // A BLOB field accepts only the empty text, while a bytes field takes the text as it is.
  EXPECT_FALSE(IsValidFieldValueText(vdtBlob, "x"));
  EXPECT_TRUE(IsValidFieldValueText(vdtBlob, ""));
  EXPECT_TRUE(IsValidFieldValueText(vdtBytes, "anything"));
  EXPECT_TRUE(IsValidFieldValueText(vdtBoolean, "fAlSe"));
}

// --- Record hash -----------------------------------------------------------------------------

TEST(TsFileFormats, RecordHashLeavesOutBlobsAndHiddenFieldsWhenTakenByField) {
  TFields f = {Field(1, "A", vdtInteger), Field(2, "M", vdtBlob, vstMemo),
               Field(3, "H", vdtInteger)};
  f[2].Hidden = true;
  AssignFieldLayout(f);
  const std::int32_t length = RecordLength(f);
  TBytes r(static_cast<std::size_t>(length), 0);
  // Offset 25 is the leading byte of field A, and its value starts at 26.
  r[25] = 1;
  PutInt32LE(r.data() + 26, 42);
  // Taken with true, the hash goes field by field; with false it covers the record from offset 25
  // to its end, rounding bytes included.
  const TMD5Digest byField = CalculateRecordHash(r.data(), length, f, true);
  const TMD5Digest plain = CalculateRecordHash(r.data(), length, f, false);
  EXPECT_EQ(plain, MD5Buffer(r.data() + 25, static_cast<std::size_t>(length - 25)));
  // From here on only the BLOB and the hidden field differ. The hash by field must stay the same
  // while the plain one changes.
  r[f[1].Offset] = 1;
  PutInt32LE(r.data() + f[1].Offset + 1, 9);   // a BLOB reference
  PutInt32LE(r.data() + f[2].Offset + 1, 9);   // a hidden value
  EXPECT_EQ(CalculateRecordHash(r.data(), length, f, true), byField);
  EXPECT_NE(CalculateRecordHash(r.data(), length, f, false), plain);
  // The counter-check: a change in an ordinary field has to alter the hash by field, which a
  // constant result would not do.
  PutInt32LE(r.data() + 26, 43);
  EXPECT_NE(CalculateRecordHash(r.data(), length, f, true), byField);
}

// --- Opening -----------------------------------------------------------------------------

struct TOpenCase {
  const char* Name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  void (*Change)(TVersoDataHeader&);
  std::uint16_t Code;
};

TEST(TsFileFormats, OpeningADataFileChecksVersionSignatureAndSizes) {
  // Versions below 6 count as old, while versions above 6 get the same code as a foreign
  // signature. The size cases sit just outside their ranges, such as 63 and 65537 for blocks or
  // 1023 and 16385 for pages. A record length of 26 is too small because the 25-byte prefix must
  // be followed by at least 2 bytes.
  const std::vector<TOpenCase> cases = {
      {"valid", [](TVersoDataHeader&) {}, kOk},
      {"version 5", [](TVersoDataHeader& h) { h.VersionNum = 5; }, kOldVersion},
      {"version 0", [](TVersoDataHeader& h) { h.VersionNum = 0; }, kOldVersion},
      {"version 7", [](TVersoDataHeader& h) { h.VersionNum = 7; }, kBadSignature},
      {"version 255", [](TVersoDataHeader& h) { h.VersionNum = 255; }, kBadSignature},
      {"foreign signature", [](TVersoDataHeader& h) { h.FileSignature = MD5String("Fremd"); },
       kBadSignature},
      {"1025 fields", [](TVersoDataHeader& h) { h.FieldCount = 1025; }, kHeaderCorrupt},
      {"no fields", [](TVersoDataHeader& h) { h.FieldCount = 0; }, kHeaderCorrupt},
      {"record length 0", [](TVersoDataHeader& h) { h.RecordLength = 0; }, kHeaderCorrupt},
      {"record length 26", [](TVersoDataHeader& h) { h.RecordLength = 26; }, kHeaderCorrupt},
      {"record length 65535", [](TVersoDataHeader& h) { h.RecordLength = 65535; },
       kHeaderCorrupt},
      {"record length 33 (repairable)", [](TVersoDataHeader& h) { h.RecordLength = 33; }, kOk},
      {"block size 0", [](TVersoDataHeader& h) { h.BlobBlockSize = 0; }, kHeaderCorrupt},
      {"block size 63", [](TVersoDataHeader& h) { h.BlobBlockSize = 63; }, kHeaderCorrupt},
      {"block size 65537", [](TVersoDataHeader& h) { h.BlobBlockSize = 65537; },
       kHeaderCorrupt},
      {"page size 0", [](TVersoDataHeader& h) { h.IndexPageSize = 0; }, kHeaderCorrupt},
      {"page size 1023", [](TVersoDataHeader& h) { h.IndexPageSize = 1023; }, kHeaderCorrupt},
      {"page size 16385", [](TVersoDataHeader& h) { h.IndexPageSize = 16385; },
       kHeaderCorrupt},
      {"more BLOB fields than fields", [](TVersoDataHeader& h) { h.BlobFieldCount = 8; },
       kHeaderCorrupt},
  };
  const TFields fields = PunchLogFields();
  for (const TOpenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The header is built anew for each case, so that changes do not add up.
    TVersoDataHeader h = HeaderFor(fields, 0);
    c.Change(h);
    TBytes b(512);
    // The header goes through its stored form, so the check sees what a reader of the file would
    // see and not the members as the case set them.
    EncodeDataHeader(h, b.data());
    EXPECT_EQ(CheckDataHeaderOnOpen(DecodeDataHeader(b.data()), VersoDefaultSignatureDigest()),
              c.Code);
  }
}

TEST(TsFileFormats, TheBuiltInSignatureIsAcceptedUnderAnyConfiguredOne) {
  const TMD5Digest other = MD5String("AnotherSig");
  // The first argument is the signature found in the file, the second the configured one. The
  // exception works in one direction only: a file with another signature is refused under the
  // built-in one.
  EXPECT_EQ(CheckFileSignature(VersoDefaultSignatureDigest(), other), kOk);
  EXPECT_EQ(CheckFileSignature(other, other), kOk);
  EXPECT_EQ(CheckFileSignature(other, VersoDefaultSignatureDigest()), kBadSignature);
}

TEST(TsFileFormats, OpeningIndexAndBlobFiles) {
  TVersoIndexHeader i = NewIndexHeader(VersoDefaultSignatureDigest());
  EXPECT_EQ(CheckIndexHeaderOnOpen(i, VersoDefaultSignatureDigest()), kOk);
  // Of the 32 slots, 0 belongs to the primary index and 31 to the text index, so at most 30
  // secondary indexes can be counted.
  i.IndexCount = 31;
  EXPECT_EQ(CheckIndexHeaderOnOpen(i, VersoDefaultSignatureDigest()), kHeaderCorrupt);
  // The count is still wrong at this point, so the result also shows that the version is judged
  // before it.
  i.VersionNum = 5;
  EXPECT_EQ(CheckIndexHeaderOnOpen(i, VersoDefaultSignatureDigest()), kOldVersion);
  TVersoBlobHeader b = NewBlobHeader(MD5String("Fremd"));
  EXPECT_EQ(CheckBlobHeaderOnOpen(b, VersoDefaultSignatureDigest()), kBadSignature);
  // The foreign signature is left in place; a newer version and a foreign signature lead to the
  // same code.
  b.VersionNum = 7;
  EXPECT_EQ(CheckBlobHeaderOnOpen(b, VersoDefaultSignatureDigest()), kBadSignature);
}

// --- Data file consistency -------------------------------------------------------------------

struct TConsistencyCase {
  const char* Name;
  // Header, fields and file size are handed over separately, so a case can make any one of them
  // disagree with the other two.
  void (*Change)(TVersoDataHeader&, TFields&, std::int64_t&);
  std::uint16_t Code;
};

TEST(TsFileFormats, DataFileConsistency) {
  // Each case starts from a punch log with 3 records, a next ending record of 4 and 6056 bytes.
  // Too many bytes are accepted and too few are not, because records are appended before the
  // header that counts them.
  const std::vector<TConsistencyCase> cases = {
      {"valid", [](TVersoDataHeader&, TFields&, std::int64_t&) {}, kOk},
      // An append cut off before its header leaves bytes past the records.
      {"a trailing byte", [](TVersoDataHeader&, TFields&, std::int64_t& s) { ++s; }, kOk},
      {"a whole record past the counted ones", [](TVersoDataHeader&, TFields&,
                                                   std::int64_t& s) { s += 56; }, kOk},
      {"one record missing", [](TVersoDataHeader&, TFields&, std::int64_t& s) { s -= 56; },
       kHeaderCorrupt},
      {"shorter than the header", [](TVersoDataHeader&, TFields&, std::int64_t& s) { s = 100; },
       kHeaderCorrupt},
      {"duplicate names", [](TVersoDataHeader&, TFields& f, std::int64_t&) {
         // Field 2 is called "Zeit"; this name differs from it only in case and in the blanks
         // around it.
         f[3].FieldName = " zeit ";
       }, kHeaderCorrupt},
      {"duplicate numbers", [](TVersoDataHeader&, TFields& f, std::int64_t&) {
         f[3].FieldNum = 1;
       }, kHeaderCorrupt},
      {"number not the position", [](TVersoDataHeader&, TFields& f, std::int64_t&) {
         // The seventh field must have number 7. A number that is merely unique is not enough.
         f[6].FieldNum = 9;
       }, kHeaderCorrupt},
      {"name starts with a digit", [](TVersoDataHeader&, TFields& f, std::int64_t&) {
         f[0].FieldName = "1a";
       }, kHeaderCorrupt},
      {"name too long", [](TVersoDataHeader&, TFields& f, std::int64_t&) {
         f[0].FieldName = std::string(61, 'a');
       }, kHeaderCorrupt},
      {"data type 0", [](TVersoDataHeader&, TFields& f, std::int64_t&) { f[0].DataType = 0; },
       kHeaderCorrupt},
      {"integer with a length", [](TVersoDataHeader&, TFields& f, std::int64_t&) {
         f[0].Length = 4;
       }, kHeaderCorrupt},
      {"decimals on an integer", [](TVersoDataHeader&, TFields& f, std::int64_t&) {
         f[0].Decimals = 1;
       }, kHeaderCorrupt},
      {"bad default", [](TVersoDataHeader&, TFields& f, std::int64_t&) {
         f[4].Default = "abc";
       }, kHeaderCorrupt},
      {"good default", [](TVersoDataHeader&, TFields& f, std::int64_t&) {
         // Station is a small integer and the field before it a boolean, so both texts can be read
         // as values of their fields.
         f[4].Default = "-12";
         f[3].Maximum = "TRUE";
       }, kOk},
      {"stored value size is recomputed", [](TVersoDataHeader&, TFields& f, std::int64_t&) {
         // A wrong stored size is tolerated because the check works it out again from type and
         // length. A wrong offset, in the next case, is not.
         f[0].DataSize = 99;
       }, kOk},
      {"offset off", [](TVersoDataHeader&, TFields& f, std::int64_t&) { f[2].Offset = 36; },
       kHeaderCorrupt},
      {"record length 33", [](TVersoDataHeader& h, TFields&, std::int64_t&) {
         // CheckDataHeaderOnOpen lets this length through. Only here is it compared with the 56
         // bytes that the fields need.
         h.RecordLength = 33;
       }, kHeaderCorrupt},
      {"next ending record past the file", [](TVersoDataHeader& h, TFields&, std::int64_t&) {
         // Record 4 would have to exist, which takes 6112 bytes where the file has 6056.
         h.NextEndingRecord = 5;
       }, kHeaderCorrupt},
      {"next ending record 0", [](TVersoDataHeader& h, TFields&, std::int64_t&) {
         h.NextEndingRecord = 0;
       }, kHeaderCorrupt},
      {"free record beyond the records", [](TVersoDataHeader& h, TFields&, std::int64_t&) {
         // A free record must lie below the next ending record, which is 4, so 3 is the highest
         // number allowed.
         h.NextFreeRecord = 4;
       }, kHeaderCorrupt},
      {"negative free record", [](TVersoDataHeader& h, TFields&, std::int64_t&) {
         h.NextFreeRecord = -1;
       }, kHeaderCorrupt},
      {"free record is the last", [](TVersoDataHeader& h, TFields&, std::int64_t&) {
         h.NextFreeRecord = 3;
       }, kOk},
      {"BLOB field count off", [](TVersoDataHeader& h, TFields&, std::int64_t&) {
         h.BlobFieldCount = 1;
       }, kHeaderCorrupt},
      {"field count off", [](TVersoDataHeader& h, TFields&, std::int64_t&) {
         h.FieldCount = 6;
       }, kHeaderCorrupt},
      {"locale not installed", [](TVersoDataHeader& h, TFields&, std::int64_t&) {
         // A locale that cannot be found has a code of its own, separate from a corrupt header.
         h.LocaleID = 0x7FFF;
       }, kNoLocale},
      {"locale German", [](TVersoDataHeader& h, TFields&, std::int64_t&) {
         h.LocaleID = 0x0407;
       }, kOk},
  };
  for (const TConsistencyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFields fields = PunchLogFields();
    TVersoDataHeader h = HeaderFor(fields, 3);
    // The size is fixed before the change is applied. Otherwise a changed record length or field
    // count would move the size along with it and hide the mismatch.
    std::int64_t size = FileSizeFor(h, 3);
    c.Change(h, fields, size);
    EXPECT_EQ(CheckDataFileConsistency(h, fields, size), c.Code);
  }
}

TEST(TsFileFormats, NewTableWithOneIntegerIsConsistent) {
  TFields fields = {Field(1, "A", vdtInteger)};
  AssignFieldLayout(fields);
  const TVersoDataHeader h = HeaderFor(fields, 0);
  EXPECT_EQ(h.RecordLength, 32);
  EXPECT_EQ(FileSizeFor(h, 0), 1280);
  // An empty table is exactly its header and definitions, 512 + 768 bytes; with one byte less the
  // definition is incomplete.
  EXPECT_EQ(CheckDataFileConsistency(h, fields, 1280), kOk);
  EXPECT_EQ(CheckDataFileConsistency(h, fields, 1279), kHeaderCorrupt);
}

// A data file image: header and definitions as a reader finds them.
TBytes DataFileImage(const TVersoDataHeader& H, const TFields& Fields, std::int32_t Records) {
  // The records stay zero, since the checks here look at the header, the definitions and the size.
  // Fields must have H.FieldCount entries, or the definitions would not fit the space reserved for
  // them.
  TBytes image(static_cast<std::size_t>(FileSizeFor(H, Records)), 0);
  EncodeDataHeader(H, image.data());
  for (std::size_t i = 0; i < Fields.size(); ++i)
    EncodeFieldDefinition(Fields[i], image.data() + 512 + 768 * i);
  return image;
}

// What opening with header checks does with an image.
std::uint16_t OpenImage(const TBytes& Image) {
  // The image must hold at least the 512 header bytes, as they are decoded before any size is
  // compared.
  const TVersoDataHeader h = DecodeDataHeader(Image.data());
  const std::uint16_t code = CheckDataHeaderOnOpen(h, VersoDefaultSignatureDigest());
  if (code != kOk) return code;
  // FieldCount comes from the image, so the size is compared before the definitions are read;
  // otherwise the loop could run past the end. The code returned here is not one of kEngineCodes.
  if (Image.size() < static_cast<std::size_t>(DataHeaderSize(h.FieldCount))) return 9217;
  // The opening check has already refused 0 and 1025 fields, which keeps this allocation small.
  TFields fields(h.FieldCount);
  for (std::size_t i = 0; i < fields.size(); ++i)
    DecodeFieldDefinition(Image.data() + 512 + 768 * i, fields[i]);
  return CheckDataFileConsistency(h, fields, static_cast<std::int64_t>(Image.size()));
}

TEST(TsFileFormats, OpeningErrorsOfStoredImages) {
  const TFields fields = PunchLogFields();
  const TVersoDataHeader h = HeaderFor(fields, 2);
  const TBytes good = DataFileImage(h, fields, 2);
  EXPECT_EQ(OpenImage(good), kOk);

  TBytes version5 = good, version7 = good, foreign = good, trailing = good, duplicate = good;
  // Byte 8 is the version number, and the signature follows at 9.
  version5[8] = 5;
  version7[8] = 7;
  PutMD5Digest(foreign.data() + 9, MD5String("SomeoneElse"));
  trailing.push_back(0);
  // Number and offset are taken from the second field and both fields are integers, so the
  // repeated name is the only thing wrong with the copy.
  TVersoFieldDefinition copy = fields[0];
  copy.FieldNum = 2;
  copy.Offset = fields[1].Offset;
  copy.FieldName = "NUMMER";
  EncodeFieldDefinition(copy, duplicate.data() + 512 + 768);
  EXPECT_EQ(OpenImage(version5), kOldVersion);
  EXPECT_EQ(OpenImage(version7), kBadSignature);
  EXPECT_EQ(OpenImage(foreign), kBadSignature);
  EXPECT_EQ(OpenImage(trailing), kOk);  // an append cut off before its header
  EXPECT_EQ(OpenImage(duplicate), kHeaderCorrupt);
}

// --- Encryption --------------------------------------------------------------------------------

TBytes Slice(const TBytes& B, std::size_t From, std::size_t Count) {
  // From + Count must not exceed the size of B; nothing checks it here.
  return TBytes(B.begin() + static_cast<std::ptrdiff_t>(From),
                B.begin() + static_cast<std::ptrdiff_t>(From + Count));
}

TEST(TsFileFormats, EncryptedDataFileKeepsItsHeaderPlain) {
  TVersoPassword password(nullptr);
  password.Initialize("Geheim");
  const TFields fields = PunchLogFields();
  TVersoDataHeader h = HeaderFor(fields, 2);
  h.Encrypted = true;
  // The digest goes into the plain header in enciphered form, so a reader can test a password with
  // CompareDigest before deciphering anything else.
  h.Digest = password.EncipheredDigest();
  h.Description = "Stempel";
  const TBytes plain = DataFileImage(h, fields, 2);
  TBytes file = plain;
  const std::size_t defs = 768 * fields.size();
  // The 7 * 768 = 5376 bytes of definitions are enciphered in one call, so they also have to be
  // deciphered in one call, as done at the end of the test.
  password.Encrypt(file.data() + 512, static_cast<std::int32_t>(defs));  // one buffer
  // Each record is a unit of its own, which allows one to be read or replaced without touching its
  // neighbours.
  for (std::size_t r = 0; r < 2; ++r)
    password.Encrypt(file.data() + 512 + defs + 56 * r, 56);             // each record

  EXPECT_EQ(Slice(file, 0, 512), Slice(plain, 0, 512));
  const TVersoDataHeader read = DecodeDataHeader(file.data());
  EXPECT_EQ(read.Description, "Stempel");
  EXPECT_TRUE(read.Encrypted);
  EXPECT_TRUE(password.CompareDigest(read.Digest));
  EXPECT_NE(Slice(file, 512, defs), Slice(plain, 512, defs));

  TBytes secondRecord = Slice(file, 512 + defs + 56, 56);  // deciphered alone
  password.Decrypt(secondRecord.data(), 56);
  EXPECT_EQ(secondRecord, Slice(plain, 512 + defs + 56, 56));
  TBytes definitions = Slice(file, 512, defs);
  password.Decrypt(definitions.data(), static_cast<std::int32_t>(defs));
  EXPECT_EQ(definitions, Slice(plain, 512, defs));
}

TEST(TsFileFormats, EncipheredUnitsKeepTailsShorterThanABlockPlain) {
  TVersoPassword password(nullptr);
  password.Initialize("Geheim");
  // 100 and 1028 leave a tail of 4 bytes, while 4096 and 64 divide evenly by 8. For those two the
  // tail is empty and its comparison holds trivially.
  for (const std::int32_t size : {100, 1028, 4096, 64}) {  // blocks and pages
    SCOPED_TRACE(size);
    TBytes unit(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < unit.size(); ++i) unit[i] = static_cast<std::uint8_t>(i * 7);
    // The page header overwrites the first 13 bytes of the pattern, so the comparison below is
    // made on a real header.
    EncodePageHeader({VersoPageLeaf, 3, 0, 0, 0}, unit.data());
    const TBytes plain = unit;
    password.Encrypt(unit.data(), size);
    // The cipher works on blocks of 8 bytes; what is left over at the end stays as it was.
    const std::size_t tail = static_cast<std::size_t>(size % 8);
    EXPECT_EQ(Slice(unit, unit.size() - tail, tail), Slice(plain, plain.size() - tail, tail));
    EXPECT_NE(Slice(unit, 0, 13), Slice(plain, 0, 13));  // the unit header is unreadable
    // The slice starts 8 bytes before the tail, which would wrap around for a unit without a full
    // block. The comparison shows that enciphering reaches the last full block.
    if (size > 8) {
      EXPECT_NE(Slice(unit, unit.size() - tail - 8, 8), Slice(plain, plain.size() - tail - 8, 8));
    }
  }
}

// --- Index and BLOB file consistency ------------------------------------------------------------

TFields IndexedFields() {
  // The fields cover what the index cases need: two ordinary keys, a memo that a text index may
  // use, a graphic that it may not, and a string long enough to overfill a small page.
  TFields f = {Field(1, "Zeit", vdtInteger), Field(2, "Name", vdtString, 0, 20),
               Field(3, "Notiz", vdtBlob, vstMemo), Field(4, "Bild", vdtBlob, vstGraphic),
               Field(5, "Lang", vdtString, 0, 512)};
  AssignFieldLayout(f);
  return f;
}

// A valid index file in memory: the primary index in slot 0, one secondary index in slot 1 and the
// text index in slot 31. Header, definitions, fields and page size agree until a case changes one
// of them.
struct TIndexFixture {
  TVersoIndexHeader Header = NewIndexHeader(VersoDefaultSignatureDigest());
  std::array<TVersoIndexDefinition, VersoIndexSlotCount> Definitions{};
  TFields Fields = IndexedFields();
  std::int32_t PageSize = 4096;

  TIndexFixture() {
    Definitions[0] = AutoPrimaryIndexDefinition();
    TVersoIndexDefinition& byZeit = Definitions[1];
    byZeit.IndexName = "ByZeit";
    byZeit.KeyFieldCount = 2;
    byZeit.KeyFields[0] = 1;
    byZeit.KeyFields[1] = 2;
    // Must follow the key fields, from which the size is worked out: 5 for the integer, 22 for the
    // string and 4 for the record ID give 31.
    byZeit.KeySize = static_cast<std::uint16_t>(StoredKeySize(byZeit, Fields));
    Definitions[31] = TextIndexDefinition({2, 3});
    // Only secondary indexes are counted, so this is 1 although three slots are in use.
    Header.IndexCount = 1;
    // Pages 1 to 4 exist, and each is the root of something below.
    Header.NextEndingPage = 5;
    // The assignment sets the remaining slots to zero, so the entry for slot 31 has to be written
    // after it.
    Header.RootPages = {1, 2};
    Header.RootPages[31] = 3;
    Header.DataRootPages[31] = 4;
  }
  std::uint16_t Check() const {
    return CheckIndexFileConsistency(Header, Definitions, Fields, PageSize);
  }
};

struct TIndexCase {
  const char* Name;
  void (*Change)(TIndexFixture&);
  std::uint16_t Code;
};

TEST(TsFileFormats, IndexFileConsistency) {
  const std::vector<TIndexCase> cases = {
      {"valid", [](TIndexFixture&) {}, kOk},
      {"key size with record ID", [](TIndexFixture& x) {
         // Nothing is changed here; the case only checks the size that the constructor worked out.
         EXPECT_EQ(x.Definitions[1].KeySize, 5 + 22 + 4);
       }, kOk},
      {"free page beyond the pages", [](TIndexFixture& x) { x.Header.NextFreePage = 5; },
       kHeaderCorrupt},
      {"negative root page", [](TIndexFixture& x) { x.Header.RootPages[1] = -1; },
       kHeaderCorrupt},
      {"data root page beyond", [](TIndexFixture& x) { x.Header.DataRootPages[31] = 9; },
       kHeaderCorrupt},
      {"no pages but a root", [](TIndexFixture& x) { x.Header.NextEndingPage = 1; },
       kHeaderCorrupt},
      {"no pages and no roots", [](TIndexFixture& x) {
         // With a next ending page of 1 there are no pages, so both root arrays have to be empty
         // as well. The case before this one shows that a single leftover root is refused.
         x.Header.NextEndingPage = 1;
         x.Header.RootPages = {};
         x.Header.DataRootPages = {};
       }, kOk},
      {"next ending page 0", [](TIndexFixture& x) { x.Header.NextEndingPage = 0; },
       kHeaderCorrupt},
      {"pages beyond the file size limit", [](TIndexFixture& x) {
         // At 4096 bytes a page this would be about 8.8 million million bytes. The product has to
         // be formed in 64 bits for the check to notice.
         x.Header.NextEndingPage = 2147483647;
       }, kHeaderCorrupt},
      {"page size 0", [](TIndexFixture& x) { x.PageSize = 0; }, kHeaderCorrupt},
      {"index count 31", [](TIndexFixture& x) { x.Header.IndexCount = 31; }, kHeaderCorrupt},
      {"secondary without a name", [](TIndexFixture& x) { x.Definitions[1].IndexName = ""; },
       kHeaderCorrupt},
      {"secondary name with a digit first", [](TIndexFixture& x) {
         x.Definitions[1].IndexName = "9x";
       }, kHeaderCorrupt},
      {"duplicate secondary names", [](TIndexFixture& x) {
         x.Definitions[2] = x.Definitions[1];
         x.Definitions[2].IndexName = " byzeit";
         // The count is raised along with the copy, so the clash of names is what remains to be
         // found.
         x.Header.IndexCount = 2;
       }, kHeaderCorrupt},
      {"named primary", [](TIndexFixture& x) { x.Definitions[0].IndexName = "P"; },
       kHeaderCorrupt},
      {"primary not unique", [](TIndexFixture& x) { x.Definitions[0].KeyUnique = false; },
       kHeaderCorrupt},
      {"primary without key field", [](TIndexFixture& x) {
         x.Definitions[0].KeyFields[0] = 0;
       }, kHeaderCorrupt},
      {"gap in the key fields", [](TIndexFixture& x) {
         // The number of key fields is still 2 and the key size still matches; only the empty
         // place between the two is wrong.
         x.Definitions[1].KeyFields[1] = 0;
         x.Definitions[1].KeyFields[2] = 2;
       }, kHeaderCorrupt},
      {"key field count off", [](TIndexFixture& x) { x.Definitions[1].KeyFieldCount = 3; },
       kHeaderCorrupt},
      {"unknown key field", [](TIndexFixture& x) { x.Definitions[1].KeyFields[1] = 99; },
       kHeaderCorrupt},
      {"BLOB key field", [](TIndexFixture& x) { x.Definitions[1].KeyFields[1] = 3; },
       kHeaderCorrupt},
      {"stored key size off", [](TIndexFixture& x) { x.Definitions[1].KeySize = 27; },
       kHeaderCorrupt},
      {"record hash key", [](TIndexFixture& x) {
         x.Definitions[1].KeyFields[1] = VersoRecordHashFieldNum;
         // The hash takes 16 bytes and the leading byte, 17 in all, in place of the string's 22.
         x.Definitions[1].KeySize = 5 + 17 + 4;
       }, kOk},
      {"key too large for the page", [](TIndexFixture& x) {
         x.Definitions[1].KeyFields[1] = 5;  // 1 + 513 bytes
         // This comes to 523 bytes. The size is set to the right value so that the page size is
         // the only reason for refusal; the next case keeps the key and passes with 4096.
         x.Definitions[1].KeySize = 5 + 514 + 4;
         x.PageSize = 1024;                   // at most 337 bytes
       }, kHeaderCorrupt},
      {"the same key fits a larger page", [](TIndexFixture& x) {
         x.Definitions[1].KeyFields[1] = 5;
         x.Definitions[1].KeySize = 5 + 514 + 4;
       }, kOk},
      {"text index renamed", [](TIndexFixture& x) { x.Definitions[31].IndexName = "Text"; },
       kHeaderCorrupt},
      {"text index key size", [](TIndexFixture& x) { x.Definitions[31].KeySize = 67; },
       kHeaderCorrupt},
      {"text index over an integer", [](TIndexFixture& x) {
         // Field 1 is an integer. A text index takes strings and memos, as the valid fixture shows
         // with fields 2 and 3.
         x.Definitions[31].KeyFields[1] = 1;
       }, kHeaderCorrupt},
      {"text index over a graphic", [](TIndexFixture& x) {
         x.Definitions[31].KeyFields[1] = 4;
       }, kHeaderCorrupt},
      {"empty text index", [](TIndexFixture& x) { x.Definitions[31] = TextIndexDefinition({}); },
       kOk},
  };
  for (const TIndexCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new fixture for each case, as the changes are made in place.
    TIndexFixture x;
    c.Change(x);
    EXPECT_EQ(x.Check(), c.Code);
  }
}

TEST(TsFileFormats, AutomaticPrimaryIndex) {
  const TVersoIndexDefinition d = AutoPrimaryIndexDefinition();
  EXPECT_EQ(d.IndexName, "");
  EXPECT_TRUE(d.KeyUnique);
  EXPECT_EQ(d.KeyFieldCount, 1);
  EXPECT_EQ(d.KeyFields[0], 65535);
  // The record ID with its leading byte, 1 + 4. The 4 bytes added to the secondary key in the
  // fixture are not added here.
  EXPECT_EQ(d.KeySize, 5);
  // An empty field list will do, because the record ID is not looked up among the fields.
  EXPECT_EQ(StoredKeySize(d, {}), 5);
  EXPECT_FALSE(d.NoKeyStatistics);
}

TEST(TsFileFormats, BlobFileConsistency) {
  TVersoBlobHeader h = NewBlobHeader(VersoDefaultSignatureDigest());
  EXPECT_EQ(CheckBlobFileConsistency(h, 512), kOk);
  // The steps share one header and build on each other, so their order matters. With a next ending
  // block of 1, even block 1 does not exist yet.
  h.NextFreeBlock = 1;
  EXPECT_EQ(CheckBlobFileConsistency(h, 512), kHeaderCorrupt);  // no block yet
  h.NextEndingBlock = 4;
  EXPECT_EQ(CheckBlobFileConsistency(h, 512), kOk);
  h.NextFreeBlock = 4;
  EXPECT_EQ(CheckBlobFileConsistency(h, 512), kHeaderCorrupt);
  // Reset to no free block, so that the block size of 0 is the only cause of the next result.
  h.NextFreeBlock = 0;
  EXPECT_EQ(CheckBlobFileConsistency(h, 0), kHeaderCorrupt);
  h.NextEndingBlock = -3;
  EXPECT_EQ(CheckBlobFileConsistency(h, 512), kHeaderCorrupt);
  h.NextEndingBlock = 2147483647;
  EXPECT_EQ(CheckBlobFileConsistency(h, 65536), kHeaderCorrupt);
}

// --- Fuzzing -------------------------------------------------------------------------------------

const std::set<std::uint16_t> kEngineCodes = {kOk, kHeaderCorrupt, kOldVersion, kBadSignature,
                                              kNoLocale};

// Changes one to six bytes in the range from From up to but not including To, which must not be
// empty. A byte can be hit twice or get its old value, so an image may come out unchanged.
void Mutate(std::mt19937& Random, TBytes& Bytes, std::size_t From, std::size_t To) {
  const int count = std::uniform_int_distribution<int>(1, 6)(Random);
  std::uniform_int_distribution<std::size_t> at(From, To - 1);
  for (int i = 0; i < count; ++i) {
    std::uint8_t& b = Bytes[at(Random)];
    // Zero and 0xFF push counts and lengths to their extremes, a single flipped bit gives values
    // close to valid ones, and the last case gives arbitrary bytes.
    switch (Random() % 4) {
      case 0: b = 0; break;
      case 1: b = 0xFF; break;
      case 2: b ^= static_cast<std::uint8_t>(1u << (Random() % 8)); break;
      default: b = static_cast<std::uint8_t>(Random()); break;
    }
  }
}

// A damaged data file image sees only engine codes, and a header that
// passes the opening checks has sizes that are safe to divide by.
void FuzzDataImage(std::mt19937& Random, const TBytes& Good) {
  TBytes image = Good;
  // Half of the runs aim at the header. Spread evenly over the 6056 bytes, only about 8 in 100
  // changes would land there.
  const bool inHeader = Random() % 2 == 0;
  Mutate(Random, image, inHeader ? 0 : 512, inHeader ? 512 : image.size());
  const TVersoDataHeader h = DecodeDataHeader(image.data());
  const std::uint16_t open = CheckDataHeaderOnOpen(h, VersoDefaultSignatureDigest());
  ASSERT_TRUE(kEngineCodes.count(open)) << open;
  if (open != kOk) return;
  ASSERT_GE(h.RecordLength, VersoRecordPrefixSize + 2);
  ASSERT_GT(h.IndexPageSize - VersoPageHeaderSize, 0);
  ASSERT_GT(h.BlobBlockSize - VersoBlockHeaderSize, 0);
  // A damaged FieldCount may claim far more definitions than the image holds. Here (6056 - 512) /
  // 768 gives 7, and the smaller number keeps the decoding inside the image.
  const std::size_t stored = (image.size() - 512) / 768;
  TFields fields(std::min<std::size_t>(h.FieldCount, stored));
  for (std::size_t i = 0; i < fields.size(); ++i)
    DecodeFieldDefinition(image.data() + 512 + 768 * i, fields[i]);
  // The size is only a number to the check, so it can be moved without resizing the image. Up to
  // 70 bytes either way is more than one record of 56.
  const std::int64_t size = static_cast<std::int64_t>(image.size()) +
                            std::uniform_int_distribution<int>(-70, 70)(Random);
  const std::uint16_t consistent = CheckDataFileConsistency(h, fields, size);
  ASSERT_TRUE(kEngineCodes.count(consistent)) << consistent;
}

void FuzzIndexImage(std::mt19937& Random, const TBytes& Good, const TFields& Fields) {
  TBytes image = Good;
  const bool inHeader = Random() % 2 == 0;
  Mutate(Random, image, inHeader ? 0 : 512, inHeader ? 512 : image.size());
  const TVersoIndexHeader h = DecodeIndexHeader(image.data());
  // Unlike in the data image, the result does not end the run: the consistency check must also
  // cope with headers that opening would refuse.
  ASSERT_TRUE(kEngineCodes.count(CheckIndexHeaderOnOpen(h, VersoDefaultSignatureDigest())));
  std::array<TVersoIndexDefinition, VersoIndexSlotCount> definitions;
  for (int slot = 0; slot < VersoIndexSlotCount; ++slot)
    definitions[slot] = DecodeIndexDefinition(image.data() + 512 + 768 * slot);
  // Besides usual sizes the list has zero, a negative number and 13, the size of the page header
  // alone, which leaves no room for keys.
  static const std::int32_t kPageSizes[] = {0, 13, 1024, 4096, 16384, -4096};
  const std::int32_t pageSize = kPageSizes[Random() % 6];
  ASSERT_TRUE(kEngineCodes.count(CheckIndexFileConsistency(h, definitions, Fields, pageSize)));
  // The result is of no interest; the call only has to get through damaged field numbers and
  // counts.
  for (const auto& d : definitions) (void)StoredKeySize(d, Fields);
}

void FuzzBlobImage(std::mt19937& Random, const TBytes& Good) {
  TBytes image = Good;
  Mutate(Random, image, 0, image.size());
  const TVersoBlobHeader h = DecodeBlobHeader(image.data());
  ASSERT_TRUE(kEngineCodes.count(CheckBlobHeaderOnOpen(h, VersoDefaultSignatureDigest())));
  // 18 is the size of a block header, which leaves no room for data.
  static const std::int32_t kBlockSizes[] = {0, 18, 64, 512, 65536, -1};
  ASSERT_TRUE(kEngineCodes.count(CheckBlobFileConsistency(h, kBlockSizes[Random() % 6])));
  // Any bytes must be decodable as a block or page header. Both offsets leave enough room within
  // the 512 bytes.
  const TVersoBlockHeader block = DecodeBlockHeader(image.data() + 100);
  const TVersoPageHeader page = DecodePageHeader(image.data() + 200);
  (void)block;
  (void)page;
}

TEST(TsFileFormats, MutatedHeadersYieldOnlyEngineErrorCodes) {
  const TFields dataFields = PunchLogFields();
  const TBytes data = DataFileImage(HeaderFor(dataFields, 3), dataFields, 3);
  // The starting images must be valid; otherwise nearly every run would stop at the first check
  // and prove little.
  ASSERT_EQ(OpenImage(data), kOk);

  TIndexFixture x;
  ASSERT_EQ(x.Check(), kOk);
  TBytes index(VersoIndexHeaderSize, 0);
  EncodeIndexHeader(x.Header, index.data());
  for (int slot = 0; slot < VersoIndexSlotCount; ++slot)
    EncodeIndexDefinition(x.Definitions[slot], index.data() + 512 + 768 * slot);

  TBytes blob(512);
  TVersoBlobHeader bh = NewBlobHeader(VersoDefaultSignatureDigest());
  bh.NextEndingBlock = 3;
  EncodeBlobHeader(bh, blob.data());

  // The fixed seed makes a failing run repeatable with the same standard library. All three
  // functions draw from this one generator, so an added draw in one shifts the values of the
  // others.
  std::mt19937 random(20240501);
  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE(i);
    // An ASSERT inside a helper leaves only that helper. The macro passes the failure on and ends
    // the test, with the round number from SCOPED_TRACE in the message.
    ASSERT_NO_FATAL_FAILURE(FuzzDataImage(random, data));
    ASSERT_NO_FATAL_FAILURE(FuzzIndexImage(random, index, x.Fields));
    ASSERT_NO_FATAL_FAILURE(FuzzBlobImage(random, blob));
  }
}

}  // namespace

}  // namespace file_formats_test
