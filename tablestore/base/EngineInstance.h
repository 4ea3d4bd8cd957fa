// The hook through which the storage core reaches the process-wide engine
// instance. The instance itself belongs to the dataset layer, which sits
// above the core; the core only needs its engine manager, so the base
// library declares this small interface and the dataset layer registers its
// instance here when it creates it and clears it when it frees it.
#pragma once

#include "tablestore/base/BaseServices.h"

class TVersoEngineManager;  // the storage core's engine object

class TVersoEngineInstanceBase : public TVersoBaseObject {
public:
  // The engine manager the instance owns; never empty while registered.
  virtual TVersoEngineManager* EngineManager() const = 0;
};

// The instance that the engine components registered, so that code deep in
// the engine reaches it without threading it through every call; nullptr
// while no engine component is alive.
TVersoEngineInstanceBase* GetEngineInstance();

// Registers (or, with nullptr, clears) the process's engine instance.
void SetEngineInstance(TVersoEngineInstanceBase* Instance);
