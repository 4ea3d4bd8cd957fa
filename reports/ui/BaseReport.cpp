// The life of a report window: construction in its fixed order, showing,
// the after-visible work, report builds, settings and closing.
#include "reports/ui/BaseReport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWControlsBase.h"
#include "controls/GWControlsDX.h"
#include "controls/GWEditVariants.h"
#include "controls/GWMenus.h"
#include "controls/GWPanels.h"
#include "controls/QuietSteps.h"
#include "foundation/AllgemeinDesktop.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/ui/AllgemeinUi.h"
#include "foundation/ui/MLFormWalk.h"
#include "platform/db/DataSet.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtCanvas.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/AppService.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/IniFiles.h"
#include "platform/rtl/SysUtils.h"
#include "reports/GWLabels.h"
#include "reports/GWReportWriter.h"
#include "reports/ReportWindowHooks.h"
#include "reports/ui/GWReportGrid.h"
#include "reports/ui/ReportScreenView.h"

using formparts::Quietly;
using formparts::TFlagGuard;

namespace {

constexpr const char* kNotComplete = "Bericht konnte nicht vollstaendig erzeugt werden";
constexpr const char* kFactoryShownMeanwhile =
    "Bis sie wieder gelesen werden kann, zeigt das Fenster das Standardlayout; die Datei bleibt unveraendert.";
constexpr const char* kLongReport =
    "Dies wird ein sehr langer Bericht.\\\\nWollen Sie zuerst die Auswahl einschraenken?";
constexpr int kLongReportRecords = 10000;

void* MainWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isWindow() && !widget->parentWidget() && widget->isVisible()) return widget;
  return nullptr;
}


TRect BoundsOf(const QWidget* AWindow) {
  const QRect r = AWindow->geometry();
  return TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
}

TColor ColorOf(const QColor& AColor) {
  return static_cast<TColor>(AColor.red() | (AColor.green() << 8) | (AColor.blue() << 16));
}


struct TLayoutTexts {
  const char* WrongFactoryVersion;
  const char* FactoryMissing;
};
constexpr TLayoutTexts kReportTexts{
    "Falsche Version der Berichts-Vorgabe",
    "Berichts-Vorgabe wurde nicht gefunden.\\\\nBitte installieren Sie die Berichts-Vorgaben neu."};
constexpr TLayoutTexts kLabelTexts{
    "Falsche Version der Etiketten-Vorgabe",
    "Etiketten-Vorgabe wurde nicht gefunden.\\\\nBitte installieren Sie die Etiketten-Vorgaben neu."};

// A layout that did not read is reset to its factory copy, a damaged file
// or one of another version kept beside it, all told in one box; without a
// factory copy the window cannot be made.
void ResetOrRefuse(TLayoutFileBase& ALayout, const TLayoutTexts& ATexts, void* AOwner) {
  if (ALayout.ResetAfterFailedRead(AOwner)) return;
  if (ALayout.FileOK && !ALayout.CheckVersion()) ShowFehlerMsg(AOwner, ATexts.WrongFactoryVersion);
  ShowFehlerAbort(AOwner, ATexts.FactoryMissing);
}

}  // namespace

TBaseReportForm::TBaseReportForm(QWidget* AOwner) : TGWForm(AOwner), SubIndexes(false) {
  // A window opened from a host's launcher button is not the main window;
  // this program has no such host, so every report window is.
  IsMainForm = !AOwner || AOwner->property("GWLauncherButton").toBool() == false;
}

TBaseReportForm::~TBaseReportForm() = default;

// ---- Construction -------------------------------------------------------------------

void TBaseReportForm::AfterConstruction() {
  SetHourglassCursor();
  Creating = true;
  Quietly([this] {
    if (IReportCompetition* wk = ReportCompetition()) WKTitel = wk->Titel();
  });
  FormEtappe = 1;
  strEt = "1";
  LabelLayout = std::make_unique<TGWLabelLayout>();
  LabelLayout->OwnerWindow = this;
  struct TEnd {
    TBaseReportForm* Form;
    ~TEnd() {
      Form->Creating = false;
      Quietly([] { SetDefaultCursor(); });
    }
  } end{this};
  try {
    BeforeCreate();
    RunConstructionSteps();
  } catch (const EFormCreationStopped&) {
    throw;
  } catch (const EAbstractError&) {
    // Reported: both boxes, then the silent abort refuses the window.
    ShowFehlerMsg(MainWindow(), kAbstractText);
    ShowFehlerAbort(MainWindow(), kNotComplete);
  } catch (const EAbort&) {
    ShowFehlerAbort(MainWindow(), kNotComplete);
  } catch (...) {
    // Reported: the cause first (a layout file that cannot be read, say),
    // so that the user learns what to mend, then the refused window.
    ShowFehlerMsg(MainWindow(), CurrentExceptionText());
    ShowFehlerAbort(MainWindow(), kNotComplete);
  }
}

