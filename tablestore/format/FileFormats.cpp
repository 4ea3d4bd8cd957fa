// Encoding, decoding and checking of the table file layouts. The offset
// tables below are the file format; each layout is written and read field
// by field at these offsets.
#include "tablestore/format/FileFormats.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <set>

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/FieldConversion.h"
#include "tablestore/base/TextMatching.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/base/ValueConversions.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/Locales.h"

namespace {

// Common head of the three headers.
namespace head {
// The head takes 25 bytes: two 4-byte numbers, the version byte at 8 and the 16-byte digest from 9
// to 24. The tables dh, ih and bh therefore all start at 25, and widening the head would move
// every field behind it.
constexpr int UpdateStamp = 0, EmptySpace1 = 4, VersionNum = 8, FileSignature = 9;
}

namespace dh {  // TVersoDataHeader
// Description has 101 bytes here, 71 to 171: one count byte and up to 100 characters, so Encrypted
// follows at 172. The digest takes 173 to 188. A changed width shifts each later offset and makes
// existing files unreadable.
constexpr int NextFreeRecord = 25, NextEndingRecord = 29, LastRecordID = 33,
              LastAutoIncID = 37, RecordCount = 41, RecordLength = 45, FieldCount = 47,
              BlobFieldCount = 49, BlobBlockSize = 51, LastBlobSignature = 55,
              IndexPageSize = 59, LastUpdated = 63, Description = 71, Encrypted = 172,
              Digest = 173, LocaleID = 189, UserMajorVersion = 193, UserMinorVersion = 195,
              IsDirty = 197, IndexesPending = 198;
}

namespace fd {  // TVersoFieldDefinition
// The name takes 61 bytes with its count byte, and the description and the three value texts 101
// each. Bytes 480 to 484, between Compression and Hidden, belong to no field; the encoder leaves
// them zero.
constexpr int FieldNum = 0, FieldName = 2, Description = 63, DataType = 164, SubType = 165,
              Length = 166, Decimals = 168, DataSize = 169, DataDecimals = 171, Offset = 172,
              Required = 174, CharCase = 175, Minimum = 176, Maximum = 277, Default = 378,
              Compression = 479, Hidden = 485;
}

namespace ih {  // TVersoIndexHeader
// Each root page table holds 4-byte numbers, one per index slot: 34 to 161 and 162 to 289 are 128
// bytes each, room for 32 slots. Raising VersoIndexSlotCount above that would make the tables
// overlap.
constexpr int NextFreePage = 25, NextEndingPage = 29, IndexCount = 33, RootPages = 34,
              DataRootPages = 162, IsDirty = 290;
}

namespace id {  // TVersoIndexDefinition
// The per-field arrays are laid out for 128 key fields: one flag byte each from 131 to 258, then a
// 2-byte field number each from 259 to 514. VersoMaxKeyFields cannot grow past this without a new
// layout.
constexpr int IndexName = 0, KeySize = 61, KeyForeign = 63, KeyForeignRule = 64,
              KeyForeignTable = 65, KeyDescending = 126, KeyCaseInsensitive = 127,
              KeyUnique = 128, KeyCompressionType = 129, KeyFieldCount = 130,
              KeyDescendingFields = 131, KeyFields = 259, NoKeyStatistics = 515,
              IndexChanged = 516, RemoveIndex = 517;
}

namespace bh {  // TVersoBlobHeader
constexpr int NextFreeBlock = 25, NextEndingBlock = 29, IsDirty = 33;
}

namespace ph {  // TVersoPageHeader
// These fields end at byte 12. The numbers are packed without alignment, which is why they are
// read and written bytewise and not through a struct laid over the page.
constexpr int PageType = 0, NumberOfKeys = 1, LeftNumber = 3, RightNumber = 7,
              CompressedSize = 11;
}

namespace kh {  // TVersoBlockHeader
constexpr int PrevNumber = 0, NextNumber = 4, Length = 8, Signature = 10, TotalLength = 14;
}

constexpr std::size_t kNameRoom = VersoMaxNameLength + 1;
constexpr std::size_t kDescriptionRoom = VersoMaxDescriptionLength + 1;
constexpr std::size_t kValueTextRoom = VersoMaxValueTextLength + 1;

void PutFlag(std::uint8_t* p, bool v) { *p = v ? 1 : 0; }
// Any nonzero byte counts as true, although PutFlag writes nothing but 0 and 1. Decoding and
// encoding again can therefore normalise a flag byte.
bool GetFlag(const std::uint8_t* p) { return *p != 0; }
void PutI32(std::uint8_t* p, std::int32_t v) { PutInt32LE(p, v); }
std::int32_t GetI32(const std::uint8_t* p) { return GetInt32LE(p); }
void PutU16(std::uint8_t* p, std::uint16_t v) { PutWordLE(p, v); }
std::uint16_t GetU16(const std::uint8_t* p) { return GetWordLE(p); }
void PutU32(std::uint8_t* p, std::uint32_t v) { PutUIntLE(p, v, 4); }
std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(GetUIntLE(p, 4));
}

// Trimmed and upper-cased: the form in which names are compared for
// uniqueness.
std::string NameKey(const std::string& Name) { return AnsiUpperCase(Trim(Name)); }

bool IsLengthType(std::uint8_t DataType) {
  return DataType == vdtString || DataType == vdtBytes || DataType == vdtVarBytes;
}

// Word has to be given in upper case, because the conversion is applied to Text alone.
bool SameTextAnyCase(std::string_view Text, std::string_view Word) {
  return AnsiUpperCase(Text) == Word;
}

}  // namespace

// --- Signature and texts -----------------------------------------------------------

const TMD5Digest& VersoDefaultSignatureDigest() {
  static const TMD5Digest digest = MD5String(VersoDefaultSignature);
  return digest;
}

// Writes Capacity + 1 bytes in all: the count, the text and zeros up to the full width, so no
// older bytes stay behind a shorter text. Longer text is cut without notice. Capacity must not
// exceed 255, since the count is stored in one byte.
void PutShortString(std::uint8_t* Dest, std::string_view Text, std::size_t Capacity) {
  const std::size_t n = std::min(Text.size(), Capacity);
  Dest[0] = static_cast<std::uint8_t>(n);
  std::memcpy(Dest + 1, Text.data(), n);
  std::memset(Dest + 1 + n, 0, Capacity - n);
}

// Room includes the count byte, unlike Capacity in PutShortString. A count that is too large is
// held to Room - 1, so damaged bytes cannot lead the read past the buffer: a count of 255 with
// Room 61 gives 60 characters.
std::string GetShortString(const std::uint8_t* Src, std::size_t Room) {
  if (Room == 0) return {};
  const std::size_t n = std::min<std::size_t>(Src[0], Room - 1);
  return std::string(reinterpret_cast<const char*>(Src + 1), n);
}

// --- Headers ---------------------------------------------------------------------------

