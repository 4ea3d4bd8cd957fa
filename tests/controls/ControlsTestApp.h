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

// A widget test with the application made and the message-box and dialog
// services scripted, so that no box or dialog blocks.
#include <gtest/gtest.h>

#include <memory>

#include "platform/guiapi/DialogService.h"
#include "platform/guiapi/MessageService.h"

class ScriptedUiTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureControlsApp();
    Messages = std::make_unique<TScriptedMessageService>();
    Dialogs = std::make_unique<TScriptedDialogService>();
  }
  void TearDown() override {
    Dialogs.reset();
    Messages.reset();
  }
  std::unique_ptr<TScriptedMessageService> Messages;
  std::unique_ptr<TScriptedDialogService> Dialogs;
};
