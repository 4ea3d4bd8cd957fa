#include "app/Startup.h"

#include "app/ProgramEndBox.h"
#include "app/ReportHooks.h"
#include "app/TermSignalCloser.h"
#include "controls/GWControlsBase.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMLSelectDlg.h"
#include "controls/GWMessageDlgForm.h"
#include "controls/GWWarteboxService.h"
#include "datasets/engine/EngineComponent.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "punch/EmitTreiberPort.h"
#include "punch/TableBuffers.h"
#include "punch/ui/MainForm.h"
#include "reports/ui/BaseReport.h"

#include <QApplication>
#include <QFont>

namespace {

// The table engine with its default session, the control library's
// pictures, font and message boxes, and the report windows' hooks: all of
// it exists before the main window, which uses every part.
void StartProcessServices() {
  StartEngineLayer();
  // Before the main window opens the punch log and the competition tables.
  FitEngineBuffersToProgram();
  InstallQtServices();
  InitControlLibrary();
  InstallGWMessageService();
  InstallLanguageDialog();
  InstallReportHooks();
  // The Emit maintenance windows drive the real reader.
  InstallEmitTreiberPort();
  // Long competition operations show their progress.
  InstallWarteboxService();
  QFont font = QApplication::font();
  SetAppFont(font);
  SetFontHeight(font, GetDefaultFontHeight(), 1.0);
  QApplication::setFont(font);
}

int OperatorLanguage() { return AppCfg ? AppCfg->Sprache : AppDefaultSprache; }

// The main window runs the program's whole start-up while it is made and
// shown; a start-up that cannot go on has said why and ends the program.
// The closer is there before the window, so that a termination signal
// while a start-up box waits ends the program as at any other time.
int RunMainWindow(QApplication& app) {
  TTermSignalCloser closer;
  TFormPtr<TVXMainForm> window;
  try {
    window = CreateForm<TVXMainForm>(nullptr);
  } catch (const EFormCreationStopped&) {
    // The window has said why and, where it could, that the program ends.
    LogError("Stelvar", "Hauptfenster nicht erzeugt, das Programm endet");
    return 1;
  } catch (const EAbort&) {
    // The boxes before this one named the cause; without this one the
    // program would simply vanish.
    LogError("Stelvar", "Hauptfenster nicht erzeugt, das Programm endet");
    TellProgramEnds(VXFormCaption, GetMLFDateiName(), OperatorLanguage());
    return 1;
  }
  SetMainForm(window.get());
  closer.SetMainWindow(window.get());
  window->show();
  const int exitCode = app.exec();
  SetMainForm(nullptr);
  // Its destruction writes the configuration; a box it shows is closed
  // too when a signal came.
  window.reset();
  return exitCode;
}

}  // namespace

int RunStelvar(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Stelvar"));
  QApplication::setApplicationDisplayName(ToQString(VXFormCaption));
  StartProcessServices();
  const int exitCode = RunMainWindow(app);
  StopEngineLayer();
  return exitCode;
}
