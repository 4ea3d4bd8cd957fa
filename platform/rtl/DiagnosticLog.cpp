#include "platform/rtl/DiagnosticLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <mutex>

#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Win1252.h"

namespace {

struct TLogState {
  std::mutex Lock;
  int Handle = -1;
  // The process that opened Handle: a child made by fork shares the
  // parent's open file, and with it the parent's lock, so it opens its own.
  pid_t HandleOwner = 0;
  std::string OsPath;    // empty while no file is open
  std::string FilePath;  // the same in model form
  std::size_t MaxBytes = DiagnosticLogFileBytes;
  std::size_t Backups = DiagnosticLogBackups;
  // Entries that went to the error output since the file last took one,
  // and why the file refused the first of them.
  std::size_t Missed = 0;
  std::string MissedCause;
  // A write that stopped half-way left a line without its end.
  bool LineOpen = false;
  TLogObserver* Observer = nullptr;
  TLogFileWrite Write = ::write;
};

// Built at the first use and never destroyed, so that objects torn down at
// the program's end can still log.
TLogState& State() {
  static TLogState* state = new TLogState;
  return *state;
}

const char* LevelName(TLogLevel Level) {
  switch (Level) {
    case TLogLevel::Error:
      return "error";
    case TLogLevel::Warning:
      return "warning";
    case TLogLevel::Info:
      break;
  }
  return "info";
}

std::string TimeStamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(millis));
  return text;
}

// A reader takes each line of the file for one entry, so nothing in an
// entry's text may end a line or move the cursor.
std::string OneLine(const std::string& Text) {
  std::string line;
  line.reserve(Text.size());
  for (const char c : Text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else if ((byte < 0x20 && c != '\t') || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      line += escaped;
    } else {
      line += c;
    }
  }
  return line;
}

std::string LineText(const TLogEntry& Entry) {
  std::string text = Entry.Where + ": " + Entry.What;
  if (!Entry.Cause.empty()) text += ": " + Entry.Cause;
  return TimeStamp() + " [" + LevelName(Entry.Level) + "] [" + std::to_string(gettid()) + "] " +
         Win1252ToUtf8(OneLine(text)) + "\n";
}

void ToErrorOutput(const std::string& Line) {
  std::fwrite(Line.data(), 1, Line.size(), stderr);
  std::fflush(stderr);
}

