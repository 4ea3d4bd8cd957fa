// Inside the engine manager: one registry of shared file objects (disk or
// in-memory), sorted by key, guarded by a read/write lock. A disk file's
// object carries the file's physical name (PhysicalNames.h) and is found
// by it exactly, so two files never share an object and every spelling of
// one file reaches the same; in-memory names have no disk to ask and
// compare trimmed and without regard to case. Only the engine manager's
// sources include this.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/SyncObjects.h"
#include "tablestore/core/EngineManager.h"

struct TVersoEngineManager::TFileRegistry {
  explicit TFileRegistry(bool IsMemory) : Memory(IsMemory) {}

  const bool Memory;
  TVersoReadWriteLock Lock;
  std::vector<std::unique_ptr<TVersoSharedFile>> Files;

  // The name an object of this registry carries for a requested name.
  std::string ObjectName(const std::string& Name) const;
  // Whether an object of that name (see ObjectName) is registered; Index
  // is its position or the one at which it would be inserted. Call under
  // the lock.
  bool Find(const std::string& Name, std::int32_t& Index) const;
  // What the registry sorts and compares an object name by.
  std::string Key(const std::string& Name) const;
  // Position of this very object, or -1. Call under the lock.
  std::int32_t IndexOf(const TVersoSharedFile* File) const;
  void Insert(std::unique_ptr<TVersoSharedFile> File);
};
