// Server configuration interface: the client engine's answers, the name
// rules a server engine checks, the stored settings, the log record layout
// and the notifications.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/sessions/ServerConfig.h"
#include "tablestore/sessions/SessionManager.h"
#include "tests/tablestore/ErrorCodeOf.h"

namespace server_config_test {

namespace {

// Exercises one configuration object against both kinds of engine. A test starts on a client
// engine, where calls do nothing or hand back empty answers; setting Manager.IsServer makes the
// same engine a server, and only then do name rules, server calls and hooks come into play. Config
// works on the Manager it was given, so the switch takes effect between two calls. The settings
// and log record tests use free functions and need no fixture.
class TsServerConfig : public ::testing::Test {
protected:
  TVersoEngineManager Manager;
  // Takes Manager's address, so Manager must stay declared above it: members are built in this
  // order and destroyed in reverse.
  TVersoServerConfig Config{&Manager};
};

TEST_F(TsServerConfig, ClientEngineAnswersByDoingNothing) {
  // Filled beforehand, so an empty list proves that the call cleared it rather than left it alone.
  std::vector<std::string> list{"left over"};
  Config.GetServerUserNames(list);
  EXPECT_TRUE(list.empty());
  // The three readers share one signature, which lets a single list of member pointers drive them.
  for (auto reader : {&TVersoServerConfig::GetServerDatabaseNames,
                      &TVersoServerConfig::GetServerProcedureNames,
                      &TVersoServerConfig::GetServerEventNames}) {
    // Refilled on each pass; otherwise the clearing done by one reader would hide a later one that
    // does nothing.
    list = {"left over"};
    (Config.*reader)(list);
    EXPECT_TRUE(list.empty());
  }
  list = {"left over"};
  Config.GetServerDatabaseUserNames("db", list);
  EXPECT_TRUE(list.empty());

  // Unlike a list, a user record or a rights value passed in comes back with the caller's own
  // values.
  TVersoServerUser user{"u", "pw", "desc", true, 3};
  Config.GetServerUser("u", user);
  EXPECT_EQ(user.UserDescription, "desc");
  EXPECT_EQ(user.MaxConnections, 3);
  TVersoDatabaseRights rights = 5;
  Config.GetServerDatabaseUser("db", "u", rights);
  EXPECT_EQ(rights, 5);

  // Settings are a mixed case: the list of blocked addresses is emptied while the number 123
  // stays.
  TVersoServerSettings settings;
  settings.ConnectTimeout = 123;
  settings.BlockedAddresses = {"10.0.0.1"};
  Config.GetServerConfig(settings);
  EXPECT_EQ(settings.ConnectTimeout, 123);
  EXPECT_TRUE(settings.BlockedAddresses.empty());

  EXPECT_EQ(Config.GetServerSessionCount(), 0);
  EXPECT_EQ(Config.GetServerConnectedSessionCount(), 0);
  EXPECT_EQ(Config.GetServerUpTime(), 0);
  EXPECT_EQ(Config.GetServerMemoryUsage(), 0.0);
  EXPECT_EQ(Config.GetServerUTCDateTime(), 0.0);
  TVersoServerSessionInfo info;
  EXPECT_FALSE(Config.GetServerSessionInfo(1, info));
  EXPECT_FALSE(Config.DisconnectServerSession(1));
  EXPECT_FALSE(Config.RemoveServerSession(1));
  EXPECT_EQ(Config.GetServerLogCount(), 0);

  // A user without a name and a database called "memory" pass here, while a server engine refuses
  // such names with 11290 and 11293. On a client the calls return without applying the name rules.
  EXPECT_EQ(ErrorCodeOf([&] {
              Config.AddServerUser(TVersoServerUser{});
              Config.AddServerDatabase(TVersoServerDatabase{"memory", "", ""});
              Config.AddServerProcedure(TVersoServerProcedure{});
              Config.AddServerEvent(TVersoServerEvent{});
              Config.DeleteServerUser("nobody");
              Config.ModifyServerConfig(settings);
              Config.StartMainServer();
              Config.StopAdminServer();
            }),
            0);
}

// The code tells how far a call got: 11290, 11293, 11299 and 11305 come from the name rules, 11308
// from the step after them. A bad name answered with 11308 would mean that the order had changed.
// A single space counts as an empty user name, and " REMOTE_QUERY " is caught although it differs
// in case and has spaces around it.
TEST_F(TsServerConfig, ServerEngineChecksNamesBeforeAnythingElse) {
  Manager.IsServer = true;
  const struct {
    const char* Name;
    // std::function gives lambdas of different types one column type. They capture the fixture by
    // reference and run in the loop below.
    std::function<void()> Body;
    std::uint16_t Code;
  } cases[] = {
      {"empty user", [&] { Config.AddServerUser(TVersoServerUser{" ", "", "", false, 0}); }, 11290},
      {"memory", [&] { Config.AddServerDatabase({"memory", "", "/srv"}); }, 11293},
      {"Remote_Query", [&] { Config.AddServerDatabase({" REMOTE_QUERY ", "", "/srv"}); }, 11293},
      {"empty database", [&] { Config.AddServerDatabase({"", "", "/srv"}); }, 11293},
      {"empty procedure", [&] { Config.AddServerProcedure({"", "d"}); }, 11299},
      {"empty event", [&] { Config.AddServerEvent(TVersoServerEvent{}); }, 11305},
      // Beyond the name rules this engine has no server to ask.
      {"valid user", [&] { Config.AddServerUser(TVersoServerUser{"u", "", "", false, 0}); }, 11308},
      {"valid database", [&] { Config.AddServerDatabase({"Events", "", "/srv"}); }, 11308},
      {"list", [&] {
         std::vector<std::string> list;
         Config.GetServerUserNames(list);
       }, 11308},
      {"session count", [&] { Config.GetServerSessionCount(); }, 11308},
      {"start", [&] { Config.StartMainServer(); }, 11308},
  };
  // The case name is printed on failure, since the codes alone would not tell which row was wrong.
  for (const auto& c : cases) EXPECT_EQ(ErrorCodeOf(c.Body), c.Code) << c.Name;
}

// Sixty is a lower limit, not a fixed value: 30 becomes 60, but 90 stays 90. The limit belongs to
// ConnectTimeout alone, as DeadSessionExpires keeps its 17. The timer interval is the stored value
// times 1000, so 300 gives 300000.
TEST(TsServerConfigSettings, ConnectTimeoutIsRaisedToSixty) {
  TVersoServerSettings settings;
  settings.ConnectTimeout = 30;
  settings.DeadSessionInterval = 300;
  settings.DeadSessionExpires = 17;
  const TVersoServerSettings stored = NormalizeServerSettings(settings);
  EXPECT_EQ(stored.ConnectTimeout, 60);
  EXPECT_EQ(stored.DeadSessionExpires, 17);
  EXPECT_EQ(DeadSessionTimerInterval(stored), 300000);
  settings.ConnectTimeout = 90;
  EXPECT_EQ(NormalizeServerSettings(settings).ConnectTimeout, 90);
}

// --- Log record -----------------------------------------------------------------------

TVersoLogRecord SampleLogRecord() {
  // The fields get distinct values, so two swapped fields show up in a comparison. The negative
  // thread number checks that the sign survives.
  TVersoLogRecord r;
  r.DateTime = 45000.5;
  r.Category = 3;
  r.EventType = 4;
  r.Text = "Login failed";
  r.ServerVersion = 45000;
  r.ClientVersion = 44100;
  r.ClientAddress = "192.168.1.20";
  r.ClientEncrypted = true;
  r.ClientUser = "Admin";
  r.ClientRequest = 860;
  r.ClientRequestName = "REQUEST_ADDUSER";
  r.ClientThread = -7;
  r.ClientSession = 123456;
  return r;
}

// Checks the layout byte by byte, because a round trip alone would also pass if writer and reader
// shared a wrong offset. A text is a length byte followed by a field of fixed size: the length at
// 10 and 255 bytes from 11 end at 265, so the next number starts at 266.
TEST(TsServerConfigLogRecord, FieldsSitAtTheirOffsets) {
  std::array<std::uint8_t, LogRecordSize> bytes;
  // A non-zero filler makes bytes that the writer skips visible; with a zeroed buffer the check of
  // byte 265 would prove nothing.
  bytes.fill(0xEE);
  PutLogRecord(bytes.data(), SampleLogRecord());
  const std::uint8_t* b = bytes.data();
  EXPECT_EQ(GetDoubleLE(b + 0), 45000.5);
  EXPECT_EQ(b[8], 3);
  EXPECT_EQ(b[9], 4);
  EXPECT_EQ(b[10], 12);
  EXPECT_EQ(std::memcmp(b + 11, "Login failed", 12), 0);
  EXPECT_EQ(b[265], 0);  // the rest of the text field is zero
  EXPECT_EQ(GetInt64LE(b + 266), 45000);
  EXPECT_EQ(GetInt64LE(b + 274), 44100);
  // The address field holds 60 bytes from 283 to 342, which puts the flag at 343.
  EXPECT_EQ(b[282], 12);
  EXPECT_EQ(std::memcmp(b + 283, "192.168.1.20", 12), 0);
  EXPECT_EQ(b[343], 1);
  EXPECT_EQ(b[344], 5);
  EXPECT_EQ(std::memcmp(b + 345, "Admin", 5), 0);
  EXPECT_EQ(GetWordLE(b + 375), 860);
  // Only the length of the request name is checked here; its 30 bytes run from 378 to 407, and the
  // comparison at the end covers the text.
  EXPECT_EQ(b[377], 15);
  EXPECT_EQ(GetInt32LE(b + 408), -7);
  EXPECT_EQ(GetInt32LE(b + 412), 123456);
  EXPECT_EQ(GetLogRecord(b), SampleLogRecord());
}

// The capacities are 255, 60, 30 and 30 bytes. Each text is longer than its field, the request
// name by a single byte, and must be shortened without an error.
TEST(TsServerConfigLogRecord, LongTextsAreCutToTheirFields) {
  TVersoLogRecord r = SampleLogRecord();
  r.Text = std::string(300, 't');
  r.ClientAddress = std::string(70, 'a');
  r.ClientUser = std::string(40, 'u');
  r.ClientRequestName = std::string(31, 'n');
  std::array<std::uint8_t, LogRecordSize> bytes{};
  PutLogRecord(bytes.data(), r);
  const TVersoLogRecord back = GetLogRecord(bytes.data());
  EXPECT_EQ(back.Text, std::string(255, 't'));
  EXPECT_EQ(back.ClientAddress, std::string(60, 'a'));
  EXPECT_EQ(back.ClientUser, std::string(30, 'u'));
  EXPECT_EQ(back.ClientRequestName, std::string(30, 'n'));
  EXPECT_EQ(back.ClientSession, 123456);  // nothing spilled into the next field
}

// The three offsets are the length bytes of address, user and request name. A length of 255
// exceeds their 60 or 30 bytes, and reading on would run into other fields. The length at offset
// 10 is left out because its field really holds 255.
TEST(TsServerConfigLogRecord, DamagedLengthByteIsRefused) {
  TVersoEngineManager manager;
  for (std::size_t offset : {std::size_t(282), std::size_t(344), std::size_t(377)}) {
    std::array<std::uint8_t, LogRecordSize> bytes{};
    PutLogRecord(bytes.data(), SampleLogRecord());
    bytes[offset] = 0xFF;
    EXPECT_EQ(ErrorCodeOf([&] { GetLogRecord(bytes.data()); }), 15002) << offset;
  }
}

// --- Notifications ---------------------------------------------------------------------

TEST_F(TsServerConfig, NotificationsReachTheirHooksOnlyOnAServerEngine) {
  std::vector<std::string> calls;
  Config.OnServerStart = [&] { calls.push_back("start"); };
  Config.OnServerStop = [&] { calls.push_back("stop"); };
  Config.OnServerLogEvent = [&](const TVersoLogRecord& r) { calls.push_back("log " + r.Text); };
  Config.OnServerLogCount = [](std::int32_t& Count) { Count = 9; };
  Config.OnServerLogRecord = [](std::int32_t Number, TVersoLogRecord& r) {
    r.Text = "#" + std::to_string(Number);
  };
  // Stands for the data a connection carries: the connect hook stores its address and the logout
  // hook sets the pointer back to null.
  TObject userObject;
  Config.OnServerConnect = [&](bool, const std::string& Address, TObject*& Data) {
    calls.push_back("connect " + Address);
    Data = &userObject;
  };
  Config.OnServerLogout = [&](TObject*& Data) { Data = nullptr; };
  Config.OnServerScheduledEvent = [](const std::string&, bool& Completed) { Completed = true; };

  // Raises the notifications in the order of one connection's life. Login and disconnect have no
  // hook assigned here, so they also show that an unassigned hook is passed over.
  const auto raise = [&] {
    Config.ServerStart();
    Config.LogServerEvent(SampleLogRecord());
    TObject* data = Config.ServerConnect(false, "10.1.1.1");
    Config.ServerLogin("u", data);
    Config.ServerLogout(data);
    Config.ServerDisconnect(data, "10.1.1.1");
    Config.ServerStop();
    return data;
  };
  // The engine is still a client, so the assigned hooks must stay silent; count and record fall
  // back to 0 and an empty record instead of 9 and "#2".
  raise();
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(Config.GetServerLogCount(), 0);
  EXPECT_EQ(Config.GetServerLogRecord(2), TVersoLogRecord{});
  bool completed = false;
  Config.ServerScheduledEvent("nightly", completed);
  EXPECT_FALSE(completed);

  Manager.IsServer = true;
  // Null proves that both hooks worked on the caller's pointer: connect had set it to userObject
  // before logout cleared it.
  EXPECT_EQ(raise(), nullptr);
  EXPECT_EQ(calls, (std::vector<std::string>{"start", "log Login failed", "connect 10.1.1.1",
                                             "stop"}));
  EXPECT_EQ(Config.GetServerLogCount(), 9);
  EXPECT_EQ(Config.GetServerLogRecord(2).Text, "#2");
  Config.ServerScheduledEvent("nightly", completed);
  EXPECT_TRUE(completed);
  Config.OnServerLogCount = nullptr;
  EXPECT_EQ(Config.GetServerLogCount(), 0);
}

TEST_F(TsServerConfig, ServerProcedureClearsItsOutputAndRunsInsideTheEngine) {
  TVersoSessionManager* session = StartSession(Manager);
  TVersoProcedureParams params;
  // Outputs left from an earlier call; the procedure must not see them or hand them back.
  params.OutParams.resize(2);
  params.OutRecordBuffer = {1, 2, 3};
  params.OutBlobBuffers.resize(1);
  bool inside = false;
  // This configuration is reached without the fixture, so the hook outlives the test unless
  // removed, and it refers to the local variable inside.
  GetEngineServerConfig().OnServerProcedure = [&](TVersoSessionManager* S, const std::string& Name,
                                                  TVersoProcedureParams& P) {
    inside = S->InsideEngine();
    EXPECT_TRUE(P.OutParams.empty());
    P.OutRecordBuffer = {9};
    EXPECT_EQ(Name, "Rebuild");
  };
  // The outputs are cleared even though no hook runs.
  session->ServerProcedure("Rebuild", params);  // a client engine runs no procedure
  EXPECT_TRUE(params.OutRecordBuffer.empty());
  EXPECT_TRUE(params.OutBlobBuffers.empty());
  EXPECT_FALSE(inside);

  Manager.IsServer = true;
  session->ServerProcedure("Rebuild", params);
  EXPECT_TRUE(inside);
  EXPECT_EQ(params.OutRecordBuffer, std::vector<std::uint8_t>{9});
  // The session is inside the engine only while the hook runs, and the flag is put back
  // afterwards.
  EXPECT_FALSE(session->InsideEngine());
  // Removed before the captured local variable goes out of scope.
  GetEngineServerConfig().OnServerProcedure = nullptr;
}

}  // namespace

}  // namespace server_config_test
