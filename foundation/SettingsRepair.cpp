#include "foundation/SettingsRepair.h"

#include <algorithm>

#include "foundation/AllgemeinFiles.h"
#include "foundation/AllgemeinLists.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

constexpr const char* kSettingsDamaged = "Die Einstellungsdatei ist beschaedigt:";
constexpr const char* kSettingsKept =
    "Diese Eintraege enthielten ein Zeichen, das nicht gespeichert werden kann, und wurden ohne es behalten:";
constexpr const char* kSettingsReset =
    "Diese Werte enthielten ein Zeichen, das nicht gespeichert werden kann, und wurden zurueckgesetzt:";
constexpr const char* kSettingsRecounted = "Diese Listen wurden aus ihren vorhandenen Eintraegen neu gezaehlt:";
constexpr const char* kSettingsRemoved = "Diese Zeilen enthielten keinen Wert und wurden entfernt:";
constexpr const char* kSettingsMore = "und weitere Eintraege:";
constexpr const char* kSettingsBackup = "Die Datei, wie sie war:";
constexpr const char* kNotWritten = "Datei kann nicht geschrieben werden:";
constexpr const char* kSettingsNotMended =
    "Die Datei bleibt unveraendert; diese Werte gelten als leer und werden nicht gespeichert:";

// A damaged file may hold thousands of damaged lines, or one line of
// thousands of bytes: the box must still fit the screen and the log line
// stay readable, so each entry is cut and each group shows only its first
// entries (the backup holds them all).
constexpr std::size_t kEntryChars = 60;
constexpr std::size_t kBoxEntries = 6;
constexpr std::size_t kLogEntries = 20;

std::string ShortEntry(const std::string& AEntry) {
  return AEntry.size() <= kEntryChars ? AEntry : AEntry.substr(0, kEntryChars) + "...";
}

void AddOnce(std::vector<std::string>& AEntries, const std::string& AEntry) {
  if (std::find(AEntries.begin(), AEntries.end(), AEntry) == AEntries.end()) AEntries.push_back(AEntry);
}

bool IsCountLine(const TIniLineDamage& ALine) {
  return ALine.Outcome == TIniLineDamage::TOutcome::Reset && SameText(ALine.Key, "Count");
}

// A list whose count went with a damaged line would read as empty: it is
// counted anew from its items, and its count moves from Reset to
// Recounted. Only sections that lost a line are looked at; the others read
// as they did.
void RecountLists(TSettingsRepair& ARepair, const std::vector<TIniLineDamage>& ADamage, TIniFileMode AMode) {
  TIniFile ini(ARepair.File, AMode);
  std::vector<std::string> done;
  for (const TIniLineDamage& line : ADamage) {
    if (line.Outcome == TIniLineDamage::TOutcome::Kept || line.Section.empty()) continue;
    if (std::find(done.begin(), done.end(), line.Section) != done.end()) continue;
    done.push_back(line.Section);
    try {
      if (ini.ValueExists(line.Section, "Count") || !RebuildIniListCount(ini, line.Section)) continue;
    } catch (const Exception&) {
      // The count then reads as 0, as the box says of a reset value.
      LogCaught(TLogLevel::Warning, "RepairSettingsFile", "Liste nicht neu gezaehlt: [" + line.Section + "]");
      continue;
    }
    for (const TIniLineDamage& count : ADamage)
      if (IsCountLine(count) && count.Section == line.Section)
        ARepair.Reset.erase(std::remove(ARepair.Reset.begin(), ARepair.Reset.end(), ShortEntry(count.Entry)),
                            ARepair.Reset.end());
    AddOnce(ARepair.Recounted, ShortEntry("[" + line.Section + "] Count"));
  }
}

