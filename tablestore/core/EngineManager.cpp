// The engine manager: lifecycle, settings, lock layout, errors, sessions,
// crypto and compression entry points. The file registry lives in
// EngineManagerRegistry.cpp and the copy streams in EngineManagerCopyStreams.cpp.
#include "tablestore/core/EngineManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tablestore/core/EngineManagerRegistry.h"

namespace {

constexpr std::int64_t MaxFileSize = 128000000000LL;
constexpr std::int32_t MaxNumRecords = 1000000000;

}  // namespace

// Computes where the lock bytes lie, working down from the largest signed 64-bit offset, far
// beyond MaxFileSize, so that locks do not cover stored data. Two separate chains start at that
// same top: file, transaction and read/write locks in one, record and semaphore locks in the
// other. Processes sharing files must agree on these numbers, or their locks will not meet.
TVersoLockLayout MakeLockLayout(std::int32_t MaximumNumRecords) {
  TVersoLockLayout l;
  l.FileLockByte = 0x7FFFFFFFFFFFFFFFLL;
  l.FileLockRange = 0xFFFF;
  // Each start is the previous start less the previous range: 0x7FFFFFFFFFFFFFFF - 0xFFFF gives
  // 0x7FFFFFFFFFFF0000, and taking off 0x1000 gives 0x7FFFFFFFFFFEF000 for ReadLockByte.
  l.TransLockByte = l.FileLockByte - l.FileLockRange;
  l.TransLockRange = 0x1000;
  l.ReadLockByte = l.TransLockByte - l.TransLockRange;
  // Read, write and transaction-write locks deliberately begin at one byte, so that they overlap
  // and can conflict with each other.
  l.WriteLockByte = l.ReadLockByte;
  l.TransWriteLockByte = l.ReadLockByte;
  l.ReadLockRange = 0xFFFF;
  l.WriteLockRange = 0xFFFF;
  l.TransWriteLockRange = l.TransLockRange * l.WriteLockRange;
  l.RecordLockByte = 0x7FFFFFFFFFFFFFFFLL;
  l.RecordLockRange = MaximumNumRecords;
  // Depends on the record limit: with 1000000000 records the semaphores start at
  // 0x7FFFFFFFC46535FF. Another limit moves them.
  l.SemaphoreLockByte = l.RecordLockByte - l.RecordLockRange;
  l.SemaphoreLockRange = 1024;
  return l;
}

// --- Lifecycle -------------------------------------------------------------------

TVersoEngineManager::TVersoEngineManager()
    : FPhysicalFiles(NewFileRegistry(false)), FMemoryFiles(NewFileRegistry(true)) {
  SetSignature(std::string(VersoDefaultSignature));
  // Registers the object as the process's manager as soon as it is built, before Initialize has
  // run.
  SetEngineManager(this);
}

TVersoEngineManager::~TVersoEngineManager() { Reset(); }

void TVersoEngineManager::Initialize(const std::string& LockFile, const std::string& ServerName) {
  PopulateLocales(nullptr, FLocaleList);
  // Mixing in the process ID gives processes started within the same second different seeds.
  std::srand(static_cast<unsigned>(std::time(nullptr)) ^ CurrentProcessID());
  LockFileName = LockFile;
  // Both limits are overwritten here, so values set before Initialize are lost. The record limit
  // must be set before the layout is computed from it.
  MaximumFileSize = MaxFileSize;
  MaximumNumRecords = MaxNumRecords;
  FLockLayout = MakeLockLayout(MaximumNumRecords);
  if (OnGetCustomFunctions) {
    std::vector<TVersoFunctionDefinition> definitions;
    OnGetCustomFunctions(definitions, MaxFunctionDefinitions);
    // The handler is told the maximum, but may still return more; the surplus at the end is
    // dropped.
    if (definitions.size() > MaxFunctionDefinitions) definitions.resize(MaxFunctionDefinitions);
    SetFunctionDefinitions(std::move(definitions));
  }
  if (IsServer) CreateServer(ServerName);
  FInitialized = true;
}

void TVersoEngineManager::Reset() {
  if (IsServer) FreeServer();
  {
    // The inner block frees the session section before the function definitions and registries are
    // cleared.
    TVersoCriticalSectionGuard guard(FSessionSection);
    FSessions.Clear();
  }
  ClearFunctionDefinitions();
  ClearRegistries();
  FLocaleList.Clear();
  FInitialized = false;
}

