// A remote session against the fake server whose engine serves the
// database "Main" from a temporary folder holding the table "Notes" (Nr,
// the primary key; Name, 20 characters; Text, a BLOB). The same table is
// made in a second folder for a local session, so both sides can be
// driven alike and compared.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/remote/RemoteCursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/FakeVersoBackend.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FieldDefinition.h"
#include "tests/tablestore/RemoteSessionFixture.h"

class TsRemoteTable : public TsRemoteSession {
protected:
  static constexpr std::uint16_t NrField = 1;
  static constexpr std::uint16_t NameField = 2;
  static constexpr std::uint16_t TextField = 3;

  void SetUp() override {
    Engine.Initialize("verso.lck");
    TsRemoteSession::SetUp();
    // The fake server answers at once, but a loaded machine may keep it
    // from the processor for seconds: only tests of a reply cut short wait
    // out a short time-out (ShortTimeOut).
    Link->TimeOut = 60;
    LocalSession = StartSession(Engine);
    CreateNotes(ServerFolder.Path());
    CreateNotes(LocalFolder.Path());
    Backend = std::make_unique<fakeserver::TFakeVersoBackend>(Server, Engine);
    Backend->AddDatabase("Main", ServerFolder.Path());
    ConnectAndLogin();
    RemoteDb = Session->OpenDatabase("Main", "", false);
    LocalDb = LocalSession->OpenDatabase("", LocalFolder.Path(), false);
  }

  // For tests whose reply is cut short on purpose, so the client has to
  // wait out its time-out before it reads again.
  void ShortTimeOut() { Link->TimeOut = 2; }

  void TearDown() override {
    Remote.reset();
    Local.reset();
  }

  void CreateNotes(const std::string& Folder) {
    TVersoDatabaseManager* db = LocalSession->OpenDatabase("", Folder, false);
    TVersoCursor creator(db);
    creator.SetTableName("Notes");
    creator.Exclusive = true;
    using enginetest::Field;
    TVersoIndexSlots indexes(VersoIndexSlotCount);
    indexes[0].KeyFields[0] = NrField;
    CreateTable(creator, {}, false,
                {Field(NrField, "Nr", vdtInteger), Field(NameField, "Name", vdtString, 20),
                 Field(TextField, "Text", vdtBlob)},
                0, indexes, false);
  }

  void OpenBoth() {
    Remote = std::make_unique<TVersoRemoteCursor>(*Link, RemoteDb->RemoteID);
    Remote->TableName = "Notes";
    Remote->OpenCursor();
    Local = std::make_unique<TVersoCursor>(LocalDb);
    Local->SetTableName("Notes");
    Local->OpenCursor();
  }

  // A new record of the local layout with Nr and Name set.
  std::vector<std::uint8_t> NewRecord(std::int32_t Nr, const std::string& Name) {
    std::vector<std::uint8_t> record(Local->RecordSize());
    Local->InitRecord(record.data());
    const TVersoFieldDefinition* nr = Local->FieldDefinition(NrField);
    record[nr->Offset] = 1;
    PutInt32LE(record.data() + nr->Offset + 1, Nr);
    const TVersoFieldDefinition* name = Local->FieldDefinition(NameField);
    record[name->Offset] = 1;
    std::copy(Name.begin(), Name.end(), record.begin() + name->Offset + 1);
    return record;
  }

  // The packed parameters of a record block entry: per field a not-null
  // byte and the value; the Text BLOB as not-null, length and offset, its
  // bytes after the fields' part.
  std::vector<std::uint8_t> BlockParams(std::int32_t Nr, const std::string& Name,
                                        const std::vector<std::uint8_t>& Blob = {}) {
    std::vector<std::uint8_t> params;
    std::size_t blobAt = 0;
    for (std::uint16_t num = 1; num <= Local->FieldCount(); ++num) {
      const TVersoFieldDefinition& field = *Local->FieldDefinition(num);
      if (field.DataType == vdtBlob) {
        blobAt = params.size();
        params.resize(params.size() + 9, 0);
        continue;
      }
      std::vector<std::uint8_t> value(1 + field.DataSize, 0);
      value[0] = 1;
      if (num == NrField) PutInt32LE(value.data() + 1, Nr);
      if (num == NameField) std::copy(Name.begin(), Name.end(), value.begin() + 1);
      params.insert(params.end(), value.begin(), value.end());
    }
    params[blobAt] = Blob.empty() ? 0 : 1;
    PutInt32LE(params.data() + blobAt + 1, static_cast<std::int32_t>(Blob.size()));
    PutInt32LE(params.data() + blobAt + 5, static_cast<std::int32_t>(params.size()));
    params.insert(params.end(), Blob.begin(), Blob.end());
    return params;
  }

  // Both cursors stand on the same record (or the same end).
  void ExpectSamePlace(const std::string& What) {
    std::vector<std::uint8_t> local(Local->RecordSize());
    std::vector<std::uint8_t> remote(Remote->RecordSize());
    EXPECT_EQ(Local->GetCurrentRecord(local.data(), false),
              Remote->GetCurrentRecord(remote.data(), false))
        << What;
    EXPECT_EQ(local, remote) << What;
    EXPECT_EQ(Local->IsBOF(), Remote->Info().AtBOF) << What;
    EXPECT_EQ(Local->IsEOF(), Remote->Info().AtEOF) << What;
  }

  // The Nr of every record a cursor sees, from the first on.
  template <typename TAnyCursor>
  std::vector<std::int32_t> NrsOf(TAnyCursor& Cursor) {
    std::vector<std::int32_t> nrs;
    Cursor.SetToBegin();
    std::vector<std::uint8_t> record(Cursor.RecordSize());
    while (Cursor.GetNextRecord(record.data()) == 0) nrs.push_back(NrOf(record));
    return nrs;
  }

  std::int32_t NrOf(const std::vector<std::uint8_t>& Record) const {
    return GetInt32LE(Record.data() + Local->FieldDefinition(NrField)->Offset + 1);
  }

  TTempFolder ServerFolder;
  TTempFolder LocalFolder;
  TVersoSessionManager* LocalSession = nullptr;
  std::unique_ptr<fakeserver::TFakeVersoBackend> Backend;
  TVersoDatabaseManager* RemoteDb = nullptr;
  TVersoDatabaseManager* LocalDb = nullptr;
  std::unique_ptr<TVersoRemoteCursor> Remote;
  std::unique_ptr<TVersoCursor> Local;
};
