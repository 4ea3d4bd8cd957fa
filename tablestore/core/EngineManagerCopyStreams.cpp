// Copies between registered files and backup streams, plain or compressed
// (layout in EngineManager.h). Every routine returns 0 or a negated engine
// error code; a damaged stream (a negative or oversized block length, a
// block that inflates beyond its chunk or beyond the entry) gives -15002,
// a stream that ends inside a block -9217.
#include <algorithm>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"

namespace {

// A compressed block never needs more room than this: deflate's worst case
// for a 65536-byte chunk stays well below it.
constexpr std::int32_t MaxCompressedBlock = CopyChunkSize + CopyChunkSize / 8 + 64;


// The digest is computed on the first call and then reused. WriteCopy puts it at the head of a
// compressed stream and DetectMarker compares against it, so changing the marker text would make
// existing compressed copies read as plain data.
const TMD5Digest& MarkerDigest() {
  static const TMD5Digest digest = MD5String(CompressedStreamMarkerText);
  return digest;
}

// Holds the file sections of up to two files, always in the same order so
// that two copies in opposite directions cannot deadlock.
class TFileSections {
public:
  // Either pointer may be null; SkipFromHandle passes only one file. The constructor blocks until
  // it holds both sections, and the destructor gives them back even when a progress event throws
  // in the middle of a copy.
  TFileSections(TVersoSharedFile* A, TVersoSharedFile* B) {
    // Ordering by address makes a copy from X to Y and one from Y to X lock the same file first.
    // Without it each could hold one section and wait for the other.
    if (A != nullptr && B != nullptr && B < A) std::swap(A, B);
    FFirst = A;
    // The same file passed twice is locked and unlocked once only.
    FSecond = B != A ? B : nullptr;
    if (FFirst != nullptr) FFirst->LockFileSection();
    if (FSecond != nullptr) FSecond->LockFileSection();
  }
  ~TFileSections() {
    if (FSecond != nullptr) FSecond->UnlockFileSection();
    if (FFirst != nullptr) FFirst->UnlockFileSection();
  }
  // A copy of the guard would unlock the same sections a second time.
  TFileSections(const TFileSections&) = delete;
  TFileSections& operator=(const TFileSections&) = delete;

private:
  TVersoSharedFile* FFirst;
  TVersoSharedFile* FSecond;
};

// Closes a handle the copy opened itself, directly at the file object (the
// object stays registered without users), on every way out.
class THandleCloser {
public:
  // Takes a handle that was opened successfully; callers test for a negative code before they
  // build the closer.
  THandleCloser(TVersoSharedFile* File, std::int32_t Handle) : FFile(File), FHandle(Handle) {}
  ~THandleCloser() { FFile->Close(FHandle); }
  THandleCloser(const THandleCloser&) = delete;
  THandleCloser& operator=(const THandleCloser&) = delete;

private:
  TVersoSharedFile* FFile;
  std::int32_t FHandle;
};

// Progress reports: 0 first, then whenever the percentage rose by at least
// the step, 100 at the end. An empty total reports only 0 and 100.
class TCopyProgress {
public:
  TCopyProgress(const TVersoCopyFileEvent& Event, std::string FileName, std::uint16_t Step)
      : FEvent(Event), FFileName(std::move(FileName)), FStep(Step) {}
  // Total must be in the same unit that Advance later receives: content bytes, or stream bytes
  // when ProgressByConsumed is set.
  void Start(std::int64_t Total) {
    FTotal = Total;
    if (FEvent) FEvent(FFileName, 0);
  }
  void Advance(std::int64_t Done) {
    if (!FEvent || FTotal <= 0) return;
    // The result is capped at 100. For 65536 of 200000 bytes this gives 6553600 / 200000 = 32
    // percent, rounded down.
    const auto percent = static_cast<std::int32_t>(std::min<std::int64_t>(Done * 100 / FTotal, 100));
    // The step counts from the last reported value, not from fixed marks. With step 10 and a
    // report at 32, the next comes at 42 or later. Step 0 reports after every block.
    if (percent < FLast + FStep) return;
    FLast = percent;
    FEvent(FFileName, percent);
  }
  void Finish() {
    if (FEvent) FEvent(FFileName, 100);
  }

private:
  // Only a reference is held, so the event must outlive this object. That is why SkipFromHandle
  // keeps its empty event in a named local instead of passing a temporary.
  const TVersoCopyFileEvent& FEvent;
  std::string FFileName;
  std::int32_t FStep;
  std::int64_t FTotal = 0;
  std::int32_t FLast = 0;
};

// Reads exactly Count bytes: Count, fewer at the end of the file, or a
// negative code.
std::int32_t ReadFully(TVersoSharedFile* File, std::int32_t Handle, void* Buffer,
                       std::int32_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::int32_t done = 0;
  // Read may deliver less than was asked for, so the loop continues until Count is reached or a
  // read returns 0. An error after some bytes have arrived returns the code alone, and the partial
  // count is lost.
  while (done < Count) {
    const std::int32_t got = File->Read(Handle, out + done, Count - done);
    if (got < 0) return got;
    if (got == 0) break;
    done += got;
  }
  return done;
}

// Returns 0 for a complete write, the file's own negative code for a failed one, and the write
// error code when fewer bytes than Count were taken.
std::int32_t WriteFully(TVersoSharedFile* File, std::int32_t Handle, const void* Buffer,
                        std::int32_t Count) {
  // A Write of zero bytes is not harmless: ReadEntry uses it to cut the file at the current
  // position. An empty block must therefore never reach File->Write.
  if (Count == 0) return 0;
  const std::int32_t put = File->Write(Handle, Buffer, Count);
  if (put < 0) return put;
  return put == Count ? 0 : NegatedFailure(VERSO_WRITEERR);
}

// Where a stream entry goes: a file from its offset 0, or nowhere (skip).
struct TCopyTarget {
  TVersoSharedFile* File = nullptr;
  std::int32_t Handle = 0;
  // With no file the data is dropped and counts as written, so skipping an entry runs through the
  // same reading code and checks as restoring it.
  std::int32_t Put(const std::uint8_t* Data, std::int32_t Count) const {
    return File != nullptr ? WriteFully(File, Handle, Data, Count) : 0;
  }
};

// How much of an entry to read: the whole rest of the source (Limit < 0)
// or Limit bytes of content.
struct TEntryReader {
  TVersoEngineManager& Manager;
  TVersoSharedFile* From;
  std::int32_t FromHandle;
  // Counts content bytes after inflating, not bytes of the stream. Any negative value means no
  // limit, so callers must refuse negative sizes before they set it.
  std::int64_t Limit;
  TCopyProgress& Progress;
  bool ProgressByConsumed = false;  // compressed whole-file copies count stream bytes
  // Content bytes produced so far. It is compared with Limit to find the end of an entry, so it
  // must advance even when the target is nowhere.
  std::int64_t Written = 0;
  // Stream bytes read so far, without the 17 marker bytes. Each compressed block adds its 4 length
  // bytes plus its own length.
  std::int64_t Consumed = 0;

