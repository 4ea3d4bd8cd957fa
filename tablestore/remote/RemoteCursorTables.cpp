// The remote cursor's whole-table requests, its search by field values and
// the server's callbacks while a request runs.
#include <cstring>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/remote/RemoteCursor.h"
#include "tablestore/remote/RemoteSession.h"
#include "tablestore/tableops/TableCreation.h"

namespace {

// These numbers arrive from the server and select the branch in ServeCallback, so they must keep
// their values. StepProgressCallback and LogCallback belong to the same set but are declared
// elsewhere.
constexpr std::uint16_t FilterCallback = 1;
constexpr std::uint16_t ProgressCallback = 2;
constexpr std::uint16_t DataLostCallback = 6;
constexpr std::uint16_t CacheErrorCallback = 8;
// The answer a cached-updates error gets without a handler.
constexpr std::uint8_t RaiseCacheError = 0;
// At two bytes for each field number this holds 128 fields.
constexpr std::int32_t LocateFieldListSize = 256;

// The count is followed by slots 0 up to and including NumberOfIndexes, then by the last slot.
// With NumberOfIndexes 2 that makes four definitions: slots 0, 1, 2 and VersoIndexSlotCount - 1.
void PackIndexDefinitions(TVersoRemoteSession& Link, std::int32_t NumberOfIndexes,
                          const std::vector<TVersoIndexDefinition>& Indexes) {
  std::vector<std::uint8_t> buffer(VersoIndexDefinitionSize);
  Link.PackByte(static_cast<std::uint8_t>(NumberOfIndexes));
  auto packIndex = [&](std::size_t Slot) {
    const TVersoIndexDefinition empty;
    // A slot beyond the end of Indexes is sent as a default definition, so the number of items
    // depends on NumberOfIndexes alone and the vector may be shorter.
    EncodeIndexDefinition(Slot < Indexes.size() ? Indexes[Slot] : empty, buffer.data());
    Link.Pack(buffer.data(), VersoIndexDefinitionSize);
  };
  for (std::int32_t slot = 0; slot <= NumberOfIndexes; ++slot) packIndex(slot);
  packIndex(VersoIndexSlotCount - 1);
}

void PackTextParams(TVersoRemoteSession& Link, const TVersoTableProperties& Properties) {
  const TVersoLocaleStringList* words = Properties.TextIndexStopWords;
  // A missing list is sent as -1 and an empty one as 0, which keeps the two apart. Neither is
  // followed by any words.
  Link.PackInt32(words != nullptr ? words->Count() : -1);
  for (int i = 0; words != nullptr && i < words->Count(); ++i) Link.PackString(words->Get(i));
  Link.PackString(CharSetToString(Properties.TextIndexSpaceChars));
  Link.PackString(CharSetToString(Properties.TextIndexIncludeChars));
}

// Tells which requests Exchange records in FLastRequestHeader. The tests are inclusive ranges of
// code numbers, so a new code placed inside one of them is left out without any change here.
bool KeepsRequestHeader(std::uint16_t Code) {
  const bool flushOrLock = Code == REQUEST_FLUSHBUFFERS || Code == REQUEST_FLUSHOSBUFFERS ||
                           (Code >= REQUEST_UNLOCKTABLE && Code <= REQUEST_GETDATAHEADER);
  const bool blobOrFilter = Code >= REQUEST_OPENBLOB && Code <= REQUEST_ADDCALLBACKFILTER;
  return !flushOrLock && !blobOrFilter && Code != REQUEST_CALLBACKRESPONSE;
}

}  // namespace

// --- Callbacks --------------------------------------------------------------------------------

void TVersoRemoteCursor::Exchange(TVersoRemoteRequest& Request) {
  // The handler runs for each callback that arrives before the final reply; false tells the
  // request that the type is unknown.
  Request.Exchange([this](std::uint16_t Type) { return ServeCallback(Type); });
  // Reached only when the exchange succeeded, so a request that raised leaves the previous header
  // in place.
  if (KeepsRequestHeader(Request.Header().Code)) FLastRequestHeader = Request.Header();
}

