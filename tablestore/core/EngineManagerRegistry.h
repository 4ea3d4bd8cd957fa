// Inside the engine manager: one registry of shared file objects (disk or
// in-memory), sorted by file name under the registry's name comparison
// (leading and trailing blanks removed, no regard to case), guarded by a
// read/write lock. Only the engine manager's sources include this.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/SyncObjects.h"
#include "tablestore/core/EngineManager.h"

// Negative, 0 or positive as A sorts before, with or after B.
int CompareRegistryNames(const std::string& A, const std::string& B);

struct TVersoEngineManager::TFileRegistry {
  TVersoReadWriteLock Lock;
  std::vector<std::unique_ptr<TVersoSharedFile>> Files;

  // Whether the name is registered; Index is its position or the one at
  // which it would be inserted. Call under the lock.
  bool Find(const std::string& Name, std::int32_t& Index) const;
  // Position of this very object, or -1. Call under the lock.
  std::int32_t IndexOf(const TVersoSharedFile* File) const;
  void Insert(std::unique_ptr<TVersoSharedFile> File);
};
