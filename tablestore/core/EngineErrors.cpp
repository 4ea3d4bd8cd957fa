// The engine's error table; see EngineErrors.h.
#include "tablestore/core/EngineErrors.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The last-error field that fills one placeholder.
enum TErrorField : std::uint8_t {
  // Names the table, and also the backup file in texts worded "table or backup file", such as 9217
  // and 11010: TableName goes into both kinds unchanged.
  efTable,
  efDatabase,
  // Taken as text even where the template speaks of a field number, as in 9985 and 10023;
  // FieldName is inserted as it stands.
  efField,
  efIndex,
  efUser,
  efProcedure,
  efEvent,
  efRemote,
  // Free detail text set into a fixed sentence, for instance after the dash in 11309 or between
  // quotes in 11279.
  efMessage,
  // From here on, apart from the texts above, the fields are numbers that FieldText turns into
  // decimal digits. The table pairs them with %u and the text fields with %s, but FillTemplate
  // does not check that pairing.
  efLine,
  efColumn,
  efSession,
  // Used by 11047 alone, where it comes before efTable because the %u stands ahead of the '%s' in
  // that template.
  efOSError,
};

// One row of the error table. A code can be known and still lack a constant name (10243), a
// template (11284) or both (11316), so the lookups below treat the three questions separately: is
// the code listed, what is it called, and what does it say.
struct TErrorEntry {
  // The search key of FindEntry. It must be unique and in ascending order through the table,
  // because a row out of place can be missed by the binary search, or can hide others.
  std::uint16_t Code;
  // Must not be nullptr, unlike Template: TranslateErrorConstant builds a std::string straight
  // from it.
  const char* ConstantName;  // "" when the code has none
  // Only %s and %u count as placeholders, and both simply take the next field. Every reader has to
  // test for nullptr before making a string or string_view of it.
  const char* Template;      // nullptr: the default text
  // The order follows the wording, not the enum: 9729 names the index before the table, so its
  // list is efIndex, efTable. An initializer_list does not own its elements; the arrays behind
  // these lists last as long as the table itself.
  std::initializer_list<TErrorField> Fields;  // one per placeholder, in order
};

