#include "platform/gui/GWForm.h"

#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtText.h"
#include "platform/guiapi/DialogService.h"

TGWForm::TGWForm(QWidget* AOwner) : QDialog(AOwner), FOwner(AOwner) {}

TGWForm::~TGWForm() = default;

void TGWForm::RunAfterConstruction() {
  AfterConstruction();
  FConstructed = true;
}

int TGWForm::ShowModal() {
  FModalResult = 0;
  const int result = DialogService().ShowModalDialog(this, FromQString(windowTitle()));
  // A window closed without an answer counts as cancelled.
  FModalResult = result == 0 ? 2 : result;
  return FModalResult;
}

void TGWForm::SetModalResult(int AResult) {
  FModalResult = AResult;
  if (AResult != 0 && isVisible()) done(AResult);
}

void TFormDeleter::operator()(TGWForm* AForm) const {
  if (!AForm) return;
  // A form that fails to tidy up is reported and still released.
  if (AForm->FConstructed) RunGuarded([AForm] { AForm->BeforeDestruction(); });
  delete AForm;
}

int TQtDialogService::ShowModalDialog(void* ADialog, const std::string&) {
  return static_cast<QDialog*>(ADialog)->exec();
}
