// Byte layouts of the three files of a table, and the rules that tie the
// values of their headers to each other and to the file size.
//
//   data file  (.dat)  0      512-byte data header (never enciphered)
//                      512    FieldCount field definitions of 768 bytes
//                      512 + 768 * FieldCount   records of RecordLength bytes
//   index file (.idx)  0      512-byte index header
//                      512    32 index definitions of 768 bytes
//                      25088  pages of IndexPageSize bytes (13-byte page header)
//   BLOB file  (.blb)  0      512-byte BLOB header
//                      512    blocks of BlobBlockSize bytes (18-byte block header)
//
// Units (records, pages, blocks) count from 1 so that 0 can mean "no
// unit" in every link; the n-th sits (n - 1) unit sizes after the header. All
// integers are little-endian, texts are a length byte followed by a fixed
// room of 8-bit characters, flags are one byte. Every layout is encoded and
// decoded here field by field through the put/get helpers of ValueBytes.h;
// nothing casts a structure over a buffer.
//
// The three headers share their first 25 bytes: UpdateStamp (4, the write
// counter other processes watch), 4 zero bytes, VersionNum (1, 6 is the
// only version read and written) and FileSignature (16, the MD5 digest of
// the engine's signature text).
//
// Every size and count that a header hands to later arithmetic (unit
// sizes, field and index counts, unit counts) is range-checked by the
// Check... functions below before use, so that a damaged header yields an
// engine error code and never a division by zero or a read past a buffer.
// The checks return 0 or the positive engine error code; the caller, who
// knows the table's name, raises it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/DateTime.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/core/Digests.h"
#include "tablestore/expr/EngineDefinitions.h"

// --- Signature and versions ----------------------------------------------------

// MD5 of VersoDefaultSignature.
const TMD5Digest& VersoDefaultSignatureDigest();

inline constexpr std::uint8_t VersoCurrentVersion = 6;   // "4.00"

// --- Sizes and limits ------------------------------------------------------------

inline constexpr std::int32_t VersoFileHeaderSize = 512;
inline constexpr std::int32_t VersoCommonHeadSize = 25;
inline constexpr std::int32_t VersoFieldDefinitionSize = 768;
inline constexpr std::int32_t VersoIndexDefinitionSize = 768;
inline constexpr std::int32_t VersoIndexSlotCount = 32;
inline constexpr std::int32_t VersoIndexDefinitionsSize = 24576;  // 32 x 768
inline constexpr std::int32_t VersoIndexHeaderSize = 25088;       // header + definitions
inline constexpr std::int32_t VersoBlobHeaderSize = 512;
inline constexpr std::int32_t VersoPageHeaderSize = 13;
inline constexpr std::int32_t VersoBlockHeaderSize = 18;

inline constexpr std::int32_t VersoMaxFieldCount = 1024;
inline constexpr std::int32_t VersoMaxBlobFieldCount = 256;
inline constexpr std::size_t VersoMaxNameLength = 60;         // field and index names
inline constexpr std::size_t VersoMaxDescriptionLength = 100;
inline constexpr std::size_t VersoMaxValueTextLength = 100;   // minimum, maximum, default
inline constexpr std::int32_t VersoMaxRecordLength = 65528;   // largest multiple of 8 <= 65534
inline constexpr std::int32_t VersoRecordLengthLimit = 65534; // above it: 9477
inline constexpr std::int32_t VersoMaxSecondaryIndexes = 30;
inline constexpr std::int32_t VersoMaxKeyFields = 128;
inline constexpr std::int32_t VersoMaxKeySize = 4106;         // before a non-unique record ID
inline constexpr std::int32_t VersoMinIndexPageSize = 1024;
inline constexpr std::int32_t VersoMaxIndexPageSize = 16384;
inline constexpr std::int32_t VersoMinBlobBlockSize = 64;
inline constexpr std::int32_t VersoMaxBlobBlockSize = 65536;
inline constexpr std::int32_t VersoMaxStringLength = 512;     // strings, bytes, varbytes
inline constexpr std::int32_t VersoMaxWideStringLength = 256;
inline constexpr std::int32_t VersoMaxNumRecords = 1000000000;
inline constexpr std::int64_t VersoMaxFileSize = 128000000000;

