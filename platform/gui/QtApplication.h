// The application service over QApplication, the program's main window and
// the start-up step that installs every Qt service (application, message
// box, printer).
#pragma once

#include "platform/guiapi/AppService.h"

class QWidget;

class TQtAppService : public TAppService {
public:
  ~TQtAppService() override;
  void ProcessMessages() override;
  TCursor ScreenCursor() override { return FCursor; }
  // The screen cursor lies over every window of the application until it
  // is set back to crDefault.
  void SetScreenCursor(TCursor cursor) override;
  std::uint32_t GetTickCount() override;

private:
  TCursor FCursor = crDefault;
  bool FOverridden = false;
};

// The application's main window; nullptr until the main window registers.
QWidget* MainForm();
void SetMainForm(QWidget* form);

// Installs the Qt application service, message-box service and printer.
// Needs a QApplication; call once at start-up, before the first window.
void InstallQtServices();
