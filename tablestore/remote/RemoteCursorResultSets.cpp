// A remote cursor on a server's result set. Everything about it comes from
// the reply: each field definition must arrive whole, and an expression
// field's tree is checked as it is unpacked (ExprPacking.h). The cursor
// takes its handle only once the whole reply was read, so a damaged reply
// leaves nothing on the server to free.
#include <algorithm>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/expr/ExprTree.h"
#include "tablestore/remote/ExprPacking.h"
#include "tablestore/remote/RemoteCursor.h"
#include "tablestore/remote/RemoteSession.h"

namespace {
// Status, record number, record ID and hash before the first field.
constexpr std::int32_t RecordPrefixSize = 25;
}  // namespace

TVersoRemoteCursor::TVersoRemoteCursor(TVersoRemoteSession& Link) : FLink(Link) {}

std::unique_ptr<TVersoRemoteCursor> TVersoRemoteCursor::FromResultSet(TVersoRemoteSession& Link) {
  std::unique_ptr<TVersoRemoteCursor> cursor(new TVersoRemoteCursor(Link));
  cursor->UnpackResultSetInfo();
  return cursor;
}

void TVersoRemoteCursor::UnpackResultSetInfo() {
  const std::int32_t remoteID = FLink.UnpackInt32();
  TableName = FLink.UnpackText();
  Exclusive = FLink.UnpackBool();
  Temporary = FLink.UnpackBool();
  ResultSet = FLink.UnpackBool();
  SourceTable = FLink.UnpackBool();
  UnpackResultSetFields();
  UnpackResultSetCursorInfo();
  FRemoteID = remoteID;
  FIsOpen = true;
}

void TVersoRemoteCursor::UnpackResultSetFields() {
  const std::uint16_t count = FLink.UnpackWord();
  std::vector<std::uint8_t> buffer(VersoFieldDefinitionSize);
  std::int32_t recordSize = RecordPrefixSize;
  for (std::uint16_t i = 0; i < count; ++i) {
    UnpackExactly(buffer.data(), VersoFieldDefinitionSize);
    TVersoFieldDefinition field;
    DecodeFieldDefinition(buffer.data(), field);
    field.ExpressionField = FLink.UnpackBool();
    if (field.ExpressionField) {
      const std::int32_t size = FLink.UnpackInt32();
      const std::vector<std::uint8_t> tree = FLink.UnpackBytes();
      if (size != static_cast<std::int32_t>(tree.size())) FLink.RaiseError(VERSO_UNCOMPRESS);
      field.ExpressionTokens = UnpackExpression(tree.data(), tree.size());
      if (FLink.RemoteEngineVersion() <= 40500) DecodeTokenTypes(field.ExpressionTokens);
    }
    recordSize = std::max(recordSize, field.Offset + 1 + field.DataSize);
    FResultFields.push_back(std::move(field));
  }
  // The record reaches to the end of its last field; a record larger than
  // a message could never be read.
  if (recordSize > VersoMaxMessageSize / 2 || recordSize > 0xFFFF) FLink.RaiseError(VERSO_UNCOMPRESS);
  FRecordSize = static_cast<std::uint16_t>(recordSize);
  FFieldCount = count;
  FFilterTable.TableName = TableName;
  FFilterTable.Fields = FResultFields;
}

void TVersoRemoteCursor::UnpackResultSetCursorInfo() {
  UnpackCursorInfo();
  FIndexPos = FLink.UnpackByte();
}

void TVersoRemoteCursor::FreeResultFields() noexcept {
  for (TVersoFieldDefinition& field : FResultFields) FreeExpression(field.ExpressionTokens);
  FResultFields.clear();
  FFilterTable.Fields.clear();
}
