// Holds one table open, shared, as another program would: the tests of
// operations that need a table for themselves start it through
// TTableHolderProcess (tests/datasets/TableHolderProcess.h).
//
//   table_holder FOLDER TABLE
//
// Once the table is open it writes one byte to standard output, then keeps
// the table until a byte arrives on standard input or standard input ends
// (its test released it, or the test process died). Exit code: 0 when it
// held the table to the end, 1 when the table was closed under it, 90 when
// it could not open the table (the reason goes to standard error), 2 for
// wrong arguments.
//
// It is a program of its own rather than a forked copy of the test: a
// fork of a test process with other threads running inherits every lock
// one of them held at that instant, and the copy could wait for ever on
// one of them (the allocator's, the logger's, the engine's).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <string>

#include "tablestore/core/EngineManager.h"
#include "tablestore/cursor/Cursor.h"
#include "tablestore/sessions/DatabaseManager.h"
#include "tablestore/sessions/SessionManager.h"

namespace {

constexpr int kCannotOpen = 90;

void SayHeld() {
  const char byte = '!';
  while (write(STDOUT_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

// Returns on a byte from the test or the end of its sending.
void WaitForRelease() {
  char byte = 0;
  while (read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
  }
}

int HoldTable(const std::string& Folder, const std::string& TableName) {
  TVersoEngineManager manager;
  manager.Initialize("verso.lck");
  TVersoSessionManager* session = StartSession(manager);
  TVersoCursor cursor(session->OpenDatabase("", Folder, false));
  cursor.SetTableName(TableName);
  cursor.OpenCursor();
  SayHeld();
  WaitForRelease();
  return cursor.IsOpen() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "table_holder FOLDER TABLE\n");
    return 2;
  }
  try {
    return HoldTable(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "table_holder: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "table_holder: an exception of unknown type\n");
  }
  return kCannotOpen;
}