  std::int32_t ReadCompressed(const TCopyTarget& Target);
  std::int32_t ReadPlain(const TCopyTarget& Target);
  std::int32_t InflateBlock(const std::vector<std::uint8_t>& Block, std::int32_t Length,
                            const TCopyTarget& Target);
  void Report() { Progress.Advance(ProgressByConsumed ? Consumed : Written); }
};

std::int32_t TEntryReader::InflateBlock(const std::vector<std::uint8_t>& Block,
                                        std::int32_t Length, const TCopyTarget& Target) {
  // No block may yield more than one chunk, nor more than the entry still lacks. With Limit 70000
  // the first block may give 65536 bytes and the second at most 4464.
  std::int64_t room = CopyChunkSize;
  if (Limit >= 0) room = std::min(room, Limit - Written);
  std::vector<std::uint8_t> plain;
  try {
    Manager.Decompress(Block.data(), Length, plain, room);
  } catch (const EVersoEngineError& e) {
    // The copy answers with negated codes, as the file layer does.
    return NegatedFailure(e.ErrorCode());
  }
  const std::int32_t result = Target.Put(plain.data(), static_cast<std::int32_t>(plain.size()));
  Written += static_cast<std::int64_t>(plain.size());
  return result;
}

std::int32_t TEntryReader::ReadCompressed(const TCopyTarget& Target) {
  std::vector<std::uint8_t> block(MaxCompressedBlock);
  // The stream stores no entry size, so a limited read stops only once Written has reached Limit.
  // With Limit 0 no block is read, which fits an empty source, whose compressed copy is the marker
  // alone.
  while (Limit < 0 || Written < Limit) {
    std::uint8_t lengthBytes[4];
    const std::int32_t got = ReadFully(From, FromHandle, lengthBytes, 4);
    if (got < 0) return got;
    // The end of the file between two blocks is the normal end of a whole-file copy. With a limit
    // it means the entry is incomplete and falls to the short-read error below.
    if (got == 0 && Limit < 0) break;
    if (got < 4) return NegatedFailure(VERSO_READERR);
    const std::int32_t length = GetInt32LE(lengthBytes);
    // A zero length ends the blocks; the final check then decides whether a limited entry is
    // complete.
    if (length == 0) break;
    // This has to come before the block is read, because the length comes from the stream and the
    // buffer holds only 65536 + 8192 + 64 = 73792 bytes.
    if (length < 0 || length > MaxCompressedBlock) return NegatedFailure(VERSO_UNCOMPRESS);
    const std::int32_t read = ReadFully(From, FromHandle, block.data(), length);
    if (read < 0) return read;
    if (read < length) return NegatedFailure(VERSO_READERR);
    Consumed += 4 + length;
    const std::int32_t result = InflateBlock(block, length, Target);
    if (result < 0) return result;
    Report();
  }
  return Limit >= 0 && Written < Limit ? NegatedFailure(VERSO_READERR) : 0;
}

std::int32_t TEntryReader::ReadPlain(const TCopyTarget& Target) {
  std::vector<std::uint8_t> chunk(CopyChunkSize);
  for (;;) {
    std::int64_t want = CopyChunkSize;
    // Never reads past the entry, since the next one may follow directly in the stream. With Limit
    // 70000 the requests are 65536 and then 4464 bytes, after which want is 0 and the loop ends.
    if (Limit >= 0) want = std::min(want, Limit - Written);
    if (want == 0) break;
    const std::int32_t got = From->Read(FromHandle, chunk.data(), static_cast<std::int32_t>(want));
    if (got < 0) return got;
    if (got == 0) {
      // Running out of data is an error only when a size was promised; a whole-file copy just ends
      // here.
      if (Limit >= 0) return NegatedFailure(VERSO_READERR);
      break;
    }
    const std::int32_t result = Target.Put(chunk.data(), got);
    if (result < 0) return result;
    Written += got;
    Consumed += got;
    Report();
  }
  return 0;
}

// Whether the entry at the current position starts with the marker; reads
// past marker and level byte when it does, else restores the position.
std::int32_t DetectMarker(TVersoSharedFile* From, std::int32_t FromHandle, bool& Compressed) {
  Compressed = false;
  // The entry may begin anywhere in a backup stream, so its current offset is remembered for the
  // way back.
  const std::int64_t start = From->Seek(FromHandle, soFromCurrent, 0);
  if (start < 0) return static_cast<std::int32_t>(start);
  std::uint8_t marker[CompressedStreamMarkerSize];
  const std::int32_t got = ReadFully(From, FromHandle, marker, CompressedStreamMarkerSize);
  if (got < 0) return got;
  // The count is tested first so that no unread bytes are compared. A source shorter than 16 bytes
  // is therefore always plain.
  if (got >= 16 && GetMD5Digest(marker) == MarkerDigest()) {
    // The digest matches but the level byte is missing, so the stream ends inside its header. The
    // level itself is not used for reading, as inflating does not need it.
    if (got < CompressedStreamMarkerSize) return NegatedFailure(VERSO_READERR);
    Compressed = true;
    return 0;
  }
  const std::int64_t back = From->Seek(FromHandle, soFromBeginning, start);
  return back < 0 ? static_cast<std::int32_t>(back) : 0;
}

// Reads one entry into the target (written from its offset 0 and cut after
// the entry) or past it.
std::int32_t ReadEntry(TEntryReader& Reader, const TCopyTarget& Target, bool WholeFileTotal,
                       std::int64_t SourceSize) {
  bool compressed = false;
  std::int32_t result = DetectMarker(Reader.From, Reader.FromHandle, compressed);
  if (result < 0) return result;
  if (Target.File != nullptr) {
    const std::int64_t position = Target.File->Seek(Target.Handle, soFromBeginning, 0);
    if (position < 0) return static_cast<std::int32_t>(position);
  }
  // The content size of a compressed whole file is unknown beforehand, so its progress runs on
  // stream bytes. A file of 1017 bytes has a total of 1000, which Consumed reaches after the last
  // block.
  Reader.ProgressByConsumed = WholeFileTotal && compressed;
  Reader.Progress.Start(WholeFileTotal
                            ? (compressed ? SourceSize - CompressedStreamMarkerSize : SourceSize)
                            : Reader.Limit);
  result = compressed ? Reader.ReadCompressed(Target) : Reader.ReadPlain(Target);
  if (result < 0) return result;
  if (Target.File != nullptr) {
    // The zero-byte write ends the file at the current position, removing older content beyond the
    // entry. It runs only after a complete read; a failed copy returns earlier with the
    // destination partly overwritten.
    result = Target.File->Write(Target.Handle, nullptr, 0);
    if (result < 0) return result;
  }
  Reader.Progress.Finish();
  return 0;
}

// Writes the whole source, from its offset 0, at the target's position.
std::int32_t WriteCopy(TVersoEngineManager& Manager, TVersoSharedFile* From,
                       std::int32_t FromHandle, TVersoSharedFile* To, std::int32_t ToHandle,
                       std::uint8_t Compression, TCopyProgress& Progress) {
  const std::int64_t size = From->FileSize();
  if (size < 0) return static_cast<std::int32_t>(size);
  // Only the source is rewound. The target keeps its position, which lets CopyToHandle append one
  // entry after another.
  const std::int64_t start = From->Seek(FromHandle, soFromBeginning, 0);
  if (start < 0) return static_cast<std::int32_t>(start);
  Progress.Start(size);
  if (Compression != 0) {
    std::uint8_t marker[CompressedStreamMarkerSize];
    PutMD5Digest(marker, MarkerDigest());
    marker[16] = Compression;
    // Header and blocks together form the entry, so an empty source still gets its 17 bytes and is
    // recognised as compressed when read back.
    const std::int32_t result = WriteFully(To, ToHandle, marker, CompressedStreamMarkerSize);
    if (result < 0) return result;
  }
  std::vector<std::uint8_t> chunk(CopyChunkSize);
  std::vector<std::uint8_t> packed;
  std::int64_t done = 0;
  for (;;) {
    const std::int32_t got = From->Read(FromHandle, chunk.data(), CopyChunkSize);
    if (got < 0) return got;
    if (got == 0) break;
    std::int32_t result = 0;
    if (Compression != 0) {
      try {
        // Each chunk becomes a zlib stream of its own, so the reader needs just one block in
        // memory. A source of 70000 bytes, read in full chunks, gives blocks for 65536 and 4464
        // bytes.
        Manager.Compress(chunk.data(), got, Compression, packed);
      } catch (const EVersoEngineError& e) {
        // As above: the code goes back to the caller.
        return NegatedFailure(e.ErrorCode());
      }
      std::uint8_t lengthBytes[4];
      // The length goes out before the data because the reader has no other way to find the end of
      // a block.
      PutInt32LE(lengthBytes, static_cast<std::int32_t>(packed.size()));
      result = WriteFully(To, ToHandle, lengthBytes, 4);
      if (result == 0)
        result = WriteFully(To, ToHandle, packed.data(), static_cast<std::int32_t>(packed.size()));
    } else {
      result = WriteFully(To, ToHandle, chunk.data(), got);
    }
    if (result < 0) return result;
    // Progress counts source bytes, whatever size the packed blocks have.
    done += got;
    Progress.Advance(done);
  }
  Progress.Finish();
  return 0;
}

}  // namespace

