// The punch road in a process of its own, for the soak test: the SportIdent
// driver on a serial device, station control, storing into the punch log and
// sending to the receiver, all on the main thread of a Qt event loop, with a
// console in place of the window.
//
// Usage: soak_client SETTINGS.ini
//   [Server]  Name, Port      the receiver, as the program keeps it
//   [Soak]    Folder          where the punch log lies (made on first start)
//             Device          the serial device of the station
//             ResendAnswer    "unsent": the resend dialog is answered with
//                             "only unsent rows"; anything else cancels it
//
// Everything the window would show is written to the standard output, one
// line per event, so that the test can follow the road:
//   ready
//   punch <chip> <code> <weekday> <time> <optype> <error text or ->
//   counters <punches> <not transferred>
//   dialog <title> <modal result>
//   error <text>
// The process ends when its standard input is closed, after the punches
// that still wait in the queue have been handled.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QElapsedTimer>

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "datasets/engine/EngineComponent.h"
#include "platform/gui/QtDispatcher.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/IniFiles.h"
#include "tests/support/PunchRoadRig.h"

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
  TPunchRoadSettings Road;
  bool AnswerResendWithUnsent = false;
};

TSoakSettings ReadSoakSettings(const std::string& AIniPath) {
  TMemIniFile ini(AIniPath);
  TSoakSettings s;
  s.Road.Host = ini.ReadString("Server", "Name", "");
  s.Road.Port = static_cast<std::uint16_t>(std::stoi(ini.ReadString("Server", "Port", "10000")));
  s.Road.Folder = ini.ReadString("Soak", "Folder", ".");
  s.Road.Device = ini.ReadString("Soak", "Device", "");
  s.AnswerResendWithUnsent = ini.ReadString("Soak", "ResendAnswer", "") == "unsent";
  return s;
}

// Pumping messages runs the Qt events that wait; the clock is the monotonic one.
class TConsoleAppService : public TAppService {
public:
  TConsoleAppService() : FPrevious(SetAppService(this)) { FClock.start(); }
  ~TConsoleAppService() override { SetAppService(FPrevious); }
  void ProcessMessages() override { QCoreApplication::processEvents(); }
  TCursor ScreenCursor() override { return FCursor; }
  void SetScreenCursor(TCursor ACursor) override { FCursor = ACursor; }
  std::uint32_t GetTickCount() override { return static_cast<std::uint32_t>(FClock.elapsed()); }

private:
  TAppService* FPrevious;
  TCursor FCursor = crDefault;
  QElapsedTimer FClock;
};

std::string PunchLine(const TPunchLogLine& L) {
  return "punch " + std::to_string(L.ChipNr) + " " + std::to_string(L.CodeNr) + " " + std::to_string(L.CodeTag) +
         " " + std::to_string(L.CodeZeit) + " " + std::to_string(L.opTyp) + " " +
         (L.ErrorText.empty() ? "-" : L.ErrorText);
}

// The window's side of the rig, written out line by line.
void WireToConsole(TPunchRoadWindow& AWindow) {
  AWindow.OnPunchLine = [](const TPunchLogLine& ALine) { Say(PunchLine(ALine)); };
  AWindow.OnEvent = [](const std::string& AEvent) { Say(AEvent); };
  AWindow.PumpMessages = [] { QCoreApplication::processEvents(); };
}

// The operator's answer to the resend dialog, given in the settings.
void ScriptResendAnswer(TScriptedDialogService& ADialogs, bool AWithUnsent) {
  ADialogs.DefaultAnswer = mrCancel;
  if (!AWithUnsent) return;
  ADialogs.Steps.push_back([](void* ADialog) {
    auto* choice = static_cast<TPunchResendChoice*>(ADialog);
    *choice = TPunchResendChoice{};
    choice->OnlyUnsent = true;
    return mrOk;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SETTINGS.ini\n", argv[0]);
    return 2;
  }
  QCoreApplication app(argc, argv);
  try {
    const TSoakSettings settings = ReadSoakSettings(argv[1]);
    TConsoleAppService appService;
    TScriptedMessageService boxes;
    boxes.DefaultAnswer = mrOk;
    TScriptedDialogService dialogs;
    ScriptResendAnswer(dialogs, settings.AnswerResendWithUnsent);
    StartEngineLayer();
    int result = 0;
    {
      TQtMainThreadDispatcher dispatcher;
      TPunchRoadRig road(settings.Road, dispatcher);
      WireToConsole(road.Window());
      QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
      QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        if (::read(STDIN_FILENO, buf, sizeof buf) <= 0) QCoreApplication::quit();
      });
      road.Start();
      Say("ready");
      result = app.exec();
      road.Finish();
      for (const TMsgBoxRequest& box : boxes.Shown) Say("box " + box.Text);
    }
    StopEngineLayer();
    return result;
  } catch (const std::exception& e) {
    Say(std::string("error ") + e.what());
    return 1;
  }
}