// Progress and log callbacks are only read, while the filter, data-lost and cache-error ones also
// send an answer. Each branch unpacks its items even when no handler is set, so that nothing of
// the callback is left unread.
bool TVersoRemoteCursor::ServeCallback(std::uint16_t Type) {
  switch (Type) {
    case FilterCallback: ServeFilterCallback(); return true;
    case ProgressCallback: {
      const std::uint16_t percent = FLink.UnpackWord();
      if (OnProgress) OnProgress(percent);
      return true;
    }
    case StepProgressCallback: {
      const std::string step = FLink.UnpackText();
      const std::uint16_t percent = FLink.UnpackWord();
      if (OnSteppedProgress) OnSteppedProgress(step, percent);
      return true;
    }
    case LogCallback: {
      const std::string line = FLink.UnpackText();
      if (OnLog) OnLog(line);
      return true;
    }
    case DataLostCallback: ServeDataLostCallback(); return true;
    case CacheErrorCallback: ServeCacheErrorCallback(); return true;
    default: return false;
  }
}

// The server asks a callback filter about one record; the answer goes back
// as a callback response, after which the request goes on.
void TVersoRemoteCursor::ServeFilterCallback() {
  std::vector<std::uint8_t> record(FRecordSize);
  if (FLink.Unpack(record.data(), FRecordSize) != FRecordSize) FLink.RaiseError(VERSO_UNCOMPRESS);
  const std::int32_t recordNum = FLink.UnpackInt32();
  // Engines before 44000 do not send the cursor's ID, so for them the question is taken to be
  // about this cursor.
  const std::int32_t cursorID = FLink.RemoteEngineVersion() >= 44000 ? FLink.UnpackInt32() : FRemoteID;
  // This answer stands when the record belongs to another cursor or no filter has a handler: the
  // record is not kept.
  bool keep = false;
  if (cursorID == FRemoteID) {
    // The first filter with a handler decides alone; later ones are not asked.
    for (const auto& filter : FFilters)
      if (filter.Handler) {
        keep = filter.Handler(record.data(), recordNum);
        break;
      }
  }
  RespondToCallback({static_cast<std::uint8_t>(keep ? 1 : 0)});
}

void TVersoRemoteCursor::RespondToCallback(std::initializer_list<std::uint8_t> Answers) {
  // The callback's code is set before packing starts. Nothing is received here: the Exchange that
  // is still running goes on to read what the server sends next.
  FLink.SetRequestCode(REQUEST_CALLBACKRESPONSE);
  FLink.BeginPack();
  for (std::uint8_t answer : Answers) FLink.PackByte(answer);
  FLink.EndPack();
  FLink.Send();
}

// Everything is read before the handler runs: a damaged callback ends the
// request with 15002 rather than reaching the handler as the server's error.
void TVersoRemoteCursor::ServeCacheErrorCallback() {
  std::vector<std::uint8_t> record(FRecordSize);
  std::vector<std::uint8_t> oldRecord(FRecordSize);
  UnpackExactly(record.data(), FRecordSize);
  UnpackExactly(oldRecord.data(), FRecordSize);
  const std::int32_t recordNum = FLink.UnpackInt32();
  const std::uint8_t operation = FLink.UnpackByte();
  // The version test must stay on the left. For engines before 41900 it stops UnpackBool from
  // running, which would otherwise take a byte belonging to the error code.
  const bool retrying = FLink.RemoteEngineVersion() >= 41900 && FLink.UnpackBool();
  const std::uint16_t code = FLink.UnpackWord();
  const TVersoRemoteSession::TServerError error = FLink.UnpackServerError();
  std::uint8_t response = RaiseCacheError;
  // The server's error is thrown and caught at once, only to give the handler an exception object.
  // The handler runs inside the catch block, so E must not be kept beyond the call, and an
  // exception it throws itself leaves before any answer is sent.
  try {
    FLink.RaiseServerError(code, error);
  } catch (const std::exception& E) {
    // Handed to the cache-error handler; without one the server is told to raise it.
    if (OnCacheError)
      OnCacheError(recordNum, record.data(), oldRecord.data(), E, operation, retrying, response);
  }
  RespondToCallback({response});
}

