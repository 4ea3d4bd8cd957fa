/*
 * Builds the Emit settings window of one stage and moves its values between the widgets,
 * aktChipOptions and the competition. ShowEtappe fills the widgets and applies the enable rules,
 * CheckDlg closes up the finish codes before testing them, and SaveDlg compares, collects and
 * stores. aktChipOptions is the state the widgets are compared with, so IsChanged has to run
 * before SaveDlg overwrites it. The reader kind takes its own path through AppCfg and is saved
 * even when the stage's settings are not.
 */
#include "eventdata/ui/QVEmitCfgDlg.h"

#include <QLabel>
#include <string>
#include <utility>

#include "controls/GWButtons.h"
#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWEditVariants.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "datasets/dataset/VersoTable.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/ui/EmitKatStartpunchDlg.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "platform/db/Fields.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/ScopeGuard.h"
#include "punch/TableHelpers.h"
#include "punch/ui/EmitSetDlg.h"
#include "reports/ui/OutputDlgParts.h"

namespace {

constexpr int kEmitGroupWidth = 428;
// Emit code numbers have three digits at most.
constexpr int kZielCodeLength = 3;
// The special-controls row of a finish control.
constexpr int kSpKatZielPNr = 9;

TGWButton* PlaceEllipsisButton(QWidget* AParent, const char* AName, const char* AHint, int ALeft, int ATop) {
  TGWButton* button = outdlg::Place<TGWButton>(AParent, AName, ALeft, ATop, 28, 23);
  button->setText("...");
  button->setToolTip(ToQString(MLText(AHint)));
  return button;
}

}  // namespace

// The groups are built before ConnectHandlers, which needs their widgets to exist.
TQVEmitCfgForm::TQVEmitCfgForm(QWidget* AOwner, int AEtappe) : TChipCfgDlgForm(AOwner, AEtappe, HelpContextEmit) {
  setObjectName("QVEmitCfgForm");
  setWindowTitle("Emit Einstellungen");
  QWidget* client = ClientArea();
  BuildNullzeitGroup(client, 3, kEmitGroupWidth);
  BuildZeitnahmeGroup(client);
  BuildLeseGeraetGroup(client);
  ConnectHandlers();
  resize(444, 340 + 27 + 35);
}

TQVEmitCfgForm::~TQVEmitCfgForm() = default;

void TQVEmitCfgForm::BuildZeitnahmeGroup(QWidget* AClient) {
  using outdlg::Place;
  gb_Zeitnahme = PlaceChipGroup(AClient, "gb_Zeitnahme", "Zeitnahme", 41, 192, kEmitGroupWidth);
  PlaceStartRow(gb_Zeitnahme, 31);
  fld_EmitAlleKat = outdlg::PlaceCheck(gb_Zeitnahme, "fld_EmitAlleKat", "Fuer alle Kategorien", 30, 58);
  fld_EmitAlleKat->resize(162, 21);
  btn_EmitKatStartPunch = PlaceEllipsisButton(gb_Zeitnahme, "btn_EmitKatStartPunch",
                                              "Kategorien definieren, die den Start stempeln", 200, 57);
  PlaceZielRow(gb_Zeitnahme, 83);
  lbl_EmitZielcodeNr = outdlg::PlaceLabel(gb_Zeitnahme, "lbl_EmitZielcodeNr", "Codenummern der Zielposten", 30, 110);
  lbl_EmitZielcodeNr->resize(162, 21);
  fld_EmitZielCodeNr1 = Place<TGWIntegerEdit>(gb_Zeitnahme, "fld_EmitZielCodeNr1", 200, 109, 44, 23);
  fld_EmitZielCodeNr2 = Place<TGWIntegerEdit>(gb_Zeitnahme, "fld_EmitZielCodeNr2", 250, 109, 44, 23);
  fld_EmitZielCodeNr3 = Place<TGWIntegerEdit>(gb_Zeitnahme, "fld_EmitZielCodeNr3", 300, 109, 44, 23);
  // Limits typing to three digits, so 999 is the largest code that can be entered here.
  for (TGWIntegerEdit* edit : ZielCodeEdits()) edit->SetMaxLength(kZielCodeLength);
  lbl_KontextHilfe = PlaceKontextHilfe(gb_Zeitnahme, 12, 136);
  PlaceFormatRow(gb_Zeitnahme, 161);
}

