// The fake server's engine: it answers database, table and cursor
// requests from a local session of a given engine, so that what a remote
// session sees can be compared with what a local session sees of the same
// tables. Server databases are names mapped to directories.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "tests/support/FakeVersoServer.h"

class TVersoEngineManager;
class TVersoSessionManager;
class TVersoDatabaseManager;
class TVersoCursor;

namespace fakeserver {

class TFakeVersoBackend {
public:
  // Installs its handlers in Server; the engine must be initialised.
  TFakeVersoBackend(TFakeVersoServer& Server, TVersoEngineManager& Engine);
  ~TFakeVersoBackend();
  TFakeVersoBackend(const TFakeVersoBackend&) = delete;
  TFakeVersoBackend& operator=(const TFakeVersoBackend&) = delete;

  void AddDatabase(const std::string& Name, const std::string& Directory);
  TVersoSessionManager& Session() const { return *FSession; }
  // Sent as progress and log callbacks of a backup or restore.
  std::string BackupStep = "Notes (data)";
  std::string BackupLogLine = "Backup started";
  // The server cursors alive.
  std::size_t CursorCount() const { return FCursors.size(); }
  // Keeps a cursor a test made on the server's side (a statement's result
  // set) under a new handle that requests can name.
  std::int32_t AdoptCursor(std::unique_ptr<TVersoCursor> Cursor);

private:
  TVersoDatabaseManager& Database(std::int32_t ID) const;
  TVersoCursor& Cursor(std::int32_t ID) const;
  void InstallDatabaseHandlers();
  void InstallCursorHandlers();
  void InstallRecordHandlers();
  void InstallBlobHandlers();
  void InstallFilterHandlers();
  void InstallTableHandlers();
  void InstallMoveHandlers();
  void InstallLockHandlers();
  void InstallIndexHandlers();
  void InstallBulkHandlers();
  void InstallBlockHandlers();
  void ReportThrough(TVersoCursor& Cursor);
  void AskDataLostThrough(TVersoCursor& Cursor);
  void AskCacheErrorThrough(TVersoCursor& Cursor);

  TFakeVersoServer& FServer;
  TVersoEngineManager& FEngine;
  TVersoSessionManager* FSession = nullptr;
  std::map<std::string, std::string> FDirectories;
  std::map<std::int32_t, TVersoDatabaseManager*> FDatabases;
  std::map<std::int32_t, std::unique_ptr<TVersoCursor>> FCursors;
  std::int32_t FNextID = 1;
};

}  // namespace fakeserver
