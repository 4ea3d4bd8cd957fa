// The engine component: settings with their clamps and the refusal of
// changes while active, the custom-function declarations reaching a filter,
// the session list, and the order of start-up and shutdown.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EngineTestSupport.h"
#include "ExprTestSupport.h"
#include "datasets/engine/EngineComponent.h"
#include "datasets/engine/Session.h"
#include "datasets/engine/VersoParams.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"
#include "tablestore/core/EngineManager.h"

namespace engine_component_test {

namespace {

using EngineComponent = enginetest::EngineLayerTest;

using enginetest::ErrorText;

// One setting with its setter and getter. Plain member functions fit where the value is an int32;
// the settings with narrower types go through lambdas that cast.
struct ClampCase {
  const char* Name;
  std::function<void(TVersoEngine&, std::int32_t)> Set;
  std::function<std::int32_t(TVersoEngine&)> Get;
  std::int32_t Given;
  std::int32_t Stored;
};

// Too small values are raised: a size of 100 becomes 8192, a count of 3 becomes 16, while 40000
// stays as given. The threshold of 150 becomes 1, but 0 is kept, and 0 read locks become 100.
TEST_F(EngineComponent, SettingsAreClampedAsTheyAreStored) {
  const ClampCase cases[] = {
      {"data size", &TVersoEngine::SetMaxTableDataBufferSize, &TVersoEngine::MaxTableDataBufferSize, 100, 8192},
      {"data count", &TVersoEngine::SetMaxTableDataBufferCount, &TVersoEngine::MaxTableDataBufferCount, 3, 16},
      {"index size", &TVersoEngine::SetMaxTableIndexBufferSize, &TVersoEngine::MaxTableIndexBufferSize, 40000, 40000},
      {"index count", &TVersoEngine::SetMaxTableIndexBufferCount, &TVersoEngine::MaxTableIndexBufferCount, 1, 8},
      {"blob size", &TVersoEngine::SetMaxTableBlobBufferSize, &TVersoEngine::MaxTableBlobBufferSize, 0, 8192},
      {"blob count", &TVersoEngine::SetMaxTableBlobBufferCount, &TVersoEngine::MaxTableBlobBufferCount, 31, 32},
      {"threshold 150", [](TVersoEngine& e, std::int32_t v) { e.SetTableFilterIndexThreshhold(std::uint8_t(v)); },
       [](TVersoEngine& e) { return std::int32_t(e.TableFilterIndexThreshhold()); }, 150, 1},
      {"threshold 0", [](TVersoEngine& e, std::int32_t v) { e.SetTableFilterIndexThreshhold(std::uint8_t(v)); },
       [](TVersoEngine& e) { return std::int32_t(e.TableFilterIndexThreshhold()); }, 0, 0},
      {"read locks 0", [](TVersoEngine& e, std::int32_t v) { e.SetTableMaxReadLockCount(std::uint16_t(v)); },
       [](TVersoEngine& e) { return std::int32_t(e.TableMaxReadLockCount()); }, 0, 100},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Set(E(), c.Given);
    EXPECT_EQ(c.Get(E()), c.Stored);
  }
  // The core must hold the clamped values, not the given ones. The threshold is 0 here because the
  // case with 0 runs after the one with 150.
  EXPECT_EQ(Core().MaxDataBufferSize, 8192);
  EXPECT_EQ(Core().MaxIndexBufferCount, 8);
  EXPECT_EQ(Core().FilterIndexThreshhold, 0);
}

// DAT gains its dot, while .bk3 already has one and is stored unchanged. An empty extension is
// refused with an error, and the index extension keeps its former value .idx.
TEST_F(EngineComponent, ExtensionsGetTheirDotAndReachTheCore) {
  E().SetTableDataExtension("DAT");
  EXPECT_EQ(E().TableDataExtension(), ".DAT");
  EXPECT_EQ(Core().DataExtension(), ".DAT");
  E().SetTableExtension(teBlobBackup, ".bk3");
  EXPECT_EQ(Core().BlobBackupExtension, ".bk3");
  EXPECT_EQ(ErrorText([&] { E().SetTableIndexExtension(""); }),
            "Invalid table file extension ''");
  EXPECT_EQ(E().TableIndexExtension(), ".idx");
}

TEST_F(EngineComponent, AnActiveEngineRefusesChangesButNotTheCurrentValue) {
  E().SetActive(true);
  ASSERT_TRUE(E().Active());
  E().SetTableDataExtension(".dat");  // the current value: nothing happens
  E().SetFilterRecordCounts(false);   // no check for this one
  EXPECT_FALSE(E().FilterRecordCounts());
  EXPECT_EQ(ErrorText([&] { E().SetLockFileName("other.lck"); }),
            "Cannot perform this operation when the engine is active");
  // The refused change must leave the old name in place.
  EXPECT_EQ(E().LockFileName(), "verso.lck");
  EXPECT_EQ(ErrorText([&] { E().Functions().CreateFunction(ftInteger, "Late"); }),
            "Cannot perform this operation when the engine is active");
  E().SetActive(false);
  EXPECT_FALSE(E().Active());
  // The same call that failed above succeeds once the engine is inactive, and the core receives
  // the new name.
  E().SetLockFileName("other.lck");
  EXPECT_EQ(Core().LockFileName, "other.lck");
}

TEST_F(EngineComponent, LocaleOperationsNeedAnActiveEngine) {
  EXPECT_EQ(ErrorText([&] { E().IsValidLocale(0); }),
            "Cannot perform this operation when the engine is not active");
  E().SetActive(true);
  EXPECT_TRUE(E().IsValidLocale(0));
}

// Each handler notes whether the core is initialized when it runs. The expected S-D- means that
// start-up is announced before the core is initialized and shutdown after it has been taken down,
// so neither handler can count on a running core.
TEST_F(EngineComponent, StartupAndShutdownEventsBracketTheCore) {
  std::string trace;
  E().SetOnStartup([&](TObject*) { trace += Core().Initialized() ? "S+" : "S-"; });
  E().SetOnShutdown([&](TObject*) { trace += Core().Initialized() ? "D+" : "D-"; });
  E().SetActive(true);
  E().SetActive(false);
  EXPECT_EQ(trace, "S-D-");
}

// Functions are declared before SetActive, since an active engine refuses declarations. The filter
// then reaches the handler with the name in upper case, so the handler compares with TWICE
// although Twice was declared.
TEST_F(EngineComponent, ADeclaredFunctionIsCalledByAFilter) {
  TVersoFunction* twice = E().Functions().CreateFunction(ftInteger, "Twice");
  twice->Params().CreateFunctionParam(ftInteger);
  E().Functions().CreateFunction(ftString, "Shout")->Params().CreateFunctionParam(ftString);
  std::string seen;
  E().SetOnCustomFunction([&](TVersoEngine* Sender, const std::string& Name, TVersoParams& Params,
                              Variant& Result) {
    EXPECT_EQ(Sender, Engine());
    seen += Name + "(" + Params.Items(0)->AsString() + ")";
    if (Name == "TWICE") Result = Variant(2 * Params.Items(0)->AsInteger());
    else Result = Variant(std::string(600, 'x'));
  });
  E().SetActive(true);
  exprtest::TestTable table;
  table.SetInt("KatNr", 21);
  // KatNr is 21, so the handler returns 42 and the comparison holds.
  EXPECT_EQ(exprtest::Evaluate("Twice(KatNr) = 42", table), "true");
  EXPECT_EQ(exprtest::Evaluate("Twice(KatNr)", table), "i:42");
  // A text longer than a string value arrives whole, zero-terminated.
  EXPECT_EQ(exprtest::Evaluate("Shout('a')", table), "s:" + std::string(600, 'x'));
  // One entry for each evaluation shows that the handler ran once per call and got its argument
  // already evaluated, 21 rather than KatNr.
  EXPECT_EQ(seen, "TWICE(21)TWICE(21)SHOUT(a)");
}

// CreateFunction accepts a function without a result type; the error comes only from SetActive,
// which must then leave the engine inactive.
TEST_F(EngineComponent, DeclarationErrorsSurfaceWhenTheEngineStarts) {
  E().Functions().CreateFunction(ftUnknown, "NoResult");
  try {
    E().SetActive(true);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "No function result type for function 'NoResult'");
  }
  EXPECT_FALSE(E().Active());
}

// An empty name and default in lower case both lead to the default session. For an unknown name
// FindSession returns null, whereas GetSessionByName throws.
TEST_F(EngineComponent, FindsSessionsByName) {
  EXPECT_EQ(E().FindSession(""), Session());
  EXPECT_EQ(E().FindSession("default"), Session());
  EXPECT_EQ(E().FindSession("Nobody"), nullptr);
  EXPECT_EQ(ErrorText([&] { E().GetSessionByName("Nobody"); }),
            "Session name 'Nobody' is not valid");
  // No session named Second exists yet, so OpenSession has to create it as well as open it.
  TVersoSession* opened = E().OpenSession("Second");
  EXPECT_TRUE(opened->Active());
  EXPECT_TRUE(Session()->Active());  // the default session opens first
  TStringList names(false);
  E().GetSessionNames(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0], "Default");
  EXPECT_EQ(names[1], "Second");
}

