// States, errors of wrong states, navigation over the ends, open failures.
#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "platform/db/DBError.h"
#include "platform/db/FieldDefs.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"
#include "tests/support/LogWatch.h"

namespace data_set_state_test {

// Walks one dataset through browse, edit, insert and inactive. Insert and Append share the state
// dsInsert; they differ only in where the record goes.
TEST(DataSetState, TransitionsThroughTheEditingCycle) {
  auto d = MakeRunners(2);
  EXPECT_EQ(d->State(), dsBrowse);
  d->Edit();
  EXPECT_EQ(d->State(), dsEdit);
  d->Cancel();
  EXPECT_EQ(d->State(), dsBrowse);
  d->Insert();
  EXPECT_EQ(d->State(), dsInsert);
  d->Cancel();
  d->Append();
  EXPECT_EQ(d->State(), dsInsert);
  // Id is a required column, so the Post needs it to get back to dsBrowse.
  d->FieldByName("Id")->SetAsInteger(9);
  d->Post();
  EXPECT_EQ(d->State(), dsBrowse);
  d->Close();
  EXPECT_EQ(d->State(), dsInactive);
  EXPECT_FALSE(d->Active());
}

// Each action meets a dataset in a state that forbids it, and both the message and the class of
// the error are checked. Only writes to the read-only dataset raise EReadOnlyDataSet.
TEST(DataSetState, WrongStateErrors) {
  auto d = MakeRunners(1);
  auto empty = MakeRunners(0);
  auto closed = MakeRunners(1);
  closed->Close();
  auto readOnly = MakeRunners(1);
  // Set after MakeRunners has filled the dataset, since appending to a read-only one raises.
  readOnly->ReadOnly = true;
  // These two constants only make the last column of the table readable.
  constexpr bool other = false;
  constexpr bool readOnlyError = true;
  struct {
    const char* name;
    std::function<void()> action;
    // Accented letters are written as single-byte hex escapes. A literal is split where the next
    // letter is itself a hex digit, as in "ge\xF6" "ffneter"; unsplit, the escape would swallow
    // both letters f.
    std::string message;
    // Callers choose the box by the error's class, never by its text.
    bool readOnlyClass;
  } cases[] = {
      {"next on closed", [&] { closed->Next(); }, "Operation bei geschlossener Datenmenge nicht ausf\xFChrbar", other},
      {"edit on closed", [&] { closed->Edit(); }, "Operation bei geschlossener Datenmenge nicht ausf\xFChrbar", other},
      {"delete on closed", [&] { closed->Delete(); }, "Operation bei geschlossener Datenmenge nicht ausf\xFChrbar",
       other},
      {"post in browse", [&] { d->Post(); }, "Datenmenge befindet sich nicht im Editier- oder Einf\xFCgemodus", other},
      {"field write in browse", [&] { d->FieldByName("Name")->SetAsString("x"); },
       "Datenmenge befindet sich nicht im Editier- oder Einf\xFCgemodus", other},
      {"delete on empty", [&] { empty->Delete(); }, "Operation bei leerer Datenmenge nicht ausf\xFChrbar", other},
      {"edit read-only", [&] { readOnly->Edit(); }, "Schreibgesch\xFCtzte Datenmenge kann nicht ge\xE4ndert werden",
       readOnlyError},
      {"append read-only", [&] { readOnly->Append(); },
       "Schreibgesch\xFCtzte Datenmenge kann nicht ge\xE4ndert werden", readOnlyError},
      {"delete read-only", [&] { readOnly->Delete(); },
       "Schreibgesch\xFCtzte Datenmenge kann nicht ge\xE4ndert werden", readOnlyError},
      {"unknown field", [&] { d->FieldByName("Nope"); }, "Das Feld 'Nope' wurde nicht gefunden", other},
      {"field attached to an open dataset", [&] { (new TIntegerField(d.get()))->SetDataSet(d.get()); },
       "Operation bei ge\xF6" "ffneter Datenmenge nicht ausf\xFChrbar", other},
  };
  // Each action runs twice, once for its text and once for its class, so it must fail the same way
  // both times and must not change the state it depends on.
  for (auto& c : cases) {
    EXPECT_EQ(DbErrorOf(c.action), c.message) << c.name;
    try {
      // DbErrorOf hands back only the text, so the error is raised again to look at its type.
      // Should nothing be thrown here, the comparison above has already failed with "no error".
      c.action();
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(dynamic_cast<const EReadOnlyDataSet*>(&e) != nullptr, c.readOnlyClass) << c.name;
    }
  }
}

// A dataset with a name puts it and a colon before the message; the unnamed ones in the other
// tests give the bare text.
TEST(DataSetState, ErrorsCarryTheDataSetName) {
  auto d = MakeRunners(0);
  d->SetName("Runners");
  d->Close();
  EXPECT_EQ(DbErrorOf([&] { d->First(); }), "Runners: Operation bei geschlossener Datenmenge nicht ausf\xFChrbar");
}

// Required fields are checked at Post and read-only fields at the write itself.
TEST(DataSetState, RequiredAndReadOnlyFields) {
  auto d = MakeRunners(1);
  d->Append();
  d->FieldByName("Name")->SetAsString("Nobody");
  // Only Name has been filled, and Id is the column that MakeRunners marks as required.
  EXPECT_EQ(DbErrorOf([&] { d->Post(); }), "Feld 'Id' muss einen Wert haben");
  EXPECT_EQ(d->State(), dsInsert);  // a failed post keeps the values
  // The message names the field by its display label once that is set, so the same failure now
  // speaks of 'Nummer'.
  d->FieldByName("Id")->SetDisplayLabel("Nummer");
  EXPECT_EQ(DbErrorOf([&] { d->Post(); }), "Feld 'Nummer' muss einen Wert haben");
  d->FieldByName("Id")->SetAsInteger(5);
  d->Post();
  // The record from MakeRunners plus the one that was posted at the third attempt.
  EXPECT_EQ(d->RecordCount(), 2);

  // This locks a single field, not the dataset: Edit still succeeds and only the write to Club is
  // refused.
  d->FieldByName("Club")->SetReadOnly(true);
  d->Edit();
  EXPECT_EQ(DbErrorOf([&] { d->FieldByName("Club")->SetAsString("X"); }), "Feld 'Club' kann nicht ge\xE4ndert werden");
  d->Cancel();
}

// Errors that come from wiring fields wrongly rather than from the state of the dataset.
TEST(DataSetState, FieldMisuseErrors) {
  auto closed = MakeRunners(1);
  closed->Close();
  // Belongs to no dataset at all, and has a name only so that the message can quote it.
  TIntegerField loose(nullptr);
  loose.SetFieldName("Loose");
  // A closed dataset keeps only the fields attached to it by hand.
  auto* first = new TIntegerField(closed.get());
  first->SetFieldName("Dup");
  first->SetDataSet(closed.get());
  // Named like the first field but not attached yet; the clash arises in the first case, when
  // SetDataSet is called.
  auto* second = new TIntegerField(closed.get());
  second->SetFieldName("Dup");
  struct {
    const char* name;
    std::function<void()> action;
    std::string message;
  } cases[] = {
      {"duplicate field name", [&] { second->SetDataSet(closed.get()); }, "Doppelter Feldname 'Dup'"},
      {"negative size", [&] { loose.SetSize(-1); }, "Ung\xFCltige Feldgr\xF6\xDF" "e"},
      {"read without dataset", [&] { loose.AsInteger(); }, "Feld 'Loose' hat keine Datenmenge"},
      {"lookup into its own dataset", [&] { first->SetLookupDataSet(closed.get()); },
       "Zirkul\xE4re Datenverbindungen sind nicht erlaubt"},
      {"field index", [&] { closed->Fields()[99]; }, "Feldindex au\xDF" "erhalb des g\xFCltigen Bereichs"},
  };
  for (auto& c : cases) EXPECT_EQ(DbErrorOf(c.action), c.message) << c.name;
}

// Bof and Eof are both true on an empty dataset and stay so after any move tried here. With one
// record they tell which end was last run into.
TEST(DataSetState, BofEofOnEmptyAndOneRow) {
  auto empty = MakeRunners(0);
  EXPECT_TRUE(empty->Bof());
  EXPECT_TRUE(empty->Eof());
  EXPECT_TRUE(empty->IsEmpty());
  empty->Next();
  EXPECT_TRUE(empty->Eof());
  empty->Last();
  EXPECT_TRUE(empty->Bof() && empty->Eof());

  auto one = MakeRunners(1);
  EXPECT_TRUE(one->Bof());
  EXPECT_FALSE(one->Eof());
  // Eof turns true only when a move tries to pass the last record, not on reaching it. The cursor
  // stays on Id 1, and Bof is dropped although this is also the first record.
  one->Next();
  EXPECT_TRUE(one->Eof());
  EXPECT_FALSE(one->Bof());
  EXPECT_EQ(one->FieldByName("Id")->AsInteger(), 1);
  one->Prior();
  EXPECT_TRUE(one->Bof());
  EXPECT_EQ(one->FieldByName("Id")->AsInteger(), 1);
}

// The parameter is the buffer count of the dataset. How many records are buffered must not show in
// the results, so the tests expect the same answers for each value.
class DataSetRing : public testing::TestWithParam<int> {};

// MoveBy returns the signed distance really travelled, which is shorter than asked when an end is
// in the way.
TEST_P(DataSetRing, MoveByOverBothEnds) {
  auto d = MakeRunners(6);
  d->SetBufferCount(GetParam());
  d->First();
  EXPECT_EQ(d->MoveBy(3), 3);
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 4);
  // From Id 4 only two of the ten steps are possible, to Id 6; the blocked rest sets Eof.
  EXPECT_EQ(d->MoveBy(10), 2);
  EXPECT_TRUE(d->Eof());
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 6);
  EXPECT_EQ(d->MoveBy(1), 0);
  EXPECT_EQ(d->MoveBy(-2), -2);
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 4);
  // From Id 4 it is three steps back to Id 1, hence -3 and Bof.
  EXPECT_EQ(d->MoveBy(-10), -3);
  EXPECT_TRUE(d->Bof());
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 1);
  d->Last();
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 6);
  EXPECT_EQ(d->RecNo(), 6);
  // Record numbers start at 1: the last of six records has just answered 6.
  d->SetRecNo(2);
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 2);
  EXPECT_EQ(Ids(*d), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// Insert places the new record before the current one, and after a Delete the cursor stands on the
// follower, or on the one before if there is none.
TEST_P(DataSetRing, InsertDeleteAndPostKeepOrder) {
  auto d = MakeRunners(4);
  d->SetBufferCount(GetParam());
  // Two steps on from Id 1, so the cursor is on Id 3.
  d->MoveBy(2);
  d->Insert();  // before Id 3
  d->FieldByName("Id")->SetAsInteger(20);
  d->Post();
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 20);
  EXPECT_EQ(Ids(*d), (std::vector<int>{1, 2, 20, 3, 4}));
  // Ids has walked the cursor to the end, so the record to delete must be found again.
  d->Locate("Id", 3, 0);
  d->Delete();
  // Id 4 moved up into the place of the deleted Id 3.
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 4);
  d->Delete();  // the last record: the cursor falls back to the one before
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 20);
  EXPECT_EQ(Ids(*d), (std::vector<int>{1, 2, 20}));
}

