// The remote cursor's requests that work on many records at once: adding
// and deleting indexes, delimited text files and streams, and the record
// blocks. Their replies carry records and bookmarks whose sizes the client
// knows, so every such item must have exactly that size before it is
// copied anywhere.
#include <cstring>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/remote/RemoteCursor.h"
#include "tablestore/remote/RemoteSession.h"

// Size is 64 bits wide so that a product from BlockBytes can be passed as it is. The range is
// tested before narrowing: 4294967300 cut to 32 bits would become 4 and pass for a small item.
void TVersoRemoteCursor::UnpackExactly(std::uint8_t* Buffer, std::int64_t Size) {
  if (Size < 0 || Size > VersoMaxMessageSize) FLink.RaiseError(VERSO_UNCOMPRESS);
  const auto size = static_cast<std::int32_t>(Size);
  // Any count other than the wanted one ends in VERSO_UNCOMPRESS, so a caller that gets past this
  // call may treat the whole buffer as filled.
  if (FLink.Unpack(Buffer, size) != size) FLink.RaiseError(VERSO_UNCOMPRESS);
}

// The count goes first as 16 bits, then one item of fixed size for each definition. One scratch
// buffer serves all of them, so each definition has to be packed before the next is encoded over
// it.
void TVersoRemoteCursor::PackFieldDefinitions(const std::vector<TVersoFieldDefinition>& Fields) {
  FLink.PackWord(static_cast<std::uint16_t>(Fields.size()));
  std::vector<std::uint8_t> buffer(VersoFieldDefinitionSize);
  for (const auto& field : Fields) {
    EncodeFieldDefinition(field, buffer.data());
    FLink.Pack(buffer.data(), VersoFieldDefinitionSize);
  }
}

// --- Indexes -----------------------------------------------------------------------------------

// A changed index list can change the active index and with it the size
// of a bookmark.
void TVersoRemoteCursor::UnpackIndexState() {
  // The reply is read in sequence: the cursor info comes first and the index position is the
  // single byte after it, as in UnpackResultSetCursorInfo.
  UnpackCursorInfo();
  FIndexPos = FLink.UnpackByte();
}

// Primary and secondary indexes share this layout and differ only in the request code.
void TVersoRemoteCursor::AddIndex(std::uint16_t Code, const TVersoIndexDefinition& Definition,
                                  bool SuppressKeyViolation, bool SendProgress,
                                  bool SendDataLost) {
  // The definition is encoded before the request object exists, so a failure here leaves no
  // half-packed request behind.
  std::vector<std::uint8_t> buffer(VersoIndexDefinitionSize);
  EncodeIndexDefinition(Definition, buffer.data());
  TVersoRemoteRequest request(FLink, Code);
  FLink.PackInt32(FRemoteID);
  FLink.Pack(buffer.data(), VersoIndexDefinitionSize);
  // These three flags have the same type, so neither the compiler nor the packing would notice a
  // swap. Their order is part of the request's layout.
  FLink.PackBool(SuppressKeyViolation);
  FLink.PackBool(SendProgress);
  FLink.PackBool(SendDataLost);
  // Progress and data-lost callbacks are served inside this call, so OnProgress and OnDataLost can
  // run before the new index state has been read.
  Exchange(request);
  UnpackIndexState();
}

void TVersoRemoteCursor::AddPrimaryIndex(const TVersoIndexDefinition& Definition,
                                         bool SuppressKeyViolation, bool SendProgress,
                                         bool SendDataLost) {
  AddIndex(REQUEST_ADDPRIMARYINDEX, Definition, SuppressKeyViolation, SendProgress, SendDataLost);
}

void TVersoRemoteCursor::AddSecondaryIndex(const TVersoIndexDefinition& Definition,
                                           bool SuppressKeyViolation, bool SendProgress,
                                           bool SendDataLost) {
  AddIndex(REQUEST_ADDSECONDARYINDEX, Definition, SuppressKeyViolation, SendProgress,
           SendDataLost);
}

