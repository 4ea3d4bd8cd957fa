/*
 * Puts up the program's message boxes and reduces each answer to what the caller needs. The error,
 * information and question helpers pass through GWMsgDlg, which translates caption and text on the
 * way to the message service. The full ShowDBFehler builds its text from several parts, so it
 * translates them one by one and calls the service itself; its other overloads end there.
 */
#include "foundation/GWMessageDlg.h"

#include "foundation/GWML.h"
#include "platform/db/DBError.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Win1252.h"

namespace {

// Translated, trimmed and with its line breaks, also without a translator.
std::string Shown(const std::string& AText) { return MLExpandLineBreaks(Trim(MLText(AText))); }

}  // namespace

// AText is looked up as one key, so a text joined with a file name or number needs its fixed parts
// translated beforehand.
int GWMsgDlg(void* AOwner, TGWMsgDlgTyp AKind, const std::string& ACaption,
             const std::string& AText) {
  return MessageService().ShowMessageBox(
      TMsgBoxRequest{AKind, Shown(ACaption), Shown(AText), AOwner});
}

void ShowFehlerMsg(void* AOwner, const std::string& AText) {
  // Sounds first, because the box call returns only with the user's answer.
  MessageService().Beep();
  GWMsgDlg(AOwner, mdtFehler, "Fehler", AText);
}

void ShowFehlerAbort(void* AOwner, const std::string& AText) {
  ShowFehlerMsg(AOwner, AText);
  throw EReportedAbort();
}

void ShowMeldung(void* AOwner, const std::string& ACaption, const std::string& AText) {
  GWMsgDlg(AOwner, mdtMeldung, ACaption, AText);
}

void ShowNetzFehler(void* AOwner, const std::string& AText) {
  ShowMeldung(AOwner, "Netzwerk-Fehler (WinSock)", AText);
}

void ShowDBFehler(void* AOwner, const std::string& AText, const std::string& AFileName) {
  ShowDBFehler(AOwner, AText, AFileName, "", "");
}

void ShowDBFehler(void* AOwner, const std::string& AText, const std::string& AFileName,
                  const std::string& AFolder, const std::string& AAdvice) {
  std::string text = Shown(AText);
  // The path is appended raw: in \\nas\daten, Shown would take the leading \\n for a line break.
  if (!AFileName.empty()) text += "\n" + Shown("Datei") + ": " + AFileName;
  if (!AFolder.empty()) text += "\n" + Shown("Ordner") + ": " + AFolder;
  if (!AAdvice.empty()) text += "\n" + Shown(AAdvice);
  // Already translated: MLText of the whole would look up the joined text.
  MessageService().ShowMessageBox(
      TMsgBoxRequest{mdtFehler, Shown("Datenbank-Fehler"), text, AOwner});
}

// The cast tests the object's dynamic type, so pass the caught reference; a copy as EDatabaseError
// would lose the read-only case.
void ShowDBFehler(void* AOwner, const EDatabaseError& AError, const std::string& AFileName,
                  const std::string& AFolder) {
  // The dataset's own words for a read-only dataset hide the real cause:
  // the user may not write the program's data, and only rights mend that.
  if (dynamic_cast<const EReadOnlyDataSet*>(&AError))
    ShowDBFehler(AOwner, "Unzureichende Zugriffsrechte auf Programmdaten", AFileName, AFolder,
                 "Geben Sie dem Benutzer Schreibrechte auf diesen Ordner.");
  else
    ShowDBFehler(AOwner, AError.Message(), AFileName, AFolder, "");
}

bool AskJaNein(void* AOwner, const std::string& ACaption, const std::string& AText) {
  MessageService().Beep();
  // Closing the box gives mrCancel and so counts as no.
  return GWMsgDlg(AOwner, mdtFrage, ACaption, AText) == mrYes;
}

bool AskJaNeinDefNein(void* AOwner, const std::string& ACaption, const std::string& AText) {
  return GWMsgDlg(AOwner, mdtFrageNein, ACaption, AText) == mrYes;
}

bool AskOKAbbruch(void* AOwner, const std::string& ACaption, const std::string& AText) {
  return GWMsgDlg(AOwner, mdtFrageIstOK, ACaption, AText) == mrOk;
}
