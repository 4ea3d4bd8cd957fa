// The program's own message box: a coloured caption strip, an icon, a text
// that wraps at a bounded width and up to four buttons whose set, default
// and results the kind of box fixes. TGWMessageService puts it behind the
// message service; it is shown through the dialog service, so a test that
// scripts the dialog service presses its buttons instead of a user.
#pragma once

#include <QPointer>
#include <memory>

#include "foundation/ui/AllgemeinUi.h"
#include "platform/gui/GWForm.h"
#include "platform/guiapi/MessageService.h"

class QLabel;
class TGWButton;
class TGWTextPanel;

class TGWMessageDlgForm : public TGWForm {
  Q_OBJECT
public:
  explicit TGWMessageDlgForm(QWidget* AOwner);

  // Caption, text and kind; the buttons, colours and icon follow the kind.
  void Setup(TGWMsgDlgTyp AKind, const QString& ACaption, const QString& AText);
  int ShowModal() override;
  // Sizes the box to its text and buttons.
  void LayoutForm();

  TGWMsgDlgTyp MsgDlgTyp() const { return FMsgDlgTyp; }
  int GWModalResult() const { return FGWModalResult; }
  // The button of that modal result (mrAll for "Alle"), nullptr when the
  // kind has none.
  TGWButton* ButtonFor(int AResult) const;
  TGWButton* DefaultButton() const;
  // After a move to a screen of another density: icon, button pictures and
  // sizes, and the layout follow the new scale.
  void MonitorDpiChanged(int AOldDPI, int ANewDPI);
  TGWTextPanel* CaptionText() const { return FCaptionText; }
  QLabel* Icon() const { return FIcon; }
  QLabel* TextLabel() const { return FText; }

protected:
  void BeforeDestruction() override;
  void showEvent(QShowEvent* AEvent) override;
  void keyPressEvent(QKeyEvent* AEvent) override;

private:
  TGWButton* MakeButton(const char* ACaption, int APicture);
  void Answer(int AResult);
  void PickIcon();
  int VisibleButtonCount() const;

  TGWTextPanel* FCaptionText;
  QWidget* FMsgPanel;
  QLabel* FIcon;
  QLabel* FText;
  QWidget* FBottomPanel;
  TGWButton* FYes;
  TGWButton* FNo;
  TGWButton* FOK;
  TGWButton* FCancel;
  TGWMsgDlgTyp FMsgDlgTyp = mdtMeldung;
  int FGWModalResult = mrCancel;
  TDarkLayer FLayer;
};

class TGWMessageService : public TMessageService {
public:
  int ShowMessageBox(const TMsgBoxRequest& ARequest) override;
  void Beep() override;
};

// Puts the program's own box behind the message service.
void InstallGWMessageService();