void TVersoRemoteCursor::DeleteIndex(const std::string& IndexName) {
  TVersoRemoteRequest request(FLink, REQUEST_DELETEINDEX);
  FLink.PackInt32(FRemoteID);
  FLink.PackString(IndexName);
  Exchange(request);
  UnpackIndexState();
}

void TVersoRemoteCursor::DeleteAllIndexes() {
  TVersoRemoteRequest request(FLink, REQUEST_DELETEALLINDEXES);
  FLink.PackInt32(FRemoteID);
  Exchange(request);
  UnpackIndexState();
}

// --- Text files and streams ----------------------------------------------------------------------

std::int32_t TVersoRemoteCursor::TextTransfer(std::uint16_t Code, const TVersoRemoteTextFile& File,
                                              const std::vector<TVersoFieldDefinition>& Columns,
                                              bool Headers, bool SendProgress) {
  // Import and export use one layout and one reply. Only the code differs, and with it whether
  // Headers asks for a header line to be read or to be written.
  TVersoRemoteRequest request(FLink, Code);
  FLink.PackInt32(FRemoteID);
  // The file name is sent as a plain string and no file is opened on this side.
  FLink.PackString(File.FileName);
  FLink.PackByte(static_cast<std::uint8_t>(File.Delimiter));
  PackFieldDefinitions(Columns);
  FLink.PackString(File.DateFormat);
  FLink.PackString(File.TimeFormat);
  FLink.PackByte(static_cast<std::uint8_t>(File.DecSeparator));
  FLink.PackBool(Headers);
  FLink.PackBool(SendProgress);
  Exchange(request);
  // The record count stands before the cursor info in the reply, so it must be taken out first,
  // though it is only returned at the end.
  const std::int32_t count = FLink.UnpackInt32();
  UnpackCursorInfo();
  return count;
}

std::int32_t TVersoRemoteCursor::ImportTable(const TVersoRemoteTextFile& File,
                                             const std::vector<TVersoFieldDefinition>& Columns,
                                             bool ReadHeaders, bool SendProgress) {
  return TextTransfer(REQUEST_IMPORTTABLE, File, Columns, ReadHeaders, SendProgress);
}

std::int32_t TVersoRemoteCursor::ExportTable(const TVersoRemoteTextFile& File,
                                             const std::vector<TVersoFieldDefinition>& Columns,
                                             bool WriteHeaders, bool SendProgress) {
  return TextTransfer(REQUEST_EXPORTTABLE, File, Columns, WriteHeaders, SendProgress);
}

// The table's stream arrives as one item and is held in memory as a whole.
std::vector<std::uint8_t> TVersoRemoteCursor::SaveToStream(std::uint8_t Mode, bool SendProgress) {
  TVersoRemoteRequest request(FLink, REQUEST_SAVETOSTREAM);
  FLink.PackInt32(FRemoteID);
  FLink.PackByte(Mode);
  FLink.PackBool(SendProgress);
  Exchange(request);
  // The stream precedes the cursor info in the reply; it is kept in a local until that has been
  // read too, so the caller gets a stream only from a reply that was read to its end.
  std::vector<std::uint8_t> stream = FLink.UnpackBytes();
  UnpackCursorInfo();
  return stream;
}

void TVersoRemoteCursor::LoadFromStream(const std::vector<std::uint8_t>& Stream,
                                        std::uint8_t Mode, bool SendProgress, bool SendErrors) {
  TVersoRemoteRequest request(FLink, REQUEST_LOADFROMSTREAM);
  FLink.PackInt32(FRemoteID);
  FLink.Pack(Stream.data(), static_cast<std::int32_t>(Stream.size()));
  // Mode follows the stream here, whereas SaveToStream packs it straight after the cursor's ID.
  FLink.PackByte(Mode);
  FLink.PackBool(SendProgress);
  FLink.PackBool(SendErrors);
  Exchange(request);
  UnpackCursorInfo();
}

// --- Record blocks ----------------------------------------------------------------------------------

