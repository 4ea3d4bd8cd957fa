#include "punch/TableHelpers.h"

#include <cerrno>
#include <memory>
#include <utility>

#include "datasets/dataset/VersoTable.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/db/DBError.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "tablestore/expr/EngineError.h"

const char* const WKCfgPassword = "40396_MBRTPlnAlt1987+";

namespace {

const char* const kExclusiveNeeded =
    "Fuer diese Aufgabe wird exclusiver Zugriff auf die Daten benoetigt.\\\\n"
    "Beenden Sie alle anderen Programme, die auf diesen Wettkampf zugreifen.";
const char* const kAccessConflict = "Zugriffskonflikt";
const char* const kRightsRefused = "Keine Schreibrechte auf die Datei";
const char* const kGiveRights = "Geben Sie dem Benutzer Schreibrechte auf diesen Ordner.";
const char* const kGiveFileRights = "Geben Sie dem Benutzer Schreibrechte auf diese Dateien:";
const char* const kEndOtherUsers = "Beenden Sie die anderen Programme, die diese Datei benutzen.";
const char* const kFreeSpace = "Schaffen Sie Platz auf dem Laufwerk dieses Ordners.";
const char* const kUnreadable =
    "Datenbank ist nicht lesbar.\\\\nDie Datenstruktur entspricht nicht der aktuellen Software-Version.";

struct TEngineErrorText {
  const char* Text;
  // The caller's name instead of the error's table name as the detail.
  bool CallerName = false;
  bool ResetSession = false;
};

// The named codes; nullptr for the generic text.
TEngineErrorText EngineErrorText(std::uint16_t Code) {
  switch (Code) {
    case 8708: return {"Daten wurden im Netzwerk geaendert.\\\\nBitte Aktualisieren druecken und nochmal versuchen."};
    case 8961: case 8962: case 8965: return {"Datei korrupt, bitte reparieren"};
    case 9218: return {"Platten-Speicher zu klein"};
    case 9729: return {"Indexfehler"};
    case 10031: case 10253: return {kExclusiveNeeded};
    case 10221: case 10223: case 10225: case 10227: return {kAccessConflict, false, true};
    case 10241: case 11013: return {"Datei von anderem Benutzer gesperrt"};
    case 10258: return {kAccessConflict};
    case 11010: return {"Datei nicht gefunden"};
    case 11016: return {"Zuwenig RAM-Speicher", true};
    case 11023: return {"Laufwerk nicht bereit", true};
    case 12035: return {"Alte Verso-Version.\\\\nVersuchen Sie die Reparatur-Funktion."};
    case 15878: return {"Diese Datenbank-Sortierordnung ist auf diesem Rechner nicht verfuegbar."};
    default: return {nullptr};
  }
}

// The engine does not always keep the system's reason with its access
// error, so a folder that takes no new file counts as refused rights too.
bool RightsRefused(const EVersoEngineError& E, const std::string& AFolder) {
  const std::int32_t reason = E.OSErrorCode();
  if (reason == EACCES || reason == EPERM || reason == EROFS) return true;
  return !AFolder.empty() && DirectoryExists(AFolder) && !DirectoryIsWritable(AFolder);
}

// Access denied by the system's rights is no other user's lock: the
// operator has to change the folder's rights, not wait.
TEngineErrorText ShownText(const EVersoEngineError& E, bool ARightsRefused) {
  if (E.ErrorCode() == 11013 && ARightsRefused) return {kRightsRefused};
  return EngineErrorText(E.ErrorCode());
}

// The table's files in the folder that this process may not write.
std::string ReadOnlyTableFiles(const std::string& AFolder, const std::string& ATableName) {
  std::string names;
  const std::string folder = IncludeTrailingPathDelimiter(AFolder);
  for (const std::string& name : FindFiles(folder, ATableName + ".*"))
    if (!FileIsWritable(folder + name)) names += (names.empty() ? "" : ", ") + name;
  return names;
}

// Refused rights are mended where they lie: on the folder when it takes no
// new file, else on the table's files that refuse writing. The advice is
// translated here, since the file names follow it.
std::string RightsAdvice(const std::string& AFolder, const std::string& ATableName) {
  if (AFolder.empty() || !DirectoryExists(AFolder) || !DirectoryIsWritable(AFolder)) return MLText(kGiveRights);
  const std::string files = ReadOnlyTableFiles(AFolder, ATableName);
  return files.empty() ? MLText(kGiveRights) : MLText(kGiveFileRights) + " " + files;
}

// What the operator can do where the cause lies outside the program.
std::string OperatorAdvice(const EVersoEngineError& E, bool ARightsRefused, const std::string& AFolder,
                           const std::string& ATableName) {
  if (ARightsRefused && (E.ErrorCode() == 11013 || E.ErrorCode() == 11023)) return RightsAdvice(AFolder, ATableName);
  switch (E.ErrorCode()) {
    case 9218: return kFreeSpace;
    case 11013: return kEndOtherUsers;
    default: return "";
  }
}

}  // namespace

