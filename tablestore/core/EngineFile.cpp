/*
 * Carries each file operation to the engine manager or to the shared file it hands out, and turns
 * failures into raised engine errors. Opening or creating stores a shared file and a positive
 * handle; reads, writes, seeks and locks then go to that shared file, while copies, renames and
 * deletes go back to the manager. Negative results pass through CheckResult, and short transfers
 * are raised by Read and Write themselves. The positioned calls build on Seek plus Read or Write,
 * inside the file section, because the position belongs to all users of the shared file.
 */
#include "tablestore/core/EngineFile.h"

#include <algorithm>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/core/EngineErrors.h"

namespace {

// Looked up on every call and not cached, so a file is closed through whichever manager is
// registered at that moment; keep the one that opened it registered until then.
TVersoEngineManager& Manager() { return GetVersoEngineManager(); }

}  // namespace

// Goes straight to the manager, since a virtual CloseFile called here would no longer reach a
// derived class. A derived file with work to do at closing must do it before this runs.
TVersoEngineFile::~TVersoEngineFile() {
  if (FHandle > 0 && FBaseFile) Manager().CloseFile(FBaseFile, FInMemory, FHandle);
}

std::string TVersoEngineFile::ProperFileName() const { return FFileName; }

std::string TVersoEngineFile::ErrorDatabaseName() const { return {}; }

void TVersoEngineFile::RaiseFileError(std::uint16_t Code) const {
  Manager().RaiseError(Code, {}, {}, ErrorDatabaseName(), ProperFileName());
}

void TVersoEngineFile::CheckResult(std::int64_t Result) const {
  // A result of -11010 is raised as error 11010. Zero and positive values, such as handles, sizes
  // and positions, pass untouched, even beyond 32 bits.
  if (Result < 0) RaiseFileError(static_cast<std::uint16_t>(-Result));
}

bool TVersoEngineFile::Exists() const {
  return Manager().FileExists(FFileName, FInMemory, FHidden);
}

// --- Life of the file ----------------------------------------------------------

void TVersoEngineFile::OpenFile() {
  if (FIsOpen) return;
  if (!Exists()) RaiseFileError(VERSO_OSENOENT);
  // The results land in locals first, so a refused open raises with the object's fields unchanged.
  bool markedReadOnly = false;
  bool readOnly = FReadOnly;
  TVersoSharedFile* file = nullptr;
  const std::int32_t handle = Manager().OpenFile(FFileName, FInMemory, file, markedReadOnly,
                                                 readOnly, FExclusive, FTemporary, FHidden);
  CheckResult(handle);
  FBaseFile = file;
  FHandle = handle;
  // The granted mode replaces the requested one and outlives CloseFile. A later OpenFile therefore
  // asks for read-only again unless SetReadOnly(false) is called before it.
  FReadOnly = readOnly;
  FMarkedReadOnly = markedReadOnly;
  FIsOpen = true;
}

void TVersoEngineFile::CreateFile() {
  if (FIsOpen) return;
  TVersoSharedFile* file = nullptr;
  const std::int32_t handle = Manager().CreateFile(FFileName, FInMemory, file, FTemporary, FHidden);
  CheckResult(handle);
  FBaseFile = file;
  FHandle = handle;
  FReadOnly = false;
  FMarkedReadOnly = false;
  FIsOpen = true;
}

void TVersoEngineFile::CloseFile() {
  // The fields are cleared afterwards, so a second call, or the destructor, finds no handle and
  // does not close the file twice.
  if (FHandle > 0 && FBaseFile) Manager().CloseFile(FBaseFile, FInMemory, FHandle);
  FBaseFile = nullptr;
  FHandle = 0;
  FIsOpen = false;
}

void TVersoEngineFile::DeleteFile() { CheckResult(Manager().DeleteFile(FFileName, FInMemory)); }

void TVersoEngineFile::RenameFile(const std::string& NewName) {
  CheckResult(Manager().RenameFile(FFileName, FInMemory, NewName));
  // Reached only when the rename succeeded; after a failure the object still names the old file.
  FFileName = NewName;
}

// --- Copies ---------------------------------------------------------------------

void TVersoEngineFile::CopyToFile(const std::string& NewName, std::uint8_t Compression,
                                  std::uint16_t ProgressPercent,
                                  const TVersoCopyFileEvent& OnCopyFile) {
  if (!FIsOpen) RaiseFileError(VERSO_READERR);
  CheckResult(Manager().CopyToFile(FBaseFile, FHandle, FInMemory, NewName, Compression, OnCopyFile,
                                   ProgressPercent));
}

