#include "platform/gui/ExceptionGuard.h"

#include <exception>

#include "platform/guiapi/MessageService.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Win1252.h"

namespace {

void ShowErrorBox(const std::string& message) {
  TMessageService& service = MessageService();
  service.Beep();
  service.ShowMessageBox(TMsgBoxRequest{mdtFehler, "Fehler", message, nullptr});
}

TExceptionReporter& Reporter() {
  static TExceptionReporter reporter = ShowErrorBox;
  return reporter;
}

// A reporter that itself fails must not take the event loop down.
void Report(const std::string& message) {
  try {
    if (Reporter()) Reporter()(message);
  } catch (...) {
    // The error box itself failed: the log is the one place left.
    LogCaught(TLogLevel::Error, "RunGuarded", "Fehlermeldung nicht anzeigbar: " + message);
  }
}

}  // namespace

bool RunGuarded(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const EAbort&) {
    // The silent abort: whoever raised it has told the operator already.
  } catch (const Exception& e) {
    Report(e.Message());
  } catch (const std::exception& e) {
    Report(Utf8ToWin1252(e.what()));
  } catch (...) {
    Report("Unknown error");
  }
  return false;
}

TExceptionReporter SetExceptionReporter(TExceptionReporter reporter) {
  TExceptionReporter previous = std::move(Reporter());
  Reporter() = reporter ? std::move(reporter) : TExceptionReporter(ShowErrorBox);
  return previous;
}
