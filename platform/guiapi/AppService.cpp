/*
 * Hands out the installed application service, or a headless one when none is installed, so
 * AppService() has an answer at any time. The registry holds a bare pointer and does not own it,
 * so a service must be replaced before it is destroyed.
 */
#include "platform/guiapi/AppService.h"

#include <chrono>

namespace {

class THeadlessAppService : public TAppService {
public:
  void ProcessMessages() override {}
  TCursor ScreenCursor() override { return FCursor; }
  void SetScreenCursor(TCursor cursor) override { FCursor = cursor; }
  std::uint32_t GetTickCount() override {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Keeps the low 32 bits, so the count wraps after about 49.7 days; unsigned differences stay
    // right across one wrap.
    return static_cast<std::uint32_t>(ms);
  }

private:
  TCursor FCursor = crDefault;
};

TAppService*& CurrentAppService() {
  static TAppService* current = nullptr;
  return current;
}

TAppService& HeadlessAppService() {
  static THeadlessAppService headless;
  return headless;
}

}  // namespace

TAppService& AppService() {
  TAppService* current = CurrentAppService();
  return current ? *current : HeadlessAppService();
}

TAppService* SetAppService(TAppService* service) {
  TAppService* previous = CurrentAppService();
  CurrentAppService() = service;
  return previous;
}

TScriptedAppService::TScriptedAppService() : FPrevious(SetAppService(this)) {}
// Puts the earlier service back, so nested instances must end in the reverse order of their
// creation.
TScriptedAppService::~TScriptedAppService() { SetAppService(FPrevious); }

void TScriptedAppService::ProcessMessages() {
  ++ProcessCount;
  Tick += TickStep;
}