void PutHeaderHead(std::uint8_t* Buffer, std::uint32_t UpdateStamp, std::uint8_t VersionNum,
                   const TMD5Digest& FileSignature) {
  PutU32(Buffer + head::UpdateStamp, UpdateStamp);
  PutU32(Buffer + head::EmptySpace1, 0);
  Buffer[head::VersionNum] = VersionNum;
  PutMD5Digest(Buffer + head::FileSignature, FileSignature);
}

std::uint32_t GetHeaderUpdateStamp(const std::uint8_t* Buffer) {
  return GetU32(Buffer + head::UpdateStamp);
}
std::uint8_t GetHeaderVersionNum(const std::uint8_t* Buffer) { return Buffer[head::VersionNum]; }
TMD5Digest GetHeaderFileSignature(const std::uint8_t* Buffer) {
  return GetMD5Digest(Buffer + head::FileSignature);
}

// B must have room for VersoFileHeaderSize bytes. Clearing it first gives the bytes outside the
// offset table a fixed value, so equal headers encode to equal bytes.
void EncodeDataHeader(const TVersoDataHeader& H, std::uint8_t* B) {
  std::memset(B, 0, VersoFileHeaderSize);
  PutHeaderHead(B, H.UpdateStamp, H.VersionNum, H.FileSignature);
  PutI32(B + dh::NextFreeRecord, H.NextFreeRecord);
  PutI32(B + dh::NextEndingRecord, H.NextEndingRecord);
  PutI32(B + dh::LastRecordID, H.LastRecordID);
  PutI32(B + dh::LastAutoIncID, H.LastAutoIncID);
  PutI32(B + dh::RecordCount, H.RecordCount);
  PutU16(B + dh::RecordLength, H.RecordLength);
  PutU16(B + dh::FieldCount, H.FieldCount);
  PutU16(B + dh::BlobFieldCount, H.BlobFieldCount);
  PutI32(B + dh::BlobBlockSize, H.BlobBlockSize);
  PutI32(B + dh::LastBlobSignature, H.LastBlobSignature);
  PutI32(B + dh::IndexPageSize, H.IndexPageSize);
  // The time is stored as a distance from VersoLastUpdatedBias, and DecodeDataHeader adds the bias
  // back. A header whose LastUpdated equals the bias is stored as 0.0.
  PutDoubleLE(B + dh::LastUpdated, H.LastUpdated - VersoLastUpdatedBias);
  PutShortString(B + dh::Description, H.Description, VersoMaxDescriptionLength);
  PutFlag(B + dh::Encrypted, H.Encrypted);
  PutMD5Digest(B + dh::Digest, H.Digest);
  PutU32(B + dh::LocaleID, H.LocaleID);
  PutU16(B + dh::UserMajorVersion, H.UserMajorVersion);
  PutU16(B + dh::UserMinorVersion, H.UserMinorVersion);
  PutFlag(B + dh::IsDirty, H.IsDirty);
  PutFlag(B + dh::IndexesPending, H.IndexesPending);
}

// Patches the stamp and the pending flag into a header that is already encoded. All other bytes,
// among them record counts and the digest, stay as B holds them.
void PutDataHeaderMark(std::uint8_t* B, std::uint32_t UpdateStamp, bool Marked) {
  PutU32(B + head::UpdateStamp, UpdateStamp);
  PutFlag(B + dh::IndexesPending, Marked);
}

TVersoDataHeader DecodeDataHeader(const std::uint8_t* B) {
  TVersoDataHeader H;
  H.UpdateStamp = GetHeaderUpdateStamp(B);
  H.VersionNum = GetHeaderVersionNum(B);
  H.FileSignature = GetHeaderFileSignature(B);
  H.NextFreeRecord = GetI32(B + dh::NextFreeRecord);
  H.NextEndingRecord = GetI32(B + dh::NextEndingRecord);
  H.LastRecordID = GetI32(B + dh::LastRecordID);
  H.LastAutoIncID = GetI32(B + dh::LastAutoIncID);
  H.RecordCount = GetI32(B + dh::RecordCount);
  H.RecordLength = GetU16(B + dh::RecordLength);
  H.FieldCount = GetU16(B + dh::FieldCount);
  H.BlobFieldCount = GetU16(B + dh::BlobFieldCount);
  H.BlobBlockSize = GetI32(B + dh::BlobBlockSize);
  H.LastBlobSignature = GetI32(B + dh::LastBlobSignature);
  H.IndexPageSize = GetI32(B + dh::IndexPageSize);
  H.LastUpdated = GetDoubleLE(B + dh::LastUpdated) + VersoLastUpdatedBias;
  // The limit is the end of the header, not the 101 bytes of this field. A damaged count above 100
  // thus yields a longer text that takes in bytes of later fields, but stays inside the header
  // buffer.
  H.Description = GetShortString(B + dh::Description, VersoFileHeaderSize - dh::Description);
  H.Encrypted = GetFlag(B + dh::Encrypted);
  H.Digest = GetMD5Digest(B + dh::Digest);
  H.LocaleID = GetU32(B + dh::LocaleID);
  H.UserMajorVersion = GetU16(B + dh::UserMajorVersion);
  H.UserMinorVersion = GetU16(B + dh::UserMinorVersion);
  // The encoder writes this flag, yet its stored value is not taken back: a decoded header starts
  // with it off, whereas NewDataHeader starts with it on. The index and BLOB headers follow the
  // same rule.
  H.IsDirty = false;
  H.IndexesPending = GetFlag(B + dh::IndexesPending);
  return H;
}

void EncodeIndexHeader(const TVersoIndexHeader& H, std::uint8_t* B) {
  std::memset(B, 0, VersoFileHeaderSize);
  PutHeaderHead(B, H.UpdateStamp, H.VersionNum, H.FileSignature);
  PutI32(B + ih::NextFreePage, H.NextFreePage);
  PutI32(B + ih::NextEndingPage, H.NextEndingPage);
  B[ih::IndexCount] = H.IndexCount;
  // Writes every slot, used or not, so the position of a root page number depends on the slot
  // alone. Slot 3, for example, has its numbers at 34 + 12 = 46 and 162 + 12 = 174.
  for (int i = 0; i < VersoIndexSlotCount; ++i) {
    PutI32(B + ih::RootPages + 4 * i, H.RootPages[i]);
    PutI32(B + ih::DataRootPages + 4 * i, H.DataRootPages[i]);
  }
  PutFlag(B + ih::IsDirty, H.IsDirty);
}

TVersoIndexHeader DecodeIndexHeader(const std::uint8_t* B) {
  TVersoIndexHeader H;
  H.UpdateStamp = GetHeaderUpdateStamp(B);
  H.VersionNum = GetHeaderVersionNum(B);
  H.FileSignature = GetHeaderFileSignature(B);
  H.NextFreePage = GetI32(B + ih::NextFreePage);
  H.NextEndingPage = GetI32(B + ih::NextEndingPage);
  H.IndexCount = B[ih::IndexCount];
  for (int i = 0; i < VersoIndexSlotCount; ++i) {
    H.RootPages[i] = GetI32(B + ih::RootPages + 4 * i);
    H.DataRootPages[i] = GetI32(B + ih::DataRootPages + 4 * i);
  }
  H.IsDirty = false;
  return H;
}