void TBaseReportForm::RunConstructionSteps() {
  BuildForm();
  Loaded();
  OrgTitleColor = ColorOf(FormTitleText->palette().color(QPalette::WindowText));
  QFont font = this->font();
  SetAppFont(font);
  setFont(font);
  ReportAuswahlGrid->setFont(font);
  FormTitleText->setFont(font);
  btn_SaveLayoutToDefault->hide();
  btn_SaveLabelLayoutToDefault->hide();
  NewGridRelDate = OldGridRelDate = "20160101";
  ReportWriter = std::make_unique<TGWReportWriter>();
  FScreenView = std::make_unique<TReportScreenView>(*ReportWriter, *ReportGrid);
  InitReportForm();
  InitControls();
  AuswahlVisible = !spAuswahl->isHidden() && !ReportAuswahlGrid->isHidden();
  SettingsVisible = !spReportLeft->isHidden();
  miAuswahlGridLayout->setVisible(AuswahlVisible);
  TellSettingsRepair(RepairSettingsFile(GetReportIniDateiName(), TIniFileMode::Shared), MainWindow());
  Quietly([this] {
    const TRect stored = ReadFormPos(FromQString(objectName()), BoundsOf(this), GetReportIniDateiName(), ScreenAreas());
    setGeometry(stored.Left, stored.Top, stored.Width(), stored.Height());
  });
  SaveOrgAuswahlGrid();
  // The window's own texts are translated before the settings fill its
  // fields: what they hold (a receiver's name, a port, a path) is data,
  // even a word the table knows.
  MLTranslateForm(this);
  ReadSettings();
  FormCaption = MLText(FromQString(windowTitle()));
  ReportWriter->FormCaption = FormCaption;
  ReadLayoutsOrRefuse();
  FillKatTypCombo();
  InitStatusLine();
  TranslateTexts();
  AuswahlCaption = FromQString(spAuswahl->Caption());
  fld_ZoomFaktor->SetValue(ReportWriter->ZoomFaktor);
  ShowPrintDialog = ShowPdfDialog = ShowPublishDialog = true;
  ShowExportDialog = ShowLabelPrintDialog = ShowLabelPdfDialog = true;
  PrintDoPrintHeader = true;
  Quietly([this] {
    if (IReportCompetition* wk = ReportCompetition()) wk->ReadWKCfg();
  });
  BeforeLinkTables();
  LinkReportTables();
  if (AuswahlVisible) {
    OpenAuswahl();
    ReadSelections();
  }
  Creating = false;
  AfterCreate();
}

void TBaseReportForm::ReadLayoutsOrRefuse() {
  if (!ReadReportLayout()) {
    ResetOrRefuse(*ReportWriter, kReportTexts, MainWindow());
    FillLayoutCombo();
  }
  if (!ReadLabelLayout()) {
    ResetOrRefuse(*LabelLayout, kLabelTexts, MainWindow());
    FillLabelLayoutCombo();
  }
}

void TBaseReportForm::Loaded() {
  if (!fld_MT->isHidden()) fld_MT->move(-1, fld_MT->y());
  if (!BottomPanel->isHidden() && !spAuswahl->isHidden()) BottomPanel->move(BottomPanel->x(), 0);
  ReportStatusLine->CheckLayout();
}

void TBaseReportForm::InitReportForm() { setProperty("HelpContext", BaseReportHelpContext); }

bool TBaseReportForm::ReadReportLayout() {
  if (!ReadShownLayout(*ReportWriter)) return false;
  FillLayoutCombo();
  return true;
}

bool TBaseReportForm::ReadLabelLayout() {
  if (!ReadShownLayout(*LabelLayout)) return false;
  FillLabelLayoutCombo();
  return true;
}