void TQVEmitCfgForm::BuildLeseGeraetGroup(QWidget* AClient) {
  gb_emitLeseGeraet = PlaceChipGroup(AClient, "gb_emitLeseGeraet", "Lesegeraet", 237, 102, kEmitGroupWidth);
  rb_emTyp250 = PlaceChipRadio(gb_emitLeseGeraet, "rb_emTyp250", "250 Reader", 12, 31);
  rb_emTypMTR = PlaceChipRadio(gb_emitLeseGeraet, "rb_emTypMTR", "MTR2,3,4", 12, 53);
  rb_emTypEmitag = PlaceChipRadio(gb_emitLeseGeraet, "rb_emTypEmitag", "ECU, MTR5, eScan2", 12, 75);
  rb_emTypRTR = PlaceChipRadio(gb_emitLeseGeraet, "rb_emTypRTR", "RTR", 250, 31);
  rb_emTypETR = PlaceChipRadio(gb_emitLeseGeraet, "rb_emTypETR", "ETR", 250, 53);
  for (TGWRadioButton* radio : {rb_emTypMTR, rb_emTypEmitag}) radio->resize(160, radio->height());
  btn_SetMTR = PlaceEllipsisButton(gb_emitLeseGeraet, "btn_SetMTR", "MTR: Uhr stellen und Speicher loeschen", 180, 52);
  btn_SetEmitag =
      PlaceEllipsisButton(gb_emitLeseGeraet, "btn_SetEmitag", "EmiTag: Uhr stellen und Speicher loeschen", 180, 74);
}

void TQVEmitCfgForm::ConnectHandlers() {
  // clicked comes only from the operator, not from setChecked, which is why ShowEtappe calls the
  // enable rules itself after filling the boxes.
  connect(fld_EmitAlleKat, &QAbstractButton::clicked, this, Guarded([this] { fld_EmitAlleKatClick(); }));
  connect(btn_EmitKatStartPunch, &QAbstractButton::clicked, this,
          Guarded([this] { btn_EmitKatStartPunchClick(); }));
  connect(btn_SetMTR, &QAbstractButton::clicked, this, Guarded([this] { btn_SetMTRClick(); }));
  connect(btn_SetEmitag, &QAbstractButton::clicked, this, Guarded([this] { btn_SetEmitagClick(); }));
  // toggled fires for the button going off and for the one coming on, so one choice runs the
  // handler twice. That does no harm, because it only derives the enabled states from the current
  // selection.
  for (TGWRadioButton* radio : {rb_emTyp250, rb_emTypMTR, rb_emTypEmitag, rb_emTypRTR, rb_emTypETR})
    connect(radio, &QAbstractButton::toggled, this, Guarded([this] { rb_emTypClick(); }));
}

std::array<TGWIntegerEdit*, 3> TQVEmitCfgForm::ZielCodeEdits() const {
  return {fld_EmitZielCodeNr1, fld_EmitZielCodeNr2, fld_EmitZielCodeNr3};
}

// ---- Loading and showing ---------------------------------------------------------------

// The classes window is made once, for the stage the window opens with.
void TQVEmitCfgForm::LoadOwnParts() {
  EmitKatStartPunchForm = CreateForm<TQVEmitKatStartpunchForm>(this, FormEtappe);
  if (IsDatenVerzNetwork()) {
    fld_nzDatum->setEnabled(false);
    fld_Nullzeit->setEnabled(false);
    // Disabling the group disables the widgets inside it too. They stay disabled even when the
    // enable rules later call setEnabled(true) on one of them.
    gb_Zeitnahme->setEnabled(false);
  }
}

// The base class comes first. The click handlers are then called by hand so that the enabled
// states match the values just shown, also after a change of stage.
void TQVEmitCfgForm::ShowEtappe() {
  TChipCfgDlgForm::ShowEtappe();
  fld_EmitAlleKat->setChecked(aktChipOptions.EmitAlleKat);
  fld_PunchStartzeitClick();
  fld_PunchZielzeitClick();
  ShowZielCodes();
  ShowLeseGeraet(AppCfg ? AppCfg->emitLeseGeraet : 0);
}

void TQVEmitCfgForm::ShowZielCodes() {
  const std::array<TGWIntegerEdit*, 3> edits = ZielCodeEdits();
  // A code of 0 or below becomes an empty edit. Stored codes 31, 0 and -1 show as 31 and two empty
  // edits, which ShownZielCodes reads back as 31, -1 and -1.
  for (size_t i = 0; i < edits.size(); ++i) {
    const int32_t code = aktChipOptions.EmitZielCodeNr[i];
    edits[i]->SetValue(code > 0 ? std::optional<int>(code) : std::nullopt);
  }
}

// The numbers must match those in ChosenLeseGeraet. A kind without a button, such as 4, leaves the
// selection as it was.
void TQVEmitCfgForm::ShowLeseGeraet(int ALeseGeraet) {
  const std::pair<TGWRadioButton*, int> radios[] = {
      {rb_emTyp250, 0}, {rb_emTypMTR, 1}, {rb_emTypETR, 2}, {rb_emTypRTR, 3}, {rb_emTypEmitag, 5}};
  for (const auto& [radio, kind] : radios)
    if (kind == ALeseGeraet) radio->setChecked(true);
  // Called explicitly because setChecked emits no toggled signal when the button is already
  // checked.
  rb_emTypClick();
}

