// The dialog in which the operator chooses which punches of the log go to
// the receiver again: only the unsent ones, or a selection by clock times,
// code and chip, where an empty field selects everything.
#pragma once

#include "controls/BaseDlg.h"
#include "punch/PunchTransfer.h"

class TGWIntegerEdit;
class TGWLabel;
class TGWRadioButton;
class TGWWKZeitEdit;

class TOLPunchResendForm : public TBaseDlgForm {
  Q_OBJECT
public:
  explicit TOLPunchResendForm(QWidget* AOwner);

  // The choices as the controls show them.
  TPunchResendChoice Choice() const;
  // Bound to entering any of the four fields: typing there means a selection.
  void fld_StempelVonEnter();

  TGWWKZeitEdit* fld_StempelVon;
  TGWRadioButton* fld_Fehlende;
  TGWRadioButton* fld_Auswahl;
  TGWWKZeitEdit* fld_StempelBis;
  TGWIntegerEdit* fld_CodeNr;
  TGWIntegerEdit* fld_ChipNr;

protected:
  void InitDlg() override;
  void LoadDlg() override;
  void CheckDlg() override;
  void SaveDlg() override {}
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  TGWLabel* lbl_StempelVon;
  TGWLabel* lbl_StempelBis;
  TGWLabel* lbl_CodeNr;
  TGWLabel* lbl_ChipNr;
};

// Shows the dialog modally; false when cancelled, with AChoice then
// holding what a cancel hands back.
bool ShowPunchResendDialog(QWidget* AOwner, TPunchResendChoice& AChoice);