// A layout file only decides how the window shows its lines: one that
// cannot be read must not cost the window, nor the punches it records. The
// operator learns once which file and why; a later read that fails the
// same way keeps quiet.
bool TBaseReportForm::ReadShownLayout(TLayoutFileBase& ALayout) {
  const bool toldBefore = !ALayout.UnreadableReason.empty();
  const bool ok = ALayout.ReadUserOrFactory();
  if (!toldBefore && !ALayout.UnreadableReason.empty()) {
    TMsgBoxRequest box;
    box.Typ = mdtFehler;
    box.Caption = FormCaption;
    box.Text = ALayout.UnreadableReason + "\r\n" + MLText(kFactoryShownMeanwhile);
    box.OwnerWindow = MainWindow();
    MessageService().ShowMessageBox(box);
  }
  return ok;
}

void TBaseReportForm::TranslateTexts() {
  fld_Etappe->Prefix = ToQString(MLText("Etappe") + " ");
  ReportAuswahlGrid->setProperty("NoDataText", ToQString(MLText("Keine Auswahltabelle vorhanden")));
  // A placeholder shown before the translator was loaded, or in the
  // language before, is shown again in the language now chosen.
  const QVariant placeholder = ReportGrid->property("PlaceholderBusy");
  if (placeholder.isValid()) ShowReportGridText(placeholder.toBool());
}

void TBaseReportForm::InitStatusLine() {
  ReportStatusLine->InitLayout({stf_Geaendert, sep_Geaendert, stf_Hint});
}

// ---- Settings ----------------------------------------------------------------------

std::string TBaseReportForm::GetReportIniDateiName() {
  if (FReportIniDateiName.empty()) {
    const std::string id = ReportWriter ? ReportWriter->ReportIdStr : std::string();
    FReportIniDateiName = GetReportIniName(id);
    if (IsSpecialFormat) FReportIniDateiName = InsertIniSuffix(FReportIniDateiName, ReportWriter->SpecialSuffix);
  }
  return FReportIniDateiName;
}

void TBaseReportForm::ReadSettings() {
  TIniFile ini(GetReportIniDateiName());
  const std::string section = FromQString(objectName());
  if (!miFormate->isHidden() && !gb_ZeitFormat->isHidden()) {
    fld_ZeitAbs->SetWKZeitAbs(ini.ReadBool("Settings", "TimeAbs", true));
    fld_ZeitFormat->SetWKZeitFormat(static_cast<TWKZeitFormat>(ini.ReadInteger("Settings", "TimeFormat", 1)));
  }
  if (!miFormate->isHidden() && !gb_NameLayout->isHidden())
    fld_NameLayout->SetNameLayout(ini.ReadInteger("Settings", "NameLayout", 0));
  if (!SettingsVisible || gb_Settings->isHidden() || gb_RptSubIndex->isHidden()) return;
  int subIndex = std::max(ini.ReadInteger(section, "SubIndex", 0), 0);
  if (fld_RptSubIndex->count() == 0) return;
  if (subIndex >= fld_RptSubIndex->count()) subIndex = 0;
  fld_RptSubIndex->setCurrentIndex(subIndex);
}

void TBaseReportForm::WriteSettings() {
  TIniFile ini(GetReportIniDateiName());
  const std::string section = FromQString(objectName());
  if (!miFormate->isHidden() && !gb_ZeitFormat->isHidden()) {
    ini.WriteBool("Settings", "TimeAbs", fld_ZeitAbs->WKZeitAbs());
    ini.WriteInteger("Settings", "TimeFormat", static_cast<int>(fld_ZeitFormat->WKZeitFormat()));
  }
  if (!miFormate->isHidden() && !gb_NameLayout->isHidden())
    ini.WriteInteger("Settings", "NameLayout", fld_NameLayout->NameLayout());
  if (SettingsVisible && !gb_Settings->isHidden() && !gb_RptSubIndex->isHidden())
    ini.WriteInteger(section, "SubIndex", fld_RptSubIndex->currentIndex());
}

void TBaseReportForm::ReadViewSettings() {
  TIniFile ini(GetReportIniDateiName());
  OldGridRelDate = ini.ReadString(FromQString(objectName()), "RelDate", "20160101");
  if (AuswahlVisible) {
    if (OldGridRelDate == NewGridRelDate)
      ReportAuswahlGrid->RestoreFromIni(GetReportIniDateiName(), true);
    else
      OldGridRelDate = NewGridRelDate;
    spAuswahl->ReadFromIni(GetReportIniDateiName());
  }
  if (SettingsVisible) spReportLeft->ReadFromIni(GetReportIniDateiName());
}

