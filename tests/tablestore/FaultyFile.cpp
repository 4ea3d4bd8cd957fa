// The fault plan for tests; see FaultyFile.h.
#include "tests/tablestore/FaultyFile.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/rtl/Win1252.h"

// Answers, call by call, whether a file operation runs normally, is cut short, fails or ends the
// process. A test first sets filters, rules and recordings; Check is then asked before each
// operation, counts it, looks for a matching rule and records what the getters later return. The
// public methods lock one mutex that is not recursive, so the private helpers take no lock and
// must be called with it held. TFaultyFileScope puts a plan in force and afterwards restores what
// was there before.
void TFaultyFilePlan::SetNameFilter(const std::string& Suffix) {
  std::lock_guard<std::mutex> guard(FMutex);
  FSuffix = AnsiUpperCase(Suffix);
}

void TFaultyFilePlan::SetFolderFilter(const std::string& Folder) {
  std::lock_guard<std::mutex> guard(FMutex);
  FFolder = Folder;
}

void TFaultyFilePlan::FailAt(TVersoFileOperation Operation, std::int64_t CallNumber,
                             std::int32_t Error) {
  std::lock_guard<std::mutex> guard(FMutex);
  // The false limits the rule to this one call. The first -1 sets no byte limit, and the second
  // marks a rule that does not end the process.
  FRules.push_back({Operation, CallNumber, false, TVersoFileFault{Error, -1}, -1, std::nullopt});
}

void TFaultyFilePlan::FailFrom(TVersoFileOperation Operation, std::int64_t CallNumber,
                               std::int32_t Error) {
  std::lock_guard<std::mutex> guard(FMutex);
  FRules.push_back({Operation, CallNumber, true, TVersoFileFault{Error, -1}, -1, std::nullopt});
}

void TFaultyFilePlan::FailAfter(TVersoFileOperation Operation, TVersoFileOperation After,
                                std::int32_t Error) {
  std::lock_guard<std::mutex> guard(FMutex);
  // Call number 1 with FromOn matches every call, so After alone decides when the rule starts.
  FRules.push_back({Operation, 1, true, TVersoFileFault{Error, -1}, -1, After});
}

void TFaultyFilePlan::ShortAt(TVersoFileOperation Operation, std::int64_t CallNumber,
                              std::int64_t Bytes) {
  std::lock_guard<std::mutex> guard(FMutex);
  FRules.push_back({Operation, CallNumber, false, TVersoFileFault{0, Bytes}, -1, std::nullopt});
}

void TFaultyFilePlan::DieAt(TVersoFileOperation Operation, std::int64_t CallNumber,
                            int ExitCode) {
  std::lock_guard<std::mutex> guard(FMutex);
  // ExitCode must be 0 or more, as Check takes a negative one to mean no exit.
  FRules.push_back({Operation, CallNumber, false, TVersoFileFault{}, ExitCode, std::nullopt});
}

void TFaultyFilePlan::DiskFullAfter(std::int64_t Bytes) {
  std::lock_guard<std::mutex> guard(FMutex);
  // Kept as an absolute total: with 1000 bytes already written, a Bytes of 4096 gives a limit of
  // 5096.
  FDiskLimit = FBytesWritten + Bytes;
}

void TFaultyFilePlan::KeepSyncedImages() {
  std::lock_guard<std::mutex> guard(FMutex);
  FKeepImages = true;
}

void TFaultyFilePlan::KeepCallOrder() {
  std::lock_guard<std::mutex> guard(FMutex);
  FKeepCalls = true;
}

std::vector<TFaultyFilePlan::TCall> TFaultyFilePlan::CallOrder() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FCallOrder;
}

void TFaultyFilePlan::KeepWrittenImages() {
  std::lock_guard<std::mutex> guard(FMutex);
  FKeepImages = FKeepWritten = true;
}

std::vector<TFaultyFilePlan::TSyncedImage> TFaultyFilePlan::SyncedImages() const {
  std::lock_guard<std::mutex> guard(FMutex);
  // The last write may have had no later call to take its image, so it is taken here.
  KeepWrittenImage();
  return FImages;
}

void TFaultyFilePlan::KeepWrittenImage() const {
  if (FWrittenFile.empty()) return;
  KeepImage(FWrittenFile, false);
  // Forgetting the name afterwards gives one image per write, however often the getters or Check
  // come by.
  FWrittenFile.clear();
}

// The flush has not run yet, but it changes no byte: what the file holds
// now is what it makes lasting. Folders are flushed too; they have no
// bytes to keep.
void TFaultyFilePlan::KeepImage(const std::string& FileName, bool Synced) const {
  std::error_code error;
  if (!std::filesystem::is_regular_file(FileName, error)) return;
  std::ifstream in(FileName, std::ios::binary);
  FImages.push_back({FileName, std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                                         std::istreambuf_iterator<char>()),
                     Synced});
}