void TVersoEngineManager::CreateServer(const std::string& /*ServerName*/) {}
void TVersoEngineManager::FreeServer() {}

// --- Settings ----------------------------------------------------------------------

void TVersoEngineManager::SetSignature(const std::string& Value) {
  FSignature = Value;
  // The digest is derived from the signature, so the two must change together; set the signature
  // only through this method.
  FSignatureDigest = MD5String(Value);
}

// The bound 6 is the last index of the texts in VersionToStr. A new version needs both changed,
// since the bound alone would let that method read past its array.
bool TVersoEngineManager::ValidVersion(std::uint8_t VersionByte) { return VersionByte <= 6; }

std::string TVersoEngineManager::VersionToStr(std::uint8_t VersionByte) {
  static const char* const texts[] = {"1.00", "1.02", "1.04", "1.08", "2.00", "3.00", "4.00"};
  return ValidVersion(VersionByte) ? texts[VersionByte] : "";
}

// --- Errors ------------------------------------------------------------------------

void TVersoEngineManager::RaiseTableError(std::uint16_t ErrorCode, const std::string& TableName) {
  RaiseError(ErrorCode, {}, {}, {}, TableName);
}

std::string TVersoEngineManager::GetErrorString(std::uint16_t ErrorCode) const {
  return FormatEngineErrorMessage(ErrorCode, FLastError);
}

// Msg must have room for 255 bytes: up to 254 characters and the closing zero.
void TVersoEngineManager::GetErrorString(std::uint16_t ErrorCode, char* Msg) const {
  const std::string text = GetErrorString(ErrorCode);
  const std::size_t length = std::min(text.size(), MaxErrorMessageLength);
  std::memcpy(Msg, text.data(), length);
  Msg[length] = '\0';
}

// Call it directly after the failed system call, before another call can replace the system's
// error code.
std::uint16_t TVersoEngineManager::OSError() { return OSError(GetLastOSErrorCode()); }

std::uint16_t TVersoEngineManager::OSError(std::int32_t SystemError) {
  // Noted separately because the return value carries only the engine code, not the system's own
  // number.
  SetPendingOSErrorNumber(SystemError);
  return EngineErrorFromOSError(SystemError);
}

std::string TVersoEngineManager::TranslateErrorConstant(std::uint16_t Value) {
  // The leading :: selects the free function; without it the method would call itself without end.
  return ::TranslateErrorConstant(Value);
}

std::uint16_t TVersoEngineManager::LastErrorNumber() const { return LastError().ErrorNumber; }
std::int32_t TVersoEngineManager::LastOSErrorNumber() const { return LastError().OSErrorNumber; }
std::int32_t TVersoEngineManager::LastSocketErrorNumber() const {
  return LastError().SocketErrorNumber;
}
std::string TVersoEngineManager::LastErrorRemoteName() const { return LastError().RemoteName; }
std::string TVersoEngineManager::LastErrorUserName() const { return LastError().UserName; }
std::string TVersoEngineManager::LastErrorDatabaseName() const {
  return LastError().DatabaseName;
}
std::string TVersoEngineManager::LastErrorTableName() const { return LastError().TableName; }
std::string TVersoEngineManager::LastErrorFieldName() const { return LastError().FieldName; }
std::string TVersoEngineManager::LastErrorIndexName() const { return LastError().IndexName; }
std::string TVersoEngineManager::LastErrorMessage() const { return LastError().Message; }
std::string TVersoEngineManager::LastErrorProcedureName() const {
  return LastError().ProcedureName;
}
std::string TVersoEngineManager::LastErrorEventName() const { return LastError().EventName; }
std::int32_t TVersoEngineManager::LastErrorLine() const { return LastError().Line; }
std::int32_t TVersoEngineManager::LastErrorColumn() const { return LastError().Column; }
std::int32_t TVersoEngineManager::LastErrorSessionID() const { return LastError().SessionID; }

// --- Sessions ----------------------------------------------------------------------

void TVersoEngineManager::AddSession(TVersoBaseObject* SessionManager) {
  TVersoCriticalSectionGuard guard(FSessionSection);
  FSessions.Add(SessionManager);
}

