/*
 * Lets the user edit a single text in a modal dialog. The form works on its own copy, Fixedtext:
 * LoadDlg shows it in the input field and SaveDlg reads the field back. EditLayoutText wraps this
 * and passes the result to its caller.
 */
#include "designers/GWLayoutTextDlg.h"

#include <QLabel>

#include "controls/GWEditControls.h"
#include "controls/GWMenus.h"
#include "controls/GWStatusControls.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/MessageService.h"

TGWLayoutTextForm::TGWLayoutTextForm(QWidget* AOwner, const std::string& ACaption, const std::string& AFixedText)
    : TBaseDlgForm(AOwner), Fixedtext(AFixedText) {
  setObjectName("GWLayoutTextForm");
  setWindowTitle("Feldtext_noML");
  QWidget* client = ClientArea();
  fld_Label = new TGWLabel(client);
  fld_Label->setObjectName("fld_Label");
  fld_Label->setGeometry(16, 12, 300, 21);
  fld_Label->SetCaption("Geben Sie den Text ein");
  fld_FixedText = new TGWTextEdit(client);
  fld_FixedText->setObjectName("fld_FixedText");
  fld_FixedText->setGeometry(16, 38, 300, 23);
  resize(340, 80 + 27 + 35);
  setWindowTitle(ToQString(ACaption));
  FormTitleText->setText(ToQString(ACaption));
}

void TGWLayoutTextForm::InitDlg() { miHilfe->setVisible(false); }

void TGWLayoutTextForm::LoadDlg() {
  TBaseDlgForm::LoadDlg();
  fld_FixedText->setText(ToQString(Fixedtext));
}

void TGWLayoutTextForm::CheckDlg() {
  CheckEingabe(fld_FixedText);
  CheckDlgFehler();
}

void TGWLayoutTextForm::SaveDlg() { Fixedtext = FromQString(fld_FixedText->text()); }

bool EditLayoutText(QWidget* AOwner, const std::string& ACaption, std::string& AText) {
  const TFormPtr<TGWLayoutTextForm> dialog = CreateForm<TGWLayoutTextForm>(AOwner, ACaption, AText);
  // Any result other than mrOk leaves the caller's AText as it was, so false means nothing
  // changed.
  if (dialog->ShowModal() != mrOk) return false;
  // Read while the dialog pointer still holds the form, which is released on return.
  AText = dialog->Fixedtext;
  return true;
}
