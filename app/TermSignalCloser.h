// Turns SIGTERM, SIGINT and SIGHUP, the system's end of session and a quit
// of the event loop into an orderly close of the main window, so that a
// session logout or a service stop saves the settings exactly as closing
// the window does. The signal handler only writes to a pipe; the
// window is closed from the event loop. A box the start-up has open at that
// moment (and any the closing opens) is closed as well; a box some
// operation has open is closed first, and the window once that operation
// has finished. The program ends once the main window is gone, even when
// that happened before its event loop began.
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;
class QWidget;

class TTermSignalCloser : public QObject {
  Q_OBJECT
public:
  explicit TTermSignalCloser(QWidget* MainWindow);
  ~TTermSignalCloser() override;

private:
  void OnSignalled();
  void CloseWindows();
  void CloseForQuit(const char* AWhy);

  QWidget* FMainWindow;
  QSocketNotifier* FNotifier = nullptr;
  QTimer* FCloser = nullptr;
};
