/*
 * Shows one stage's zero date, zero time and chip options for editing, and detects and settles
 * unsaved changes before the window closes or moves to another stage. The placing functions must
 * have built the controls before LoadDlg runs, since it fills them and then calls ShowEtappe.
 * ShowEtappe copies the stage's options into aktChipOptions, the state PostenChanged compares the
 * controls with, while the zero date and time are compared with the competition itself. Closing
 * and stage changes both pass through AskSaveChanges, which saves by way of btn_OKClick. The stage
 * selector shares FormEtappe with the window and uses its Loading flag to tell a value set by code
 * from one chosen by the user.
 */
#include "eventdata/ui/ChipCfgDlgBase.h"

#include <QDate>
#include <QKeyEvent>
#include <QLabel>
#include <optional>

#include "controls/GWComboBoxes.h"
#include "controls/GWEditControls.h"
#include "controls/GWEditVariants.h"
#include "controls/GWPanels.h"
#include "controls/GWStatusControls.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/WKTableDefs.h"
#include "foundation/AppCfg.h"
#include "foundation/GWML.h"
#include "foundation/GWMessageDlg.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/AppService.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"
#include "reports/ui/OutputDlgParts.h"

namespace {

constexpr int kZeitEditLength = 10;
// The stage selector's value shows behind this text.
constexpr const char* kEtappePrefix = "E_Stage";

// Day 0 of a TDateTime; a value of 2 is therefore 1 January 1900.
const QDate& DateZeroDay() {
  static const QDate zero(1899, 12, 30);
  return zero;
}

// Whole days only: the zero date never carries a time of day.
QDate DateFromDateTime(TDateTime AValue) {
  // The fraction is cut off before the days are added: 2.75 gives the same date as 2.
  return DateZeroDay().addDays(static_cast<qint64>(Trunc(AValue)));
}

// Days of an empty or unreadable date edit count as none.
std::optional<int64_t> DaysOf(const TGWDateEdit* AEdit) {
  if (AEdit->IsNull()) return std::nullopt;
  // Counts back from the same zero day as DateFromDateTime, so a date that was shown and not
  // touched yields the stored whole days again.
  return DateZeroDay().daysTo(AEdit->Date());
}

// The position of an item is its meaning: the station lists store their index directly, and the
// precision list is read through ZeitFormatFromIndex. Clearing first keeps a repeated load from
// appending the items twice.
void FillComboItems(TGWCombobox* ACombo, std::initializer_list<const char*> AItems) {
  ACombo->clear();
  for (const char* item : AItems) ACombo->addItem(ToQString(MLText(item)));
}

}  // namespace

// The indexes follow the item order LoadDlg gives the precision list, so both must change
// together. No selection (-1) falls into the default.
TWKZeitFormat ZeitFormatFromIndex(int AIndex) {
  switch (AIndex) {
    case 1: return TWKZeitFormat::SSMMSSZ;
    case 2: return TWKZeitFormat::SSMMSSHH;
    case 3: return TWKZeitFormat::SSMM;
    default: return TWKZeitFormat::SSMMSS;
  }
}

// The reverse of ZeitFormatFromIndex for the four listed formats. Any other format becomes 0 and
// reads back as SSMMSS, so PostenChanged sees a difference even before the user touches the list.
int IndexFromZeitFormat(TWKZeitFormat AFormat) {
  switch (AFormat) {
    case TWKZeitFormat::SSMM: return 3;
    case TWKZeitFormat::SSMMSSZ: return 1;
    case TWKZeitFormat::SSMMSSHH: return 2;
    default: return 0;
  }
}

TGWGroupbox* PlaceChipGroup(QWidget* AParent, const char* AName, const char* ACaption, int ATop, int AHeight,
                            int AWidth) {
  TGWGroupbox* group = outdlg::PlaceGroup(AParent, AName, ACaption, ATop, AHeight);
  // PlaceGroup takes no width, so the requested one is applied afterwards.
  group->resize(AWidth, AHeight);
  return group;
}

TGWRadioButton* PlaceChipRadio(QWidget* AParent, const char* AName, const char* ACaption, int ALeft, int ATop) {
  TGWRadioButton* radio = outdlg::Place<TGWRadioButton>(AParent, AName, ALeft, ATop, 200, 21);
  radio->setText(ToQString(MLText(ACaption)));
  radio->setCheckable(true);
  // Exclusive among the radio buttons of the same parent: two independent choices need two parent
  // widgets.
  radio->setAutoExclusive(true);
  return radio;
}