std::int32_t TVersoRemoteCursor::WriteOneBlockRecord(std::uint16_t Code,
                                                     const std::vector<std::uint8_t>& Params,
                                                     std::uint8_t* RecordBuffer,
                                                     std::vector<std::uint8_t>& Bookmark) {
  // Each call carries one record's values in Params. An add sends nothing more; an update adds the
  // two items below, and their order is fixed. The reply has the same layout for both codes.
  TVersoRemoteRequest request(FLink, Code);
  FLink.PackInt32(FRemoteID);
  FLink.Pack(Params.data(), static_cast<std::int32_t>(Params.size()));
  // An update names its record by the bookmark and checks it against the
  // caller's copy in RecordBuffer.
  if (Code == REQUEST_UPDATERECORDBLOCK) {
    FLink.Pack(Bookmark.data(), static_cast<std::int32_t>(Bookmark.size()));
    PackRecord(RecordBuffer);
  }
  Exchange(request);
  const std::int32_t written = FLink.UnpackInt32();
  // The result is a count for a single record, so 0 means not written and 1 means written. A 2
  // could only come from a damaged reply.
  if (written < 0 || written > 1) FLink.RaiseError(VERSO_UNCOMPRESS);
  // The record and the bookmark are in the reply whether or not the entry was written, so both are
  // unpacked even when written is 0.
  UnpackRecord(RecordBuffer);
  std::vector<std::uint8_t> bookmark = FLink.UnpackBytes();
  // This has to come before the size test below, so that the bookmark is measured against the
  // cursor info that arrived with it.
  UnpackCursorInfo();
  // The bookmark names a record of the active index; one of another size
  // could not be handed back to the server.
  if (bookmark.size() != FInfo.Bookmark.size()) FLink.RaiseError(VERSO_UNCOMPRESS);
  // A failed entry leaves the caller's bookmark as it was.
  if (written == 1) Bookmark = std::move(bookmark);
  return written;
}

// Bookmark serves only as output here: its old content is not sent, and it is replaced only when
// the result is 1.
std::int32_t TVersoRemoteCursor::AddRecordBlock(const std::vector<std::uint8_t>& Params,
                                                std::uint8_t* RecordBuffer,
                                                std::vector<std::uint8_t>& Bookmark) {
  return WriteOneBlockRecord(REQUEST_ADDRECORDBLOCK, Params, RecordBuffer, Bookmark);
}

// Bookmark and RecordBuffer go both ways. On entry they name the record and hold the caller's copy
// of it; afterwards RecordBuffer holds the record from the reply, and Bookmark the new bookmark if
// the result is 1.
std::int32_t TVersoRemoteCursor::UpdateRecordBlock(const std::vector<std::uint8_t>& Params,
                                                   std::uint8_t* RecordBuffer,
                                                   std::vector<std::uint8_t>& Bookmark) {
  return WriteOneBlockRecord(REQUEST_UPDATERECORDBLOCK, Params, RecordBuffer, Bookmark);
}

// The bytes of NumRecords entries of EachSize. A block that could not
// travel in one message is the caller's mistake and is refused before
// anything is sent.
std::int64_t TVersoRemoteCursor::BlockBytes(std::int32_t NumRecords, std::int32_t EachSize) const {
  // One factor is widened before the multiplication. 70000 records of 65535 bytes make 4587450000,
  // which in 32 bits would shrink to 292482704.
  const std::int64_t size = static_cast<std::int64_t>(NumRecords) * EachSize;
  // A negative count needs its own test, since its product would slip below the upper limit.
  // Records and bookmarks are measured separately, so at a quarter each they fill at most half a
  // message together. The callers' later casts to 32 bits count on this limit.
  if (NumRecords < 0 || size > VersoMaxMessageSize / 4) FLink.RaiseError(VERSO_INTERNALLIMIT);
  return size;
}

