// The table engine's one process-wide core object: engine signature, file
// extensions, buffer limits, the 64-bit lock-byte layout and lock timeouts,
// the registries of open files (one shared file object per path, for disk
// files and for in-memory files), the session list, the locale list, the
// custom functions, the crypto and compression entry points, copy streams
// between files, and the engine's error table with its raise routine.
//
// The dataset layer's engine instance creates one manager, which registers
// itself as the process's engine manager (GetEngineManager of the
// expression layer then returns it); storage code reaches it through
// GetVersoEngineManager.
//
// Conventions: registry and copy operations never throw for file-system
// failures. They return 0 (or a new handle number) for success and a
// negated engine error code for failure. Only the caller knows which table
// the file belongs to, so it is the one to call RaiseError, naming it.
//
// Copy stream layout (CopyToFile, CopyToHandle with Compression > 0):
//   offset 0   16 bytes  MD5 digest of the text "VJMZTT_QQWC" (the marker)
//   offset 16   1 byte   compression level
//   then per chunk of up to 65536 source bytes:
//              4 bytes   signed 32-bit little-endian length n of the block
//              n bytes   the chunk as a zlib stream at that level
// Without compression a copy is the source bytes unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/ObjectLists.h"
#include "tablestore/base/SyncObjects.h"
#include "tablestore/core/Digests.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/Locales.h"
#include "tablestore/core/OSFiles.h"
#include "tablestore/core/TableCipher.h"
#include "tablestore/expr/EngineManagerBase.h"

// Text whose MD5 digest marks a compressed copy stream.
inline constexpr const char* CompressedStreamMarkerText = "VJMZTT_QQWC";
inline constexpr std::int32_t CopyChunkSize = 65536;
inline constexpr std::int32_t CompressedStreamMarkerSize = 17;

// Progress of a copy: the engine file's name and the percentage done.
using TVersoCopyFileEvent =
    std::function<void(const std::string& FileName, std::int32_t PercentDone)>;
// The application's replacements of the built-in crypto and compression
// steps (TableCipher.h). Compress fills Out with a zlib stream of the
// input; Decompress inflates one, to at most MaxOutBytes. Raising
// EVersoEngineError (15001 / 15002) reports a failure.
using TVersoCryptoInitEvent = std::function<void(const void* Key, std::int32_t KeyLen,
                                                 void*& Data, std::int32_t& DataSize)>;
using TVersoCryptoBlockEvent = std::function<void(void* Data, std::uint8_t* Block)>;
using TVersoCryptoResetEvent = std::function<void(void* Data)>;
using TVersoCryptoBufferEvent =
    std::function<void(void* Data, void* Buffer, std::int32_t BufferSize)>;
using TVersoCompressEvent = std::function<void(const void* InBuffer, std::int32_t InBytes,
                                               std::int32_t Level, std::vector<std::uint8_t>& Out)>;
using TVersoDecompressEvent =
    std::function<void(const void* InBuffer, std::int32_t InBytes,
                       std::vector<std::uint8_t>& Out, std::int64_t MaxOutBytes)>;
// Asked once by Initialize for the custom function definitions (at most
// MaxCount are taken).
using TVersoGetCustomFunctionsEvent =
    std::function<void(std::vector<TVersoFunctionDefinition>& Definitions, std::size_t MaxCount)>;

// The lock-byte layout: byte offsets counted down from the top of the
// signed 64-bit range, far above any stored data.
struct TVersoLockLayout {
  std::int64_t FileLockByte = 0;
  std::int64_t FileLockRange = 0;
  std::int64_t TransLockByte = 0;
  std::int64_t TransLockRange = 0;
  std::int64_t ReadLockByte = 0;
  std::int64_t WriteLockByte = 0;
  std::int64_t TransWriteLockByte = 0;
  std::int64_t ReadLockRange = 0;
  std::int64_t WriteLockRange = 0;
  std::int64_t TransWriteLockRange = 0;
  std::int64_t RecordLockByte = 0;
  std::int64_t RecordLockRange = 0;
  std::int64_t SemaphoreLockByte = 0;
  std::int64_t SemaphoreLockRange = 0;
};