// Index positions of a table.
inline constexpr std::int32_t VersoPrimaryIndexPos = 0;
inline constexpr std::int32_t VersoTextIndexPos = 31;
inline constexpr std::int32_t VersoPhysicalOrderPos = 255;
inline constexpr const char* VersoTextIndexName = "Sys Text";
inline constexpr std::uint16_t VersoTextIndexKeySize = 68;

// Pseudo fields: the record ID (data type 6, 4 bytes at offset 5) and the
// record hash (data type 9, subtype 100, 16 bytes at offset 9); neither has
// a null byte in the record, both take a not-null byte in a key.
inline constexpr std::uint16_t VersoRecordIDFieldNum = 65535;
inline constexpr std::uint16_t VersoRecordHashFieldNum = 65534;
inline constexpr const char* VersoRecordIDFieldName = "RecordID";
inline constexpr const char* VersoRecordHashFieldName = "RecordHash";
inline constexpr std::uint8_t VersoRecordHashSubType = 100;
// An integer field of this subtype numbers new records itself.
inline constexpr std::uint8_t VersoAutoIncSubType = 29;

// Record prefix: status, number word, record ID, record hash; the first
// field's null byte follows at 25.
inline constexpr std::int32_t VersoRecordStatusOffset = 0;
inline constexpr std::int32_t VersoRecordNumberOffset = 1;
inline constexpr std::int32_t VersoRecordIDOffset = 5;
inline constexpr std::int32_t VersoRecordHashOffset = 9;
inline constexpr std::int32_t VersoRecordPrefixSize = 25;

inline constexpr std::uint8_t VersoRecordInUse = 0;
inline constexpr std::uint8_t VersoRecordDeleted = 1;
inline constexpr std::uint8_t VersoRecordCachedUpdate = 3;

// Index page types.
inline constexpr std::uint8_t VersoPageRootNode = 0;
inline constexpr std::uint8_t VersoPageInnerNode = 1;
inline constexpr std::uint8_t VersoPageLeaf = 2;
inline constexpr std::uint8_t VersoPageRootLeaf = 3;
inline constexpr std::uint8_t VersoPageData = 4;

// Key compression types.
inline constexpr std::uint8_t VersoCompressNone = 0;
inline constexpr std::uint8_t VersoCompressDuplicate = 1;
inline constexpr std::uint8_t VersoCompressTrailing = 2;
inline constexpr std::uint8_t VersoCompressFull = 3;
// Leaves are read by the type alone: any other value leaves their entries
// unreadable.
bool IsKnownKeyCompression(std::uint8_t Type);

// The stored LastUpdated is the local date and time minus this many days
// (the day number of 1899-12-30 counted from 0001-01-01); readers add it
// back. Files rely on this form.
inline constexpr double VersoLastUpdatedBias = 693594.0;

// The time as the header can hold it: shifting by the bias costs the low
// bits of the double, so a time kept in memory must be this value, or a
// later reader of the file could see an earlier time than its writer did.
inline double StorableLastUpdated(double Time) { return (Time - VersoLastUpdatedBias) + VersoLastUpdatedBias; }

struct TVersoDataHeader;
// A new header stores 0.0 as its time: the mark of a header no write has
// given a time yet.
bool HoldsNoWriteTime(const TVersoDataHeader& Header);

// --- Texts -------------------------------------------------------------------------

// string[Capacity]: a length byte, then Capacity bytes. Writes at most
// Capacity characters and zero-fills the rest of the room.
void PutShortString(std::uint8_t* Dest, std::string_view Text, std::size_t Capacity);
// Reads as many characters as the length byte says, but never more than
// Room - 1 bytes (Room counts from Dest to the end of the enclosing record),
// so a damaged length byte cannot read past the record; a length above the
// capacity is kept so that checks can see it.
std::string GetShortString(const std::uint8_t* Src, std::size_t Room);

// --- Headers -------------------------------------------------------------------------

