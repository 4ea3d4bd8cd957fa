#include "ControlsTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "controls/GWImageContainer.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtCanvas.h"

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

void EnsureControlsApp() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_controls";
  static char* argv[] = {name, nullptr};
  TheApp = new QApplication(argc, argv);
  InstallQtServices();
  InitControlLibrary();
}

QImage BlankImage(int AWidth, int AHeight) {
  QImage image(AWidth, AHeight, QImage::Format_ARGB32);
  image.fill(Qt::white);
  return image;
}

bool SameRgb(QRgb APixel, TColor AColor) { return QColor(APixel).rgb() == ToQColor(AColor).rgb(); }