// The layout for a table limit of MaximumNumRecords records.
TVersoLockLayout MakeLockLayout(std::int32_t MaximumNumRecords);

class TVersoEngineManager : public TVersoEngineManagerBase, public TVersoCryptoService {
public:
  // Registers the new manager as the process's engine manager.
  TVersoEngineManager();
  // Reset, then unregisters.
  ~TVersoEngineManager() override;

  // --- Lifecycle -------------------------------------------------------------

  // Locale list, random seed, lock-file name, limits, lock layout, custom
  // functions; a server engine also creates its server (CreateServer).
  void Initialize(const std::string& LockFile, const std::string& ServerName = {});
  // Frees the server, the sessions, the custom functions, every registered
  // file (in-memory tables are lost) and the locale list.
  void Reset();
  bool Initialized() const { return FInitialized; }

  // --- Settings (the dataset layer may change them before Initialize) -------

  bool IsServer = false;
  // The engine signature (VersoDefaultSignature of Digests.h unless
  // set), stamped as its digest into every file header, backup file and
  // stream.
  const std::string& Signature() const { return FSignature; }
  // Stores the text and its MD5 digest.
  void SetSignature(const std::string& Value);
  const TMD5Digest& SignatureDigest() const { return FSignatureDigest; }

  const std::string& DataExtension() const { return FDataExtension; }
  void SetDataExtension(const std::string& Value) { FDataExtension = Value; }
  std::string IndexExtension = ".idx";
  std::string BlobExtension = ".blb";
  std::string DataBackupExtension = ".dbk";
  std::string IndexBackupExtension = ".ibk";
  std::string BlobBackupExtension = ".bbk";
  std::string DataUpgradeExtension = ".dup";
  std::string IndexUpgradeExtension = ".iup";
  std::string BlobUpgradeExtension = ".bup";
  std::string DataTempExtension = ".dat";
  std::string IndexTempExtension = ".idx";
  std::string BlobTempExtension = ".blb";
  bool TempTablesInDatabase = false;

  std::int32_t MaxDataBufferSize = 32768;
  std::int32_t MaxDataBufferCount = 8192;
  std::int32_t MaxIndexBufferSize = 65536;
  std::int32_t MaxIndexBufferCount = 8192;
  std::int32_t MaxBlobBufferSize = 32768;
  std::int32_t MaxBlobBufferCount = 8192;
  std::uint8_t FilterIndexThreshhold = 1;
  std::string LockFileName = "verso.lck";
  std::uint16_t ReadLockTimeout = 90;
  std::uint16_t WriteLockTimeout = 90;
  std::uint16_t TransLockTimeout = 90;
  std::uint16_t MaxReadLockCount = 100;

  // Set by Initialize (0 before).
  std::int64_t MaximumFileSize = 0;
  std::int32_t MaximumNumRecords = 0;
  const TVersoLockLayout& LockLayout() const { return FLockLayout; }

  // --- Versions of table files ------------------------------------------------

  // True for the version bytes 0 to 6.
  static bool ValidVersion(std::uint8_t VersionByte);
  // The version text of a format number: 0 is "1.00", 1 "1.02", 2 "1.04",
  // 3 "1.08", 4 "2.00", 5 "3.00", 6 "4.00"; an unknown number gives an empty
  // text.
  static std::string VersionToStr(std::uint8_t VersionByte);

  // --- Errors -------------------------------------------------------------------

  using TVersoEngineManagerBase::RaiseError;
  // Shorthand for the common case: the code with the table (or file) name.
  [[noreturn]] void RaiseTableError(std::uint16_t ErrorCode, const std::string& TableName);

