// The small window long operations show while they run: a title strip, a
// line or two saying what is being done and a progress bar with a status
// text such as 37/120. Every update lets pending window messages through, so
// the window repaints and the program keeps answering; callers must expect
// other handlers to run inside each update.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "foundation/ui/AllgemeinUi.h"

class QLabel;
class TGWProgressbar;
class TGWTextPanel;

class TWartebox : public QWidget {
  Q_OBJECT
public:
  TWartebox(QWidget* AOwner, const std::string& ATitle, const std::string& ALabel);
  ~TWartebox() override;

  void InitBar(int AStep, int AMax);
  void StepStatus(bool AShowNumber);
  void WriteStatus(const std::string& AStatus);
  void ResetStatus();
  void WriteLabel(const std::string& ALabel);
  // A dark layer a caller may attach; hidden on close, freed with the box.
  void SetLayer(TDarkLayer ALayer);
  // After a move to a screen of another density: the program font at its
  // default height, scaled anew.
  void MonitorDpiChanged(int AOldDPI, int ANewDPI);

  TGWTextPanel* CaptionText() const { return FCaptionText; }
  QLabel* Label() const { return fld_Label; }
  TGWProgressbar* Bar() const { return pb_Status; }
  int Step = 0;

protected:
  void closeEvent(QCloseEvent* AEvent) override;
  void showEvent(QShowEvent* AEvent) override;

private:
  TGWTextPanel* FCaptionText;
  QLabel* fld_Label;
  TGWProgressbar* pb_Status;
  TDarkLayer FLayer;
};
