/*
 * Backs the program's service interfaces with Qt objects. InstallQtServices creates one bundle,
 * registers its members and adds a post routine, which Qt runs as the application object goes
 * down. That routine withdraws the services and deletes the bundle. The main form is held apart
 * from it, in a guarded pointer.
 */
#include "platform/gui/QtApplication.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include "platform/gui/QtMessageService.h"
#include "platform/gui/GWForm.h"
#include "platform/gui/QtPdfDocument.h"
#include "platform/gui/QtPrinter.h"

namespace {

Qt::CursorShape ShapeOf(TCursor cursor) {
  switch (cursor) {
    case crHourGlass: return Qt::WaitCursor;
    default: return Qt::ArrowCursor;
  }
}

// QPointer turns null when the widget is destroyed, so MainForm never returns a dangling pointer.
QPointer<QWidget>& MainFormSlot() {
  static QPointer<QWidget> form;
  return form;
}

}  // namespace

TQtAppService::~TQtAppService() {
  if (FOverridden && QGuiApplication::instance()) QGuiApplication::restoreOverrideCursor();
}

void TQtAppService::ProcessMessages() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TQtAppService::SetScreenCursor(TCursor cursor) {
  FCursor = cursor;
  if (cursor == crDefault) {
    if (FOverridden) QGuiApplication::restoreOverrideCursor();
    FOverridden = false;
    return;
  }
  // Qt stacks override cursors. Replacing the top entry keeps at most one of ours there, so a
  // single restore undoes any number of changes.
  if (FOverridden)
    QGuiApplication::changeOverrideCursor(QCursor(ShapeOf(cursor)));
  else
    QGuiApplication::setOverrideCursor(QCursor(ShapeOf(cursor)));
  FOverridden = true;
}

std::uint32_t TQtAppService::GetTickCount() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  // Milliseconds since the first call, wrapping to 0 after 2^32 ms, about 49.7 days; unsigned
  // differences stay right across one wrap.
  return static_cast<std::uint32_t>(clock.elapsed());
}

QWidget* MainForm() { return MainFormSlot().data(); }
void SetMainForm(QWidget* form) { MainFormSlot() = form; }

namespace {

struct TQtServices {
  TQtAppService App;
  TQtMessageService Messages;
  TQtDialogService Dialogs;
  TQtPrinter Printer;
};
TQtServices* gServices = nullptr;

// The services hold Qt objects, so they go with the application object.
void UninstallQtServices() {
  // Withdraw the pointers before the delete, or the setters' users could reach freed services.
  SetAppService(nullptr);
  SetMessageService(nullptr);
  SetDialogService(nullptr);
  SetPrinter(nullptr);
  SetPdfDocumentMaker(nullptr);
  delete gServices;
  gServices = nullptr;
}

}  // namespace

void InstallQtServices() {
  if (!gServices) {
    gServices = new TQtServices;
    qAddPostRoutine(UninstallQtServices);
  }
  SetAppService(&gServices->App);
  SetMessageService(&gServices->Messages);
  SetDialogService(&gServices->Dialogs);
  SetPrinter(&gServices->Printer);
  InstallQtPdfDocument();
}