// Each part is saved on its own, and what fails reaches the end's report.
void TBaseReportForm::WriteViewSettings() {
  const std::string file = GetReportIniDateiName();
  const std::string section = FromQString(objectName());
  if (AuswahlVisible) {
    SettingsSaves.Run("TGWAuswahlView::StoreToIni", [&] { ReportAuswahlGrid->StoreToIni(file, true); });
    SettingsSaves.Run("TGWSlidePanel::WriteToIni", [&] { spAuswahl->WriteToIni(file); });
    SettingsSaves.Run("TBaseReportForm::WriteViewSettings", [&] {
      std::string selections;
      GetSelections(selections);
      TIniFile(file).WriteString(section, "Selections", selections);
    });
  }
  SettingsSaves.Run("TBaseReportForm::WriteViewSettings",
                    [&] { TIniFile(file).WriteString(section, "RelDate", OldGridRelDate); });
  if (SettingsVisible) SettingsSaves.Run("TGWSlidePanel::WriteToIni", [&] { spReportLeft->WriteToIni(file); });
}

void TBaseReportForm::SaveGeneralSettings() {
  // A factory layout standing in for an unreadable file is not the user's
  // to store: the file keeps its own settings.
  if (ReportWriter->UnreadableReason.empty()) ReportWriter->SaveGeneralSettings("");
  if (LabelLayout->UnreadableReason.empty()) LabelLayout->SaveGeneralSettings("");
}

void TBaseReportForm::SaveOrgAuswahlGrid() {
  if (!AuswahlVisible) return;
  Quietly([this] { ReportAuswahlGrid->StoreToIni(GetReportIniDateiName(), false); });
}

void TBaseReportForm::ReadSelections() {
  TIniFile ini(GetReportIniDateiName());
  SetSelections(ini.ReadString(FromQString(objectName()), "Selections", ""));
  Quietly([this] {
    if (ReportAuswahlGrid->model()->rowCount() > 0)
      ReportAuswahlGrid->selectionModel()->setCurrentIndex(ReportAuswahlGrid->model()->index(0, 0),
                                                          QItemSelectionModel::NoUpdate);
  });
}

// ---- Showing -----------------------------------------------------------------------

void TBaseReportForm::showEvent(QShowEvent* AEvent) {
  TGWForm::showEvent(AEvent);
  WatchScreen();
  if (!AEvent->spontaneous()) RunGuarded([this] { FormShow(); });
}

// A move to a monitor with other pixels per inch runs the two steps of the
// resolution change.
void TBaseReportForm::WatchScreen() {
  if (FWatchingScreen || !windowHandle()) return;
  FWatchingScreen = true;
  connect(windowHandle(), &QWindow::screenChanged, this, Guarded([this](QScreen* AScreen) {
            if (!AScreen) return;
            const int oldDpi = static_cast<int>(std::lround(96 * GetWindowScaleFactor(this)));
            const int newDpi = static_cast<int>(std::lround(AScreen->logicalDotsPerInch()));
            if (oldDpi == newDpi) return;
            FormBeforeMonitorDpiChanged();
            setProperty("PixelsPerInch", newDpi);
            FormAfterMonitorDpiChanged(oldDpi, newDpi);
          }));
}

void TBaseReportForm::FormShow() {
  ReadViewSettings();
  for (TGWGroupbox* box : tbReportLeft->findChildren<TGWGroupbox*>()) box->CHeckVisibleControls();
  ResizeSubMenus();
  ResizeSettingsGroups();
  CheckSlidePanelSizes();
  ArrangeControls();
  RealignAuswahlGrid();
  AfterShow();
}

