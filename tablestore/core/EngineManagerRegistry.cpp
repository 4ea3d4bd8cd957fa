// The engine manager's registries of shared file objects: one object per
// path in the process, created on the first open or create and freed when
// the last user closes it (non-temporary in-memory files stay, so that the
// in-memory database keeps its tables). See EngineManager.h.
#include "tablestore/core/EngineManagerRegistry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"
#include "tablestore/base/TextMatching.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/PhysicalNames.h"

namespace {

// Holds a registry's read/write lock for a scope (waiting without limit).
class TRegistryGuard {
public:
  // The chosen mode is kept in FWrite because the destructor must leave the same side of the lock
  // that was entered here.
  TRegistryGuard(TVersoReadWriteLock& Lock, bool Write) : FLock(Lock), FWrite(Write) {
    if (FWrite)
      FLock.EnterWrite(-1);
    else
      FLock.EnterRead(-1);
  }
  // Runs on every way out of the scope, early returns and exceptions included, so the methods
  // below can return from the middle without releasing the lock themselves.
  ~TRegistryGuard() {
    if (FWrite)
      FLock.LeaveWrite();
    else
      FLock.LeaveRead();
  }
  // A copy would leave the lock a second time for a single enter.
  TRegistryGuard(const TRegistryGuard&) = delete;
  TRegistryGuard& operator=(const TRegistryGuard&) = delete;

private:
  TVersoReadWriteLock& FLock;
  bool FWrite;
};

// Only builds the object; joining a registry is left to the caller. Name is expected in the form
// that ObjectName gives.
std::unique_ptr<TVersoSharedFile> NewFileObject(TVersoEngineManager* Manager,
                                                const std::string& Name, bool IsMemory) {
  if (IsMemory) return std::make_unique<TVersoMemoryFile>(Manager, Name);
  return std::make_unique<TVersoPhysicalFile>(Manager, Name);
}


// The name as GetFileNames lists an in-memory file.
std::string ListedName(const std::string& FullName, bool IncludePath, bool IncludeExtensions) {
  std::string name = ExtractFileName(FullName);
  if (!IncludeExtensions) {
    // The path is already gone, so a dot in a folder name cannot be hit. Only the last extension
    // goes: "a.b.dat" becomes "a.b", and a name without a dot stays whole.
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
  }
  return IncludePath ? ExtractFilePath(FullName) + name : name;
}

}  // namespace

// --- TFileRegistry ---------------------------------------------------------------

std::string TVersoEngineManager::TFileRegistry::ObjectName(const std::string& Name) const {
  // An in-memory object keeps the spelling it was first registered with; Key evens out the
  // differences when names are compared.
  return Memory ? Name : PhysicalFileName(Name);
}

// For in-memory files " Orders " and "ORDERS" both give "ORDERS" and so reach one object. Disk
// names are compared as they are, which is why they must have gone through ObjectName first.
std::string TVersoEngineManager::TFileRegistry::Key(const std::string& Name) const {
  return Memory ? AnsiUpperCase(Trim(Name)) : Name;
}

// Binary search, which works only while Files stays sorted by Key. With the keys A, C, D, a search
// for D gives true and 2, B gives false and 1, and E gives false and 3, the end of the list.
bool TVersoEngineManager::TFileRegistry::Find(const std::string& Name,
                                              std::int32_t& Index) const {
  const std::string key = Key(Name);
  const auto found = std::lower_bound(
      Files.begin(), Files.end(), key,
      [this](const std::unique_ptr<TVersoSharedFile>& f, const std::string& k) {
        // The key is computed from the object's current name at each probe and stored nowhere, so
        // an object whose name changes has to be moved to its new place, as RenameFile does.
        return Key(f->FileName()) < k;
      });
  Index = static_cast<std::int32_t>(found - Files.begin());
  // lower_bound stops at the first key that is not less, which may be a different name or the end;
  // the end has to be ruled out before the object is read.
  return found != Files.end() && Key((*found)->FileName()) == key;
}