// The data header (512 bytes). Values as they are in memory: LastUpdated is
// a TDateTime (encoded minus VersoLastUpdatedBias); IsDirty is written as
// it stands and cleared by decoding.
struct TVersoDataHeader {
  std::uint32_t UpdateStamp = 0;        // a counter that wraps; signed on disk
  std::uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  std::int32_t NextFreeRecord = 0;
  std::int32_t NextEndingRecord = 0;
  std::int32_t LastRecordID = 0;
  std::int32_t LastAutoIncID = 0;
  std::int32_t RecordCount = 0;
  std::uint16_t RecordLength = 0;
  std::uint16_t FieldCount = 0;
  std::uint16_t BlobFieldCount = 0;
  std::int32_t BlobBlockSize = 0;
  std::int32_t LastBlobSignature = 0;
  std::int32_t IndexPageSize = 0;
  TDateTime LastUpdated = 0.0;
  std::string Description;              // string[100]
  bool Encrypted = false;
  TMD5Digest Digest;                    // enciphered password digest, or zero
  std::uint32_t LocaleID = 0;
  std::uint16_t UserMajorVersion = 0;
  std::uint16_t UserMinorVersion = 0;
  bool IsDirty = false;
  // Set on the disk before the first unit of a change is written and
  // cleared by the header that completes it: found set under the write
  // lock, it tells that a writer died in between, so the record count, the
  // free-record chain and the indexes are worked out again from the records.
  bool IndexesPending = false;
};

void EncodeDataHeader(const TVersoDataHeader& Header, std::uint8_t* Buffer);
TVersoDataHeader DecodeDataHeader(const std::uint8_t* Buffer);
// Sets (or, with Marked false, clears) the interrupted-write mark and the
// stamp in stored data header bytes, leaving every other byte as it is.
void PutDataHeaderMark(std::uint8_t* Buffer, std::uint32_t UpdateStamp, bool Marked = true);

// The index header (512 bytes).
struct TVersoIndexHeader {
  std::uint32_t UpdateStamp = 0;
  std::uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  std::int32_t NextFreePage = 0;
  std::int32_t NextEndingPage = 0;
  std::uint8_t IndexCount = 0;                             // secondary indexes
  std::array<std::int32_t, VersoIndexSlotCount> RootPages{};
  std::array<std::int32_t, VersoIndexSlotCount> DataRootPages{};  // slot 31 only
  bool IsDirty = false;
};

void EncodeIndexHeader(const TVersoIndexHeader& Header, std::uint8_t* Buffer);
TVersoIndexHeader DecodeIndexHeader(const std::uint8_t* Buffer);

// The BLOB header (512 bytes).
struct TVersoBlobHeader {
  std::uint32_t UpdateStamp = 0;
  std::uint8_t VersionNum = 0;
  TMD5Digest FileSignature;
  std::int32_t NextFreeBlock = 0;
  std::int32_t NextEndingBlock = 0;
  bool IsDirty = false;
};

void EncodeBlobHeader(const TVersoBlobHeader& Header, std::uint8_t* Buffer);
TVersoBlobHeader DecodeBlobHeader(const std::uint8_t* Buffer);

// A new header of each kind: stamp 0, version 6, the signature digest,
// next ending unit 1, dirty; everything else zero.
TVersoDataHeader NewDataHeader(const TMD5Digest& SignatureDigest);
TVersoIndexHeader NewIndexHeader(const TMD5Digest& SignatureDigest);
TVersoBlobHeader NewBlobHeader(const TMD5Digest& SignatureDigest);

// The common head of any of the three headers (at least 25 bytes).
std::uint32_t GetHeaderUpdateStamp(const std::uint8_t* Buffer);
std::uint8_t GetHeaderVersionNum(const std::uint8_t* Buffer);
TMD5Digest GetHeaderFileSignature(const std::uint8_t* Buffer);
// Writes stamp, zero, version and signature.
void PutHeaderHead(std::uint8_t* Buffer, std::uint32_t UpdateStamp, std::uint8_t VersionNum,
                   const TMD5Digest& FileSignature);

// --- Definitions ---------------------------------------------------------------------

// A field definition (768 bytes). Members that exist only while a table is
// open (origins, positions) never reach the file, and decoding leaves them
// as they are; of the rest, names and texts, the type, size and offset
// members, the flags, the limits, the default and the compression level
// are stored, and the bytes left over are zero.
void EncodeFieldDefinition(const TVersoFieldDefinition& Definition, std::uint8_t* Buffer);
void DecodeFieldDefinition(const std::uint8_t* Buffer, TVersoFieldDefinition& Definition);

// An integer field whose values the table numbers itself.
inline bool IsAutoIncField(const TVersoFieldDefinition& Field) {
  return Field.DataType == vdtInteger && Field.SubType == vstAutoInc;
}

