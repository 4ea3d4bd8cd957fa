#include "app/Startup.h"

#include "app/ReportHooks.h"
#include "app/TermSignalCloser.h"
#include "controls/GWControlsBase.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMLSelectDlg.h"
#include "controls/GWMessageDlgForm.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/ui/MLFormWalk.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MessageService.h"

#include <QApplication>
#include <QFont>
#include <QMainWindow>

namespace {
constexpr const char* ApplicationTitle = "Online Stelvar";

// The product-wide values the main window sets before the configuration
// exists, then the configuration itself (settings folders through
// "Path.ini", the program's ini file).
void CreateConfiguration() {
  AppName = "Stelvar";
  AppPrefix = "VX";
  AppReportLabel = "Stelvar";
  AppMakerLabel = "Stelvar online punch client";
  AppCfg = TAppCfg::Create(true);
}

void SaveConfiguration() {
  if (!AppCfg) return;
  RunGuarded([] { AppCfg->WriteAppCfg(); });
  AppCfg.reset();
}

// The translator belongs to the main window. Without its table no text
// could be shown in the chosen language, so the program stops.
std::unique_ptr<TMLTranslator> CreateTranslator(QWidget& window) {
  try {
    auto translator = std::make_unique<TMLTranslator>(MLWidgetForm(&window), GetMLTranslatorIniName());
    translator->SaveOwnerNative();
    translator->SetLanguage(AppCfg->Sprache);
    return translator;
  } catch (const std::exception&) {
    MessageService().ShowMessageBox({mdtFehler, ApplicationTitle, "No translation table found. Please reinstall the application."});
    return nullptr;
  }
}

int RunEventLoop(QApplication& app) {
  QMainWindow window;
  window.setObjectName(QStringLiteral("VXMainForm"));
  window.setWindowTitle(ToQString(ApplicationTitle));
  window.resize(900, 600);
  const auto translator = CreateTranslator(window);
  if (!translator) return 1;
  SetMainForm(&window);
  TTermSignalCloser closer(&window);
  window.show();
  const int exitCode = app.exec();
  SetMainForm(nullptr);
  return exitCode;
}
} // namespace

int RunStelvar(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Stelvar"));
  QApplication::setApplicationDisplayName(ToQString(ApplicationTitle));
  InstallQtServices();
  // The image lists and the program font exist before the first window.
  InitControlLibrary();
  InstallGWMessageService();
  InstallLanguageDialog();
  InstallReportHooks();
  QFont font = QApplication::font();
  SetAppFont(font);
  SetFontHeight(font, GetDefaultFontHeight(), 1.0);
  QApplication::setFont(font);
  // A settings folder that cannot be created is reported in the error box
  // and ends the program: nothing could be stored.
  if (!RunGuarded(CreateConfiguration)) return 1;
  const int exitCode = RunEventLoop(app);
  SaveConfiguration();
  return exitCode;
}
