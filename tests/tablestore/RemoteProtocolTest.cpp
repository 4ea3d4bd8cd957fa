// The remote request protocol against the fake server: message sizes,
// compression codes and the enciphered range; connect, old servers,
// login, ping; and a server that stalls, closes, trickles or sends a
// damaged reply.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/rtl/Exceptions.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/remote/RemoteAdministration.h"
#include "tablestore/remote/RemoteProcedures.h"
#include "tests/tablestore/ErrorCodeOf.h"
#include "tests/tablestore/RemoteSessionFixture.h"

namespace remote_protocol_test {

using fakeserver::TBytes;
using fakeserver::TFault;

namespace {

// An ordinary request borrowed as the echo. It is one the client may repeat after a lost link,
// which the break tests below depend on.
constexpr std::uint16_t EchoCode = REQUEST_GETSERVERNAME;

// Sends one request of the echo code whose area is AreaSize bytes (one
// item of AreaSize - 4 bytes, or none for 0).
void SendArea(TVersoRemoteSession& Link, std::int32_t AreaSize) {
  TVersoRemoteRequest request(Link, EchoCode);
  // An item is a 4-byte length followed by its data, so an area of 500 bytes carries 496
  // characters. AreaSize must be 0 or at least 4; 1 to 3 would wrap round to a huge string size.
  if (AreaSize > 0) request->PackString(std::string(static_cast<std::size_t>(AreaSize - 4), 'x'));
  request.Exchange();
}

// Polls for at most 600 times 50 ms, about 30 seconds, and returns without a word when the
// condition never holds. The caller has to assert the condition afterwards.
void WaitFor(const std::function<bool()>& Condition) {
  for (int i = 0; i < 600 && !Condition(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

}  // namespace

class TsRemoteProtocol : public TsRemoteSession {
protected:
  void SetUp() override {
    TsRemoteSession::SetUp();
    // Tests that need another answer call SetHandler for the same code again after this.
    Server.SetHandler(EchoCode, [](const fakeserver::TRequest&, fakeserver::TReply& Reply) {
      Reply.Text("echo");
    });
  }
  fakeserver::TRequest LastEcho() {
    // Searched from the newest back, since connect, login and pings are recorded too. The list is
    // held in a local so that both iterators belong to the same container. Without an echo the
    // result is an empty request.
    const auto requests = Server.Requests();
    for (auto it = requests.rbegin(); it != requests.rend(); ++it)
      if (it->Code == EchoCode) return *it;
    return {};
  }
};

// The area starts at offset 27 and messages end on a multiple of 8, so 32 bytes is the smallest
// message. With no area there is nothing to compress, and the code stays 0.
TEST_F(TsRemoteProtocol, EmptyRequestIsThirtyTwoPlainBytes) {
  ConnectAndLogin();
  SendArea(*Link, 0);
  const auto echo = LastEcho();
  EXPECT_EQ(echo.TotalSize, 32);
  EXPECT_EQ(echo.AreaSize, 0);
  EXPECT_EQ(echo.Compression, 0);
  EXPECT_EQ(echo.Raw.size(), 32u);
}

// Code is the compression byte expected on the wire, not the level set on the link. AreaSize must
// be at least 4, as the test expects exactly one item.
struct TCompressionCase {
  std::int64_t ServerVersion;
  std::int32_t AreaSize;
  std::uint8_t Code;
};

class TsRemoteCompression : public TsRemoteProtocol,
                            public ::testing::WithParamInterface<TCompressionCase> {};

TEST_P(TsRemoteCompression, LevelFollowsAreaSizeAndServerVersion) {
  // Set before connecting, because the client learns the server's version while it connects and
  // chooses the code from it.
  Server.Version = GetParam().ServerVersion;
  Link->Compression = 6;
  ConnectAndLogin();
  SendArea(*Link, GetParam().AreaSize);
  const auto echo = LastEcho();
  EXPECT_EQ(echo.Compression, GetParam().Code);
  ASSERT_EQ(echo.Items.size(), 1u);
  EXPECT_EQ(echo.Items[0].size(), static_cast<std::size_t>(GetParam().AreaSize - 4));
  // The padding to a multiple of 8 has to hold after compression too, when the area's length can
  // be anything.
  EXPECT_EQ(echo.TotalSize % 8, 0);
}

// Level 6 goes to a 45000 server as 60 for a 10-byte area, 61 for 500 bytes and plain 6 for 5000;
// a 41000 server gets plain 6 at either size. The exact limits between the sizes are not pinned
// down here.
INSTANTIATE_TEST_SUITE_P(Sizes, TsRemoteCompression,
                         ::testing::Values(TCompressionCase{45000, 10, 60},
                                           TCompressionCase{45000, 500, 61},
                                           TCompressionCase{45000, 5000, 6},
                                           TCompressionCase{41000, 10, 6},
                                           TCompressionCase{41000, 5000, 6}));

TEST_F(TsRemoteProtocol, EncipheredRequestKeepsHeadAndLastFourBytesReadable) {
  Link->SetIsEncrypted(true);
  ConnectAndLogin();
  SendArea(*Link, 0);
  const auto echo = LastEcho();
  ASSERT_EQ(echo.Raw.size(), 32u);
  // Builds the message as it would look without the cipher; whatever the header does not fill
  // stays zero.
  std::uint8_t plain[32] = {};
  TVersoMessageHeader header;
  header.Signature = Engine.SignatureDigest();
  header.TotalSize = 32;
  header.Code = EchoCode;
  PutMessageHeader(plain, header);
  // The first 20 bytes are the signature and the total size. They stay readable so that the
  // receiver can tell how long the message is before it deciphers the rest. Bytes 20 to 27, with
  // the compression and request codes, must differ.
  EXPECT_TRUE(std::equal(plain, plain + 20, echo.Raw.begin()));
  EXPECT_TRUE(std::equal(plain + 28, plain + 32, echo.Raw.begin() + 28));
  EXPECT_FALSE(std::equal(plain + 20, plain + 28, echo.Raw.begin() + 20));
  EXPECT_EQ(echo.Code, EchoCode);  // the server deciphered it
}

TEST_F(TsRemoteProtocol, EncipheredLinkWithOtherPasswordOnBothSidesWorks) {
  Link->SetIsEncrypted(true);
  Link->SetEncryptPassword("other link");
  // Both sides need the same password before the connect. The 596 characters arriving from a
  // 600-byte area show that the server deciphered the item as well as the header.
  Server.LinkPassword = "other link";
  ConnectAndLogin();
  SendArea(*Link, 600);
  EXPECT_EQ(LastEcho().Items.at(0).size(), 596u);
}

TEST_F(TsRemoteProtocol, ConnectReadsServerIdentityByVersion) {
  ConnectAndLogin();
  EXPECT_EQ(Link->GetRemoteEngineVersion(), "4.50 Build 5");
  EXPECT_EQ(Link->RemoteUniqueID(), "fake-server-1");
  EXPECT_GT(Link->RemoteID(), 0);
}

// Version 42000 reads as 4.20. What an older server leaves out becomes build 0 and an empty ID
// instead of an error.
TEST_F(TsRemoteProtocol, OldServerSendsNoBuildNumberNorUniqueID) {
  Server.Version = 42000;
  ConnectAndLogin();
  EXPECT_EQ(Link->GetRemoteEngineVersion(), "4.20 Build 0");
  EXPECT_EQ(Link->RemoteUniqueID(), "");
}

// The client must not look for a line and column that a 40800 server does not send; only then does
// the server's own code 11294 reach the caller.
TEST_F(TsRemoteProtocol, ServerErrorOfOldServerHasNoLineAndColumn) {
  Server.Version = 40800;
  Server.SetHandler(EchoCode, [this](const fakeserver::TRequest&, fakeserver::TReply& Reply) {
    Server.Error(Reply, 11294, "no such database");
  });
  ConnectAndLogin();
  EXPECT_EQ(ErrorCodeOf([&] { SendArea(*Link, 0); }), 11294);
}

// The first attempt uses the link's own credentials, and OnLogin is asked only before the second
// and third. That makes three login requests but two questions. The failure also closes the link.
TEST_F(TsRemoteProtocol, ThreeFailedLoginsRaiseAndClearCredentials) {
  Link->Password = "wrong";
  int asked = 0;
  Link->OnLogin = [&](std::string& User, std::string& Pass) {
    ++asked;
    User = "admin";
    Pass = "still wrong";
    return true;
  };
  Link->Connect();
  EXPECT_EQ(ErrorCodeOf([&] { Link->Login(); }), VERSO_REMOTEINVLOGIN);
  EXPECT_EQ(Server.RequestCount(REQUEST_LOGIN), 3u);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(Link->UserName, "");
  EXPECT_EQ(Link->Password, "");
  EXPECT_FALSE(Link->Connected());
}

// With no user name and no OnLogin handler there is nothing to send. The login ends with EAbort,
// not with an engine error.
TEST_F(TsRemoteProtocol, LoginWithoutCredentialsEndsSilently) {
  Link->UserName.clear();
  Link->Connect();
  EXPECT_THROW(Link->Login(), EAbort);
  EXPECT_FALSE(Link->Connected());
}

TEST_F(TsRemoteProtocol, ChangingPingIntervalKeepsOneWorker) {
  ConnectAndLogin();
  Link->SetPingInterval(1);
  Link->SetPing(true);
  // A new interval while pinging must replace the running worker instead of adding one. The count
  // takes no session, so a worker left behind by another link would show up in it as well.
  Link->SetPingInterval(2);
  Link->SetPingInterval(1);
  EXPECT_EQ(VersoPingWorkerCount(), 1);
  WaitFor([&] { return Server.RequestCount(REQUEST_PING) >= 1; });
  EXPECT_GE(Server.RequestCount(REQUEST_PING), 1u);
  SendArea(*Link, 0);  // pings leave the link in step
  Link->Logout();
  EXPECT_EQ(VersoPingWorkerCount(), 0);
  // Logout returns before the server has necessarily recorded the request, so the count is polled
  // before it is checked.
  WaitFor([&] { return Server.RequestCount(REQUEST_LOGOUT) >= 1; });  // no reply to wait for
  EXPECT_EQ(Server.RequestCount(REQUEST_LOGOUT), 1u);
}

// Changing a setting on a logged-in session sends the whole parameter set at once; the lock wait
// is its item 3.
TEST_F(TsRemoteProtocol, SessionSettingsTravelWhenChangedWhileLoggedIn) {
  ConnectAndLogin();
  Session->SetLockWait(250);
  const auto requests = Server.Requests();
  ASSERT_EQ(requests.back().Code, REQUEST_SESSIONPARAMS);
  EXPECT_EQ(requests.back().Word(3), 250);
  EXPECT_EQ(requests.back().Byte(2), 15);
}

TEST_F(TsRemoteProtocol, DatabaseOpenAndPasswordsGoToTheServer) {
  ConnectAndLogin();
  Session->AddPassword("pw");
  EXPECT_EQ(Server.Requests().back().Text(0), "pw");
  // Both outputs start with the opposite of the expected result, so the checks prove that the call
  // filled them in.
  std::int32_t id = 0;
  bool readOnly = true;
  Link->OpenDatabase("Main", true, id, readOnly);
  EXPECT_GT(id, 0);
  EXPECT_FALSE(readOnly);
  EXPECT_EQ(Server.Requests().back().Byte(1), 1);
}

// --- Stalls, closes and damaged replies -------------------------------------------------------

struct TBreakCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* Name;
  TFault Fault;
  // A lost link is repaired and a read sent again; a time-out is the
  // caller's answer (OnTimeout declined) and ends the request.
  bool Repeats;
};

class TsRemoteBreaks : public TsRemoteProtocol, public ::testing::WithParamInterface<TBreakCase> {};

// A request that cannot change data is repeated once after a reconnect
// when the link broke; a time-out ends it with the connection error.
TEST_P(TsRemoteBreaks, RepeatableRequestIsRepeatedOnlyAfterABreak) {
  ConnectAndLogin();
  // Injected after the login, so only the echo is hit. The fault strikes once: the repeated
  // request gets its answer and ErrorCodeOf returns 0, with two echoes and one reconnect counted.
  Server.InjectFault(EchoCode, GetParam().Fault);
  const bool repeats = GetParam().Repeats;
  EXPECT_EQ(ErrorCodeOf([&] { SendArea(*Link, 0); }), repeats ? 0 : VERSO_REMOTECOMMLOST);
  EXPECT_EQ(Server.RequestCount(EchoCode), repeats ? 2u : 1u);
  EXPECT_EQ(Server.RequestCount(REQUEST_RECONNECT), repeats ? 1u : 0u);
  // After a time-out this request has to bring the link back by itself, since no reconnect has
  // happened until then.
  SendArea(*Link, 0);
}

// A password change is not repeated: the lost reply is reported, and the
// server has seen the request once.
TEST_P(TsRemoteBreaks, ChangingRequestIsReportedNotRepeated) {
  ConnectAndLogin();
  Server.InjectFault(REQUEST_ADDPASSWORD, GetParam().Fault);
  // With ApplyThenClose the server has already carried out the request when the link breaks, so
  // sending it again would apply it twice. The client cannot tell the cases apart and reports the
  // loss for all of them.
  EXPECT_EQ(ErrorCodeOf([&] { Session->AddPassword("pw"); }), VERSO_REMOTECOMMLOST);
  EXPECT_EQ(Server.RequestCount(REQUEST_ADDPASSWORD), 1u);
  SendArea(*Link, 0);  // the next request reconnects
  EXPECT_EQ(Server.RequestCount(REQUEST_RECONNECT), 1u);
}

// The two closing faults lose the link and lead to a repeat. The other three let the fixture's
// time-out of 1 run out, so the request ends with the error.
INSTANTIATE_TEST_SUITE_P(
    Faults, TsRemoteBreaks,
    ::testing::Values(TBreakCase{"Stall", TFault::Stall, false},
                      TBreakCase{"Close", TFault::CloseAfterRequest, true},
                      TBreakCase{"ApplyThenClose", TFault::ApplyThenClose, true},
                      TBreakCase{"StallMidReply", TFault::StallMidReply, false},
                      TBreakCase{"Trickle", TFault::Trickle, false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TsRemoteProtocol, RepeatAfterACallbackSendsTheWholeRequest) {
  int passwordsAsked = 0;
  // Always answers true; the comparison is there only to count the calls.
  Session->OnPassword = [&] { return ++passwordsAsked > 0; };
  Server.SetHandler(EchoCode, [this](const fakeserver::TRequest&, fakeserver::TReply& Reply) {
    fakeserver::TReply callback;
    // Result code 11284 marks a question to the client instead of the final reply. The client
    // answers it in the middle of its request, here with byte 1 for a password supplied.
    callback.ResultCode = 11284;
    callback.Word(0);  // the server asks for a table password first
    EXPECT_EQ(Server.Ask(callback).Byte(0), 1);
    Reply.Text("echo");
  });
  ConnectAndLogin();
  // The handler runs to its end before the link closes, so the repeat asks for the password again,
  // which makes two. Answering the callback must not overwrite the stored request: the second echo
  // still has to carry its 596 characters.
  Server.InjectFault(EchoCode, TFault::ApplyThenClose);
  SendArea(*Link, 600);
  EXPECT_EQ(passwordsAsked, 2);
  EXPECT_EQ(Server.RequestCount(EchoCode), 2u);
  EXPECT_EQ(LastEcho().Items.at(0).size(), 596u);
}

TEST_F(TsRemoteProtocol, TimeoutHandlerMayKeepWaiting) {
  ConnectAndLogin();
  Server.InjectFault(EchoCode, TFault::Trickle);
  int asked = 0;
  // The first time-out sets Stay to true (1 < 2) and the wait goes on; the second sets it to false
  // (2 < 2), which ends the request and closes the link.
  Link->OnTimeout = [&](bool& Stay) { Stay = ++asked < 2; };
  EXPECT_EQ(ErrorCodeOf([&] { SendArea(*Link, 0); }), VERSO_REMOTECOMMLOST);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(Link->Connected());
}

TEST_F(TsRemoteProtocol, DeclinedReconnectEndsWithConnectionError) {
  ConnectAndLogin();
  Server.InjectFault(EchoCode, TFault::CloseAfterRequest);
  // The echo could be repeated, but a declined reconnect leaves no link to repeat it on, so the
  // server sees it once.
  Link->OnReconnect = [](bool& Continue, bool& StopAsking) {
    Continue = false;
    StopAsking = true;
  };
  EXPECT_EQ(ErrorCodeOf([&] { SendArea(*Link, 0); }), VERSO_REMOTECOMMLOST);
  EXPECT_EQ(Server.RequestCount(EchoCode), 1u);
}

// Damage edits the raw bytes of the reply, and Code is the engine error the client must then
// raise.
struct TDamageCase {
  const char* Name;
  std::function<void(TBytes&)> Damage;
  std::uint16_t Code;
};

class TsRemoteDamage : public TsRemoteProtocol,
                       public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(TsRemoteDamage, DamagedReplyRaisesAndLinkRecovers) {
  // REQUEST_ADDPASSWORD is used because the client does not repeat it. An echo would be sent again
  // after a lost link and could hide the error under test.
  Server.SetHandler(REQUEST_ADDPASSWORD, [](const fakeserver::TRequest&, fakeserver::TReply& R) {
    R.Text("item");
  });
  ConnectAndLogin();
  Server.InjectFault(REQUEST_ADDPASSWORD, TFault::Mutate, 1, GetParam().Damage);
  EXPECT_EQ(ErrorCodeOf([&] {
              TVersoRemoteRequest request(*Link, REQUEST_ADDPASSWORD);
              request.Exchange();
              request->UnpackText();
              request->UnpackText();
            }),
            GetParam().Code);
  // The link must be usable again, whether the damage broke the message frame or only its
  // contents.
  SendArea(*Link, 0);
}

// Two groups of results. 11276 is expected where the message itself cannot be accepted: a wrong
// total size, missing bytes or a foreign signature. 15002 is expected where it arrives whole but
// its area, items or compression do not decode, such as an item length of 1000 in a reply that
// holds four characters.
INSTANTIATE_TEST_SUITE_P(
    Replies, TsRemoteDamage,
    ::testing::Values(
        TDamageCase{"ItemPastEnd", [](TBytes& M) { PutInt32LE(M.data() + 27, 1000); }, 15002},
        TDamageCase{"NegativeItem", [](TBytes& M) { PutInt32LE(M.data() + 27, -5); }, 15002},
        TDamageCase{"AreaPastMessage", [](TBytes& M) { PutInt32LE(M.data() + 23, 4096); }, 15002},
        TDamageCase{"HugeTotal", [](TBytes& M) { PutInt32LE(M.data() + 16, 0x7FFFFFF0); }, 11276},
        TDamageCase{"LongerTotal", [](TBytes& M) { PutInt32LE(M.data() + 16, 4096); }, 11276},
        TDamageCase{"Truncated", [](TBytes& M) { M.resize(M.size() - 5); }, 11276},
        TDamageCase{"ForeignSignature", [](TBytes& M) { M[3] ^= 0x40; }, 11276},
        TDamageCase{"FalseCompression", [](TBytes& M) { M[20] = 6; }, 15002},
        TDamageCase{"Empty", [](TBytes& M) { M.clear(); }, 11276}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(TsRemoteProtocol, CompressedRepliesInflate) {
  // Set before the login, so the replies to connect and login have to be inflated as well.
  Server.ReplyCompression = 9;
  ConnectAndLogin();
  TVersoRemoteRequest request(*Link, EchoCode);
  request.Exchange();
  EXPECT_EQ(request->UnpackText(), "echo");
}

// --- Administration --------------------------------------------------------------------------

TEST_F(TsRemoteProtocol, UserOfOldServerHasOneHundredConnections) {
  Server.Version = 40800;
  // Only three items: a 40800 server sends no connection limit, and the client must fill in 100
  // without reading past the end.
  Server.SetHandler(REQUEST_GETUSER, [](const fakeserver::TRequest& R, fakeserver::TReply& A) {
    A.Text("pw of " + R.Text(0));
    A.Text("desc");
    A.Bool(true);
  });
  ConnectAndLogin();
  TVersoServerUser user;
  user.UserName = "anna";
  GetRemoteUser(*Session, user);
  EXPECT_EQ(user.UserPassword, "pw of anna");
  EXPECT_TRUE(user.IsAdministrator);
  EXPECT_EQ(user.MaxConnections, 100);
}

// The server returns the stored items untouched, so the test shows that writing and reading the
// settings use the same order and types. The empty authorized list behind a filled blocked one
// checks that the two lists do not run into each other.
TEST_F(TsRemoteProtocol, ConfigTravelsBothWays) {
  std::vector<TBytes> stored;
  Server.SetHandler(REQUEST_MODIFYCONFIG, [&](const fakeserver::TRequest& R, fakeserver::TReply&) {
    stored = R.Items;
  });
  Server.SetHandler(REQUEST_GETCONFIG, [&](const fakeserver::TRequest&, fakeserver::TReply& A) {
    A.Items = stored;
  });
  ConnectAndLogin();
  TVersoServerSettings settings;
  settings.DenyLogins = true;
  settings.ConnectTimeout = 90;
  settings.MaxDeadSessions = 7;
  settings.TempDirectory = "/tmp/x/";
  settings.BlockedAddresses = {"10.0.0.1", "10.0.0.2"};
  ModifyRemoteConfig(*Session, settings);
  TVersoServerSettings back;
  GetRemoteConfig(*Session, back);
  EXPECT_TRUE(back.DenyLogins);
  EXPECT_EQ(back.ConnectTimeout, 90);
  EXPECT_EQ(back.MaxDeadSessions, 7);
  EXPECT_EQ(back.TempDirectory, "/tmp/x/");
  EXPECT_EQ(back.BlockedAddresses, settings.BlockedAddresses);
  EXPECT_TRUE(back.AuthorizedAddresses.empty());
}

// The count has to be checked against the reply before room is made for the entries. The stale
// name must be gone too, since the list is cleared even when the call fails.
TEST_F(TsRemoteProtocol, ListCountBeyondTheReplyRaises) {
  Server.SetHandler(REQUEST_GETDBNAMES, [](const fakeserver::TRequest&, fakeserver::TReply& A) {
    A.Int32(0x7FFFFFFF);  // more entries than memory could hold
    A.Text("only one");
  });
  ConnectAndLogin();
  TVersoNames names{"stale"};
  EXPECT_EQ(ErrorCodeOf([&] { GetRemoteDatabaseNames(*Session, names); }), VERSO_UNCOMPRESS);
  EXPECT_TRUE(names.empty());
}

// The session count is a 4-byte number, but the reply holds a 20-byte item. It must raise instead
// of writing beyond the value.
TEST_F(TsRemoteProtocol, ItemLargerThanItsValueRaises) {
  Server.SetHandler(REQUEST_GETSESSIONS, [](const fakeserver::TRequest&, fakeserver::TReply& A) {
    A.Text("more than four bytes");
  });
  ConnectAndLogin();
  EXPECT_EQ(ErrorCodeOf([&] { GetRemoteSessionCount(*Session); }), VERSO_UNCOMPRESS);
}

// No remote link is set, so the functions return empty results, and the names passed in are still
// cleared. AddRemoteUser passes simply by not raising.
TEST(RemoteAdministration, LocalSessionDoesNothing) {
  TVersoEngineManager engine;
  TVersoSessionManager* session = StartSession(engine);
  TVersoNames names{"stale"};
  GetRemoteUserNames(*session, names);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(GetRemoteSessionCount(*session), 0);
  EXPECT_EQ(GetRemoteLogRecord(*session, 1), TVersoLogRecord{});
  TVersoServerUser user;
  AddRemoteUser(*session, user);
}

// Numbers without a request name, such as 840 and 2, give an empty string. Appending and
// committing are not repeatable, because a second run after a lost reply could change data twice.
TEST(RemoteWire, RequestNames) {
  EXPECT_EQ(TranslateRequestConstant(REQUEST_APPENDRECORD), "REQUEST_APPENDRECORD");
  EXPECT_EQ(TranslateRequestConstant(1360), "REQUEST_DELETERECORDBLOCK");
  EXPECT_EQ(TranslateRequestConstant(840), "");
  EXPECT_EQ(TranslateRequestConstant(2), "");
  EXPECT_TRUE(IsRepeatableRequest(REQUEST_GETNEXTRECORD));
  EXPECT_FALSE(IsRepeatableRequest(REQUEST_APPENDRECORD));
  EXPECT_FALSE(IsRepeatableRequest(REQUEST_COMMITTRANS));
}

// --- Server procedures ------------------------------------------------------------------------

class TsRemoteProcedure : public TsRemoteProtocol {
protected:
  void SetUp() override {
    TsRemoteProtocol::SetUp();
    // The server hands the input parameters back as the output.
    Server.SetHandler(REQUEST_PROCEDURE, [](const fakeserver::TRequest& R, fakeserver::TReply& A) {
      // Item 0 is the procedure's name and is left out; the rest goes back unchanged. The client
      // must therefore read outputs in the layout it uses to write inputs.
      A.Items.assign(R.Items.begin() + 1, R.Items.end());
    });
    // The login is done here, so the tests below must not connect again.
    ConnectAndLogin();
    TVersoFieldDefinition number;
    number.FieldName = "Nr";
    number.DataType = 6;  // a 4-byte integer
    number.DataSize = 4;
    number.Offset = 0;
    TVersoFieldDefinition blob;
    blob.FieldName = "Data";
    blob.DataType = 3;
    blob.Offset = 5;
    Params.InParams = {number, blob};
    // A not-null byte stands before each value. Nr takes bytes 0 to 4, and the BLOB starts at 5
    // with its flag, its length in 6 to 9 and a second number in 10 to 13, which makes 14. The
    // length 3 must match the buffer {7, 8, 9}.
    Params.InRecordBuffer.assign(14, 0);
    Params.InRecordBuffer[0] = 1;
    PutInt32LE(Params.InRecordBuffer.data() + 1, 4711);
    Params.InRecordBuffer[5] = 1;
    PutInt32LE(Params.InRecordBuffer.data() + 6, 3);
    PutInt32LE(Params.InRecordBuffer.data() + 10, 0);
    Params.InBlobBuffers = {{7, 8, 9}};
  }
  TVersoProcedureParams Params;
};

TEST_F(TsRemoteProcedure, ParametersTravelBothWays) {
  CallRemoteProcedure(*Session, "Echo", Params);
  EXPECT_EQ(Server.Requests().back().Text(0), "Echo");
  ASSERT_EQ(Params.OutParams.size(), 2u);
  // The offset is 5 because Nr takes one flag byte and four value bytes. The size 8 covers the
  // BLOB's two 4-byte numbers, although the input definition left it unset.
  EXPECT_EQ(Params.OutParams[1].Offset, 5);
  EXPECT_EQ(Params.OutParams[1].DataSize, 8);
  EXPECT_EQ(GetInt32LE(Params.OutRecordBuffer.data() + 1), 4711);
  EXPECT_EQ(GetInt32LE(Params.OutRecordBuffer.data() + 6), 3);
  ASSERT_EQ(Params.OutBlobBuffers.size(), 1u);
  EXPECT_EQ(Params.OutBlobBuffers[0], (std::vector<std::uint8_t>{7, 8, 9}));
}

TEST_F(TsRemoteProcedure, AnnouncedSizesBeyondTheReplyRaise) {
  Server.SetHandler(REQUEST_PROCEDURE, [](const fakeserver::TRequest& R, fakeserver::TReply& A) {
    A.Items.assign(R.Items.begin() + 1, R.Items.end());
    PutInt32LE(A.Items[4].data() + 1, 0x7FFFFF00);  // the BLOB's length
  });
  // The announced length must be compared with the bytes at hand before memory is taken for it.
  // The second case announces 60000 parameters and sends none; getting the same error again shows
  // that the link survived the first.
  EXPECT_EQ(ErrorCodeOf([&] { CallRemoteProcedure(*Session, "Echo", Params); }),
            VERSO_UNCOMPRESS);
  Server.SetHandler(REQUEST_PROCEDURE, [](const fakeserver::TRequest&, fakeserver::TReply& A) {
    A.Word(60000);  // parameters the reply cannot hold
  });
  EXPECT_EQ(ErrorCodeOf([&] { CallRemoteProcedure(*Session, "Echo", Params); }),
            VERSO_UNCOMPRESS);
}

// Old output must not pass for a result, so it is cleared even though no procedure runs.
TEST(RemoteProcedure, LocalSessionOnlyClearsTheOutputs) {
  TVersoEngineManager engine;
  TVersoSessionManager* session = StartSession(engine);
  TVersoProcedureParams params;
  params.OutRecordBuffer = {1, 2};
  CallRemoteProcedure(*session, "Echo", params);
  EXPECT_TRUE(params.OutRecordBuffer.empty());
}

}  // namespace remote_protocol_test
