// The window in which an organiser arranges what goes onto each label:
// names, clubs, free words, rules and logos, dragged into place on a sheet
// measured in millimetres with rulers along two edges. Nothing reaches the
// caller's layout or its file before "Speichern"; leaving without it keeps
// both untouched.
//
// The report picture editor derives from this window and replaces the
// steps that deal with a label layout (see the virtual steps below).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/GWForm.h"
#include "platform/guiapi/Colors.h"

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class TFont;
class TGrafikFeldListe;
class TGWButton;
class TGWFileForm;
class TGWFontForm;
class TGWHorzRuler;
class TGWLAyoutScroller;
class TGWLabelField;
class TGWLabelFieldsEditor;
class TGWLabelLayout;
class TGWMenuBar;
class TGWMenuItem;
class TGWStatusLine;
class TGWSubMenu;
class TGWSwitch;
class TGWTextEdit;
class TGWTextPanel;
class TGWVertRuler;

constexpr int LabelEditorHelpContext = 10190;

// What the designer borrows from the label printing side, which lies beside
// it: the sheet settings dialog of a label layout and the printer that
// prints a test sheet. The program installs both; while one is missing its
// command stays disabled.
struct TLabelTestEntry {
  bool NewLabel = false;  // starts the next label; the rest is unused
  std::string Text;
  int FeldId = 0;
  int Index = -1;  // -1: every occurrence of the field
};
struct TLabelDesignerServices {
  // Shows the layout's sheet settings with "OK" instead of "Drucken",
  // captioned ACaption with AIconSource's icon; true on OK, with the label
  // size then in AWidthMM x AHeightMM.
  std::function<bool(QWidget* AOwner, TGWLabelLayout& ALayout, const std::string& ACaption,
                     QAbstractButton* AIconSource, int& AWidthMM, int& AHeightMM)>
      EditSheetSettings;
  // Prints AList in test mode on the layout's printer as job ATitle.
  std::function<void(TGWLabelLayout& ALayout, const std::string& ATitle, const std::vector<TLabelTestEntry>& AList)>
      PrintTestSheet;
};
// Installs the services (empty members: none) and returns the previous.
TLabelDesignerServices SetLabelDesignerServices(TLabelDesignerServices AServices);

class TGWLabelEditorForm : public TGWForm {
  Q_OBJECT
public:
  // Builds the window for AOrgLabelLayout (not owned; nullptr for a
  // descendant that edits something else). Errors while building are
  // swallowed: the caller always gets a window.
  static TFormPtr<TGWLabelEditorForm> Create(QWidget* AOwner, TGWLabelLayout* AOrgLabelLayout);

  TGWLabelEditorForm(QWidget* AOwner, TGWLabelLayout* AOrgLabelLayout);
  ~TGWLabelEditorForm() override;

  int ShowModal() override;
  bool Geaendert() const { return FGeaendert; }
  void SetGeaendert(bool AValue);
  void ShowStatusHint(const std::string& AText);

  // ---- Steps a descendant replaces ----
  virtual void InitEditor() {}
  virtual void FillDefListe();
  virtual void InitStatusLine();
  virtual void AfterCreate() {}
  virtual void ShowLabelFields();
  virtual void WriteGeaendert(const std::string& AHint);

  // ---- Shown and closed ----
  void FormShow();
  // The close question; false keeps the window open.
  virtual bool FormCloseQuery();
  bool AskSaveChanges();
  void UpdateMenus();
  void DoHideSubMenus();
  void CheckFieldsOutside();
  void PullInside(TGWLabelField* AField);
  void ShowLayoutMenu(TGWLabelField* AField);
  // The window moved to a monitor of ANewPpi pixels per inch: fonts, menu
  // bars, sub-menus, the zoom and the sheet follow.
  void FormAfterMonitorDpiChanged(int AOldPpi, int ANewPpi);
  // The test sheet's print list for the layout as it is stored.
  std::vector<TLabelTestEntry> TestPrintList() const;

  // ---- Commands ----
  void midtLeftClick(TGWButton* ASender);
  void miFontClick();
  void miTextClick();
  void miXAllClick();
  void miswXAllChangeState();
  void miSetDefaultFontClick();
  void fld_DefListeChange();
  void miAFLeftClick();
  void miAFRightClick();
  void miAFBottomClick();
  void miAFWIdthClick();
  void miDeleteClick();
  void miDuplicateClick();
  void miInsertClick();
  virtual void miInsertGrafikClick();
  void miInsertEmitLabelClick();
  virtual void miZoomInClick();
  virtual void miZoomOutClick();
  void miRecallClick();
  void miDruckerClick();
  void miLayoutDefClick();
  void miSelectDefaultFontClick();
  void fld_GrafikDateinameRightButtonClick();
  // What choosing AFileName for the selected picture does.
  void TakeGrafikFile(const std::string& AFileName);
  void miSetOrgPictureSizeClick();
  virtual void miCancelClick();
  void miPostClick();
  void fld_LayoutNameChange();
  void miCloseClick();
  void SaveLayout();

