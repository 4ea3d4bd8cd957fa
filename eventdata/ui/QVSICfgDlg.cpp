/*
 * Builds the SPORTident settings window of one stage and carries its values to the competition.
 * The base form supplies the zero time and punch settings; the code here adds the competition's
 * duration, kept in WKDauerSI as 0, 12 or 24 and shown as three radio buttons. ShowEtappe turns
 * the number into a button and ChosenWKDauer turns it back. SaveDlg compares the widgets with
 * aktChipOptions before it overwrites them there, then stores the stage's options and writes them.
 */
#include "eventdata/ui/QVSICfgDlg.h"

#include <QLabel>

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWEditVariants.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "eventdata/QVWKDaten.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/Exceptions.h"

namespace {

constexpr int kSIGroupWidth = 428;

}  // namespace

TQVSICfgForm::TQVSICfgForm(QWidget* AOwner, int AEtappe) : TChipCfgDlgForm(AOwner, AEtappe, HelpContextSI) {
  setObjectName("QVSICfgForm");
  setWindowTitle("SPORTident Einstellungen");
  QWidget* client = ClientArea();
  BuildNullzeitGroup(client, 3, kSIGroupWidth);
  BuildZeitnahmeGroup(client);
  BuildDauerGroup(client);
  resize(444, 340);
}

void TQVSICfgForm::BuildZeitnahmeGroup(QWidget* AClient) {
  gb_Zeitnahme = PlaceChipGroup(AClient, "gb_Zeitnahme", "Zeitnahme", 41, 112, kSIGroupWidth);
  PlaceFormatRow(gb_Zeitnahme, 31);
  PlaceStartRow(gb_Zeitnahme, 57);
  PlaceZielRow(gb_Zeitnahme, 83);
}

void TQVSICfgForm::BuildDauerGroup(QWidget* AClient) {
  gb_WKDauerSI = PlaceChipGroup(AClient, "gb_WKDauerSI", "Wettkampfdauer", 156, 117, kSIGroupWidth);
  lbl_KontextHilfe = PlaceKontextHilfe(gb_WKDauerSI, 12, 29);
  rb_wkdSI0 = PlaceChipRadio(gb_WKDauerSI, "rb_wkdSI0", "weniger als 12 Stunden", 12, 51);
  rb_wkdSI12 = PlaceChipRadio(gb_WKDauerSI, "rb_wkdSI12", "12 bis 24 Stunden", 12, 72);
  rb_wkdSI24 = PlaceChipRadio(gb_WKDauerSI, "rb_wkdSI24", "mehr als 24 Stunden", 12, 93);
  // Gives the group a selection before a stage is shown; ShowEtappe then replaces it with the
  // stored duration.
  rb_wkdSI0->setChecked(true);
}

void TQVSICfgForm::ShowEtappe() {
  TChipCfgDlgForm::ShowEtappe();
  // Any stored value other than 24 or 12 selects the shortest duration.
  TGWRadioButton* dauer = aktChipOptions.WKDauerSI == 24   ? rb_wkdSI24
                          : aktChipOptions.WKDauerSI == 12 ? rb_wkdSI12
                                                           : rb_wkdSI0;
  dauer->setChecked(true);
}

int32_t TQVSICfgForm::ChosenWKDauer() const {
  return rb_wkdSI24->isChecked() ? 24 : rb_wkdSI12->isChecked() ? 12 : 0;
}

bool TQVSICfgForm::IsChanged() {
  // With 12 stored and rb_wkdSI24 checked, 24 differs from 12 and the stage counts as changed.
  return TChipCfgDlgForm::IsChanged() || ChosenWKDauer() != aktChipOptions.WKDauerSI;
}

void TQVSICfgForm::CheckDlg() {
  CheckEingabe(fld_nzDatum);
  CheckEingabe(fld_Nullzeit);
  CheckDlgFehler();
  // Asked only after the input checks, so the operator confirms entries that have passed them.
  // Unlike the Emit window, this one can save to a network drive, but without a yes it aborts.
  if (IsDatenVerzNetwork() &&
      !AskJaNeinDefNein(this, "Einstellungen auf dem Server",
                        "Sie sind dabei, Einstellungen zu aendern, die auf einem Netzwerk-Server liegen.\\\\nWeiter?"))
    Abort();
}

void TQVSICfgForm::SaveDlg() {
  // Must come first, since TakeChipOptions and the duration below replace the values it compares
  // with.
  const bool changed = IsChanged();
  DoCheckFps = false;
  StoreNullzeit();
  TakeChipOptions();
  aktChipOptions.WKDauerSI = ChosenWKDauer();
  DoCheckFps = UsesOnlinePunches(aktChipOptions);
  WK().EtappeChipOptions[FormEtappe] = aktChipOptions;
  WK().WriteWKCfg(HelpContextSI, FormEtappe);
  // Left until the new options are written, and skipped when nothing differed.
  if (changed) RecheckPunchTimes();
}

void TQVSICfgForm::AdjustLayout() {
  AlignNullzeitGroup();
  CenterBeside(fld_PunchStartzeit, fld_StartPostenTyp);
  CenterBeside(fld_PunchZielzeit, fld_ZielPostenTyp);
}