void EncodeBlobHeader(const TVersoBlobHeader& H, std::uint8_t* B) {
  std::memset(B, 0, VersoFileHeaderSize);
  PutHeaderHead(B, H.UpdateStamp, H.VersionNum, H.FileSignature);
  PutI32(B + bh::NextFreeBlock, H.NextFreeBlock);
  PutI32(B + bh::NextEndingBlock, H.NextEndingBlock);
  PutFlag(B + bh::IsDirty, H.IsDirty);
}

TVersoBlobHeader DecodeBlobHeader(const std::uint8_t* B) {
  TVersoBlobHeader H;
  H.UpdateStamp = GetHeaderUpdateStamp(B);
  H.VersionNum = GetHeaderVersionNum(B);
  H.FileSignature = GetHeaderFileSignature(B);
  H.NextFreeBlock = GetI32(B + bh::NextFreeBlock);
  H.NextEndingBlock = GetI32(B + bh::NextEndingBlock);
  H.IsDirty = false;
  return H;
}

// An exact comparison of doubles works here because a stored 0.0 plus the bias gives the bias
// itself, without rounding. NewDataHeader sets this same value.
bool HoldsNoWriteTime(const TVersoDataHeader& Header) {
  return Header.LastUpdated == VersoLastUpdatedBias;
}

TVersoDataHeader NewDataHeader(const TMD5Digest& SignatureDigest) {
  TVersoDataHeader H;
  H.VersionNum = VersoCurrentVersion;
  H.FileSignature = SignatureDigest;
  // Record numbers start at 1 and this is the number after the last record, so 1 stands for an
  // empty table. CheckDataFileConsistency refuses anything lower. Pages and blocks are counted in
  // the same way in the two functions below.
  H.NextEndingRecord = 1;
  H.LastUpdated = VersoLastUpdatedBias;  // stored as 0.0
  H.IsDirty = true;
  return H;
}

TVersoIndexHeader NewIndexHeader(const TMD5Digest& SignatureDigest) {
  TVersoIndexHeader H;
  H.VersionNum = VersoCurrentVersion;
  H.FileSignature = SignatureDigest;
  H.NextEndingPage = 1;
  H.IsDirty = true;
  return H;
}

TVersoBlobHeader NewBlobHeader(const TMD5Digest& SignatureDigest) {
  TVersoBlobHeader H;
  H.VersionNum = VersoCurrentVersion;
  H.FileSignature = SignatureDigest;
  H.NextEndingBlock = 1;
  H.IsDirty = true;
  return H;
}

// --- Definitions ---------------------------------------------------------------------------

void EncodeFieldDefinition(const TVersoFieldDefinition& D, std::uint8_t* B) {
  std::memset(B, 0, VersoFieldDefinitionSize);
  PutU16(B + fd::FieldNum, D.FieldNum);
  PutShortString(B + fd::FieldName, D.FieldName, VersoMaxNameLength);
  PutShortString(B + fd::Description, D.Description, VersoMaxDescriptionLength);
  B[fd::DataType] = D.DataType;
  B[fd::SubType] = D.SubType;
  PutU16(B + fd::Length, D.Length);
  B[fd::Decimals] = D.Decimals;
  PutU16(B + fd::DataSize, D.DataSize);
  B[fd::DataDecimals] = D.DataDecimals;
  PutU16(B + fd::Offset, D.Offset);
  PutFlag(B + fd::Required, D.Required);
  B[fd::CharCase] = D.CharCase;
  PutShortString(B + fd::Minimum, D.Minimum, VersoMaxValueTextLength);
  PutShortString(B + fd::Maximum, D.Maximum, VersoMaxValueTextLength);
  PutShortString(B + fd::Default, D.Default, VersoMaxValueTextLength);
  B[fd::Compression] = D.Compression;
  PutFlag(B + fd::Hidden, D.Hidden);
}

// Fills a definition the caller owns instead of returning a new one. Members that the layout does
// not hold, such as ExpressionField, keep the value they had before the call.
void DecodeFieldDefinition(const std::uint8_t* B, TVersoFieldDefinition& D) {
  const auto text = [B](int Offset) {
    // Reads are bounded by the end of the whole definition, so an overlong count survives
    // decoding. A name with a count of 61 comes back with 61 characters, and IsValidFieldName can
    // then refuse it instead of seeing a name quietly cut to fit.
    return GetShortString(B + Offset, static_cast<std::size_t>(VersoFieldDefinitionSize - Offset));
  };
  D.FieldNum = GetU16(B + fd::FieldNum);
  D.FieldName = text(fd::FieldName);
  D.Description = text(fd::Description);
  D.DataType = B[fd::DataType];
  D.SubType = B[fd::SubType];
  D.Length = GetU16(B + fd::Length);
  D.Decimals = B[fd::Decimals];
  D.DataSize = GetU16(B + fd::DataSize);
  D.DataDecimals = B[fd::DataDecimals];
  D.Offset = GetU16(B + fd::Offset);
  D.Required = GetFlag(B + fd::Required);
  D.CharCase = B[fd::CharCase];
  D.Minimum = text(fd::Minimum);
  D.Maximum = text(fd::Maximum);
  D.Default = text(fd::Default);
  D.Compression = B[fd::Compression];
  D.Hidden = GetFlag(B + fd::Hidden);
}

void EncodeIndexDefinition(const TVersoIndexDefinition& D, std::uint8_t* B) {
  std::memset(B, 0, VersoIndexDefinitionSize);
  PutShortString(B + id::IndexName, D.IndexName, VersoMaxNameLength);
  PutU16(B + id::KeySize, D.KeySize);
  PutFlag(B + id::KeyForeign, D.KeyForeign);
  B[id::KeyForeignRule] = D.KeyForeignRule;
  PutShortString(B + id::KeyForeignTable, D.KeyForeignTable, VersoMaxNameLength);
  PutFlag(B + id::KeyDescending, D.KeyDescending);
  PutFlag(B + id::KeyCaseInsensitive, D.KeyCaseInsensitive);
  PutFlag(B + id::KeyUnique, D.KeyUnique);
  B[id::KeyCompressionType] = D.KeyCompressionType;
  B[id::KeyFieldCount] = D.KeyFieldCount;
  // All entries are written, not just the first KeyFieldCount. KeyFieldsListedWithoutGaps looks at
  // the unused ones too and expects zeros there, so they have to be cleared in memory before
  // encoding.
  for (int i = 0; i < VersoMaxKeyFields; ++i) {
    PutFlag(B + id::KeyDescendingFields + i, D.KeyDescendingFields[i]);
    PutU16(B + id::KeyFields + 2 * i, D.KeyFields[i]);
  }
  PutFlag(B + id::NoKeyStatistics, D.NoKeyStatistics);
  // IndexChanged and RemoveIndex are marks of the running engine only.
}

