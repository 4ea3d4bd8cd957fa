#include "platform/rtl/DiagnosticLog.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Win1252.h"

namespace {

constexpr const char* LinePattern = "%Y-%m-%d %H:%M:%S.%e [%l] [%t] %v";

struct TLogState {
  std::mutex Lock;
  std::shared_ptr<spdlog::logger> Target;
  std::string FilePath;
  TLogObserver* Observer = nullptr;
};

// Built at the first use and never destroyed, so that objects torn down at
// the program's end can still log.
TLogState& State() {
  static TLogState* state = [] {
    auto* s = new TLogState;
    s->Target = std::make_shared<spdlog::logger>("stelvar", std::make_shared<spdlog::sinks::stderr_sink_mt>());
    s->Target->set_pattern(LinePattern);
    s->Target->set_level(spdlog::level::warn);
    return s;
  }();
  return *state;
}

spdlog::level::level_enum SpdLevel(TLogLevel Level) {
  switch (Level) {
    case TLogLevel::Error:
      return spdlog::level::err;
    case TLogLevel::Warning:
      return spdlog::level::warn;
    case TLogLevel::Info:
      break;
  }
  return spdlog::level::info;
}

std::string LineText(const TLogEntry& Entry) {
  std::string line = Entry.Where + ": " + Entry.What;
  if (!Entry.Cause.empty()) line += ": " + Entry.Cause;
  return Win1252ToUtf8(line);
}

}  // namespace

void LogWrite(TLogLevel Level, const char* Where, const std::string& What, const std::string& Cause) {
  TLogState& state = State();
  std::lock_guard<std::mutex> hold(state.Lock);
  const bool written = state.Target->should_log(SpdLevel(Level));
  if (!written && !state.Observer) return;
  const TLogEntry entry{Level, Where ? Where : "", What, Cause};
  if (state.Observer) state.Observer->Logged(entry);
  if (written) state.Target->log(SpdLevel(Level), LineText(entry));
}

std::string CurrentExceptionText() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return {};
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    // Rethrown only to learn its text; the handler that called us still
    // holds the exception and decides what becomes of it.
    return error.what();
  } catch (...) {
    // As above, for an exception that carries no text.
    return "unknown exception";
  }
}

void LogCaught(TLogLevel Level, const char* Where, const std::string& What) {
  LogWrite(Level, Where, What, CurrentExceptionText());
}

void OpenDiagnosticLog(const std::string& Folder, std::size_t MaxFileBytes, std::size_t Backups) {
  std::error_code made;
  const std::filesystem::path folder = ToOsPath(Folder);
  std::filesystem::create_directories(folder, made);
  const std::string path = (folder / DiagnosticLogName).string();
  std::shared_ptr<spdlog::logger> target;
  try {
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path, MaxFileBytes, Backups);
    target = std::make_shared<spdlog::logger>("stelvar", std::move(sink));
  } catch (const std::exception& error) {
    throw EInOutError("Das Diagnose-Protokoll " + FromOsPath(path) + " kann nicht geschrieben werden: " +
                          Utf8ToWin1252(error.what()),
                      made ? made.value() : EIO);
  }
  target->set_pattern(LinePattern);
  target->set_level(spdlog::level::info);
  // A failure is on disk before whatever it leads to can end the process.
  target->flush_on(spdlog::level::warn);
  TLogState& state = State();
  std::lock_guard<std::mutex> hold(state.Lock);
  state.Target->flush();
  state.Target = std::move(target);
  state.FilePath = FromOsPath(path);
}

void CloseDiagnosticLog() {
  TLogState& state = State();
  std::lock_guard<std::mutex> hold(state.Lock);
  state.Target->flush();
  state.Target = std::make_shared<spdlog::logger>("stelvar", std::make_shared<spdlog::sinks::stderr_sink_mt>());
  state.Target->set_pattern(LinePattern);
  state.Target->set_level(spdlog::level::warn);
  state.FilePath.clear();
}

std::string DiagnosticLogPath() {
  TLogState& state = State();
  std::lock_guard<std::mutex> hold(state.Lock);
  return state.FilePath;
}

TLogObserver* SetLogObserver(TLogObserver* Observer) {
  TLogState& state = State();
  std::lock_guard<std::mutex> hold(state.Lock);
  TLogObserver* previous = state.Observer;
  state.Observer = Observer;
  return previous;
}
