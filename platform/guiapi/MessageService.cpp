/*
 * Passes message boxes through a logging front to whichever service is installed, or to a headless
 * one that prints and cancels. Callers of MessageService get the same front object throughout; it
 * looks up the installed service on each call, so a later SetMessageService takes effect at once.
 * The file also maps each kind of box to its buttons, and holds the scripted service that replays
 * answers.
 */
#include "platform/guiapi/MessageService.h"
#include "platform/guiapi/MsgDlgButtons.h"

#include <cstdio>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Win1252.h"

namespace {

class THeadlessMessageService : public TMessageService {
public:
  int ShowMessageBox(const TMsgBoxRequest& request) override {
    // Caption and text arrive as Windows-1252 and are converted, so umlauts reach the error output
    // as UTF-8.
    std::fprintf(stderr, "[%s] %s\n", Win1252ToUtf8(request.Caption).c_str(),
                 Win1252ToUtf8(request.Text).c_str());
    return mrCancel;
  }
  void Beep() override {}
};

// Does not own the service: whoever installs one must keep it alive until another, or nullptr, is
// set.
TMessageService*& CurrentMessageService() {
  static TMessageService* current = nullptr;
  return current;
}

TMessageService& HeadlessMessageService() {
  static THeadlessMessageService headless;
  return headless;
}

// Every box also goes to the diagnostic log: the operator clicks it away,
// and afterwards the log still says what he was told. An error box is a
// warning there, as the operator was told; error entries are kept for the
// failures that no box showed. Messages and questions are information.
const char* BoxKindName(TGWMsgDlgTyp AKind) {
  switch (AKind) {
    case mdtFehler: return "Fehlermeldung";
    case mdtMeldung: return "Meldung";
    default: return "Frage";
  }
}

class TLoggedMessageService : public TMessageService {
public:
  int ShowMessageBox(const TMsgBoxRequest& request) override {
    // Logged before the box is shown, because that call blocks until the answer; the entry exists
    // even if the box never returns.
    LogWrite(request.Typ == mdtFehler ? TLogLevel::Warning : TLogLevel::Info, BoxKindName(request.Typ),
             request.Caption, request.Text);
    return InstalledMessageService().ShowMessageBox(request);
  }
  void Beep() override { InstalledMessageService().Beep(); }
};

}  // namespace

TMessageService& InstalledMessageService() {
  TMessageService* current = CurrentMessageService();
  return current ? *current : HeadlessMessageService();
}

// Values follow the field order Yes, No, Ok, Cancel, Default. mdtFrageNein thus shows yes and no
// with mrNo preselected.
TMsgDlgButtons MsgDlgButtons(TGWMsgDlgTyp AKind) {
  switch (AKind) {
    case mdtFehler:
    case mdtMeldung: return {false, false, true, false, mrOk};
    case mdtFrage: return {true, true, false, false, mrYes};
    case mdtFrageNein: return {true, true, false, false, mrNo};
    case mdtFrageIstOK: return {false, false, true, true, mrOk};
    case mdtFrageAbbruch: return {true, true, false, true, mrYes};
    case mdtFrageAbbruchAlle: return {true, true, true, true, mrNone};
  }
  // Reached for a number outside the enum, which gets a plain OK box.
  return {false, false, true, false, mrOk};
}

TMessageService& MessageService() {
  static TLoggedMessageService logged;
  return logged;
}

TMessageService* SetMessageService(TMessageService* service) {
  TMessageService* previous = CurrentMessageService();
  CurrentMessageService() = service;
  return previous;
}

TScriptedMessageService::TScriptedMessageService() : FPrevious(SetMessageService(this)) {}
// Puts back the service found at construction, so nested scripted services must be destroyed in
// reverse order.
TScriptedMessageService::~TScriptedMessageService() { SetMessageService(FPrevious); }

int TScriptedMessageService::ShowMessageBox(const TMsgBoxRequest& request) {
  Shown.push_back(request);
  if (Answers.empty()) return DefaultAnswer;
  int answer = Answers.front();
  Answers.pop_front();
  return answer;
}