void SortDamage(TSettingsRepair& ARepair, const std::vector<TIniLineDamage>& ADamage) {
  for (const TIniLineDamage& line : ADamage) {
    switch (line.Outcome) {
      case TIniLineDamage::TOutcome::Kept: AddOnce(ARepair.Kept, ShortEntry(line.Entry)); break;
      case TIniLineDamage::TOutcome::Reset: AddOnce(ARepair.Reset, ShortEntry(line.Entry)); break;
      case TIniLineDamage::TOutcome::Removed: AddOnce(ARepair.Removed, ShortEntry(line.Entry)); break;
    }
  }
}

// The first AMax entries, each on its own indented line, and how many more.
std::string EntryLines(const std::vector<std::string>& AEntries, std::size_t AMax) {
  std::string text;
  for (std::size_t i = 0; i < AEntries.size() && i < AMax; ++i) text += "\n  " + AEntries[i];
  if (AEntries.size() > AMax) text += "\n  " + MLText(kSettingsMore) + " " + std::to_string(AEntries.size() - AMax);
  return text;
}

std::string BoxGroup(const char* AHeading, const std::vector<std::string>& AEntries) {
  return AEntries.empty() ? std::string() : "\n" + MLText(AHeading) + EntryLines(AEntries, kBoxEntries);
}

std::string LogGroup(const char* AWhat, const std::vector<std::string>& AEntries) {
  if (AEntries.empty()) return {};
  std::string text = std::string("; ") + AWhat + ": ";
  for (std::size_t i = 0; i < AEntries.size() && i < kLogEntries; ++i) text += (i ? ", " : "") + AEntries[i];
  if (AEntries.size() > kLogEntries) text += " und " + std::to_string(AEntries.size() - kLogEntries) + " weitere";
  return text;
}

void LogRepair(const TSettingsRepair& ARepair) {
  LogWarning("Stelvar", "Einstellungsdatei beschaedigt: " + ARepair.File + LogGroup("behalten", ARepair.Kept) +
                            LogGroup("zurueckgesetzt", ARepair.Reset) + LogGroup("neu gezaehlt", ARepair.Recounted) +
                            LogGroup("entfernt", ARepair.Removed) +
                            (ARepair.Backup.empty() ? "; keine Sicherung" : "; Sicherung: " + ARepair.Backup) +
                            (ARepair.Failure.empty() ? "" : "; nicht repariert: " + ARepair.Failure.Text()));
}

}  // namespace

TSettingsRepair RepairSettingsFile(const std::string& AFileName, TIniFileMode AMode) {
  TSettingsRepair repair;
  repair.File = AFileName;
  const std::vector<TIniLineDamage> damage = FindUnstorableIniLines(AFileName);
  SortDamage(repair, damage);
  if (damage.empty()) return repair;
  // Told in the box: the file stays as it was.
  try {
    repair.Backup = KeepNumberedBackup(AFileName);
    MendUnstorableIniLines(AFileName, AMode);
  } catch (const EFileFailure& e) {
    repair.Failure = e.Failure;
    return repair;
  } catch (const EIniFileException& e) {
    repair.Failure = TFileFailure{kNotWritten, e.FileName, e.ErrorCode};
    return repair;
  } catch (const Exception&) {
    repair.Failure = TFileFailure{CurrentExceptionText(), "", 0};
    return repair;
  }
  RecountLists(repair, damage, AMode);
  return repair;
}

void TellSettingsRepair(const TSettingsRepair& ARepair, void* AOwnerWindow) {
  if (!ARepair.Damaged()) return;
  LogRepair(ARepair);
  std::string text = MLText(kSettingsDamaged) + " " + ARepair.File;
  if (ARepair.Failure.empty())
    text += BoxGroup(kSettingsKept, ARepair.Kept) + BoxGroup(kSettingsReset, ARepair.Reset) +
            BoxGroup(kSettingsRecounted, ARepair.Recounted) + BoxGroup(kSettingsRemoved, ARepair.Removed) + "\n" +
            MLText(kSettingsBackup) + " " + ARepair.Backup;
  else
    text += "\n" + ARepair.Failure.Text() + BoxGroup(kSettingsNotMended, ARepair.Reset);
  ShowFehlerMsg(AOwnerWindow, text);
}
