#include "punch/ui/MainForm.h"

#include <QApplication>
#include <algorithm>
#include <QDesktopServices>
#include <QLabel>
#include <QUrl>
#include <string>
#include <vector>

#include "controls/FormParts.h"
#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWControlsBase.h"
#include "controls/GWImageContainer.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "controls/QuietSteps.h"
#include "datasets/dataset/VersoTable.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/ui/MLFormWalk.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/net/NetworkServers.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/SysUtils.h"
#include "punch/ChipOptions.h"
#include "punch/PunchLogTable.h"
#include "punch/TableHelpers.h"
#include "reports/GWReportWriter.h"

namespace {

using formparts::Named;

constexpr const char* kMissingTranslation = "No translation table found. Please reinstall the application.";
constexpr const char* kProgramEnds = "Programm wird abgebrochen";
constexpr const char* kPunchLogName = "PunchLog";
constexpr const char* kPunchLogExt = ".DAT";
constexpr const char* kFolderNotMade = "Ordner kann nicht erstellt werden";
constexpr const char* kGiveRightsAbove = "Geben Sie dem Benutzer Schreibrechte auf den uebergeordneten Ordner.";
constexpr const char* kHelpMissing = "Die Hilfe-Datei fehlt:";
constexpr const char* kHelpNotShown = "Die Hilfe-Datei kann nicht angezeigt werden:";
constexpr const char* kSettingsNotSaved = "Die Einstellungen konnten nicht gespeichert werden:";

void Retire(QWidget* AWidget) {
  AWidget->setEnabled(false);
  AWidget->hide();
}

// Items added to the menu bar after the report window lined it up go to
// the right of those already there, sized to their caption.
void AppendToBar(QWidget* ABar, TGWMenuItem* AItem) {
  int left = 0;
  for (QWidget* child : ABar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (child != AItem && GWAlignOf(child) == TGWAlign::Left) left = std::max(left, child->geometry().right() + 1);
  AItem->SetAutoSize(true);
  AItem->AdjustBounds();
  AItem->setGeometry(left, 0, AItem->width(), ABar->height());
  SetGWAlign(AItem, TGWAlign::Left);
}

}  // namespace

TVXMainForm::TVXMainForm(QWidget* AOwner) : TQVReDovOnlineClientForm(AOwner) {
  ServerLister = [] { return ::EnumNetworkServers(); };
}

TVXMainForm::~TVXMainForm() = default;

// ---- Components --------------------------------------------------------------------

void TVXMainForm::BuildForm() {
  TQVReDovOnlineClientForm::BuildForm();
  setObjectName(QStringLiteral("VXMainForm"));
  setWindowTitle(ToQString(VXFormCaption));
  FormTitleText->setText(ToQString(VXFormCaption));
  for (QWidget* item : {static_cast<QWidget*>(miDrucker), static_cast<QWidget*>(miPdf),
                        static_cast<QWidget*>(miPublish), static_cast<QWidget*>(miPunchLogDBSendExt)})
    Retire(item);
  fld_RecModeFunkposten->setEnabled(false);
  fld_RecModeFunkposten->setChecked(false);
  fld_RecModeFixed->setChecked(true);
  fld_ZeitAbs->setEnabled(false);
  miHilfe->setToolTip(QStringLiteral("Hilfe zu dieser Funktion"));

  miCfgLanguage = Named<TGWMenuItem>(FormTitle, "miCfgLanguage");
  miCfgLanguage->SetImages(GWImageModul().List("imlMenuMain"));
  miCfgLanguage->SetImageIndex(mmLanguage);
  miCfgLanguage->setToolTip(QStringLiteral("Sprache der Benutzeroberflaeche einstellen"));
  miCfgLanguage->setGeometry(miHilfe->x() - 31, 0, 31, 31);
  SetGWAlign(miCfgLanguage, TGWAlign::Right);

  miExit = Named<TGWMenuItem>(mnReportMenue, "miExit");
  miExit->SetCaption(QStringLiteral("Beenden"));
  miExit->setToolTip(QStringLiteral("Programm beenden"));
  miExit->SetImages(GWImageModul().List("imlMenuMain"));
  miExit->SetImageIndex(mmExit);
  for (TGWMenuItem* item : {miPunchLogDB, miExit})
    if (GWAlignOf(item) != TGWAlign::Left) AppendToBar(mnReportMenue, item);

  sep_AppDatum = Named<QWidget>(ReportStatusLine, "sep_AppDatum");
  stf_AppDatum = Named<QLabel>(ReportStatusLine, "stf_AppDatum");
  stf_AppDatum->setText(ToQString(VXProgramDate));
  stf_AppDatum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QPalette palette = stf_AppDatum->palette();
  palette.setColor(QPalette::WindowText, ToQColor(clPurple));
  stf_AppDatum->setPalette(palette);

  formparts::OnClick(miCfgLanguage, this, &TVXMainForm::miCfgLanguageClick);
  formparts::OnClick(miExit, this, &TVXMainForm::miExitClick);
}

// ---- Construction steps ------------------------------------------------------------

void TVXMainForm::BeforeCreate() {
  // Sub-menu panels take their fill when made, so it is set before any is.
  const QColor highlight = QApplication::palette().color(QPalette::Highlight);
  SubMenuColor = static_cast<TColor>((highlight.blue() << 16) | (highlight.green() << 8) | highlight.red());
  AppName = "Stelvar";
  AppPrefix = "VX";
  AppReportLabel = "Stelvar " + std::to_string(VXProgramVersion / 100) + "." + std::to_string(VXProgramVersion % 100 / 10);
  AppMakerLabel = "Stelvar online punch client";
  AppProgVersion = VXProgramVersion;
  try {
    AppCfg = TAppCfg::Create(true);
  } catch (const EFolderNotMade& E) {
    StopForFolderNotMade(E);
  }
  AppCfg->AppId = VXAppId;
  OpenProgramLog();
  TQVReDovOnlineClientForm::BeforeCreate();
}

// The diagnostic log lives in the settings folder's log folder. Without it
// the program still records punches; the reason goes to the error output,
// and F5 tries again once the operator has mended the folder. A log opened
// late says so: whoever reads it must not take its first line for the start.
void TVXMainForm::OpenProgramLog() {
  try {
    OpenDiagnosticLog(AppCfg->GetAppSettingsSubVerz("Logs/"));
  } catch (const std::exception&) {
    LogCaught(TLogLevel::Warning, "Stelvar", "Diagnose-Protokoll nicht geoeffnet");
    FLogMissing = true;
    return;
  }
  if (FLogMissing)
    LogWarning("Stelvar", "Diagnose-Protokoll erst jetzt geoeffnet: die Eintraege seit dem Start von " +
                              AppReportLabel + " fehlen hier");
  else
    LogInfo("Stelvar", "Start von " + AppReportLabel);
  FLogMissing = false;
}

void TVXMainForm::InitReportForm() {
  StartTranslator();
  TellDamagedSettings();
  PunchlogDBName = IncludeTrailingPathDelimiter(AppCfg->AppSettingsVerz) + kPunchLogName + kPunchLogExt;
  PdfFilename = IncludeTrailingPathDelimiter(ExtractFilePath(GetAppExeName())) + AppName + ".PDF";
  // The program ships one help file; "?" in its dialogs opens it too, or
  // names it when it is missing.
  AppHelpFile = PdfFilename;
  ChipSystem = ChipSystemSportIdent;
  TQVReDovOnlineClientForm::InitReportForm();
  FillGlobalChipOptions();
}

void TVXMainForm::StartTranslator() {
  try {
    FTranslator = std::make_unique<TMLTranslator>(MLWidgetForm(this), GetMLTranslatorIniName());
    FTranslator->SaveOwnerNative();
    // A failure no window caught is shown by the general guard; its box
    // asks the translator too, as every other box does.
    SetExceptionReporter([](const std::string& AMessage) { ::ShowFehlerMsg(nullptr, AMessage); });
    FTranslator->SetLanguage(AppCfg->Sprache);
    TranslateTexts();
    ResizeSubMenus();
    update();
  } catch (const std::exception&) {
    // The operator is told below in both languages; the cause only here.
    LogCaught(TLogLevel::Warning, "TVXMainForm::StartTranslator", "Uebersetzung nicht geladen");
    StopForMissingTranslation();
  }
}

// Nothing could be shown in the chosen language: the operator is told in
// English and German, and construction ends here, so the window never
// appears and neither the punch log nor the port is opened.
void TVXMainForm::StopForMissingTranslation() {
  FTranslator.reset();
  MessageService().Beep();
  ::ShowFehlerMsg(nullptr, kMissingTranslation);
  ShowMeldung(nullptr, VXFormCaption, kProgramEnds);
  formparts::Quietly([] { QCoreApplication::exit(1); });
  throw EFormCreationStopped();
}

// Nothing could be stored without the folder, so the start ends here. No
// settings name a language yet: the box speaks the one a fresh settings
// folder gets, and names the folder, the reason and what to do.
void TVXMainForm::StopForFolderNotMade(const EFolderNotMade& AError) {
  LogWarning("TVXMainForm", "Ordner nicht angelegt: " + AError.Folder + ": " + SysErrorMessage(AError.ErrorCode));
  std::unique_ptr<TMLTranslator> translator;
  try {
    translator = std::make_unique<TMLTranslator>(nullptr, "");
    translator->SetLanguage(AppDefaultSprache);
  } catch (const std::exception&) {
    // The box then speaks the native language; it must be shown all the same.
    LogCaught(TLogLevel::Warning, "TVXMainForm::StopForFolderNotMade", "Uebersetzung nicht geladen");
  }
  ::ShowFehlerMsg(nullptr, MLText(kFolderNotMade) + ": " + AError.Folder + "\n" + MLText(kGiveRightsAbove) + "\n" +
                               MLText(kProgramEnds));
  throw EFormCreationStopped();
}

void TVXMainForm::TellDamagedSettings() {
  for (const TSettingsRepair* repair : {&AppCfg->PathIniRepair, &AppCfg->SettingsRepair, &AppCfg->TranslatorIniRepair})
    TellSettingsRepair(*repair);
}

void TVXMainForm::FillGlobalChipOptions() {
  GlobalChipOptions.IsNoCodeChecking = true;
  GlobalChipOptions.WKDauerSI = 0;
  GlobalChipOptions.PunchStartzeit = false;
  GlobalChipOptions.PunchZielzeit = false;
  GlobalChipOptions.StartpostenTyp = 1;
  GlobalChipOptions.ZielpostenTyp = 1;
  GlobalChipOptions.WKCalcZeitFormat = TWKZeitFormat::SSMMSSHH;
  GlobalChipOptions.EmitAlleKat = true;
  GlobalChipOptions.ChipOptionsOK = true;
}

void TVXMainForm::InitIsStelvar() { IsStelvar = true; }

void TVXMainForm::TranslateTexts() {
  TQVReDovOnlineClientForm::TranslateTexts();
  fld_ZeitFormat->TranslateItems();
  fld_ZeitAbs->TranslateItems();
}

void TVXMainForm::ReadSettings() {
  TQVReDovOnlineClientForm::ReadSettings();
  // Without an event there are no radio controls to assign, whatever an
  // older settings file says.
  fld_RecModeFixed->setChecked(true);
  fld_RecModeFunkposten->setChecked(false);
  fld_ZeitAbs->SetWKZeitAbs(true);
}

void TVXMainForm::AfterCreate() {
  TQVReDovOnlineClientForm::AfterCreate();
  spReportLeft->SetOpened(false);
}

void TVXMainForm::InitStatusLine() {
  ReportStatusLine->InitLayout(
      {stf_Geaendert, sep_Geaendert, stf_Hint, sep_CSLed, CSLed, sep_AppDatum, stf_AppDatum});
}

// ---- Showing -----------------------------------------------------------------------

// Showing the window again after it was minimised must not test the
// receiver and restart the station a second time.
void TVXMainForm::AfterShow() {
  TQVReDovOnlineClientForm::AfterShow();
  if (FAfterVisibleDone) return;
  FAfterVisibleDone = true;
  // The start-up work may put boxes over the window (no receiver, no
  // device). This step runs before the window system has the window, so
  // the work waits for the event loop, where the window is painted first.
  QMetaObject::invokeMethod(
      this, [this] { RunGuarded([this] { PaintBeforeStartUpWork(); }); }, Qt::QueuedConnection);
}

void TVXMainForm::PaintBeforeStartUpWork() {
  AppService().ProcessMessages();
  repaint();
  AfterVisible();
}

void TVXMainForm::AfterVisible() {
  spReportLeft->SetOpened(true);
  FStartWaitsForLog = true;
  ReloadReport();
}

// Without its punch log the station is not started: nothing could be
// stored. Once the operator has mended the cause, F5 goes on from there.
void TVXMainForm::ReloadReport() {
  if (FLogMissing) OpenProgramLog();
  TQVReDovOnlineClientForm::ReloadReport();
  if (!FStartWaitsForLog) return;
  FStartWaitsForLog = false;
  IsInit = false;
  TQVReDovOnlineClientForm::AfterVisible();
}

// ---- Tables ------------------------------------------------------------------------

void TVXMainForm::LocatePunchLog() {
  const std::string folder = ExcludeTrailingPathDelimiter(ExtractFilePath(PunchlogDBName));
  const std::string name = ChangeFileExt(ExtractFileName(PunchlogDBName), "");
  // What the start check kept and told stays in the running log too.
  const std::string told = CheckPunchLogDB(folder, name, *PunchLogDB);
  if (!told.empty()) WriteErrorLogLine(told);
}

void TVXMainForm::OpenTables() {
  LocatePunchLog();
  OpenTableForWriting(*PunchLogDB);
}

void TVXMainForm::CloseTables() { CloseTableChecked(*PunchLogDB); }

// A configuration that cannot be saved keeps neither the driver's release
// nor the end's line from coming; what was not saved, here or at the
// close, is told once, and the end's line says so too.
void TVXMainForm::DestroyForm() {
  if (AppCfg) {
    SettingsSaves.Run("TAppCfg::WriteAppCfg", [] { AppCfg->WriteAppCfg(); });
    AppCfg.reset();
  }
  formparts::Quietly([this] { TQVReDovOnlineClientForm::DestroyForm(); }, "TVXMainForm::DestroyForm");
  if (SettingsSaves.AllSaved()) {
    LogInfo("Stelvar", "Ende von " + AppReportLabel);
  } else {
    // The line first: an end that is killed while the box waits keeps it.
    const std::string lost = SettingsSaves.FailureLines();
    LogWarning("Stelvar", "Ende von " + AppReportLabel + ", Einstellungen nicht gespeichert: " + lost);
    formparts::Quietly([&] { ::ShowFehlerMsg(nullptr, MLText(kSettingsNotSaved) + "\n" + lost); });
  }
  // The log's folder belongs to this window's settings; what the process
  // logs after it goes to the error output.
  CloseDiagnosticLog();
}

// ---- Menu items --------------------------------------------------------------------

void TVXMainForm::miExitClick() { close(); }

// The help is a file shipped beside the program; an installation without
// it, or a system without a viewer for it, is told rather than ignored.
void TVXMainForm::miHilfeClick() {
  if (!FileExists(PdfFilename)) {
    ::ShowFehlerMsg(this, MLText(kHelpMissing) + "\n" + PdfFilename);
    return;
  }
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(PdfFilename))))
    ::ShowFehlerMsg(this, MLText(kHelpNotShown) + "\n" + PdfFilename);
}

