// What a designer window test puts in place of the program's services: a
// printer with one usable printer, scripted message boxes and scripted
// modal dialogs. They are made after the application, which installs the
// real ones, and each removes itself when the test ends.
#pragma once

#include <memory>

#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "tests/support/QtTestApp.h"

namespace designertest {

struct TDesignerTestServices {
  explicit TDesignerTestServices(const char* APrinterName) {
    EnsureQtTestApp("test_designers");
    Printer = std::make_unique<TFakePrinter>();
    Messages = std::make_unique<TScriptedMessageService>();
    Dialogs = std::make_unique<TScriptedDialogService>();
    Printer->Names = {APrinterName};
    Printer->DefaultIndex = 0;
  }
  // Removed in the reverse order they were installed in.
  ~TDesignerTestServices() {
    Dialogs.reset();
    Messages.reset();
    Printer.reset();
  }

  std::unique_ptr<TFakePrinter> Printer;
  std::unique_ptr<TScriptedMessageService> Messages;
  std::unique_ptr<TScriptedDialogService> Dialogs;
};

}  // namespace designertest
