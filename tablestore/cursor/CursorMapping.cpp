// What a cursor reads of its table besides records and fields: the size
// of its record buffers, the data, index and BLOB headers as a cursor sees
// them (also while closed, with the password a closed encrypted table asks
// for), and the two operations on the current record that the dataset
// layer and query evaluation use directly: going to a record by its number
// and comparing it with a key. The field mapping itself is in
// CursorFieldMap.cpp.
#include <algorithm>
#include <cstring>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/TableCipher.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/cursor/FieldChecks.h"
#include "tablestore/format/BTree.h"
#include "tablestore/format/DataFile.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/TableManager.h"

void TCursorTable::ResizeRecordBuffers() {
  for (auto* record : {&FCurrentRecord, &FLastRecord, &FScratchRecord, &FHashRecord})
    if (*record && (*record)->Size() != FRecordSize) (*record)->SetSize(FRecordSize);
}

// --- Headers ------------------------------------------------------------------------------------------

void TCursorTable::GetDataHeader(TVersoDataHeader& Header, std::string& Password) {
  if (FIsOpen) {
    Header = FTableManager->GetDataHeader();
    Password = Header.Encrypted ? FTableManager->GetPassword() : std::string();
    return;
  }
  TVersoDataHeader header = ClosedDataHeader();
  const std::uint16_t code =
      CheckDataHeaderOnOpen(header, GetVersoEngineManager().SignatureDigest());
  if (code != VERSO_NONE) RaiseError(code);
  Password = header.Encrypted ? ClosedTablePassword(header) : std::string();
  Header = header;
}

// The session's password whose digest the header holds, asking for more
// passwords until one fits or the user gives up.
std::string TCursorTable::ClosedTablePassword(const TVersoDataHeader& Header) const {
  TVersoSessionManager* session = SessionManager();
  if (!session) RaiseError(VERSO_NOTSUFFTABLERIGHTS);
  for (;;) {
    for (std::int32_t i = 0; i < session->PasswordCount(); ++i) {
      const TVersoPassword* password = session->GetPassword(i);
      if (password && password->CompareDigest(Header.Digest)) return password->Password();
    }
    if (!session->AskForPassword()) RaiseError(VERSO_NOTSUFFTABLERIGHTS);
  }
}

void TCursorTable::GetIndexHeader(TVersoIndexHeader& Header) const {
  if (FIsOpen) Header = FTableManager->GetIndexHeader();
}

void TCursorTable::GetBlobHeader(TVersoBlobHeader& Header) {
  if (FIsOpen) Header = FTableManager->GetBlobHeader();
}

// --- Current record -----------------------------------------------------------------------------------

void TCursorPosition::SetCurrentRecord(std::int32_t RecNumber) {
  if (!FIsOpen) return;
  if (RecNumber < 1 || RecNumber > FTableManager->GetPhysicalRecordsUsed()) {
    Self().ClearRecord(FCurrentRecord->Data());
    Self().CalculateExpressionFields(FCurrentRecord->Data());
    return;
  }
  BeginReadAccess();
  const TScopeExit endRead([this] { EndReadAccess(); }, "TVersoCursor::SetCurrentRecord");
  std::vector<std::uint8_t> record(FRecordSize);
  if (!ReadRecordInto(RecNumber, record.data())) RaiseError(VERSO_FILECORRUPT);
  // A free slot is no record: nothing becomes current.
  if (GetRecordStatus(record.data()) == VersoRecordDeleted ||
      !PositionOnRecord(RecNumber, record.data())) {
    Self().ClearRecord(FCurrentRecord->Data());
    Self().CalculateExpressionFields(FCurrentRecord->Data());
  }
}

bool TCursorPosition::CompareCurrentRecordToKey(const std::uint8_t* KeyBuffer,
                                                std::uint16_t CompareLength) {
  if (!KeyBuffer || FKeySize == 0) return false;
  std::vector<std::uint8_t> key(FKeySize, 0);
  GetKeyValues(FCurrentRecord->Data(), key.data());
  const std::int32_t length = std::min<std::int32_t>(CompareLength, FKeySize);
  return CompareKeys(key.data(), KeyBuffer, length) == 0;
}
