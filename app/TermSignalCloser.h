// Turns SIGTERM, SIGINT and SIGHUP into an orderly close of the main window,
// so that a session logout or a service stop saves the settings exactly as
// closing the window does. The signal handler only writes to a pipe; the
// window is closed from the event loop.
#pragma once

#include <QObject>

class QSocketNotifier;
class QWidget;

class TTermSignalCloser : public QObject {
  Q_OBJECT
public:
  explicit TTermSignalCloser(QWidget* MainWindow);
  ~TTermSignalCloser() override;

private:
  void OnSignalled();

  QWidget* FMainWindow;
  QSocketNotifier* FNotifier = nullptr;
};
