// Times a remote session against a local one on the same kind of table:
// the remote side talks over loopback to the fake database server of the
// tests, whose engine serves the table from a temporary folder; the local
// side opens its own copy. For each workload it prints the microseconds
// per operation, the requests per second and the ratio remote/local of the
// time per operation:
//   - appends, one row per request;
//   - random lookups by primary key, each reading the whole row.
// Both sides must end with the same rows; the run fails when they differ.
//
// Usage: remote_bench [--rows N] [--lookups N]
//   --rows N      rows appended on each side (5000)
//   --lookups N   random lookups by primary key (20000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/remote/RemoteCursor.h"
#include "tablestore/remote/RemoteSession.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/tableops/TableCreation.h"
#include "tests/support/FakeVersoBackend.h"
#include "tests/support/TempFolder.h"
#include "tests/tablestore/FieldDefinition.h"

namespace {

using TBytes = std::vector<std::uint8_t>;
using TClock = std::chrono::steady_clock;

constexpr std::uint16_t NrField = 1;
constexpr std::uint16_t NameField = 2;

void CreateNotes(TVersoSessionManager& Session, const std::string& Folder) {
  TVersoCursor creator(Session.OpenDatabase("", Folder, false));
  creator.SetTableName("Notes");
  creator.Exclusive = true;
  TVersoIndexSlots indexes(VersoIndexSlotCount);
  indexes[0].KeyFields[0] = NrField;
  CreateTable(creator, {}, false,
              {enginetest::Field(NrField, "Nr", vdtInteger),
               enginetest::Field(NameField, "Name", vdtString, 20)},
              0,
              indexes, false);
}

TBytes NewRecord(TVersoCursor& Layout, std::int32_t Nr) {
  TBytes record(Layout.RecordSize());
  Layout.InitRecord(record.data());
  const TVersoFieldDefinition* nr = Layout.FieldDefinition(NrField);
  record[nr->Offset] = 1;
  PutInt32LE(record.data() + nr->Offset + 1, Nr);
  const TVersoFieldDefinition* name = Layout.FieldDefinition(NameField);
  record[name->Offset] = 1;
  std::memcpy(record.data() + name->Offset + 1, "runner", 6);
  return record;
}

double Seconds(const std::function<void()>& Work) {
  const auto start = TClock::now();
  Work();
  return std::chrono::duration<double>(TClock::now() - start).count();
}

void Print(const char* Name, int Operations, double Remote, double Local) {
  const double remoteUs = Remote * 1e6 / Operations;
  const double localUs = Local * 1e6 / Operations;
  std::printf("  %-26s remote %9.1f us/op %10.0f req/s   local %8.2f us/op %11.0f ops/s   "
              "ratio %7.1f\n",
              Name, remoteUs, Operations / Remote, localUs, Operations / Local, remoteUs / localUs);
}

int Argument(int argc, char** argv, const char* Name, int Default) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], Name) == 0) return std::atoi(argv[i + 1]);
  return Default;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = Argument(argc, argv, "--rows", 5000);
  const int lookups = Argument(argc, argv, "--lookups", 20000);
  TTempFolder serverFolder;
  TTempFolder localFolder;
  TVersoEngineManager engine;
  engine.Initialize("verso.lck");
  TVersoSessionManager* localSession = StartSession(engine);
  CreateNotes(*localSession, serverFolder.Path());
  CreateNotes(*localSession, localFolder.Path());

  fakeserver::TFakeVersoServer server;
  fakeserver::TFakeVersoBackend backend(server, engine);
  backend.AddDatabase("Main", serverFolder.Path());
  TVersoSessionManager* remoteSession = StartSession(engine);
  auto owned = std::make_unique<TVersoRemoteSession>(*remoteSession);
  TVersoRemoteSession* link = owned.get();
  link->Port = server.Port();
  link->UserName = "admin";
  link->Password = "secret";
  remoteSession->SetRemoteLink(std::move(owned));
  remoteSession->SetIsRemote(true);
  link->Connect();
  link->Login();
  TVersoDatabaseManager* remoteDb = remoteSession->OpenDatabase("Main", "", false);

  TVersoCursor local(localSession->OpenDatabase("", localFolder.Path(), false));
  local.SetTableName("Notes");
  local.OpenCursor();
  TVersoRemoteCursor remote(*link, remoteDb->RemoteID);
  remote.TableName = "Notes";
  remote.OpenCursor();

  std::printf("remote_bench: %d rows, %d lookups, loopback to the fake server\n", rows, lookups);
  const double remoteAppend = Seconds([&] {
    for (std::int32_t nr = 1; nr <= rows; ++nr) {
      TBytes record = NewRecord(local, nr);
      remote.AppendRecord(record.data());
    }
  });
  const double localAppend = Seconds([&] {
    for (std::int32_t nr = 1; nr <= rows; ++nr) {
      TBytes record = NewRecord(local, nr);
      local.AppendRecord(record.data(), true, true, false, false, false);
    }
  });
  Print("appends", rows, remoteAppend, localAppend);

  std::mt19937 random(7);
  std::vector<std::int32_t> keys(static_cast<std::size_t>(lookups));
  for (auto& key : keys) key = static_cast<std::int32_t>(random() % rows) + 1;
  long long remoteSum = 0;
  long long localSum = 0;
  TBytes found(local.RecordSize());
  const double remoteLookup = Seconds([&] {
    for (std::int32_t key : keys) {
      const TBytes search = NewRecord(local, key);
      remoteSum += remote.Find(search.data(), 1, false, 0, found.data()) ? found[1] : -1;
    }
  });
  const double localLookup = Seconds([&] {
    for (std::int32_t key : keys) {
      const TBytes search = NewRecord(local, key);
      localSum += local.Find(false, search.data(), 1, false, 0, found.data()) ? found[1] : -1;
    }
  });
  Print("lookups by primary key", lookups, remoteLookup, localLookup);
  if (remoteSum != localSum || remote.RecordCount() != local.RecordCount()) {
    std::printf("remote and local answers differ\n");
    return 1;
  }
  return 0;
}
