// The SportIdent window of a stage. Besides its zero date and time it sets
// how long the event runs (the chip record wraps punch times at midnight
// unless told the event lasts longer), how finely times are measured, and
// whether start and finish times are taken from punches, read from the
// chip or sent online. TQVMTSICfgForm adds a stage selector for events with
// several stages.
#pragma once

#include "eventdata/ui/ChipCfgDlgBase.h"

class TGWRadioButton;
class QLabel;

class TQVSICfgForm : public TChipCfgDlgForm {
  Q_OBJECT
public:
  TQVSICfgForm(QWidget* AOwner, int AEtappe);

  static constexpr int HelpContextSI = 10230;

  TGWGroupbox* gb_WKDauerSI = nullptr;
  QLabel* lbl_KontextHilfe = nullptr;
  TGWRadioButton* rb_wkdSI0 = nullptr;
  TGWRadioButton* rb_wkdSI12 = nullptr;
  TGWRadioButton* rb_wkdSI24 = nullptr;

protected:
  void CheckDlg() override;
  void SaveDlg() override;
  void AdjustLayout() override;
  void ShowEtappe() override;
  bool IsChanged() override;

private:
  void BuildZeitnahmeGroup(QWidget* AClient);
  void BuildDauerGroup(QWidget* AClient);
  int32_t ChosenWKDauer() const;
};

class TQVMTSICfgForm : public TMultiEtappeCfgForm<TQVSICfgForm> {
public:
  TQVMTSICfgForm(QWidget* AOwner, int AEtappe) : TMultiEtappeCfgForm<TQVSICfgForm>(AOwner, AEtappe) {}
};