  // The filled message of the code from the last-error record, at most 254
  // characters; the default text for a code outside the table.
  std::string GetErrorString(std::uint16_t ErrorCode) const override;
  // The same into Msg (room for at least 255 bytes), zero-terminated.
  void GetErrorString(std::uint16_t ErrorCode, char* Msg) const;
  // The engine code of the calling thread's last system error, which is
  // kept as this thread's pending operating-system error number.
  std::uint16_t OSError();
  // The code of a given system error number, kept in the same way.
  std::uint16_t OSError(std::int32_t SystemError);
  static std::string TranslateErrorConstant(std::uint16_t Value);

  std::uint16_t LastErrorNumber() const;
  std::int32_t LastOSErrorNumber() const;
  std::int32_t LastSocketErrorNumber() const;
  std::string LastErrorRemoteName() const;
  std::string LastErrorUserName() const;
  std::string LastErrorDatabaseName() const;
  std::string LastErrorTableName() const;
  std::string LastErrorFieldName() const;
  std::string LastErrorIndexName() const;
  std::string LastErrorMessage() const;
  std::string LastErrorProcedureName() const;
  std::string LastErrorEventName() const;
  std::int32_t LastErrorLine() const;
  std::int32_t LastErrorColumn() const;
  std::int32_t LastErrorSessionID() const;

  // --- Sessions -----------------------------------------------------------------

  // The session manager belongs to the session layer, which creates it with
  // this manager as owner and hands it in here; the list owns its sessions.
  void AddSession(TVersoBaseObject* SessionManager);
  // Removes and frees the session; an unknown one is ignored.
  void CloseSession(TVersoBaseObject* SessionManager);
  std::int32_t SessionCount();
  TVersoBaseObject* GetSession(std::int32_t Index);

  // --- Locales --------------------------------------------------------------------

  // Entries of TVersoLocale (Locales.h), filled by Initialize, cleared by
  // Reset; read without a lock while sessions exist.
  TVersoObjectList& LocaleList() { return FLocaleList; }
  const TVersoObjectList& LocaleList() const { return FLocaleList; }
  static bool IsValidLocale(std::uint32_t LocaleID) { return ::IsValidLocale(LocaleID); }
  bool IsValidLocaleConstant(const std::string& LocaleConstant) const {
    return ::IsValidLocaleConstant(FLocaleList, LocaleConstant);
  }
  std::uint32_t ConvertLocaleConstantToID(const std::string& LocaleConstant) const {
    return ::ConvertLocaleConstantToID(FLocaleList, LocaleConstant);
  }
  std::string ConvertIDToLocaleConstant(std::uint32_t LocaleID) const {
    return ::ConvertIDToLocaleConstant(FLocaleList, LocaleID);
  }
  std::vector<TVersoLocaleName> GetLocaleNames() const { return ::GetLocaleNames(FLocaleList); }
  const TVersoCharMap& GetLocaleCharMap(std::uint32_t LocaleID) const {
    return ::GetLocaleCharMap(FLocaleList, LocaleID);
  }
  // The locale section: the process's formatting settings change only
  // inside it.
  void LockLocaleSettings() { FLocaleSection.Enter(); }
  void UnlockLocaleSettings() { FLocaleSection.Leave(); }

  // --- Custom functions -------------------------------------------------------------

  TVersoGetCustomFunctionsEvent OnGetCustomFunctions;

  // --- Crypto and compression ----------------------------------------------------------
  // Each entry point calls its event when assigned, else the built-in step.

  TVersoCryptoInitEvent OnCryptoInit;
  TVersoCryptoBlockEvent OnEncryptBlock;
  TVersoCryptoBlockEvent OnDecryptBlock;
  TVersoCryptoResetEvent OnCryptoReset;
  TVersoCryptoBufferEvent OnEncrypt;
  TVersoCryptoBufferEvent OnDecrypt;
  TVersoCompressEvent OnCompress;
  TVersoDecompressEvent OnDecompress;