// An index definition (768 bytes), in memory.
struct TVersoIndexDefinition {
  std::string IndexName;                 // string[60]; empty for the primary index
  std::uint16_t KeySize = 0;             // including a non-unique index's record ID
  bool KeyForeign = false;
  std::uint8_t KeyForeignRule = 0;
  std::string KeyForeignTable;           // string[60]
  bool KeyDescending = false;
  bool KeyCaseInsensitive = false;
  bool KeyUnique = false;
  std::uint8_t KeyCompressionType = 0;
  std::uint8_t KeyFieldCount = 0;
  std::array<bool, VersoMaxKeyFields> KeyDescendingFields{};
  std::array<std::uint16_t, VersoMaxKeyFields> KeyFields{};  // 0 after the last
  bool NoKeyStatistics = false;
  bool IndexChanged = false;
  bool RemoveIndex = false;

  friend bool operator==(const TVersoIndexDefinition&, const TVersoIndexDefinition&) = default;
};

void EncodeIndexDefinition(const TVersoIndexDefinition& Definition, std::uint8_t* Buffer);
TVersoIndexDefinition DecodeIndexDefinition(const std::uint8_t* Buffer);

// The primary index a table gets when it is created without one: keyed
// on RecordID alone (KeySize 5), so it is unique and every record has a
// key; it has no name, sorts ascending with case counted, compresses
// nothing and keeps key statistics.
TVersoIndexDefinition AutoPrimaryIndexDefinition();
// The full-text index of slot 31 over the given fields (none allowed):
// "Sys Text", KeySize 68, full compression, no key statistics.
TVersoIndexDefinition TextIndexDefinition(const std::vector<std::uint16_t>& FieldNums);

// --- Units -------------------------------------------------------------------------------

struct TVersoPageHeader {
  std::uint8_t PageType = 0;
  std::uint16_t NumberOfKeys = 0;
  std::int32_t LeftNumber = 0;
  std::int32_t RightNumber = 0;     // also the next free page and the next data page
  std::uint16_t CompressedSize = 0;

  friend bool operator==(const TVersoPageHeader&, const TVersoPageHeader&) = default;
};

void EncodePageHeader(const TVersoPageHeader& Header, std::uint8_t* Buffer);
TVersoPageHeader DecodePageHeader(const std::uint8_t* Buffer);

struct TVersoBlockHeader {
  std::int32_t PrevNumber = 0;
  std::int32_t NextNumber = 0;
  std::uint16_t Length = 0;
  std::int32_t Signature = 0;       // first block only
  std::int32_t TotalLength = 0;     // first block only: stored (compressed) bytes

  friend bool operator==(const TVersoBlockHeader&, const TVersoBlockHeader&) = default;
};

void EncodeBlockHeader(const TVersoBlockHeader& Header, std::uint8_t* Buffer);
TVersoBlockHeader DecodeBlockHeader(const std::uint8_t* Buffer);

// Record prefix values (Record holds at least VersoRecordPrefixSize bytes).
std::uint8_t GetRecordStatus(const std::uint8_t* Record);
void PutRecordStatus(std::uint8_t* Record, std::uint8_t Status);
std::int32_t GetRecordNumber(const std::uint8_t* Record);   // or next free record
void PutRecordNumber(std::uint8_t* Record, std::int32_t Number);
std::int32_t GetRecordID(const std::uint8_t* Record);
void PutRecordID(std::uint8_t* Record, std::int32_t RecordID);
TMD5Digest GetRecordHash(const std::uint8_t* Record);
void PutRecordHash(std::uint8_t* Record, const TMD5Digest& Hash);

// The record hash: MD5 over bytes 25 to RecordLength - 1. With FieldByField
// (tables with BLOB fields, query results) over a zeroed copy of that range
// that receives only the null byte and value of each field that is neither
// a BLOB nor Hidden. Fields whose bytes would not lie inside the record are
// left out.
TMD5Digest CalculateRecordHash(const std::uint8_t* Record, std::int32_t RecordLength,
                               const std::vector<TVersoFieldDefinition>& Fields,
                               bool FieldByField);

// --- Full-text parameters -----------------------------------------------------------------