void TVersoEngineManager::CloseSession(TVersoBaseObject* SessionManager) {
  TVersoCriticalSectionGuard guard(FSessionSection);
  FSessions.Remove(SessionManager);
}

std::int32_t TVersoEngineManager::SessionCount() {
  TVersoCriticalSectionGuard guard(FSessionSection);
  return FSessions.Count();
}

// The section covers the lookup alone. Sessions added or removed by other threads between
// SessionCount and this call can shift what an index refers to.
TVersoBaseObject* TVersoEngineManager::GetSession(std::int32_t Index) {
  TVersoCriticalSectionGuard guard(FSessionSection);
  return FSessions.GetObject(Index);
}

// --- Crypto and compression ----------------------------------------------------------

void TVersoEngineManager::CryptoInit(const void* Key, std::int32_t KeyLen, void*& Data,
                                     std::int32_t& DataSize) {
  // A handler replaces the built-in step entirely. The Data made here is what the other crypto
  // calls receive, so handlers that use their own kind of state must be installed as a matching
  // set. The class name in the fallback call is needed, as the bare name would call this method
  // again.
  if (OnCryptoInit) return OnCryptoInit(Key, KeyLen, Data, DataSize);
  TVersoCryptoService::CryptoInit(Key, KeyLen, Data, DataSize);
}

void TVersoEngineManager::EncryptBlock(void* Data, std::uint8_t* Block) {
  if (OnEncryptBlock) return OnEncryptBlock(Data, Block);
  TVersoCryptoService::EncryptBlock(Data, Block);
}

void TVersoEngineManager::DecryptBlock(void* Data, std::uint8_t* Block) {
  if (OnDecryptBlock) return OnDecryptBlock(Data, Block);
  TVersoCryptoService::DecryptBlock(Data, Block);
}

void TVersoEngineManager::CryptoReset(void* Data) {
  if (OnCryptoReset) return OnCryptoReset(Data);
  TVersoCryptoService::CryptoReset(Data);
}

void TVersoEngineManager::Encrypt(void* Data, void* Buffer, std::int32_t BufferSize) {
  if (OnEncrypt) return OnEncrypt(Data, Buffer, BufferSize);
  TVersoCryptoService::Encrypt(Data, Buffer, BufferSize);
}

void TVersoEngineManager::Decrypt(void* Data, void* Buffer, std::int32_t BufferSize) {
  if (OnDecrypt) return OnDecrypt(Data, Buffer, BufferSize);
  TVersoCryptoService::Decrypt(Data, Buffer, BufferSize);
}

void TVersoEngineManager::Compress(const void* InBuffer, std::int32_t InBytes,
                                   std::int32_t Level, std::vector<std::uint8_t>& Out) {
  if (OnCompress) return OnCompress(InBuffer, InBytes, Level, Out);
  TVersoCryptoService::Compress(InBuffer, InBytes, Level, Out);
}

void TVersoEngineManager::Decompress(const void* InBuffer, std::int32_t InBytes,
                                     std::vector<std::uint8_t>& Out,
                                     std::int64_t MaxOutBytes) {
  if (OnDecompress) {
    OnDecompress(InBuffer, InBytes, Out, MaxOutBytes);
    // A replacement is held to the same bound as the built-in step.
    if (static_cast<std::int64_t>(Out.size()) > MaxOutBytes) {
      // Emptied before raising, so that a caller who catches the error holds no oversized output.
      // With MaxOutBytes 100, a result of 100 bytes is accepted and one of 101 raises 15002.
      Out.clear();
      RaiseError(VERSO_UNCOMPRESS);
    }
    return;
  }
  TVersoCryptoService::Decompress(InBuffer, InBytes, Out, MaxOutBytes);
}

// --- The process's manager -------------------------------------------------------------

TVersoEngineManager& GetVersoEngineManager() {
  // The registered manager may be of another class; the cast then gives null and the default
  // manager below takes its place.
  if (auto* registered = dynamic_cast<TVersoEngineManager*>(&GetEngineManager()))
    return *registered;
  static TVersoEngineManager defaultManager;
  // The constructor registers the default only on the first pass. This call is for later ones,
  // when the static object already exists but a manager of another class has been registered
  // since. Initialize is not called here.
  SetEngineManager(&defaultManager);
  return defaultManager;
}