std::int32_t TVersoEngineManager::CopyToFile(TVersoSharedFile* FromFile, std::int32_t FromHandle,
                                             bool ToIsMemory, const std::string& ToName,
                                             std::uint8_t Compression,
                                             const TVersoCopyFileEvent& OnCopyFile,
                                             std::uint16_t ProgressPercent) {
  if (FromFile == nullptr) return NegatedFailure(VERSO_OSEBADF);
  TVersoSharedFile* toFile = nullptr;
  const std::int32_t toHandle = CreateFile(ToName, ToIsMemory, toFile, false, false);
  // CreateFile refuses a name that is in use. After this point a failure leaves the new file in
  // place with what was written; it is not deleted here.
  if (toHandle < 0) return toHandle;
  THandleCloser closer(toFile, toHandle);
  // Declared after the closer, so the sections are released before the handle is closed.
  TFileSections sections(FromFile, toFile);
  TCopyProgress progress(OnCopyFile, FromFile->FileName(), ProgressPercent);
  return WriteCopy(*this, FromFile, FromHandle, toFile, toHandle, Compression, progress);
}

std::int32_t TVersoEngineManager::CopyToHandle(TVersoSharedFile* FromFile, std::int32_t FromHandle,
                                               TVersoSharedFile* ToFile, std::int32_t ToHandle,
                                               std::uint8_t Compression,
                                               const TVersoCopyFileEvent& OnCopyFile,
                                               std::uint16_t ProgressPercent) {
  if (FromFile == nullptr || ToFile == nullptr) return NegatedFailure(VERSO_OSEBADF);
  // WriteCopy reads until the source ends. Appending to the same file would keep moving that end
  // away.
  if (FromFile == ToFile) return NegatedFailure(VERSO_OSEACCES);
  TFileSections sections(FromFile, ToFile);
  TCopyProgress progress(OnCopyFile, FromFile->FileName(), ProgressPercent);
  return WriteCopy(*this, FromFile, FromHandle, ToFile, ToHandle, Compression, progress);
}

