// Turns SIGTERM, SIGINT and SIGHUP, the system's end of session and a quit
// of the event loop into an orderly close of the main window, so that a
// session logout or a service stop saves the settings exactly as closing
// the window does. The signal handler only writes to a pipe; the
// window is closed from the event loop. The closer is made before the main
// window: a box the start-up has open at that moment (and any the start-up
// or the closing opens after it) is closed as well, and the main window,
// once it is made and runs its loop, closes as at any other time. A box
// some operation has open is closed first, and the window once that
// operation has finished. The program ends once the main window is gone,
// even when that happened before its event loop began.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;
class QTimer;

class TTermSignalCloser : public QObject {
  Q_OBJECT
public:
  // Without a window until SetMainWindow names it.
  explicit TTermSignalCloser(QWidget* MainWindow = nullptr);
  ~TTermSignalCloser() override;
  void SetMainWindow(QWidget* AMainWindow) { FMainWindow = AMainWindow; }

private:
  void OnSignalled();
  void CloseWindows();
  void CloseForQuit(const char* AWhy);

  QPointer<QWidget> FMainWindow;
  QSocketNotifier* FNotifier = nullptr;
  QTimer* FCloser = nullptr;
};
