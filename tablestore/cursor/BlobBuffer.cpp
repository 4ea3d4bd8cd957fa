/*
 * Resizes an open value and converts it between its form in memory and its stored bytes; the
 * field's compression level decides whether the engine manager's compressor takes part.
 */
#include "tablestore/cursor/BlobBuffer.h"

#include "tablestore/core/EngineManager.h"
#include "tablestore/expr/EngineDefinitions.h"

void TVersoBlobBuffer::SetSize(std::int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value == Size()) return;
  FBuffer.resize(static_cast<std::size_t>(Value), 0);
  FIsDirty = true;
}

namespace {

bool Compressed(const TVersoFieldDefinition* Field) {
  return Field != nullptr && Field->Compression != 0;
}

}  // namespace

std::vector<std::uint8_t> TVersoBlobBuffer::StoredBytes() const {
  // An empty value is stored as no bytes, not as an empty compressed stream.
  if (!Compressed(FFieldDefinition) || FBuffer.empty()) return FBuffer;
  std::vector<std::uint8_t> out;
  GetVersoEngineManager().Compress(FBuffer.data(), Size(), FFieldDefinition->Compression, out);
  return out;
}

void TVersoBlobBuffer::TakeStoredBytes(std::vector<std::uint8_t> Stored) {
  if (Compressed(FFieldDefinition) && !Stored.empty()) {
    std::vector<std::uint8_t> out;
    GetVersoEngineManager().Decompress(Stored.data(), static_cast<std::int32_t>(Stored.size()),
                                       out);
    Stored = std::move(out);
  }
  // Reached only after inflating succeeded, so a failure leaves the previous value in place.
  Assign(std::move(Stored));
}
