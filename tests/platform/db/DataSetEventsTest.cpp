// The order of the before/after events for each operation.
#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "platform/db/Fields.h"
#include "platform/rtl/Variant.h"

namespace data_set_events_test {

namespace {

using TLog = std::vector<std::string>;

// One row of the table: `prepare` brings a fresh dataset of `rows` records into its starting
// state, and only the events that `action` causes are compared with `expected`.
struct TEventCase {
  const char* name;
  int rows;
  // May be null when the freshly built dataset is already the right starting point, so the loop
  // tests it before calling.
  std::function<void(TMemDataSet&)> prepare;  // runs before logging starts
  std::function<void(TMemDataSet&)> action;
  TLog expected;
};

}  // namespace

// The whole log is compared at once, so a missing, an extra and a misplaced event all fail the
// case. The pairs worth knowing are those where one call implies another: Next first posts a
// modified edit but cancels an unmodified one, and Delete during an insert runs as a Cancel.
TEST(DataSetEvents, OrderPerOperation) {
  const auto setName = [](TMemDataSet& d) { d.FieldByName("Name")->SetAsString("x"); };
  const TEventCase cases[] = {
      {"open", 2, [](TMemDataSet& d) { d.Close(); }, [](TMemDataSet& d) { d.Open(); },
       {"BeforeOpen", "AfterOpen", "AfterScroll"}},
      {"open empty", 0, [](TMemDataSet& d) { d.Close(); }, [](TMemDataSet& d) { d.Open(); },
       {"BeforeOpen", "AfterOpen"}},
      {"close", 2, nullptr, [](TMemDataSet& d) { d.Close(); }, {"BeforeClose", "AfterClose"}},
      {"next", 2, nullptr, [](TMemDataSet& d) { d.Next(); }, {"BeforeScroll", "AfterScroll"}},
      {"next at eof", 1, [](TMemDataSet& d) { d.Last(); d.Next(); }, [](TMemDataSet& d) { d.Next(); },
       {"BeforeScroll"}},
      {"first", 2, nullptr, [](TMemDataSet& d) { d.First(); }, {"BeforeScroll", "AfterScroll"}},
      {"last", 2, nullptr, [](TMemDataSet& d) { d.Last(); }, {"BeforeScroll", "AfterScroll"}},
      {"insert", 2, nullptr, [](TMemDataSet& d) { d.Insert(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"append", 2, nullptr, [](TMemDataSet& d) { d.Append(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"edit", 2, nullptr, [](TMemDataSet& d) { d.Edit(); }, {"BeforeEdit", "AfterEdit"}},
      {"post edit", 2, [&](TMemDataSet& d) { d.Edit(); setName(d); }, [](TMemDataSet& d) { d.Post(); },
       {"BeforePost", "AfterPost"}},
      {"post insert", 2,
       [](TMemDataSet& d) {
         // MakeRunners declares Id as required, so the Post under test would raise without a value
         // here.
         d.Append();
         d.FieldByName("Id")->SetAsInteger(5);
       },
       [](TMemDataSet& d) { d.Post(); }, {"BeforePost", "AfterPost"}},
      {"cancel edit", 2, [](TMemDataSet& d) { d.Edit(); }, [](TMemDataSet& d) { d.Cancel(); },
       {"BeforeCancel", "AfterCancel"}},
      {"cancel insert", 2, [](TMemDataSet& d) { d.Insert(); }, [](TMemDataSet& d) { d.Cancel(); },
       {"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}},
      {"delete", 2, nullptr, [](TMemDataSet& d) { d.Delete(); },
       {"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}},
      {"delete in insert cancels", 2, [](TMemDataSet& d) { d.Insert(); }, [](TMemDataSet& d) { d.Delete(); },
       {"BeforeCancel", "BeforeScroll", "AfterCancel", "AfterScroll"}},
      {"next posts a modified edit", 2, [&](TMemDataSet& d) { d.Edit(); setName(d); },
       [](TMemDataSet& d) { d.Next(); }, {"BeforePost", "AfterPost", "BeforeScroll", "AfterScroll"}},
      {"next cancels an unmodified edit", 2, [](TMemDataSet& d) { d.Edit(); },
       [](TMemDataSet& d) { d.Next(); }, {"BeforeCancel", "AfterCancel", "BeforeScroll", "AfterScroll"}},
      {"edit on empty inserts", 0, nullptr, [](TMemDataSet& d) { d.Edit(); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"refresh", 2, nullptr, [](TMemDataSet& d) { d.Refresh(); }, {"BeforeRefresh", "AfterRefresh"}},
      {"append record", 2, nullptr, [](TMemDataSet& d) { d.AppendRecord({9}); },
       {"BeforeInsert", "BeforeScroll", "OnNewRecord", "AfterInsert", "AfterScroll", "BeforePost",
        "AfterPost"}},
      {"close discards an edit", 2, [](TMemDataSet& d) { d.Edit(); }, [](TMemDataSet& d) { d.Close(); },
       {"BeforeClose", "AfterClose"}},
  };
  for (const TEventCase& c : cases) {
    // Each case builds its own dataset, so state and handlers of one case cannot reach the next.
    auto d = MakeRunners(c.rows);
    if (c.prepare) c.prepare(*d);
    TLog log;
    // The handlers go in only after `prepare`; attached earlier, the Edit or Append of the
    // preparation would put its own events ahead of the expected ones.
    LogEvents(*d, log);
    c.action(*d);
    EXPECT_EQ(log, c.expected) << c.name;
  }
}

// A fault injected into a step reaches the error handler, and the action it sets decides what
// follows: daRetry runs the step again, daAbort ends the call with EAbort, and without a handler
// the original error goes to the caller.
TEST(DataSetEvents, ErrorHandlersRetryOrAbort) {
  auto d = MakeRunners(2);
  int failures = 1;
  // With `failures` at 1, the first post step tests 1 > 0 and throws, leaving 0; the retry tests 0
  // > 0 and passes. The step name is tested first, so other steps do not use up the count.
  d->Fault = [&](const std::string& step) {
    if (step == "post" && failures-- > 0) throw EDatabaseError("disk full");
  };
  d->OnPostError = [](TDataSet*, const EDatabaseError& e, TDataAction& action) {
    EXPECT_EQ(e.Message(), "disk full");
    action = daRetry;
  };
  d->Edit();
  d->FieldByName("Name")->SetAsString("retried");
  // Returns normally although its first attempt failed, because the handler asked for a retry.
  d->Post();
  EXPECT_EQ(d->FieldByName("Name")->AsString(), "retried");

  // Unlike the fault before, this one throws on each delete step, so a retry could not get past
  // it.
  d->Fault = [](const std::string& step) {
    if (step == "delete") throw EDatabaseError("locked");
  };
  d->OnDeleteError = [](TDataSet*, const EDatabaseError&, TDataAction& action) { action = daAbort; };
  EXPECT_THROW(d->Delete(), EAbort);
  // Without the handler nothing turns the error into an abort, and its own text "locked" arrives.
  d->OnDeleteError = nullptr;
  EXPECT_EQ(DbErrorOf([&] { d->Delete(); }), "locked");
  // Neither of the two failed deletes took a record away.
  EXPECT_EQ(d->RecordCount(), 2);
}

// An error raised in OnNewRecord undoes the insert that was under way: the dataset is back in
// dsBrowse and on the record it came from.
TEST(DataSetEvents, NewRecordFailureReturnsToBrowse) {
  auto d = MakeRunners(2);
  // Leaves the first record, so that the check for Id 2 can tell a restored position from a jump
  // back to the start.
  d->Next();
  d->OnNewRecord = [](TDataSet*) { throw EDatabaseError("no defaults"); };
  EXPECT_EQ(DbErrorOf([&] { d->Append(); }), "no defaults");
  EXPECT_EQ(d->State(), dsBrowse);
  EXPECT_EQ(d->FieldByName("Id")->AsInteger(), 2);
}

// OnValidate runs before OnChange and can refuse the value by raising; then OnChange stays silent
// and the field keeps what it had.
TEST(DataSetEvents, ValidateAndChange) {
  auto d = MakeRunners(1);
  TField* name = d->FieldByName("Name");
  std::vector<std::string> seen;
  name->OnValidate = [&](TField* f) {
    // Inside the handler the field already reads as the new value, which is how "bad" can be
    // judged before it is accepted.
    seen.push_back("validate " + f->AsString());
    if (f->AsString() == "bad") throw EDatabaseError("rejected");
  };
  name->OnChange = [&](TField* f) { seen.push_back("change " + f->AsString()); };
  d->Edit();
  name->SetAsString("good");
  EXPECT_EQ(DbErrorOf([&] { name->SetAsString("bad"); }), "rejected");
  EXPECT_EQ(name->AsString(), "good");
  // The list ends with "validate bad": no "change bad" follows the refusal.
  EXPECT_EQ(seen, (std::vector<std::string>{"validate good", "change good", "validate bad"}));
}

}  // namespace data_set_events_test