// The counts run from a single buffer to more buffers than either test has records (six and four).
INSTANTIATE_TEST_SUITE_P(BufferCounts, DataSetRing, testing::Values(1, 2, 4, 10));

// Opening is made to fail at three different steps, and each time whatever was acquired before the
// failure must be given back.
TEST(DataSetOpen, AFailedOpenLeavesNothingOpen) {
  for (const char* step : {"open", "alloc", "read"}) {
    auto d = std::make_unique<TMemDataSet>(nullptr, std::vector<TMemColumn>{{"Id", ftInteger}});
    d->Open();
    // The record outlives the Close, which gives the last check an Id 1 to find after the
    // reopening.
    d->AppendRecord({1});
    d->Close();
    // The comparison is between a std::string and a C string, so it goes by content and not by
    // address.
    d->Fault = [step](const std::string& s) {
      if (s == step) throw EDatabaseError(std::string("fault at ") + s);
    };
    EXPECT_EQ(DbErrorOf([&] { d->Open(); }), std::string("fault at ") + step);
    EXPECT_FALSE(d->Active()) << step;
    // These counters are static and shared by all TMemDataSet objects. Zero is the right value
    // only because no other dataset is open here; a second open one in this test would break the
    // check.
    EXPECT_EQ(TMemDataSet::LiveBuffers, 0) << step;
    EXPECT_EQ(TMemDataSet::OpenCursors, 0) << step;
    EXPECT_EQ(d->FieldCount(), 0) << step;  // default fields are gone
    d->Fault = nullptr;
    d->Open();  // and it opens again afterwards
    EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 1);
  }
}