// Both components work on one shared instance: 99 set through the second is read through the
// first. Deleting the second must not take the instance away from the first.
TEST_F(EngineComponent, ASecondEngineComponentSharesTheInstance) {
  auto* second = new TVersoEngine(nullptr);
  second->SetMaxTableDataBufferCount(99);
  EXPECT_EQ(E().MaxTableDataBufferCount(), 99);
  TVersoEngineInstance* instance = GetVersoEngineInstance();
  delete second;
  EXPECT_EQ(GetVersoEngineInstance(), instance);
}

// --- Start-up and shutdown ---------------------------------------------------

TEST(EngineLayer, StartsWithAnInactiveDefaultSessionAndStopsWithoutLeftovers) {
  // This test starts and stops the layer itself instead of using the fixture, because it looks at
  // the state right after each of the two.
  StartEngineLayer();
  ASSERT_NE(Session(), nullptr);
  EXPECT_EQ(Session()->SessionName(), "Default");
  EXPECT_FALSE(Session()->Active());
  EXPECT_FALSE(Engine()->Active());
  new TVersoSession(nullptr);  // an extra session, freed by the engine
  Session()->Open();
  // Two session components exist, but only the default one was opened, and the core counts just
  // that one.
  EXPECT_EQ(GetVersoEngineInstance()->EngineManager()->SessionCount(), 1);
  StopEngineLayer();
  EXPECT_EQ(GetVersoEngineInstance(), nullptr);
  EXPECT_EQ(GetEngineInstance(), nullptr);
  EXPECT_EQ(Session(), nullptr);
  EXPECT_EQ(Engine(), nullptr);
}

// Opening a session activates the engine, so an exception from the start-up handler comes out of
// Session()->Open(). Session and engine must both stay inactive, and the layer must still stop in
// the normal way.
TEST(EngineLayer, AFailedActivationLeavesNothingOpenAndShutsDownCleanly) {
  StartEngineLayer();
  Engine()->SetOnStartup([](TObject*) { throw Exception("start-up refused"); });
  EXPECT_THROW(Session()->Open(), Exception);
  EXPECT_FALSE(Session()->Active());
  EXPECT_FALSE(Engine()->Active());
  StopEngineLayer();
  EXPECT_EQ(GetVersoEngineInstance(), nullptr);
  StartEngineLayer();  // and the layer starts again afterwards
  // This would throw again if the handler of the stopped engine had survived into the new one.
  Session()->Open();
  EXPECT_TRUE(Session()->Active());
  StopEngineLayer();
}

// No layer is running here, so the constructor has to throw.
TEST(EngineLayer, ASessionNeedsTheEngine) {
  EXPECT_THROW(TVersoSession(nullptr), EDatabaseError);
}

}  // namespace

}  // namespace engine_component_test
