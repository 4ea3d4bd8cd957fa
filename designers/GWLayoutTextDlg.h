// Asks the organiser for a single line of layout text, such as a column
// heading or the words printed on a label. OK is refused while the line is
// blank, since a blank caption would vanish from the printout. A fresh
// dialog serves every request; after OK the caller takes Fixedtext.
#pragma once

#include <string>

#include "controls/BaseDlg.h"

class TGWLabel;
class TGWTextEdit;

class TGWLayoutTextForm : public TBaseDlgForm {
  Q_OBJECT
public:
  // ACaption and AFixedText are Windows-1252 bytes.
  TGWLayoutTextForm(QWidget* AOwner, const std::string& ACaption, const std::string& AFixedText);

  std::string Fixedtext;

  TGWLabel* fld_Label;
  TGWTextEdit* fld_FixedText;

protected:
  void InitDlg() override;
  void LoadDlg() override;
  void CheckDlg() override;
  void SaveDlg() override;
};

// Shows the dialog modally; true after OK, with AText then holding the text.
bool EditLayoutText(QWidget* AOwner, const std::string& ACaption, std::string& AText);