// An error in an event that Open fires after the data is already there still fails the Open, and
// the dataset is closed again instead of being left half usable.
TEST(DataSetOpen, RaisingAfterOpenHandlersCloseAgain) {
  for (int which = 0; which < 2; ++which) {
    auto d = MakeRunners(2);
    // MakeRunners returns an open dataset. It is closed before a handler is attached, so that the
    // handler first runs in the Open under test.
    d->Close();
    const auto raise = [](TDataSet*) { throw EDatabaseError("handler failed"); };
    // Open fires AfterScroll only when there is a record to stand on, so the second round depends
    // on the dataset having rows.
    if (which == 0) d->AfterOpen = raise; else d->AfterScroll = raise;
    EXPECT_EQ(DbErrorOf([&] { d->Open(); }), "handler failed");
    EXPECT_FALSE(d->Active());
    EXPECT_EQ(TMemDataSet::OpenCursors, 0);
    EXPECT_EQ(TMemDataSet::LiveBuffers, 0);
  }
}

// Abort raises EAbort before anything has been acquired, so the cursor count stays at zero.
TEST(DataSetOpen, BeforeOpenFailureOpensNothing) {
  auto d = MakeRunners(1);
  d->Close();
  d->BeforeOpen = [](TDataSet*) { Abort(); };
  EXPECT_THROW(d->Open(), EAbort);
  EXPECT_EQ(TMemDataSet::OpenCursors, 0);
}

