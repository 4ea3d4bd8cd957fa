// The wait box of a long model operation as model code sees it: a title, a
// line saying what is being done, a progress bar, shown and hidden. The GUI
// layer installs a service whose boxes are real windows; until then (and in
// tests of model code) boxes do nothing.
#pragma once

#include <memory>
#include <string>

class TWaitBox {
public:
  virtual ~TWaitBox() = default;
  virtual void WriteLabel(const std::string& ALabel) = 0;
  // The bar counts from 0 to AMax in steps of AStep.
  virtual void InitBar(int AStep, int AMax) = 0;
  virtual void StepStatus() = 0;
  virtual void ResetStatus() = 0;
  virtual void Show() = 0;
  virtual void Hide() = 0;
};

class TWaitBoxService {
public:
  virtual ~TWaitBoxService() = default;
  // The texts are untranslated; the box translates what it shows.
  virtual std::unique_ptr<TWaitBox> CreateWaitBox(const std::string& ATitle, const std::string& ALabel) = 0;
};

// A box of the installed service; one that does nothing while none is.
std::unique_ptr<TWaitBox> CreateWaitBox(const std::string& ATitle, const std::string& ALabel);
// Installs a service (nullptr: boxes that do nothing) and returns the previous.
TWaitBoxService* SetWaitBoxService(TWaitBoxService* AService);
