// The engine's handle on one file. It names the file and opens, creates,
// closes, renames, deletes and copies it through the engine manager's file
// registry, which shares one TVersoSharedFile among every user of a path.
// Reads and writes raise engine errors on short transfers (9217, 9218);
// failures of the registry raise their code with ProperFileName (the table
// name for the files of a table). The lock file of a database is a plain
// engine file; the data, index and BLOB files are buffered files
// (BufferCache.h).
//
// The shared file has one file pointer for all its users: hold LockFile ..
// UnlockFile around every Seek with the Read or Write that follows.
#pragma once

#include <cstdint>
#include <string>

#include "tablestore/base/BaseServices.h"
#include "tablestore/core/EngineManager.h"

class TVersoEngineFile : public TVersoBaseObject {
public:
  TVersoEngineFile() = default;
  ~TVersoEngineFile() override;

  // The name used in error messages.
  virtual std::string ProperFileName() const;

  // Raises 11010 for a missing file. The registry may grant a weaker mode
  // than asked (read-only), so the mode it granted is noted.
  virtual void OpenFile();
  virtual void CloseFile();
  virtual void CreateFile();
  virtual void DeleteFile();
  virtual void RenameFile(const std::string& NewName);
  virtual void CopyToFile(const std::string& NewName, std::uint8_t Compression,
                          std::uint16_t ProgressPercent, const TVersoCopyFileEvent& OnCopyFile);
  virtual void CopyFromFile(const std::string& FromName, std::uint16_t ProgressPercent,
                            const TVersoCopyFileEvent& OnCopyFile);
  virtual void CopyTo(TVersoEngineFile& EngineFile, std::uint8_t Compression,
                      std::uint16_t ProgressPercent, const TVersoCopyFileEvent& OnCopyFile);
  virtual void CopyFrom(TVersoEngineFile& EngineFile, std::uint16_t ProgressPercent,
                        const TVersoCopyFileEvent& OnCopyFile, std::int64_t TotalBytes);
  virtual void SkipFrom(TVersoEngineFile& EngineFile, std::int64_t TotalBytes);
  bool Exists() const;

  // Reads from the current position and returns how many bytes came. A
  // short read is an error (9217) unless the caller expects one and passes
  // IgnoreLessBytes.
  virtual std::int32_t Read(void* Buffer, std::int32_t NumBytes, bool IgnoreLessBytes = false);
  // A length byte, then that many characters.
  virtual std::string ReadString();
  // Writes from the current position; a write that stores less than
  // NumBytes raises 9218. Writing nothing (NumBytes 0) cuts or extends the
  // file to end at the position.
  virtual void Write(const void* Buffer, std::int32_t NumBytes);
  // A length byte (at most 255) and that many characters.
  void WriteString(const std::string& Value);
  // Flushes the operating-system buffers; a failure raises 9218.
  virtual void Flush();
  // See TVersoSharedFile::OpenForFlush; InvalidFileHandle when closed.
  TVersoFileHandle OpenForFlush();
  // Read and Write of Count bytes at Position from the start, under the file
  // section, so that no other user of the shared file moves the position
  // between the seek and the transfer.
  void ReadAt(std::int64_t Position, void* Buffer, std::int32_t Count);
  void WriteAt(std::int64_t Position, const void* Buffer, std::int32_t Count);
  // The first Count bytes without a system call where the file can map its
  // start; false when it cannot (ReadAt then reads them).
  bool ReadMappedStart(void* Buffer, std::int32_t Count);
  // Count bytes at Position the same way where the file maps its whole
  // length; false when it cannot (the caller reads them).
  bool ReadMappedAt(std::int64_t Position, void* Buffer, std::int32_t Count);
  // Before the header is read through the file: another process may have
  // changed the file's length, so writes go through the system until its
  // size is known again.
  void ForgetMappedSize();
  void PrefetchMappedAt(std::int64_t Position) const;

  // From: 0 start, 1 current position, 2 end. 0 when not open; a failed
  // seek raises 9217.
  std::int64_t Seek(int From, std::int64_t Position);
  std::int64_t GetPos();
  // Keeps the position.
  std::int64_t GetSize();

  void LockFile();
  void UnlockFile();
  // Takes or releases a byte-range lock at once; false when refused or not
  // open.
  bool LockRegion(bool LockIt, std::int64_t Length, std::int64_t Offset);
  // Releases two held ranges, the first one first; how many were released.
  int UnlockRegionPair(std::int64_t Length1, std::int64_t Offset1, std::int64_t Length2,
                       std::int64_t Offset2);

  const std::string& FileName() const { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value) { FInMemory = Value; }
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool MarkedReadOnly() const { return FMarkedReadOnly; }
  bool Temporary() const { return FTemporary; }
  void SetTemporary(bool Value) { FTemporary = Value; }
  bool Hidden() const { return FHidden; }
  void SetHidden(bool Value) { FHidden = Value; }
  bool IsOpen() const { return FIsOpen; }
  std::int32_t Handle() const { return FHandle; }
  TVersoSharedFile* BaseFile() const { return FBaseFile; }

protected:
  // Raises a negative registry result, made positive, with ProperFileName.
  void CheckResult(std::int64_t Result) const;
  [[noreturn]] void RaiseFileError(std::uint16_t Code) const;
  // The database name of error messages (the buffered files know it).
  virtual std::string ErrorDatabaseName() const;

private:
  bool FInMemory = false;
  TVersoSharedFile* FBaseFile = nullptr;
  std::string FFileName;
  std::int32_t FHandle = 0;
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FMarkedReadOnly = false;
  bool FIsOpen = false;
  bool FTemporary = false;
  bool FHidden = false;
};