uint8_t TQVEmitCfgForm::ChosenLeseGeraet() const {
  if (rb_emTypMTR->isChecked()) return 1;
  if (rb_emTypETR->isChecked()) return 2;
  if (rb_emTypRTR->isChecked()) return 3;
  if (rb_emTypEmitag->isChecked()) return 5;
  return 0;
}

// ---- Enable rules ----------------------------------------------------------------------

void TQVEmitCfgForm::fld_PunchStartzeitClick() {
  const bool start = fld_PunchStartzeit->isChecked();
  fld_EmitAlleKat->setEnabled(start);
  btn_EmitKatStartPunch->setEnabled(start);
  TChipCfgDlgForm::fld_PunchStartzeitClick();
  // Comes last because it decides finally about the classes button, which also depends on
  // fld_EmitAlleKat and not just on the start box.
  fld_EmitAlleKatClick();
}

void TQVEmitCfgForm::fld_EmitAlleKatClick() {
  // Picking single classes makes sense only while the start is punched but not by every class.
  btn_EmitKatStartPunch->setEnabled(fld_PunchStartzeit->isChecked() && !fld_EmitAlleKat->isChecked());
}

void TQVEmitCfgForm::fld_PunchZielzeitClick() {
  TChipCfgDlgForm::fld_PunchZielzeitClick();
  // Codes are typed by hand only for the list's first entry. With the second, SaveDlg takes them
  // from the special controls instead.
  const bool codes = fld_PunchZielzeit->isChecked() && fld_ZielPostenTyp->currentIndex() == 0;
  lbl_EmitZielcodeNr->setEnabled(codes);
  for (TGWIntegerEdit* edit : ZielCodeEdits()) edit->setEnabled(codes);
}

void TQVEmitCfgForm::rb_emTypClick() {
  btn_SetMTR->setEnabled(rb_emTypMTR->isChecked());
  btn_SetEmitag->setEnabled(rb_emTypEmitag->isChecked());
}

// Flags changed in that window are written to the class table at once, so cancelling the settings
// window afterwards does not take them back.
void TQVEmitCfgForm::btn_EmitKatStartPunchClick() {
  EmitKatStartPunchForm->AlignWindow();
  EmitKatStartPunchForm->ShowModal();
}

void TQVEmitCfgForm::btn_SetMTRClick() {
  const TFormPtr<TEmitSetMTRDlgForm> dialog = CreateForm<TEmitSetMTRDlgForm>(this);
  dialog->ShowModal();
}

void TQVEmitCfgForm::btn_SetEmitagClick() {
  const TFormPtr<TEmitSetEcuDlgForm> dialog = CreateForm<TEmitSetEcuDlgForm>(this);
  dialog->ShowModal();
}

// ---- Changes, check and save -----------------------------------------------------------

std::array<int32_t, 3> TQVEmitCfgForm::ShownZielCodes() const {
  std::array<int32_t, 3> codes{};
  const std::array<TGWIntegerEdit*, 3> edits = ZielCodeEdits();
  for (size_t i = 0; i < edits.size(); ++i) codes[i] = edits[i]->Value().value_or(-1);
  return codes;
}

bool TQVEmitCfgForm::IsChanged() {
  if (TChipCfgDlgForm::IsChanged()) return true;
  // The box counts only while the start is punched; otherwise it is disabled and its state has no
  // effect on the start.
  if (fld_PunchStartzeit->isChecked() && fld_EmitAlleKat->isChecked() != aktChipOptions.EmitAlleKat) return true;
  // A stored code of 0 or below is shown as an empty edit; both mean unused.
  const std::array<int32_t, 3> shown = ShownZielCodes();
  for (size_t i = 0; i < shown.size(); ++i) {
    const int32_t stored = aktChipOptions.EmitZielCodeNr[i] > 0 ? aktChipOptions.EmitZielCodeNr[i] : -1;
    if (shown[i] != stored) return true;
  }
  return false;
}

// Moves the codes forward without changing their order. Empty, 32, 33 becomes 32, 33, empty: the
// first edit takes 32 from the second, which then takes 33 from the third. With only the third
// filled, its code goes straight to the first.
void TQVEmitCfgForm::PackZielCodes() {
  auto moveInto = [](TGWIntegerEdit* ATo, TGWIntegerEdit* AFrom) {
    ATo->SetValue(AFrom->Value());
    AFrom->SetValue(std::nullopt);
  };
  if (fld_EmitZielCodeNr1->IsNull())
    moveInto(fld_EmitZielCodeNr1, fld_EmitZielCodeNr2->IsNull() ? fld_EmitZielCodeNr3 : fld_EmitZielCodeNr2);
  if (fld_EmitZielCodeNr2->IsNull()) moveInto(fld_EmitZielCodeNr2, fld_EmitZielCodeNr3);
}

