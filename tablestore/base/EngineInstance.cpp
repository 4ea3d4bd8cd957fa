// The engine instance hook; see EngineInstance.h.
#include "tablestore/base/EngineInstance.h"

#include <atomic>

namespace {
std::atomic<TVersoEngineInstanceBase*> registeredInstance{nullptr};
}

// The acquire load pairs with the release store below: a thread that sees the pointer also sees
// what was written before registration.
TVersoEngineInstanceBase* GetEngineInstance() {
  return registeredInstance.load(std::memory_order_acquire);
}

void SetEngineInstance(TVersoEngineInstanceBase* Instance) {
  registeredInstance.store(Instance, std::memory_order_release);
}
