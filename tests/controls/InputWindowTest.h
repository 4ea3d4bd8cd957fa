// A window with one plain line edit to move the focus to, for tests of the
// input controls' key rules and exit checks; messages and beeps are
// scripted.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <memory>

#include "ControlsTestApp.h"
#include "controls/GWEditControls.h"
#include "platform/guiapi/MessageService.h"

class TInputWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureControlsApp();
    Messages = std::make_unique<TScriptedMessageService>();
    Window = std::make_unique<QWidget>();
    Window->resize(300, 200);
    Other = new QLineEdit(Window.get());
    Other->setGeometry(150, 60, 100, 21);
    Window->show();
    QApplication::setActiveWindow(Window.get());
  }
  void TearDown() override {
    Window.reset();
    Messages.reset();
  }
  template <class T>
  T* Add(int ALeft, int ATop) {
    auto* control = new T(Window.get());
    control->move(ALeft, ATop);
    control->show();
    return control;
  }
  // Moves the focus from the edit to another field and lets a refused edit
  // take it back.
  static void Leave(QWidget* AFrom, QWidget* ATo) {
    AFrom->setFocus(Qt::OtherFocusReason);
    ATo->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  }
  static QString BubbleText(TGWCustomEdit* AEdit) {
    TGWFehlerHintPanel* panel = AEdit->FehlerHintPanel();
    return panel && panel->isVisible() ? panel->LastFehlertext : QString();
  }
  std::unique_ptr<QWidget> Window;
  QLineEdit* Other = nullptr;
  std::unique_ptr<TScriptedMessageService> Messages;
};
