// The buttons each kind of message box shows, shared by every box that
// draws them.
#pragma once

#include "platform/guiapi/MessageService.h"

// Which buttons show and the result of the default button (mrNone: none).
struct TMsgDlgButtons {
  bool Yes, No, Ok, Cancel;
  int Default;
};
TMsgDlgButtons MsgDlgButtons(TGWMsgDlgTyp AKind);