// A bookmark belongs to a record, not to a position, and stops being valid only with the deletion
// of its own record.
TEST(DataSetBookmarks, SurviveDeletesOfOtherRecords) {
  auto d = MakeRunners(5);
  d->MoveBy(3);  // Id 4
  // Three steps on from Id 1.
  const TBookmark four = d->GetBookmark();
  d->First();
  d->Next();  // Id 2
  const TBookmark two = d->GetBookmark();
  // Removes Id 2, so Id 4 moves from fourth to third place; a bookmark that stored the position
  // would now lead to Id 5.
  d->Delete();
  d->First();
  d->GotoBookmark(four);
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 4);
  EXPECT_FALSE(d->BookmarkValid(two));
  EXPECT_TRUE(d->BookmarkValid(four));
  EXPECT_EQ(DbErrorOf([&] { d->GotoBookmark(two); }), "Datensatz nicht gefunden");
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 4);  // still where it was
  d->Next();
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 5);
  // The cursor is on Id 5 by now; -1 means that the first bookmark comes earlier in the order.
  EXPECT_EQ(d->CompareBookmarks(four, d->GetBookmark()), -1);
}

// While controls are disabled, the single events of moving, editing and posting are held back; the
// outermost EnableControls sends one deDataSetChange in their place.
TEST(DataSetControls, DisableNestsAndSendsOneChange) {
  std::vector<TDataEvent> events;
  auto d = MakeRunners(3);
  d->AddDataObserver([&](TDataEvent e, std::intptr_t) { events.push_back(e); });
  d->DisableControls();
  d->DisableControls();
  d->Next();
  d->Edit();
  d->FieldByName("Name")->SetAsString("x");
  d->Post();
  // Takes the nesting from two to one, so the controls are still disabled and nothing is sent.
  d->EnableControls();
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(d->ControlsDisabled());
  d->EnableControls();
  EXPECT_EQ(events, std::vector<TDataEvent>{deDataSetChange});
  EXPECT_FALSE(d->ControlsDisabled());
  d->EnableControls();  // one too many changes nothing
  events.clear();
  // Shows that the surplus call has not upset the nesting: a move is reported at once again.
  d->Next();
  EXPECT_FALSE(events.empty());
}

