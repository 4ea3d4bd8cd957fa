// Server procedure calls and their parameter packing.
#include "tablestore/remote/RemoteProcedures.h"

#include <cstring>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/format/FileFormats.h"
#include "tablestore/remote/RemoteSession.h"

namespace {

constexpr std::int32_t BlobValueSize = 8;  // length and place

std::int32_t ValueSize(const TVersoFieldDefinition& Param) {
  return (Param.DataType == vdtBlob ? BlobValueSize : Param.DataSize) + 1;
}

void PackValue(TVersoRemoteSession& Link, const TVersoFieldDefinition& Param,
               const std::vector<std::uint8_t>& RecordBuffer,
               const std::vector<std::vector<std::uint8_t>>& BlobBuffers) {
  const std::int32_t size = ValueSize(Param);
  if (static_cast<std::size_t>(Param.Offset) + size > RecordBuffer.size())
    Link.RaiseError(VERSO_REMOTEINVREQUEST);
  const std::uint8_t* value = RecordBuffer.data() + Param.Offset;
  Link.Pack(value, size);
  if (Param.DataType != vdtBlob) return;
  const std::int32_t place = GetInt32LE(value + 5);
  const bool present = place >= 0 && static_cast<std::size_t>(place) < BlobBuffers.size();
  const std::vector<std::uint8_t> none;
  const auto& blob = present ? BlobBuffers[place] : none;
  Link.Pack(blob.data(), static_cast<std::int32_t>(blob.size()));
}

void UnpackValue(TVersoRemoteSession& Link, const TVersoFieldDefinition& Param,
                 std::vector<std::uint8_t>& RecordBuffer,
                 std::vector<std::vector<std::uint8_t>>& BlobBuffers) {
  std::uint8_t* value = RecordBuffer.data() + Param.Offset;
  const std::int32_t size = ValueSize(Param);
  if (Param.DataType != vdtBlob) {
    Link.Unpack(value, size);
    return;
  }
  if (Link.Unpack(value, size) != size) Link.RaiseError(VERSO_UNCOMPRESS);
  const std::int32_t length = GetInt32LE(value + 1);
  // The BLOB's bytes come in the next item: a length the reply cannot hold
  // is refused before a buffer is made for it.
  if (length < 0 || length > Link.RemainingReplySize() - 4) Link.RaiseError(VERSO_UNCOMPRESS);
  std::vector<std::uint8_t> blob(static_cast<std::size_t>(length));
  if (Link.Unpack(blob.data(), length) != length) Link.RaiseError(VERSO_UNCOMPRESS);
  PutInt32LE(value + 5, static_cast<std::int32_t>(BlobBuffers.size()));
  BlobBuffers.push_back(std::move(blob));
}

}  // namespace

void PackParameters(TVersoRemoteSession& Link, const std::vector<TVersoFieldDefinition>& Params,
                    const std::vector<std::uint8_t>& RecordBuffer,
                    const std::vector<std::vector<std::uint8_t>>& BlobBuffers) {
  Link.PackWord(static_cast<std::uint16_t>(Params.size()));
  std::vector<std::uint8_t> definition(VersoFieldDefinitionSize);
  for (const auto& param : Params) {
    EncodeFieldDefinition(param, definition.data());
    Link.Pack(definition.data(), VersoFieldDefinitionSize);
  }
  for (const auto& param : Params) PackValue(Link, param, RecordBuffer, BlobBuffers);
}

void UnpackParameters(TVersoRemoteSession& Link, std::vector<TVersoFieldDefinition>& Params,
                      std::vector<std::uint8_t>& RecordBuffer,
                      std::vector<std::vector<std::uint8_t>>& BlobBuffers) {
  const std::uint16_t count = Link.UnpackWord();
  if (count > Link.RemainingReplySize() / (4 + VersoFieldDefinitionSize))
    Link.RaiseError(VERSO_UNCOMPRESS);
  Params.assign(count, TVersoFieldDefinition{});
  std::vector<std::uint8_t> definition(VersoFieldDefinitionSize);
  std::size_t total = 0;
  for (auto& param : Params) {
    if (Link.Unpack(definition.data(), VersoFieldDefinitionSize) != VersoFieldDefinitionSize)
      Link.RaiseError(VERSO_UNCOMPRESS);
    DecodeFieldDefinition(definition.data(), param);
    param.Offset = static_cast<std::uint16_t>(total);
    if (param.DataType == vdtBlob) param.DataSize = BlobValueSize;
    total += static_cast<std::size_t>(param.DataSize) + 1;
    if (total > 0xFFFF) Link.RaiseError(VERSO_UNCOMPRESS);
  }
  RecordBuffer.assign(total, 0);
  for (const auto& param : Params) UnpackValue(Link, param, RecordBuffer, BlobBuffers);
}

void CallRemoteProcedure(TVersoSessionManager& Session, const std::string& ProcedureName,
                         TVersoProcedureParams& Params) {
  Params.OutParams.clear();
  Params.OutRecordBuffer.clear();
  Params.OutBlobBuffers.clear();
  if (!Session.IsRemote()) return;
  auto* link = dynamic_cast<TVersoRemoteSession*>(Session.RemoteLink());
  if (link == nullptr) return;
  TVersoRemoteRequest request(*link, REQUEST_PROCEDURE);
  link->PackString(ProcedureName);
  PackParameters(*link, Params.InParams, Params.InRecordBuffer, Params.InBlobBuffers);
  request.Exchange();
  UnpackParameters(*link, Params.OutParams, Params.OutRecordBuffer, Params.OutBlobBuffers);
}