std::int32_t TVersoEngineManager::CopyFromFile(TVersoSharedFile* ToFile, std::int32_t ToHandle,
                                               bool FromIsMemory, const std::string& FromName,
                                               const TVersoCopyFileEvent& OnCopyFile,
                                               std::uint16_t ProgressPercent) {
  if (ToFile == nullptr) return NegatedFailure(VERSO_OSEBADF);
  TVersoSharedFile* fromFile = nullptr;
  bool markedReadOnly = false;
  // Passed in as a request for read-only access; the open is also exclusive, so a source that
  // someone else has in use is refused.
  bool readOnly = true;
  const std::int32_t fromHandle = OpenFile(FromName, FromIsMemory, fromFile, markedReadOnly,
                                           readOnly, true, false, false);
  if (fromHandle < 0) return fromHandle;
  THandleCloser closer(fromFile, fromHandle);
  // Checked after the closer exists, so the handle just opened is closed on this return too.
  if (fromFile == ToFile) return NegatedFailure(VERSO_OSEACCES);
  TFileSections sections(fromFile, ToFile);
  const std::int64_t size = fromFile->FileSize();
  if (size < 0) return static_cast<std::int32_t>(size);
  const std::int64_t start = fromFile->Seek(fromHandle, soFromBeginning, 0);
  if (start < 0) return static_cast<std::int32_t>(start);
  TCopyProgress progress(OnCopyFile, ToFile->FileName(), ProgressPercent);
  // Limit -1 reads to the end of the source, as the file holds a single entry.
  TEntryReader reader{*this, fromFile, fromHandle, -1, progress};
  return ReadEntry(reader, TCopyTarget{ToFile, ToHandle}, true, size);
}