QLabel* PlaceKontextHilfe(QWidget* AParent, int ALeft, int ATop) {
  auto* label = outdlg::Place<QLabel>(AParent, "lbl_KontextHilfe", ALeft, ATop, 400, 21);
  label->setText(ToQString(MLText("Beachten Sie die Kontext-Hilfe zu diesem Thema!")));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::darkMagenta);
  label->setPalette(palette);
  return label;
}

// Only the vertical position changes, and both widgets need the same parent for their coordinates
// to match. A control at y 40 with height 23 puts a button of height 21 at 40 + (23 - 21) / 2 =
// 41.
void CenterBeside(QWidget* AButton, const QWidget* AControl) {
  AButton->move(AButton->x(), AControl->y() + (AControl->height() - AButton->height()) / 2);
}

// ---- TChipCfgDlgForm -------------------------------------------------------------------

TChipCfgDlgForm::TChipCfgDlgForm(QWidget* AOwner, int AEtappe, int AHelpContext)
    : TBaseDlgForm(AOwner), FormEtappe(AEtappe), FChipHelpContext(AHelpContext) {}

void TChipCfgDlgForm::LoadDlg() {
  // Comes first because FormEtappe indexes the per-stage values of the competition further down.
  CheckFormEtappe();
  HelpContext = FChipHelpContext;
  WK().ReadWKCfg();
  fld_Nullzeit->SetWKNullzeit(0);
  fld_Nullzeit->SetWKZeitAbs(true);
  for (TGWCombobox* list : {fld_StartPostenTyp, fld_ZielPostenTyp})
    FillComboItems(list, {"Stempel vom Chip lesen", "Online-Stempel"});
  // Filled before ShowEtappe, because an index can only be selected in a list that already has its
  // items.
  FillComboItems(fld_WKCalcZeitFormat, {"SS:MM:SS", "SS:MM:SS,Z", "SS:MM:SS,HH", "SS:MM"});
  if (!btn_Cancel->isEnabled()) btn_CloseForm->hide();
  LoadOwnParts();
  FormTitleText->setText(windowTitle());
  ShowEtappe();
}

TQVWKDaten& TChipCfgDlgForm::WK() {
  // The windows are opened only for an open competition; without one there
  // is nothing to edit, and the operation ends quietly.
  if (!WKDaten()) Abort();
  // Reached only with a competition, as Abort leaves by an exception.
  return *WKDaten();
}

bool TChipCfgDlgForm::IsAppId3() { return AppCfg && AppCfg->AppId == 3; }

bool TChipCfgDlgForm::IsDatenVerzNetwork() { return AppCfg && IsWKNetworkDrive(AppCfg->aktDatenVerz); }

// Stages count from 1, so 0 or a negative number also turns into stage 1.
void TChipCfgDlgForm::CheckFormEtappe() {
  if (FormEtappe < 1 || FormEtappe > WKStageCount) FormEtappe = 1;
}

void TChipCfgDlgForm::BuildNullzeitGroup(QWidget* AClient, int ATop, int AWidth) {
  using outdlg::Place;
  gb_Nullzeit = Place<TGWGroupbox>(AClient, "gb_Nullzeit", 8, ATop, AWidth, 35);
  gb_Nullzeit->SetHeaderHeight(0);
  lbl_nzDatum = outdlg::PlaceLabel(gb_Nullzeit, "lbl_nzDatum", "Datum", 12, 7);
  lbl_nzDatum->resize(50, 21);
  fld_nzDatum = Place<TGWDateEdit>(gb_Nullzeit, "fld_nzDatum", 64, 6, 110, 23);
  lbl_Nullzeit = outdlg::PlaceLabel(gb_Nullzeit, "lbl_Nullzeit", "Nullzeit", 200, 7);
  lbl_Nullzeit->resize(70, 21);
  fld_Nullzeit = Place<TGWWKZeitEdit>(gb_Nullzeit, "fld_Nullzeit", 272, 6, 90, 23);
  fld_Nullzeit->SetMaxLength(kZeitEditLength);
  fld_nzDatum->SetEditLabel(lbl_nzDatum);
  fld_Nullzeit->SetEditLabel(lbl_Nullzeit);
}

void TChipCfgDlgForm::PlaceFormatRow(QWidget* AGroup, int ATop) {
  lbl_WKCalcZeitFormat = outdlg::PlaceLabel(AGroup, "lbl_WKCalcZeitFormat", "Zeitmessung Genauigkeit", 12, ATop);
  lbl_WKCalcZeitFormat->resize(180, 21);
  fld_WKCalcZeitFormat = outdlg::Place<TGWCombobox>(AGroup, "fld_WKCalcZeitFormat", 200, ATop - 1, 150, 23);
  fld_WKCalcZeitFormat->setToolTip(ToQString(MLText("Definieren Sie hier die Genauigkeit der Zeitmessung")));
}