bool TQVEmitCfgForm::FinishFromOnlinePunches() const {
  return fld_PunchZielzeit->isChecked() && fld_ZielPostenTyp->currentIndex() == 1;
}

void TQVEmitCfgForm::CheckDlg() {
  if (IsDatenVerzNetwork()) return;
  CheckEingabe(fld_nzDatum);
  CheckEingabe(fld_Nullzeit);
  // Has to come before the check below: once the codes are closed up, an empty first edit means
  // that none was entered, so testing that one edit is enough.
  PackZielCodes();
  if (fld_PunchZielzeit->isChecked() && fld_ZielPostenTyp->currentIndex() == 0) CheckEingabe(fld_EmitZielCodeNr1);
  CheckDlgFehler();
}

void TQVEmitCfgForm::SaveDlg() {
  DoCheckFps = false;
  bool changed = false;
  if (!IsDatenVerzNetwork()) {
    // Compared before TakeChipOptions and the lines after it overwrite aktChipOptions; later the
    // comparison would no longer find these differences.
    changed = IsChanged();
    StoreNullzeit();
    TakeChipOptions();
    aktChipOptions.EmitAlleKat = fld_EmitAlleKat->isChecked();
    aktChipOptions.EmitZielCodeNr = ShownZielCodes();
    // Replaces the codes just taken from the edits, so it must follow that assignment and precede
    // storing the options.
    if (FinishFromOnlinePunches()) TakeZielCodesFromSpKat();
    DoCheckFps = UsesOnlinePunches(aktChipOptions);
    WK().EtappeChipOptions[FormEtappe] = aktChipOptions;
    WK().WriteWKCfg(HelpContextEmit, FormEtappe);
    // Only sets flags. Clearing fld_EmitAlleKat later leaves the classes marked until the operator
    // changes them one by one.
    if (aktChipOptions.PunchStartzeit && aktChipOptions.EmitAlleKat) MarkAllKatStartpunch();
  }
  if (AppCfg) {
    AppCfg->emitLeseGeraet = ChosenLeseGeraet();
    AppCfg->WriteAppCfgEmit();
  }
  // Runs last, when the new settings and class flags are already stored. On a network drive
  // changed stays false and this is skipped.
  if (changed) RecheckPunchTimes();
}

void TQVEmitCfgForm::TakeZielCodesFromSpKat() {
  // Resets the codes first, so places that no row fills stay unused. Two finish rows with codes
  // 100 and 101 give 100, 101 and -1.
  aktChipOptions.EmitZielCodeNr = {-1, -1, -1};
  WK().WithWKTable("SpKat" + std::to_string(FormEtappe), [&](TVersoTable& ATable) {
    OpenTableChecked(ATable);
    size_t found = 0;
    // Stops after three finish controls, the size of the array; further ones in the table are
    // ignored.
    for (ATable.First(); !ATable.Eof() && found < aktChipOptions.EmitZielCodeNr.size(); ATable.Next())
      if (ATable.FieldByName("PNr")->AsInteger() == kSpKatZielPNr)
        aktChipOptions.EmitZielCodeNr[found++] = ATable.FieldByName("CodeNr")->AsInteger();
  });
}

void TQVEmitCfgForm::MarkAllKatStartpunch() {
  const std::string flag = "EmitStartpunchKat" + std::to_string(FormEtappe);
  WK().WithWKTable("Kat", [&](TVersoTable& ATable) {
    OpenTableChecked(ATable);
    for (ATable.First(); !ATable.Eof(); ATable.Next()) {
      // Rows already marked are skipped, which saves a needless edit and post.
      if (ATable.FieldByName(flag)->AsBoolean()) continue;
      ATable.Edit();
      // Made anew for each row, so a failed post cancels only the row being edited; rows posted
      // before it keep their flag.
      const TScopeFail cancel([&ATable] { ATable.Cancel(); }, "TQVEmitCfgForm::MarkAllKatStartpunch");
      ATable.FieldByName(flag)->SetAsBoolean(true);
      ATable.Post();
    }
  });
}

void TQVEmitCfgForm::AdjustLayout() {
  // The list heights are set first, because the check boxes are centred beside these lists further
  // down.
  for (TGWCombobox* list : {fld_StartPostenTyp, fld_ZielPostenTyp}) list->AdjustHeight(fld_Nullzeit);
  AlignNullzeitGroup();
  CenterBeside(fld_PunchStartzeit, fld_StartPostenTyp);
  CenterBeside(fld_EmitAlleKat, btn_EmitKatStartPunch);
  CenterBeside(fld_PunchZielzeit, fld_ZielPostenTyp);
  CenterBeside(rb_emTypMTR, btn_SetMTR);
  CenterBeside(rb_emTypEmitag, btn_SetEmitag);
}
