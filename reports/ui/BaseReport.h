// Base class of all report windows (the program's main window is one).
// The base owns the sequence: making the window, putting it on screen,
// writing the report, keeping settings and going away. Subclasses override
// single steps to change their content; the sequence itself is not theirs
// to change.
//
// Construction runs in CreateForm's second phase (AfterConstruction), so
// that the overrides take part: BeforeCreate, then BuildForm (the window's
// components, the derived window's added after the base's), the report
// writer over the report grid, InitReportForm, settings, layouts, tables
// and the selection view. A failure anywhere ends in one error box and the
// silent abort, and no window comes into being. Steps a derived window
// must supply raise EAbstractError when it leaves them out.
//
// The window keeps its view settings in "Report<report id>.ini" in the
// settings folder's "Cfg/": its own section (named after the window's
// object name) with RelDate, Selections, SubIndex and the window's place,
// the section "Settings" with TimeAbs, TimeFormat and NameLayout, and the
// sections of the two slide panels and of the selection grid's layout.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/BaseDlg.h"
#include "controls/GWControlsDX.h"
#include "foundation/SettingsRepair.h"
#include "foundation/SettingsSaves.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/GWForm.h"
#include "platform/guiapi/Colors.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/StringList.h"

// What a report window says when a step its kind of report must supply is
// missing.
inline constexpr const char* kAbstractText = "Interner Fehler: Abstrakte Methode";

class EDatabaseError;
class QAbstractButton;
class QLabel;
class QTableView;
class TDataSet;
struct TExportFormat;
class TGWButton;
class TGWCheckbox;
class TGWCheckCombobox;
class TGWCombobox;
class TGWFormIcon;
class TGWGroupbox;
class TGWLabelLayout;
class TGWLabelPrintBase;
class TLayoutFileBase;
class TLabelOutput;
class TLabelOutputFactory;
class TGWListbox;
class TGWMenuBar;
class TGWMenuItem;
class TGWMenuPanel;
class TGWNAmeLayoutCombo;
class TGWReportGrid;
class TGWReportWriter;
class TGWSlidePanel;
class TGWSpinEdit;
class TGWStatusLine;
class TGWSubMenu;
class TGWTextPanel;
class TGWToolBar;
class TGWWKZeitAbsCombo;
class TGWWKZeitFormatCombo;
class TReportScreenView;
class TStringList;
class TWebServer;
struct TRowLayout;

constexpr int WM_AFTERVISIBLE = 1032;

// Raised by a construction step that has already told the operator why the
// window cannot come into being: the window is then not made, and no
// further box follows.
class EFormCreationStopped : public EAbort {};
constexpr int BaseReportHelpContext = 10100;

// The hint shown on the designer items while no layout designer is built
// into the program.
constexpr const char* DesignerMissingHint = "Der Layout-Designer ist nicht verfuegbar";

// Shows the report layout designer modally over AOwner for AWriter, with the
// menu item's icon. The designers sit above the report windows and install
// it at start-up; while none is installed the layout item stays greyed with
// DesignerMissingHint.
using TReportDesignerOpener =
    std::function<void(QWidget* AOwner, TGWReportWriter& AWriter, QAbstractButton* AIconSource)>;
TReportDesignerOpener SetReportDesignerOpener(TReportDesignerOpener AOpener);
bool ReportDesignerInstalled();
// The same for the label items while no label printer is installed.
constexpr const char* OutputMissingHint = "Diese Ausgabe ist noch nicht verfuegbar";

class TBaseReportForm : public TGWForm {
  Q_OBJECT
public:
  explicit TBaseReportForm(QWidget* AOwner);
  ~TBaseReportForm() override;
  // The help item: the help topic of the window's help context.
  virtual void miHilfeClick();

  // ---- Owned objects ----
  std::unique_ptr<TGWReportWriter> ReportWriter;
  std::unique_ptr<TGWLabelLayout> LabelLayout;
  TStringList OldHInts;
  // Index names of the entries of fld_RptSubIndex, in the same order.
  TStringList SubIndexes;
  TGWReportWriter* KombiReport = nullptr;
  // The label back-end of a running label action, nullptr otherwise.
  TGWLabelPrintBase* LabelPrintout = nullptr;
  // Main table of the report, for the long-report check.
  TDataSet* ReportMainTable = nullptr;

