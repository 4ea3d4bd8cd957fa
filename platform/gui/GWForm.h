// Forms in two phases. A constructor cannot reach an override, so a form
// whose building runs overridable steps is made by CreateForm<T>(...): the
// constructor builds the widgets, then AfterConstruction runs the steps.
// The form is released through TFormDeleter, which runs BeforeDestruction
// first, and only on a form whose AfterConstruction completed.
// Modal showing goes through the dialog service, so tests never block.
#pragma once

#include <QDialog>
#include <memory>
#include <utility>

class TGWForm : public QDialog {
  Q_OBJECT
public:
  explicit TGWForm(QWidget* AOwner);
  ~TGWForm() override;

  bool Constructed() const { return FConstructed; }
  QWidget* Owner() const { return FOwner; }
  // Shows the form modally through the dialog service; the modal result.
  virtual int ShowModal();
  // The modal result the form will hand back (0 while none is set).
  int ModalResult() const { return FModalResult; }
  // Setting a result other than 0 ends the modal showing.
  void SetModalResult(int AResult);

protected:
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}

private:
  friend struct TFormDeleter;
  template <class T, class... A>
  friend std::unique_ptr<T, struct TFormDeleter> CreateForm(A&&... AArgs);
  void RunAfterConstruction();

  QWidget* FOwner;
  bool FConstructed = false;
  int FModalResult = 0;
};

// Runs the destruction steps (their errors swallowed), then deletes.
struct TFormDeleter {
  void operator()(TGWForm* AForm) const;
};

template <class T>
using TFormPtr = std::unique_ptr<T, TFormDeleter>;

// Builds the form, then runs its construction steps. When a step throws, the
// form is deleted without its destruction steps and the exception goes on.
template <class T, class... A>
TFormPtr<T> CreateForm(A&&... AArgs) {
  TFormPtr<T> form(new T(std::forward<A>(AArgs)...));
  form->RunAfterConstruction();
  return form;
}

#include "platform/guiapi/DialogService.h"

// The dialog's own modal loop.
class TQtDialogService : public TDialogService {
public:
  int ShowModalDialog(void* ADialog, const std::string& ATitle) override;
};