// Observers get the events of Edit and of the field write in a fixed order, and nothing more after
// they are removed.
TEST(DataSetControls, ObserversSeeFieldChangesAndStates) {
  std::vector<TDataEvent> events;
  auto d = MakeRunners(2);
  // The returned number is the handle with which the observer is removed below.
  const int id = d->AddDataObserver([&](TDataEvent e, std::intptr_t) { events.push_back(e); });
  d->Edit();
  d->FieldByName("Name")->SetAsString("x");
  // Covers both calls above together; the write to the field comes last, as deFieldChange.
  EXPECT_EQ(events, (std::vector<TDataEvent>{deCheckBrowseMode, deUpdateState, deRecordChange, deFieldChange}));
  d->RemoveDataObserver(id);
  events.clear();
  d->Cancel();
  EXPECT_TRUE(events.empty());
}

// One field name gives a plain value, a list with semicolons gives an array in the order of the
// names. The blank after the semicolon does not count.
TEST(DataSetValues, FieldValuesWithLists) {
  auto d = MakeRunners(2);
  EXPECT_EQ(d->FieldValues("Name").AsString(), "Runner 1");
  const Variant both = d->FieldValues("Id; Club");
  ASSERT_EQ(both.ArrayCount(), 2);
  EXPECT_EQ(both[0].AsInteger(), 1);
  EXPECT_EQ(both[1].AsString(), "OLG");
  d->Edit();
  // A Null in the array empties its field.
  d->SetFieldValues("Name;Club", VarArrayOf({"Neu", Null()}));
  EXPECT_EQ(d->FieldByName("Name")->AsString(), "Neu");
  EXPECT_TRUE(d->FieldByName("Club")->IsNull());
  // Two names but one value: asking for the second element raises the index error of the Variant,
  // not a database error.
  EXPECT_THROW(d->SetFieldValues("Name;Club", VarArrayOf({"only one"})), EVariantBadIndexError);
  d->Cancel();
  EXPECT_EQ(DbErrorOf([&] { d->FieldValues("Id;Nope"); }), "Das Feld 'Nope' wurde nicht gefunden");
}

// Without options a key must match in full and in case; loPartialKey accepts the beginning of a
// text, loCaseInsensitive ignores case, and both can be combined.
TEST(DataSetSearch, LocateAndLookupOptions) {
  std::vector<std::string> log;
  auto d = MakeRunners(4);
  LogEvents(*d, log);
  // Gives record 1 a name with mixed case and a blank, for the partial and case-insensitive cases.
  // This also writes to the log, which is cleared before each search.
  d->Edit();
  d->FieldByName("Name")->SetAsString("Huber Anna");
  d->Post();
  struct {
    const char* keys;
    // The expected ids follow from AddRunners: 21.0 is 2 * 10.5, so Id 2, and even ids are in
    // ASKOE, so the pair with 4 matches and the pair with 3 does not. No record has an empty Club,
    // hence no hit for Null.
    Variant values;
    TLocateOptions options;
    int foundId;  // 0: not found
  } cases[] = {
      {"Name", "Huber Anna", 0, 1},
      {"Name", "huber anna", 0, 0},
      {"Name", "huber anna", loCaseInsensitive, 1},
      {"Name", "Hub", 0, 0},
      {"Name", "Hub", loPartialKey, 1},
      {"Name", "hub", loPartialKey | loCaseInsensitive, 1},
      {"Name", "Runner 3", 0, 3},
      {"Club;Id", VarArrayOf({"ASKOE", 4}), 0, 4},
      {"Club;Id", VarArrayOf({"ASKOE", 3}), 0, 0},
      {"Time", 21.0, 0, 2},
      {"Club", Null(), 0, 0},
  };
  for (const auto& c : cases) {
    d->First();
    // Has to follow First, whose own scroll events would otherwise be counted as those of Locate.
    log.clear();
    const bool found = d->Locate(c.keys, c.values, c.options);
    EXPECT_EQ(found, c.foundId != 0) << c.keys << " " << c.values.AsString();
    if (found) {
      EXPECT_EQ(d->FieldByName("Id")->AsInteger(), c.foundId);
      // Holds for a hit on Id 1 as well, where the cursor ends on the record it started from.
      EXPECT_EQ(log, (std::vector<std::string>{"BeforeScroll", "AfterScroll"}));
    } else {
      EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 1);  // stays where it was
      // BeforeScroll is fired before the outcome is known; without a hit there is no AfterScroll
      // to go with it.
      EXPECT_EQ(log, (std::vector<std::string>{"BeforeScroll"}));
    }
  }
  // Puts the cursor on Id 4, away from the ids looked up, so a Lookup that moved it would be
  // noticed.
  d->Last();
  EXPECT_EQ(d->Lookup("Id", 2, "Name").AsString(), "Runner 2");
  const Variant pair = d->Lookup("Id", 3, "Name;Club");
  EXPECT_EQ(pair[1].AsString(), "OLG");
  // A key without a match gives Null and raises nothing.
  EXPECT_TRUE(d->Lookup("Id", 99, "Name").IsNull());
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 4);  // Lookup does not move
  EXPECT_EQ(DbErrorOf([&] { d->Locate("Nope", 1, 0); }), "Das Feld 'Nope' wurde nicht gefunden");
}

