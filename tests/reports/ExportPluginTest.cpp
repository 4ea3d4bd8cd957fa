// The export plug-in driver against two stand-in shared objects built with
// the tests: one that records the path it is handed, one that lacks the
// entry point. Whether the driver really let a library go is asked of the
// dynamic loader itself (RTLD_NOLOAD finds only objects still loaded).
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Win1252.h"
#include "reports/ExportPlugin.h"
#include "tests/support/LogWatch.h"
#include "tests/support/TempFolder.h"

namespace export_plugin_test {

namespace {

constexpr const char* kProbe = STELVAR_EXPORT_PLUGIN;
constexpr const char* kNoEntry = STELVAR_EXPORT_PLUGIN_NO_ENTRY;

bool StillLoaded(const char* APath) {
  void* handle = dlopen(APath, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// What the loaded probe recorded, read through a second handle that is
// given back at once.
template <class T>
T ProbeValue(const char* ASymbol) {
  void* handle = dlopen(kProbe, RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return T{};
  auto* function = reinterpret_cast<T (*)()>(dlsym(handle, ASymbol));
  const T value = function != nullptr ? function() : T{};
  dlclose(handle);
  return value;
}

class ExportPlugin : public ::testing::Test {
protected:
  ~ExportPlugin() override { UnloadExportDLL(); }
  TScriptedMessageService Messages;
};

TEST_F(ExportPlugin, LoadedPluginReceivesThePath) {
  ASSERT_TRUE(LoadExportDLL(kProbe));
  EXPECT_TRUE(ExportDLLLoaded());
  EXPECT_EQ(ExportDLLName(), kProbe);
  CallExportDLL("/daten/export/Start M\xFCnchen.csv");
  EXPECT_EQ(std::string(ProbeValue<const char*>("ProbeLastPath")), "/daten/export/Start M\xC3\xBCnchen.csv");
  EXPECT_EQ(ProbeValue<int>("ProbeCalls"), 1);
  EXPECT_TRUE(Messages.Shown.empty());
}

// The plug-in opens the export file by the path it is handed, also in a
// folder whose name is not plain ASCII.
TEST_F(ExportPlugin, PluginOpensAFileInAFolderWithAnUmlaut) {
  TTempFolder folder;
  const std::string osName = folder.File("Z\xC3\xBCrich/Start.csv");
  WriteTestFile(osName, "x");
  ASSERT_TRUE(LoadExportDLL(kProbe));
  CallExportDLL(Utf8ToAnsi(osName));
  EXPECT_EQ(std::string(ProbeValue<const char*>("ProbeLastPath")), osName);
  EXPECT_EQ(ProbeValue<int>("ProbeOpened"), 1);
}

TEST_F(ExportPlugin, LoadingAgainReleasesThePreviousHandle) {
  ASSERT_TRUE(LoadExportDLL(kProbe));
  ASSERT_TRUE(LoadExportDLL(kProbe));
  UnloadExportDLL();
  EXPECT_FALSE(StillLoaded(kProbe)) << "a handle of the first load is still held";
  EXPECT_FALSE(ExportDLLLoaded());
}

TEST_F(ExportPlugin, MissingEntryPointIsNamedAndTheLibraryReleased) {
  EXPECT_FALSE(LoadExportDLL(kNoEntry));
  EXPECT_FALSE(ExportDLLLoaded());
  EXPECT_FALSE(StillLoaded(kNoEntry));
  ASSERT_EQ(Messages.Shown.size(), 1u);
  EXPECT_EQ(Messages.Shown[0].Typ, mdtFehler);
  EXPECT_EQ(Messages.Shown[0].Text,
            std::string(kNoEntry) + "\r\nFehlende Funktionen in dieser DLL:\r\n* ExecuteExportFile");
  CallExportDLL("/tmp/x.csv");  // nothing loaded: nothing happens
}

TEST_F(ExportPlugin, UnloadableFileGivesFalseAndLeavesTheOldPluginReleased) {
  ASSERT_TRUE(LoadExportDLL(kProbe));
  EXPECT_FALSE(LoadExportDLL("/no/such/folder/plugin.so"));
  EXPECT_FALSE(ExportDLLLoaded());
  EXPECT_EQ(ExportDLLName(), "/no/such/folder/plugin.so");
  EXPECT_FALSE(StillLoaded(kProbe));
  EXPECT_TRUE(Messages.Shown.empty()) << "the export dialog marks its field instead";
  CallExportDLL("/tmp/x.csv");
}

// The export is done before the plug-in runs: its failure undoes nothing
// and goes to the log with the file it was given.
TEST_F(ExportPlugin, FailureInsideThePluginIsLoggedAndGoesNoFurther) {
  logwatch::ExpectError("Export-Plugin fehlgeschlagen: /tmp/throw.csv");
  ASSERT_TRUE(LoadExportDLL(kProbe));
  EXPECT_NO_THROW(CallExportDLL("/tmp/throw.csv"));
  EXPECT_TRUE(logwatch::Logged(TLogLevel::Error, "plug-in failed")) << "the plug-in's reason is the cause";
  EXPECT_EQ(ProbeValue<int>("ProbeCalls"), 1);
  EXPECT_TRUE(ExportDLLLoaded());
}

TEST_F(ExportPlugin, NothingLoadedCallsNothing) {
  UnloadExportDLL();
  EXPECT_FALSE(ExportDLLLoaded());
  EXPECT_NO_THROW(CallExportDLL("/tmp/x.csv"));
}

}  // namespace
}  // namespace export_plugin_test