std::int32_t TVersoEngineManager::CopyFromHandle(TVersoSharedFile* ToFile, std::int32_t ToHandle,
                                                 TVersoSharedFile* FromFile,
                                                 std::int32_t FromHandle, std::int64_t TotalBytes,
                                                 const TVersoCopyFileEvent& OnCopyFile,
                                                 std::uint16_t ProgressPercent) {
  if (ToFile == nullptr || FromFile == nullptr) return NegatedFailure(VERSO_OSEBADF);
  if (FromFile == ToFile) return NegatedFailure(VERSO_OSEACCES);
  // A negative limit would mean reading to the end of the stream, swallowing the entries that
  // follow.
  if (TotalBytes < 0) return NegatedFailure(VERSO_READERR);
  TFileSections sections(FromFile, ToFile);
  TCopyProgress progress(OnCopyFile, ToFile->FileName(), ProgressPercent);
  TEntryReader reader{*this, FromFile, FromHandle, TotalBytes, progress};
  // TotalBytes is the content size, so progress runs on content bytes for plain and compressed
  // entries alike, and no source size is needed. On success FromHandle stands right behind the
  // entry.
  return ReadEntry(reader, TCopyTarget{ToFile, ToHandle}, false, 0);
}

// A compressed entry does not record its length in the stream, so it cannot be jumped over with a
// seek. Its blocks are read and inflated until TotalBytes content bytes have been counted.
std::int32_t TVersoEngineManager::SkipFromHandle(TVersoSharedFile* FromFile,
                                                 std::int32_t FromHandle,
                                                 std::int64_t TotalBytes) {
  if (FromFile == nullptr) return NegatedFailure(VERSO_OSEBADF);
  if (TotalBytes < 0) return NegatedFailure(VERSO_READERR);
  TFileSections sections(FromFile, nullptr);
  const TVersoCopyFileEvent none;
  TCopyProgress progress(none, FromFile->FileName(), 0);
  TEntryReader reader{*this, FromFile, FromHandle, TotalBytes, progress};
  return ReadEntry(reader, TCopyTarget{}, false, 0);
}
