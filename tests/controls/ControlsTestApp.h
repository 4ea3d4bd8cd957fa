// The application object the widget tests of the control library share.
#pragma once

#include <QColor>
#include <QImage>

#include "platform/guiapi/Colors.h"

// Creates the application and starts the control library once; the
// application is torn down when the test program's environment ends (not
// by a static destructor, which would run after Qt's thread storage).
void EnsureControlsApp();

// A white offscreen image to paint on.
QImage BlankImage(int AWidth, int AHeight);
bool SameRgb(QRgb APixel, TColor AColor);
