/*
 * Picks the settings window that fits the open competition's chip system and number of stages,
 * runs it modally and passes its result on. The window lives in an inner scope, so its flag and
 * title are copied out before the reminder is shown. An open competition is required; without one
 * the call aborts before CreateChipCfgForm dereferences it.
 */
#include "eventdata/ui/ChipOptionsEdit.h"

#include <QAbstractButton>

#include "controls/GWButtons.h"
#include "controls/GWEditVariants.h"
#include "controls/GWPanels.h"
#include "eventdata/QVWKDaten.h"
#include "eventdata/ui/QVEmitCfgDlg.h"
#include "eventdata/ui/QVSICfgDlg.h"
#include "foundation/GWMessageDlg.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/PostedEvents.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtText.h"
#include "platform/rtl/Exceptions.h"

namespace {

TFormPtr<TChipCfgDlgForm> CreateChipCfgForm(QWidget* AOwner, int AEtappe) {
  const TQVWKDaten& wk = *WKDaten();
  if (wk.ChipSystem == ChipSystemEmit) {
    if (wk.IsMTWK()) return CreateForm<TQVMTEmitCfgForm>(AOwner, AEtappe);
    return CreateForm<TQVEmitCfgForm>(AOwner, AEtappe);
  }
  if (wk.IsMTWK()) return CreateForm<TQVMTSICfgForm>(AOwner, AEtappe);
  return CreateForm<TQVSICfgForm>(AOwner, AEtappe);
}

}  // namespace

bool EditChipOptions(QWidget* AOwner, QAbstractButton* AItem, int AEtappe, bool AEnableNullzeit,
                     bool AAllowCheckFps) {
  if (!WKDaten()) Abort();
  bool doCheckFps = false;
  std::string caption;
  {
    const TFormPtr<TChipCfgDlgForm> dialog = CreateChipCfgForm(AOwner, AEtappe);
    dialog->gb_Nullzeit->setEnabled(AEnableNullzeit);
    dialog->fld_nzDatum->Button(TGWCustomEdit::RightIndex).Visible = AEnableNullzeit;
    dialog->fld_nzDatum->ButtonsChanged();
    // qobject_cast gives null for a null AItem as well as for another button class, so both cases
    // skip the icon.
    if (qobject_cast<TGWButton*>(AItem)) CopyFormIcon(AItem, dialog.get());
    dialog->ShowModal();
    doCheckFps = dialog->DoCheckFps;
    caption = FromQString(dialog->windowTitle());
  }
  if (AAllowCheckFps && doCheckFps) {
    ShowMeldung(AOwner, caption, "Bitte definieren Sie die Funkposten fuer Start und/oder Ziel!");
    // A competition with several stages gets the reminder text but no message, and so does a
    // program without a main form.
    if (!WKDaten()->IsMTWK() && MainForm()) SendMessage(MainForm(), WM_CHIPOPTIONSFPS);
  }
  return doCheckFps;
}