// Sorted by code.
const TErrorEntry ErrorTable[] = {
    {0, "VERSO_NONE", nullptr, {}},
    {8705, "VERSO_BOF", "Beginning of table '%s' unexpectedly encountered", {efTable}},
    {8706, "VERSO_EOF", "End of table '%s' unexpectedly encountered", {efTable}},
    {8708, "VERSO_KEYORRECDELETED", "Record has been changed or deleted by another user, session, or table cursor in the table '%s'", {efTable}},
    {8709, "VERSO_NOCURRREC", "No current record in the table '%s'", {efTable}},
    {8710, "VERSO_RECNOTFOUND", "Record not found in the table '%s'", {efTable}},
    {8711, "VERSO_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely", {efTable}},
    {8961, "VERSO_HEADERCORRUPT", "Header information corrupt in the table '%s'", {efTable}},
    {8962, "VERSO_FILECORRUPT", "Data record buffers corrupt in the table '%s'", {efTable}},
    {8963, "VERSO_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'", {efTable}},
    {8965, "VERSO_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'", {efTable}},
    {9217, "VERSO_READERR", "Error reading from the table or backup file '%s'", {efTable}},
    {9218, "VERSO_WRITEERR", "Error writing to the table or backup file '%s'", {efTable}},
    {9477, "VERSO_RECTOOBIG", "Maximum record size exceeded in the table '%s'", {efTable}},
    {9479, "VERSO_TABLEFULL", "The table '%s' is full and cannot contain any more data", {efTable}},
    {9480, "VERSO_DATABASEFULL", "The database '%s' is full and cannot contain any more tables", {efDatabase}},
    {9482, "VERSO_INTERNALLIMIT", "Too many filters defined for the table '%s'", {efTable}},
    {9487, "VERSO_INDEXLIMIT", "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'", {efTable}},
    {9492, "VERSO_FLDLIMIT", "Maximum or minimum limits on number of fields exceeded in the table '%s'", {efTable}},
    {9494, "VERSO_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", {efTable}},
    {9498, "VERSO_BLOBLIMIT", "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", {efTable}},
    {9729, "VERSO_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'", {efIndex, efTable}},
    {9730, "VERSO_MINVALERR", "The value for the field '%s' in the table '%s' is below the minimum allowable value", {efField, efTable}},
    {9731, "VERSO_MAXVALERR", "The value for the field '%s' in the table '%s' is above the maximum allowable value", {efField, efTable}},
    {9732, "VERSO_REQDERR", "A value must be provided for the field '%s' in the table '%s'", {efField, efTable}},
    {9985, "VERSO_OUTOFRANGE", "Invalid field number or name '%s' specified for the table '%s'", {efField, efTable}},
    {9993, "VERSO_PRIMARYKEYREDEFINE", "A primary index is already defined for the table '%s' and cannot be added again", {efTable}},
    {9998, "VERSO_INVALIDBLOBOFFSET", "Invalid BLOB offset into the table '%s' specified", {efTable}},
    {10000, "VERSO_INVALIDFLDTYPE", "Invalid field definition specified for the field '%s' in the table '%s'", {efField, efTable}},
    {10006, "VERSO_INVALIDVCHKSTRUCT", "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'", {efField, efTable}},
    {10010, "VERSO_INDEXNAMEREQUIRED", "The secondary index name is missing or not specified for the table '%s'", {efTable}},
    {10015, "VERSO_INVALIDPASSWORD", "Password provided for the table '%s' is invalid", {efTable}},
    {10022, "VERSO_INVALIDINDEXNAME", "Invalid secondary index name '%s' specified for the table '%s'", {efIndex, efTable}},
    {10023, "VERSO_INVALIDIDXDESC", "Invalid field number '%s' specified in the index '%s' for the table '%s'", {efField, efIndex, efTable}},
    {10026, "VERSO_INVALIDKEY", "Invalid key size specified in the index '%s' for the table '%s'", {efIndex, efTable}},
    {10027, "VERSO_INDEXEXISTS", "The secondary index '%s' already exists for the table '%s'", {efIndex, efTable}},
    {10029, "VERSO_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", {efTable}},
    {10030, "VERSO_INVALIDBLOBHANDLE", "Invalid BLOB handle for the table '%s' specified", {efTable}},
    {10031, "VERSO_TABLEOPEN", "The table '%s' is already in use", {efTable}},
    {10038, "VERSO_INVALIDFIELDNAME", "Invalid or duplicate field name '%s' specified for the table '%s'", {efField, efTable}},
    {10050, "VERSO_NOSUCHFILTER", "Invalid filter handle specified for the table '%s'", {efTable}},
    {10051, "VERSO_INVALIDFILTER", "Filter error for the table '%s' - %s at line %u, column %u", {efTable, efMessage, efLine, efColumn}},
    {10221, "VERSO_LOCKREADLOCK", "Cannot read lock the lock file for the database '%s'", {efDatabase}},
    {10222, "VERSO_LOCKREADUNLOCK", "Cannot read unlock the lock file for the database '%s'", {efDatabase}},
    {10223, "VERSO_LOCKWRITELOCK", "Cannot write lock the lock file for the database '%s'", {efDatabase}},
    {10224, "VERSO_LOCKWRITEUNLOCK", "Cannot write unlock the lock file for the database '%s'", {efDatabase}},
    {10225, "VERSO_READLOCK", "Cannot read lock the table '%s'", {efTable}},
    {10226, "VERSO_READUNLOCK", "Cannot read unlock the table '%s'", {efTable}},
    {10227, "VERSO_WRITELOCK", "Cannot write lock the table '%s'", {efTable}},
    {10228, "VERSO_WRITEUNLOCK", "Cannot write unlock the table '%s'", {efTable}},
    {10229, "VERSO_TRANSLOCK", "Transaction cannot lock the database '%s'", {efDatabase}},
    {10230, "VERSO_TRANSUNLOCK", "Transaction cannot unlock the database '%s'", {efDatabase}},
    {10241, "VERSO_LOCKED", "Cannot lock the table '%s'", {efTable}},
    {10242, "VERSO_UNLOCKFAILED", "Cannot unlock the table or record in the table '%s'", {efTable}},
    {10243, "", "Cannot lock the session (ID: %u)", {efSession}},
    {10253, "VERSO_NEEDEXCLACCESS", "The table '%s' must be opened exclusively", {efTable}},
    {10258, "VERSO_RECLOCKFAILED", "Cannot lock record in the table '%s'", {efTable}},
    {10498, "VERSO_NOTSUFFTABLERIGHTS", "Insufficient rights to the table '%s', a password is required", {efTable}},
    {10753, "VERSO_NOTABLOB", "Invalid BLOB field '%s' specified for the table '%s'", {efField, efTable}},
    {11010, "VERSO_OSENOENT", "Table or backup file '%s' does not exist", {efTable}},
    {11012, "VERSO_OSEMFILE", "Too many operating system files open while attempting to open the table '%s'", {efTable}},
    {11013, "VERSO_OSEACCES", "Access denied to table or backup file '%s'", {efTable}},
    {11014, "VERSO_OSEBADF", "Invalid operating system file handle for the table '%s'", {efTable}},
    {11016, "VERSO_OSENOMEM", "There is insufficient operating system memory available for the current operation", {}},
    {11023, "VERSO_OSENODEV", "Access denied to logical operating system device for the table '%s'", {efTable}},
    {11025, "VERSO_OSENOTSAM", "The table or backup file '%s' has been moved", {efTable}},
    {11047, "VERSO_OSUNKNOWN", "An unknown operating system error %u occurred with the table or backup file '%s'", {efOSError, efTable}},
    {11276, "VERSO_REMOTECOMMLOST", "The connection to the database server at '%s' has been lost", {efRemote}},
    {11277, "VERSO_REMOTEENCRYPTREQ", "The database server at '%s' requires an encrypted connection", {efRemote}},
    {11279, "VERSO_REMOTEUNKNOWN", "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log", {efMessage, efRemote}},
    {11280, "VERSO_REMOTECONNECT", "A connection to the database server at '%s' cannot be established", {efRemote}},
    {11281, "VERSO_REMOTENOLOGIN", "A connection to the database server at '%s' cannot be established, the server is not accepting new logins", {efRemote}},
    {11282, "VERSO_REMOTEMAXCONNECT", "A connection to the database server at '%s' cannot be established, the maximum number of server or user connections has been reached", {efRemote}},
    {11283, "VERSO_REMOTEADDRESSBLOCK", "A connection to the database server at '%s' cannot be established, the client address is blocked", {efRemote}},
    {11284, "VERSO_REMOTECALLBACK", nullptr, {}},
    {11285, "VERSO_REMOTECALLBACKERR", "A server callback error occurred for the database server at '%s'", {efRemote}},
    {11286, "VERSO_REMOTEVERSION", "A call to the database server at '%s' failed, the client engine version does not match the server", {efRemote}},
    {11287, "VERSO_REMOTEINVLOGIN", "A connection to the database server at '%s' cannot be established, the login information provided is invalid", {efRemote}},
    {11288, "VERSO_REMOTENOTAUTH", "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'", {efUser, efDatabase, efRemote}},
    {11289, "VERSO_REMOTENOTADMIN", "The user '%s' is not authorized to perform administration functions on the database server at '%s'", {efUser, efRemote}},
    {11290, "VERSO_REMOTEINVUSER", "The user name is either invalid or blank", {}},
    {11291, "VERSO_REMOTENOUSER", "The user '%s' does not exist on the database server at '%s'", {efUser, efRemote}},
    {11292, "VERSO_REMOTEDUPUSER", "The user '%s' already exists on the database server at '%s'", {efUser, efRemote}},
    {11293, "VERSO_REMOTEINVDB", "The database name or directory is either invalid or blank", {}},
    {11294, "VERSO_REMOTENODB", "The database '%s' does not exist on the database server at '%s'", {efDatabase, efRemote}},
    {11295, "VERSO_REMOTEDUPDB", "The database '%s' already exists on the database server at '%s'", {efDatabase, efRemote}},
    {11296, "VERSO_REMOTEINVDBUSER", "The database user name is either invalid or blank", {}},
    {11297, "VERSO_REMOTENODBUSER", "The database user '%s' does not exist for the database '%s' on the database server at '%s'", {efUser, efDatabase, efRemote}},
    {11298, "VERSO_REMOTEDUPDBUSER", "The database user '%s' already exists for the database '%s' on the database server at '%s'", {efUser, efDatabase, efRemote}},
    {11299, "", "The procedure name is either invalid or blank", {}},
    {11300, "", "The procedure '%s' does not exist on the database server at '%s'", {efProcedure, efRemote}},
    {11301, "", "The procedure '%s' already exists on the database server at '%s'", {efProcedure, efRemote}},
    {11302, "", "The procedure user name is either invalid or blank", {}},
    {11303, "", "The procedure user '%s' does not exist for the database '%s' on the database server at '%s'", {efUser, efProcedure, efRemote}},
    {11304, "", "The procedure user '%s' already exists for the database '%s' on the database server at '%s'", {efUser, efProcedure, efRemote}},
    {11305, "", "The event name is either invalid or blank", {}},
    {11306, "", "The event '%s' does not exist on the database server at '%s'", {efEvent, efRemote}},
    {11307, "", "The event '%s' already exists on the database server at '%s'", {efEvent, efRemote}},
    {11308, "VERSO_REMOTEINVREQUEST", "An invalid or unknown request was made to the database server at '%s'", {efRemote}},
    {11309, "VERSO_IMPORTERROR", "An error occurred during the import into the table '%s' - %s", {efTable, efMessage}},
    {11310, "VERSO_EXPORTERROR", "An error occurred during the export from the table '%s' - %s", {efTable, efMessage}},
    {11312, "VERSO_LOADSTREAMERROR", "An error occurred during the loading of a stream into the table '%s' - %s", {efTable, efMessage}},
    {11313, "VERSO_SAVESTREAMERROR", "An error occurred during the saving of the table '%s' to a stream - %s", {efTable, efMessage}},
    {11314, "VERSO_TRIGGERERROR", "An error occurred during a trigger on the table '%s' - %s", {efTable, efMessage}},
    {11315, "", "An error occurred during a transaction trigger on the database '%s' - %s", {efDatabase, efMessage}},
    {11316, "", nullptr, {}},
    {11949, "VERSO_SQLPARSE", "SQL parsing error - %s at line %u, column %u", {efMessage, efLine, efColumn}},
    {11950, "VERSO_SQLEXEC", "SQL execution error - %s", {efMessage}},
    {12035, "VERSO_OLDVERSION", "The table '%s' is not the correct version", {efTable}},
    {12036, "VERSO_BADSIGNATURE", "The table or backup file '%s' is not valid", {efTable}},
    {12292, "VERSO_SEARCHCOLREQD", "Invalid field '%s' specified for the index '%s' in the table '%s'", {efField, efIndex, efTable}},
    {13060, "VERSO_TABLEEXISTS", "The table '%s' already exists", {efTable}},
    {15001, "VJMZTT_QQWCRESS", "Error compressing data", {}},
    {15002, "VERSO_UNCOMPRESS", "Error uncompressing data", {}},
    {15878, "VERSO_CANNOTLOADLDDRV", "The locale support for the table '%s' is not available or installed", {efTable}},
};