void TFaultyFilePlan::Clear() {
  std::lock_guard<std::mutex> guard(FMutex);
  FKeepImages = FKeepWritten = false;
  FImages.clear();
  FWrittenFile.clear();
  FKeepCalls = false;
  FCallOrder.clear();
  FSuffix.clear();
  FFolder.clear();
  FRules.clear();
  FCalls.clear();
  FTransfers.clear();
  // -1 means no limit; 0 would make the next write fail.
  FDiskLimit = -1;
  FBytesWritten = 0;
  FFaults = 0;
}

std::int64_t TFaultyFilePlan::Calls(TVersoFileOperation Operation) const {
  std::lock_guard<std::mutex> guard(FMutex);
  const auto found = FCalls.find(Operation);
  return found == FCalls.end() ? 0 : found->second;
}

std::vector<std::int64_t> TFaultyFilePlan::Transfers(TVersoFileOperation Operation) const {
  std::lock_guard<std::mutex> guard(FMutex);
  const auto found = FTransfers.find(Operation);
  return found == FTransfers.end() ? std::vector<std::int64_t>{} : found->second;
}

std::int64_t TFaultyFilePlan::BytesWritten() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FBytesWritten;
}

std::int64_t TFaultyFilePlan::FaultsInjected() const {
  std::lock_guard<std::mutex> guard(FMutex);
  return FFaults;
}

bool TFaultyFilePlan::Matches(const std::string& FileName) const {
  // A plain prefix test that minds case, so files in subfolders pass as well.
  if (!FFolder.empty() && FileName.compare(0, FFolder.size(), FFolder) != 0) return false;
  if (FSuffix.empty()) return true;
  const std::string name = AnsiUpperCase(FileName);
  // The length is tested first because the unsigned subtraction below would wrap round for a name
  // shorter than the suffix.
  return name.size() >= FSuffix.size() &&
         name.compare(name.size() - FSuffix.size(), FSuffix.size(), FSuffix) == 0;
}

TVersoFileFault TFaultyFilePlan::DiskFullFault(std::int64_t NumBytes) {
  if (FDiskLimit < 0 || NumBytes == 0) return {};
  const std::int64_t room = FDiskLimit - FBytesWritten;
  if (room >= NumBytes) return {};
  // With a limit of 4096 and 4000 bytes written, a write of 200 gets ENOSPC with 96 bytes let
  // through; the next one finds no room and gets 0.
  return TVersoFileFault{ENOSPC, room > 0 ? room : 0};
}

TVersoFileFault TFaultyFilePlan::Check(const std::string& FileName,
                                       TVersoFileOperation Operation, std::int64_t NumBytes) {
  std::lock_guard<std::mutex> guard(FMutex);
  // The write asked about last has run by now.
  KeepWrittenImage();
  // Calls outside the filter get no number, no record and no fault.
  if (!Matches(FileName)) return {};
  const std::int64_t call = ++FCalls[Operation];
  if (FKeepCalls) FCallOrder.push_back({FileName, Operation});
  const bool transfer =
      Operation == TVersoFileOperation::foRead || Operation == TVersoFileOperation::foWrite;
  if (transfer) FTransfers[Operation].push_back(NumBytes);
  TVersoFileFault fault;
  // The last matching rule wins. After FailFrom at call 3 and then FailAt at call 5, call 5 gets
  // the error of FailAt and call 6 that of FailFrom again.
  for (const TRule& rule : FRules) {
    if (rule.Operation != Operation ||
        !(call == rule.CallNumber || (rule.FromOn && call > rule.CallNumber)))
      continue;
    // Counts calls that were asked about, so a first call of After that itself failed also starts
    // the rule.
    if (rule.After && FCalls[*rule.After] == 0) continue;
    if (rule.ExitCode >= 0) _exit(rule.ExitCode);
    fault = rule.Fault;
  }
  // The disk limit applies only to a write that no rule has already given a fault.
  if (fault.None() && Operation == TVersoFileOperation::foWrite) fault = DiskFullFault(NumBytes);
  if (!fault.None()) ++FFaults;
  if (FKeepImages && fault.None() && Operation == TVersoFileOperation::foFlush)
    KeepImage(FileName, true);
  // Only noted here, as the write runs after this returns; the next Check or SyncedImages reads
  // the file.
  if (FKeepWritten && Operation == TVersoFileOperation::foWrite) FWrittenFile = FileName;
  if (Operation == TVersoFileOperation::foWrite) {
    const bool fails = fault.Error != 0 && (fault.Limit < 0 || fault.Limit == 0);
    // A cut to 100 bytes adds 100 for a write of 512 but 60 for a write of 60. An error without a
    // partial transfer adds nothing.
    if (!fails) FBytesWritten += fault.Limit >= 0 && fault.Limit < NumBytes ? fault.Limit : NumBytes;
  }
  return fault;
}

// The previous injector is saved before it is replaced, so scopes can nest if they end in reverse
// order. Only a pointer to Plan is installed, so Plan must outlive the scope.
TFaultyFileScope::TFaultyFileScope(TVersoFileFaultInjector& Plan)
    : FPrevious(GetFileFaultInjector()) {
  SetFileFaultInjector(&Plan);
}

TFaultyFileScope::~TFaultyFileScope() { SetFileFaultInjector(FPrevious); }