TVersoIndexDefinition DecodeIndexDefinition(const std::uint8_t* B) {
  const auto text = [B](int Offset) {
    return GetShortString(B + Offset, static_cast<std::size_t>(VersoIndexDefinitionSize - Offset));
  };
  TVersoIndexDefinition D;
  D.IndexName = text(id::IndexName);
  D.KeySize = GetU16(B + id::KeySize);
  D.KeyForeign = GetFlag(B + id::KeyForeign);
  D.KeyForeignRule = B[id::KeyForeignRule];
  D.KeyForeignTable = text(id::KeyForeignTable);
  D.KeyDescending = GetFlag(B + id::KeyDescending);
  D.KeyCaseInsensitive = GetFlag(B + id::KeyCaseInsensitive);
  D.KeyUnique = GetFlag(B + id::KeyUnique);
  D.KeyCompressionType = B[id::KeyCompressionType];
  D.KeyFieldCount = B[id::KeyFieldCount];
  for (int i = 0; i < VersoMaxKeyFields; ++i) {
    D.KeyDescendingFields[i] = GetFlag(B + id::KeyDescendingFields + i);
    D.KeyFields[i] = GetU16(B + id::KeyFields + 2 * i);
  }
  D.NoKeyStatistics = GetFlag(B + id::NoKeyStatistics);
  // EncodeIndexDefinition leaves this byte and the next at zero, so a definition it has written
  // comes back with both marks off.
  D.IndexChanged = GetFlag(B + id::IndexChanged);
  D.RemoveIndex = GetFlag(B + id::RemoveIndex);
  return D;
}

// The unnamed, unique index on the record ID. Its definition has to pass the tests that
// CheckIndexFileConsistency makes on the primary slot: no name, unique, and at least one key
// field.
TVersoIndexDefinition AutoPrimaryIndexDefinition() {
  TVersoIndexDefinition D;
  // One byte plus the 4-byte record ID, as CalculateKeySize counts it. StoredKeySize adds nothing
  // for a unique key, so 5 is also the size that IndexSlotIsConsistent expects.
  D.KeySize = 5;
  D.KeyUnique = true;
  D.KeyCompressionType = VersoCompressNone;
  D.KeyFieldCount = 1;
  D.KeyFields[0] = VersoRecordIDFieldNum;
  return D;
}

// An empty list is allowed and gives a definition with no key fields, which TextSlotIsConsistent
// accepts. The name, key size, compression and statistics flag set here are exactly what that
// check demands, so the two must change together.
TVersoIndexDefinition TextIndexDefinition(const std::vector<std::uint16_t>& FieldNums) {
  assert(FieldNums.size() <= static_cast<std::size_t>(VersoMaxKeyFields));
  TVersoIndexDefinition D;
  D.IndexName = VersoTextIndexName;
  D.KeySize = VersoTextIndexKeySize;
  D.KeyCompressionType = VersoCompressFull;
  D.NoKeyStatistics = true;
  // The assert is gone in builds with NDEBUG. There this limit keeps the copy within KeyFields,
  // and surplus field numbers are dropped.
  const std::size_t n = std::min<std::size_t>(FieldNums.size(), VersoMaxKeyFields);
  D.KeyFieldCount = static_cast<std::uint8_t>(n);
  std::copy_n(FieldNums.begin(), n, D.KeyFields.begin());
  return D;
}

// --- Units -----------------------------------------------------------------------------------

void EncodePageHeader(const TVersoPageHeader& H, std::uint8_t* B) {
  B[ph::PageType] = H.PageType;
  PutU16(B + ph::NumberOfKeys, H.NumberOfKeys);
  PutI32(B + ph::LeftNumber, H.LeftNumber);
  PutI32(B + ph::RightNumber, H.RightNumber);
  PutU16(B + ph::CompressedSize, H.CompressedSize);
}

TVersoPageHeader DecodePageHeader(const std::uint8_t* B) {
  TVersoPageHeader H;
  H.PageType = B[ph::PageType];
  H.NumberOfKeys = GetU16(B + ph::NumberOfKeys);
  H.LeftNumber = GetI32(B + ph::LeftNumber);
  H.RightNumber = GetI32(B + ph::RightNumber);
  H.CompressedSize = GetU16(B + ph::CompressedSize);
  return H;
}

// Writes 18 bytes, 0 to 17, and leaves the block's data as it is. Length is a 16-bit value for
// this block, while TotalLength has 32 bits.
void EncodeBlockHeader(const TVersoBlockHeader& H, std::uint8_t* B) {
  PutI32(B + kh::PrevNumber, H.PrevNumber);
  PutI32(B + kh::NextNumber, H.NextNumber);
  PutU16(B + kh::Length, H.Length);
  PutI32(B + kh::Signature, H.Signature);
  PutI32(B + kh::TotalLength, H.TotalLength);
}

TVersoBlockHeader DecodeBlockHeader(const std::uint8_t* B) {
  TVersoBlockHeader H;
  H.PrevNumber = GetI32(B + kh::PrevNumber);
  H.NextNumber = GetI32(B + kh::NextNumber);
  H.Length = GetU16(B + kh::Length);
  H.Signature = GetI32(B + kh::Signature);
  H.TotalLength = GetI32(B + kh::TotalLength);
  return H;
}

// The accessors from here to PutRecordHash work directly on the raw record bytes and make no
// length check, so Record must point to a buffer that reaches past the offsets they use.
std::uint8_t GetRecordStatus(const std::uint8_t* Record) {
  return Record[VersoRecordStatusOffset];
}
void PutRecordStatus(std::uint8_t* Record, std::uint8_t Status) {
  Record[VersoRecordStatusOffset] = Status;
}
std::int32_t GetRecordNumber(const std::uint8_t* Record) {
  return GetI32(Record + VersoRecordNumberOffset);
}
void PutRecordNumber(std::uint8_t* Record, std::int32_t Number) {
  PutI32(Record + VersoRecordNumberOffset, Number);
}
std::int32_t GetRecordID(const std::uint8_t* Record) { return GetI32(Record + VersoRecordIDOffset); }
void PutRecordID(std::uint8_t* Record, std::int32_t RecordID) {
  PutI32(Record + VersoRecordIDOffset, RecordID);
}
TMD5Digest GetRecordHash(const std::uint8_t* Record) {
  return GetMD5Digest(Record + VersoRecordHashOffset);
}
void PutRecordHash(std::uint8_t* Record, const TMD5Digest& Hash) {
  PutMD5Digest(Record + VersoRecordHashOffset, Hash);
}

