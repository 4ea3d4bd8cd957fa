/*
 * Swaps in a wait box service whose boxes append a line of text for each call to the service's
 * event list. Construction remembers the service it replaces and destruction puts it back, so
 * nested recorders must end in reverse order. The boxes refer to that list and must be gone before
 * the service is.
 */
#include "tests/support/RecordingWaitBox.h"

#include <algorithm>

namespace {

class TRecordedWaitBox : public TWaitBox {
public:
  explicit TRecordedWaitBox(std::vector<std::string>& AEvents) : FEvents(AEvents) {}
  // Destruction is recorded too, so a test can tell that a box was released.
  ~TRecordedWaitBox() override { FEvents.push_back("free"); }
  TRecordedWaitBox(const TRecordedWaitBox&) = delete;
  TRecordedWaitBox& operator=(const TRecordedWaitBox&) = delete;

  void WriteLabel(const std::string& ALabel) override { FEvents.push_back("label " + ALabel); }
  void InitBar(int AStep, int AMax) override {
    FEvents.push_back("bar " + std::to_string(AStep) + " " + std::to_string(AMax));
  }
  void StepStatus() override { FEvents.push_back("step"); }
  void ResetStatus() override { FEvents.push_back("reset"); }
  void Show() override { FEvents.push_back("show"); }
  void Hide() override { FEvents.push_back("hide"); }

private:
  std::vector<std::string>& FEvents;
};

}  // namespace

TRecordingWaitBoxService::TRecordingWaitBoxService() : FPrevious(SetWaitBoxService(this)) {}
TRecordingWaitBoxService::~TRecordingWaitBoxService() { SetWaitBoxService(FPrevious); }

std::unique_ptr<TWaitBox> TRecordingWaitBoxService::CreateWaitBox(const std::string& ATitle,
                                                                 const std::string& ALabel) {
  Events.push_back("create " + ATitle + "|" + ALabel);
  return std::make_unique<TRecordedWaitBox>(Events);
}

int TRecordingWaitBoxService::Count(const std::string& AEvent) const {
  // Compares whole strings: "step" does not count "label step".
  return static_cast<int>(std::count(Events.begin(), Events.end(), AEvent));
}
