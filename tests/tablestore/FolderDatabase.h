// A test whose tables live in a database over a fresh temporary folder,
// with an engine and a session of its own.
#pragma once

#include <gtest/gtest.h>

#include "tablestore/core/EngineManager.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/support/TempFolder.h"

class TsFolderDatabase : public ::testing::Test {
protected:
  void SetUp() override {
    InstallVersoDatabaseManagerFactory();
    Engine.Initialize("verso.lck");
    Session = StartSession(Engine);
    Db = Session->OpenDatabase("", Folder.Path(), false);
  }

  TTempFolder Folder;
  TVersoEngineManager Engine;
  TVersoSessionManager* Session = nullptr;
  TVersoDatabaseManager* Db = nullptr;
};