// The parameters of the full-text index are kept in the index file as a
// chain of data pages (type 4, linked through RightNumber) whose first page
// is the data root page of index position 31, as one stream of items over
// the pages' buffers (page size - 13 bytes each):
//   stop-word count       4 bytes
//   per stop word         4-byte length, then the bytes
//   space characters      4-byte length (32), then the 32-byte set
//   include characters    4-byte length (32), then the 32-byte set
// An item never straddles two pages: one that does not fit in the rest of a
// page starts on the next page of the chain, so a stop word is cut to the
// room of one page.
inline constexpr std::int32_t VersoTextParamLengthSize = 4;   // the count and every length
inline constexpr std::int32_t VersoTextParamCharSetSize = 32;

// Whether an item of Size bytes still fits at Pos of a page buffer of Room
// bytes; when it does not, it starts on the next page.
bool TextParamItemFits(std::int32_t Pos, std::int32_t Size, std::int32_t Room);
// The count or a length (VersoTextParamLengthSize bytes).
void PutTextParamLength(std::uint8_t* Buffer, std::int32_t Length);
std::int32_t GetTextParamLength(const std::uint8_t* Buffer);
// The stored length of a stop word of WordSize bytes in pages of Room bytes.
std::int32_t TextParamWordLength(std::size_t WordSize, std::int32_t Room);
// The checks of what is read, before it sizes a read: 0 or 8965. The count
// must not be negative, a length must fit in one page's Room, and a
// character set's length must be 32.
std::uint16_t CheckTextParamCount(std::int32_t Count);
std::uint16_t CheckTextParamLength(std::int32_t Length, std::int32_t Room);
std::uint16_t CheckTextParamCharSetLength(std::int32_t Length);

// --- Data types and field layout ---------------------------------------------------------

// How many bytes a value takes in a record, so that offsets and record
// lengths can be worked out from the definitions alone: a string its
// Length plus the terminator (wide strings twice the Length, plus one);
// 4 for dates, times and integers; 8 for timestamps, floats, large integers
// and BLOB handles; 2 for booleans, small integers and words; 34 for a BCD;
// Length for byte fields and anything else.
std::int32_t FieldDataSize(std::uint8_t DataType, std::uint8_t SubType, std::int32_t Length);
// Bytes of a value in key form: the DataSize, but 8 for BCD.
std::int32_t FieldKeySize(std::uint8_t DataType, std::int32_t DataSize);
// Bytes of one key part in key form (the record ID and hash pseudo-fields
// included), 0 for a field number that is not defined; Text tells whether
// the part is a string.
std::int32_t KeyPartSize(std::uint16_t FieldNum, const std::vector<TVersoFieldDefinition>& Fields,
                         bool& Text);
// The zero-terminated text of a key part, at most Size bytes.
std::string KeyPartText(const std::uint8_t* Text, std::int32_t Size);
// The largest Length of a type: 512 for strings, bytes and variable bytes
// (256 for wide strings), 0 for types that have no length.
std::int32_t MaxFieldLength(std::uint8_t DataType, std::uint8_t SubType);
// Whether the type carries a length at all.
bool FieldHasLength(std::uint8_t DataType);

// At most 60 characters and at least one; it must start with an ASCII
// letter, an underscore or a character in the range 128 to 254.
bool IsValidFieldName(std::string_view Name);
// Whether a minimum, maximum or default text suits the type (an empty text
// always does).
bool IsValidFieldValueText(std::uint8_t DataType, std::string_view Text);

// Sets DataSize and DataDecimals of every field from the rule, and the
// running Offset (25, then + DataSize + 1) of every field that is not an
// expression field.
void AssignFieldLayout(std::vector<TVersoFieldDefinition>& Fields);
// 25 plus DataSize + 1 of every field that is not an expression field,
// rounded up to a multiple of 8. Not limited: a result above 65534 must be
// refused (9477) by the caller.
std::int32_t RecordLength(const std::vector<TVersoFieldDefinition>& Fields);

// The key size of a definition computed from its listed key fields (a
// not-null byte plus the key form of each; RecordID 5, RecordHash 17),
// without the record ID of a non-unique index. -1 when a listed field
// number is neither a field of the table nor a pseudo field.
std::int32_t CalculateKeySize(const TVersoIndexDefinition& Definition,
                              const std::vector<TVersoFieldDefinition>& Fields);
// The stored KeySize: CalculateKeySize, + 4 for a non-unique index.
std::int32_t StoredKeySize(const TVersoIndexDefinition& Definition,
                           const std::vector<TVersoFieldDefinition>& Fields);

// --- File sizes --------------------------------------------------------------------------

