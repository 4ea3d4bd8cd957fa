// The base of every modal dialog of the program: its own title bar, OK and
// Cancel at the bottom, one construction order (InitDlg, translation,
// LoadDlg) in which any failure becomes one error box and the silent abort,
// and one OK order (clear marks, CheckDlg, mark faulty fields, SaveDlg,
// close). Descendants override the steps, never the orders. Dialogs are made
// with CreateForm<T>(owner) and shown with ShowModal.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/GWPanels.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/GWForm.h"
#include "platform/guiapi/Colors.h"
#include "platform/rtl/Exceptions.h"

class QLabel;
class QLineEdit;
class QTableView;
class TGWButton;
class TGWFormIcon;
class TGWMenuItem;
class TGWResizeGrip;

// The results of the window hit test that decide how a dialog's edge may be
// dragged: 0 nowhere, 1 client, 2 caption, 10 left ... 17 bottom right.
enum THitTest {
  htNowhere = 0, htClient = 1, htCaption = 2, htLeft = 10, htRight = 11, htTop = 12,
  htTopLeft = 13, htTopRight = 14, htBottom = 15, htBottomLeft = 16, htBottomRight = 17
};
// What is left of a hit on an edge under the dialog's resize rule: nothing
// without resizing; with vertical resizing only, the side edges give
// nothing and the corners count as the top or bottom edge.
int RestrictHitTest(int AHit, bool AAllowResize, bool AVerticalOnly);
// The dialog's new bounds when the edge of the hit was dragged by ADelta;
// the size never drops below AMinimum and the opposite edge stays.
QRect DraggedGeometry(const QRect& AGeometry, int AHit, const QPoint& ADelta, const QSize& AMinimum);

// The look of the title bar of an active and of an inactive dialog.
struct TTitleLook {
  int FillAlpha;
  TColor TextColor;
  int GlyphAlpha;  // of the close and minimise buttons
};
TTitleLook TitleLookFor(bool AActive, TColor AOrgTitleColor);

// Opens the help file at a help context; false when that failed. The
// default opens an existing file with the desktop's viewer.
using THelpViewer = std::function<bool(const std::string& AHelpFile, int AHelpContext)>;
THelpViewer SetHelpViewer(THelpViewer AViewer);
// Opens the application's help file at AHelpContext (nothing for a context
// of 0 or below); a viewer that fails is reported in the error box.
void ShowHelpTopic(QWidget* AOwner, int AHelpContext);

// The title bar of a dialog: fill and text follow the dialog's activation;
// dragging it moves the dialog.
class TGWDlgTitle : public TGWWorkPanel {
  Q_OBJECT
public:
  explicit TGWDlgTitle(QWidget* AParent);
  static constexpr TColor Fill = 0xFFD8A8;
  int FillAlpha() const { return FFillAlpha; }
  void SetFillAlpha(int AAlpha);

protected:
  void paintEvent(QPaintEvent* AEvent) override;
  void mousePressEvent(QMouseEvent* AEvent) override;
  void mouseMoveEvent(QMouseEvent* AEvent) override;
  void mouseReleaseEvent(QMouseEvent* AEvent) override;

private:
  int FFillAlpha = 255;
  bool FDragging = false;
  QPoint FDragOffset;
};

// A step that a descendant was required to supply but did not.
class EAbstractError : public Exception {
public:
  EAbstractError() : Exception("Abstract Error") {}
};

class TBaseDlgForm : public TGWForm {
  Q_OBJECT
public:
  explicit TBaseDlgForm(QWidget* AOwner);
  ~TBaseDlgForm() override;

  int ShowModal() override;
  // Beside the owner instead of centred over it; once.
  void AlignWindow();
  std::string GetDlgIniName() const;

  void ResetDlgFehler();
  // AText is native German. Counts only the program's input controls.
  void MarkDlgFehler(QWidget* AControl, const std::string& AText);
  void CheckEingabe(QWidget* AControl);
  // Aborts silently when fields were marked, the first one focused.
  void CheckDlgFehler();
  // Aborts silently when a field's own exit check failed.
  void CheckFormatFehler();

  // The handlers of the bars, callable as a click would.
  void btn_OKClick();
  void btn_CancelClick();
  void btn_CloseFormClick();
  void miHilfeClick();