void TChipCfgDlgForm::PlaceStartRow(QWidget* AGroup, int ATop) {
  fld_PunchStartzeit = outdlg::PlaceCheck(AGroup, "fld_PunchStartzeit", "Startstempel verwenden", 12, ATop + 1);
  fld_PunchStartzeit->resize(180, 21);
  fld_StartPostenTyp = outdlg::Place<TGWCombobox>(AGroup, "fld_StartPostenTyp", 200, ATop, 180, 23);
  // The signal comes from user clicks and not from setChecked, so code that sets the box must call
  // the handler itself, as ShowPostenTypen does. The call is virtual and reaches a window's own
  // override.
  connect(fld_PunchStartzeit, &QAbstractButton::clicked, this, Guarded([this] { fld_PunchStartzeitClick(); }));
}

void TChipCfgDlgForm::PlaceZielRow(QWidget* AGroup, int ATop) {
  fld_PunchZielzeit = outdlg::PlaceCheck(AGroup, "fld_PunchZielzeit", "Zielstempel verwenden", 12, ATop + 1);
  fld_PunchZielzeit->resize(180, 21);
  fld_ZielPostenTyp = outdlg::Place<TGWCombobox>(AGroup, "fld_ZielPostenTyp", 200, ATop, 180, 23);
  connect(fld_PunchZielzeit, &QAbstractButton::clicked, this, Guarded([this] { fld_PunchZielzeitClick(); }));
  // Choosing a type runs the same handler as the check box, so an override can also react to the
  // chosen type.
  connect(fld_ZielPostenTyp, &QComboBox::activated, this, Guarded([this] { fld_PunchZielzeitClick(); }));
}

void TChipCfgDlgForm::ShowEtappe() {
  // A copy: edits reach the competition only when a save writes them back.
  aktChipOptions = WK().EtappeChipOptions[FormEtappe];
  ShowNullzeit();
  fld_WKCalcZeitFormat->setCurrentIndex(IndexFromZeitFormat(aktChipOptions.WKCalcZeitFormat));
  fld_PunchStartzeit->setChecked(aktChipOptions.PunchStartzeit);
  fld_PunchZielzeit->setChecked(aktChipOptions.PunchZielzeit);
  // Must follow the two check boxes, whose state decides whether the station lists are enabled.
  ShowPostenTypen();
}

void TChipCfgDlgForm::ShowNullzeit() {
  fld_nzDatum->SetDate(DateFromDateTime(WK().EtappeNzDatum[FormEtappe]));
  fld_Nullzeit->SetWert(WK().EtappeNullZeit[FormEtappe]);
}

void TChipCfgDlgForm::ShowPostenTypen() {
  if (IsAppId3()) {
    // The stored types are ignored here, so a stored type other than 0 counts as a change in
    // PostenChanged.
    fld_StartPostenTyp->setCurrentIndex(0);
    fld_ZielPostenTyp->setCurrentIndex(0);
  } else {
    fld_StartPostenTyp->setCurrentIndex(aktChipOptions.StartpostenTyp);
    fld_ZielPostenTyp->setCurrentIndex(aktChipOptions.ZielpostenTyp);
  }
  fld_PunchStartzeitClick();
  fld_PunchZielzeitClick();
}

void TChipCfgDlgForm::fld_PunchStartzeitClick() {
  fld_StartPostenTyp->setEnabled(fld_PunchStartzeit->isChecked() && !IsAppId3());
}

void TChipCfgDlgForm::fld_PunchZielzeitClick() {
  fld_ZielPostenTyp->setEnabled(fld_PunchZielzeit->isChecked() && !IsAppId3());
}

// Uses the competition without testing for null, so callers test first, as IsChanged does. The
// stored date goes through DateFromDateTime to drop its time of day: 2.75 and a shown day 2 are
// equal. An empty date edit equals no stored day and counts as changed.
bool TChipCfgDlgForm::NullzeitChanged() const {
  const TQVWKDaten& wk = *WKDaten();
  const int64_t stored = DateZeroDay().daysTo(DateFromDateTime(wk.EtappeNzDatum[FormEtappe]));
  return ShownNullzeit() != wk.EtappeNullZeit[FormEtappe] || DaysOf(fld_nzDatum) != stored;
}

// An emptied edit holds its last value until it is left.
int32_t TChipCfgDlgForm::ShownNullzeit() const { return fld_Nullzeit->IsNull() ? WKZeitNull : fld_Nullzeit->Wert(); }