void TBaseReportForm::DoAfterVisible() {
  DoingAfterVisible = true;
  struct TEnd {
    bool& Flag;
    ~TEnd() { Flag = false; }
  } end{DoingAfterVisible};
  ProcessMessages();
  UpdateAuswahlCount(false);
  UpdateZeitSettings();
  if (GetWindowScaleFactor(this) > 1) ReportAuswahlGrid->viewport()->update();
  // A merge that fails is shown, and the window still gets its report.
  RunGuarded([this] {
    if (ReportWriter->CheckRelDatum()) return;
    const int count = ReportWriter->INsertNewDefaults();
    ReadReportLayout();
    FillLayoutCombo();
    TellNewLayouts(count, "Neue Berichtslayouts installiert");
  });
  RunGuarded([this] {
    if (LabelLayout->CheckRelDatum()) return;
    const int count = LabelLayout->INsertNewDefaults();
    ReadLabelLayout();
    FillLabelLayoutCombo();
    TellNewLayouts(count, "Neue Etikettenlayouts installiert");
  });
  if (SettingsVisible) spReportLeft->raise();
  if (AuswahlVisible) spAuswahl->raise();
  smFormate->ResizeMenu();
  if (ConfirmLongReport()) ReloadReport();
  AfterVisible();
}

void TBaseReportForm::TellNewLayouts(int ACount, const char* ACaption) {
  if (ACount > 0)
    ShowMeldung(this, ACaption,
                MLText("layout_New1") + "\r\n" + MLText("layout_New2") + "\r\n" + MLText("layout_New3"));
}

bool TBaseReportForm::ConfirmLongReport() {
  if (!ReportMainTable || !AuswahlVisible || spAuswahl->isHidden()) return true;
  if (ReportAuswahlGrid->SelectedCount() != ReportAuswahlGrid->RecordCount()) return true;
  int records = kLongReportRecords;
  try {
    ReportMainTable->Open();
    records = ReportMainTable->RecordCount();
    ReportMainTable->Close();
  } catch (...) {
    // A table that cannot be counted is taken as long: the user is asked instead of waiting unasked.
    LogCaught(TLogLevel::Warning, "TBaseReportForm::ConfirmLongReport", "Saetze nicht zaehlbar");
    records = kLongReportRecords;
  }
  if (records < kLongReportRecords) return true;
  if (!AskJaNein(this, FormCaption, kLongReport)) return true;
  ShowReportGridText(false);
  return false;
}

void TBaseReportForm::ShowReportGridText(bool ABusy) {
  QLabel* text = ReportGrid->TextLabel();
  QFont font = text->font();
  font.setBold(true);
  font.setItalic(ABusy);
  text->setFont(font);
  text->setStyleSheet(ABusy ? "color: #800080" : "color: #008000");
  ReportGrid->setProperty("PlaceholderBusy", ABusy);
  ReportGrid->SetCaption(ToQString(MLExpandLineBreaks(MLText(ABusy ? "Aktualisiere..."
                                                 : "Treffen Sie Ihre Auswahl.\\\\nKlicken Sie dann auf Aktualisieren!"))));
}

// ---- Report builds -----------------------------------------------------------------

void TBaseReportForm::ReloadReport() {
  Quietly([] {
    if (IReportCompetition* wk = ReportCompetition()) wk->ReadWKCfg();
  });
  Quietly([this] { BuildReport(); });
}

void TBaseReportForm::ShowingAbstract(const std::function<void()>& AStep) {
  try {
    AStep();
  } catch (const EAbstractError&) {
    // Reported: the box names the missing step, and the window goes on.
    ShowFehlerMsg(this, kAbstractText);
  }
}

void TBaseReportForm::BuildReport() {
  EnableForm(false);
  SetHourglassCursor();
  struct TEnd {
    TBaseReportForm* Form;
    ~TEnd() {
      RunGuarded([this] { Form->ShowingAbstract([this] { Form->CloseTables(); }); });
      Quietly([this] { Form->ReportWriter->EndUpdate(); });
      Quietly([this] { Form->ReportGrid->Header()->update(); });
      Quietly([] { SetDefaultCursor(); });
      RunGuarded([this] { Form->AfterBuildReport(); });
      RunGuarded([this] { Form->EnableForm(true); });
    }
  } end{this};
  if (!IsAppendingReport) {
    UpdateListTitel();
    BeforeCalcSizes();
    ShowReportGridText(true);
  }
  try {
    RunBuildSteps();
  } catch (const EDatabaseError& e) {
    ReportDbError(e);
    Abort();
  }
}

