#include "platform/gui/PostedEvents.h"

#include <QCoreApplication>
#include <utility>

namespace {
// Message numbers map one to one onto user event types above QEvent::User;
// registerEventType hands out numbers from QEvent::MaxUser downwards, so
// the two do not meet for any window message number below 0x8000.
constexpr int kMaxMessage = QEvent::MaxUser - QEvent::User - 0x1000;
}  // namespace

TMessageEvent::TMessageEvent(int msg, std::intptr_t wParam, std::intptr_t lParam, std::any data)
    : QEvent(MessageEventType(msg)),
      FMsg(msg),
      FWParam(wParam),
      FLParam(lParam),
      FData(std::move(data)) {}

QEvent::Type MessageEventType(int msg) {
  Q_ASSERT(msg >= 0 && msg < kMaxMessage);
  return static_cast<QEvent::Type>(QEvent::User + msg);
}

const TMessageEvent* AsMessage(const QEvent* event, int msg) {
  if (!event || event->type() != MessageEventType(msg)) return nullptr;
  return static_cast<const TMessageEvent*>(event);
}

void PostMessage(QObject* receiver, int msg, std::intptr_t wParam, std::intptr_t lParam,
                 std::any data) {
  if (!receiver) return;
  QCoreApplication::postEvent(receiver, new TMessageEvent(msg, wParam, lParam, std::move(data)));
}

bool SendMessage(QObject* receiver, int msg, std::intptr_t wParam, std::intptr_t lParam,
                 std::any data) {
  if (!receiver) return false;
  TMessageEvent event(msg, wParam, lParam, std::move(data));
  return QCoreApplication::sendEvent(receiver, &event);
}
