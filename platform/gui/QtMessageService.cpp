/*
 * Shows a modal message box and turns the pressed button into an integer result. The kind of box
 * picks the icon and a button plan, and each button carries its own result as a dynamic property.
 * After the box closes, ShowMessageBox reads that property from the clicked button instead of
 * using the value exec() returns. A box closed without a click has no such button, and the result
 * is then mrCancel.
 */
#include "platform/gui/QtMessageService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

#include "platform/gui/QtText.h"
#include "platform/guiapi/MsgDlgButtons.h"

namespace {

// QMessageBox turns Escape and the close button into a click on a button it
// guesses; here they close the box without an answer.
class TQtMessageBox : public QMessageBox {
public:
  using QMessageBox::QMessageBox;

protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Escape pressed with a modifier goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      reject();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  // Skips QMessageBox's own handler, which would ignore the close when it finds no escape button,
  // or else record that button as clicked.
  void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};

QMessageBox::Icon IconOf(TGWMsgDlgTyp typ) {
  switch (typ) {
    case mdtFehler: return QMessageBox::Critical;
    case mdtMeldung: return QMessageBox::Information;
    default: return QMessageBox::Question;
  }
}

QPushButton* AddButton(QMessageBox& box, const char* caption, QMessageBox::ButtonRole role,
                       int result) {
  QPushButton* button = box.addButton(QString::fromLatin1(caption), role);
  // ShowMessageBox reads this property by the same name, so both places must change together.
  button->setProperty("modalResult", result);
  return button;
}

void AddButtons(QMessageBox& box, TGWMsgDlgTyp typ) {
  const TMsgDlgButtons plan = MsgDlgButtons(typ);
  QPushButton* defaultButton = nullptr;
  auto add = [&](bool shown, const char* caption, QMessageBox::ButtonRole role, int result) {
    if (!shown) return static_cast<QPushButton*>(nullptr);
    QPushButton* button = AddButton(box, caption, role, result);
    if (result == plan.Default) defaultButton = button;
    return button;
  };
  add(plan.Yes, "Ja", QMessageBox::YesRole, mrYes);
  add(plan.No, "Nein", QMessageBox::NoRole, mrNo);
  // For mdtFrageAbbruchAlle the OK slot becomes "Alle" with mrAll, so plan.Default has to be mrAll
  // there to make it the default.
  QPushButton* ok = add(plan.Ok, typ == mdtFrageAbbruchAlle ? "Alle" : "OK",
                        QMessageBox::AcceptRole, typ == mdtFrageAbbruchAlle ? mrAll : mrOk);
  add(plan.Cancel, "Abbrechen", QMessageBox::RejectRole, mrCancel);
  if (ok && typ == mdtFrageAbbruchAlle) {
    QFont bold = ok->font();
    bold.setBold(true);
    ok->setFont(bold);
  }
  // An auto-default button becomes the default when it gets the focus; with this off, Enter stays
  // with the button set below.
  for (QAbstractButton* b : box.buttons())
    if (auto* push = qobject_cast<QPushButton*>(b)) push->setAutoDefault(false);
  if (defaultButton) box.setDefaultButton(defaultButton);
}

}  // namespace

int TQtMessageService::ShowMessageBox(const TMsgBoxRequest& request) {
  // The handle must have been stored as a QWidget*, since nothing checks the cast from void*.
  QWidget* owner = static_cast<QWidget*>(request.OwnerWindow);
  if (!owner) owner = QApplication::activeWindow();
  TQtMessageBox box(owner);
  box.setIcon(IconOf(request.Typ));
  box.setWindowTitle(ToQString(request.Caption));
  box.setText(ToQString(request.Text));
  // Keeps characters such as "<" in the message from being read as markup.
  box.setTextFormat(Qt::PlainText);
  AddButtons(box, request.Typ);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  if (!clicked) return mrCancel;
  bool ok = false;
  int result = clicked->property("modalResult").toInt(&ok);
  return ok ? result : mrCancel;
}

void TQtMessageService::Beep() { QApplication::beep(); }
