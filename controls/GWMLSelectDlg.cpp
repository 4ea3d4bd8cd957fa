/*
 * Lets the user pick a language from a list and hands the choice to the translator. InitDlg takes
 * the current language, LoadDlg turns it into a row and SaveDlg turns the selected row back, with
 * -1 standing for no row. InstallLanguageDialog registers the function that runs the dialog.
 */
#include "controls/GWMLSelectDlg.h"

#include <QAbstractButton>
#include <QListWidget>

#include "foundation/GWML.h"
#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/ExceptionGuard.h"
#include "platform/gui/QtApplication.h"
#include "platform/gui/QtText.h"

TMLSelectForm::TMLSelectForm(QWidget* AOwner) : TBaseDlgForm(AOwner) {
  setObjectName("MLSelectForm");
  setWindowTitle("Waehlen Sie Ihre Sprache");
  fld_Language = new QListWidget(ClientArea());
  fld_Language->setObjectName("fld_Language");
  connect(fld_Language, &QListWidget::itemDoubleClicked, this, Guarded([this] { btn_OKClick(); }));
  resize(284, 470 + 27 + 35);
}

void TMLSelectForm::InitDlg() {
  Language = MLTranslator ? MLTranslator->MLLanguage() : 1;
  HelpContext = 10270;
  AllowResize = true;
}

void TMLSelectForm::LoadDlg() {
  fld_Language->clear();
  if (MLTranslator)
    for (const std::string& name : MLSelectableLanguages(*MLTranslator))
      fld_Language->addItem(ToQString(name));
  fld_Language->setCurrentRow(MLLanguageToRow(Language));
  if (MLLanguageToRow(Language) < 0) fld_Language->clearSelection();
}

void TMLSelectForm::SaveDlg() {
  // The selection decides, because a list can have a current row that is not selected.
  const bool chosen = !fld_Language->selectedItems().isEmpty();
  Language = MLRowToLanguage(chosen ? fld_Language->currentRow() : -1);
}

void TMLSelectForm::resizeEvent(QResizeEvent* AEvent) {
  TBaseDlgForm::resizeEvent(AEvent);
  fld_Language->setGeometry(ClientArea()->rect());
}

void InstallLanguageDialog() {
  SetMLLanguageChooser([](TMLTranslator&, void* AMenuButton) {
    TFormPtr<TMLSelectForm> dialog = CreateForm<TMLSelectForm>(MainForm());
    // The void pointer must have been made from a QAbstractButton pointer, or this cast is
    // invalid.
    if (AMenuButton) CopyFormIcon(static_cast<QAbstractButton*>(AMenuButton), dialog.get());
    // 0 tells the caller that the dialog was not confirmed.
    return dialog->ShowModal() == 1 ? dialog->Language : 0;
  });
}
