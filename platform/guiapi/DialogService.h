// The modal half of the window service: a dialog is shown modally and its
// modal result comes back. The GUI layer installs the service that runs the
// dialog's own modal loop; tests install TScriptedDialogService, whose steps
// act on the dialog and answer for the user, so that no test blocks.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

class TDialogService {
public:
  virtual ~TDialogService() = default;
  // ADialog is the GUI layer's native dialog (a QDialog*); ATitle names it
  // for the record. Returns the modal result.
  virtual int ShowModalDialog(void* ADialog, const std::string& ATitle) = 0;
};

// The installed service. Until the GUI layer installs one, every dialog is
// answered mrCancel (2), as if closed.
TDialogService& DialogService();
// Installs a service (nullptr: the headless one) and returns the previous.
TDialogService* SetDialogService(TDialogService* AService);

// Answers from a script; installs itself while it lives. A step receives the
// dialog, may drive it (type into it, press its buttons) and returns the
// modal result; an empty script answers DefaultAnswer.
class TScriptedDialogService : public TDialogService {
public:
  using TStep = std::function<int(void* ADialog)>;
  TScriptedDialogService();
  ~TScriptedDialogService() override;
  TScriptedDialogService(const TScriptedDialogService&) = delete;
  TScriptedDialogService& operator=(const TScriptedDialogService&) = delete;

  std::deque<TStep> Steps;
  int DefaultAnswer = 2;
  std::vector<std::string> Shown;

  int ShowModalDialog(void* ADialog, const std::string& ATitle) override;

private:
  TDialogService* FPrevious;
};
