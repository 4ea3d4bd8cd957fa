// Field and index definitions, components and connections.
#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "platform/db/Connection.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Win1252.h"

namespace defs_and_components_test {

// Definitions are found by name regardless of case, and CreateField turns one into a field
// attached to the dataset.
TEST(FieldDefs, AddFindAndCreateFields) {
  // Starts without columns, so the definitions are just those added below.
  TMemDataSet d(nullptr, {});
  TFieldDefs& defs = d.FieldDefs();
  defs.Add("IdNr", ftInteger, 0, true);
  TFieldDef* name = defs.Add("Name", ftFixedChar, 12);
  EXPECT_EQ(defs.Count(), 2);
  // Field numbers start at 1, so the second definition has number 2.
  EXPECT_EQ(name->FieldNo(), 2);
  EXPECT_EQ(defs.Find("idnr")->DataType(), ftInteger);
  EXPECT_TRUE(defs.Find("IDNR")->Required());
  EXPECT_EQ(DbErrorOf([&] { defs.Find("Nope"); }), "Das Feld 'Nope' wurde nicht gefunden");
  EXPECT_EQ(DbErrorOf([&] { defs.Add("", ftInteger); }), "Feldname fehlt");
  EXPECT_EQ(DbErrorOf([&] { defs.Add("Name", ftInteger); }), "Doppelter Name 'Name' in TFieldDefs");
  EXPECT_EQ(defs.Count(), 2);  // a failed Add leaves the collection as it was
  TField* field = name->CreateField(&d);
  EXPECT_EQ(field->FieldName(), "Name");
  EXPECT_EQ(field->Size(), 12);
  // A fixed-length column has no field class of its own: it becomes a TStringField with this flag
  // set.
  EXPECT_TRUE(static_cast<TStringField*>(field)->FixedChar());
  EXPECT_EQ(d.FieldByName("Name"), field);
  // Names are found whatever their case; a mere prefix is no name.
  EXPECT_EQ(d.FieldByName("nAME"), field);
  EXPECT_EQ(d.FindField("Nam"), nullptr);
  // Adding a definition of this type is allowed; the error comes only when a field is to be made
  // from it.
  EXPECT_EQ(DbErrorOf([&] { defs.Add("Odd", ftCursor)->CreateField(&d); }), "Typ f\xFCr Feld 'Odd' ist unbekannt");
}

// The shortcut for plain names must answer as the collator does.
TEST(FieldDefs, ColumnNamesCompareAsTheCollatorDoes) {
  // The pairs hold no expected result, since AnsiSameText supplies it. They cover differing case,
  // a mere prefix, inner and trailing blanks, punctuation, empty names and umlauts.
  const std::pair<const char*, const char*> cases[] = {
      {"ChipStempelP12", "chipstempelp12"}, {"ChipStempelP12", "ChipStempelP1"}, {"IdNr", "IDNR"},
      {"Start1", "Start 1"},                {"Kat_Nr", "KatNr"},                 {"A-B", "a-b"},
      {"Zeit1", "Zeit1 "},                  {"", ""},                            {"x", ""},
      {"Größ" "e", "GRÖß" "E"}, {"Größ" "e", "Grosse"},         {"Änderung", "anderung"},
  };
  for (const auto& [a, b] : cases) {
    EXPECT_EQ(SameFieldName(a, b), AnsiSameText(a, b)) << a << " / " << b;
    // Compared the other way round too, because a shortcut that looks at one name first could
    // depend on the order.
    EXPECT_EQ(SameFieldName(b, a), AnsiSameText(b, a)) << b << " / " << a;
  }
}

// A search by fields succeeds when the wanted fields are the leading part of an index.
// GetIndexForFields answers null for no match, where FindIndexForFields raises.
TEST(IndexDefs, FindAndFieldSearch) {
  TMemDataSet d(nullptr, {});
  TIndexDefs defs(&d);
  defs.SetUpdated(true);
  defs.Add("", "IdNr", ixPrimary | ixUnique);
  defs.Add("ByNameClub", "Name;Club", ixCaseInsensitive);
  defs.Add("ByNameDesc", "Name", ixDescending);
  defs.Add("ByAB", "AB", 0);
  EXPECT_EQ(DbErrorOf([&] { defs.Add("bynameclub", "X", 0); }), "Doppelter Indexname 'bynameclub'");
  EXPECT_EQ(defs.Find("BYAB")->Fields(), "AB");
  EXPECT_EQ(DbErrorOf([&] { defs.Find("Nope"); }), "Index 'Nope' wurde nicht gefunden");
  EXPECT_EQ(defs.GetIndexForFields("name", false)->Name(), "ByNameClub");  // leading part
  EXPECT_EQ(defs.GetIndexForFields("Name;Club", true)->Name(), "ByNameClub");
  // The index on IdNr exists, but it lacks ixCaseInsensitive, which the second argument demands.
  EXPECT_EQ(defs.GetIndexForFields("IdNr", true), nullptr);  // not case-insensitive
  EXPECT_EQ(defs.GetIndexForFields("A", false), nullptr);   // "AB" is another field
  // Club is in ByNameClub only in second place, so that index does not serve a search by Club
  // alone.
  EXPECT_EQ(DbErrorOf([&] { defs.FindIndexForFields("Club"); }), "Kein Index f\xFCr die Felder 'Club' vorhanden");
  TIndexDef* expression = defs.Add("Expr", "X", 0);
  // Fields and expression exclude each other: setting the expression empties the fields, and
  // setting fields afterwards removes ixExpression.
  expression->SetExpression("UPPER(Name)");
  EXPECT_EQ(expression->Fields(), "");
  expression->SetFields("Y");
  EXPECT_EQ(expression->Options() & ixExpression, 0u);
}

// Names must be valid identifiers and unique within an owner regardless of case. A component that
// is freed leaves its owner and tells those who asked for notice, whether it is deleted directly
// or along with its owner.
TEST(Components, OwnershipNamesAndFreeNotification) {
  struct TWatcher : TComponent {
    using TComponent::TComponent;
    // Address of the component last reported as removed. It is being freed, so the tests only
    // compare the pointer.
    TComponent* Gone = nullptr;
    void Notification(TComponent* c, TOperation op) override {
      if (op == opRemove) Gone = c;
    }
  };
  auto owner = std::make_unique<TComponent>(nullptr);
  auto* a = new TComponent(owner.get());
  auto* b = new TComponent(owner.get());
  a->SetName("Alpha");
  EXPECT_EQ(DbErrorOf([&] { b->SetName("alpha"); }), "Eine Komponente mit der Bezeichnung alpha existiert bereits");
  EXPECT_EQ(DbErrorOf([&] { b->SetName("2x"); }), "'2x' ist kein g\xFCltiger Komponentenname");
  EXPECT_EQ(owner->FindComponent("ALPHA"), a);
  TWatcher watcher(nullptr);
  // The watcher has no owner and no other tie to the component, so the notice can come only
  // through this request.
  watcher.FreeNotification(a);
  delete a;
  EXPECT_EQ(watcher.Gone, a);
  EXPECT_EQ(owner->ComponentCount(), 1);
  watcher.FreeNotification(b);
  owner.reset();  // frees b with it
  EXPECT_EQ(watcher.Gone, b);
}

namespace {

// A connection without a server: it logs the two steps a real one would carry out, and can be told
// to fail.
class TFakeConnection : public TCustomConnection {
public:
  using TCustomConnection::TCustomConnection;
  ~TFakeConnection() override {
    // Closing must happen here and not be left to the base class: once this destructor has
    // finished, virtual calls no longer reach DoDisconnect below.
    Destroying();
    Close();
  }
  bool FailConnect = false;
  // Must be set before the first Open, since DoConnect uses it unchecked, and must outlive the
  // connection, whose destructor may still log.
  std::vector<std::string>* Log = nullptr;

protected:
  void DoConnect() override {
    Log->push_back("DoConnect");
    // Raised before FConnected is set, so a failed attempt leaves the connection closed.
    if (FailConnect) throw EDatabaseError("no server");
    FConnected = true;
  }
  void DoDisconnect() override {
    Log->push_back("DoDisconnect");
    // Runs from the end, so that an entry leaving the list would not shift those still to be
    // visited.
    for (int i = DataSetCount() - 1; i >= 0; --i) DataSets(i)->Close();
    FConnected = false;
  }
  bool GetConnected() const override { return FConnected; }

private:
  bool FConnected = false;
};

}  // namespace

// A failed connect stops after DoConnect without AfterConnect, while a full cycle wraps each step
// in its before and after events. Closing the connection also closes its datasets.
TEST(Connection, EventsClientsAndFailure) {
  // Declared before the connection and therefore destroyed after it, so the destructor can still
  // write to it.
  std::vector<std::string> log;
  TFakeConnection connection(nullptr);
  connection.Log = &log;
  connection.BeforeConnect = [&](TObject*) { log.push_back("BeforeConnect"); };
  connection.AfterConnect = [&](TObject*) { log.push_back("AfterConnect"); };
  connection.BeforeDisconnect = [&](TObject*) { log.push_back("BeforeDisconnect"); };
  connection.AfterDisconnect = [&](TObject*) { log.push_back("AfterDisconnect"); };
  connection.FailConnect = true;
  EXPECT_EQ(DbErrorOf([&] { connection.Open(); }), "no server");
  EXPECT_FALSE(connection.Connected());
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect"}));
  log.clear();
  connection.FailConnect = false;
  connection.Open();
  auto runners = MakeRunners(1);
  connection.RegisterClient(runners.get());
  // Registering the same dataset again has no effect; the count stays at one.
  connection.RegisterClient(runners.get());
  EXPECT_EQ(connection.DataSetCount(), 1);
  connection.Close();
  EXPECT_FALSE(runners->Active());
  EXPECT_EQ(log, (std::vector<std::string>{"BeforeConnect", "DoConnect", "AfterConnect", "BeforeDisconnect",
                                           "DoDisconnect", "AfterDisconnect"}));
  runners.reset();  // a freed dataset leaves the list
  EXPECT_EQ(connection.DataSetCount(), 0);
}

}  // namespace defs_and_components_test