std::string AdviceForSystemError(int ASystemError, const std::string& AFolder, const std::string& ATableName) {
  if (ASystemError == ENOSPC || ASystemError == EFBIG || ASystemError == EDQUOT) return MLText(kFreeSpace);
  if (ASystemError == EACCES || ASystemError == EPERM || ASystemError == EROFS ||
      (!AFolder.empty() && DirectoryExists(AFolder) && !DirectoryIsWritable(AFolder)))
    return RightsAdvice(AFolder, ATableName);
  return "";
}

namespace {

// Each step on its own: a failure to close must not keep the session from
// opening again, and nothing of it may hide the box already shown.
void ResetDefaultSession() {
  TVersoSession* const session = Session();
  if (!session) return;
  try {
    session->Close();
  } catch (...) {
    // Opening it again below is what counts.
    LogCaught(TLogLevel::Warning, "ResetDefaultSession", "Sitzung nicht geschlossen");
  }
  try {
    session->Open();
    session->AddPassword(WKCfgPassword);
  } catch (...) {
    // The next table opened starts the session again, and a failure then gets its own box.
    LogCaught(TLogLevel::Warning, "ResetDefaultSession", "Sitzung nicht neu geoeffnet");
  }
}

// A table object of its own for a routine, closed when the routine leaves.
struct TScopedTable {
  TScopedTable() : Table(std::make_unique<TVersoTable>(nullptr)) {}
  ~TScopedTable() {
    if (Table->Active()) CloseTableChecked(*Table);
  }
  TScopedTable(const TScopedTable&) = delete;
  TScopedTable& operator=(const TScopedTable&) = delete;
  std::unique_ptr<TVersoTable> Table;
};

std::int32_t NumberOrMin(const TField* Field, std::int32_t AMin) {
  if (!Field || Field->IsNull()) return AMin;
  const std::int32_t next = Field->AsInteger() + 1;
  return next < AMin ? AMin : next;
}

// Only then does the table's own last row hold the highest primary key.
bool BrowsesAllRowsByPrimaryKey(const TVersoTable& ATable) {
  return ATable.Active() && ATable.State() == dsBrowse && ATable.IndexName().empty() &&
         ATable.IndexFieldNames().empty() && !ATable.Filtered() && !ATable.Ranged() &&
         ATable.MasterSource() == nullptr;
}

}  // namespace

void CopyFieldValues(const TVersoTable& A, TVersoTable& B) {
  for (int i = 0; i < A.Fields().Count(); ++i) {
    const TField* source = A.Fields()[i];
    if (TField* target = B.FindField(source->FieldName())) target->SetValue(source->Value());
  }
}

bool SameFieldTypes(const TVersoTable& A, const TVersoTable& B) {
  for (int i = 0; i < A.Fields().Count(); ++i) {
    const TField* field = A.Fields()[i];
    const TField* other = B.FindField(field->FieldName());
    if (!other || other->DataType() != field->DataType()) return false;
  }
  return true;
}

void ShowEngineError(void* AOwner, const EVersoEngineError& E, const std::string& AName, const std::string& AFolder) {
  const std::string folder = AFolder.empty() ? E.ErrorDatabaseName() : AFolder;
  const bool rightsRefused = (E.ErrorCode() == 11013 || E.ErrorCode() == 11023) && RightsRefused(E, folder);
  const TEngineErrorText named = ShownText(E, rightsRefused);
  const std::string detail = named.CallerName ? AName : E.ErrorTableName();
  const std::string text =
      named.Text ? std::string(named.Text)
                 : MLText("Fehlercode") + " " + std::to_string(E.ErrorCode()) + "\\\\n" + E.ErrorMessage();
  ShowDBFehler(AOwner, text, detail, folder, OperatorAdvice(E, rightsRefused, folder, E.ErrorTableName()));
  if (named.ResetSession) ResetDefaultSession();
}

void OpenTableChecked(TVersoTable& ATable) {
  try {
    ATable.Open();
    ATable.Refresh();
  } catch (const EVersoEngineError& e) {
    ShowEngineError(nullptr, e, ATable.TableName(), ATable.DatabaseName());
    Abort();
  } catch (const EDatabaseError&) {
    ShowDBFehler(nullptr, kUnreadable, ATable.TableName());
    Abort();
  }
}