void TVersoRemoteCursor::ServeDataLostCallback() {
  const std::uint8_t cause = FLink.UnpackByte();
  const std::string context = FLink.UnpackText();
  // Both flags start with the server's values. Without a handler they go back unchanged; with one,
  // whatever they hold after the call is sent, proceed first.
  bool proceed = FLink.UnpackBool();
  bool stopAsking = FLink.UnpackBool();
  if (OnDataLost) OnDataLost(cause, context, proceed, stopAsking);
  RespondToCallback({static_cast<std::uint8_t>(proceed ? 1 : 0),
                     static_cast<std::uint8_t>(stopAsking ? 1 : 0)});
}

// --- Locate -----------------------------------------------------------------------------------

bool TVersoRemoteCursor::Locate(std::uint16_t NumberOfFields,
                                const std::vector<std::uint16_t>& Fields,
                                const std::uint8_t* RecordBuffer, bool IsCaseInsensitive,
                                std::uint16_t LastPartialLength, std::uint8_t* NewRecordBuffer) {
  // The list always travels at full size, with unused entries zero. Fields past the 128th do not
  // fit and are not copied.
  std::uint8_t list[LocateFieldListSize] = {};
  for (std::size_t i = 0; i < Fields.size() && i < LocateFieldListSize / 2; ++i) {
    // Low byte first, whatever the byte order of this machine: field 300 is stored as 44, then 1.
    list[2 * i] = static_cast<std::uint8_t>(Fields[i]);
    list[2 * i + 1] = static_cast<std::uint8_t>(Fields[i] >> 8);
  }
  TVersoRemoteRequest request(FLink, REQUEST_LOCATE);
  FLink.PackInt32(FRemoteID);
  PackPosition();
  // The count comes from the caller and is not derived from Fields, so the two have to agree.
  FLink.PackWord(NumberOfFields);
  FLink.Pack(list, LocateFieldListSize);
  PackRecord(RecordBuffer);
  FLink.PackBool(IsCaseInsensitive);
  FLink.PackWord(LastPartialLength);
  return ExchangeSearch(request, NewRecordBuffer);
}

// --- Whole tables ------------------------------------------------------------------------------

// The items that creation and alteration share, up to the full-text
// parameters.
void TVersoRemoteCursor::PackTableHead(const TVersoTableProperties& Properties) {
  // CreateTable and AlterTable both begin with this sequence and add their own flags after it. A
  // change of order here changes both requests.
  FLink.PackInt32(FRemoteID);
  FLink.PackString(TableName);
  FLink.PackBool(false);  // not a temporary table
  FLink.PackInt32(static_cast<std::int32_t>(Properties.LocaleID));
  FLink.PackWord(Properties.UserMajorVersion);
  FLink.PackWord(Properties.UserMinorVersion);
  FLink.PackBool(Properties.Encrypted);
  FLink.PackString(Properties.Password);
  FLink.PackString(Properties.Description);
  FLink.PackInt32(Properties.IndexPageSize);
  FLink.PackInt32(Properties.BlobBlockSize);
  FLink.PackInt32(Properties.LastAutoIncID);
  PackTextParams(FLink, Properties);
}

void TVersoRemoteCursor::CreateTable(const TVersoTableProperties& Properties,
                                     bool OverwriteExisting,
                                     const std::vector<TVersoFieldDefinition>& Fields,
                                     std::int32_t NumberOfIndexes,
                                     const std::vector<TVersoIndexDefinition>& Indexes) {
  TVersoRemoteRequest request(FLink, REQUEST_CREATETABLE);
  PackTableHead(Properties);
  // Creation has one flag at this point where AlterTable has three; the field and index
  // definitions after it are laid out alike.
  FLink.PackBool(OverwriteExisting);
  PackFieldDefinitions(Fields);
  PackIndexDefinitions(FLink, NumberOfIndexes, Indexes);
  Exchange(request);
}

void TVersoRemoteCursor::AlterTable(const TVersoTableProperties& Properties,
                                    bool SuppressBackups, bool SendProgress, bool SendDataLost,
                                    const std::vector<TVersoFieldDefinition>& Fields,
                                    std::int32_t NumberOfIndexes,
                                    const std::vector<TVersoIndexDefinition>& Indexes) {
  TVersoRemoteRequest request(FLink, REQUEST_ALTERTABLE);
  PackTableHead(Properties);
  FLink.PackBool(SuppressBackups);
  FLink.PackBool(SendProgress);
  FLink.PackBool(SendDataLost);
  PackFieldDefinitions(Fields);
  PackIndexDefinitions(FLink, NumberOfIndexes, Indexes);
  Exchange(request);
}