// Compares with the options last loaded or taken over, so it turns false once TakeChipOptions has
// run.
bool TChipCfgDlgForm::PostenChanged() const {
  return ZeitFormatFromIndex(fld_WKCalcZeitFormat->currentIndex()) != aktChipOptions.WKCalcZeitFormat ||
         fld_PunchStartzeit->isChecked() != aktChipOptions.PunchStartzeit ||
         fld_PunchZielzeit->isChecked() != aktChipOptions.PunchZielzeit ||
         fld_StartPostenTyp->currentIndex() != aktChipOptions.StartpostenTyp ||
         fld_ZielPostenTyp->currentIndex() != aktChipOptions.ZielpostenTyp;
}

bool TChipCfgDlgForm::IsChanged() { return WKDaten() && (NullzeitChanged() || PostenChanged()); }

// Overwrites the values NullzeitChanged compares with; whoever needs to know about a change must
// ask before this call. An empty date is stored as day 0, an empty time as WKZeitNull.
void TChipCfgDlgForm::StoreNullzeit() {
  WK().EtappeNzDatum[FormEtappe] = static_cast<TDateTime>(DaysOf(fld_nzDatum).value_or(0));
  WK().EtappeNullZeit[FormEtappe] = ShownNullzeit();
}

// Changes only the window's copy; the competition's entry for the stage has to be assigned
// separately.
void TChipCfgDlgForm::TakeChipOptions() {
  aktChipOptions.ChipOptionsOK = true;
  aktChipOptions.WKCalcZeitFormat = ZeitFormatFromIndex(fld_WKCalcZeitFormat->currentIndex());
  aktChipOptions.PunchStartzeit = fld_PunchStartzeit->isChecked();
  aktChipOptions.PunchZielzeit = fld_PunchZielzeit->isChecked();
  aktChipOptions.StartpostenTyp = fld_StartPostenTyp->currentIndex();
  aktChipOptions.ZielpostenTyp = fld_ZielPostenTyp->currentIndex();
}

void TChipCfgDlgForm::RecheckPunchTimes() { WK().CheckEtappeStempelZeiten(FormEtappe); }

void TChipCfgDlgForm::AlignNullzeitGroup() {
  gb_Nullzeit->CenterControlVert(fld_nzDatum);
  gb_Nullzeit->CenterControlVert(fld_Nullzeit);
  fld_Nullzeit->AlignEditLabel();
  // Takes its height from the other label, so AlignEditLabel has to place that one first.
  lbl_nzDatum->move(lbl_nzDatum->x(), lbl_Nullzeit->y());
}

// True also when the user declines to save; the edits then stay as they are until the window
// closes or ShowEtappe overwrites them. Only EAbort counts as a failed save, other exceptions go
// on to the caller.
bool TChipCfgDlgForm::AskSaveChanges() {
  if (!IsChanged()) return true;
  if (!AskJaNein(this, FromQString(windowTitle()), "Aenderungen speichern?")) return true;
  try {
    btn_OKClick();
  } catch (const EAbort&) {
    return false;
  }
  return true;
}

bool TChipCfgDlgForm::FormCloseQuery() {
  if (!AskSaveChanges()) return false;
  // Set after the question, so it replaces a result left by the save.
  SetModalResult(mrCancel);
  return true;
}

// Every way of closing ends here. The save of the close question ends in
// its own close request, which the question already answers.
void TChipCfgDlgForm::done(int AResult) {
  (void)AResult;
  // A save inside FormCloseQuery may request a close and arrive here again; returning at once
  // prevents a second question.
  if (FInCloseQuery) return;
  FInCloseQuery = true;
  // Starts as false, so a query that ends in an exception leaves the window open.
  bool canClose = false;
  RunGuarded([&] { canClose = FormCloseQuery(); });
  FInCloseQuery = false;
  if (canClose) TBaseDlgForm::done(mrCancel);
}

void TChipCfgDlgForm::ChangeEtappe(int AEtappe) {
  ProcessMessages();
  // FormEtappe still names the old stage here, so a save goes to the stage that was edited. If it
  // fails on a change from 2 to 3, the selector, already at 3, is put back to 2 and FormEtappe has
  // never left 2.
  if (!AskSaveChanges()) {
    if (EtappeWahl) EtappeWahl->Reset(FormEtappe);
    Abort();
  }
  FormEtappe = AEtappe;
  ShowEtappe();
}

// ---- TEtappeWahl -----------------------------------------------------------------------

