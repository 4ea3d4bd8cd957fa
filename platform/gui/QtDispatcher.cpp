#include "platform/gui/QtDispatcher.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <utility>

#include "platform/gui/ExceptionGuard.h"

namespace {

QEvent::Type CallEventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

class TCallEvent : public QEvent {
public:
  explicit TCallEvent(std::function<void()> Fn) : QEvent(CallEventType()), FFn(std::move(Fn)) {}
  void Run() const { RunGuarded(FFn); }

private:
  std::function<void()> FFn;
};

class TCallReceiver : public QObject {
public:
  bool event(QEvent* e) override {
    if (e->type() != CallEventType()) return QObject::event(e);
    static_cast<TCallEvent*>(e)->Run();
    return true;
  }
};

}  // namespace

TQtMainThreadDispatcher::TQtMainThreadDispatcher() : FReceiver(std::make_unique<TCallReceiver>()) {
  Q_ASSERT(QCoreApplication::instance());
}

// Destroying the receiver removes the events still queued for it.
TQtMainThreadDispatcher::~TQtMainThreadDispatcher() = default;

void TQtMainThreadDispatcher::Post(std::function<void()> Fn) {
  // postEvent is thread-safe and keeps the order of events posted to one
  // receiver with the same priority.
  QCoreApplication::postEvent(FReceiver.get(), new TCallEvent(std::move(Fn)));
}
