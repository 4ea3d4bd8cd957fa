// The program's main window in a process of its own, for the soak test: the
// real TVXMainForm, offscreen, with its settings folder and report settings
// file prepared by the test, boxes and dialogs answered by script.
//
// Usage: soak_client SETTINGS.ini
//   [Soak]    ExeName         the program file the settings are found from
//                             (its folder holds "Default/" with the layouts)
//             Device          the serial device of the station, the only one
//                             the device scanner lists
//             ResendAnswer    "unsent": the resend dialog is answered with
//                             "only unsent rows"; anything else cancels it
// HOME and XDG_CONFIG_HOME must point at the test's folders; the receiver
// comes from the window's own settings file.
//
// Besides what the window shows, every event is written to the standard
// output, one line each, so that the test can follow the road:
//   ready
//   punch <chip> <code> <weekday> <time> <optype> <error text or ->
//   counters <punches> <not transferred>
//   dialog <title> <modal result>
//   error <text>
//   box <text>                (at the end, every message box shown)
// The process ends when its standard input is closed, after the punches
// that still wait in the queue have been handled.
#include <QApplication>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "controls/GWStatusControls.h"
#include "datasets/engine/EngineComponent.h"
#include "foundation/AppCfg.h"
#include "platform/gui/QtApplication.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/IniFiles.h"
#include "platform/serial/SerialDevices.h"
#include "platform/serial/SerialPort.h"
#include "punch/ui/MainForm.h"
#include "punch/ui/PunchResendDlg.h"

namespace {

// One whole line per write, so that a kill never leaves half a line behind
// a complete one.
void Say(const std::string& ALine) {
  const std::string text = ALine + "\n";
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

struct TSoakSettings {
  std::string ExeName;
  std::string Device;
  bool AnswerResendWithUnsent = false;
};

TSoakSettings ReadSoakSettings(const std::string& AIniPath) {
  TMemIniFile ini(AIniPath);
  TSoakSettings s;
  s.ExeName = ini.ReadString("Soak", "ExeName", "");
  s.Device = ini.ReadString("Soak", "Device", "");
  s.AnswerResendWithUnsent = ini.ReadString("Soak", "ResendAnswer", "") == "unsent";
  return s;
}

std::string PunchLine(const TPunchLogLine& L) {
  return "punch " + std::to_string(L.ChipNr) + " " + std::to_string(L.CodeNr) + " " + std::to_string(L.CodeTag) +
         " " + std::to_string(L.CodeZeit) + " " + std::to_string(L.opTyp) + " " +
         (L.ErrorText.empty() ? "-" : L.ErrorText);
}

// The main window as the program makes it; what it shows is also said on
// the console, and each resend dialog gets the operator's scripted answer.
class TSoakMainForm : public TVXMainForm {
public:
  using TVXMainForm::TVXMainForm;
  TScriptedDialogService* Dialogs = nullptr;
  bool AnswerResendWithUnsent = false;

  void ShowCounters(std::int32_t AAnz, std::int32_t ANot) override {
    TVXMainForm::ShowCounters(AAnz, ANot);
    Say("counters " + std::to_string(AAnz) + " " + std::to_string(ANot));
  }
  void WritePunchLogLine(const TPunchLogLine& ALine) override {
    TVXMainForm::WritePunchLogLine(ALine);
    Say(PunchLine(ALine));
  }
  void WriteErrorLogLine(const std::string& AText) override {
    TVXMainForm::WriteErrorLogLine(AText);
    Say("error " + AText);
  }
  void ShowFehlerMsg(const std::string& AText) override {
    TVXMainForm::ShowFehlerMsg(AText);
    Say("error " + AText);
  }
  bool ShowPunchResendDialog(TPunchResendChoice& AChoice) override {
    ScriptResendAnswer();
    const bool confirmed = TVXMainForm::ShowPunchResendDialog(AChoice);
    Say(std::string("dialog resend ") + std::to_string(confirmed ? mrOk : mrCancel));
    return confirmed;
  }

private:
  void ScriptResendAnswer() {
    if (!Dialogs || !AnswerResendWithUnsent) return;
    Dialogs->Steps.push_back([](void* ADialog) {
      auto* dialog = static_cast<TOLPunchResendForm*>(static_cast<QDialog*>(ADialog));
      dialog->fld_Fehlende->setChecked(true);
      return mrOk;
    });
  }
};

// Made, shown with its after-visible work done, run until the standard
// input closes, then the waiting punches handled and the window closed.
int RunWindow(QApplication& AApp, const TSoakSettings& ASettings, TScriptedDialogService& ADialogs) {
  TFormPtr<TSoakMainForm> window = CreateForm<TSoakMainForm>(nullptr);
  window->Dialogs = &ADialogs;
  window->AnswerResendWithUnsent = ASettings.AnswerResendWithUnsent;
  window->ComPort->SetDeviceScanner(TSerialDeviceScanner("", {ASettings.Device}));
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&] {
    char buf[256];
    if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) QApplication::quit();
  });
  window->show();
  QApplication::processEvents();
  Say("ready");
  const int result = AApp.exec();
  window->Station->DrainPunchQueue();
  window->close();
  window.reset();
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SETTINGS.ini\n", argv[0]);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  try {
    const TSoakSettings settings = ReadSoakSettings(argv[1]);
    SetAppExeName(settings.ExeName);
    InstallQtServices();
    TScriptedMessageService boxes;
    boxes.DefaultAnswer = mrOk;
    TScriptedDialogService dialogs;
    dialogs.DefaultAnswer = mrCancel;
    StartEngineLayer();
    const int result = RunWindow(app, settings, dialogs);
    for (const TMsgBoxRequest& box : boxes.Shown) Say("box " + box.Text);
    StopEngineLayer();
    return result;
  } catch (const std::exception& e) {
    Say(std::string("error ") + e.what());
    return 1;
  }
}
