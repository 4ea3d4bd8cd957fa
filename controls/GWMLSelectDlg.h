// The language dialog: the languages of the translation table except the
// native one; OK returns the chosen language, no row chosen meaning the
// native language.
#pragma once

#include "controls/BaseDlg.h"

class QListWidget;

class TMLSelectForm : public TBaseDlgForm {
  Q_OBJECT
public:
  explicit TMLSelectForm(QWidget* AOwner);
  int Language = 1;
  QListWidget* LanguageList() const { return fld_Language; }

protected:
  void InitDlg() override;
  void LoadDlg() override;
  void CheckDlg() override {}
  void SaveDlg() override;
  void resizeEvent(QResizeEvent* AEvent) override;

private:
  QListWidget* fld_Language;
};

// Plugs the dialog into the translator's SelectLanguage.
void InstallLanguageDialog();
