// The engine's error table and its raise routine: constant names, filled
// texts, the exception's record, and operating-system error numbers that
// belong to the thread that met them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"
#include "tests/support/TempFolder.h"

namespace engine_errors_test {

namespace {

// The expected count, the order and the names together fix the whole set of codes, so a code added
// to the table also needs the count changed here, and an entry in the list below if it has no
// constant name.
TEST(TsEngineErrors, TheTableHoldsEveryCodeOnceAndInOrder) {
  const std::vector<std::uint16_t>& codes = EngineErrorCodes();
  EXPECT_EQ(codes.size(), 115u);
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
  // adjacent_find sees only equal neighbours, so it proves there are no duplicates only because
  // the codes are sorted. The order check alone would let a repeated code pass.
  EXPECT_EQ(std::adjacent_find(codes.begin(), codes.end()), codes.end());
  // These codes are in the table but translate to an empty name. The comparison in the loop works
  // both ways: a listed code that gains a name fails, and so does an unlisted code without one.
  const std::vector<std::uint16_t> unnamed = {10243, 11299, 11300, 11301, 11302, 11303,
                                              11304, 11305, 11306, 11307, 11315, 11316};
  for (const std::uint16_t code : codes) {
    const bool hasName = !TranslateErrorConstant(code).empty();
    EXPECT_EQ(hasName, std::find(unnamed.begin(), unnamed.end(), code) == unnamed.end()) << code;
  }
}

TEST(TsEngineErrors, ConstantNames) {
  // 10243 and 11316 are codes of the table that have no name. 12345 is not in the table at all,
  // since the test above would otherwise demand a name for it, and it gives the same empty string.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {0, "VERSO_NONE"},
      {8965, "VERSO_INDEXCORRUPT"},
      {11284, "VERSO_REMOTECALLBACK"},
      {15001, "VJMZTT_QQWCRESS"},
      {15878, "VERSO_CANNOTLOADLDDRV"},
      {10243, ""},
      {11316, ""},
      {12345, ""},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(TranslateErrorConstant(code), name) << code;
}

// Gives the text fields and numbers values that all differ, so a placeholder filled from the wrong
// field shows up in the expected text.
TVersoLastError Record() {
  TVersoLastError e;
  e.TableName = "Punches";
  e.DatabaseName = "Settings";
  e.FieldName = "ChipNr";
  e.IndexName = "ByTime";
  e.UserName = "U";
  e.ProcedureName = "P";
  e.EventName = "Nightly";
  e.RemoteName = "srv:12005";
  e.Message = "bad token";
  e.Line = 3;
  e.Column = 17;
  e.SessionID = 42;
  e.OSErrorNumber = 28;
  return e;
}

TEST(TsEngineErrors, PlaceholdersTakeTheFieldTheirPhraseNames) {
  // One record serves all rows, and a text takes from it only what its placeholders need. 11016
  // and 15002 have none and come out unchanged, while 10243 has a text although it has no constant
  // name.
  const std::pair<std::uint16_t, const char*> cases[] = {
      {8965, "Index page buffers corrupt in the table 'Punches'"},
      {8705, "Beginning of table 'Punches' unexpectedly encountered"},
      {9480, "The database 'Settings' is full and cannot contain any more tables"},
      {9729, "Duplicate key found in the index 'ByTime' of the table 'Punches'"},
      {10023, "Invalid field number 'ChipNr' specified in the index 'ByTime' for the table 'Punches'"},
      {10051, "Filter error for the table 'Punches' - bad token at line 3, column 17"},
      {10243, "Cannot lock the session (ID: 42)"},
      {11047, "An unknown operating system error 28 occurred with the table or backup file 'Punches'"},
      {11279, "An unknown error ('bad token') occurred with the connection to the database server "
              "at 'srv:12005', please check the server log"},
      {11303, "The procedure user 'U' does not exist for the database 'P' on the database server "
              "at 'srv:12005'"},
      {11306, "The event 'Nightly' does not exist on the database server at 'srv:12005'"},
      {11949, "SQL parsing error - bad token at line 3, column 17"},
      {11016, "There is insufficient operating system memory available for the current operation"},
      {15002, "Error uncompressing data"},
  };
  for (const auto& [code, text] : cases)
    EXPECT_EQ(FormatEngineErrorMessage(code, Record()), text) << code;
}

TEST(TsEngineErrors, CodesWithoutATextGiveTheDefault) {
  // A name and a text are independent: 0 and 11284 have constant names and 11316 is in the table,
  // yet all three give the default text. 65535 is the largest value the code type can hold.
  for (const std::uint16_t code : {0, 11284, 11316, 1, 9999, 65535})
    EXPECT_EQ(FormatEngineErrorMessage(code, Record()), "An unknown error occurred") << code;
}

TEST(TsEngineErrors, NumbersAreUnsigned) {
  TVersoLastError e;
  // The field is signed but printed as an unsigned 32-bit number, so -1 becomes 2^32 - 1 =
  // 4294967295. A column of 0 is still printed.
  e.Line = -1;
  e.Column = 0;
  e.Message = "x";
  EXPECT_EQ(FormatEngineErrorMessage(11949, e), "SQL parsing error - x at line 4294967295, column 0");
}

TEST(TsEngineErrors, ALongMessageIsCutTo254Characters) {
  TVersoLastError e;
  // The phrase before the name is 42 characters long, so 212 of the 300 letters fit before the
  // limit of 254. The cut falls inside the name, and the closing quote and the rest of the phrase
  // are lost.
  e.RemoteName = std::string(300, 'r');
  const std::string text = FormatEngineErrorMessage(11276, e);
  EXPECT_EQ(text.size(), 254u);
  EXPECT_EQ(text, ("The connection to the database server at '" + e.RemoteName).substr(0, 254));
}

TEST(TsEngineErrors, APercentInANameIsNotAPlaceholder) {
  TVersoLastError e;
  // The name itself contains a placeholder sequence. It must reach the text literally, so inserted
  // values must not be scanned for placeholders again.
  e.TableName = "100%s";
  e.FieldName = "f";
  EXPECT_EQ(FormatEngineErrorMessage(9732, e),
            "A value must be provided for the field 'f' in the table '100%s'");
}

// --- Raising ----------------------------------------------------------------------------

class TsRaiseError : public ::testing::Test {
protected:
  // Runs the body and returns a copy of the engine error, so a test can look at it after the
  // handler has ended. Exceptions of other types are not caught here and fail the test through
  // GoogleTest.
  template <class Body>
  EVersoEngineError Catch(Body body) {
    try {
      body();
    } catch (const EVersoEngineError& e) {
      return e;
    }
    // ADD_FAILURE records the failure and goes on. The fatal FAIL() contains a return without a
    // value and cannot be used in a function that returns something.
    ADD_FAILURE() << "no engine error raised";
    return EVersoEngineError(TVersoLastError{}, "");
  }

