/*
 * Routes modal dialogs to one process-wide service pointer, with a headless fallback while it is
 * null. The pointer does not own its service, so an installed service must be replaced before it
 * dies; the scripted one does this in its destructor.
 */
#include "platform/guiapi/DialogService.h"

namespace {

class THeadlessDialogService : public TDialogService {
public:
  int ShowModalDialog(void*, const std::string&) override { return 2; }
};

TDialogService*& CurrentDialogService() {
  static TDialogService* current = nullptr;
  return current;
}

}  // namespace

TDialogService& DialogService() {
  static THeadlessDialogService headless;
  TDialogService* current = CurrentDialogService();
  return current ? *current : headless;
}

TDialogService* SetDialogService(TDialogService* AService) {
  TDialogService* previous = CurrentDialogService();
  CurrentDialogService() = AService;
  return previous;
}

TScriptedDialogService::TScriptedDialogService() : FPrevious(SetDialogService(this)) {}
TScriptedDialogService::~TScriptedDialogService() { SetDialogService(FPrevious); }

int TScriptedDialogService::ShowModalDialog(void* ADialog, const std::string& ATitle) {
  Shown.push_back(ATitle);
  if (Steps.empty()) return DefaultAnswer;
  TStep step = std::move(Steps.front());
  // Removed before it runs, so a step that opens another dialog gets the next step.
  Steps.pop_front();
  return step(ADialog);
}