  // ---- State ----
  bool IsMainForm = true;
  bool Creating = true;
  bool Closing = false;
  bool CanCloseQuery = true;
  bool DoingAfterVisible = false;
  bool RefreshPressed = false;
  bool RestoringReportGrid = false;
  bool DoSwitchReport = false;
  bool IsSpecialFormat = false;
  bool IsAutoReport = false;
  bool IsWorkReport = false;
  bool IsAppendingReport = false;
  bool IsKombiLabel = false;
  bool IsDoingLabels = false;
  bool AuswahlVisible = false;
  bool SettingsVisible = false;
  bool FOrgSaved = false;
  int FOrgIndicatorWidth = 0;
  bool HasFixedIcon = false;
  int FixedIconImageIndex = -1;
  TColor OrgTitleColor = clBlack;
  std::string TestHint;
  std::string NewGridRelDate = "20160101";
  std::string OldGridRelDate = "20160101";
  std::string FormCaption;
  std::string AuswahlCaption;
  int FormEtappe = 1;
  std::string strEt = "1";
  std::string WKTitel;
  std::string ListTitel;
  bool ShowPrintDialog = true, ShowPdfDialog = true, ShowPublishDialog = true;
  bool ShowExportDialog = true, ShowLabelPrintDialog = true, ShowLabelPdfDialog = true;
  bool PrintDoPrintHeader = true;
  bool LAstDruckerOK = false, LAstPdfOK = false, LAstPublishOK = false;
  bool LastExportOK = false, LAstLabelOK = false, LAstLabelPdfOK = false;
  std::string LastExportDateiName, LAstMainDateiname;
  int EMailTyp = 1;
  int rpt_ztExport = 101, rpt_ztLabel = 101;
  std::string xmlListenTyp, xmlxtHeader;
  bool xml3IncludeEvent = true;
  // Family-name and first-name columns of the selection view (indexes, -1
  // for none), sorted together.
  int NameCol = -1, VornameCol = -1;
  QTableView* ColView = nullptr;
  int DlgFehlerAnz = 0;
  // The dataset column that carries the record id the selection keeps.
  std::string AuswahlKeyField = "IdNr";
  // The dataset behind the selection view, bound by OpenAuswahl. A derived
  // window that owns it binds nullptr before the dataset is destroyed.
  TDataSet* AuswahlDaten = nullptr;
  // An in-memory selection dataset is rebuilt (CloseAuswahl, OpenAuswahl)
  // by the refresh button; a table is refreshed.
  bool AuswahlInMemory = true;
  void BindAuswahl(TDataSet* ADataSet, std::vector<TGWAuswahlColumn> AColumns);

  // ---- Operations for other windows and tests ----
  std::string GetReportIniDateiName();
  virtual void EnableForm(bool Enable);
  virtual void FocusForm();
  void ShowStatusHint(const std::string& AText);
  void ShowGeaendertText(const std::string& AText);
  void NotifyOwner();
  void ResizeSubMenus();
  void ResizeSettingsGroups();
  // The placeholder of the report grid while no lines are shown.
  void ShowReportGridText(bool ABusy);
  bool ConfirmLongReport();
  // The refresh command (F5).
  void RefreshCommand();
  // The work that follows WM_AFTERVISIBLE.
  void DoAfterVisible();

  // ---- Output actions (the report menu's items) ----
  void PrintReport();
  void PrintPdf();
  void PublishReport();
  void ExportReport();
  void PrintLabels();
  void PrintLabelPdf();
  void PrintKombiLabels();
  void PrintKombiLabelPdf();
  // The export file of the line buffer, named by the writer's settings.
  void WriteExportFile();
  // What a menu item runs: the window disabled around the action, also
  // when it fails.
  void RunOutputAction(const std::function<void()>& AAction);

  // ---- Layout menus (handlers callable as a click would) ----
  void FillLayoutCombo();
  void FillLabelLayoutCombo();
  void FillKatTypCombo();
  void LayoutNamenChange();
  void LabelLayoutNamenChange();
  void AddLayoutClick();
  // Opens the designer, then reads the layout it may have saved.
  void LayoutClick();
  void AddLabelLayoutClick();
  void DeleteLayoutClick();
  void DeleteLabelLayoutClick();
  void ResetToDefaultClick();
  void ResetLabelToDefaultClick();
  void SaveLayoutToDefaultClick();
  void SaveLabelLayoutToDefaultClick();
  void ZoomFaktorChange();
  void EtappeChange();
  void ZeitFormatChange();
  // ---- Selection view ----
  void AllesClick();
  void RefreshAuswahlClick();
  void KatTypCloseUp();
  void AuswahlHeaderReleased(int AColumn, Qt::KeyboardModifiers AModifiers);
  void OptimizeAuswahlGridClick();
  void RestoreAuswahlGridClick();
  void FillColumnList();
  // ---- View sub-menu ----
  void ApplyViewChecks();
  // ---- Resolution change ----
  void FormBeforeMonitorDpiChanged();
  void FormAfterMonitorDpiChanged(int AOldDPI, int ANewDPI);

