// A wait box service for tests: it records what an operation showed in its
// wait boxes instead of showing them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/guiapi/WaitBoxService.h"

// Writes every call of its boxes into Events ("create <title>|<label>",
// "label <text>", "bar <step> <max>", "step", "reset", "show", "hide",
// "free"); installs itself while it lives.
class TRecordingWaitBoxService : public TWaitBoxService {
public:
  TRecordingWaitBoxService();
  ~TRecordingWaitBoxService() override;
  TRecordingWaitBoxService(const TRecordingWaitBoxService&) = delete;
  TRecordingWaitBoxService& operator=(const TRecordingWaitBoxService&) = delete;

  std::unique_ptr<TWaitBox> CreateWaitBox(const std::string& ATitle, const std::string& ALabel) override;
  // How many events equal AEvent.
  int Count(const std::string& AEvent) const;

  std::vector<std::string> Events;

private:
  TWaitBoxService* FPrevious;
};