// The request's own items are packed; the wanted number follows. The reply
// must hold at most that many records, and both buffers whole.
std::uint16_t TVersoRemoteCursor::ReadBlock(TVersoRemoteRequest& Request, std::int32_t& NumRecords,
                                            std::uint8_t* RecordsBuffer,
                                            std::uint8_t* BookmarksBuffer) {
  // Both sizes are fixed before the exchange, because the cursor info in the reply may change the
  // bookmark size while the caller's buffers were laid out for the old one. RecordsBuffer must
  // have room for NumRecords records and BookmarksBuffer for as many bookmarks.
  const std::int64_t recordsSize = BlockBytes(NumRecords, FRecordSize);
  const std::int64_t bookmarksSize = BlockBytes(NumRecords, BookmarkSize());
  FLink.PackInt32(NumRecords);
  Exchange(Request);
  const std::uint16_t result = FLink.UnpackWord();
  const std::int32_t read = FLink.UnpackInt32();
  if (read < 0 || read > NumRecords) FLink.RaiseError(VERSO_UNCOMPRESS);
  // The items are as long as the block that was asked for, not as the part that was filled. With
  // 10 records of 200 bytes wanted, 2000 bytes must arrive even if read is 3.
  UnpackExactly(RecordsBuffer, recordsSize);
  UnpackExactly(BookmarksBuffer, bookmarksSize);
  UnpackCursorInfo();
  // The caller's count changes only after the whole reply was read, so after an error it still
  // holds the number asked for.
  NumRecords = read;
  return result;
}

std::uint16_t TVersoRemoteCursor::ReadFirstRecordBlock(std::int32_t& NumRecords,
                                                       std::uint8_t* RecordsBuffer,
                                                       std::uint8_t* BookmarksBuffer) {
  // The first and last blocks start from an end of the table, so these two requests carry no
  // position.
  TVersoRemoteRequest request(FLink, REQUEST_READFIRSTRECORDBLOCK);
  FLink.PackInt32(FRemoteID);
  return ReadBlock(request, NumRecords, RecordsBuffer, BookmarksBuffer);
}

std::uint16_t TVersoRemoteCursor::ReadLastRecordBlock(std::int32_t& NumRecords,
                                                      std::uint8_t* RecordsBuffer,
                                                      std::uint8_t* BookmarksBuffer) {
  TVersoRemoteRequest request(FLink, REQUEST_READLASTRECORDBLOCK);
  FLink.PackInt32(FRemoteID);
  return ReadBlock(request, NumRecords, RecordsBuffer, BookmarksBuffer);
}

// The position travels, so that a block read again after a reconnect
// starts where the first try started.
std::uint16_t TVersoRemoteCursor::ReadNextRecordBlock(std::int32_t& NumRecords,
                                                      std::uint8_t* RecordsBuffer,
                                                      std::uint8_t* BookmarksBuffer) {
  TVersoRemoteRequest request(FLink, REQUEST_READNEXTRECORDBLOCK);
  FLink.PackInt32(FRemoteID);
  PackPosition();
  return ReadBlock(request, NumRecords, RecordsBuffer, BookmarksBuffer);
}

std::uint16_t TVersoRemoteCursor::ReadPriorRecordBlock(std::int32_t& NumRecords,
                                                       std::uint8_t* RecordsBuffer,
                                                       std::uint8_t* BookmarksBuffer) {
  TVersoRemoteRequest request(FLink, REQUEST_READPRIORRECORDBLOCK);
  FLink.PackInt32(FRemoteID);
  // The position must stand between the cursor's ID and the count that ReadBlock adds, for the
  // same reason as in ReadNextRecordBlock.
  PackPosition();
  return ReadBlock(request, NumRecords, RecordsBuffer, BookmarksBuffer);
}

std::uint16_t TVersoRemoteCursor::ReadAbsoluteRecordBlock(std::int32_t ReadOffset,
                                                          std::int32_t& NumRecords,
                                                          std::uint8_t* RecordsBuffer,
                                                          std::uint8_t* BookmarksBuffer) {
  TVersoRemoteRequest request(FLink, REQUEST_READABSOLUTERECORDBLOCK);
  FLink.PackInt32(FRemoteID);
  // ReadOffset takes the place of the position. It is not checked on this side.
  FLink.PackInt32(ReadOffset);
  return ReadBlock(request, NumRecords, RecordsBuffer, BookmarksBuffer);
}