// The handler accepts the even ids 2, 4 and 6. The Find methods obey it even while Filtered is
// off; Next, RecordCount and Ids do so only once it is on.
TEST(DataSetSearch, FilterRecordAndFindFirst) {
  auto d = MakeRunners(6);
  d->SetOnFilterRecord([](TDataSet* ds, bool& accept) {
    accept = ds->FieldByName("Club")->AsString() == "ASKOE";
  });
  EXPECT_EQ(d->RecordCount(), 6);  // not filtered yet
  EXPECT_TRUE(d->FindFirst());
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 2);
  EXPECT_TRUE(d->FindNext());
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 4);
  d->Next();  // navigation stays unfiltered
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 5);
  EXPECT_TRUE(d->FindLast());
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 6);
  // No accepted record follows Id 6, so the result is false and the cursor stays.
  EXPECT_FALSE(d->FindNext());
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 6);
  d->SetFiltered(true);
  EXPECT_EQ(d->RecordCount(), 3);
  EXPECT_EQ(Ids(*d), (std::vector<int>{2, 4, 6}));
  // A handler's error has no caller to go to: each one is logged.
  logwatch::ExpectError("handler broke");
  d->SetOnFilterRecord([](TDataSet*, bool&) { throw EDatabaseError("handler broke"); });
  // Filtered is still on, so all six ids can appear only because a record whose handler raises is
  // let through.
  EXPECT_EQ(Ids(*d), (std::vector<int>{1, 2, 3, 4, 5, 6}));  // judged as accepted
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Error, "TDataSet::InternalHandleException"));
}