  void CryptoInit(const void* Key, std::int32_t KeyLen, void*& Data,
                  std::int32_t& DataSize) override;
  void EncryptBlock(void* Data, std::uint8_t* Block) override;
  void DecryptBlock(void* Data, std::uint8_t* Block) override;
  void CryptoReset(void* Data) override;
  void Encrypt(void* Data, void* Buffer, std::int32_t BufferSize) override;
  void Decrypt(void* Data, void* Buffer, std::int32_t BufferSize) override;
  void Compress(const void* InBuffer, std::int32_t InBytes, std::int32_t Level,
                std::vector<std::uint8_t>& Out) override;
  void Decompress(const void* InBuffer, std::int32_t InBytes, std::vector<std::uint8_t>& Out,
                  std::int64_t MaxOutBytes = VersoMaxInflatedSize) override;

  // --- File registry -------------------------------------------------------------------
  // Names are full path names. A disk file is known by where its name
  // leads (PhysicalNames.h): every spelling of one file shares one file
  // object and one set of locks, and two files whose names differ only in
  // case never do. In-memory names compare trimmed and without regard to
  // case.

  // Creates (or empties) the file, always exclusive. The new handle (>= 1)
  // or a negated code: -11013 when the name is registered and in use.
  std::int32_t CreateFile(const std::string& Value, bool IsMemory, TVersoSharedFile*& NewFile,
                          bool IsTemporary, bool IsHidden);
  // Opens the file. The new handle (>= 1) or a negated code: -11013 when
  // it is in use and either side asks for exclusive use; -11010 for an
  // in-memory name never created. IsReadOnly passes the requested
  // read-only mode in and the actual one out; IsMarkedReadOnly tells
  // whether the file carries the read-only attribute.
  std::int32_t OpenFile(const std::string& Value, bool IsMemory, TVersoSharedFile*& NewFile,
                        bool& IsMarkedReadOnly, bool& IsReadOnly, bool IsExclusive,
                        bool IsTemporary, bool IsHidden);
  // Closes the handle; the last close frees the object (deleting a
  // temporary file), except that a non-temporary in-memory file stays with
  // its content. 0, or -11010 when the file is not registered or not in
  // use.
  std::int32_t CloseFile(TVersoSharedFile* ExistingFile, bool IsMemory, std::int32_t FileHandle);
  // 0 or a negated code: -11013 when NewName is registered or the file is
  // in use; -11010 for an unregistered in-memory file.
  std::int32_t RenameFile(const std::string& Value, bool IsMemory, const std::string& NewName);
  std::int32_t DeleteFile(const std::string& Value, bool IsMemory);
  bool FileExists(const std::string& Value, bool IsMemory, bool IsHidden);
  // Deletes those of the files that exist, in the order given, and stops
  // at the first that cannot go: 0, or that deletion's negated code. The
  // one way earlier backups go, so that all of them are gone before any
  // file of the table is renamed or copied over them.
  std::int32_t DeleteExistingFiles(const std::vector<std::string>& Names, bool IsMemory);
  // Whether the name is registered; IndexPos is its position or the one at
  // which it would be inserted.
  bool FindFile(const std::string& Value, bool IsMemory, std::int32_t& IndexPos);
  // The registered object of the name, or nullptr.
  TVersoSharedFile* FindFileObject(const std::string& Value, bool IsMemory);
  std::int32_t FileCount(bool IsMemory);
  // Replaces List by the names matching DirMask ("*" wildcards, no regard
  // to case). In-memory names come with the path only when IncludePath;
  // disk names never carry a path.
  void GetFileNames(bool IsMemory, const std::string& DirMask, bool IncludePath,
                    bool IncludeExtensions, std::vector<std::string>& List);
  // A name TempDirectory + prefix + n + Extension that no file has yet
  // (prefix: the first five digits of the calling thread's id). The name is
  // reserved at once: an empty disk file is created exclusively (so another
  // process that races for the same name moves on to the next n and never
  // truncates this one), an in-memory name is registered as an empty
  // closed file. Empty when no name could be reserved.
  std::string GetTempFileName(const std::string& TempDirectory, const std::string& Extension,
                              bool IsMemory, bool IsHidden);
  // As above with a given thread id (the id's absolute value is used).
  std::string GetTempFileName(const std::string& TempDirectory, const std::string& Extension,
                              bool IsMemory, bool IsHidden, std::int64_t ThreadID);