std::uint16_t TVersoRemoteCursor::ReadBookmarkRecordBlock(
    std::int32_t ReadOffset, const std::vector<std::uint8_t>& Bookmark, bool ResetPosition,
    std::int32_t& NumRecords, std::uint8_t* RecordsBuffer, std::uint8_t* BookmarksBuffer) {
  TVersoRemoteRequest request(FLink, REQUEST_READBOOKMARKRECORDBLOCK);
  FLink.PackInt32(FRemoteID);
  // Unlike the other block reads, this one carries both the cursor's own position and a bookmark
  // from the caller. The position comes first, and the offset stands between the two.
  PackPosition();
  FLink.PackInt32(ReadOffset);
  FLink.Pack(Bookmark.data(), static_cast<std::int32_t>(Bookmark.size()));
  FLink.PackBool(ResetPosition);
  return ReadBlock(request, NumRecords, RecordsBuffer, BookmarksBuffer);
}

void TVersoRemoteCursor::RefreshRecordBlock(std::int32_t NumRecords, std::uint8_t* RecordsBuffer,
                                            std::uint8_t* BookmarksBuffer) {
  // The sizes are worked out before the request begins and are used twice: for the buffers sent
  // and for the items that must come back.
  const std::int64_t recordsSize = BlockBytes(NumRecords, FRecordSize);
  const std::int64_t bookmarksSize = BlockBytes(NumRecords, BookmarkSize());
  TVersoRemoteRequest request(FLink, REQUEST_REFRESHRECORDBLOCK);
  FLink.PackInt32(FRemoteID);
  FLink.PackInt32(NumRecords);
  FLink.Pack(RecordsBuffer, static_cast<std::int32_t>(recordsSize));
  FLink.Pack(BookmarksBuffer, static_cast<std::int32_t>(bookmarksSize));
  Exchange(request);
  // The reply overwrites the caller's buffers in place, records first. If the bookmarks then turn
  // out damaged, the records have already been replaced.
  UnpackExactly(RecordsBuffer, recordsSize);
  UnpackExactly(BookmarksBuffer, bookmarksSize);
  UnpackCursorInfo();
}

std::int32_t TVersoRemoteCursor::DeleteRecordBlock(std::int32_t NumRecords,
                                                   std::uint8_t* RecordsBuffer,
                                                   const std::vector<std::uint8_t>& Bookmarks) {
  // RecordsBuffer goes both ways, while the bookmarks are only sent. They come as a vector, so
  // their length can be compared with the block before a request is started.
  const std::int64_t recordsSize = BlockBytes(NumRecords, FRecordSize);
  const std::int64_t bookmarksSize = BlockBytes(NumRecords, BookmarkSize());
  // Bookmarks that do not match the block are refused as well.
  if (static_cast<std::int64_t>(Bookmarks.size()) != bookmarksSize)
    FLink.RaiseError(VERSO_INTERNALLIMIT);
  TVersoRemoteRequest request(FLink, REQUEST_DELETERECORDBLOCK);
  FLink.PackInt32(FRemoteID);
  FLink.PackInt32(NumRecords);
  FLink.Pack(RecordsBuffer, static_cast<std::int32_t>(recordsSize));
  FLink.Pack(Bookmarks.data(), static_cast<std::int32_t>(bookmarksSize));
  Exchange(request);
  const std::int32_t deleted = FLink.UnpackInt32();
  // Fewer than NumRecords is a valid outcome, for example 3 of 5, and is left to the caller to
  // handle; 6 of 5 is taken as a damaged reply.
  if (deleted < 0 || deleted > NumRecords) FLink.RaiseError(VERSO_UNCOMPRESS);
  // The records come back as a full block whatever the number deleted, so the size is again that
  // of NumRecords.
  UnpackExactly(RecordsBuffer, recordsSize);
  UnpackCursorInfo();
  return deleted;
}