// Looks the object up by its name and then compares addresses, so another object registered under
// the same name gives -1. It reads the name through File, which must therefore still exist.
std::int32_t TVersoEngineManager::TFileRegistry::IndexOf(const TVersoSharedFile* File) const {
  std::int32_t index = 0;
  if (File == nullptr || !Find(File->FileName(), index)) return -1;
  return Files[index].get() == File ? index : -1;
}

void TVersoEngineManager::TFileRegistry::Insert(std::unique_ptr<TVersoSharedFile> File) {
  std::int32_t index = 0;
  // Only the position matters here; the result is ignored because the caller has already made sure
  // that the name is not registered.
  Find(File->FileName(), index);
  Files.insert(Files.begin() + index, std::move(File));
}

std::unique_ptr<TVersoEngineManager::TFileRegistry> TVersoEngineManager::NewFileRegistry(
    bool IsMemory) {
  return std::make_unique<TFileRegistry>(IsMemory);
}

TVersoEngineManager::TFileRegistry& TVersoEngineManager::Registry(bool IsMemory) {
  return IsMemory ? *FMemoryFiles : *FPhysicalFiles;
}

// Frees the objects whatever their use counts, so pointers handed out by earlier opens must not be
// used afterwards. The two registries are locked one after the other, never together.
void TVersoEngineManager::ClearRegistries() {
  for (const bool isMemory : {false, true}) {
    TFileRegistry& registry = Registry(isMemory);
    TRegistryGuard guard(registry.Lock, true);
    registry.Files.clear();
  }
}

// --- Create, open, close ---------------------------------------------------------

// The registered object of the name, or a new one that joins the registry
// only when its first use succeeds, so that a failed create or open leaves
// no entry behind. Refusal sees the registered object (nullptr for a new
// name) and returns 0 or the code that turns the request away; FirstUse
// returns the new handle or a negated code. Both run under the write lock.
template <class TRefusal, class TFirstUse>
std::int32_t TVersoEngineManager::FindOrCreateFile(const std::string& Value, bool IsMemory,
                                                   TVersoSharedFile*& File, TRefusal Refusal,
                                                   TFirstUse FirstUse) {
  // Cleared first, so that the caller holds no object after a refusal or a failed first use.
  File = nullptr;
  TFileRegistry& registry = Registry(IsMemory);
  // Worked out before the lock is taken, so that other threads do not wait while the physical name
  // is determined.
  const std::string name = registry.ObjectName(Value);
  TRegistryGuard guard(registry.Lock, true);
  std::int32_t index = 0;
  // When the name is not found, index is the place for the new object. It is used again for the
  // insert below and stays right only because the write lock is held from here to there.
  TVersoSharedFile* registered =
      registry.Find(name, index) ? registry.Files[index].get() : nullptr;
  if (const std::uint16_t refused = Refusal(registered); refused != 0) return NegatedFailure(refused);
  std::unique_ptr<TVersoSharedFile> created;
  if (registered == nullptr) created = NewFileObject(this, name, IsMemory);
  // Exactly one of the two exists at this point: a new object is made only when none was
  // registered.
  TVersoSharedFile& file = created ? *created : *registered;
  const std::int32_t handle = FirstUse(file);
  // On failure a new object is freed here by its unique_ptr, while one that was already registered
  // stays in the list.
  if (handle < 0) return handle;
  // Moving the unique_ptr does not move the object it owns, so the reference taken above still
  // holds after the insert.
  if (created) registry.Files.insert(registry.Files.begin() + index, std::move(created));
  File = &file;
  return handle;
}

