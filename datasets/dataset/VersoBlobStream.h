// The stream over one BLOB field of one record buffer of an engine dataset.
// Every operation goes to the cursor's BLOB calls: the engine keeps the
// open BLOB as a buffer whose handle sits in the record image's field and
// writes it when the record is posted. Several streams of one edit share
// that buffer: the first opens it, later ones find the field marked
// modified with a valid handle and reuse it.
#pragma once

#include <cstdint>

#include "platform/db/DBTypes.h"
#include "platform/rtl/Streams.h"

class TBlobField;
class TVersoBaseDataSet;

class TVersoBlobStream : public TStream {
public:
  // Without a record buffer in the dataset's state the stream stays
  // unopened: reads and writes then do nothing.
  TVersoBlobStream(TBlobField* Field, TBlobStreamMode Mode);
  // Never raises: errors of the release or of the change notification go
  // to the dataset's exception handler.
  ~TVersoBlobStream() override;
  TVersoBlobStream(const TVersoBlobStream&) = delete;
  TVersoBlobStream& operator=(const TVersoBlobStream&) = delete;

  std::int64_t Read(void* Buffer, std::int64_t Count) override;
  std::int64_t Write(const void* Buffer, std::int64_t Count) override;
  // Positions outside 0 to the engine's 32-bit limit raise EStreamError and
  // leave the position as it was.
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t Size() override { return BlobSize(); }
  void SetSize(std::int64_t NewSize) override;
  // Cuts the BLOB at the position.
  void Truncate();
  bool Opened() const { return FOpened; }

private:
  std::int32_t BlobSize() const;
  bool ReleasesItsBuffer() const;
  void Open(TBlobStreamMode& Mode);

  TBlobField* FField;
  TVersoBaseDataSet* FDataSet;
  TRecordBuffer FBuffer = nullptr;
  std::uint16_t FFieldNo = 0;
  bool FNeedHandle = false;
  bool FOpened = false;
  bool FModified = false;
  std::int32_t FPosition = 0;
};
