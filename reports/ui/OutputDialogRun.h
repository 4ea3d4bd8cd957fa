// How an output action asks its settings dialog: made over the settings
// object with the menu item's icon, shown unless the action's switch is
// off (a dialog not shown counts as OK).
#pragma once


#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/GWForm.h"
#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"

class QAbstractButton;
class QWidget;

// True on OK (or when not shown); false on any other way out and when the
// dialog could not be made, which it has explained itself (no printer, for
// one) before its silent abort. Any other failure goes on to the caller.
template <class TDialog, class TSettings>
bool RunOutputDialog(QWidget* AOwner, QAbstractButton* AItem, bool AShow, TSettings& ASettings) {
  TFormPtr<TDialog> dialog;
  try {
    dialog = CreateForm<TDialog>(AOwner, ASettings);
  } catch (const EAbort&) {
    return false;
  }
  CopyFormIcon(AItem, dialog.get());
  return !AShow || dialog->ShowModal() == mrOk;
}
