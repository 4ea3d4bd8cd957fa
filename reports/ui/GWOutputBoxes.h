// The boxes shown while an output runs: the file box (list title and the
// file being written; it cannot be cancelled) and the print box (job, copy
// and printer, with a cancel button). Both are modeless and painted at
// once, since the output runs on the main thread.
#pragma once

#include "controls/BaseDlg.h"

class TGWLabel;

class TGWFilePrintBox : public TBaseDlgForm {
  Q_OBJECT
public:
  TGWFilePrintBox(QWidget* AOwner, const std::string& AListdateiname, const std::string& ATitel);
  void Show();
  void SetListDatei(const std::string& AListDatei);

  TGWLabel* lbl_Text1;
  TGWLabel* fld_Titel;
  TGWLabel* fld_DruckerName;
  TGWLabel* fld_ListDatei;

protected:
  void CheckDlg() override {}
  void SaveDlg() override {}
};

class TGWPrintBox : public TBaseDlgForm {
  Q_OBJECT
public:
  TGWPrintBox(QWidget* AOwner, const std::string& ATitel);
  void Show();
  void ShowKopie(int AKopieNr, int AAnzKopien);
  // Closes the box, marks the job cancelled and says so.
  void btn_CancelClick();

  bool IsAborted = false;
  std::string JobTitel;
  TGWLabel* fld_Titel;
  TGWLabel* fld_DruckerName;

protected:
  void LoadDlg() override;
  void CheckDlg() override {}
  void SaveDlg() override {}
};

// Makes the file outputs and the printer back-end show these boxes over
// the application's main window.
void InstallReportOutputBoxes();