// A change asked for while punches are being stored waits as a whole
// until they are: the retranslation reloads the log's layout and the
// station is restarted, neither of which may happen under the drain.
void TVXMainForm::miCfgLanguageClick() {
  Station->WhenNotReading([this] { ChangeLanguage(); });
}

// The layout is read again for its column texts in the new language; the
// zoom and the layout the operator chose in this session stay, where the
// file holds those of the last end.
void TVXMainForm::ReadLayoutTextsAgain() {
  const int zoom = ReportWriter->ZoomFaktor;
  const int layout = ReportWriter->aktLAyoutId;
  ReadReportLayout();
  if (ReportWriter->aktLAyoutId != layout && ReportWriter->SwitchLayout(layout)) FillLayoutCombo();
  ReportWriter->ZoomFaktor = zoom;
}

void TVXMainForm::ChangeLanguage() {
  const int language = SelectLanguage(miCfgLanguage);
  if (language == 0 || !FTranslator) return;
  FTranslator->SetLanguage(language);
  TranslateTexts();
  AppCfg->Sprache = language;
  ResizeSubMenus();
  ReadLayoutTextsAgain();
  UpdateReportSizes(false);
  RetranslateOpTypes();
  // The device list names devices in the language it was filled in.
  formparts::Quietly([this] { RefreshDeviceList(); });
  update();
  // Both show their own messages; a failure of either must not keep the
  // other from running.
  formparts::Quietly([this] { btn_ConnectClick(); });
  formparts::Quietly([this] { RestartDevice(); });
}
