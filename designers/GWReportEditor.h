// The report layout designer: the header and the five line definitions of a
// report writer's current layout, each as a strip under one millimetre
// ruler, with a marker where the printer's right margin lies. The designer
// edits its strips only; the writer and its layout file change when the user
// saves, so closing without saving leaves both as they were.
#pragma once

#include <QPointer>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/GWForm.h"
#include "platform/guiapi/Colors.h"

class QAbstractButton;
class QPoint;
class QLabel;
class QLineEdit;
class TGWAdvancedListbox;
class TGWButton;
class TGWCheckbox;
class TGWFontForm;
class TGWFormIcon;
class TGWGroupbox;
class TGWHorzRuler;
class TGWLAyoutScroller;
class TGWMenuBar;
class TGWMenuItem;
class TGWReportLineEditor;
class TGWReportWriter;
class TGWStatusLine;
class TGWSubMenu;
class TGWTextPanel;

constexpr int ReportEditorHelpContext = 10140;

// Opens the picture editor of a writer's layout over AOwner; true when it
// changed the pictures. The designer's picture command stays disabled while
// none is installed.
using TReportPictureEditorOpener =
    std::function<bool(QWidget* AOwner, TGWReportWriter& AWriter, QAbstractButton* AIconSource)>;
TReportPictureEditorOpener SetReportPictureEditorOpener(TReportPictureEditorOpener AOpener);

class TGWReportEditorForm : public TGWForm {
  Q_OBJECT
public:
  // Builds the window for AOrgReportWriter (not owned). Errors while
  // building are swallowed: the caller always gets a window.
  static TFormPtr<TGWReportEditorForm> Create(QWidget* AOwner, TGWReportWriter& AOrgReportWriter);

  TGWReportEditorForm(QWidget* AOwner, TGWReportWriter& AOrgReportWriter);
  ~TGWReportEditorForm() override;

  int ShowModal() override;
  void WriteGeaendert(const std::string& AHint);
  bool Geaendert() const { return FGeaendert; }
  void SetGeaendert(bool AValue);

  // ---- What the window does when shown and closed ----
  void FormShow();
  // The close question; false keeps the window open.
  bool FormCloseQuery();
  bool AskSaveChanges();

  // ---- Commands ----
  void midtLeftClick(TGWButton* ASender);
  void miFontClick();
  void miTextClick();
  void miSetDefaultFontClick();
  void miSetStandardTextClick();
  void miAdjustColWidthsClick();
  void miCloneColumnsClick();
  void miSeitenBreiteClick();
  void miDruckerClick();
  void miSelectDefaultFontClick();
  void miReportGrafikClick();
  void miCancelClick();
  void miPostClick();
  void fld_LayoutNameChange();
  void fld_ReportLineColumnsCheckClick(int AIndex);
  // Moves list item AFrom to AToIndex as a drop in the columns list would.
  void DropColumnsListItem(int AFrom, int AToIndex);

  // ---- Strips ----
  void LoadLines();
  void SaveLines();
  void StackLines();
  void ShowColumnsMenu(TGWReportLineEditor* AEditor);
  void ShowLayoutMenu(TGWReportLineEditor* AEditor);
  void UpdateMarginHeight();
  void UpdateMarginPos();
  void UpdateScrollSize();
  void UpdateMenus();
  void DoHideSubMenus();
  // The window moved to a screen of another density.
  void MonitorDpiChanged(int AOldDPI, int ANewDPI);
  // The marker's left edge in the scroller's client area.
  int MarginLeft() const;
  TGWReportLineEditor* Line(int AIndex) const { return AIndex == 0 ? HeaderLine : ReportLines.at(AIndex - 1); }

  TColor OrgTitleColor = clBlack;
  TFormPtr<TGWFontForm> FontDialog;
  std::string FormCaption;
  bool Creating = false;
  TGWReportLineEditor* ActiveLine = nullptr;
  TGWReportLineEditor* HeaderLine = nullptr;
  std::array<TGWReportLineEditor*, 5> ReportLines{};
  std::array<std::string, 6> DemoZeile;
  TGWReportWriter& OrgReportWriter;
  int ColDragAktIndex = -1;
  int ColDragStartIndex = -1;
  bool WasLAyoutSaved = false;
  bool IsColDragging = false;

  // ---- Controls ----
  TGWMenuBar* mnRepEdMenue;
  TGWMenuItem* miDrucker;
  TGWMenuItem* miReportGrafik;
  TGWMenuItem* miSelectDefaultFont;
  TGWMenuItem* miPost;
  TGWMenuItem* miCancel;
  QWidget* mpLayoutname;
  QLineEdit* fld_LayoutName;
  TGWMenuItem* miClose;
  TGWLAyoutScroller* LayoutScroller;
  QWidget* ScrollContent;
  QWidget* pnDruckerRand;
  QWidget* pnSize;
  TGWHorzRuler* HorzRuler;
  TGWSubMenu* smReportLineColumns;
  TGWGroupbox* gb_ReportLineColumns;
  TGWAdvancedListbox* fld_ReportLineColumns;
  TGWSubMenu* smReportLine;
  TGWGroupbox* gbReportLine;
  TGWMenuItem* miAdjustColWidths;
  TGWMenuItem* miCloneColumns;
  TGWMenuItem* miSetStandardText;
  TGWMenuItem* miSetDefaultFont;
  TGWMenuItem* miText;
  TGWMenuItem* miFont;
  TGWMenuItem* miSeitenBreite;
  TGWCheckbox* miSeitenbreiteFont;
  QWidget* pnFormat;
  TGWButton* midtRight;
  TGWButton* midtCenter;
  TGWButton* midtLeft;
  TGWStatusLine* RepEdStatusLine;
  TGWTextPanel* stf_Geaendert;
  QWidget* sep_Geaendert;
  TGWTextPanel* stf_Hint;
  QWidget* FormTitle;
  TGWFormIcon* FormIcon;
  QLabel* FormTitleText;
  TGWButton* btn_CloseForm;
  TGWMenuItem* miHilfe;
  QLabel* ColDragHint;

protected:
  void AfterConstruction() override;
  void BeforeDestruction() override;
  void closeEvent(QCloseEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;

private:
  void BuildForm();
  void BuildMenuBar();
  void BuildCanvas();
  void BuildSubMenus();
  void BuildStatusLine();
  void ConnectHandlers();
  void InitStatusLine();
  void BuildLine(int AIndex);
  void RebuildLine(int AIndex);
  void FreeLines();
  // Asks about hidden and disordered series columns; false when the user
  // stops the save.
  bool AcceptSeriesWarnings();
  void PlaceLines();
  void LoadStoredBounds();
  void ColumnsListEvent(QEvent* AEvent);
  void DragColumnsListOver(const QPoint& AAt);
  // The printer's printable width in pixels at the zoom and its unprintable
  // borders in 1/10 mm.
  struct TPrintableWidth {
    int Pixels;
    int LeftTenths;
    int RightTenths;
  };
  TPrintableWidth PrinterWidth();
  void LayoutControls();
  // Runs a line command and focuses the active strip afterwards, also
  // after an error.
  void OnLine(const std::function<void()>& ACommand);
  void AfterFontChange();
  void ShowAlignmentInitials();
  void SwitchImageLists();
  void RescaleControls();

  bool FGeaendert = false;
  // The layout counts as changed only because its name differs from the
  // stored one: a name brought back to it (Escape) leaves nothing changed.
  bool FNameOnlyChange = false;
  TDarkLayer Layer;
};

// Makes the report windows' layout item open this designer.
void InstallReportDesigner();