void TBaseReportForm::RunBuildSteps() {
  ReportWriter->BeginUpdate();
  if (!IsAppendingReport) {
    ReportWriter->CalcSizes();
    ReportWriter->ClearReport();
  }
  try {
    OpenTables();
  } catch (const EAbstractError&) {
    // Reported: the box names the missing step, and the build ends.
    ShowFehlerMsg(this, kAbstractText);
    return;
  } catch (const EDatabaseError&) {
    // Most opens have shown their own box, but not every one can (a table
    // that could not even be made): the log keeps the cause either way.
    LogCaught(TLogLevel::Warning, "TBaseReportForm::RunBuildSteps", "Tabellen nicht geoeffnet");
    return;
  } catch (const EAbort&) {
    return;
  }
  BeforeWriteReport();
  ShowingAbstract([this] {
    if (AuswahlVisible) WriteSelectedRows();
    else WriteReport();
  });
  AfterWriteReport();
}

void TBaseReportForm::ReportDbError(const EDatabaseError& AError) {
  Quietly([this] {
    ReportWriter->WriteLeer();
    ReportWriter->WriteLog("*** " + MLText("Datenbank-Fehler") + ": " + MLText(kNotComplete), false, -1);
  });
  ShowReportDbError(this, AError);
}

void TBaseReportForm::WriteSelectedRows() {
  for (int row : ReportAuswahlGrid->SelectedRows()) WriteReportRow(row);
}

void TBaseReportForm::UpdateReportSizes(bool Refresh) {
  fld_ZoomFaktor->SetValue(ReportWriter->ZoomFaktor);
  struct TEnd {
    TBaseReportForm* Form;
    bool Refresh;
    ~TEnd() {
      if (Refresh) {
        Quietly([this] { Form->ReportWriter->RefreshReport(); });
        return;
      }
      Form->resize(Form->width() + 1, Form->height());
      Form->resize(Form->width() - 1, Form->height());
    }
  } end{this, Refresh};
  BeforeCalcSizes();
  ReportWriter->CalcSizes();
}

bool TBaseReportForm::IsLayoutEditable() { return !(IsWorkReport || IsAppendingReport || IsAutoReport); }

void TBaseReportForm::UpdateListTitel() { ReportWriter->ListTitel = FromQString(windowTitle()); }

void TBaseReportForm::RestoreCaption() {
  setWindowTitle(ToQString(FormCaption));
  FormTitleText->setText(ToQString(FormCaption));
}

void TBaseReportForm::FocusReport() { ReportGrid->ViewGrid()->setFocus(); }

void TBaseReportForm::EnableForm(bool Enable) {
  if (Creating) return;
  for (QWidget* w : std::initializer_list<QWidget*>{spReportLeft, spAuswahl, mnReportMenue, mnReportLayoutMenue})
    w->setEnabled(Enable);
  btn_CloseForm->setEnabled(Enable);
  ProcessMessages();
}

void TBaseReportForm::FocusForm() {
  if (Creating) return;
  activateWindow();
  FocusReport();
}

void TBaseReportForm::ShowStatusHint(const std::string& AText) {
  stf_Hint->setText(ToQString(MLText(AText)));
  ProcessMessages();
}

void TBaseReportForm::ShowGeaendertText(const std::string& AText) {
  stf_Geaendert->setText(ToQString(MLText(AText)));
  ProcessMessages();
}

// The receiving side belongs to a host main window, which this program
// does not have: a window that is not the main window tells its owner
// through the owner's "ReportWindowNotify" slot, when it has one.
void TBaseReportForm::NotifyOwner() {
  if (IsMainForm || !Owner()) return;
  QMetaObject::invokeMethod(Owner(), "ReportWindowNotify", Q_ARG(QObject*, this), Q_ARG(bool, !IsWorkReport),
                            Q_ARG(QString, windowTitle()));
}

void TBaseReportForm::RefreshCommand() {
  SetHourglassCursor();
  struct TEnd {
    TBaseReportForm* Form;
    ~TEnd() {
      Form->RefreshPressed = false;
      Quietly([] { SetDefaultCursor(); });
    }
  } end{this};
  CheckSlidePanelSizes();
  RefreshPressed = true;
  ReloadReport();
}

// ---- Closing -----------------------------------------------------------------------

void TBaseReportForm::CanCloseForm(QObject* /*ASender*/, bool& CanClose) {
  Closing = true;
  CanClose = !DoingAfterVisible;
}

void TBaseReportForm::FormCloseQuery(bool& CanClose) {
  if (CanCloseQuery) CanCloseForm(this, CanClose);
}

