// The translator's walk over a Qt window: the window and every named
// widget and action inside it are offered to the translator as components
// with the string properties a user reads.
//
//   component                              properties
//   the window, a dock widget              Caption (title)
//   label, button, check box, radio        Caption (text)
//   group box, menu                        Caption (title)
//   a control with a "Caption" property    Caption (painted caption)
//   page of a tab widget or tool box       Caption (tab or item text)
//   line edit (not a password field)       Text, TextHint (placeholder)
//   editable combo box                     Text (the edit text)
//   every widget                           Hint (tool tip)
//   action                                 Caption (text), Hint (tool tip
//                                          when set apart from the text),
//                                          StatusTip
// Lists of texts (combo items, list and table rows) are not walked; the
// code that fills them passes each text through MLText. Objects without a
// name, Qt's internal objects ("qt_..." and "_q_..." names) and everything inside
// another window (a dialog parented to this one) are left alone; menus
// belong to the window that holds them. A window without a name is known
// by its class name.
#pragma once

#include <memory>

#include "foundation/MLComponent.h"

class QWidget;

// The window as the translator sees it; the adapter follows the window's
// life and offers nothing once the window is gone.
std::unique_ptr<IMLForm> MLWidgetForm(QWidget* AForm);

// Translates a window with the process-wide translator; nothing without one.
void MLTranslateForm(QWidget* AForm);
