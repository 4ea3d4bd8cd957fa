// The one road by which the program shows an error, an information or a
// question and waits for the answer. The GUI layer installs the modal box;
// tests install TScriptedMessageService so that nothing blocks.
// Texts arrive already translated, as Windows-1252 bytes.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// The kind of box, which fixes its buttons and default button.
enum TGWMsgDlgTyp : std::uint8_t {
  mdtFehler,            // OK; error icon
  mdtMeldung,           // OK; information icon
  mdtFrage,             // yes, no; default yes
  mdtFrageNein,         // yes, no; default no
  mdtFrageIstOK,        // OK, cancel; default OK
  mdtFrageAbbruch,      // yes, no, cancel; default yes
  mdtFrageAbbruchAlle,  // yes, no, "Alle", cancel; no default
};

// The platform's modal-result numbers.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;
constexpr int mrAbort = 3;
constexpr int mrRetry = 4;
constexpr int mrIgnore = 5;
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrAll = 12;

struct TMsgBoxRequest {
  TGWMsgDlgTyp Typ = mdtMeldung;
  std::string Caption;
  std::string Text;
  // The window the box belongs to, as the GUI layer's native pointer
  // (a QWidget*); nullptr lets the service pick the active window.
  void* OwnerWindow = nullptr;
};

class TMessageService {
public:
  virtual ~TMessageService() = default;
  // Shows the box modally; returns the modal result, mrCancel when the box
  // was closed without a button.
  virtual int ShowMessageBox(const TMsgBoxRequest& request) = 0;
  // The platform's default message beep.
  virtual void Beep() = 0;
};

// The installed service, through which every error box is also written to
// the diagnostic log. Until the GUI layer installs one, boxes are written
// to the error output and answered mrCancel, as if closed.
TMessageService& MessageService();
// The service that shows the boxes, as installed, without the log.
TMessageService& InstalledMessageService();
// Installs a service (nullptr: the headless one) and returns the previous.
TMessageService* SetMessageService(TMessageService* service);

// Records every box and answers from a script. Installs itself while it
// lives; an empty script answers DefaultAnswer.
class TScriptedMessageService : public TMessageService {
public:
  TScriptedMessageService();
  ~TScriptedMessageService() override;
  TScriptedMessageService(const TScriptedMessageService&) = delete;
  TScriptedMessageService& operator=(const TScriptedMessageService&) = delete;

  std::deque<int> Answers;
  int DefaultAnswer = mrCancel;
  std::vector<TMsgBoxRequest> Shown;
  int Beeps = 0;

  int ShowMessageBox(const TMsgBoxRequest& request) override;
  void Beep() override { ++Beeps; }

private:
  TMessageService* FPrevious;
};
