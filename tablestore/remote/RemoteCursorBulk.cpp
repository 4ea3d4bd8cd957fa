// The remote cursor's requests that work on many records at once: adding
// and deleting indexes, delimited text files and streams, and the record
// blocks. Their replies carry records and bookmarks whose sizes the client
// knows, so every such item must have exactly that size before it is
// copied anywhere.
#include <cstring>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/remote/RemoteCursor.h"
#include "tablestore/remote/RemoteSession.h"

void TVersoRemoteCursor::UnpackExactly(std::uint8_t* Buffer, std::int64_t Size) {
  if (Size < 0 || Size > VersoMaxMessageSize) FLink.RaiseError(VERSO_UNCOMPRESS);
  const auto size = static_cast<std::int32_t>(Size);
  if (FLink.Unpack(Buffer, size) != size) FLink.RaiseError(VERSO_UNCOMPRESS);
}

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
  UnpackCursorInfo();
  FIndexPos = FLink.UnpackByte();
}

void TVersoRemoteCursor::AddIndex(std::uint16_t Code, const TVersoIndexDefinition& Definition,
                                  bool SuppressKeyViolation, bool SendProgress,
                                  bool SendDataLost) {
  std::vector<std::uint8_t> buffer(VersoIndexDefinitionSize);
  EncodeIndexDefinition(Definition, buffer.data());
  TVersoRemoteRequest request(FLink, Code);
  FLink.PackInt32(FRemoteID);
  FLink.Pack(buffer.data(), VersoIndexDefinitionSize);
  FLink.PackBool(SuppressKeyViolation);
  FLink.PackBool(SendProgress);
  FLink.PackBool(SendDataLost);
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
  TVersoRemoteRequest request(FLink, Code);
  FLink.PackInt32(FRemoteID);
  FLink.PackString(File.FileName);
  FLink.PackByte(static_cast<std::uint8_t>(File.Delimiter));
  PackFieldDefinitions(Columns);
  FLink.PackString(File.DateFormat);
  FLink.PackString(File.TimeFormat);
  FLink.PackByte(static_cast<std::uint8_t>(File.DecSeparator));
  FLink.PackBool(Headers);
  FLink.PackBool(SendProgress);
  Exchange(request);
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

std::vector<std::uint8_t> TVersoRemoteCursor::SaveToStream(std::uint8_t Mode, bool SendProgress) {
  TVersoRemoteRequest request(FLink, REQUEST_SAVETOSTREAM);
  FLink.PackInt32(FRemoteID);
  FLink.PackByte(Mode);
  FLink.PackBool(SendProgress);
  Exchange(request);
  std::vector<std::uint8_t> stream = FLink.UnpackBytes();
  UnpackCursorInfo();
  return stream;
}

void TVersoRemoteCursor::LoadFromStream(const std::vector<std::uint8_t>& Stream,
                                        std::uint8_t Mode, bool SendProgress, bool SendErrors) {
  TVersoRemoteRequest request(FLink, REQUEST_LOADFROMSTREAM);
  FLink.PackInt32(FRemoteID);
  FLink.Pack(Stream.data(), static_cast<std::int32_t>(Stream.size()));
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
  if (written < 0 || written > 1) FLink.RaiseError(VERSO_UNCOMPRESS);
  UnpackRecord(RecordBuffer);
  std::vector<std::uint8_t> bookmark = FLink.UnpackBytes();
  UnpackCursorInfo();
  // The bookmark names a record of the active index; one of another size
  // could not be handed back to the server.
  if (bookmark.size() != FInfo.Bookmark.size()) FLink.RaiseError(VERSO_UNCOMPRESS);
  // A failed entry leaves the caller's bookmark as it was.
  if (written == 1) Bookmark = std::move(bookmark);
  return written;
}

std::int32_t TVersoRemoteCursor::AddRecordBlock(const std::vector<std::uint8_t>& Params,
                                                std::uint8_t* RecordBuffer,
                                                std::vector<std::uint8_t>& Bookmark) {
  return WriteOneBlockRecord(REQUEST_ADDRECORDBLOCK, Params, RecordBuffer, Bookmark);
}

std::int32_t TVersoRemoteCursor::UpdateRecordBlock(const std::vector<std::uint8_t>& Params,
                                                   std::uint8_t* RecordBuffer,
                                                   std::vector<std::uint8_t>& Bookmark) {
  return WriteOneBlockRecord(REQUEST_UPDATERECORDBLOCK, Params, RecordBuffer, Bookmark);
}

std::int32_t TVersoRemoteCursor::DeleteRecordBlock(std::int32_t NumRecords,
                                                   std::uint8_t* RecordsBuffer,
                                                   const std::vector<std::uint8_t>& Bookmarks) {
  const std::int64_t recordsSize = static_cast<std::int64_t>(NumRecords) * FRecordSize;
  const std::int64_t bookmarksSize = static_cast<std::int64_t>(NumRecords) * BookmarkSize();
  // A block that cannot travel in one message, or bookmarks that do not
  // match it, are the caller's mistake and are refused before anything is sent.
  if (NumRecords < 0 || recordsSize + bookmarksSize > VersoMaxMessageSize / 2 ||
      static_cast<std::int64_t>(Bookmarks.size()) != bookmarksSize)
    FLink.RaiseError(VERSO_INTERNALLIMIT);
  TVersoRemoteRequest request(FLink, REQUEST_DELETERECORDBLOCK);
  FLink.PackInt32(FRemoteID);
  FLink.PackInt32(NumRecords);
  FLink.Pack(RecordsBuffer, static_cast<std::int32_t>(recordsSize));
  FLink.Pack(Bookmarks.data(), static_cast<std::int32_t>(bookmarksSize));
  Exchange(request);
  const std::int32_t deleted = FLink.UnpackInt32();
  if (deleted < 0 || deleted > NumRecords) FLink.RaiseError(VERSO_UNCOMPRESS);
  UnpackExactly(RecordsBuffer, recordsSize);
  UnpackCursorInfo();
  return deleted;
}