// Creating over a registered name is allowed while nobody uses it, for instance an in-memory file
// left behind after its last close; that same object is then used again. With a use count of 1 or
// more the request ends in VERSO_OSEACCES.
std::int32_t TVersoEngineManager::CreateFile(const std::string& Value, bool IsMemory,
                                             TVersoSharedFile*& NewFile, bool IsTemporary,
                                             bool IsHidden) {
  return FindOrCreateFile(
      Value, IsMemory, NewFile,
      [](const TVersoSharedFile* Registered) -> std::uint16_t {
        return Registered != nullptr && Registered->UseCount() > 0 ? VERSO_OSEACCES : 0;
      },
      [&](TVersoSharedFile& File) {
        // The creator gets the file exclusively. The three flags are set before CreateNew, so that
        // they are in place while it runs.
        File.SetExclusive(true);
        File.SetTemporary(IsTemporary);
        File.SetHidden(IsHidden);
        return File.CreateNew();
      });
}

// IsReadOnly carries the request in and the file's actual state out. When the open fails, both
// reference flags keep the caller's values.
std::int32_t TVersoEngineManager::OpenFile(const std::string& Value, bool IsMemory,
                                           TVersoSharedFile*& NewFile, bool& IsMarkedReadOnly,
                                           bool& IsReadOnly, bool IsExclusive, bool IsTemporary,
                                           bool IsHidden) {
  return FindOrCreateFile(
      Value, IsMemory, NewFile,
      [&](const TVersoSharedFile* Registered) -> std::uint16_t {
        // An in-memory file exists only as its registered object, so an unknown name is an error.
        // For a disk file it merely means that no one in this process has it open, and Open finds
        // out whether it is there.
        if (Registered == nullptr) return IsMemory ? VERSO_OSENOENT : 0;
        const bool inUse = Registered->UseCount() > 0;
        // Exclusive use clashes from either side: the present user may hold the file exclusively,
        // or the new one may ask for it. Two shared users pass, and an idle object refuses nobody.
        return inUse && (Registered->Exclusive() || IsExclusive) ? VERSO_OSEACCES : 0;
      },
      [&](TVersoSharedFile& File) {
        // The first user decides these flags; later users join the file as it is.
        if (File.UseCount() == 0) {
          File.SetExclusive(IsExclusive);
          File.SetTemporary(IsTemporary);
          File.SetHidden(IsHidden);
        }
        File.SetReadOnly(IsReadOnly);
        const std::int32_t handle = File.Open();
        if (handle < 0) return handle;
        IsReadOnly = File.ReadOnly();
        IsMarkedReadOnly = File.MarkedReadOnly();
        return handle;
      });
}

// Closes one handle and, with the last one, drops the object. After a return that ended the last
// use, ExistingFile may be gone and must not be touched.
std::int32_t TVersoEngineManager::CloseFile(TVersoSharedFile* ExistingFile, bool IsMemory,
                                            std::int32_t FileHandle) {
  TFileRegistry& registry = Registry(IsMemory);
  TRegistryGuard guard(registry.Lock, true);
  const std::int32_t index = registry.IndexOf(ExistingFile);
  // Catches an object that is not in this registry and an in-memory file that is still registered
  // but already closed by everyone.
  if (index < 0 || ExistingFile->UseCount() == 0) return NegatedFailure(VERSO_OSENOENT);
  const std::int32_t result = ExistingFile->Close(FileHandle);
  if (ExistingFile->UseCount() > 0) return result;
  // Nobody uses the file any more. A disk object always leaves the registry, whereas an in-memory
  // one leaves only when temporary, since its object is where the content lives.
  if (!IsMemory || ExistingFile->Temporary()) {
    // Delete has to come before the erase, which frees the object. Its result is not passed on:
    // the caller gets the result of Close.
    if (ExistingFile->Temporary()) ExistingFile->Delete();
    registry.Files.erase(registry.Files.begin() + index);
  }
  return result;
}

// --- Rename, delete, exists --------------------------------------------------------