  TColor OrgTitleColor = clBlack;
  TFormPtr<TGWFontForm> FontDialog;
  TFormPtr<TGWFileForm> FileDlg;
  TGWLabelFieldsEditor* LabelFieldsEditor = nullptr;
  std::string FormCaption;
  int Zoompointer = 0;
  bool Creating = false;
  TGWLabelLayout* OrgLabelLayout;
  int HelpContext = LabelEditorHelpContext;

  // ---- Controls ----
  QWidget* FormTitle;
  QLabel* FormTitleText;
  TGWButton* btn_CloseForm;
  TGWMenuItem* miHilfe;
  TGWMenuBar* mnBearbeiten;
  TGWMenuItem* miLayoutDef;
  TGWMenuItem* miSelectDefaultFont;
  TGWMenuItem* miPost;
  TGWMenuItem* miCancel;
  QWidget* mpLayoutname;
  QLineEdit* fld_LayoutName;
  TGWMenuItem* miDrucker;
  TGWMenuItem* miClose;
  TGWMenuBar* mnFelder;
  TGWMenuItem* miDuplicate;
  TGWMenuItem* miInsert;
  TGWMenuItem* miDelete;
  TGWMenuItem* miInsertGrafik;
  TGWMenuItem* miInsertEmitLabel;
  TGWMenuItem* miAdjustFields;
  TGWMenuItem* miZoomIn;
  TGWMenuItem* miRecall;
  TGWMenuItem* miZoomOut;
  TGWLAyoutScroller* LayoutScroller;
  TGWHorzRuler* HorzRuler;
  TGWVertRuler* VertRuler;
  TGWSubMenu* smLabelField;
  TGWMenuItem* miSetDefaultFont;
  TGWMenuItem* miText;
  TGWMenuItem* miFont;
  QComboBox* fld_DefListe;
  QWidget* pnFormat;
  TGWButton* midtRight;
  TGWButton* midtCenter;
  TGWButton* midtLeft;
  QLabel* lblFormat;
  QWidget* pnXAll;
  TGWSwitch* miswXAll;
  TGWButton* miXAll;
  TGWSubMenu* smAdjustFields;
  TGWMenuItem* miAFLeft;
  TGWMenuItem* miAFRight;
  TGWMenuItem* miAFBottom;
  TGWMenuItem* miAFWIdth;
  TGWSubMenu* smGrafikLayout;
  TGWMenuItem* miSetOrgPictureSize;
  TGWTextEdit* fld_GrafikDateiname;
  TGWStatusLine* LblEdStatusLine;
  TGWTextPanel* stf_Geaendert;
  QWidget* sep_Geaendert;
  TGWTextPanel* stf_Hint;

protected:
  void AfterConstruction() override;
  void BeforeDestruction() override;
  void closeEvent(QCloseEvent* AEvent) override;
  void showEvent(QShowEvent* AEvent) override;
  void resizeEvent(QResizeEvent* AEvent) override;
  void changeEvent(QEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;
  // The label geometry the sheet shows and the outside check measures.
  virtual int LabelWidthMM() const;
  virtual int LabelHeightMM() const;
  // Runs a command that may fail; the sheet gets the focus afterwards.
  void OnSheet(const std::function<void()>& ACommand);
  void ZoomBy(double AFaktor, int AStep);
  // Empties the sheet and fills it with ALoad; afterwards nothing counts as
  // changed and fields outside the label are reported.
  void LoadSheet(const std::function<void()>& ALoad);
  void CreatePictures(const TGrafikFeldListe& APictures);
  // Lines the shown items of both menu bars up again after some were hidden.
  void RealignMenuBars();
  std::vector<TGWSubMenu*> SubMenus() const;

private:
  void BuildForm();
  void BuildTitleBar();
  void BuildMenuBars();
  void BuildCanvas();
  void BuildFieldMenu();
  void BuildAdjustMenu();
  void BuildGrafikMenu();
  void BuildStatusLine();
  void ConnectHandlers();
  void LayoutControls();
  void RunCreateSteps();
  void StoreFormPos();
  void PressFormatButton(int AFormat);
  void EnableTextCommands(int AFeldId);
  void PopUp(TGWSubMenu* AMenu, const QPoint& APoint);
  int RulerPosition(bool AVertical) const;
  bool EditFont(QAbstractButton* AIconSource, const TFont& AStart, TFont& AResult);

  bool FGeaendert = false;
  // The layout counts as changed only because its name differs from the
  // stored one: a name brought back to it (Escape) leaves nothing changed.
  bool FNameOnlyChange = false;
  bool FShown = false;
  TDarkLayer Layer;
};

// Lets the report windows open this designer from their label-layout item.
void InstallLabelDesigner();