// Hashes what lies behind the record prefix, either as one run of bytes or field by field. The two
// ways give different digests as soon as a skipped field or the padding holds a nonzero byte, so a
// hash must be compared in the mode it was made in.
TMD5Digest CalculateRecordHash(const std::uint8_t* Record, std::int32_t RecordLength,
                               const std::vector<TVersoFieldDefinition>& Fields,
                               bool FieldByField) {
  // A record with nothing behind its prefix gets the digest of empty input. Without this test the
  // subtraction below could go negative and turn into a huge size.
  if (RecordLength <= VersoRecordPrefixSize) return MD5Buffer(nullptr, 0);
  const std::size_t size = static_cast<std::size_t>(RecordLength - VersoRecordPrefixSize);
  const std::uint8_t* fields = Record + VersoRecordPrefixSize;
  if (!FieldByField) return MD5Buffer(fields, size);
  // The copy starts as zeros and keeps the record's length and positions. Skipped fields and the
  // padding at the end therefore count as zeros, and changing them does not change the digest.
  std::vector<std::uint8_t> copy(size, 0);
  for (const TVersoFieldDefinition& f : Fields) {
    if (f.DataType == vdtBlob || f.Hidden || f.ExpressionField) continue;
    const std::int64_t from = std::int64_t{f.Offset} - VersoRecordPrefixSize;
    // Each field takes one byte more than its value, the same DataSize + 1 that AssignFieldLayout
    // reserves. A field with DataSize 4 right behind the prefix covers bytes 0 to 4 of the copy.
    const std::int64_t count = std::int64_t{f.DataSize} + 1;
    // A definition that points before the field area or past its end is left out, so its bytes
    // stay zero in the copy and no memory outside the record is read.
    if (from < 0 || from + count > static_cast<std::int64_t>(size)) continue;
    std::memcpy(copy.data() + from, fields + from, static_cast<std::size_t>(count));
  }
  return MD5Buffer(copy.data(), copy.size());
}

// --- Full-text parameters ----------------------------------------------------------------

bool TextParamItemFits(std::int32_t Pos, std::int32_t Size, std::int32_t Room) {
  return Pos + Size <= Room;
}

void PutTextParamLength(std::uint8_t* Buffer, std::int32_t Length) { PutI32(Buffer, Length); }
std::int32_t GetTextParamLength(const std::uint8_t* Buffer) { return GetI32(Buffer); }

// Limits the length to Room, so a longer word is shortened and not refused.
std::int32_t TextParamWordLength(std::size_t WordSize, std::int32_t Room) {
  return std::min(static_cast<std::int32_t>(WordSize), Room);
}

// Only the sign is tested: zero is a valid count and no upper limit is applied here.
std::uint16_t CheckTextParamCount(std::int32_t Count) {
  return Count < 0 ? VERSO_INDEXCORRUPT : VERSO_NONE;
}

// Both ends are allowed: an empty item and one that fills Room completely. Length 13 with Room 12
// is reported as a corrupt index.
std::uint16_t CheckTextParamLength(std::int32_t Length, std::int32_t Room) {
  return Length < 0 || Length > Room ? VERSO_INDEXCORRUPT : VERSO_NONE;
}

// The character set has one fixed size, so a shorter length is as wrong as a longer one.
std::uint16_t CheckTextParamCharSetLength(std::int32_t Length) {
  return Length == VersoTextParamCharSetSize ? VERSO_NONE : VERSO_INDEXCORRUPT;
}

// --- Data types and layout -------------------------------------------------------------

std::int32_t FieldDataSize(std::uint8_t DataType, std::uint8_t SubType, std::int32_t Length) {
  if (DataType == vdtString) return SubType == vstWideChar ? 2 * Length + 1 : Length + 1;
  const std::size_t fixed = FixedFieldValueSize(DataType);
  return fixed ? static_cast<std::int32_t>(fixed) : Length;
}

// A BCD value takes 8 bytes in a key whatever its size in the record; other types use their record
// size.
std::int32_t FieldKeySize(std::uint8_t DataType, std::int32_t DataSize) {
  return DataType == vdtBcd ? 8 : DataSize;
}

// Gives the size of the bare key value, without the extra byte per part that CalculateKeySize
// adds. Fields are found by FieldNum and not by position, so the list need not be in order. An
// unknown number gives 0 with Text false, where CalculateKeySize would return -1.
std::int32_t KeyPartSize(std::uint16_t FieldNum, const std::vector<TVersoFieldDefinition>& Fields,
                         bool& Text) {
  Text = false;
  if (FieldNum == VersoRecordIDFieldNum) return 4;
  if (FieldNum == VersoRecordHashFieldNum) return 16;
  for (const TVersoFieldDefinition& field : Fields) {
    if (field.FieldNum != FieldNum) continue;
    Text = field.DataType == vdtString;
    return FieldKeySize(field.DataType, field.DataSize);
  }
  return 0;
}

// Text ends at the first zero byte or after Size bytes, whichever comes first, so a value that
// fills its whole space without a terminator is still read within bounds.
std::string KeyPartText(const std::uint8_t* Text, std::int32_t Size) {
  const char* text = reinterpret_cast<const char*>(Text);
  return std::string(text, ::strnlen(text, static_cast<std::size_t>(Size)));
}

bool FieldHasLength(std::uint8_t DataType) { return IsLengthType(DataType); }

// Zero means that the type takes no length at all. FieldIsConsistent relies on this and then
// requires the stored Length to be 0.
std::int32_t MaxFieldLength(std::uint8_t DataType, std::uint8_t SubType) {
  if (!IsLengthType(DataType)) return 0;
  return DataType == vdtString && SubType == vstWideChar ? VersoMaxWideStringLength
                                                         : VersoMaxStringLength;
}

// Tests size and first character only; later characters may be anything. SecondaryNamesAreValid
// applies the same rule to index names.
bool IsValidFieldName(std::string_view Name) {
  return !Name.empty() && Name.size() <= VersoMaxNameLength && IsIdentStartChar(Name[0]);
}

bool IsValidFieldValueText(std::uint8_t DataType, std::string_view Text) {
  // Empty text stands for no value and passes for every type, BLOB fields included, so the default
  // case below refuses only text that is really there.
  if (Text.empty()) return true;
  switch (DataType) {
    case vdtString:
    case vdtBytes:
    case vdtVarBytes:
      // Any text passes; its length is not compared with the field's own.
      return true;
    case vdtDate:
      return SameTextAnyCase(Text, "CURRENT_DATE") || IsAnsiDateStr(Text);
    case vdtTime:
      return SameTextAnyCase(Text, "CURRENT_TIME") || IsAnsiTimeStr(Text);
    case vdtTimestamp:
      // A timestamp also takes the words for the current date and the current time, besides its
      // own word and a literal.
      return SameTextAnyCase(Text, "CURRENT_TIMESTAMP") ||
             SameTextAnyCase(Text, "CURRENT_DATE") || SameTextAnyCase(Text, "CURRENT_TIME") ||
             IsAnsiDateTimeStr(Text);
    case vdtBoolean:
      return IsBooleanStr(Text);
    case vdtSmallInt:
      return IsSmallIntStr(Text);
    case vdtInteger:
      return IsIntegerStr(Text);
    case vdtWord:
      return IsWordStr(Text);
    case vdtLargeInt:
      return IsLargeIntStr(Text);
    case vdtFloat:
      return IsAnsiFloatStr(Text);
    case vdtBcd:
      return IsAnsiCurrencyStr(Text);
    default:  // BLOB fields and unknown types take no value text
      return false;
  }
}