std::int32_t TVersoEngineManager::RenameFile(const std::string& Value, bool IsMemory,
                                             const std::string& NewName) {
  TFileRegistry& registry = Registry(IsMemory);
  const std::string name = registry.ObjectName(Value);
  const std::string newName = registry.ObjectName(NewName);
  TRegistryGuard guard(registry.Lock, true);
  std::int32_t index = 0;
  // A target name that has an object is refused even when that object is idle.
  if (registry.Find(newName, index)) return NegatedFailure(VERSO_OSEACCES);
  // This search must come second, because it overwrites index: from here on index means the file
  // to be renamed and not the place of the new name.
  if (!registry.Find(name, index)) {
    if (IsMemory) return NegatedFailure(VERSO_OSENOENT);
    // A disk file that nobody has open is renamed through a short-lived object that never joins
    // the registry.
    return TVersoPhysicalFile(this, Value).Rename(NewName);
  }
  if (registry.Files[index]->UseCount() > 0) return NegatedFailure(VERSO_OSEACCES);
  const std::int32_t result = registry.Files[index]->Rename(newName);
  // The list is sorted by name, so the object has to move. With A, C, M and A renamed to P,
  // position 0 is erased and P goes in at 2. Without this, Find would miss it.
  if (result == 0) {
    // Taken out of the list before the erase, which would otherwise destroy the object.
    std::unique_ptr<TVersoSharedFile> file = std::move(registry.Files[index]);
    registry.Files.erase(registry.Files.begin() + index);
    registry.Insert(std::move(file));
  }
  return result;
}

std::int32_t TVersoEngineManager::DeleteFile(const std::string& Value, bool IsMemory) {
  TFileRegistry& registry = Registry(IsMemory);
  const std::string name = registry.ObjectName(Value);
  TRegistryGuard guard(registry.Lock, true);
  std::int32_t index = 0;
  if (!registry.Find(name, index)) {
    if (IsMemory) return NegatedFailure(VERSO_OSENOENT);
    return TVersoPhysicalFile(this, Value).Delete();
  }
  if (registry.Files[index]->UseCount() > 0) return NegatedFailure(VERSO_OSEACCES);
  const std::int32_t result = registry.Files[index]->Delete();
  // The entry goes whatever Delete returned, and the caller still receives that result.
  registry.Files.erase(registry.Files.begin() + index);
  return result;
}

// Missing files are skipped and the first failure ends the loop; files deleted before it stay
// deleted. Each name takes the lock for itself, so the list is not removed as one step.
std::int32_t TVersoEngineManager::DeleteExistingFiles(const std::vector<std::string>& Names,
                                                      bool IsMemory) {
  for (const std::string& name : Names) {
    if (!FileExists(name, IsMemory, false)) continue;
    if (const std::int32_t result = DeleteFile(name, IsMemory); result < 0) return result;
  }
  return 0;
}

bool TVersoEngineManager::FileExists(const std::string& Value, bool IsMemory,
                                     bool /*IsHidden*/) {
  // Disk files are looked up on the disk and not in the registry, which knows only the ones in
  // use. For in-memory files the registry is the whole truth.
  if (!IsMemory) return FileExistsAnsi(Value);
  std::int32_t index = 0;
  return FindFile(Value, true, index);
}

// The lock is released on return, so IndexPos describes the list only until the next insert or
// erase. On false it is the place where the name would go.
bool TVersoEngineManager::FindFile(const std::string& Value, bool IsMemory,
                                   std::int32_t& IndexPos) {
  TFileRegistry& registry = Registry(IsMemory);
  const std::string name = registry.ObjectName(Value);
  TRegistryGuard guard(registry.Lock, false);
  return registry.Find(name, IndexPos);
}

// The registry keeps ownership and the use count is not raised, so the pointer lasts only as long
// as the object stays registered.
TVersoSharedFile* TVersoEngineManager::FindFileObject(const std::string& Value, bool IsMemory) {
  TFileRegistry& registry = Registry(IsMemory);
  const std::string name = registry.ObjectName(Value);
  TRegistryGuard guard(registry.Lock, false);
  std::int32_t index = 0;
  return registry.Find(name, index) ? registry.Files[index].get() : nullptr;
}