  // The owner's title picture becomes the dialog's, unless the dialog was
  // given one (IsIconLocked) or its owner is the main window.
  void CopyOwnerIcon();
  // The title's look while the dialog is active or not.
  void SetTitleActive(bool AActive);
  bool TitleActive() const { return FTitleActive; }
  // The dialog moved to a monitor with other pixels per inch.
  void MonitorDpiChanged(int AOldDPI, int ANewDPI);
  // The pixels per inch the dialog is laid out for now.
  int PixelsPerInch() const;

  // Grid layouts in the dialog's ini file, one section per grid (its
  // object name) and one per column.
  void SetGridStoredProps(QTableView* AView);
  void StoreOrgGridLayouts(QTableView* AGrid);
  void StoreGridLayouts(QTableView* AGrid);
  void RestoreGridLayouts(QTableView* AGrid);
  // Restores the layout the grid had when the dialog loaded.
  void RestoreOrgGridLayouts(QTableView* AGrid);
  // The validation hook of in-grid text editors: after a refused value the
  // editor's selection comes back once the refusal has been handled.
  void TextEditorRestoreSelectionValidate(QLineEdit* AEditor, bool AFailed);

  QWidget* ClientArea() const { return FClient; }
  TGWButton* OkButton() const { return btn_OK; }
  TGWButton* CancelButton() const { return btn_Cancel; }
  QLabel* TitleText() const { return FormTitleText; }
  TGWDlgTitle* TitleBar() const { return FormTitle; }
  TGWFormIcon* Icon() const { return FormIcon; }
  TGWMenuItem* HelpButton() const { return miHilfe; }
  TGWButton* CloseButton() const { return btn_CloseForm; }
  // The grip over the edge or corner of that hit-test number.
  QWidget* Grip(int AHit) const;
  int DlgFehlerAnz() const { return FDlgFehlerAnz; }
  QWidget* FirstFehlerFeld() const { return FFirstFehlerFeld; }
  bool Creating() const { return FCreating; }

  int HelpContext = 0;
  bool AllowResize = false;
  bool AllowResizeVerticalOnly = false;
  bool IsDarkLayer = true;
  std::string NewGridRelDate = "20160101";
  std::string OldGridRelDate = "20160101";
  bool IsIconLocked = false;
  bool OrgAllowResize = false;
  TColor OrgTitleColor = clBlack;

protected:
  virtual void CloseDlg() {}
  virtual void InitDlg() {}
  virtual void LoadDlg() {}
  virtual void DoneDlg() {}
  virtual void CheckDlg() { throw EAbstractError(); }
  virtual void SaveDlg() { throw EAbstractError(); }
  virtual void CloseDlgOK();
  virtual void TranslateDlg() {}
  virtual void ShowDlg();
  virtual void BeginScaleDlg() {}
  virtual void SaveOrgSizes() {}
  virtual void AdjustLayout() {}
  virtual void ScaleDlg(int /*AOldDPI*/, int /*ANewDPI*/) {}
  virtual void AfterAdjustLayout() {}

  void AfterConstruction() override;
  void BeforeDestruction() override;
  void showEvent(QShowEvent* AEvent) override;
  void done(int AResult) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  void keyReleaseEvent(QKeyEvent* AEvent) override;
  bool event(QEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;

  TGWDlgTitle* FormTitle;
  TGWFormIcon* FormIcon;
  QLabel* FormTitleText;
  TGWMenuItem* miHilfe;
  TGWMenuItem* miView;
  TGWMenuItem* miCfg;
  TGWButton* btn_MinForm;
  TGWButton* btn_CloseForm;
  QWidget* BottomPanel;
  TGWButton* btn_OK;
  TGWButton* btn_Cancel;

private:
  void RunConstructionSteps();
  void LayoutBars();
  void LayoutGrips();
  void LoadStoredSize();
  void StoreSize() const;
  // Fixes the size of a shown dialog that may not be resized.
  void ApplyResizeRule();
  void ScaleForDpi(int AOldDPI, int ANewDPI);
  void SwitchImageLists();
  void WatchScreen();

  QWidget* FClient;
  std::vector<TGWResizeGrip*> FGrips;
  bool FTitleActive = true;
  bool FOrgSaved = false;
  bool FCreating = false;
  bool FAlignedOK = false;
  int FDlgFehlerAnz = 0;
  QPointer<QWidget> FFirstFehlerFeld;
  TDarkLayer FLayer;
};