TEtappeWahl::TEtappeWahl(TChipCfgDlgForm& AForm) : QObject(&AForm), FForm(AForm) {
  using outdlg::Place;
  QWidget* client = AForm.ClientArea();
  // Runs before the group is created, so the group itself is not moved. Direct children suffice,
  // as nested controls travel with their parents. The window's controls must exist by now, or they
  // would end up under the selector.
  for (QWidget* child : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    child->move(child->x(), child->y() + Height);
  const int width = AForm.gb_Nullzeit ? AForm.gb_Nullzeit->width() : client->width() - 16;
  // Top 3 plus height 53 fills exactly the 56 pixels of Height freed above.
  gb_Etappe = Place<TGWGroupbox>(client, "gb_Etappe", 8, 3, width, 53);
  gb_Etappe->SetCaption(ToQString(MLText("Etappe")));
  fld_Etappe = Place<TGWSpinEdit>(gb_Etappe, "fld_Etappe", 12, 24, 120, 23);
  fld_Etappe->setToolTip(ToQString(MLText("Aktuelle Etappe")));
  fld_Etappe->MinValue = 1;
  fld_Etappe->MaxValue = 6;
  fld_Etappe->Increment = 1;
  fld_Etappe->Prefix = ToQString(MLText(kEtappePrefix));
  fld_Etappe->SetValue(1);
  // Starting at 140 with width - 152, the name ends 12 pixels before the group's right edge,
  // matching the left margin.
  fld_EtappeName = Place<TGWTextEdit>(gb_Etappe, "fld_EtappeName", 140, 24, width - 152, 23);
  fld_EtappeName->setReadOnly(true);
  fld_Etappe->installEventFilter(this);
  connect(fld_Etappe, &TGWSpinEdit::ValueChanged, this, Guarded([this] { fld_EtappeChange(); }));
  AForm.resize(AForm.width(), AForm.height() + Height);
  AForm.CancelButton()->SetCaption(ToQString(MLText("Schliessen")));
}

// Loading stays set until EndLoad, even without a competition, so the values set here do not start
// a stage change. Runs before the window's own LoadDlg, which then already shows the stage settled
// here.
void TEtappeWahl::BeginLoad(int AEtappe) {
  Loading = true;
  if (!WKDaten()) return;
  TEtappeFeld feld{static_cast<int>(fld_Etappe->MinValue), static_cast<int>(fld_Etappe->MaxValue),
                   static_cast<int>(fld_Etappe->Value())};
  WKDaten()->CheckEtappeFeld(feld, AEtappe);
  fld_Etappe->MinValue = feld.MinValue;
  fld_Etappe->MaxValue = feld.MaxValue;
  fld_Etappe->SetValue(feld.Value);
  // The window edits the stage the selector shows: the current one when it
  // was given none, and never a stage the competition does not have.
  FForm.FormEtappe = static_cast<int>(fld_Etappe->Value());
}

void TEtappeWahl::EndLoad() {
  fld_EtappeName->SetReadOnlyOptionsWhite();
  Loading = false;
}

void TEtappeWahl::ShowName(int AEtappe) {
  if (WKDaten()) fld_EtappeName->setText(ToQString(WKDaten()->EtappeName[AEtappe]));
}

void TEtappeWahl::Translate() {
  fld_Etappe->Prefix = ToQString(MLText(kEtappePrefix));
  fld_Etappe->SetValue(fld_Etappe->Value());
}

// The earlier state of Loading is restored instead of cleared, so a reset during a load does not
// let later changes through.
void TEtappeWahl::Reset(int AEtappe) {
  const bool loading = Loading;
  Loading = true;
  fld_Etappe->SetValue(AEtappe);
  Loading = loading;
}

// Called for changes of the value by code as well; Loading filters those out.
void TEtappeWahl::fld_EtappeChange() {
  if (Loading) return;
  FForm.ChangeEtappe(static_cast<int>(fld_Etappe->Value()));
}

// The stage changes only by the spin buttons and the arrow keys: deleting,
// typing and pasting are swallowed. The keys the window itself answers
// (Enter, Escape, Tab) pass.
bool TEtappeWahl::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AWatched == fld_Etappe && AEvent->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(AEvent);
    switch (key->key()) {
      // These keys can carry text of their own, so they must be let through before the text test
      // below.
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Escape:
      case Qt::Key_Tab:
      case Qt::Key_Backtab: return false;
      case Qt::Key_Delete:
      case Qt::Key_Backspace: return true;
      default: break;
    }
    // Arrow keys have no text and reach the spin edit, while a typed 7 is swallowed. Paste is
    // tested separately because a shortcut such as Shift+Insert has no text either.
    if (!key->text().isEmpty() || key->matches(QKeySequence::Paste)) return true;
  }
  return QObject::eventFilter(AWatched, AEvent);
}