// The usual start of a request on a whole table: the cursor's ID, then the table's name. CopyTable
// does not use it and sends the ID alone before the names of the target.
void TVersoRemoteCursor::PackTableRequest() {
  FLink.PackInt32(FRemoteID);
  FLink.PackString(TableName);
}

void TVersoRemoteCursor::DeleteTable() {
  TVersoRemoteRequest request(FLink, REQUEST_DELETETABLE);
  PackTableRequest();
  Exchange(request);
}

void TVersoRemoteCursor::RenameTable(const std::string& NewTableName) {
  TVersoRemoteRequest request(FLink, REQUEST_RENAMETABLE);
  PackTableRequest();
  FLink.PackString(NewTableName);
  Exchange(request);
  // The name changes only after the server has accepted the request. Later calls to
  // PackTableRequest send the new one; after an error the old one stays in use.
  TableName = NewTableName;
}

void TVersoRemoteCursor::OptimizeTable(const std::string& IndexName, bool SuppressBackups,
                                       bool SendProgress) {
  TVersoRemoteRequest request(FLink, REQUEST_OPTIMIZETABLE);
  PackTableRequest();
  FLink.PackString(IndexName);
  FLink.PackBool(SuppressBackups);
  FLink.PackBool(SendProgress);
  Exchange(request);
}

void TVersoRemoteCursor::CopyTable(const std::string& NewDatabaseName,
                                   const std::string& NewTableName, bool CopyIndexes,
                                   bool SendProgress, bool CopyData) {
  TVersoRemoteRequest request(FLink, REQUEST_COPYTABLE);
  FLink.PackInt32(FRemoteID);
  FLink.PackString(NewDatabaseName);
  FLink.PackString(NewTableName);
  FLink.PackBool(CopyIndexes);
  FLink.PackBool(SendProgress);
  // Older engines do not expect this item, so it is left out for them and CopyData then has no
  // effect.
  if (FLink.RemoteEngineVersion() >= 43500) FLink.PackBool(CopyData);
  Exchange(request);
  UnpackCursorInfo();
}

bool TVersoRemoteCursor::RepairTable(bool VerifyOnly, bool FixBlobSignatures, bool SendProgress,
                                     bool SendLog, bool ForceIndexRebuild) {
  TVersoRemoteRequest request(FLink, REQUEST_REPAIRTABLE);
  PackTableRequest();
  // The flags are packed in the order of the list, which is the order of the parameters.
  for (bool flag : {VerifyOnly, FixBlobSignatures, SendProgress, SendLog, ForceIndexRebuild})
    FLink.PackBool(flag);
  Exchange(request);
  return FLink.UnpackBool();
}

void TVersoRemoteCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  TVersoRemoteRequest request(FLink, REQUEST_UPGRADETABLE);
  PackTableRequest();
  FLink.PackBool(SendProgress);
  FLink.PackBool(SendLog);
  Exchange(request);
}

TVersoDataHeader TVersoRemoteCursor::GetDataHeader(std::string& Password) {
  TVersoRemoteRequest request(FLink, REQUEST_GETDATAHEADER);
  PackTableRequest();
  Exchange(request);
  std::uint8_t header[VersoFileHeaderSize] = {};
  // The header must be complete before it is decoded, and Password is not touched until that is
  // certain.
  if (FLink.Unpack(header, VersoFileHeaderSize) != VersoFileHeaderSize)
    FLink.RaiseError(VERSO_UNCOMPRESS);
  Password = FLink.UnpackText();
  return DecodeDataHeader(header);
}

TVersoRemoteTextParams TVersoRemoteCursor::GetTextIndexParams() {
  TVersoRemoteRequest request(FLink, REQUEST_TEXTINDEXPARAMS);
  FLink.PackInt32(FRemoteID);
  Exchange(request);
  TVersoRemoteTextParams params;
  // The three items are read in the order in which PackTextParams sends them: stop words, space
  // characters, include characters.
  params.StopWords = FLink.UnpackStringList();
  params.SpaceChars = FLink.UnpackText();
  params.IncludeChars = FLink.UnpackText();
  return params;
}
