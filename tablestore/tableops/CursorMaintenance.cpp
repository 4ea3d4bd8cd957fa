// Verification and repair of a table as the cursor offers them: the
// backups a repair takes before it writes, the run itself (RepairRun.h),
// and the quiet check after a repair that decides whether the backups may
// go; then the BLOB space in use and the renames of a closed table.
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/OSFiles.h"
#include "tablestore/cursor/BlobBuffer.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/CursorBlobs.h"
#include "tablestore/cursor/CursorTextIndex.h"
#include "tablestore/format/BlobFile.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"
#include "tablestore/tableops/MaintenanceEvents.h"
#include "tablestore/tableops/RepairRun.h"
#include "tablestore/tableops/TableCreation.h"

namespace {

// The findings of the check after a repair that failed it, in the repair's
// log and in the diagnostic log (where they stay when the caller asked for
// no log): the start and end lines of the check say nothing.
void TellFailedCheck(const std::string& Table, const std::vector<std::string>& Lines,
                     const TVersoLogEvent& Log) {
  const std::string heading = "Check after repair of table " + Table;
  if (Log) Log(heading + " failed");
  for (const std::string& line : Lines) {
    if (line.rfind("Verification of table ", 0) == 0) continue;
    if (Log) Log(heading + " found: " + line);
    LogWarning("TVersoCursor::RepairTable",
               "Pruefung nach Reparatur von " + Table + " fehlgeschlagen: " + line);
  }
}

// Copies of the table's files under the backup extensions, taken before a
// repair writes anything, so that a repair that fails or dies part-way
// leaves the table as it was beside the mended one.
class TRepairBackup {
public:
  TRepairBackup(const TVersoTableManager& Table, TVersoDatabaseManager& Database) {
    if (Database.InMemory()) return;
    TVersoEngineManager& engine = Database.EngineManager();
    const std::string& directory = Database.Directory();
    const std::pair<std::string, std::string> kinds[] = {
        {engine.DataExtension(), engine.DataBackupExtension},
        {engine.IndexExtension, engine.IndexBackupExtension},
        {engine.BlobExtension, engine.BlobBackupExtension}};
    // Every earlier backup goes first, also one of a file the table lacks
    // now: the backups left must all be of the one state taken here.
    std::vector<std::string> earlier;
    for (const auto& [extension, backupExtension] : kinds)
      earlier.push_back(Table.FileNameFor(directory, backupExtension));
    Check(Database, Table, engine.DeleteExistingFiles(earlier, false));
    for (const auto& [extension, backupExtension] : kinds)
      Keep(Table.FileNameFor(directory, extension), Table.FileNameFor(directory, backupExtension));
    // The repair writes the table in place next: a power loss must find
    // the backups' names and content on the disk.
    if (FCopies.empty()) return;
    Check(Database, Table, VersoFlushFolder(directory));
  }

  void Remove() noexcept {
    std::error_code ignored;
    for (const std::string& copy : FCopies) std::filesystem::remove(copy, ignored);
  }

private:
  static void Check(TVersoDatabaseManager& Database, const TVersoTableManager& Table,
                    std::int32_t Result) {
    if (Result < 0)
      Database.EngineManager().RaiseError(static_cast<std::uint16_t>(-Result), {}, {},
                                          Database.Directory(), Table.TableName());
  }

  // The copy gets its name only when it is whole, so that a backup file
  // found after a death is never a part of one.
  void Keep(const std::string& Original, const std::string& Copy) {
    if (!std::filesystem::exists(Original)) return;
    const std::string part = Copy + ".part";
    std::filesystem::copy_file(Original, part, std::filesystem::copy_options::overwrite_existing);
    try {
      ForceTableFileToDisk(part);
    } catch (...) {
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
      throw;
    }
    std::filesystem::rename(part, Copy);
    FCopies.push_back(Copy);
  }

  std::vector<std::string> FCopies;
};

}  // namespace

