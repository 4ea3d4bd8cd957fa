/*
 * Starts Qt and the control library once for the widget tests and supplies their canvas and colour
 * check.
 */
#include "ControlsTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "controls/GWImageContainer.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtCanvas.h"
#include "tests/support/QtTestApp.h"

void EnsureControlsApp() {
  if (EnsureQtTestApp("test_controls")) InitControlLibrary();
}

QImage BlankImage(int AWidth, int AHeight) {
  QImage image(AWidth, AHeight, QImage::Format_ARGB32);
  image.fill(Qt::white);
  return image;
}

// Both colours pass through QColor, so alpha is dropped before comparing.
bool SameRgb(QRgb APixel, TColor AColor) { return QColor(APixel).rgb() == ToQColor(AColor).rgb(); }
