// The message-box service over QMessageBox: buttons, default button and
// results by the kind of box; closing the box without a button gives
// mrCancel. The program's own styled box replaces this one later.
#pragma once

#include "platform/guiapi/MessageService.h"

class QMessageBox;

class TQtMessageService : public TMessageService {
public:
  int ShowMessageBox(const TMsgBoxRequest& request) override;
  void Beep() override;
};
