#include "foundation/SettingsRepair.h"

#include "foundation/AllgemeinFiles.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr const char* kSettingsDamaged = "Die Einstellungsdatei ist beschaedigt:";
constexpr const char* kSettingsReset =
    "Diese Werte enthielten ein Zeichen, das nicht gespeichert werden kann, und wurden zurueckgesetzt:";
constexpr const char* kSettingsBackup = "Die Datei, wie sie war:";
constexpr const char* kSettingsNotMended =
    "Die Datei bleibt unveraendert; diese Werte gelten als leer und werden nicht gespeichert:";

std::string Joined(const std::vector<std::string>& AItems) {
  std::string text;
  for (const std::string& item : AItems) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace

TSettingsRepair RepairSettingsFile(const std::string& AFileName, TIniFileMode AMode) {
  TSettingsRepair repair;
  repair.File = AFileName;
  repair.Entries = FindUnstorableIniLines(AFileName);
  if (repair.Entries.empty()) return repair;
  try {
    repair.Backup = KeepNumberedBackup(AFileName);
    RemoveUnstorableIniLines(AFileName, AMode);
  } catch (const Exception&) {
    // Told in the box: the file stays as it was.
    repair.Failure = CurrentExceptionText();
  }
  return repair;
}

void TellSettingsRepair(const TSettingsRepair& ARepair, void* AOwnerWindow) {
  if (ARepair.Entries.empty()) return;
  const std::string entries = Joined(ARepair.Entries);
  LogWarning("Stelvar", "Einstellungsdatei beschaedigt, Werte zurueckgesetzt: " + ARepair.File + ": " + entries +
                            (ARepair.Backup.empty() ? "; keine Sicherung" : "; Sicherung: " + ARepair.Backup) +
                            (ARepair.Failure.empty() ? "" : "; nicht repariert: " + ARepair.Failure));
  std::string text = MLText(kSettingsDamaged) + " " + ARepair.File + "\n";
  if (ARepair.Failure.empty())
    text += MLText(kSettingsReset) + " " + entries + "\n" + MLText(kSettingsBackup) + " " + ARepair.Backup;
  else
    text += ARepair.Failure + "\n" + MLText(kSettingsNotMended) + " " + entries;
  ShowFehlerMsg(AOwnerWindow, text);
}
