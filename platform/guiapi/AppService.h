// The application as model code reaches it without a GUI toolkit: pumping
// pending window messages, the screen cursor and the system tick count.
// The GUI layer installs its implementation at start-up; until then (and in
// tests of model code) a headless one answers.
#pragma once

#include <cstdint>

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crHourGlass = -11;

class TAppService {
public:
  virtual ~TAppService() = default;
  // Handles the window messages that are waiting, then returns.
  virtual void ProcessMessages() = 0;
  virtual TCursor ScreenCursor() = 0;
  virtual void SetScreenCursor(TCursor cursor) = 0;
  // Milliseconds since an arbitrary start; wraps around like the system's.
  virtual std::uint32_t GetTickCount() = 0;
};

TAppService& AppService();
// Lets the installed service handle what is waiting, e.g. a repaint.
inline void ProcessMessages() { AppService().ProcessMessages(); }
// Installs a service (nullptr: the headless one) and returns the previous.
TAppService* SetAppService(TAppService* service);

// A headless service whose clock the test drives: each ProcessMessages call
// advances the tick count by TickStep. Installs itself while it lives.
class TScriptedAppService : public TAppService {
public:
  TScriptedAppService();
  ~TScriptedAppService() override;
  TScriptedAppService(const TScriptedAppService&) = delete;
  TScriptedAppService& operator=(const TScriptedAppService&) = delete;

  std::uint32_t Tick = 0;
  std::uint32_t TickStep = 1;
  int ProcessCount = 0;
  TCursor Cursor = crDefault;

  void ProcessMessages() override;
  TCursor ScreenCursor() override { return Cursor; }
  void SetScreenCursor(TCursor cursor) override { Cursor = cursor; }
  std::uint32_t GetTickCount() override { return Tick; }

private:
  TAppService* FPrevious;
};
