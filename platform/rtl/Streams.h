// Byte streams: the abstract TStream, file streams over POSIX descriptors
// and memory streams. Read and Write move at most the bytes asked for and
// return how many moved; ReadBuffer and WriteBuffer demand all of them and
// raise EReadError "Stream read error" / EWriteError "Stream write error".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/SeekOrigin.h"

// File modes: an access mode or'ed with a share mode, or fmCreate.
constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareCompat = 0x0000;
constexpr unsigned fmShareExclusive = 0x0010;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmShareDenyRead = 0x0030;
constexpr unsigned fmShareDenyNone = 0x0040;
constexpr unsigned fmCreate = 0xFF00;

class TStream {
public:
  virtual ~TStream() = default;
  virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
  virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
  // Returns the new position; raises EStreamError on a failed seek.
  virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t newSize) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t position) { Seek(position, soBeginning); }

  void ReadBuffer(void* buffer, std::int64_t count);
  void WriteBuffer(const void* buffer, std::int64_t count);
  // Copies count bytes from source's position; count 0 copies all of
  // source from its start. Returns the bytes copied.
  std::int64_t CopyFrom(TStream& source, std::int64_t count);
  // The rest of the stream from the position, as bytes.
  std::string ReadRest();
  void WriteString(const std::string& bytes) { WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
};

// A stream over an open file descriptor that it does not own.
class THandleStream : public TStream {
public:
  explicit THandleStream(int handle) : FHandle(handle) {}
  int Handle() const { return FHandle; }
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  void SetSize(std::int64_t newSize) override;

protected:
  int FHandle;
};

// Opens a file by its Windows-1252 name (matched as ResolveFileNameCase
// does). Failures raise EFOpenError "Cannot open file \"<name>\". <reason>"
// or, for fmCreate, EFCreateError "Cannot create file \"<name>\". <reason>".
// Share modes are accepted and not enforced.
class TFileStream : public THandleStream {
public:
  TFileStream(const std::string& fileName, unsigned mode);
  // rights: the permission bits of a created file (before the umask).
  TFileStream(const std::string& fileName, unsigned mode, unsigned rights);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;
  const std::string& FileName() const { return FFileName; }
  // Writes the file's data to the device.
  void Flush();

private:
  std::string FFileName;
};

class TMemoryStream : public TStream {
public:
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
  void SetSize(std::int64_t newSize) override;

  std::uint8_t* Memory() { return FData.data(); }
  const std::uint8_t* Memory() const { return FData.data(); }
  const std::vector<std::uint8_t>& Bytes() const { return FData; }
  void Clear();
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName) const;

private:
  std::vector<std::uint8_t> FData;
  std::int64_t FPosition = 0;
};

// A memory stream whose bytes are a std::string.
class TStringStream : public TStream {
public:
  TStringStream() = default;
  explicit TStringStream(std::string data) : FData(std::move(data)) {}
  std::int64_t Read(void* buffer, std::int64_t count) override;
  std::int64_t Write(const void* buffer, std::int64_t count) override;
  std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
  void SetSize(std::int64_t newSize) override;
  const std::string& DataString() const { return FData; }

private:
  std::string FData;
  std::int64_t FPosition = 0;
};
