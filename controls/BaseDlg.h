// The base of every modal dialog of the program: its own title bar, OK and
// Cancel at the bottom, one construction order (InitDlg, translation,
// LoadDlg) in which any failure becomes one error box and the silent abort,
// and one OK order (clear marks, CheckDlg, mark faulty fields, SaveDlg,
// close). Descendants override the steps, never the orders. Dialogs are made
// with CreateForm<T>(owner) and shown with ShowModal.
#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "platform/gui/GWForm.h"
#include "platform/rtl/Exceptions.h"

class QLabel;
class TGWButton;
class TGWFormIcon;
class TGWWorkPanel;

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

  QWidget* ClientArea() const { return FClient; }
  TGWButton* OkButton() const { return btn_OK; }
  TGWButton* CancelButton() const { return btn_Cancel; }
  QLabel* TitleText() const { return FormTitleText; }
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

  TGWWorkPanel* FormTitle;
  TGWFormIcon* FormIcon;
  QLabel* FormTitleText;
  TGWButton* btn_CloseForm;
  QWidget* BottomPanel;
  TGWButton* btn_OK;
  TGWButton* btn_Cancel;

private:
  void RunConstructionSteps();
  void LayoutBars();
  void LoadStoredSize();
  void StoreSize() const;

  QWidget* FClient;
  bool FCreating = false;
  bool FAlignedOK = false;
  int FDlgFehlerAnz = 0;
  QPointer<QWidget> FFirstFehlerFeld;
  std::unique_ptr<QWidget> FLayer;
};
