// The Emit settings of one stage: zero date and time, start and finish
// punches and where they come from, the code numbers of the finish
// controls, whether every class punches the start, the precision of the
// time measurement, and the program-wide kind of Emit reader. From here the
// operator reaches the start-punch classes window and the MTR and ECU
// maintenance windows. TQVMTEmitCfgForm is the same window with a stage
// selector for a competition with several stages.
//
// While the data folder lies on a network drive the stage's settings are
// shown but neither checked nor saved; only the reader kind is.
#pragma once

#include <array>
#include <cstdint>

#include "eventdata/ui/ChipCfgDlgBase.h"

class TGWButton;
class TGWIntegerEdit;
class TQVEmitKatStartpunchForm;

class TQVEmitCfgForm : public TChipCfgDlgForm {
  Q_OBJECT
public:
  TQVEmitCfgForm(QWidget* AOwner, int AEtappe);
  ~TQVEmitCfgForm() override;

  static constexpr int HelpContextEmit = 10220;

  void fld_PunchStartzeitClick() override;
  void fld_PunchZielzeitClick() override;
  void fld_EmitAlleKatClick();
  void rb_emTypClick();
  void btn_EmitKatStartPunchClick();
  void btn_SetMTRClick();
  void btn_SetEmitagClick();
  // The reader kind of the checked radio button; 0 when none is checked.
  uint8_t ChosenLeseGeraet() const;

  // Made once for the stage the window had when it was built.
  TFormPtr<TQVEmitKatStartpunchForm> EmitKatStartPunchForm;

  TGWCheckbox* fld_EmitAlleKat = nullptr;
  TGWButton* btn_EmitKatStartPunch = nullptr;
  TGWLabel* lbl_EmitZielcodeNr = nullptr;
  TGWIntegerEdit* fld_EmitZielCodeNr1 = nullptr;
  TGWIntegerEdit* fld_EmitZielCodeNr2 = nullptr;
  TGWIntegerEdit* fld_EmitZielCodeNr3 = nullptr;
  QLabel* lbl_KontextHilfe = nullptr;
  TGWGroupbox* gb_emitLeseGeraet = nullptr;
  TGWRadioButton* rb_emTyp250 = nullptr;
  TGWRadioButton* rb_emTypMTR = nullptr;
  TGWRadioButton* rb_emTypEmitag = nullptr;
  TGWRadioButton* rb_emTypRTR = nullptr;
  TGWRadioButton* rb_emTypETR = nullptr;
  TGWButton* btn_SetMTR = nullptr;
  TGWButton* btn_SetEmitag = nullptr;

protected:
  void LoadOwnParts() override;
  void CheckDlg() override;
  void SaveDlg() override;
  void AdjustLayout() override;
  void ShowEtappe() override;
  bool IsChanged() override;

private:
  void BuildZeitnahmeGroup(QWidget* AClient);
  void BuildLeseGeraetGroup(QWidget* AClient);
  void ConnectHandlers();
  std::array<TGWIntegerEdit*, 3> ZielCodeEdits() const;
  // The codes as the edits show them, an empty edit as -1.
  std::array<int32_t, 3> ShownZielCodes() const;
  void ShowZielCodes();
  void ShowLeseGeraet(int ALeseGeraet);
  // Empty edits are closed up from the back, so the codes start at the first.
  void PackZielCodes();
  bool FinishFromOnlinePunches() const;
  // With online finish punches the finish codes are those of the stage's
  // special controls that are finish controls.
  void TakeZielCodesFromSpKat();
  // Every class of the competition punches the start in this stage.
  void MarkAllKatStartpunch();
};

class TQVMTEmitCfgForm : public TMultiEtappeCfgForm<TQVEmitCfgForm> {
public:
  TQVMTEmitCfgForm(QWidget* AOwner, int AEtappe) : TMultiEtappeCfgForm<TQVEmitCfgForm>(AOwner, AEtappe) {}
};
