// Full-text word lists and their defaults, the text filters, triggers with
// InsideEngine, the bounded error-hook retry, and the custom functions as
// the engine manager fetches them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/rtl/Exceptions.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/sessions/EngineHooks.h"
#include "tablestore/sessions/SessionManager.h"

namespace engine_hooks_test {

namespace {

using TEntries = std::vector<std::pair<std::string, std::uint32_t>>;

// Pairs each word with its value in list order, so the expected lists in the tests also check the
// sorting.
TEntries Entries(const TVersoLocaleStringList& List) {
  TEntries entries;
  for (int i = 0; i < List.Count(); ++i) entries.emplace_back(List.Get(i), WordListValue(List, i));
  return entries;
}

TEntries Split(TVersoEngineHooks& Hooks, const std::string& Text, bool Occurrences,
               bool PartialWords) {
  TVersoLocaleStringList list;
  // An entry left over from earlier use must not appear in the result, so every test that splits
  // text also checks that BuildWordList empties the list first.
  list.AddObject("stale", nullptr);
  Hooks.BuildWordList("T", "F", reinterpret_cast<const std::uint8_t*>(Text.data()),
                      static_cast<std::int32_t>(Text.size()), list,
                      TVersoEngineHooks::GetDefaultTextIndexSpaceChars(),
                      TVersoEngineHooks::GetDefaultTextIndexIncludeChars(), Occurrences,
                      PartialWords);
  return Entries(list);
}

TEST(TsEngineHooks, WordListsWithTheDefaultCharacterSets) {
  const std::string seventy(70, 'w');
  // With Occurrences the value of a word is its count, otherwise it is an offset counted from 0.
  // In "abc* d" the d is at offset 5, and the star is kept only with PartialWords. Words that
  // differ only in case are merged under the first spelling: "run, Run; RUN!" gives run with 3. A
  // word of 70 characters is cut to 60.
  const struct {
    std::string Text;
    bool Occurrences;
    bool PartialWords;
    TEntries Expected;
  } cases[] = {
      // The hyphen separates; the apostrophe is dropped inside the word.
      {"Jean-Luc don't", true, false, {{"don" "t", 1}, {"Jean", 1}, {"Luc", 1}}},
      {seventy, true, false, {{std::string(60, 'w'), 1}}},
      {"abc* d", false, true, {{"abc*", 0}, {"d", 5}}},
      {"abc* d", false, false, {{"abc", 0}, {"d", 5}}},
      {"run, Run; RUN!", true, false, {{"run", 3}}},
      // The value is the offset of the first occurrence's first character.
      {"  x y  x", false, false, {{"x", 2}, {"y", 4}}},
      {"'quoted' end", false, false, {{"end", 9}, {"quoted", 1}}},
      {"\xC4rger \xFC" "ber", true, false, {{"\xC4rger", 1}, {"\xFC" "ber", 1}}},
      {"", true, false, {}},
      {"... --- ...", true, false, {}},
  };
  TVersoEngineHooks hooks;
  for (const auto& c : cases)
    EXPECT_EQ(Split(hooks, c.Text, c.Occurrences, c.PartialWords), c.Expected) << c.Text;
}

TEST(TsEngineHooks, OccurrenceCountStopsAt65535) {
  std::string text;
  // The text has five words more than the count can show. The value must stay at 65535, where a
  // 16-bit counter that wrapped would end at 4.
  for (int i = 0; i < 65540; ++i) text += "a ";
  TVersoEngineHooks hooks;
  EXPECT_EQ(Split(hooks, text, true, false), (TEntries{{"a", 65535}}));
}

TEST(TsEngineHooks, TokenFilterVetoesWordsAndCannotBreakTheSplit) {
  TVersoEngineHooks hooks;
  std::vector<std::string> seen;
  // The handler sees the words in text order with their table and field, while the resulting list
  // is sorted. That is why boom comes first in the result but last in seen.
  hooks.OnTextIndexTokenFilter = [&seen](const std::string& Table, const std::string& Field,
                                         const std::string& Token, bool& Include) {
    seen.push_back(Table + "." + Field + ":" + Token);
    // Throws before Include is set, right after "skip" was answered with false. The word is still
    // kept, at offset 10, so a failing handler neither stops the split nor loses its word.
    if (Token == "boom") throw Exception("handler failed");
    Include = Token != "skip";
  };
  EXPECT_EQ(Split(hooks, "keep skip boom", false, false), (TEntries{{"boom", 10}, {"keep", 0}}));
  EXPECT_EQ(seen, (std::vector<std::string>{"T.F:keep", "T.F:skip", "T.F:boom"}));
}

TEST(TsEngineHooks, TokenFilterStartsFromThePreviousWordsAnswer) {
  TVersoEngineHooks hooks;
  std::vector<bool> given;
  hooks.OnTextIndexTokenFilter = [&given](const std::string&, const std::string&,
                                          const std::string& Token, bool& Include) {
    // Notes the value as it arrives, before the handler changes it. For "a" it is false and stays
    // so, and the word is left out. "b" also arrives with false but sets true. "c" arrives with
    // that true and is kept without any answer of its own.
    given.push_back(Include);
    if (Token == "b") Include = true;
  };
  EXPECT_EQ(Split(hooks, "a b c", false, false), (TEntries{{"b", 2}, {"c", 4}}));
  EXPECT_EQ(given, (std::vector<bool>{false, false, true}));
}

TEST(TsEngineHooks, DefaultTextIndexParams) {
  TVersoLocaleStringList stopWords;
  TVersoCharSet space{};
  TVersoCharSet include{};
  TVersoEngineHooks::GetDefaultTextIndexParams(stopWords, space, include);
  // An ASSERT, because the line that reads entry 21 needs all 22 entries to be there.
  ASSERT_EQ(stopWords.Count(), 22);
  EXPECT_EQ(stopWords.Get(0), "A");
  EXPECT_EQ(stopWords.Get(21), "WILL");
  int index = 0;
  // The entries checked above are in upper case, so finding "which" shows that the lookup ignores
  // case.
  EXPECT_TRUE(stopWords.Find("which", index));

  std::string spaceMembers;
  // Starts at 33 because the control characters and the blank are checked separately below. They
  // would be unreadable in the expected string.
  for (int c = 33; c < 256; ++c)
    if (CharSetContains(space, static_cast<std::uint8_t>(c))) spaceMembers += static_cast<char>(c);
  EXPECT_EQ(spaceMembers, "*+,-./:;<=>\\`");
  for (int c = 1; c <= 32; ++c) EXPECT_TRUE(CharSetContains(space, static_cast<std::uint8_t>(c)));
  // The zero byte is in neither set: the loop at the end of this test checks the same for the
  // include set.
  EXPECT_FALSE(CharSetContains(space, 0));

  int includeCount = 0;
  for (int c = 0; c < 256; ++c)
    includeCount += CharSetContains(include, static_cast<std::uint8_t>(c));
  // Upper and lower case letters, digits, the underscore and the 127 bytes from 128 to 254. The
  // total guards against extra members, which the samples below could miss. 255 is left out.
  EXPECT_EQ(includeCount, 26 + 26 + 10 + 1 + 127);
  for (int c : {int('A'), int('z'), int('0'), int('9'), int('_'), 128, 254})
    EXPECT_TRUE(CharSetContains(include, static_cast<std::uint8_t>(c))) << c;
  for (int c : {0, 255, int('-'), int(' ')})
    EXPECT_FALSE(CharSetContains(include, static_cast<std::uint8_t>(c))) << c;
}

TEST(TsEngineHooks, TextIndexFilterReplacesTheTextUnlessItFails) {
  TVersoEngineHooks hooks;
  // Without a handler the text comes back unchanged.
  EXPECT_EQ(hooks.TextIndexFilter("T", "F", "as is"), "as is");
  hooks.OnTextIndexFilter = [](const std::string&, const std::string& Field, std::string& Text) {
    if (Field == "bad") {
      // The text is changed before the throw on purpose: the caller must get the original back,
      // not what the handler had done so far.
      Text = "half changed";
      throw Exception("handler failed");
    }
    Text = "<" + Text + ">";
  };
  EXPECT_EQ(hooks.TextIndexFilter("T", "F", "text"), "<text>");
  EXPECT_EQ(hooks.TextIndexFilter("T", "bad", "text"), "text");
}

// --- Triggers -------------------------------------------------------------------------

class TsEngineHooksTriggers : public ::testing::Test {
protected:
  TVersoEngineManager Manager;
  // Members are initialised in the order of their declaration, so Manager must stay above Session,
  // whose initialiser uses it.
  TVersoSessionManager* Session = StartSession(Manager);
  TVersoEngineHooks Hooks;
};

TEST_F(TsEngineHooksTriggers, HandlersRunInsideTheEngine) {
  std::vector<std::string> calls;
  // Reads the flag at the moment a handler calls it, so each entry in calls records the state
  // during that handler, not before or after it.
  auto inside = [this] { return Session->InsideEngine() ? "in" : "out"; };
  Hooks.OnTrigger = [&](std::uint8_t Type, TVersoSessionManager*, TVersoDatabaseManager*,
                        TVersoCursor*, std::int32_t Record, std::uint8_t* Buffer,
                        const std::uint8_t*) {
    Buffer[0] = 'X';  // a before trigger may change the record
    calls.push_back("trigger " + std::to_string(Type) + " " + std::to_string(Record) + " " +
                    inside());
  };
  Hooks.OnRecordLockTrigger = [&](std::uint8_t Type, TVersoSessionManager*,
                                  TVersoDatabaseManager*, TVersoCursor*, std::int32_t Record) {
    calls.push_back("lock " + std::to_string(Type) + " " + std::to_string(Record) + " " + inside());
  };
  Hooks.OnTransactionTrigger = [&](std::uint8_t Type, TVersoSessionManager*,
                                   TVersoDatabaseManager*, const std::vector<std::string>* Tables) {
    // The table list may be null, as in the commit below, and then counts as 0 tables.
    calls.push_back("trans " + std::to_string(Type) + " " +
                    std::to_string(Tables ? Tables->size() : 0) + " " + inside());
  };
  Hooks.OnSQLTrigger = [&](TVersoSessionManager*, TVersoDatabaseManager*, std::uint8_t,
                           const std::string& SQL, double, std::int32_t Rows) {
    calls.push_back(SQL + " " + std::to_string(Rows) + " " + inside());
  };
  std::uint8_t record[4] = {};
  const std::vector<std::string> tables{"Punches", "Runners"};
  Hooks.Trigger(VersoBeforeInsertTrigger, Session, nullptr, nullptr, -1, record, nullptr);
  Hooks.RecordLockTrigger(VersoRecordUnlocked, Session, nullptr, nullptr, 12);
  Hooks.TransactionTrigger(VersoTransactionStarted, Session, nullptr, &tables);
  Hooks.TransactionTrigger(VersoTransactionCommitted, Session, nullptr, nullptr);
  Hooks.SQLTrigger(Session, nullptr, 1, "DELETE", 0.5, 3);
  // The strings contain the trigger types as numbers, so the test also pins the values of the
  // constants: before insert and transaction started are 0, record unlocked and transaction
  // committed are 1.
  EXPECT_EQ(calls, (std::vector<std::string>{"trigger 0 -1 in", "lock 1 12 in", "trans 0 2 in",
                                             "trans 1 0 in", "DELETE 3 in"}));
  EXPECT_EQ(record[0], 'X');
  // The flag is set only while a handler runs and is back to false after the last hook.
  EXPECT_FALSE(Session->InsideEngine());
}

TEST_F(TsEngineHooksTriggers, NestedTriggerLeavesTheOuterOneInside) {
  std::vector<bool> seen;
  Hooks.OnTrigger = [&](std::uint8_t Type, TVersoSessionManager* S, TVersoDatabaseManager*,
                        TVersoCursor*, std::int32_t, std::uint8_t*, const std::uint8_t*) {
    // The update trigger fires a second trigger from inside its own handler. The type check ends
    // the recursion, because the nested call has a different type.
    if (Type == VersoBeforeUpdateTrigger)
      Hooks.Trigger(VersoAfterUpdateTrigger, S, nullptr, nullptr, 1, nullptr, nullptr);
    // The nested call adds its entry first and the outer one adds its own after the nested trigger
    // has returned. The second true therefore shows that the inner trigger put back the earlier
    // value and did not simply clear the flag.
    seen.push_back(S->InsideEngine());
  };
  Hooks.Trigger(VersoBeforeUpdateTrigger, Session, nullptr, nullptr, 1, nullptr, nullptr);
  EXPECT_EQ(seen, (std::vector<bool>{true, true}));
  EXPECT_FALSE(Session->InsideEngine());
}

TEST_F(TsEngineHooksTriggers, HandlerExceptionsPassOnAndInsideEngineIsRestored) {
  Hooks.OnTrigger = [](std::uint8_t, TVersoSessionManager*, TVersoDatabaseManager*,
                       TVersoCursor*, std::int32_t, std::uint8_t*, const std::uint8_t*) {
    // Unlike the text filters, whose failures are swallowed, a trigger may refuse the operation by
    // raising, so its exception has to reach the caller.
    throw Exception("refused by the application");
  };
  EXPECT_THROW(Hooks.Trigger(VersoBeforeDeleteTrigger, Session, nullptr, nullptr, 5, nullptr,
                             nullptr),
               Exception);
  EXPECT_FALSE(Session->InsideEngine());
  // A session already inside the engine stays inside.
  Session->SetInsideEngine(true);
  EXPECT_THROW(Hooks.Trigger(VersoBeforeDeleteTrigger, Session, nullptr, nullptr, 5, nullptr,
                             nullptr),
               Exception);
  // Shows that the value from before the call is put back even when the handler throws. A trigger
  // that always ended by setting false would pass the first half of this test and fail here.
  EXPECT_TRUE(Session->InsideEngine());
}

TEST_F(TsEngineHooksTriggers, UnassignedHooksDoNothing) {
  // Set to something other than VersoErrorFail, so that the check below notices if Error changes
  // the answer although no handler is assigned.
  std::uint8_t response = VersoErrorRetry;
  // The session is null here, which an unassigned trigger must accept.
  Hooks.Trigger(VersoAfterInsertTrigger, nullptr, nullptr, nullptr, 1, nullptr, nullptr);
  Hooks.Error(VersoInsertError, Session, nullptr, nullptr, 1, nullptr, Exception("x"), response);
  EXPECT_EQ(response, VersoErrorRetry);
}

// --- The error hook around a record change ------------------------------------------------

struct TRetryCase {
  const char* Name;
  bool HookAssigned;
  std::uint8_t Response;
  int FailingRuns;      // the operation fails this many times, then succeeds
  bool ExpectResult;    // when nothing is raised
  bool ExpectRaised;
  // Counts the first run as well as the retries.
  int ExpectRuns;
};

TEST_F(TsEngineHooksTriggers, ErrorHookDecidesAndItsRetriesAreBounded) {
  // Five retries after the first run allow six runs. With five failures the sixth run succeeds.
  // With 1000 failures the sixth fails as well, and its error is raised instead of asking for
  // ever.
  Hooks.ErrorRetryLimit = 5;
  // An abort ends quietly, with result false and nothing raised, while a fail passes the error on.
  // An answer outside the known values, here 7, is treated as a fail.
  const TRetryCase cases[] = {
      {"no hook", false, 0, 1, false, true, 1},
      {"fail", true, VersoErrorFail, 1, false, true, 1},
      {"abort", true, VersoErrorAbort, 1, false, false, 1},
      {"retry until it works", true, VersoErrorRetry, 2, true, false, 3},
      {"retry as often as allowed", true, VersoErrorRetry, 5, true, false, 6},
      {"retry for ever", true, VersoErrorRetry, 1000, false, true, 6},
      {"unknown answer", true, 7, 1, false, true, 1},
      {"no failure", true, VersoErrorRetry, 0, true, false, 1},
  };
  for (const TRetryCase& c : cases) {
    int runs = 0;
    std::vector<bool> inside;
    // The hooks object is shared by all rows, and the handler refers to variables of one pass of
    // the loop. Clearing it keeps the row without a hook from calling a handler left by an earlier
    // row.
    Hooks.OnError = nullptr;
    if (c.HookAssigned)
      Hooks.OnError = [&](std::uint8_t Type, TVersoSessionManager* S, TVersoDatabaseManager*,
                          TVersoCursor*, std::int32_t Record, std::uint8_t*,
                          const std::exception& E, std::uint8_t& Response) {
        EXPECT_EQ(Type, VersoUpdateError);
        EXPECT_EQ(Record, 42);
        // The cast to a reference throws std::bad_cast if the hook is given anything but the
        // engine error, so the original type has to be preserved.
        EXPECT_EQ(dynamic_cast<const EVersoEngineError&>(E).ErrorCode(), VERSO_RECLOCKFAILED);
        // The answer is back at the default on every call, also after a retry, so a handler that
        // sets nothing gets a failure and not its previous answer.
        EXPECT_EQ(Response, VersoErrorFail);
        inside.push_back(S->InsideEngine());
        Response = c.Response;
      };
    bool result = false;
    bool raised = false;
    try {
      result = Hooks.RunWithErrorHook(VersoUpdateError, Session, nullptr, nullptr, 42, nullptr,
                                      [&] {
                                        // The old value is compared and every run is counted, also
                                        // the one that succeeds. With FailingRuns 2 the values 0
                                        // and 1 raise, 2 goes through, and runs ends at 3.
                                        if (runs++ < c.FailingRuns)
                                          Manager.RaiseTableError(VERSO_RECLOCKFAILED, "Punches");
                                      });
    } catch (const EVersoEngineError& e) {
      raised = true;
      EXPECT_EQ(e.ErrorCode(), VERSO_RECLOCKFAILED) << c.Name;
    }
    EXPECT_EQ(raised, c.ExpectRaised) << c.Name;
    EXPECT_EQ(result, c.ExpectResult) << c.Name;
    EXPECT_EQ(runs, c.ExpectRuns) << c.Name;
    // The list is empty where no handler ran, so this loop checks nothing in those rows. The flag
    // check after it applies to every row.
    for (bool in : inside) EXPECT_TRUE(in) << c.Name;
    EXPECT_FALSE(Session->InsideEngine()) << c.Name;
  }
}

TEST_F(TsEngineHooksTriggers, ErrorHookThatRaisesReplacesTheFailure) {
  Hooks.OnError = [](std::uint8_t, TVersoSessionManager*, TVersoDatabaseManager*, TVersoCursor*,
                     std::int32_t, std::uint8_t*, const std::exception&, std::uint8_t&) {
    // The handler's own exception takes the place of the one that led to the call. The expectation
    // names EAbort, so a plain Exception with the original failure would not satisfy it.
    throw EAbort();
  };
  EXPECT_THROW(Hooks.RunWithErrorHook(VersoDeleteError, Session, nullptr, nullptr, 1, nullptr,
                                      [] { throw Exception("write failed"); }),
               EAbort);
}

// --- Custom functions as the engine manager fetches them ----------------------------------------

TEST(TsEngineHooksCustomFunctions, InitializeAsksOnceAndKeepsAtMost1023) {
  TVersoEngineManager manager;
  int asked = 0;
  // The limit is passed to the handler, but this one ignores it and adds 1030 definitions, so the
  // manager has to enforce the limit itself.
  manager.OnGetCustomFunctions = [&asked](std::vector<TVersoFunctionDefinition>& Definitions,
                                          std::size_t MaxCount) {
    ++asked;
    EXPECT_EQ(MaxCount, 1023u);
    for (int i = 1; i <= 1030; ++i) {
      TVersoFunctionDefinition definition;
      definition.FunctionName = "FN" + std::to_string(i);
      definition.ResultType = 1;
      Definitions.push_back(definition);
    }
  };
  manager.Initialize("verso.lck");
  EXPECT_EQ(asked, 1);
  // An ASSERT, because the pointer for position 1023 is dereferenced below without a null check.
  ASSERT_EQ(manager.FunctionDefinitionCount(), 1023u);
  // Positions run from 1 to the count, so 0 and 1024 both give null. FN1023 in the last place
  // shows that the first 1023 definitions were kept and the remaining seven dropped.
  EXPECT_EQ(manager.GetFunctionDefinitionByPos(0), nullptr);
  EXPECT_EQ(manager.GetFunctionDefinitionByPos(1023)->FunctionName, "FN1023");
  EXPECT_EQ(manager.GetFunctionDefinitionByPos(1024), nullptr);
  // The lookup by name ignores case and returns the same object as the lookup by position, not a
  // copy.
  EXPECT_EQ(manager.GetFunctionDefinitionByName("fn7"), manager.GetFunctionDefinitionByPos(7));

  // Starts with a value, so that the empty result below proves that CustomFunction cleared it and
  // did not just leave it alone.
  std::optional<std::vector<std::uint8_t>> result = std::vector<std::uint8_t>{1};
  manager.CustomFunction("FN7", 0, nullptr, nullptr, 1, 0, result);
  EXPECT_FALSE(result.has_value());  // no handler: NULL

  // Reset also drops the fetched definitions, so the count goes back to 0.
  manager.Reset();
  EXPECT_EQ(manager.FunctionDefinitionCount(), 0u);
}

}  // namespace

}  // namespace engine_hooks_test