  // ---- Components ----
  QWidget* FormTitle = nullptr;
  TGWButton* btn_CloseForm = nullptr;
  TGWButton* btn_MinForm = nullptr;
  QLabel* FormTitleText = nullptr;
  TGWFormIcon* FormIcon = nullptr;
  TGWMenuItem* miHilfe = nullptr;
  TGWMenuItem* miAnsicht = nullptr;
  TGWMenuItem* miFormate = nullptr;
  TGWMenuItem* miAuswahlGridColumns = nullptr;
  TGWMenuItem* miAuswahlGridLayout = nullptr;
  TGWMenuBar* mnReportMenue = nullptr;
  TGWMenuItem* miRefresh = nullptr;
  TGWMenuItem* miDrucker = nullptr;
  TGWMenuItem* miPdf = nullptr;
  TGWMenuItem* miLabel = nullptr;
  TGWMenuItem* miLabelPdf = nullptr;
  TGWMenuItem* miPublish = nullptr;
  TGWMenuItem* miExport = nullptr;
  TGWMenuItem* miSendEMails = nullptr;
  TGWMenuPanel* fld_MT = nullptr;
  TGWSpinEdit* fld_Etappe = nullptr;
  TGWToolBar* mnReportLayoutMenue = nullptr;
  TGWMenuPanel* mpReportLayout = nullptr;
  TGWCombobox* fld_LayoutNamen = nullptr;
  TGWSpinEdit* fld_ZoomFaktor = nullptr;
  TGWMenuItem* miLayout = nullptr;
  TGWMenuItem* miAddLayout = nullptr;
  TGWMenuItem* miDeleteLayout = nullptr;
  TGWMenuItem* miResetToDefault = nullptr;
  TGWButton* btn_SaveLayoutToDefault = nullptr;
  TGWButton* btn_SaveLabelLayoutToDefault = nullptr;
  TGWMenuItem* miResetLabelToDefault = nullptr;
  TGWMenuItem* miDeleteLabelLayout = nullptr;
  TGWMenuItem* miAddLabelLayout = nullptr;
  TGWMenuItem* miLabelLayout = nullptr;
  TGWMenuPanel* mpLabelLayout = nullptr;
  TGWCombobox* fld_LabelLayoutNamen = nullptr;
  QWidget* WorkPanel = nullptr;
  QWidget* TopPanel = nullptr;
  QWidget* BottomPanel = nullptr;
  TGWReportGrid* ReportGrid = nullptr;
  TGWSlidePanel* spAuswahl = nullptr;
  TGWAuswahlView* ReportAuswahlGrid = nullptr;
  QWidget* AuswahlMenu = nullptr;
  TGWButton* btn_RefreshAuswahl = nullptr;
  TGWButton* btn_Alles = nullptr;
  TGWTextPanel* fld_Anz = nullptr;
  TGWMenuPanel* mp_KatTyp = nullptr;
  TGWCheckCombobox* fld_KatTyp = nullptr;
  TGWSlidePanel* spReportLeft = nullptr;
  QWidget* tbReportLeft = nullptr;
  TGWGroupbox* gb_Settings = nullptr;
  TGWGroupbox* gb_RptSubIndex = nullptr;
  TGWCombobox* fld_RptSubIndex = nullptr;
  QWidget* pnSettingsTop = nullptr;
  TGWStatusLine* ReportStatusLine = nullptr;
  QLabel* stf_Hint = nullptr;
  QWidget* sep_Geaendert = nullptr;
  QLabel* stf_Geaendert = nullptr;
  TGWSubMenu* smAnsicht = nullptr;
  TGWCheckbox* fld_ShowReportMenue = nullptr;
  TGWCheckbox* fld_ShowLeftSlider = nullptr;
  TGWCheckbox* fld_ShowStatusbar = nullptr;
  TGWCheckbox* fld_ShowBottomSlider = nullptr;
  TGWCheckbox* fld_ShowReportMenueCaptions = nullptr;
  TGWCheckbox* fld_ShowLayoutMenue = nullptr;
  TGWCheckbox* fld_ShowLayoutMenueCaptions = nullptr;
  TGWSubMenu* smFormate = nullptr;
  TGWGroupbox* gb_NameLayout = nullptr;
  TGWNAmeLayoutCombo* fld_NameLayout = nullptr;
  TGWGroupbox* gb_ZeitFormat = nullptr;
  TGWWKZeitFormatCombo* fld_ZeitFormat = nullptr;
  TGWWKZeitAbsCombo* fld_ZeitAbs = nullptr;
  TGWSubMenu* smAuswahlGridColumns = nullptr;
  TGWListbox* fld_AuswahlGridColumns = nullptr;
  TGWSubMenu* smAuswahlGridLayout = nullptr;
  TGWMenuItem* miOptimizeAuswahlGrid = nullptr;
  TGWMenuItem* miRestoreAuswahlGrid = nullptr;
  TGWSubMenu* smSendEMails = nullptr;

protected:
  // ---- Steps, in the order of their slots ----
  virtual void SaveOrgSizes();
  virtual void BeforeDpiChange() {}
  virtual void AfterDpiChange() {}
  virtual void ArrangeControls();
  virtual void ScaleControls(int AOldDPI, int ANewDPI);
  virtual void ScaleScrollBars();
  virtual void RealignAuswahlGrid();
  virtual void BeforeCreate() {}
  virtual void BeforeLinkTables() {}
  virtual void InitReportForm();
  virtual void ReadViewSettings();
  virtual bool ReadReportLayout();
  virtual bool ReadLabelLayout();
  virtual void ReadSettings();
  virtual void TranslateTexts();
  virtual void LinkReportTables() { throw EAbstractError(); }
  virtual void OpenAuswahl() { throw EAbstractError(); }
  virtual void AfterCreate() {}
  virtual void AfterShow() {}
  virtual void AfterVisible() {}
  virtual void ReadSelections();
  virtual void SetSelections(const std::string& AText);
  // Hands the index name of the chosen sub-index entry to the table's
  // setter; any failure is ignored.
  virtual void SetSubIndexName(const std::function<void(const std::string&)>& ASetIndexName);
  virtual void CheckSlidePanelSizes();
  virtual void CanCloseForm(QObject* ASender, bool& CanClose);
  virtual void CloseForm() {}
  virtual void CloseAuswahl() { throw EAbstractError(); }
  virtual void WriteSettings();
  virtual void SaveGeneralSettings();
  virtual void WriteViewSettings();
  virtual void GetSelections(std::string& AText);
  virtual void SaveOrgAuswahlGrid();
  virtual void RestoreAuswahlGrid();
  virtual void OptimizeAuswahlGrid();
  virtual void DestroyForm() {}
  virtual void RestoreCaption();
  virtual void UpdateListTitel();
  virtual void BeforeCalcSizes() {}
  virtual void ReloadReport();
  virtual void BuildReport();
  virtual void UpdateReportSizes(bool Refresh);
  virtual void WriteReport() { throw EAbstractError(); }
  virtual void WriteSelectedRows();
  virtual void WriteReportRow(int /*ARowIndex*/) { throw EAbstractError(); }
  virtual void BeforeWriteReport() {}
  virtual void AfterWriteReport() {}
  virtual void AfterBuildReport() {}
  // ---- Steps of the export and label actions ----
  virtual void LoadExportCSVHeader(std::string& /*AText*/) { throw EAbstractError(); }
  virtual void LoadExportCSVZeile(int /*AIdNr*/, std::string& /*AText*/) { throw EAbstractError(); }
  virtual void LoadExportXMLHeader(int /*AIdNr*/, std::string& /*AText*/) { throw EAbstractError(); }
  virtual void LoadExportXMLZeile(int /*AIdNr*/, std::string& /*AText*/) { throw EAbstractError(); }
  // A window whose document shape depends on its settings (list type,
  // version, stage) sets it here, just before the file is written.
  virtual void UpdateExportFormat(TExportFormat& /*AFormat*/) {}
  // Once the export file is written or has failed.
  virtual void EndExport() {}
  virtual void WriteLabel(int /*AIdNr*/) { throw EAbstractError(); }
  virtual void WriteKombiReport(int /*AIdNr*/, TGWReportWriter& /*AWriter*/) { throw EAbstractError(); }
  virtual void WriteKombiLabel(int AIdNr, TGWReportWriter& AWriter);
  virtual void OpenTables() { throw EAbstractError(); }
  virtual void CloseTables() { throw EAbstractError(); }
  // The time column of the selection view, -1 for none.
  virtual int GetZeitColumn() { return -1; }
  virtual void UpdateZeitSettings();
  virtual void EtappeChanged() {}
  virtual void FocusReport();
  virtual void ReservedHook() {}
  virtual void InitControls() {}
  virtual void InitStatusLine();
  virtual void FilterKatTyp();
  virtual void UpdateAuswahlCount(bool Check);
  virtual bool IsLayoutEditable();
  // The window's components, as its form resource would give them; a
  // derived window calls the base first and adds its own.
  virtual void BuildForm();
  // After the components exist (the resource's loaded step).
  virtual void Loaded();

