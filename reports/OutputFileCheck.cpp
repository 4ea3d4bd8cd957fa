/*
 * Turns typed text into a usable file name or a message for the field; the first check that
 * applies decides.
 */
#include "reports/OutputFileCheck.h"

#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Win1252.h"

std::string StripEnclosingQuotes(const std::string& AText) {
  // Without the size test a lone quote would count as both front and back and be stripped to
  // nothing.
  if (AText.size() >= 2 && AText.front() == '"' && AText.back() == '"') return AText.substr(1, AText.size() - 2);
  return AText;
}

TOutputFileCheck CheckOutputFileName(const std::string& AText, const std::string& AExt) {
  TOutputFileCheck result;
  if (AText.empty()) {
    result.Fehler = "Eingabe fehlt";
    return result;
  }
  const std::string name = StripEnclosingQuotes(AText);
  // Set before the checks, so the unquoted name is there even beside a message.
  result.DateiName = name;
  if (DirectoryExists(name))
    result.Fehler = "Geben Sie bitte einen Dateinamen an!";
  else if (!DirectoryExists(ExtractFilePath(name)))
    result.Fehler = "Ordner nicht gefunden";
  else if (!SameText(ExtractFileExt(name), AExt))
    result.DateiName = name + AExt;
  return result;
}

bool OutputFileNameTooLong(const std::string& ADateiName, bool AUniqueFileNames) {
  return ADateiName.size() > (AUniqueFileNames ? 76u : 94u);
}