void TVersoEngineFile::CopyFromFile(const std::string& FromName, std::uint16_t ProgressPercent,
                                    const TVersoCopyFileEvent& OnCopyFile) {
  if (!FIsOpen) RaiseFileError(VERSO_WRITEERR);
  CheckResult(Manager().CopyFromFile(FBaseFile, FHandle, FInMemory, FromName, OnCopyFile,
                                     ProgressPercent));
}

void TVersoEngineFile::CopyTo(TVersoEngineFile& EngineFile, std::uint8_t Compression,
                              std::uint16_t ProgressPercent,
                              const TVersoCopyFileEvent& OnCopyFile) {
  if (!FIsOpen) RaiseFileError(VERSO_READERR);
  // Raised on the other object, so that the message names the file that is closed. The code
  // follows the role: a closed source is a read error, a closed target a write error.
  if (!EngineFile.FIsOpen) EngineFile.RaiseFileError(VERSO_WRITEERR);
  CheckResult(Manager().CopyToHandle(FBaseFile, FHandle, EngineFile.FBaseFile, EngineFile.FHandle,
                                     Compression, OnCopyFile, ProgressPercent));
}

void TVersoEngineFile::CopyFrom(TVersoEngineFile& EngineFile, std::uint16_t ProgressPercent,
                                const TVersoCopyFileEvent& OnCopyFile, std::int64_t TotalBytes) {
  if (!FIsOpen) RaiseFileError(VERSO_WRITEERR);
  if (!EngineFile.FIsOpen) EngineFile.RaiseFileError(VERSO_READERR);
  CheckResult(Manager().CopyFromHandle(FBaseFile, FHandle, EngineFile.FBaseFile,
                                       EngineFile.FHandle, TotalBytes, OnCopyFile,
                                       ProgressPercent));
}

void TVersoEngineFile::SkipFrom(TVersoEngineFile& EngineFile, std::int64_t TotalBytes) {
  // Only the source is used and checked; this object may itself be closed.
  if (!EngineFile.FIsOpen) EngineFile.RaiseFileError(VERSO_READERR);
  CheckResult(Manager().SkipFromHandle(EngineFile.FBaseFile, EngineFile.FHandle, TotalBytes));
}

// --- Transfers --------------------------------------------------------------------

std::int32_t TVersoEngineFile::Read(void* Buffer, std::int32_t NumBytes, bool IgnoreLessBytes) {
  if (!FIsOpen) RaiseFileError(VERSO_READERR);
  const std::int32_t got = FBaseFile->Read(FHandle, Buffer, NumBytes);
  // A failed read is never a short one: the caller must not take the
  // buffer as read.
  if (got < 0 || (got < NumBytes && !IgnoreLessBytes)) RaiseFileError(VERSO_READERR);
  return got;
}

std::string TVersoEngineFile::ReadString() {
  std::uint8_t length = 0;
  Read(&length, 1);
  // The length byte limits the text to 255 characters. A file that ends inside the text raises
  // 9217, because the second Read does not accept fewer bytes.
  std::string value(length, '\0');
  if (length > 0) Read(value.data(), length);
  return value;
}

void TVersoEngineFile::Write(const void* Buffer, std::int32_t NumBytes) {
  if (!FIsOpen) RaiseFileError(VERSO_WRITEERR);
  const std::int32_t done = FBaseFile->Write(FHandle, Buffer, NumBytes);
  if (done != NumBytes) RaiseFileError(VERSO_WRITEERR);
}

void TVersoEngineFile::WriteString(const std::string& Value) {
  // Longer text is cut without an error. The limit must come before the cast: 300 characters store
  // length 255, whereas a bare cast would store 44.
  const std::uint8_t length = static_cast<std::uint8_t>(std::min<std::size_t>(Value.size(), 255));
  Write(&length, 1);
  // The test is needed: a Write of 0 bytes would make the file end right after the length byte.
  if (length > 0) Write(Value.data(), length);
}

void TVersoEngineFile::Flush() {
  if (!FIsOpen) return;
  if (!FBaseFile->Flush(FHandle)) RaiseFileError(VERSO_WRITEERR);
}

TVersoFileHandle TVersoEngineFile::OpenForFlush() {
  return FIsOpen ? FBaseFile->OpenForFlush(FHandle) : InvalidFileHandle;
}