void TBaseReportForm::closeEvent(QCloseEvent* AEvent) {
  bool canClose = true;
  RunGuarded([&] { FormCloseQuery(canClose); });
  if (!canClose) {
    AEvent->ignore();
    return;
  }
  RunGuarded([this] { FormClose(); });
  // Accepted as a window's close: the dialog's own would answer it with a
  // rejection, which comes back here through done().
  QWidget::closeEvent(AEvent);
}

// A report window is a window, not a question: whatever would end it as a
// dialog (a rejection, a result) closes it instead, so the close steps run
// and may still refuse. The dialog's own ending hides the window without a
// close event, and the window's settings and tables would go unsaved.
void TBaseReportForm::done(int AResult) {
  setResult(AResult);
  close();
}

// Each step runs on its own: one save that fails (a full disk) must not
// keep the window's other settings from being saved.
void TBaseReportForm::FormClose() {
  SetHourglassCursor();
  Quietly([this] { CloseForm(); }, "TBaseReportForm::CloseForm");
  SettingsSaves.Run("TBaseReportForm::SaveGeneralSettings", [this] { SaveGeneralSettings(); });
  SettingsSaves.Run("TBaseReportForm::WriteViewSettings", [this] { WriteViewSettings(); });
  SettingsSaves.Run("SaveFormPos", [this] {
    SaveFormPos(FromQString(objectName()), BoundsOf(this), isMaximized() ? wsMaximized : wsNormal,
                GetReportIniDateiName());
  });
  SettingsSaves.Run("TBaseReportForm::WriteSettings", [this] { WriteSettings(); });
  if (AuswahlVisible) Quietly([this] { ShowingAbstract([this] { CloseAuswahl(); }); });
  if (!IsMainForm && Owner())
    Quietly([this] {
      QMetaObject::invokeMethod(Owner(), "ReportWindowClosed", Q_ARG(QObject*, this), Q_ARG(bool, !IsWorkReport));
    });
  Quietly([] { SetDefaultCursor(); });
}

void TBaseReportForm::BeforeDestruction() {
  Quietly([this] { DestroyForm(); });
  Quietly([this] { BindAuswahl(nullptr, {}); });
  FScreenView.reset();
}

// ---- Events ------------------------------------------------------------------------

bool TBaseReportForm::event(QEvent* AEvent) {
  if (AsMessage(AEvent, WM_AFTERVISIBLE)) {
    RunGuarded([this] { DoAfterVisible(); });
    return true;
  }
  if (AsMessage(AEvent, WM_HIDESUBMENUS)) {
    RunGuarded([this] { HideSubMenus(); });
    return true;
  }
  if (AEvent->type() == QEvent::WindowActivate && !Closing) {
    RunGuarded([this] {
      SetTitleActive(true);
      if (!IsMainForm) PostMessage(static_cast<QObject*>(MainWindow()), WM_HIDESUBMENUS, 1);
    });
  } else if (AEvent->type() == QEvent::WindowDeactivate) {
    RunGuarded([this] {
      HideSubMenus();
      SetTitleActive(false);
    });
  }
  return TGWForm::event(AEvent);
}

void TBaseReportForm::keyPressEvent(QKeyEvent* AEvent) {
  if (AEvent->key() == Qt::Key_F5 && AEvent->modifiers() == Qt::NoModifier) {
    if (!miRefresh->isHidden() && miRefresh->isEnabled()) RunGuarded([this] { RefreshCommand(); });
    AEvent->accept();
    return;
  }
  // Escape cancels dialogs; a window has nothing to cancel, and an operator
  // who presses it by chance must not lose the window.
  if (AEvent->key() == Qt::Key_Escape) {
    AEvent->accept();
    return;
  }
  TGWForm::keyPressEvent(AEvent);
}

void TBaseReportForm::changeEvent(QEvent* AEvent) { TGWForm::changeEvent(AEvent); }

void TBaseReportForm::SetTitleActive(bool AActive) {
  const TTitleLook look = TitleLookFor(AActive, OrgTitleColor);
  QPalette palette = FormTitleText->palette();
  palette.setColor(QPalette::WindowText, ToQColor(look.TextColor));
  FormTitleText->setPalette(palette);
  FormTitle->setProperty("FillAlpha", look.FillAlpha);
  FormTitle->update();
}

void TBaseReportForm::HideSubMenus() {
  for (TGWSubMenu* menu : findChildren<TGWSubMenu*>())
    if (menu->isVisible()) menu->hide();
}
