// Window messages as Qt events. A posted message (WM_USER+96, ...) becomes a
// TMessageEvent of its own event type, queued with QCoreApplication::
// postEvent; a sent message is delivered at once. A message's extra data
// travels inside the event and is released with it, also when the receiver
// is destroyed before the event arrives.
#pragma once

#include <QEvent>
#include <any>
#include <cstdint>

class QObject;

constexpr int WM_USER = 0x0400;

class TMessageEvent : public QEvent {
public:
  TMessageEvent(int msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0, std::any data = {});

  int Msg() const { return FMsg; }
  std::intptr_t WParam() const { return FWParam; }
  std::intptr_t LParam() const { return FLParam; }
  const std::any& Data() const { return FData; }

private:
  int FMsg;
  std::intptr_t FWParam;
  std::intptr_t FLParam;
  std::any FData;
};

// The event type that carries a window message.
QEvent::Type MessageEventType(int msg);

// The message event when `event` carries `msg`, else nullptr.
const TMessageEvent* AsMessage(const QEvent* event, int msg);

void PostMessage(QObject* receiver, int msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0,
                 std::any data = {});
// Delivers the message now; true when the receiver handled it.
bool SendMessage(QObject* receiver, int msg, std::intptr_t wParam = 0, std::intptr_t lParam = 0,
                 std::any data = {});