// Twice is computed by OnCalcFields, and ClubTitle is fetched from a second dataset. Both must
// follow changes to the fields they derive from, even before the Post.
TEST(DataSetFields, CalculatedAndLookupFields) {
  auto clubs = std::make_unique<TMemDataSet>(
      nullptr, std::vector<TMemColumn>{{"Code", ftString, 10}, {"Title", ftString, 30}});
  clubs->Open();
  clubs->AppendRecord({"OLG", "OLG Graz"});
  clubs->AppendRecord({"ASKOE", "ASKOE Wien"});

  TMemDataSet runners(nullptr, {{"Id", ftInteger}, {"Club", ftString, 10}});
  runners.FieldDefs().Update();
  // Makes the fields for Id and Club by hand from the definitions, beside the two derived fields
  // that are attached next.
  for (int i = 0; i < runners.FieldDefs().Count(); ++i) runners.FieldDefs().Items(i)->CreateField(&runners);
  auto* twice = new TIntegerField(&runners);
  twice->SetFieldName("Twice");
  twice->SetFieldKind(fkCalculated);
  twice->SetDataSet(&runners);
  auto* title = new TStringField(&runners);
  title->SetFieldName("ClubTitle");
  title->SetSize(30);
  title->SetFieldKind(fkLookup);
  // Together these settings say: take Club of the runner, find it in Code of the clubs, and show
  // the Title found there. "ASKOE" thus gives "ASKOE Wien".
  title->SetLookupDataSet(clubs.get());
  title->KeyFields = "Club";
  title->LookupKeyFields = "Code";
  title->LookupResultField = "Title";
  title->SetDataSet(&runners);
  runners.OnCalcFields = [](TDataSet* ds) {
    ds->FieldByName("Twice")->SetAsInteger(ds->FieldByName("Id")->AsInteger() * 2);
  };
  runners.Open();
  // Supplies only the two stored columns; 14 is 7 * 2 from the handler.
  runners.AppendRecord({7, "ASKOE"});
  EXPECT_EQ(runners.FieldByName("Twice")->AsInteger(), 14);
  EXPECT_EQ(runners.FieldByName("ClubTitle")->AsString(), "ASKOE Wien");
  runners.Edit();
  runners.FieldByName("Club")->SetAsString("OLG");  // recalculated at once
  EXPECT_EQ(runners.FieldByName("ClubTitle")->AsString(), "OLG Graz");
  runners.FieldByName("Id")->SetAsInteger(8);
  EXPECT_EQ(runners.FieldByName("Twice")->AsInteger(), 16);
  // The edit is not posted yet, so the value from before it, 7, can still be read beside the new
  // 8.
  EXPECT_EQ(runners.FieldByName("Id")->OldValue().AsInteger(), 7);
  runners.Post();
  runners.Close();
  clubs.reset();  // the lookup field forgets the freed dataset
  EXPECT_EQ(title->LookupDataSet(), nullptr);
  // With its dataset gone the lookup field is incomplete, and Open refuses instead of showing an
  // empty column.
  EXPECT_EQ(DbErrorOf([&] { runners.Open(); }), "Lookup-Information f\xFCr Feld 'ClubTitle' ist unvollst\xE4ndig");
  EXPECT_FALSE(runners.Active());
}

// A block read size above zero puts the dataset into dsBlockRead, where Next still moves; zero
// leads back to dsBrowse.
TEST(DataSetState, BlockReadAndStateValues) {
  auto d = MakeRunners(3);
  d->SetBlockReadSize(10);
  EXPECT_EQ(d->State(), dsBlockRead);
  d->Next();
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 2);
  d->SetBlockReadSize(0);
  EXPECT_EQ(d->State(), dsBrowse);
  d->Edit();
  TField* name = d->FieldByName("Name");
  // Within an edit the old and the new value can be read side by side, and Cancel brings the old
  // one back into the field.
  name->SetNewValue("Neu");
  EXPECT_EQ(name->AsString(), "Neu");
  EXPECT_EQ(name->OldValue().AsString(), "Runner 2");
  EXPECT_EQ(name->NewValue().AsString(), "Neu");
  d->Cancel();
  EXPECT_EQ(name->AsString(), "Runner 2");
  d->Close();
  EXPECT_EQ(DbErrorOf([&] { d->SetBlockReadSize(5); }), "Operation bei geschlossener Datenmenge nicht ausf\xFChrbar");
}

// The field made by hand expects a string while the column delivers an integer. Open notices the
// conflict, and must release its cursor and buffers again.
TEST(DataSetState, PersistentFieldOfTheWrongTypeFailsTheOpen) {
  TMemDataSet d(nullptr, {{"Id", ftInteger}});
  auto* id = new TStringField(&d);
  id->SetFieldName("Id");
  id->SetDataSet(&d);
  EXPECT_EQ(DbErrorOf([&] { d.Open(); }), "Typkonflikt bei Feld 'Id', erwartet: String, tats\xE4" "chlich: Integer");
  EXPECT_FALSE(d.Active());
  EXPECT_EQ(TMemDataSet::OpenCursors, 0);
  EXPECT_EQ(TMemDataSet::LiveBuffers, 0);
}

}  // namespace data_set_state_test