std::int64_t DataHeaderSize(std::int32_t FieldCount);   // 512 + 768 x FieldCount
// Start of unit Number (>= 1).
std::int64_t UnitOffset(std::int64_t HeaderSize, std::int32_t UnitSize, std::int32_t Number);
// The units before NextEnding (NextEnding - 1), -1 for any count below 1.
inline std::int32_t UnitsBefore(std::int32_t NextEnding) {
  return NextEnding >= 1 ? NextEnding - 1 : -1;
}
// HeaderSize + (NextEnding - 1) x UnitSize.
std::int64_t ExpectedFileSize(std::int64_t HeaderSize, std::int32_t UnitSize,
                              std::int32_t NextEnding);

// --- Checks ---------------------------------------------------------------------------------

// 0 for version 6, 12035 for an older one (0 to 5), 12036 above 6.
std::uint16_t CheckFileVersion(std::uint8_t VersionNum);
// 0 when the digest is the configured one or the built-in default's, else
// 12036.
std::uint16_t CheckFileSignature(const TMD5Digest& FileSignature,
                                 const TMD5Digest& EngineSignatureDigest);

// What opening a data file checks before the header is used: version,
// signature, then 8961 unless FieldCount is 1 to 1024, BlobFieldCount at
// most 256 and at most FieldCount, RecordLength 27 to 65534, BlobBlockSize
// 64 to 65536 and IndexPageSize 1024 to 16384. Values that the repair can
// correct (a record length that is not the computed one, unit counts) are
// left to the consistency check.
std::uint16_t CheckDataHeaderOnOpen(const TVersoDataHeader& Header,
                                    const TMD5Digest& EngineSignatureDigest);
// Version and signature, then 8961 when IndexCount is above 30, unless
// CountLeftToRepair: an open for verify or repair reads the definitions
// without the count (every reader stops at the 30th slot), and the repair
// takes the count from them.
std::uint16_t CheckIndexHeaderOnOpen(const TVersoIndexHeader& Header,
                                     const TMD5Digest& EngineSignatureDigest,
                                     bool CountLeftToRepair = false);
// Version and signature.
std::uint16_t CheckBlobHeaderOnOpen(const TVersoBlobHeader& Header,
                                    const TMD5Digest& EngineSignatureDigest);

// The consistency of a data file of FileSize bytes with its header and
// definitions (Fields in position order; their DataSize and DataDecimals
// are recomputed first). In this order, stopping at the first failure:
// locale 0 or installed (else 15878); each field's name, uniqueness of
// number and name, type, length, value texts, decimals, offset and number;
// RecordLength as computed; whole records after the header; NextEndingRecord
// matching the file and NextFreeRecord within the records; finally
// BlobFieldCount equal to the number of BLOB fields. 8961 for every failure
// but the locale.
std::uint16_t CheckDataFileConsistency(const TVersoDataHeader& Header,
                                       std::vector<TVersoFieldDefinition>& Fields,
                                       std::int64_t FileSize);
// Whether a page or block number is valid for a file whose next ending unit
// is NextEnding: 0 always; otherwise 1 to NextEnding - 1.
bool IsValidUnitNumber(std::int32_t Number, std::int32_t NextEnding);
// The consistency of an index file: NextEndingPage at least 1 with its
// pages inside the size limit; NextFreePage, root and data root pages
// valid; names of secondary slots valid and unique; the primary slot
// nameless, unique, with a first key field; every used slot with 1 to 128
// key fields without gaps, each a field of the table (not a BLOB) or a
// pseudo field, a key size 1 to 4106 and at most (IndexPageSize - 13) / 3,
// and the stored KeySize equal to it (+ 4 for a non-unique index, so that
// pages are unpacked with the size the fields give); slot 31 the full-text
// index over string and memo fields. 8961 for any failure. Definitions
// holds the 32 slots.
std::uint16_t CheckIndexFileConsistency(
    const TVersoIndexHeader& Header,
    const std::array<TVersoIndexDefinition, VersoIndexSlotCount>& Definitions,
    const std::vector<TVersoFieldDefinition>& Fields, std::int32_t IndexPageSize);
// 8961 unless NextEndingBlock is at least 1 with its blocks inside the size
// limit and NextFreeBlock is valid.
std::uint16_t CheckBlobFileConsistency(const TVersoBlobHeader& Header,
                                       std::int32_t BlobBlockSize);