void OpenTableForWriting(TVersoTable& ATable) {
  // An open that could only read leaves the table asking for reading only.
  if (!ATable.Active()) ATable.SetReadOnly(false);
  OpenTableChecked(ATable);
  if (ATable.CanModify()) return;
  // Opened only for reading: the engine found no rights for its lock file
  // in the folder, or the file itself refuses writes.
  CloseTableChecked(ATable);
  ShowDBFehler(nullptr, kRightsRefused, ATable.TableName(), ATable.DatabaseName(),
               RightsAdvice(ATable.DatabaseName(), ATable.TableName()));
  Abort();
}

int CloseTableChecked(TVersoTable& ATable) {
  try {
    ATable.Close();
    return 0;
  } catch (const EVersoEngineError& e) {
    // Told in the database box; the caller learns of it from the -1.
    ShowEngineError(nullptr, e, ATable.TableName(), ATable.DatabaseName());
  } catch (...) {
    // Nobody is shown this one, and callers often go on: what the table
    // had not yet written may be lost.
    LogCaught(TLogLevel::Error, "CloseTableChecked", "Schliessen fehlgeschlagen: " + ATable.TableName());
  }
  return -1;
}

bool EmptyTableExclusive(TVersoTable& ATable, bool AIsLocked) {
  bool refused = false;
  try {
    if (AIsLocked) ATable.UnlockTable();
    CloseTableChecked(ATable);
    ATable.EmptyTable();
  } catch (...) {
    // The box names the usual reason; the log keeps the actual one.
    LogCaught(TLogLevel::Warning, "EmptyTableExclusive", "Leeren verweigert: " + ATable.TableName());
    refused = true;
    ShowDBFehler(nullptr, kExclusiveNeeded, ATable.TableName());
  }
  OpenTableChecked(ATable);
  if (AIsLocked) ATable.LockTable();
  if (refused) Abort();
  return true;
}

void CopyTableLink(const TVersoTable& A, TVersoTable& B) {
  B.Close();
  B.SetDatabaseName(A.DatabaseName());
  B.SetTableName(A.TableName());
  B.SetIndexName(A.IndexName());
  B.SetExclusive(A.Exclusive());
}

bool CopyTableFile(const std::string& ATableName, const std::string& ADatabaseName,
                   const std::string& ANewTableName, const std::string& ANewDatabaseName) {
  TScopedTable temporary;
  temporary.Table->SetDatabaseName(ADatabaseName);
  temporary.Table->SetTableName(ATableName);
  if (!temporary.Table->Exists()) return false;
  temporary.Table->CopyTable(ANewDatabaseName, ANewTableName, true);
  return true;
}

bool CanOpenExclusive(const std::string& ATableName, const std::string& ADatabaseName) {
  try {
    TScopedTable temporary;
    temporary.Table->SetDatabaseName(ADatabaseName);
    temporary.Table->SetTableName(ATableName);
    temporary.Table->SetExclusive(true);
    OpenTableChecked(*temporary.Table);
    return CloseTableChecked(*temporary.Table) == 0;
  } catch (const EAbort&) {
    // Refused, and the box said why.
    return false;
  }
}

std::int32_t NextFreeNumber(const TVersoTable& ATable, const std::string& AFieldName, std::int32_t AMin) {
  TScopedTable temporary;
  TVersoTable& table = *temporary.Table;
  CopyTableLink(ATable, table);
  OpenTableChecked(table);
  table.SetIndexName(AFieldName);
  table.Refresh();
  table.Last();
  if (table.Bof() && table.Eof()) return AMin;
  const TField* key = AFieldName.empty() ? table.Fields()[0] : table.FindField(AFieldName);
  return NumberOrMin(key, AMin);
}

// Opening a second copy of the table costs far more than the lookup itself,
// which a punch pays on every row it stores.
std::int32_t NextFreeNumberMovingToLast(TVersoTable& ATable, std::int32_t AMin) {
  if (!BrowsesAllRowsByPrimaryKey(ATable)) return NextFreeNumber(ATable, "", AMin);
  ATable.Refresh();
  ATable.Last();
  if (ATable.Bof() && ATable.Eof()) return AMin;
  return NumberOrMin(ATable.Fields()[0], AMin);
}

void RelinkTable(TVersoTable& ATable, const std::string& ADatabaseName) {
  CloseTableChecked(ATable);
  ATable.SetDatabaseName(ADatabaseName);
  ATable.SetIndexName("");
  ATable.SetExclusive(false);
}