// Places the fields one after another behind the record prefix, in list order. CheckFields
// rebuilds the same offsets when a file is checked, so a change to the rule here makes it refuse
// files laid out in the other way.
void AssignFieldLayout(std::vector<TVersoFieldDefinition>& Fields) {
  std::int32_t offset = VersoRecordPrefixSize;
  for (TVersoFieldDefinition& f : Fields) {
    f.DataSize = static_cast<std::uint16_t>(FieldDataSize(f.DataType, f.SubType, f.Length));
    f.DataDecimals = f.Decimals;
    // An expression field gets its sizes but no space in the record, so its Offset is left as it
    // was and the next stored field takes the place it would have had.
    if (f.ExpressionField) continue;
    f.Offset = static_cast<std::uint16_t>(offset);
    // A string of Length 10 has DataSize 11 and moves the next field 12 bytes on.
    offset += f.DataSize + 1;
  }
}

// Relies on DataSize being set already, by AssignFieldLayout or CheckFields; with stale sizes the
// result is wrong without any sign of it.
std::int32_t RecordLength(const std::vector<TVersoFieldDefinition>& Fields) {
  std::int64_t length = VersoRecordPrefixSize;
  for (const TVersoFieldDefinition& f : Fields)
    if (!f.ExpressionField) length += std::int64_t{f.DataSize} + 1;
  // Rounds up to a multiple of 8: 29 becomes 36 / 8 * 8 = 32, while 32 stays 32.
  length = (length + 7) / 8 * 8;
  // The sum is kept in 64 bits and capped, so many large fields cannot wrap round to a small
  // length that looks valid.
  return static_cast<std::int32_t>(std::min<std::int64_t>(length, INT32_MAX));
}

// Adds one byte plus the value size for each key field: an integer of 4 bytes and a string of
// DataSize 11 give 5 + 12 = 17. Counting stops at the first zero field number, and a number
// without a field gives -1.
std::int32_t CalculateKeySize(const TVersoIndexDefinition& Definition,
                              const std::vector<TVersoFieldDefinition>& Fields) {
  std::int32_t size = 0;
  for (const std::uint16_t num : Definition.KeyFields) {
    if (num == 0) break;
    // The two special numbers are tested before the position lookup, since they name no entry in
    // Fields.
    if (num == VersoRecordIDFieldNum) {
      size += 1 + 4;
    } else if (num == VersoRecordHashFieldNum) {
      size += 1 + static_cast<std::int32_t>(MD5DigestSize);
    } else if (num <= Fields.size()) {
      // Takes the field number as a 1-based position. That holds once CheckFields has passed,
      // because FieldIsConsistent requires FieldNum to equal the position.
      const TVersoFieldDefinition& f = Fields[num - 1];
      size += 1 + FieldKeySize(f.DataType, f.DataSize);
    } else {
      return -1;
    }
  }
  return size;
}

std::int32_t StoredKeySize(const TVersoIndexDefinition& Definition,
                           const std::vector<TVersoFieldDefinition>& Fields) {
  const std::int32_t size = CalculateKeySize(Definition, Fields);
  // The error value is passed on as it is; adding 4 to -1 would turn it into a plausible size of
  // 3.
  if (size < 0) return size;
  // Keys of an index that is not unique are 4 bytes longer, so the 17 bytes of the example above
  // become 21.
  return Definition.KeyUnique ? size : size + 4;
}

// --- File sizes ------------------------------------------------------------------------------

std::int64_t DataHeaderSize(std::int32_t FieldCount) {
  return VersoFileHeaderSize + std::int64_t{VersoFieldDefinitionSize} * FieldCount;
}

// Units are numbered from 1: unit 1 starts right at HeaderSize, and unit 3 of 4096 bytes at
// HeaderSize + 8192. Number 0 means no unit and must not be passed, as it would give an offset
// inside the header. Widening before the multiplication keeps large files from overflowing 32
// bits.
std::int64_t UnitOffset(std::int64_t HeaderSize, std::int32_t UnitSize, std::int32_t Number) {
  return HeaderSize + (std::int64_t{Number} - 1) * UnitSize;
}

// NextEnding is the number the next appended unit would get, so NextEnding - 1 units exist. With
// NextEnding 1 the file is just its header.
std::int64_t ExpectedFileSize(std::int64_t HeaderSize, std::int32_t UnitSize,
                              std::int32_t NextEnding) {
  return HeaderSize + (std::int64_t{NextEnding} - 1) * UnitSize;
}

// --- Checks -------------------------------------------------------------------------------------

std::uint16_t CheckFileVersion(std::uint8_t VersionNum) {
  if (VersionNum == VersoCurrentVersion) return VERSO_NONE;
  // An older version has its own code, so a caller can tell such a file from a foreign one. A
  // newer version is reported like a wrong signature.
  return VersionNum < VersoCurrentVersion ? VERSO_OLDVERSION : VERSO_BADSIGNATURE;
}

std::uint16_t CheckFileSignature(const TMD5Digest& FileSignature,
                                 const TMD5Digest& EngineSignatureDigest) {
  // Files made with the default signature open under any engine signature; others need the digest
  // of the engine that opens them.
  if (FileSignature == EngineSignatureDigest || FileSignature == VersoDefaultSignatureDigest())
    return VERSO_NONE;
  return VERSO_BADSIGNATURE;
}