std::int64_t TVersoEngineFile::Seek(int From, std::int64_t Position) {
  if (!FIsOpen) return 0;
  const std::int64_t result = FBaseFile->Seek(FHandle, From, Position);
  CheckResult(result);
  return result;
}

std::int64_t TVersoEngineFile::GetPos() { return Seek(soFromCurrent, 0); }

std::int64_t TVersoEngineFile::GetSize() {
  if (!FIsOpen) return 0;
  // Saving and restoring the position must share one section with the size query; otherwise a seek
  // by another user in between would be undone.
  LockFile();
  std::int64_t size = 0;
  {
    const TScopeExit unlock([this] { UnlockFile(); }, "TVersoEngineFile::GetSize");
    const std::int64_t position = GetPos();
    size = FBaseFile->FileSize();
    Seek(soFromBeginning, position);
  }
  // Checked only here, so that a failed size query raises after the position is restored and the
  // section released.
  CheckResult(size);
  return size;
}

void TVersoEngineFile::ReadAt(std::int64_t Position, void* Buffer, std::int32_t Count) {
  LockFile();
  // Releases the section also when Seek or Read raises. On a closed file the lock does nothing and
  // Seek answers 0, so it is Read that raises 9217.
  const TScopeExit unlock([this] { UnlockFile(); }, "TVersoEngineFile::ReadAt");
  Seek(soFromBeginning, Position);
  Read(Buffer, Count);
}

bool TVersoEngineFile::ReadMappedStart(void* Buffer, std::int32_t Count) {
  // A closed file gives false, not an error; a caller that then falls back to ReadAt gets the
  // error there.
  return FBaseFile != nullptr && FHandle > 0 && FBaseFile->ReadMappedStart(Buffer, Count);
}

bool TVersoEngineFile::ReadMappedAt(std::int64_t Position, void* Buffer, std::int32_t Count) {
  return FBaseFile != nullptr && FHandle > 0 && FBaseFile->ReadMapped(Position, Buffer, Count);
}

void TVersoEngineFile::PrefetchMappedAt(std::int64_t Position) const {
  if (FBaseFile != nullptr && FHandle > 0) FBaseFile->PrefetchMapped(Position);
}

void TVersoEngineFile::ForgetMappedSize() {
  if (FBaseFile != nullptr) FBaseFile->ForgetMappedSize();
}

void TVersoEngineFile::WriteAt(std::int64_t Position, const void* Buffer, std::int32_t Count) {
  LockFile();
  const TScopeExit unlock([this] { UnlockFile(); }, "TVersoEngineFile::WriteAt");
  Seek(soFromBeginning, Position);
  Write(Buffer, Count);
}

// --- Sections and locks ---------------------------------------------------------------

void TVersoEngineFile::LockFile() {
  if (FBaseFile) FBaseFile->LockFileSection();
}

void TVersoEngineFile::UnlockFile() {
  // Do not close the file between LockFile and UnlockFile: CloseFile clears FBaseFile, and this
  // call would then release nothing.
  if (FBaseFile) FBaseFile->UnlockFileSection();
}

bool TVersoEngineFile::LockRegion(bool LockIt, std::int64_t Length, std::int64_t Offset) {
  // The signs are tested before the casts below, where an offset of -1 would become the largest
  // unsigned 64-bit value.
  if (!FIsOpen || Length <= 0 || Offset < 0) return false;
  const LockLength length{static_cast<std::uint64_t>(Length)};
  const LockOffset offset{static_cast<std::uint64_t>(Offset)};
  return LockIt ? FBaseFile->Lock(length, offset) : FBaseFile->Unlock(length, offset);
}

int TVersoEngineFile::UnlockRegionPair(std::int64_t Length1, std::int64_t Offset1,
                                       std::int64_t Length2, std::int64_t Offset2) {
  if (!FIsOpen || Length1 <= 0 || Offset1 < 0) return 0;
  // An unusable second range reduces the call to a single unlock, answering 1 or 0. An unusable
  // first range has already ended it with 0, even if the second is valid.
  if (Length2 <= 0 || Offset2 < 0) return LockRegion(false, Length1, Offset1) ? 1 : 0;
  return FBaseFile->UnlockPair(LockLength{static_cast<std::uint64_t>(Length1)},
                               LockOffset{static_cast<std::uint64_t>(Offset1)},
                               LockLength{static_cast<std::uint64_t>(Length2)},
                               LockOffset{static_cast<std::uint64_t>(Offset2)});
}
