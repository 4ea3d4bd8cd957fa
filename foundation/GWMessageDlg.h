// The program's messages: errors, information and questions, each a fixed
// kind of box of the message service. Callers pass the native German text;
// caption and text are translated here (MLText also trims them and expands
// the line-break sequences). The owner is the window the box belongs to (a
// QWidget*), nullptr for the active window.
#pragma once

#include <string>

#include "platform/guiapi/MessageService.h"
#include "platform/rtl/Exceptions.h"

// Shows the box and returns its modal result (mrCancel when it was closed
// without a button).
int GWMsgDlg(void* AOwner, TGWMsgDlgTyp AKind, const std::string& ACaption,
             const std::string& AText);

void ShowFehlerMsg(void* AOwner, const std::string& AText);
// The error box, then the silent abort: the operation ends without a second
// message.
[[noreturn]] void ShowFehlerAbort(void* AOwner, const std::string& AText);
void ShowMeldung(void* AOwner, const std::string& ACaption, const std::string& AText);
void ShowNetzFehler(void* AOwner, const std::string& AText);
// A database error, with the file it concerns when AFileName is not empty.
void ShowDBFehler(void* AOwner, const std::string& AText, const std::string& AFileName);
// The same naming the file's folder too, and what the operator can do
// about the cause, each line only when its text is not empty.
void ShowDBFehler(void* AOwner, const std::string& AText, const std::string& AFileName,
                  const std::string& AFolder, const std::string& AAdvice);
// A dataset's error, told by its kind: one the program may only read names
// the missing rights and what to do; any other shows its own text.
void ShowDBFehler(void* AOwner, const EDatabaseError& AError, const std::string& AFileName,
                  const std::string& AFolder = "");
bool AskJaNein(void* AOwner, const std::string& ACaption, const std::string& AText);
bool AskJaNeinDefNein(void* AOwner, const std::string& ACaption, const std::string& AText);
bool AskOKAbbruch(void* AOwner, const std::string& ACaption, const std::string& AText);
