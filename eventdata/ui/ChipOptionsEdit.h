// Opens the chip-system settings of one stage of the open competition: the
// SportIdent or the Emit window, with a stage selector when the competition
// has several stages.
#pragma once

class QAbstractButton;
class QWidget;

// The message the main window is sent after the reminder about online
// stations of a single-stage competition.
constexpr int WM_CHIPOPTIONSFPS = 0x0400 + 20;

// Shows the stage's settings modally. Without AEnableNullzeit the zero date
// and time stay read-only; a button AItem lends the window its picture.
// Returns whether the saved settings take start or finish times from online
// punches; with AAllowCheckFps the operator is then reminded to define
// those stations.
bool EditChipOptions(QWidget* AOwner, QAbstractButton* AItem, int AEtappe, bool AEnableNullzeit,
                     bool AAllowCheckFps);
