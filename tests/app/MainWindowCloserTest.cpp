// The main window's closer in this process: each termination signal, the
// system's end of session and a quit of the event loop close the window
// through its close, exactly once, and end the event loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QSessionManager>
#include <QTimer>
#include <QWidget>

#include <cctype>
#include <csignal>
#include <stdexcept>
#include <functional>
#include <ostream>
#include <string>

#include "app/TermSignalCloser.h"
#include "tests/support/LogWatch.h"
#include "tests/support/QtTestApp.h"

namespace main_window_closer_test {

namespace {

class TCountedWindow : public QWidget {
public:
  int Closes = 0;

protected:
  void closeEvent(QCloseEvent* AEvent) override {
    ++Closes;
    QWidget::closeEvent(AEvent);
  }
};

// The application's own session manager: the one a session's end hands
// to the request.
QSessionManager& SessionManager() {
  auto* manager = qApp->findChild<QSessionManager*>();
  if (!manager) throw std::runtime_error("the application has no session manager");
  return *manager;
}

struct TCase {
  const char* Name;
  std::function<void()> End;
  // The closer's line in the log, when the closer is the one that closes.
  std::string Logged;
};

void PrintTo(const TCase& ACase, std::ostream* AOut) { *AOut << ACase.Name; }

class MainWindowCloser : public ::testing::TestWithParam<TCase> {
protected:
  void SetUp() override { EnsureQtTestApp("test_app"); }
};

TEST_P(MainWindowCloser, ClosesTheWindowOnceAndEndsTheEventLoop) {
  const TCase& c = GetParam();
  TCountedWindow window;
  int exitCode = -1;
  {
    TTermSignalCloser closer(&window);
    window.show();
    QTimer::singleShot(0, &window, c.End);
    // Only a closer that never closes reaches this: the loop must not wait for ever.
    QTimer::singleShot(60000, &window, [] { QCoreApplication::exit(99); });
    exitCode = QApplication::exec();
  }
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(window.Closes, 1);
  EXPECT_FALSE(window.isVisible());
  if (!c.Logged.empty()) {
    EXPECT_TRUE(logwatch::Logged(TLogLevel::Info, c.Logged));
  }
}

// An operation of the window asks in a box and, once the box is closed,
// goes on with what the window's close takes away (the punch log's table).
// A signal while the box is open closes the box first and the window only
// after the operation has finished.
TEST(MainWindowCloserWithABox, ClosesTheWindowOnlyAfterTheOperationThatOpenedTheBox) {
  EnsureQtTestApp("test_app");
  TCountedWindow window;
  int closesWhenTheBoxReturned = -1;
  int exitCode = -1;
  {
    TTermSignalCloser closer(&window);
    window.show();
    QTimer::singleShot(0, &window, [&] {
      QDialog box(&window);
      QTimer::singleShot(0, &box, [] { std::raise(SIGTERM); });
      box.exec();
      closesWhenTheBoxReturned = window.Closes;
    });
    QTimer::singleShot(60000, &window, [] { QCoreApplication::exit(99); });
    exitCode = QApplication::exec();
  }
  EXPECT_EQ(closesWhenTheBoxReturned, 0) << "the window closed under the operation";
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(window.Closes, 1);
  EXPECT_FALSE(window.isVisible());
}

// The closer is made before the main window: a signal while the window's
// start-up shows a box closes the box, and the window, once made, closes
// in its own loop as at any other time.
TEST(MainWindowCloserBeforeTheWindow, ClosesTheStartUpBoxAndThenTheWindowOnce) {
  EnsureQtTestApp("test_app");
  int exitCode = -1;
  TCountedWindow window;
  {
    TTermSignalCloser closer;
    QDialog box;
    QTimer::singleShot(0, &box, [] { std::raise(SIGTERM); });
    QTimer::singleShot(60000, &box, [&box] { box.done(99); });
    EXPECT_NE(box.exec(), 99) << "the start-up box was not closed";
    closer.SetMainWindow(&window);
    window.show();
    QTimer::singleShot(60000, &window, [] { QCoreApplication::exit(99); });
    exitCode = QApplication::exec();
  }
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(window.Closes, 1);
  EXPECT_FALSE(window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayToEnd, MainWindowCloser,
    ::testing::Values(
        TCase{"SIGTERM", [] { std::raise(SIGTERM); }, "Signal " + std::to_string(SIGTERM) + " erhalten"},
        TCase{"SIGINT", [] { std::raise(SIGINT); }, "Signal " + std::to_string(SIGINT) + " erhalten"},
        TCase{"SIGHUP", [] { std::raise(SIGHUP); }, "Signal " + std::to_string(SIGHUP) + " erhalten"},
        TCase{"two signals at once",
              [] {
                std::raise(SIGHUP);
                std::raise(SIGTERM);
              },
              "Signal " + std::to_string(SIGTERM) + " erhalten"},
        TCase{"the session's end", [] { emit qApp->commitDataRequest(SessionManager()); }, "Sitzung endet"},
        // A quit closes the windows itself; the closer adds no second close.
        TCase{"a quit", [] { QCoreApplication::quit(); }, ""},
        TCase{"an exit of the event loop", [] { QCoreApplication::exit(0); }, "Programm wird beendet"},
        TCase{"the window's own close, then a quit",
              [] {
                for (QWidget* window : QApplication::topLevelWidgets()) window->close();
                QCoreApplication::quit();
              },
              ""}),
    [](const ::testing::TestParamInfo<TCase>& AInfo) {
      std::string name;
      for (const char* p = AInfo.param.Name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace

}  // namespace main_window_closer_test