int OpenAppending(const std::string& OsPath) {
  return ::open(OsPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

// 0 with the open file's size in Size, else the reason it is not known.
int FileSize(int Handle, std::size_t& Size) {
  struct stat info{};
  if (::fstat(Handle, &info) != 0) return errno;
  Size = static_cast<std::size_t>(info.st_size);
  return 0;
}

// Other programs may write the same folder's log. Each holds a lock on the
// whole file while it writes an entry or rotates, so a line is never cut
// into by another, a cut-off line is taken back over nothing but itself,
// and the file's size that decides on rotation is the same for all.
int LockWholeFile(int Handle, short Type, int Command) {
  struct flock request{};
  request.l_type = Type;
  request.l_whence = SEEK_SET;
  while (::fcntl(Handle, Command, &request) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

void CloseHandle(TLogState& State) {
  if (State.Handle >= 0) ::close(State.Handle);
  State.Handle = -1;
}

// Closing a handle drops its lock only when no child made by fork still
// shares the open file, so the lock is given back on its own first.
void Unlock(TLogState& State) {
  if (const int error = LockWholeFile(State.Handle, F_UNLCK, F_OFD_SETLK)) {
    ToErrorOutput(LineText({TLogLevel::Error, "DiagnosticLog", "Sperre nicht freigegeben, Datei geschlossen: " +
                                                                   State.FilePath,
                            Utf8ToWin1252(std::strerror(error))}));
    CloseHandle(State);
  }
}

void UnlockAndClose(TLogState& State) {
  if (State.Handle >= 0) Unlock(State);
  CloseHandle(State);
}

int OpenHandle(TLogState& State) {
  if (State.Handle >= 0 && State.HandleOwner == ::getpid()) return 0;
  CloseHandle(State);
  State.Handle = OpenAppending(State.OsPath);
  if (State.Handle < 0) return errno;
  State.HandleOwner = ::getpid();
  return 0;
}

// 0 with Named telling whether the handle's file is the one that carries
// the log's name now, else the reason that cannot be told.
int CarriesTheName(const TLogState& State, bool& Named) {
  struct stat open{};
  struct stat named{};
  if (::fstat(State.Handle, &open) != 0) return errno;
  if (::stat(State.OsPath.c_str(), &named) != 0) {
    Named = false;
    return errno == ENOENT ? 0 : errno;
  }
  Named = open.st_dev == named.st_dev && open.st_ino == named.st_ino;
  return 0;
}

// Locks the file that carries the log's name. When another program has
// rotated since this handle was opened, the handle holds a backup now, and
// the file under the name is opened in its place. Only the lock's holder
// renames the file, so the name stays on it until the lock is given back.
int LockCurrentFile(TLogState& State) {
  for (;;) {
    if (const int error = OpenHandle(State)) return error;
    if (const int error = LockWholeFile(State.Handle, F_WRLCK, F_OFD_SETLKW)) return error;
    bool named = false;
    if (const int error = CarriesTheName(State, named)) {
      Unlock(State);
      return error;
    }
    if (named) return 0;
    UnlockAndClose(State);
  }
}

// A line cut off by a full disk is taken back, so the file holds only whole
// entries; only when that cannot be done does the next line start with a
// break. The file is cut only where it ended before this write and only
// while it still ends with this write, so no other writer's line goes.
void TakeBackPart(TLogState& State, std::size_t SizeBefore, std::size_t Written) {
  if (Written == 0) return;
  std::size_t size = 0;
  const bool ownEnd = FileSize(State.Handle, size) == 0 && size == SizeBefore + Written;
  State.LineOpen = !ownEnd || ::ftruncate(State.Handle, static_cast<off_t>(SizeBefore)) != 0;
}

// 0 when the file holds the whole text, else the reason it does not. The
// caller holds the file's lock; SizeBefore is its size under that lock.
int WriteAll(TLogState& State, const std::string& Text, std::size_t SizeBefore) {
  std::size_t done = 0;
  while (done < Text.size()) {
    const ssize_t wrote = State.Write(State.Handle, Text.data() + done, Text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int reason = wrote < 0 ? errno : ENOSPC;
      TakeBackPart(State, SizeBefore, done);
      return reason;
    }
    done += static_cast<std::size_t>(wrote);
  }
  State.LineOpen = false;
  return 0;
}

std::string BackupPath(const TLogState& State, std::size_t Number) {
  const std::filesystem::path path(State.OsPath);
  return (path.parent_path() / (path.stem().string() + "." + std::to_string(Number) + path.extension().string()))
      .string();
}

// Called holding the lock of the file under the log's name. The oldest
// backup goes, each other one moves one place back, and the full file
// becomes the newest backup; the next entry makes the file anew.
int Rotate(TLogState& State) {
  int error = 0;
  for (std::size_t n = State.Backups; n > 0 && error == 0; --n) {
    const std::string from = n == 1 ? State.OsPath : BackupPath(State, n - 1);
    if (::rename(from.c_str(), BackupPath(State, n).c_str()) != 0 && errno != ENOENT) error = errno;
  }
  if (error == 0 && State.Backups == 0 && ::unlink(State.OsPath.c_str()) != 0 && errno != ENOENT) error = errno;
  UnlockAndClose(State);
  return error;
}

// 0 when the file took the line, else the reason it did not.
int ToFile(TLogState& State, const std::string& Line) {
  for (;;) {
    if (const int error = LockCurrentFile(State)) return error;
    std::size_t size = 0;
    if (const int error = FileSize(State.Handle, size)) {
      Unlock(State);
      return error;
    }
    if (size > 0 && size + Line.size() > State.MaxBytes) {
      if (const int error = Rotate(State)) return error;
      continue;
    }
    const int error = WriteAll(State, State.LineOpen ? "\n" + Line : Line, size);
    Unlock(State);
    return error;
  }
}

std::string MissedNote(const TLogState& State) {
  return LineText({TLogLevel::Warning, "DiagnosticLog",
                   std::to_string(State.Missed) +
                       " Eintraege fehlen hier; die Datei nahm sie nicht an, sie gingen an die Fehlerausgabe",
                   State.MissedCause});
}

// While the file refuses, entries go to the error output, the first one
// after a line that says why; the first line the file takes again is the
// count of what it missed, so the file's reader knows of the gap.
void WriteEntry(TLogState& State, const std::string& Line) {
  int error = 0;
  if (State.Missed > 0) error = ToFile(State, MissedNote(State));
  if (error == 0) {
    State.Missed = 0;
    error = ToFile(State, Line);
  }
  if (error == 0) return;
  if (State.Missed == 0) {
    State.MissedCause = Utf8ToWin1252(std::strerror(error));
    ToErrorOutput(LineText({TLogLevel::Error, "DiagnosticLog", "Datei nicht beschreibbar: " + State.FilePath,
                            State.MissedCause}));
  }
  ++State.Missed;
  ToErrorOutput(Line);
}

}  // namespace

void LogWrite(TLogLevel Level, const char* Where, const std::string& What, const std::string& Cause) {
  TLogState& state = State();
  std::lock_guard<std::mutex> hold(state.Lock);
  const bool written = !state.OsPath.empty() || Level != TLogLevel::Info;
  if (!written && !state.Observer) return;
  const TLogEntry entry{Level, Where ? Where : "", What, Cause};
  if (state.Observer) state.Observer->Logged(entry);
  if (!written) return;
  if (state.OsPath.empty()) ToErrorOutput(LineText(entry));
  else WriteEntry(state, LineText(entry));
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
  const int handle = OpenAppending(path);
  if (handle < 0) {
    const int error = errno;
    throw EInOutError("Das Diagnose-Protokoll " + FromOsPath(path) +
                          " kann nicht geschrieben werden: " + Utf8ToWin1252(std::strerror(error)),
                      error);
  }
  TLogState& state = State();
  std::lock_guard<std::mutex> hold(state.Lock);
  CloseHandle(state);
  state.Handle = handle;
  state.HandleOwner = ::getpid();
  state.OsPath = path;
  state.FilePath = FromOsPath(path);
  state.MaxBytes = MaxFileBytes;
  state.Backups = Backups;
  state.LineOpen = false;
}

void CloseDiagnosticLog() {
  TLogState& state = State();
  std::lock_guard<std::mutex> hold(state.Lock);
  CloseHandle(state);
  state.OsPath.clear();
  state.FilePath.clear();
  state.Missed = 0;
  state.LineOpen = false;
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

TLogFileWrite SetLogFileWrite(TLogFileWrite Write) {
  TLogState& state = State();
  std::lock_guard<std::mutex> hold(state.Lock);
  const TLogFileWrite previous = state.Write;
  state.Write = Write ? Write : ::write;
  return previous;
}
