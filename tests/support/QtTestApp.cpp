/*
 * Makes one QApplication on demand and lets GoogleTest delete it in the global environment's
 * teardown, after the last test.
 */
#include "tests/support/QtTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <string>

#include "platform/gui/QtApplication.h"

namespace {

QApplication* TheApp = nullptr;

class TAppEnvironment : public ::testing::Environment {
public:
  void TearDown() override {
    delete TheApp;
    TheApp = nullptr;
  }
};

[[maybe_unused]] ::testing::Environment* const AppEnvironment =
    ::testing::AddGlobalTestEnvironment(new TAppEnvironment);

}  // namespace

bool EnsureQtTestApp(const char* AProgramName) {
  if (QApplication::instance()) return false;
  // QApplication keeps referring to argc and argv, so both are static and outlive this call.
  static int argc = 1;
  static std::string name;
  name = AProgramName;
  static char* argv[] = {name.data(), nullptr};
  TheApp = new QApplication(argc, argv);
  InstallQtServices();
  return true;
}