namespace {

// The version comes first, so an old file is reported as VERSO_OLDVERSION even if its signature
// would not match either.
std::uint16_t CheckHead(std::uint8_t VersionNum, const TMD5Digest& FileSignature,
                        const TMD5Digest& EngineSignatureDigest) {
  const std::uint16_t version = CheckFileVersion(VersionNum);
  if (version != VERSO_NONE) return version;
  return CheckFileSignature(FileSignature, EngineSignatureDigest);
}

// Both limits belong to the range. The 64-bit parameters let callers pass narrower signed and
// unsigned fields without a change of value.
bool InRange(std::int64_t Value, std::int64_t Low, std::int64_t High) {
  return Value >= Low && Value <= High;
}

// The smallest record that holds the prefix and one field of one byte.
constexpr std::int32_t kMinUsableRecordLength = VersoRecordPrefixSize + 2;

// NextEnding is tested first because 0 or a negative number would give a size below the header and
// pass the upper limit.
bool UnitCountFits(std::int64_t HeaderSize, std::int32_t UnitSize, std::int32_t NextEnding) {
  return NextEnding >= 1 && ExpectedFileSize(HeaderSize, UnitSize, NextEnding) <= VersoMaxFileSize;
}

// One field at its 1-based position, DataSize already recomputed.
bool FieldIsConsistent(const TVersoFieldDefinition& F, std::int32_t Position,
                       std::int32_t ExpectedOffset) {
  if (!IsValidFieldName(F.FieldName) || F.DataType == vdtNone) return false;
  const std::int32_t maxLength = MaxFieldLength(F.DataType, F.SubType);
  // A type without a length must store 0, and one with a length at least 1. So an integer with
  // Length 4 is refused, as is a string with Length 0.
  const bool lengthOk = maxLength == 0 ? F.Length == 0 : InRange(F.Length, 1, maxLength);
  if (!lengthOk) return false;
  if (!IsValidFieldValueText(F.DataType, F.Minimum) ||
      !IsValidFieldValueText(F.DataType, F.Maximum) ||
      !IsValidFieldValueText(F.DataType, F.Default))
    return false;
  if (F.Decimals != 0 && F.DataType != vdtBcd) return false;
  // Fields must be stored in number order, 1, 2, 3, with no gap or overlap in their offsets.
  // CalculateKeySize and the key checks index Fields by number and depend on this.
  return F.Offset == ExpectedOffset && F.FieldNum == Position;
}

// Changes the list it checks: DataSize and DataDecimals are computed again from type, length and
// decimals, and the stored values are not compared. After a failure, the fields up to the faulty
// one have already been changed.
std::uint16_t CheckFields(std::vector<TVersoFieldDefinition>& Fields) {
  std::set<std::uint16_t> numbers;
  std::set<std::string> names;
  std::int32_t offset = VersoRecordPrefixSize;
  for (std::size_t i = 0; i < Fields.size(); ++i) {
    TVersoFieldDefinition& f = Fields[i];
    f.DataSize = static_cast<std::uint16_t>(FieldDataSize(f.DataType, f.SubType, f.Length));
    f.DataDecimals = f.Decimals;
    // Names are compared through NameKey, so "Total" and " TOTAL" count as the same name and the
    // second one fails.
    if (!numbers.insert(f.FieldNum).second || !names.insert(NameKey(f.FieldName)).second)
      return VERSO_HEADERCORRUPT;
    if (!FieldIsConsistent(f, static_cast<std::int32_t>(i + 1), offset))
      return VERSO_HEADERCORRUPT;
    offset += f.DataSize + 1;
  }
  return VERSO_NONE;
}

std::int32_t CountBlobFields(const std::vector<TVersoFieldDefinition>& Fields) {
  return static_cast<std::int32_t>(std::count_if(
      Fields.begin(), Fields.end(), [](const auto& f) { return f.DataType == vdtBlob; }));
}

}  // namespace

// Tests the header by itself, without field definitions or file size. FieldCount decides how long
// the definition area is, so it has to be within limits before anyone uses it for that. The match
// with the real fields is left to CheckDataFileConsistency.
std::uint16_t CheckDataHeaderOnOpen(const TVersoDataHeader& H,
                                    const TMD5Digest& EngineSignatureDigest) {
  const std::uint16_t headCode = CheckHead(H.VersionNum, H.FileSignature, EngineSignatureDigest);
  if (headCode != VERSO_NONE) return headCode;
  const bool usable =
      InRange(H.FieldCount, 1, VersoMaxFieldCount) &&
      H.BlobFieldCount <= std::min<std::int32_t>(VersoMaxBlobFieldCount, H.FieldCount) &&
      InRange(H.RecordLength, kMinUsableRecordLength, VersoRecordLengthLimit) &&
      InRange(H.BlobBlockSize, VersoMinBlobBlockSize, VersoMaxBlobBlockSize) &&
      InRange(H.IndexPageSize, VersoMinIndexPageSize, VersoMaxIndexPageSize);
  return usable ? VERSO_NONE : VERSO_HEADERCORRUPT;
}

std::uint16_t CheckIndexHeaderOnOpen(const TVersoIndexHeader& H,
                                     const TMD5Digest& EngineSignatureDigest,
                                     bool CountLeftToRepair) {
  const std::uint16_t headCode = CheckHead(H.VersionNum, H.FileSignature, EngineSignatureDigest);
  // CountLeftToRepair drops the test of IndexCount alone; a wrong version or signature is still
  // reported.
  if (headCode != VERSO_NONE || CountLeftToRepair) return headCode;
  return H.IndexCount <= VersoMaxSecondaryIndexes ? VERSO_NONE : VERSO_HEADERCORRUPT;
}

std::uint16_t CheckBlobHeaderOnOpen(const TVersoBlobHeader& H,
                                    const TMD5Digest& EngineSignatureDigest) {
  return CheckHead(H.VersionNum, H.FileSignature, EngineSignatureDigest);
}

// Checks the header against the decoded definitions and the real file size. On success Fields
// holds the recomputed DataSize and DataDecimals, so callers should go on with this same list.
std::uint16_t CheckDataFileConsistency(const TVersoDataHeader& H,
                                       std::vector<TVersoFieldDefinition>& Fields,
                                       std::int64_t FileSize) {
  // An unknown locale has its own code and is tested before the layout, so it is reported even
  // when the rest of the header is damaged too.
  if (!IsValidLocale(H.LocaleID)) return VERSO_CANNOTLOADLDDRV;
  if (Fields.size() != H.FieldCount || !InRange(H.FieldCount, 1, VersoMaxFieldCount))
    return VERSO_HEADERCORRUPT;
  // This must run before RecordLength, which adds up the DataSize values that CheckFields sets.
  if (CheckFields(Fields) != VERSO_NONE) return VERSO_HEADERCORRUPT;
  const std::int32_t recordLength = RecordLength(Fields);
  if (H.RecordLength != recordLength || recordLength > VersoRecordLengthLimit)
    return VERSO_HEADERCORRUPT;
  const std::int64_t headerSize = DataHeaderSize(H.FieldCount);
  if (FileSize < headerSize) return VERSO_HEADERCORRUPT;
  // Bytes past the counted records are an append whose writer stopped
  // before it wrote the header (or one still writing it): not part of the
  // table, and the next append writes over them. Fewer bytes than counted
  // records are lost records.
  const std::int64_t records = (FileSize - headerSize) / recordLength;
  // With 100 bytes behind the header and records of 32 bytes, 100 / 32 gives 3 whole records:
  // NextEndingRecord may be 1 to 4, and 5 would count a record that is not there. NextFreeRecord
  // is 0 for none, or the number of a counted record.
  if (H.NextEndingRecord < 1 || H.NextEndingRecord > records + 1 ||
      !InRange(H.NextFreeRecord, 0, H.NextEndingRecord - 1))
    return VERSO_HEADERCORRUPT;
  // The BLOB field count sizes the table's BLOB work: it must be the real one.
  if (H.BlobFieldCount != CountBlobFields(Fields)) return VERSO_HEADERCORRUPT;
  return VERSO_NONE;
}

bool IsKnownKeyCompression(std::uint8_t Type) { return Type <= VersoCompressFull; }

bool IsValidUnitNumber(std::int32_t Number, std::int32_t NextEnding) {
  // Zero stands for no unit. With NextEnding 5, the numbers 0 to 4 are valid. The subtraction is
  // done in 64 bits so that the smallest 32-bit value cannot overflow.
  return Number == 0 || (Number >= 1 && Number <= std::int64_t{NextEnding} - 1);
}

