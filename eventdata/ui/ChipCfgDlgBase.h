// What the SportIdent and the Emit settings windows of a stage have in
// common: the stage's zero date and zero time, the timing group with the
// start and finish punch choices and the precision of the time measurement,
// the question before unsaved changes are dropped, and (for a competition
// with several stages) the stage selector above everything else.
//
// Both windows edit the open competition directly: they load the stage's
// chip options from it, write them back on OK and let it re-check the
// stage's punch times when something changed.
#pragma once

#include <cstdint>

#include "controls/BaseDlg.h"
#include "foundation/WKZeit.h"
#include "platform/rtl/ScopeGuard.h"
#include "punch/ChipOptions.h"

class TGWCheckbox;
class TGWCombobox;
class TGWDateEdit;
class TGWGroupbox;
class TGWLabel;
class TGWRadioButton;
class QLabel;
class TGWSpinEdit;
class TGWTextEdit;
class TGWWKZeitEdit;
class TQVWKDaten;

// The precision list shows four formats; any other stored format shows as
// the first entry and is saved as hours, minutes and seconds.
TWKZeitFormat ZeitFormatFromIndex(int AIndex);
int IndexFromZeitFormat(TWKZeitFormat AFormat);

// Building blocks of both windows, placed at fixed positions.
TGWGroupbox* PlaceChipGroup(QWidget* AParent, const char* AName, const char* ACaption, int ATop, int AHeight,
                            int AWidth);
TGWRadioButton* PlaceChipRadio(QWidget* AParent, const char* AName, const char* ACaption, int ALeft, int ATop);
// The purple pointer to the context help.
QLabel* PlaceKontextHilfe(QWidget* AParent, int ALeft, int ATop);
// A check box or radio button centred on the height of the control beside it.
void CenterBeside(QWidget* AButton, const QWidget* AControl);

class TChipCfgDlgForm : public TBaseDlgForm {
  Q_OBJECT
public:
  TChipCfgDlgForm(QWidget* AOwner, int AEtappe, int AHelpContext);

  // Unsaved changes: asks whether to save them and saves on yes. False only
  // when the save failed (faulty input), so the caller must not go on.
  bool AskSaveChanges();
  // Whether the window may close now; a close always reports "cancel",
  // since a save has already happened on OK.
  bool FormCloseQuery();
  // Another stage chosen in the stage selector: unsaved changes of the
  // current one are settled first, and a failed save keeps the old stage.
  void ChangeEtappe(int AEtappe);

  // The enable rules of the start and finish rows.
  virtual void fld_PunchStartzeitClick();
  virtual void fld_PunchZielzeitClick();

  int FormEtappe;
  TChipOptions aktChipOptions;
  bool DoCheckFps = false;

  TGWGroupbox* gb_Nullzeit = nullptr;
  TGWLabel* lbl_nzDatum = nullptr;
  TGWDateEdit* fld_nzDatum = nullptr;
  TGWLabel* lbl_Nullzeit = nullptr;
  TGWWKZeitEdit* fld_Nullzeit = nullptr;
  TGWGroupbox* gb_Zeitnahme = nullptr;
  TGWLabel* lbl_WKCalcZeitFormat = nullptr;
  TGWCombobox* fld_WKCalcZeitFormat = nullptr;
  TGWCheckbox* fld_PunchStartzeit = nullptr;
  TGWCombobox* fld_StartPostenTyp = nullptr;
  TGWCheckbox* fld_PunchZielzeit = nullptr;
  TGWCombobox* fld_ZielPostenTyp = nullptr;
  // The stage selector of a competition with several stages; nullptr for
  // the single-stage windows.
  class TEtappeWahl* EtappeWahl = nullptr;

protected:
  // The competition's configuration is read again, the lists are filled
  // and the stage is shown.
  void LoadDlg() override;
  // What a window loads of its own before the stage is shown.
  virtual void LoadOwnParts() {}
  virtual void ShowEtappe();
  virtual bool IsChanged();
  virtual void RecheckPunchTimes();

  void done(int AResult) override;

  // ---- Shared pieces ----
  // A stage outside the six a competition can have stands for the first.
  void CheckFormEtappe();
  void BuildNullzeitGroup(QWidget* AClient, int ATop, int AWidth);
  void PlaceFormatRow(QWidget* AGroup, int ATop);
  void PlaceStartRow(QWidget* AGroup, int ATop);
  void PlaceZielRow(QWidget* AGroup, int ATop);
  void ShowNullzeit();
  // Both station-type lists by the application rule: fixed to reading the
  // chip for application 3, else enabled with their check boxes.
  void ShowPostenTypen();
  bool NullzeitChanged() const;
  int32_t ShownNullzeit() const;
  bool PostenChanged() const;
  // The zero date and time of the edits become the stage's.
  void StoreNullzeit();
  // The shared fields of aktChipOptions from the controls; confirms them.
  void TakeChipOptions();
  static bool IsAppId3();
  static bool IsDatenVerzNetwork();
  static TQVWKDaten& WK();
  void AlignNullzeitGroup();

private:
  const int FChipHelpContext;
  bool FInCloseQuery = false;
};

// The stage selector: a spin edit that only its buttons and the arrow keys
// change, and the read-only name of the stage beside it.
class TEtappeWahl : public QObject {
  Q_OBJECT
public:
  // Builds the group at the top of the window's client area and moves
  // everything else down to make room.
  explicit TEtappeWahl(TChipCfgDlgForm& AForm);

  void BeginLoad(int AEtappe);
  void EndLoad();
  void ShowName(int AEtappe);
  void Translate();
  // Puts the selector back to AEtappe without a change being handled.
  void Reset(int AEtappe);

  static constexpr int Height = 56;

  TGWGroupbox* gb_Etappe;
  TGWSpinEdit* fld_Etappe;
  TGWTextEdit* fld_EtappeName;
  bool Loading = false;

  void fld_EtappeChange();

protected:
  bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
  TChipCfgDlgForm& FForm;
};

// The multi-stage twin of a settings window: the stage selector on top, OK
// saves and keeps the window open, and "Schliessen" ends it.
template <class TSingle>
class TMultiEtappeCfgForm : public TSingle {
public:
  TMultiEtappeCfgForm(QWidget* AOwner, int AEtappe) : TSingle(AOwner, AEtappe) {
    this->EtappeWahl = new TEtappeWahl(*this);
  }

protected:
  void LoadDlg() override {
    this->EtappeWahl->BeginLoad(this->FormEtappe);
    const TScopeExit endLoad([this] { this->EtappeWahl->EndLoad(); }, "TMultiEtappeCfgForm::LoadDlg");
    TSingle::LoadDlg();
  }
  void ShowEtappe() override {
    TSingle::ShowEtappe();
    this->EtappeWahl->ShowName(this->FormEtappe);
  }
  void TranslateDlg() override {
    TSingle::TranslateDlg();
    this->EtappeWahl->Translate();
  }
  void CloseDlgOK() override { this->SetModalResult(0); }
};
