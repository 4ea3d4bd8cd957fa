// No exception crosses the Qt event loop: every slot, event handler and
// delegate runs its body through RunGuarded, which swallows the silent
// abort and reports any other exception in the error box.
#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <utility>

// Runs the body; returns false when it ended by an exception.
bool RunGuarded(const std::function<void()>& body);

// Wraps a slot body for QObject::connect: connect(b, &QPushButton::clicked,
// Guarded([this] { ... })).
// The wrapper accepts exactly the arguments the body accepts, so Qt drops
// the signal arguments the body does not take.
template <class F>
auto Guarded(F body) {
  return [body = std::move(body)](auto&&... args)
    requires std::invocable<const F&, decltype(args)...>
  {
    RunGuarded([&] { body(std::forward<decltype(args)>(args)...); });
  };
}

// How an exception's message reaches the user. By default an error box with
// the caption "Fehler" through the message service; the foundation installs
// its translated error box. Returns the previous reporter.
using TExceptionReporter = std::function<void(const std::string& message)>;
TExceptionReporter SetExceptionReporter(TExceptionReporter reporter);