namespace {

// Field numbers must fill the array from the front, with zeros after them and as many entries as
// KeyFieldCount says. Entries 3, 1, 0 with a count of 2 pass; 3, 0, 1 fail, since CalculateKeySize
// would stop at the zero and miss the last field.
bool KeyFieldsListedWithoutGaps(const TVersoIndexDefinition& D) {
  std::int32_t listed = 0;
  while (listed < VersoMaxKeyFields && D.KeyFields[listed] != 0) ++listed;
  for (std::int32_t i = listed; i < VersoMaxKeyFields; ++i)
    if (D.KeyFields[i] != 0) return false;
  return listed == D.KeyFieldCount;
}

// The record ID and record hash can be key parts although they are not in Fields. BLOB fields
// cannot.
bool IsKeyableField(std::uint16_t Num, const std::vector<TVersoFieldDefinition>& Fields) {
  if (Num == VersoRecordIDFieldNum || Num == VersoRecordHashFieldNum) return true;
  return Num >= 1 && Num <= Fields.size() && Fields[Num - 1].DataType != vdtBlob;
}

// Accepts strings and memo BLOBs, so here a BLOB can be indexed that IsKeyableField would refuse.
// The record ID and hash get no exception.
bool IsTextIndexableField(std::uint16_t Num, const std::vector<TVersoFieldDefinition>& Fields) {
  if (Num < 1 || Num > Fields.size()) return false;
  const TVersoFieldDefinition& f = Fields[Num - 1];
  return f.DataType == vdtString || (f.DataType == vdtBlob && f.SubType == vstMemo);
}

bool IndexSlotIsConsistent(const TVersoIndexDefinition& D,
                           const std::vector<TVersoFieldDefinition>& Fields,
                           std::int32_t IndexPageSize) {
  if (!InRange(D.KeyFieldCount, 1, VersoMaxKeyFields) || !KeyFieldsListedWithoutGaps(D) ||
      !IsKnownKeyCompression(D.KeyCompressionType))
    return false;
  for (std::int32_t i = 0; i < D.KeyFieldCount; ++i)
    if (!IsKeyableField(D.KeyFields[i], Fields)) return false;
  const std::int32_t keySize = CalculateKeySize(D, Fields);
  // Three keys must fit in the space behind the page header: with 3000 bytes there, a key may have
  // at most 1000. VersoMaxKeySize applies as well, whichever is smaller.
  const std::int32_t pageLimit = (IndexPageSize - VersoPageHeaderSize) / 3;
  // The limit is applied to the size without the 4 extra bytes of an index that is not unique. The
  // lower end of 1 also catches the -1 from CalculateKeySize.
  if (!InRange(keySize, 1, std::min(VersoMaxKeySize, pageLimit))) return false;
  return D.KeySize == StoredKeySize(D, Fields);
}

bool TextSlotIsConsistent(const TVersoIndexDefinition& D,
                          const std::vector<TVersoFieldDefinition>& Fields) {
  if (D.IndexName != VersoTextIndexName || D.KeySize != VersoTextIndexKeySize ||
      D.KeyCompressionType != VersoCompressFull || !D.NoKeyStatistics)
    return false;
  // Zero key fields are allowed here, unlike in IndexSlotIsConsistent, because the text slot is
  // checked in every file, even when no field is indexed for text.
  if (D.KeyFieldCount > VersoMaxKeyFields || !KeyFieldsListedWithoutGaps(D)) return false;
  for (std::int32_t i = 0; i < D.KeyFieldCount; ++i)
    if (!IsTextIndexableField(D.KeyFields[i], Fields)) return false;
  return true;
}

bool SecondaryNamesAreValid(
    const std::array<TVersoIndexDefinition, VersoIndexSlotCount>& Definitions,
    std::int32_t IndexCount) {
  std::set<std::string> names;
  // Looks at slots 1 to IndexCount; names in the slots behind them are ignored. The caller must
  // have limited IndexCount first, as it is used to index the array.
  for (std::int32_t slot = 1; slot <= IndexCount; ++slot) {
    const std::string& name = Definitions[slot].IndexName;
    if (!IsValidFieldName(name) || !names.insert(NameKey(name)).second) return false;
  }
  return true;
}

}  // namespace

// Fields must already have passed CheckFields, because key numbers are looked up by position and
// key sizes come from DataSize. IndexPageSize is passed in because the index header does not hold
// it.
std::uint16_t CheckIndexFileConsistency(
    const TVersoIndexHeader& H,
    const std::array<TVersoIndexDefinition, VersoIndexSlotCount>& Definitions,
    const std::vector<TVersoFieldDefinition>& Fields, std::int32_t IndexPageSize) {
  // These tests come first because the later steps build on them: IndexCount bounds the loops over
  // Definitions, and NextEndingPage is the limit for every root page number.
  if (!InRange(IndexPageSize, VersoMinIndexPageSize, VersoMaxIndexPageSize) ||
      H.IndexCount > VersoMaxSecondaryIndexes ||
      !UnitCountFits(VersoIndexHeaderSize, IndexPageSize, H.NextEndingPage) ||
      !IsValidUnitNumber(H.NextFreePage, H.NextEndingPage))
    return VERSO_HEADERCORRUPT;
  // Covers all slots, unused ones too, so a stray page number left in a slot beyond IndexCount
  // makes the whole file corrupt.
  for (std::int32_t slot = 0; slot < VersoIndexSlotCount; ++slot)
    if (!IsValidUnitNumber(H.RootPages[slot], H.NextEndingPage) ||
        !IsValidUnitNumber(H.DataRootPages[slot], H.NextEndingPage))
      return VERSO_HEADERCORRUPT;
  if (!SecondaryNamesAreValid(Definitions, H.IndexCount)) return VERSO_HEADERCORRUPT;
  const TVersoIndexDefinition& primary = Definitions[VersoPrimaryIndexPos];
  // The primary index has no name and is therefore kept out of the name check above. Its first key
  // field is tested here, and the loop below checks the rest along with the secondary slots.
  if (!primary.IndexName.empty() || !primary.KeyUnique || primary.KeyFields[0] == 0)
    return VERSO_HEADERCORRUPT;
  for (std::int32_t slot = 0; slot <= H.IndexCount; ++slot)
    if (!IndexSlotIsConsistent(Definitions[slot], Fields, IndexPageSize))
      return VERSO_HEADERCORRUPT;
  // The text slot has its own rules, since its fixed key size does not come from the fields that
  // it lists.
  if (!TextSlotIsConsistent(Definitions[VersoTextIndexPos], Fields)) return VERSO_HEADERCORRUPT;
  return VERSO_NONE;
}

// The block size is a parameter because the data header holds it, not the BLOB header. The block
// count is held against the largest allowed file size and not against the real length of the file.
std::uint16_t CheckBlobFileConsistency(const TVersoBlobHeader& H, std::int32_t BlobBlockSize) {
  if (!InRange(BlobBlockSize, VersoMinBlobBlockSize, VersoMaxBlobBlockSize) ||
      !UnitCountFits(VersoBlobHeaderSize, BlobBlockSize, H.NextEndingBlock) ||
      !IsValidUnitNumber(H.NextFreeBlock, H.NextEndingBlock))
    return VERSO_HEADERCORRUPT;
  return VERSO_NONE;
}
