/*
 * Builds a modal dialog in code and turns its controls into a TPunchResendChoice. The constructor
 * places two radio buttons and four input fields, and an event filter on those fields ties them to
 * the radio buttons. ShowPunchResendDialog creates the form, runs it and reads Choice() only after
 * an OK.
 */
#include "punch/ui/PunchResendDlg.h"

#include <QEvent>

#include "controls/GWButtons.h"
#include "controls/GWEditControls.h"
#include "controls/GWMenus.h"
#include "controls/GWStatusControls.h"
#include "foundation/WKZeit.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MessageService.h"

namespace {

constexpr int kTimeFieldLength = 11;

template <class T>
T* Place(QWidget* AParent, const char* AName, int ALeft, int ATop, int AWidth, int AHeight) {
  T* control = new T(AParent);
  control->setObjectName(AName);
  control->setGeometry(ALeft, ATop, AWidth, AHeight);
  return control;
}

TGWLabel* PlaceLabel(QWidget* AParent, const char* AName, const char* ACaption, int ALeft, int ATop) {
  TGWLabel* label = Place<TGWLabel>(AParent, AName, ALeft, ATop, 90, 21);
  label->SetCaption(ToQString(ACaption));
  return label;
}

// Auto-exclusive works among siblings, so both radio buttons need the same parent for one to clear
// the other.
TGWRadioButton* PlaceRadio(QWidget* AParent, const char* AName, const char* AText, int ATop) {
  TGWRadioButton* radio = Place<TGWRadioButton>(AParent, AName, 16, ATop, 330, 21);
  radio->setText(ToQString(AText));
  radio->setCheckable(true);
  radio->setAutoExclusive(true);
  return radio;
}

}  // namespace

TOLPunchResendForm::TOLPunchResendForm(QWidget* AOwner) : TBaseDlgForm(AOwner) {
  setObjectName("OLPunchResendForm");
  setWindowTitle("Stempel neu senden");
  QWidget* client = ClientArea();
  fld_Fehlende = PlaceRadio(client, "fld_Fehlende", "Nur nicht gesendete Stempel", 12);
  fld_Auswahl = PlaceRadio(client, "fld_Auswahl", "Stempel auswaehlen (Feld leer->Alle)", 40);
  lbl_StempelVon = PlaceLabel(client, "lbl_StempelVon", "Zeit von", 36, 72);
  fld_StempelVon = Place<TGWWKZeitEdit>(client, "fld_StempelVon", 130, 72, 90, 21);
  lbl_StempelBis = PlaceLabel(client, "lbl_StempelBis", "bis", 230, 72);
  fld_StempelBis = Place<TGWWKZeitEdit>(client, "fld_StempelBis", 260, 72, 90, 21);
  lbl_CodeNr = PlaceLabel(client, "lbl_CodeNr", "Code-Nr.", 36, 100);
  fld_CodeNr = Place<TGWIntegerEdit>(client, "fld_CodeNr", 130, 100, 90, 21);
  lbl_ChipNr = PlaceLabel(client, "lbl_ChipNr", "Chipnr", 36, 128);
  fld_ChipNr = Place<TGWIntegerEdit>(client, "fld_ChipNr", 130, 128, 90, 21);
  fld_StempelVon->SetMaxLength(kTimeFieldLength);
  fld_StempelBis->SetMaxLength(kTimeFieldLength);
  fld_Fehlende->setChecked(true);
  for (QWidget* field : {static_cast<QWidget*>(fld_StempelVon), static_cast<QWidget*>(fld_StempelBis),
                         static_cast<QWidget*>(fld_CodeNr), static_cast<QWidget*>(fld_ChipNr)})
    field->installEventFilter(this);
  resize(380, 160 + 27 + 35);
}

void TOLPunchResendForm::InitDlg() { miHilfe->setVisible(false); }

// The operator types clock times: absolute, hours to seconds, from midnight.
void TOLPunchResendForm::LoadDlg() {
  for (TGWWKZeitEdit* field : {fld_StempelVon, fld_StempelBis}) {
    field->SetWKZeitFormat(TWKZeitFormat::SSMMSS);
    field->SetWKZeitAbs(true);
    field->SetWKNullzeit(0);
  }
}

// Focus goes to a control without the filter; focusing one of the four fields here would switch
// the default from unsent punches to a selection.
void TOLPunchResendForm::CheckDlg() { btn_OK->setFocus(); }

void TOLPunchResendForm::fld_StempelVonEnter() { fld_Auswahl->setChecked(true); }

// AWatched is not checked, so an object given this filter switches the choice when it gains focus.
// The event still goes on to the base class, so the field receives its focus as usual.
bool TOLPunchResendForm::eventFilter(QObject* AWatched, QEvent* AEvent) {
  if (AEvent->type() == QEvent::FocusIn) fld_StempelVonEnter();
  return TBaseDlgForm::eventFilter(AWatched, AEvent);
}

// Empty fields become markers distinct from zero: WKZeitNull for times, -1 for numbers. With only
// code 31 entered, CodeNr is 31, ChipNr is -1 and both times are WKZeitNull. The fields are read
// even when OnlyUnsent is true, so they can hold values then too.
TPunchResendChoice TOLPunchResendForm::Choice() const {
  TPunchResendChoice choice;
  choice.OnlyUnsent = fld_Fehlende->isChecked();
  choice.From = fld_StempelVon->IsNull() ? WKZeitNull : fld_StempelVon->Wert();
  choice.To = fld_StempelBis->IsNull() ? WKZeitNull : fld_StempelBis->Wert();
  choice.CodeNr = fld_CodeNr->Value().value_or(-1);
  choice.ChipNr = fld_ChipNr->Value().value_or(-1);
  return choice;
}

// AChoice is overwritten on both paths, and any modal result but mrOk counts as a cancel. Choice()
// reads live controls, so it must run before the dialog pointer goes out of scope.
bool ShowPunchResendDialog(QWidget* AOwner, TPunchResendChoice& AChoice) {
  const TFormPtr<TOLPunchResendForm> dialog = CreateForm<TOLPunchResendForm>(AOwner);
  const bool confirmed = dialog->ShowModal() == mrOk;
  AChoice = confirmed ? dialog->Choice() : TPunchResendChoice::Cancelled();
  return confirmed;
}
