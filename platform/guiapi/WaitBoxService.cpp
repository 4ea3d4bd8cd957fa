/*
 * Hands out boxes from the service installed at the time of the call, or silent ones while none
 * is; the service is held by plain pointer and never deleted here, so it must outlive its
 * installation.
 */
#include "platform/guiapi/WaitBoxService.h"

namespace {

class TSilentWaitBox : public TWaitBox {
public:
  void WriteLabel(const std::string&) override {}
  void InitBar(int, int) override {}
  void StepStatus() override {}
  void ResetStatus() override {}
  void Show() override {}
  void Hide() override {}
};

TWaitBoxService*& CurrentWaitBoxService() {
  static TWaitBoxService* current = nullptr;
  return current;
}

}  // namespace

std::unique_ptr<TWaitBox> CreateWaitBox(const std::string& ATitle, const std::string& ALabel) {
  TWaitBoxService* service = CurrentWaitBoxService();
  if (!service) return std::make_unique<TSilentWaitBox>();
  return service->CreateWaitBox(ATitle, ALabel);
}

TWaitBoxService* SetWaitBoxService(TWaitBoxService* AService) {
  // Read before the overwrite, so a caller can restore the earlier service later.
  TWaitBoxService* previous = CurrentWaitBoxService();
  CurrentWaitBoxService() = AService;
  return previous;
}