  void SetZeitColumnFormat(int AColumn);
  void SetTitleActive(bool AActive);
  void HideSubMenus();

  void AfterConstruction() override;
  void BeforeDestruction() override;
  void showEvent(QShowEvent* AEvent) override;
  void closeEvent(QCloseEvent* AEvent) override;
  void done(int AResult) override;
  bool event(QEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;

  // The settings saves of the window's close, each run on its own; what
  // failed waits for the window to tell it.
  TSettingsSaves SettingsSaves;

private:
  friend class TExportSteps;
  // The title texts every report back-end is made with.
  struct TTitleTexts {
    std::string WK, Left, Right;
    bool ExtraLine = false;
  };
  TTitleTexts TitleTexts() const;
  // Opens the tables, runs AStep and closes the tables again, also when
  // the step fails.
  void WithOpenTables(const std::function<void()>& AStep);
  // ---- Label actions ----
  TLabelOutputFactory& RequireLabelOutput();
  std::vector<int> LabelRecordIds() const;
  void WriteLabels(TLabelOutput& AOutput);
  void UploadLabelPdf();
  TGWReportWriter& RequireKombiReport();
  void PrepareKombiPrint(TGWReportWriter& AKombi);
  void PrepareKombiPdf(TGWReportWriter& AKombi);
  void PrintKombiRecord(TLabelOutputFactory& AFactory, TGWReportWriter& AKombi, int AIdNr);
  void WriteKombiPdfRecord(TLabelOutput& AOutput, TGWReportWriter& AKombi, int AIdNr);
  // Offers AFiles for upload to AHost; ASaveSettings runs once the user
  // confirmed the target. A failed upload ends the action (EAbort).
  void UploadOutput(TWebServer& AHost, const TStringList& AFiles, bool AShowDialog,
                    const std::function<void()>& ASaveSettings);
  void ConnectOutputItems();
  void RunConstructionSteps();
  void ReadLayoutsOrRefuse();
  bool ReadShownLayout(TLayoutFileBase& ALayout);
  void TellNewLayouts(int ACount, const char* ACaption);
  void FormShow();
  void FormClose();
  void FormCloseQuery(bool& CanClose);
  void RunBuildSteps();
  void ReportDbError(const EDatabaseError& AError);
  // Runs a step whose abstract error shows the internal-error box and is
  // otherwise passed on.
  void ShowingAbstract(const std::function<void()>& AStep);
  void ConnectHandlers();
  void BuildTitleBar();
  void BuildMenuBar();
  void BuildLayoutBar();
  void BuildWorkPanel();
  void BuildSettingsPanel();
  void BuildSubMenus();
  void BuildStatusLine();
  void SetUnbuiltItemsUnavailable();
  void LayoutPanels();
  void RecreateLayoutCombo(bool ALabel);
  void SwitchFailed(bool ALabel);
  void RebuildOrResize(bool ARebuild);
  // After the columns changed under a report on screen: a running log
  // cannot be written again, so its rows (laid out as in ABefore) move
  // under the new columns; any other report is built anew where it may be.
  void FollowNewColumns(const TRowLayout& ABefore);
  void SelectRowsByKey(const std::vector<std::string>& ATokens, const std::vector<std::string>& AKeys);
  // The texts of a field for every record of the selection dataset, in row
  // order; ANull for an empty field.
  std::vector<std::string> FieldTexts(const std::string& AField, const std::string& ANull) const;
  // Rows of the selection view in selection order, with their key texts.
  std::vector<std::string> SelectedKeys() const;
  std::vector<std::string> RowKeys() const;
  void WatchScreen();

  std::unique_ptr<TReportScreenView> FScreenView;
  std::string FReportIniDateiName;
  TDarkLayer FLayer;
  std::vector<int> FSelectionOrder;
  bool FWatchingScreen = false;
};

// The smallest opened size of the two slide panels, which the panel-size
// checks and the layout reset fall back to.
constexpr int MinOpenedPanelSize = 200;

// Splits a stored selection at ";" into its non-empty tokens, trimmed.
std::vector<std::string> SelectionTokens(const std::string& AText);
// The stored form of a selection: empty when every record is selected or
// more than ten are; else each key followed by ";".
std::string SelectionText(const std::vector<std::string>& AKeys, int ARecordCount);