bool TCursorTableWork::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress,
                                   bool SendLog, bool ForceIndexRebuild,
                                   bool RecoverDeletedRecords) {
  CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  if (!VerifyOnly) CheckNotReadOnly();
  const TVersoLogEvent repairLog = SendLog ? OnLog : nullptr;
  const TMaintenanceEvents events(Self(), SendProgress, SendLog);
  const auto endRepairing = [&] { Repairing = false; };
  Repairing = true;
  std::unique_ptr<TRepairBackup> backup;
  bool valid = false;
  bool recordsLost = false;
  {
    // The first failure is the one to report; the backup stays, and a
    // close that fails after it goes to the log. What a failed repair has
    // not written stays out of the files: the mark it stored first tells
    // the next open that the indexes are to be built again.
    const TScopeExit stopRepairing(endRepairing, "TVersoCursor::RepairTable");
    const TScopeFail close(
        [&] {
          if (!FIsOpen) return;
          if (!VerifyOnly) {
            FTextIndex->ResetTextIndexParams();
            FTableManager->DiscardUnwritten();
          }
          Self().CloseCursor();
        },
        "TVersoCursor::RepairTable");
    Self().OpenCursor();
    // A file that refused to open for writing was opened read-only.
    if (!VerifyOnly) CheckNotReadOnly();
    if (!VerifyOnly)
      backup = std::make_unique<TRepairBackup>(*FTableManager, *FDatabaseManager);
    TRepairRun run(Self(), VerifyOnly, FixBlobSignatures, ForceIndexRebuild, RecoverDeletedRecords);
    valid = run.Run();
    recordsLost = run.RecordsLost();
    Self().CloseCursor();
  }
  // A repair that moved rows out keeps its backups whatever comes after.
  if (VerifyOnly || recordsLost) return valid;
  const bool sound = VerifiesAfterRepair(repairLog);
  if (sound && backup) backup->Remove();
  return valid && sound;
}

// The backups are the only other copy of the rows until the mended table
// has been read back whole from the disk. The check runs without the
// caller's events; what it found is told only when it fails, as the reason
// the backups stay.
bool TCursorTableWork::VerifiesAfterRepair(const TVersoLogEvent& Log) {
  std::vector<std::string> found;
  bool sound = false;
  {
    const TMaintenanceEvents quiet(Self(), false, false);
    Self().OnLog = [&found](const std::string& Line) { found.push_back(Line); };
    const TFlagGuard repairing(Repairing, true);
    Self().OpenCursor();
    const TScopeExit close([&] { Self().CloseCursor(); }, "TVersoCursor::VerifiesAfterRepair");
    sound = TRepairRun(Self(), true, false, false, false).Run();
  }
  if (!sound) TellFailedCheck(FTableName, found, Log);
  return sound;
}

// --- BLOB space and the renames -----------------------------------------------------------------

namespace {

// Blocks a value of Length bytes fills.
std::int64_t BlocksFor(std::int32_t Length, std::int32_t BufferSize) {
  if (Length <= 0 || BufferSize <= 0) return 0;
  return (std::int64_t{Length} + BufferSize - 1) / BufferSize;
}

}  // namespace

std::int64_t TCursorTableWork::GetBlobSpaceUsed() {
  if (!FIsOpen || !FTableManager->HasBlobFields() || !FTableManager->BlobFile()) return 0;
  TVersoTableManager& table = *FTableManager;
  const std::int32_t blocks = table.BlobFile()->IOBlocksUsed();
  const std::int64_t blockSize = BlobBlockSize();
  const auto block = [&](std::int32_t Number) {
    TVersoBlock* found = FBlobs->GetChainBlock(Number, 1);
    if (!found) found = FBlobs->GetChainBlock(Number, 1);
    if (!found) RaiseError(VERSO_MEMOCORRUPT);
    return found;
  };
  std::int64_t used = 0;
  std::vector<std::uint8_t> record(FRecordSize);
  const std::int32_t records = table.GetPhysicalRecordsUsed();
  for (std::int32_t number = 1; number <= records; ++number) {
    if (!ReadRecordInto(number, record.data())) RaiseError(VERSO_FILECORRUPT);
    for (const TVersoFieldDefinition& field : table.Data().FieldDefinitions()) {
      if (field.DataType != vdtBlob || record[field.Offset] == 0) continue;
      const std::int32_t first = GetInt32LE(record.data() + field.Offset + 1);
      if (first < 1 || first > blocks) continue;
      TVersoBlock* head = block(first);
      used += BlocksFor(head->TotalLength(), BlobBlockBufferSize()) * blockSize;
      table.PutBlock(head);
    }
  }
  // A damaged free chain that runs in a circle is counted once round.
  std::unordered_set<std::int32_t> freeBlocks;
  auto& blobs = static_cast<TVersoBlobFile&>(*table.BlobFile());
  for (std::int32_t next = blobs.GetNextFreeBlockNumber();
       next >= 1 && next <= blocks && freeBlocks.insert(next).second;) {
    used += blockSize;
    TVersoBlock* free = block(next);
    next = free->NextNumber();
    table.PutBlock(free);
  }
  return used;
}

void TCursorTableWork::InternalBackupTable() {
  CheckNotOpen();
  FDatabaseManager->RenameTable(FTableName, FDatabaseManager, FTableName, true);
}

void TCursorTableWork::InternalRestoreTable(TVersoDatabaseManager* ActualDatabaseManager,
                                            const std::string& ActualTableName) {
  CheckNotOpen();
  FDatabaseManager->RenameTable(FTableName, ActualDatabaseManager, ActualTableName, false);
}