  TVersoEngineManager Manager;
};

TEST_F(TsRaiseError, TheExceptionCarriesCodeTextAndNames) {
  const EVersoEngineError e = Catch([&] { Manager.RaiseTableError(8965, "Punches"); });
  EXPECT_EQ(e.ErrorCode(), 8965);
  EXPECT_EQ(e.ErrorTableName(), "Punches");
  // what() puts a prefix with the code before the same text that FormatEngineErrorMessage gives
  // for 8965.
  EXPECT_EQ(std::string(e.what()),
            "Verso Engine Error # 8965 Index page buffers corrupt in the table 'Punches'");
  EXPECT_EQ(Manager.LastErrorNumber(), 8965);
  EXPECT_EQ(Manager.LastErrorTableName(), "Punches");
}

TEST_F(TsRaiseError, ASecondErrorLeavesNoNameOfTheFirst) {
  // Only the effect on the manager matters here, so the caught exception is dropped. Every
  // argument is filled, to leave something behind in each field if the next raise did not start
  // from an empty record.
  Catch([&] { Manager.RaiseError(9729, "srv", "U", "Db", "T", "F", "I", "M", "P", "E", 1, 2, 3); });
  const EVersoEngineError e = Catch([&] { Manager.RaiseError(10225, {}, {}, {}, "T2"); });
  EXPECT_EQ(e.ErrorIndexName(), "");
  EXPECT_EQ(e.ErrorDatabaseName(), "");
  EXPECT_EQ(e.ErrorLine(), 0);
  EXPECT_EQ(Manager.LastErrorUserName(), "");
  EXPECT_EQ(Manager.LastErrorSessionID(), 0);
  EXPECT_EQ(Manager.LastErrorTableName(), "T2");
}

TEST_F(TsRaiseError, ConvertExceptionToCode) {
  const EVersoEngineError e = Catch([&] { Manager.RaiseTableError(10258, "T"); });
  EXPECT_EQ(TVersoEngineManager::ConvertExceptionToCode(e), 10258);
  // An exception that is not an engine error has no code of its own and is mapped to 11047, the
  // code for an unknown operating system error.
  EXPECT_EQ(TVersoEngineManager::ConvertExceptionToCode(std::runtime_error("x")), 11047);
}

TEST_F(TsRaiseError, GetErrorStringIntoABuffer) {
  // The raise has to come first: GetErrorString gets only the code and the buffer, so the long
  // server name must come from the manager's last error.
  Catch([&] { Manager.RaiseError(11276, std::string(400, 'r')); });
  char msg[300];
  // With no zero byte in the buffer beforehand, a length of 254 shows that the terminator was
  // written too. A caller's buffer therefore needs 255 bytes for the longest text.
  std::memset(msg, 'x', sizeof msg);
  Manager.GetErrorString(11276, msg);
  EXPECT_EQ(std::strlen(msg), 254u);
}

TEST_F(TsRaiseError, TheOSErrorNumberIsConsumedByTheNextRaise) {
  // OSError returns the engine code and also keeps the system number for the next raise. The first
  // raise below takes that number with it, so the second reports 0.
  EXPECT_EQ(Manager.OSError(ENOENT), 11010);
  EXPECT_EQ(Catch([&] { Manager.RaiseTableError(11010, "T"); }).OSErrorCode(), ENOENT);
  EXPECT_EQ(Catch([&] { Manager.RaiseTableError(11010, "T"); }).OSErrorCode(), 0);
  Manager.SetSocketErrorNumber(104);
  EXPECT_EQ(Catch([&] { Manager.RaiseError(11276, "srv"); }).SocketErrorCode(), 104);
}

// One thread meets a system error and returns its negated code; before it
// raises, another thread raises an unrelated error. The other thread's
// exception must not carry the first thread's number, and the first
// thread's exception must.
TEST_F(TsRaiseError, ThePendingOSErrorNumberBelongsToItsThread) {
  EXPECT_EQ(Manager.OSError(EACCES), 11013);
  // Starts at -1 so that the 0 expected below can only come from the other thread's exception.
  std::int32_t otherThreadOSError = -1;
  std::thread other([&] {
    otherThreadOSError = Catch([&] { Manager.RaiseTableError(9217, "Other"); }).OSErrorCode();
  });
  // The join puts the other raise between this thread's OSError call and its own raise, and makes
  // it valid to read the plain variable afterwards.
  other.join();
  EXPECT_EQ(otherThreadOSError, 0);
  EXPECT_EQ(Catch([&] { Manager.RaiseTableError(11013, "Mine"); }).OSErrorCode(), EACCES);
}

TEST_F(TsRaiseError, ASharingViolationIsRaisedAsAccessDeniedWithTheSystemNumber) {
  TTempFolder folder;
  TVersoSharedFile* file = nullptr;
  ASSERT_GT(Manager.CreateFile(folder.File("t.dat"), false, file, false, false), 0);
  TVersoPhysicalFile intruder(&Manager, folder.File("t.dat"));
  const std::int32_t result = intruder.Open();
  // Open reports failure as a negated engine code. This is an ASSERT because the cast below turns
  // the result back into an unsigned code, which makes sense only for a negative value.
  ASSERT_EQ(result, -11013);
  const EVersoEngineError e =
      Catch([&] { Manager.RaiseTableError(static_cast<std::uint16_t>(-result), "t"); });
  EXPECT_EQ(e.ErrorCode(), 11013);
  // The system number for a sharing violation depends on the platform, so the test asks only that
  // it is set and that it maps back to 11013.
  EXPECT_NE(e.OSErrorCode(), 0);
  EXPECT_EQ(EngineErrorFromOSError(e.OSErrorCode()), 11013);
}

}  // namespace

}  // namespace engine_errors_test