// Finds the row of a code by binary search, or gives nullptr for a code that is not listed. The
// pointer leads into the constant table, so it stays valid and the caller does not free it.
const TErrorEntry* FindEntry(std::uint16_t ErrorCode) {
  // Yields the first row whose code is not below the wanted one, which is not yet a match: 8707
  // lands on the row of 8708.
  const auto found =
      std::lower_bound(std::begin(ErrorTable), std::end(ErrorTable), ErrorCode,
                       [](const TErrorEntry& e, std::uint16_t code) { return e.Code < code; });
  // The end test has to come first, since a code above 15878 leaves nothing to dereference. The
  // comparison then rejects the neighbour found for an unlisted code, such as 8708 for 8707.
  if (found == std::end(ErrorTable) || found->Code != ErrorCode) return nullptr;
  return found;
}

// Gives the text for one placeholder from the last-error record. Text fields are returned as they
// are, so an empty one leaves an empty pair of quotes in a message such as 8709.
std::string FieldText(TErrorField Field, const TVersoLastError& e) {
  // There is no default branch, so that a compiler with switch warnings on can point out a new
  // enumerator without a case here.
  switch (Field) {
    case efTable: return e.TableName;
    case efDatabase: return e.DatabaseName;
    case efField: return e.FieldName;
    case efIndex: return e.IndexName;
    case efUser: return e.UserName;
    case efProcedure: return e.ProcedureName;
    case efEvent: return e.EventName;
    case efRemote: return e.RemoteName;
    case efMessage: return e.Message;
    // The number is shown as unsigned 32-bit, in keeping with %u; a value of -1 would appear as
    // 4294967295. The same holds for the three cases below.
    case efLine: return std::to_string(static_cast<std::uint32_t>(e.Line));
    case efColumn: return std::to_string(static_cast<std::uint32_t>(e.Column));
    case efSession: return std::to_string(static_cast<std::uint32_t>(e.SessionID));
    case efOSError: return std::to_string(static_cast<std::uint32_t>(e.OSErrorNumber));
  }
  // Reached only by a value that has no case above; its placeholder then becomes empty text.
  return {};
}

