// Sessions within their owner: one automatically named session per owner,
// whose name follows the component's name and reaches the database and
// dataset components of the same owner; and a session read from a form.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "EngineTestSupport.h"
#include "datasets/engine/Database.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "tablestore/sessions/SessionManager.h"

namespace session_owner_test {

namespace {

// Stands for a dataset: a component that names its session.
class SessionClient : public TComponent, public IVersoSessionClient {
public:
  // Announced once the base knows its owner and FSessionName has its default, so an automatic
  // session of the same owner can replace "Default" with its own name at once.
  explicit SessionClient(TComponent* Owner) : TComponent(Owner) {
    TVersoSession::AnnounceClient(*this);
  }
  const std::string& SessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& Value) override { FSessionName = Value; }

private:
  std::string FSessionName = "Default";
};

class SessionOwner : public ::testing::Test {
protected:
  void SetUp() override {
    StartEngineLayer();
    Form = std::make_unique<TComponent>(nullptr);
  }
  void TearDown() override {
    // The form frees the components it owns, which is why the tests seldom delete one. They need
    // the engine layer for that, so the form goes first.
    Form.reset();
    StopEngineLayer();
  }
  // The session belongs to the form. Switching on automatic naming throws if the form already
  // holds another session.
  TVersoSession* AutoSession(const std::string& Name) {
    auto* session = new TVersoSession(Form.get());
    session->SetName(Name);
    session->SetAutoSessionName(true);
    return session;
  }

  std::unique_ptr<TComponent> Form;
};

using enginetest::ErrorText;

TEST_F(SessionOwner, AnOwnerHoldsOneAutomaticallyNamedSessionAlone) {
  auto* plain = new TVersoSession(Form.get());
  auto* second = new TVersoSession(Form.get());
  EXPECT_EQ(ErrorText([&] { second->SetAutoSessionName(true); }),
            "The active auto-session can be the only active session");
  // The refusal leaves the session as it was: not automatic and without a number, which reads as
  // -1.
  EXPECT_FALSE(second->AutoSessionName());
  EXPECT_EQ(second->SessionNumber(), -1);
  delete plain;
  second->SetName("Lauf");
  second->SetAutoSessionName(true);
  const std::int32_t sessions = Engine()->GetSessionCount();
  // The constructor itself throws, so there is no pointer to delete. It must undo its entries in
  // both the engine's list and the owner, or they would point to a freed object.
  EXPECT_EQ(ErrorText([&] { new TVersoSession(Form.get()); }), "This auto-session already exists");
  // The refused session left neither the engine's list nor the owner.
  EXPECT_EQ(Engine()->GetSessionCount(), sessions);
  EXPECT_EQ(Form->ComponentCount(), 1);
  new TVersoSession(nullptr);  // other owners are not concerned
}

TEST_F(SessionOwner, TheAutomaticNameFollowsTheComponentAndReachesItsNeighbours) {
  // Created before the session is, so these two get its name only when automatic naming is
  // switched on.
  auto* early = new TVersoDatabase(Form.get());
  auto* dataset = new SessionClient(Form.get());
  TVersoSession* session = AutoSession("Lauf");
  EXPECT_EQ(session->SessionName(), "Lauf_1");
  EXPECT_EQ(early->SessionName(), "Lauf_1");
  EXPECT_EQ(early->Session(), session);
  EXPECT_EQ(dataset->SessionName(), "Lauf_1");
  // Renaming changes the first part only; the number 1 stays, and the neighbours are told the new
  // name.
  session->SetName("Ziel");
  EXPECT_EQ(session->SessionName(), "Ziel_1");
  EXPECT_EQ(early->SessionName(), "Ziel_1");
  EXPECT_EQ(dataset->SessionName(), "Ziel_1");
  // Components that join later take the session too.
  auto* late = new TVersoDatabase(Form.get());
  EXPECT_EQ(late->Session(), session);
  EXPECT_EQ(late->SessionName(), "Ziel_1");
  auto* lateDataset = new SessionClient(Form.get());
  EXPECT_EQ(lateDataset->SessionName(), "Ziel_1");
  EXPECT_EQ(ErrorText([&] { session->SetSessionName("Other"); }),
            "Cannot perform this operation on the active auto-session");
}

TEST_F(SessionOwner, AnActiveAutoSessionKeepsItsNames) {
  TVersoSession* session = AutoSession("Lauf");
  session->Open();
  // The new component name would change the session name too, which an open session doesn't allow.
  // Both names stay as they were.
  EXPECT_EQ(ErrorText([&] { session->SetName("Ziel"); }),
            "Cannot perform this operation on an active session");
  EXPECT_EQ(session->Name(), "Lauf");
  EXPECT_EQ(session->SessionName(), "Lauf_1");
  // The number counts from 0, while the session name shows it plus one: number 0 gives "Lauf_1",
  // and the core appends the number itself, giving "Lauf_1_0".
  EXPECT_EQ(session->Handle()->Name, "Lauf_1_0");
  session->Close();
  session->SetAutoSessionName(false);
  session->SetName("Ziel");  // no longer automatic: the session name stays
  EXPECT_EQ(session->SessionName(), "Lauf_1");
}

TEST_F(SessionOwner, ASessionReadFromAFormOpensWhenLoadingEnds) {
  auto* session = new TVersoSession(Form.get());
  session->BeginLoading();
  session->SetName("Lauf");
  session->SetSessionName("Lauf");
  // While loading, the wish to be active is only noted. Opening at once could happen before the
  // session's other properties are read.
  session->SetActive(true);
  EXPECT_FALSE(session->Active());
  session->Loaded();
  EXPECT_TRUE(session->Active());
  // The default session is open afterwards as well.
  EXPECT_TRUE(Session()->Active());
}

TEST_F(SessionOwner, ADatabaseForgetsTheNameOfASessionThatGoes) {
  auto* session = new TVersoSession(nullptr);
  session->SetSessionName("Lauf");
  TVersoDatabase database(nullptr);
  database.SetSessionName("Lauf");
  EXPECT_EQ(database.Session(), session);
  // The database reached the session through its name. The session has to clear both the link and
  // the name as it goes, otherwise the database would hold a pointer to a freed object.
  delete session;
  EXPECT_EQ(database.Session(), nullptr);
  EXPECT_EQ(database.SessionName(), "");
}

}  // namespace

}  // namespace session_owner_test
