// A fault plan for tests of everything that stands on the engine's files:
// installed for the lifetime of a TFaultyFileScope, it makes chosen calls of
// the shared file objects (tablestore/core/OSFiles.h) fail, both disk and
// in-memory files, whether they are reached through the engine manager's
// registry or directly. It also counts every call, so a test can check how
// many reads and writes (and of which sizes) an operation made.
//
//   TFaultyFilePlan plan;
//   plan.SetNameFilter(".idx");                    // only files ending so
//   plan.FailAt(TVersoFileOperation::foWrite, 3, EIO);    // 3rd write: EIO
//   plan.ShortAt(TVersoFileOperation::foWrite, 5, 100);   // 5th: 100 bytes
//   plan.DiskFullAfter(4096);   // writes beyond 4096 bytes in all: ENOSPC
//   plan.FailAfter(TVersoFileOperation::foRead,       // reads after the
//                  TVersoFileOperation::foWrite, EIO); // first write: EIO
//   plan.DieAt(TVersoFileOperation::foWrite, 2, 0);  // _exit(0) before the 2nd
//   TFaultyFileScope scope(plan);
//   ... run the operation, expect the engine error, check the files ...
//   EXPECT_EQ(plan.Calls(TVersoFileOperation::foWrite), 6);
//
// With KeepSyncedImages the plan also keeps, at every flush that goes
// through, the bytes of the flushed file as they stand then: the file as a
// power loss right after that flush leaves it, whatever came later. A power
// cut at any moment leaves each file as of its own last flush.
//
// With KeepWrittenImages as well, it keeps after every write the bytes of
// the written file as they stand then, between its flush images: the
// system may put a write on the disk before the flush that would wait for
// it, so a power cut may leave a file as of any prefix of its writes
// since its last flush.
//
// A failing call reports the system error number given (recorded as the
// thread's pending operating-system error), so the file layer returns its
// negated engine code (EIO and ENOSPC: -11047; EACCES: -11013). Call
// numbers count from 1 per operation over the files that pass the filter,
// from the plan's creation or its last Clear.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tablestore/core/OSFiles.h"

class TFaultyFilePlan : public TVersoFileFaultInjector {
public:
  // Only files whose registry name ends with Suffix (no regard to case)
  // are counted and failed; empty (the default) means every file.
  void SetNameFilter(const std::string& Suffix);
  // Only files in that folder (a path ending with "/") are counted and
  // failed; empty (the default) means every folder.
  void SetFolderFilter(const std::string& Folder);
  // The n-th call of the operation fails with the system error.
  void FailAt(TVersoFileOperation Operation, std::int64_t CallNumber, std::int32_t Error);
  // Every call of the operation from the n-th on fails.
  void FailFrom(TVersoFileOperation Operation, std::int64_t CallNumber, std::int32_t Error);
  // Every call of the operation made after a first call of After fails
  // (reads once a write went out, say), however many came before.
  void FailAfter(TVersoFileOperation Operation, TVersoFileOperation After, std::int32_t Error);
  // The n-th read or write transfers at most Bytes bytes.
  void ShortAt(TVersoFileOperation Operation, std::int64_t CallNumber, std::int64_t Bytes);
  // The process ends with _exit(ExitCode) just before the n-th call of the
  // operation, as a kill would end it there: nothing after it runs, no
  // buffer is written, no lock is given back but by the system. For forked
  // children only.
  void DieAt(TVersoFileOperation Operation, std::int64_t CallNumber, int ExitCode);
  // Writes may put Bytes bytes in all (counted from now); the write that
  // passes the limit is cut short, later ones fail with ENOSPC.
  void DiskFullAfter(std::int64_t Bytes);
  // Keeps the image of each file at each of its flushes (see above).
  void KeepSyncedImages();
  // Also keeps the image of each file after each of its writes.
  void KeepWrittenImages();
  // Keeps the order of the calls (see CallOrder).
  void KeepCallOrder();
  // Forgets every rule and count.
  void Clear();

  struct TSyncedImage {
    std::string FileName;
    std::vector<std::uint8_t> Bytes;
    // False for the image after a write that no flush has waited for.
    bool Synced = true;
  };
  // In the order of the flushes (and writes).
  std::vector<TSyncedImage> SyncedImages() const;
  struct TCall {
    std::string FileName;
    TVersoFileOperation Operation;
  };
  // Every call that passed the filters since KeepCallOrder, in order.
  std::vector<TCall> CallOrder() const;

  std::int64_t Calls(TVersoFileOperation Operation) const;
  // The byte counts asked for by every read or write, in order.
  std::vector<std::int64_t> Transfers(TVersoFileOperation Operation) const;
  std::int64_t BytesWritten() const;
  std::int64_t FaultsInjected() const;

  TVersoFileFault Check(const std::string& FileName, TVersoFileOperation Operation,
                        std::int64_t NumBytes) override;

private:
  struct TRule {
    TVersoFileOperation Operation;
    std::int64_t CallNumber;
    bool FromOn;
    TVersoFileFault Fault;
    int ExitCode = -1;
    std::optional<TVersoFileOperation> After;
  };
  bool Matches(const std::string& FileName) const;
  TVersoFileFault DiskFullFault(std::int64_t NumBytes);
  void KeepImage(const std::string& FileName, bool Synced) const;
  void KeepWrittenImage() const;

  mutable std::mutex FMutex;
  std::string FSuffix;
  std::string FFolder;
  std::vector<TRule> FRules;
  std::map<TVersoFileOperation, std::int64_t> FCalls;
  std::map<TVersoFileOperation, std::vector<std::int64_t>> FTransfers;
  std::int64_t FDiskLimit = -1;
  std::int64_t FBytesWritten = 0;
  std::int64_t FFaults = 0;
  bool FKeepImages = false;
  bool FKeepWritten = false;
  mutable std::vector<TSyncedImage> FImages;
  // The file of a write whose image is taken at the next call (the write
  // has not run yet when the plan is asked about it).
  mutable std::string FWrittenFile;
  bool FKeepCalls = false;
  std::vector<TCall> FCallOrder;
};

// Installs the plan (or any other injector) as the process's fault
// injector for its lifetime and restores the previous one after.
class TFaultyFileScope {
public:
  explicit TFaultyFileScope(TVersoFileFaultInjector& Plan);
  ~TFaultyFileScope();
  TFaultyFileScope(const TFaultyFileScope&) = delete;
  TFaultyFileScope& operator=(const TFaultyFileScope&) = delete;

private:
  TVersoFileFaultInjector* FPrevious;
};