  // --- Copies between files -------------------------------------------------------------
  // Every copy holds the file sections of the files involved, moves data in
  // chunks of 65536 bytes and returns 0 or a negated code: the file's own
  // code for failed transfers, -9217 for a short read, -9218 for a short
  // write, -15001 / -15002 for compression failures and damaged streams.
  // OnCopyFile (optional) hears 0 first, the percentage whenever it rose by
  // at least ProgressPercent, and 100 at the end; an exception it raises
  // ends the copy and passes on.

  // The whole source (from offset 0) into a new file ToName, created
  // through CreateFile; its handle is then closed directly (the object
  // stays registered without users).
  std::int32_t CopyToFile(TVersoSharedFile* FromFile, std::int32_t FromHandle, bool ToIsMemory,
                          const std::string& ToName, std::uint8_t Compression,
                          const TVersoCopyFileEvent& OnCopyFile, std::uint16_t ProgressPercent);
  // The copy in FromName (compressed or plain) into the destination from
  // its offset 0; the destination ends after the copied bytes.
  std::int32_t CopyFromFile(TVersoSharedFile* ToFile, std::int32_t ToHandle, bool FromIsMemory,
                            const std::string& FromName, const TVersoCopyFileEvent& OnCopyFile,
                            std::uint16_t ProgressPercent);
  // The whole source (from offset 0) at the current position of ToHandle.
  std::int32_t CopyToHandle(TVersoSharedFile* FromFile, std::int32_t FromHandle,
                            TVersoSharedFile* ToFile, std::int32_t ToHandle,
                            std::uint8_t Compression, const TVersoCopyFileEvent& OnCopyFile,
                            std::uint16_t ProgressPercent);
  // One entry of TotalBytes bytes from the current position of FromHandle
  // into the destination from its offset 0; the destination ends after it.
  std::int32_t CopyFromHandle(TVersoSharedFile* ToFile, std::int32_t ToHandle,
                              TVersoSharedFile* FromFile, std::int32_t FromHandle,
                              std::int64_t TotalBytes, const TVersoCopyFileEvent& OnCopyFile,
                              std::uint16_t ProgressPercent);
  // Moves FromHandle past one entry of TotalBytes bytes.
  std::int32_t SkipFromHandle(TVersoSharedFile* FromFile, std::int32_t FromHandle,
                              std::int64_t TotalBytes);

protected:
  // A server engine creates and frees its server here; a client engine has
  // none. A derived server engine calls Reset in its own destructor, since
  // the one run by this class's destructor no longer reaches its FreeServer.
  virtual void CreateServer(const std::string& ServerName);
  virtual void FreeServer();

private:
  struct TFileRegistry;  // EngineManagerRegistry.h
  static std::unique_ptr<TFileRegistry> NewFileRegistry(bool IsMemory);
  TFileRegistry& Registry(bool IsMemory);
  template <class TRefusal, class TFirstUse>
  std::int32_t FindOrCreateFile(const std::string& Value, bool IsMemory, TVersoSharedFile*& File,
                                TRefusal Refusal, TFirstUse FirstUse);
  void ClearRegistries();
  bool ReserveTempName(const std::string& FileName, bool IsMemory);

  bool FInitialized = false;
  TVersoLockLayout FLockLayout;
  std::string FSignature;
  TMD5Digest FSignatureDigest;
  std::unique_ptr<TFileRegistry> FPhysicalFiles;
  std::unique_ptr<TFileRegistry> FMemoryFiles;
  TVersoCriticalSection FSessionSection;
  TVersoObjectList FSessions{true};
  TVersoCriticalSection FLocaleSection;
  TVersoObjectList FLocaleList{true};
};

// The process's engine manager: the one registered (the newest created and
// not yet freed), or else a default one created on first use.
TVersoEngineManager& GetVersoEngineManager();
