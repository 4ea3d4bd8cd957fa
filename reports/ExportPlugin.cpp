#include "reports/ExportPlugin.h"

#include <dlfcn.h>

#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/rtl/Win1252.h"
#include "platform/rtl/DiagnosticLog.h"

namespace {

using TExecuteExportFile = void (*)(const char*);

struct TExportPlugin {
  std::string FileName = "ExportSample.DLL";
  void* Handle = nullptr;
  TExecuteExportFile Execute = nullptr;
};

TExportPlugin& Plugin() {
  static TExportPlugin plugin;
  return plugin;
}

void ReportMissingEntryPoint(const std::string& AFileName) {
  ShowFehlerMsg(nullptr, AFileName + "\r\n" + MLText("Fehlende Funktionen in dieser DLL:") + "\r\n" +
                             "* ExecuteExportFile\r\n");
}

}  // namespace

bool LoadExportDLL(const std::string& AFilename) {
  UnloadExportDLL();
  TExportPlugin& plugin = Plugin();
  plugin.FileName = AFilename;
  plugin.Handle = dlopen(AnsiToUtf8(AFilename).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin.Handle == nullptr) return false;
  plugin.Execute = reinterpret_cast<TExecuteExportFile>(dlsym(plugin.Handle, "ExecuteExportFile"));
  if (plugin.Execute != nullptr) return true;
  ReportMissingEntryPoint(AFilename);
  UnloadExportDLL();
  return false;
}

void CallExportDLL(const std::string& AFilename) {
  if (!ExportDLLLoaded()) return;
  try {
    // The plug-in opens the file itself, so it gets the name the file
    // system knows it by.
    Plugin().Execute(ToOsPath(AFilename).c_str());
  } catch (...) {
    // The export itself is done and its file stays as it was written; only
    // the plug-in's own step is missing, and the log says so.
    LogCaught(TLogLevel::Error, "CallExportDLL", "Export-Plugin fehlgeschlagen: " + AFilename);
  }
}

void UnloadExportDLL() {
  TExportPlugin& plugin = Plugin();
  if (plugin.Handle != nullptr) dlclose(plugin.Handle);
  plugin.Handle = nullptr;
  plugin.Execute = nullptr;
}

bool ExportDLLLoaded() { return Plugin().Execute != nullptr; }

std::string ExportDLLName() { return Plugin().FileName; }
