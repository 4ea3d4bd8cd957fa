// What a designer window test puts in place of the program's services: a
// printer with one usable printer, scripted message boxes and scripted
// modal dialogs. They are made after the application, which installs the
// real ones, and each removes itself when the test ends.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <memory>
#include <string>

#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/FakePrinter.h"
#include "platform/guiapi/MessageService.h"
#include "platform/gui/QtText.h"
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

// A plain picture file of the given size (in pixels), its folder made
// first; false when it could not be written.
inline bool SaveTestPicture(const std::string& APath, int AWidth, int AHeight) {
  QImage picture(AWidth, AHeight, QImage::Format_RGB32);
  picture.fill(Qt::darkBlue);
  const QString path = ToQString(APath);
  QDir().mkpath(QFileInfo(path).path());
  return picture.save(path);
}

}  // namespace designertest
