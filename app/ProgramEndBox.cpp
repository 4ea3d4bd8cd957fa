/*
 * Builds a temporary translator, then shows the abort message whether or not that worked.
 */
#include "app/ProgramEndBox.h"

#include <exception>
#include <memory>

#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/rtl/DiagnosticLog.h"

void TellProgramEnds(const std::string& ACaption, const std::string& ATablePath, int ALanguage) {
  // Declared outside the try so that it is still alive while ShowMeldung runs, which is not handed
  // it.
  std::unique_ptr<TMLTranslator> translator;
  try {
    translator = std::make_unique<TMLTranslator>(nullptr, "", ATablePath);
    translator->SetLanguage(ALanguage);
  } catch (const std::exception&) {
    // The box must be shown all the same; it then speaks German.
    LogCaught(TLogLevel::Warning, "TellProgramEnds", "Uebersetzung nicht geladen");
  }
  ShowMeldung(nullptr, ACaption, "Programm wird abgebrochen");
}
