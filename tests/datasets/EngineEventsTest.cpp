// The engine component's hooked events (cipher, compression, full-text
// filters), its full-text splitter and default parameters, its locale list
// and its fixed text forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/VersoStringList.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "tablestore/base/LocaleStrings.h"
#include "tablestore/core/EngineManager.h"
#include "tablestore/core/TableCipher.h"
#include "tablestore/expr/EngineError.h"
#include "tablestore/sessions/EngineHooks.h"

namespace engine_events_test {

namespace {

using EngineEvents = enginetest::EngineLayerTest;
using enginetest::EngineCode;
using enginetest::ErrorText;

// One hooked event: assigning a handler that notes its Sender, running the
// core's entry point, and whether the core's hook is installed.
struct HookCase {
  const char* Name;
  // Receives the engine and a callback; the installed handler passes its Sender to that callback.
  std::function<void(TVersoEngine&, std::function<void(TVersoEngine*)>)> Assign;
  std::function<void(TVersoEngine&)> Clear;
  std::function<void(TVersoEngineManager&)> Run;
  // Tells whether the core's own hook holds a function, which is separate from the component's
  // event.
  std::function<bool(TVersoEngineManager&)> Installed;
};

// Builds one row per event, all with the same four steps, so a single loop can test them. The
// buffers are static because the lambdas use them without capturing them and run after this
// function has returned.
std::vector<HookCase> HookCases() {
  static std::uint8_t block[8] = {};
  static std::vector<std::uint8_t> out;
  return {
      {"crypto init",
       [](TVersoEngine& e, auto Note) {
         // Note is captured by value, since the handler outlives the Assign call. The context and
         // its size are output parameters, so the handler sets both to an empty result.
         e.SetOnCryptoInit([Note](TVersoEngine* s, const void*, std::int32_t, void*& d, std::int32_t& n) {
           Note(s);
           d = nullptr;
           n = 0;
         });
       },
       [](TVersoEngine& e) { e.SetOnCryptoInit(nullptr); },
       [](TVersoEngineManager& c) {
         void* data = nullptr;
         std::int32_t size = 0;
         c.CryptoInit("k", 1, data, size);
         // Whatever context comes back belongs to the caller; std::free accepts the null that the
         // handler above supplies.
         std::free(data);
       },
       [](TVersoEngineManager& c) { return bool(c.OnCryptoInit); }},
      {"encrypt block",
       [](TVersoEngine& e, auto Note) {
         e.SetOnEncryptBlock([Note](TVersoEngine* s, void*, std::uint8_t*) { Note(s); });
       },
       [](TVersoEngine& e) { e.SetOnEncryptBlock(nullptr); },
       [](TVersoEngineManager& c) { c.EncryptBlock(nullptr, block); },
       [](TVersoEngineManager& c) { return bool(c.OnEncryptBlock); }},
      {"decrypt block",
       [](TVersoEngine& e, auto Note) {
         e.SetOnDecryptBlock([Note](TVersoEngine* s, void*, std::uint8_t*) { Note(s); });
       },
       [](TVersoEngine& e) { e.SetOnDecryptBlock(nullptr); },
       [](TVersoEngineManager& c) { c.DecryptBlock(nullptr, block); },
       [](TVersoEngineManager& c) { return bool(c.OnDecryptBlock); }},
      {"crypto reset",
       [](TVersoEngine& e, auto Note) {
         e.SetOnCryptoReset([Note](TVersoEngine* s, void*) { Note(s); });
       },
       [](TVersoEngine& e) { e.SetOnCryptoReset(nullptr); },
       [](TVersoEngineManager& c) { c.CryptoReset(nullptr); },
       [](TVersoEngineManager& c) { return bool(c.OnCryptoReset); }},
      {"compress",
       [](TVersoEngine& e, auto Note) {
         // The handler writes no output, because the test only asks whether the call arrives.
         e.SetOnCompress([Note](TVersoEngine* s, const void*, std::int32_t, std::int32_t,
                                std::vector<std::uint8_t>&) { Note(s); });
       },
       [](TVersoEngine& e) { e.SetOnCompress(nullptr); },
       [](TVersoEngineManager& c) { c.Compress("abc", 3, 6, out); },
       [](TVersoEngineManager& c) { return bool(c.OnCompress); }},
      {"decompress",
       [](TVersoEngine& e, auto Note) {
         e.SetOnDecompress([Note](TVersoEngine* s, const void*, std::int32_t,
                                  std::vector<std::uint8_t>&, std::int64_t) { Note(s); });
       },
       [](TVersoEngine& e) { e.SetOnDecompress(nullptr); },
       [](TVersoEngineManager& c) { c.Decompress("abc", 3, out); },
       [](TVersoEngineManager& c) { return bool(c.OnDecompress); }},
  };
}

// For each event the core's hook must be empty before the assignment, set after it and empty again
// once the event is cleared. A hook left set would keep the core calling into a component that has
// no handler.
TEST_F(EngineEvents, AHookedEventIsWiredIntoTheCoreOnlyWhileAssigned) {
  for (const HookCase& c : HookCases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_FALSE(c.Installed(Core()));
    // The handler refers to this local vector, so it has to be cleared before the loop body ends.
    std::vector<TVersoEngine*> senders;
    c.Assign(E(), [&](TVersoEngine* Sender) { senders.push_back(Sender); });
    EXPECT_TRUE(c.Installed(Core()));
    c.Run(Core());
    // Comparing with a vector of one element checks two things: the handler ran exactly once, and
    // it was given the engine.
    EXPECT_EQ(senders, std::vector<TVersoEngine*>{Engine()});
    c.Clear(E());
    EXPECT_FALSE(c.Installed(Core()));
  }
}

TEST_F(EngineEvents, AReplacedBlockCipherChainsThroughTheWholeBuffer) {
  // An XOR "cipher" makes the effect visible: every whole block changes,
  // the tail shorter than a block stays plain.
  E().SetOnEncryptBlock([](TVersoEngine*, void*, std::uint8_t* Block) {
    for (int i = 0; i < VersoCipherBlockSize; ++i) Block[i] ^= 0x5A;
  });
  void* context = nullptr;
  std::int32_t contextSize = 0;
  Core().CryptoInit("key", 3, context, contextSize);
  // 18 characters: the first 16 make up whole blocks, and XY is the tail that must stay plain.
  std::string buffer = "0123456789abcdefXY";
  Core().Encrypt(context, buffer.data(), static_cast<std::int32_t>(buffer.size()));
  // The context is needed until Encrypt is done; after that the caller releases it with std::free.
  std::free(context);
  EXPECT_NE(buffer.substr(0, 16), "0123456789abcdef");
  EXPECT_EQ(buffer.substr(16), "XY");
  std::string back = buffer;
  // XOR with the same byte undoes itself. That this alone restores all 16 characters shows that
  // each block is encrypted on its own, without mixing in the block before it.
  for (int i = 0; i < 16; ++i) back[i] = static_cast<char>(back[i] ^ 0x5A);
  EXPECT_EQ(back, "0123456789abcdefXY");
}

// Handlers may throw any standard exception. The core turns it into an engine error, 15001 for
// compression and 15002 for decompression, so callers need to handle only one kind.
TEST_F(EngineEvents, AFailingCompressionHandlerArrivesAsTheEnginesOwnError) {
  E().SetOnCompress([](TVersoEngine*, const void*, std::int32_t, std::int32_t,
                       std::vector<std::uint8_t>&) { throw std::runtime_error("no space"); });
  E().SetOnDecompress([](TVersoEngine*, const void*, std::int32_t, std::vector<std::uint8_t>&,
                         std::int64_t) { throw std::runtime_error("broken"); });
  std::vector<std::uint8_t> out;
  EXPECT_EQ(EngineCode([&] { Core().Compress("abc", 3, 6, out); }), 15001);
  EXPECT_EQ(EngineCode([&] { Core().Decompress("abc", 3, out); }), 15002);
  // The handler's text is kept in the last error; it is broken here because decompression failed
  // last.
  EXPECT_EQ(Core().LastError().Message, "broken");
}

TEST_F(EngineEvents, ADecompressionHandlerIsHeldToTheBound) {
  E().SetOnDecompress([](TVersoEngine*, const void*, std::int32_t,
                         std::vector<std::uint8_t>& Out, std::int64_t MaxOutBytes) {
    // With the bound of 100 passed below, this returns 101 bytes, one too many.
    Out.assign(static_cast<std::size_t>(MaxOutBytes) + 1, 0);
  });
  std::vector<std::uint8_t> out;
  EXPECT_EQ(EngineCode([&] { Core().Decompress("abc", 3, out, 100); }), 15002);
  // The oversized result must not reach the caller, so the output is empty after the error.
  EXPECT_TRUE(out.empty());
}

// The first filter rewrites a whole text and is tried directly through the process hooks. The
// second decides word by word and is tried through BuildWordList, which needs an active engine.
TEST_F(EngineEvents, TextIndexFiltersChangeTheTextAndDropWords) {
  E().SetOnTextIndexFilter(
      [](TVersoEngine* Sender, const std::string& Table, const std::string& Field, std::string& Text) {
        EXPECT_EQ(Sender, Engine());
        Text = Table + "." + Field + ":" + Text;
      });
  EXPECT_EQ(GetEngineHooks().TextIndexFilter("Laeufer", "Name", "Anna"), "Laeufer.Name:Anna");
  E().SetOnTextIndexTokenFilter([](TVersoEngine*, const std::string&, const std::string&,
                                   const std::string& Token, bool& Include) {
    Include = Token != "secret";
  });
  E().SetActive(true);
  TVersoStringList words;
  E().BuildWordList("T", "F", false, true, "abcdefghijklmnopqrstuvwxyz", " ", words,
                    "one secret two one");
  // Of the four words, secret is dropped by the filter and one occurs twice, which leaves two
  // entries; the value stored with one is 2.
  ASSERT_EQ(words.Count(), 2);
  EXPECT_EQ(words.Get(0), "one");
  EXPECT_EQ(WordListValue(words, 0), 2u);
  EXPECT_EQ(words.Get(1), "two");
}

// The hooks belong to the process and outlast the engine. After the stop both must be empty, and
// the text comes back as text, not as text! with the handler's addition.
TEST(EngineLayerHooks, StoppingTheLayerTakesItsHandlersOutOfTheProcessHooks) {
  StartEngineLayer();
  Engine()->SetOnTextIndexFilter(
      [](TVersoEngine*, const std::string&, const std::string&, std::string& Text) { Text += "!"; });
  Engine()->SetOnTextIndexTokenFilter(
      [](TVersoEngine*, const std::string&, const std::string&, const std::string&, bool&) {});
  StopEngineLayer();
  EXPECT_FALSE(GetEngineHooks().OnTextIndexFilter);
  EXPECT_FALSE(GetEngineHooks().OnTextIndexTokenFilter);
  EXPECT_EQ(GetEngineHooks().TextIndexFilter("T", "F", "text"), "text");
}

// All three operations must fail with the same message before they do any work on their arguments.
TEST_F(EngineEvents, FullTextOperationsNeedAnActiveEngine) {
  TVersoStringList list;
  std::string space, include;
  const std::string inactive = "Cannot perform this operation when the engine is not active";
  EXPECT_EQ(ErrorText([&] { E().GetDefaultTextIndexParams(list, space, include); }), inactive);
  EXPECT_EQ(ErrorText([&] { E().BuildWordList("T", "F", false, false, "a", " ", list, "a"); }),
            inactive);
  TStringList names(false);
  EXPECT_EQ(ErrorText([&] { E().GetLocaleNames(names); }), inactive);
}

TEST_F(EngineEvents, DefaultTextIndexParamsAreTheStopWordsAndCharacterTexts) {
  E().SetActive(true);
  TVersoStringList stopWords;
  // An entry from before the call shows that the list is replaced, not extended: OLD must be gone
  // and exactly 22 words remain.
  stopWords.Add("OLD");
  std::string space, include;
  E().GetDefaultTextIndexParams(stopWords, space, include);
  ASSERT_EQ(stopWords.Count(), 22);
  EXPECT_EQ(stopWords.IndexOf("OLD"), -1);
  EXPECT_NE(stopWords.IndexOf("WHICH"), -1);
  EXPECT_NE(space.find(' '), std::string::npos);
  EXPECT_NE(space.find(','), std::string::npos);
  EXPECT_EQ(space.find('A'), std::string::npos);
  EXPECT_NE(include.find('A'), std::string::npos);
  EXPECT_NE(include.find('_'), std::string::npos);
  EXPECT_EQ(include.find(' '), std::string::npos);
  // The texts read back as the sets they came from.
  EXPECT_EQ(StringToCharSet(space), TVersoEngineHooks::GetDefaultTextIndexSpaceChars());
  EXPECT_EQ(StringToCharSet(include), TVersoEngineHooks::GetDefaultTextIndexIncludeChars());
}

// The id travels with the list entry, so LocaleIDAt takes the same index as the name. The id found
// for German must equal the one that the conversion by name gives. A list that owns its objects is
// refused.
TEST_F(EngineEvents, LocaleNamesCarryTheirIds) {
  E().SetActive(true);
  TStringList names(false);
  E().GetLocaleNames(names);
  ASSERT_GT(names.Count(), 10);
  EXPECT_EQ(names[0], "ANSI Standard");
  EXPECT_EQ(LocaleIDAt(names, 0), 0u);
  const int german = names.IndexOf("German (Germany)");
  // Stops the test when the name is missing, because IndexOf then gives -1, which is no valid
  // index.
  ASSERT_GE(german, 0);
  EXPECT_EQ(LocaleIDAt(names, german), E().ConvertLocaleConstantToID("German (Germany)"));
  TStringList owning(true);
  EXPECT_EQ(ErrorText([&] { E().GetLocaleNames(owning); }),
            "A locale list cannot own its objects");
}

// A TDateTime counts days, with the time as a fraction of a day, so day + evening is the evening
// of that date. The flag on the time forms chooses between 18:30 and 06:30 PM.
TEST(EngineTextForms, ForwardToTheFixedForms) {
  const TDateTime day = EncodeDate(2024, 2, 29);
  const TDateTime evening = EncodeTime(18, 30, 0, 0);
  EXPECT_EQ(TVersoEngine::QuotedSQLStr("it's"), "'it''s'");
  EXPECT_EQ(TVersoEngine::DateToAnsiStr(day), "2024-02-29");
  EXPECT_EQ(TVersoEngine::TimeToAnsiStr(evening, true), "18:30");
  EXPECT_EQ(TVersoEngine::TimeToAnsiStr(evening, false), "06:30 PM");
  EXPECT_EQ(TVersoEngine::DateTimeToAnsiStr(day + evening, true), "2024-02-29 18:30");
  EXPECT_EQ(TVersoEngine::AnsiStrToDate("2024-02-29"), day);
  EXPECT_EQ(TVersoEngine::AnsiStrToTime("18:30"), evening);
  EXPECT_EQ(TVersoEngine::AnsiStrToDateTime("2024-02-29 18:30"), day + evening);
  EXPECT_EQ(TVersoEngine::BooleanToAnsiStr(true), "True");
  EXPECT_TRUE(TVersoEngine::AnsiStrToBoolean("false") == false);
  EXPECT_EQ(TVersoEngine::FloatToAnsiStr(2.5), "2.5");
  EXPECT_EQ(TVersoEngine::AnsiStrToFloat("2.5"), 2.5);
  // Currency values are integers in ten-thousandths, so 15000 stands for 1.5.
  EXPECT_EQ(TVersoEngine::CurrToAnsiStr(15000), "1.5");
  EXPECT_EQ(TVersoEngine::AnsiStrToCurr("1.5"), 15000);
  // A date in another notation is refused with an error rather than reinterpreted.
  EXPECT_EQ(enginetest::ErrorText([] { TVersoEngine::AnsiStrToDate("29.02.2024"); }),
            "'29.02.2024' is not a valid date");
}

// The star makes Anna* match any text that begins with it, regardless of case, so annabell is
// found at index 0.
TEST(VersoStringList, SearchesWithPartialsUnderTheLocale) {
  TVersoStringList list;
  list.Add("Anna*");
  list.Add("Berta");
  int index = 0;
  EXPECT_TRUE(list.FindUsingPartials("annabell", index));
  EXPECT_EQ(index, 0);
  index = 0;
  // Berta and BERTHOLD differ from the fifth letter on, so only a comparison limited to the
  // leading characters can match them. The index moves from 0 to the hit at 1.
  EXPECT_TRUE(list.FindPartial("BERTHOLD", index, 3));
  EXPECT_EQ(index, 1);
  // Runs the search through the base class as well, here with a name that no entry matches.
  const TVersoLocaleStringList& base = list;
  index = 0;
  EXPECT_FALSE(base.FindUsingPartials("Carla", index));
}

}  // namespace

}  // namespace engine_events_test