// Counts objects, not handles: a file opened twice counts once, and idle in-memory files count
// too.
std::int32_t TVersoEngineManager::FileCount(bool IsMemory) {
  TFileRegistry& registry = Registry(IsMemory);
  TRegistryGuard guard(registry.Lock, false);
  return static_cast<std::int32_t>(registry.Files.size());
}

void TVersoEngineManager::GetFileNames(bool IsMemory, const std::string& DirMask,
                                       bool IncludePath, bool IncludeExtensions,
                                       std::vector<std::string>& List) {
  List.clear();
  if (!IsMemory) return GetFileNamesByMask(List, DirMask, IncludeExtensions);
  TFileRegistry& registry = Registry(true);
  // Held for the whole loop, since it reads names from objects that another thread could otherwise
  // free. The names come out in key order.
  TRegistryGuard guard(registry.Lock, false);
  for (const auto& file : registry.Files)
    if (LikeMatch(file->FileName(), DirMask, 0, "", false))
      List.push_back(ListedName(file->FileName(), IncludePath, IncludeExtensions));
}

// --- Temporary names ---------------------------------------------------------------

std::string TVersoEngineManager::GetTempFileName(const std::string& TempDirectory,
                                                 const std::string& Extension, bool IsMemory,
                                                 bool IsHidden) {
  return GetTempFileName(TempDirectory, Extension, IsMemory, IsHidden, CurrentThreadID());
}

std::string TVersoEngineManager::GetTempFileName(const std::string& TempDirectory,
                                                 const std::string& Extension, bool IsMemory,
                                                 bool IsHidden, std::int64_t ThreadID) {
  // Negated as an unsigned number, so that even the smallest 64-bit value has no overflow: -42
  // gives 42.
  const std::uint64_t id = ThreadID < 0 ? 0 - static_cast<std::uint64_t>(ThreadID)
                                        : static_cast<std::uint64_t>(ThreadID);
  // At most the first five digits, so 140234567 gives "14023". Threads can share a prefix; the
  // counter below keeps their names apart.
  const std::string prefix = std::to_string(id).substr(0, 5);
  const std::string folder = TempDirectory.empty() ? "" : IncludeTrailingPathDelimiter(TempDirectory);
  // With the prefix "14023" and the extension ".tmp" this tries 140230.tmp, 140231.tmp and so on,
  // with no upper limit.
  for (std::uint64_t n = 0;; ++n) {
    const std::string name = folder + prefix + std::to_string(n) + Extension;
    // FileExists passes over names that are plainly taken, but the reservation decides, because
    // someone else may take the name between the two calls.
    if (!FileExists(name, IsMemory, IsHidden) && ReserveTempName(name, IsMemory)) return name;
  }
}

// The name is taken when this call created it. A name another process or
// thread created first is refused, so the caller moves on; any other
// failure (a missing folder, no rights) returns the name unreserved, and
// creating the file then reports the real error.
bool TVersoEngineManager::ReserveTempName(const std::string& FileName, bool IsMemory) {
  if (IsMemory) {
    TVersoSharedFile* reserved = nullptr;
    const std::int32_t result = FindOrCreateFile(
        FileName, true, reserved,
        [](const TVersoSharedFile* Registered) -> std::uint16_t {
          // Stricter than CreateFile: an idle object also refuses, as it may be a kept table or
          // another caller's reservation.
          return Registered != nullptr ? VERSO_OSEACCES : 0;
        },
        [](TVersoSharedFile&) { return 0; });
    // The first use above does nothing but report success, so the object joins the registry
    // unopened and CreateFile can take it over later under the same name.
    return result == 0;
  }
  // O_CREAT with O_EXCL checks and creates in one step, also against other processes. The empty
  // file stays on the disk and holds the name.
  const int fd = ::open(ToOsPath(FileName).c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return true;
  }
  return errno != EEXIST;
}