// Replaces the placeholders in order; inserted texts are not scanned again.
std::string FillTemplate(const TErrorEntry& Entry, const TVersoLastError& e) {
  // The template must not be nullptr here, because a string_view cannot be made from a null
  // pointer. FormatEngineErrorMessage tests for that before it calls.
  const std::string_view text = Entry.Template;
  std::string result;
  // Moves forward only when a placeholder is filled, so the n-th placeholder takes the n-th field.
  // With index ByName and table orders, 9729 ends in "the index 'ByName' of the table 'orders'".
  auto field = Entry.Fields.begin();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The length test keeps the look at the next character inside the text, so a percent sign at
    // the very end is ordinary text. Any other pair, such as %d, is copied unchanged, and there is
    // no escape for a literal %s.
    const bool placeholder = text[i] == '%' && i + 1 < text.size() &&
                             (text[i + 1] == 's' || text[i + 1] == 'u');
    // When the list runs out, further placeholders stay in the message as written; fields left
    // over at the end are ignored.
    if (placeholder && field != Entry.Fields.end()) {
      result += FieldText(*field++, e);
      // Steps over the letter of the placeholder, while the loop itself steps over the percent
      // sign. Without this, table orders would come out as 'orderss'.
      ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

}  // namespace

// Lists the codes in the table's ascending order, including 0 and the codes that have no constant
// name or no template.
const std::vector<std::uint16_t>& EngineErrorCodes() {
  // Built on the first call, which C++ guarantees to happen once even when threads race for it.
  // Later calls return the same vector, so the reference stays usable.
  static const std::vector<std::uint16_t> codes = [] {
    std::vector<std::uint16_t> result;
    for (const TErrorEntry& entry : ErrorTable) result.push_back(entry.Code);
    return result;
  }();
  return codes;
}

// True means only that the code has a row. That includes 0, and also 11284, whose message is still
// the default text.
bool IsEngineErrorCode(std::uint16_t ErrorCode) { return FindEntry(ErrorCode) != nullptr; }

// An empty result has two meanings: the code is not listed, or it is listed without a name, as
// 10243 is. IsEngineErrorCode tells them apart.
std::string TranslateErrorConstant(std::uint16_t ErrorCode) {
  const TErrorEntry* entry = FindEntry(ErrorCode);
  return entry != nullptr ? entry->ConstantName : "";
}

// Returns the raw template with its placeholders still in it, and without the length limit that
// FormatEngineErrorMessage applies. UnknownErrorText stands in both for an unlisted code and for a
// listed one without a template.
std::string ErrorMessageTemplate(std::uint16_t ErrorCode) {
  const TErrorEntry* entry = FindEntry(ErrorCode);
  return entry != nullptr && entry->Template != nullptr ? entry->Template : UnknownErrorText;
}

// The code passed in alone selects the template; LastError only supplies the values for it. The
// caller therefore has to fill the fields that this code's row names before asking for the
// message.
std::string FormatEngineErrorMessage(std::uint16_t ErrorCode, const TVersoLastError& LastError) {
  const TErrorEntry* entry = FindEntry(ErrorCode);
  // Both tests are needed before FillTemplate: the first covers unlisted codes, the second rows
  // such as 0 and 11316 whose template is nullptr.
  std::string text = entry != nullptr && entry->Template != nullptr
                         ? FillTemplate(*entry, LastError)
                         : std::string(UnknownErrorText);
  // The cut comes after filling, so inserted texts count towards the limit and the end of the
  // message is lost first. In 10051 a very long message text pushes out the line and column. The
  // size test matters because resize would otherwise pad a shorter text with zero characters.
  if (text.size() > MaxErrorMessageLength) text.resize(MaxErrorMessageLength);
  return text;
}
