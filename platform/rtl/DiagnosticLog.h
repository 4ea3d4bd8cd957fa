// The program's diagnostic log: one line for every failure the program
// survived, naming where it happened, what failed and why, so an organiser
// has something to send and a developer something to read. Every layer
// calls it, the table engine included, so it knows nothing of Qt.
//
// Each entry is one line, written through to the file at once (entries are
// few), so a crash or a full disk keeps everything before it. Until a file
// is opened, warnings and errors go to the error output and information is
// dropped before any text is formatted. While the file refuses writes,
// every entry goes to the error output in the same form, and the first line
// the file takes again counts the entries it missed. Texts are
// Windows-1252 like all model text; the file holds UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

enum class TLogLevel : std::uint8_t { Info, Warning, Error };

struct TLogEntry {
  TLogLevel Level = TLogLevel::Info;
  std::string Where;  // the module or operation
  std::string What;   // what failed or happened
  std::string Cause;  // the caught exception's text, empty when none
};

void LogWrite(TLogLevel Level, const char* Where, const std::string& What, const std::string& Cause = {});
inline void LogError(const char* Where, const std::string& What) { LogWrite(TLogLevel::Error, Where, What); }
inline void LogWarning(const char* Where, const std::string& What) { LogWrite(TLogLevel::Warning, Where, What); }
inline void LogInfo(const char* Where, const std::string& What) { LogWrite(TLogLevel::Info, Where, What); }

// Inside a catch block: the entry carries the text of the exception being
// handled as its cause.
void LogCaught(TLogLevel Level, const char* Where, const std::string& What);

// The text of the exception being handled: its message, "unknown
// exception" for one that is no std::exception, empty outside a handler.
std::string CurrentExceptionText();

// The log file's name in its folder, and how large it grows: the file
// rotates at DiagnosticLogFileBytes, keeping DiagnosticLogBackups older
// files beside it ("Stelvar.1.log" is the newest of them).
inline constexpr const char* DiagnosticLogName = "Stelvar.log";
inline constexpr std::size_t DiagnosticLogFileBytes = 1024 * 1024;
inline constexpr std::size_t DiagnosticLogBackups = 3;

// Writes the log into Folder (created when missing) from now on. Throws
// EInOutError with the reason when the file cannot be opened; the log
// then stays where it was.
void OpenDiagnosticLog(const std::string& Folder, std::size_t MaxFileBytes = DiagnosticLogFileBytes,
                       std::size_t Backups = DiagnosticLogBackups);
// Closes the file; later entries go to the error output.
void CloseDiagnosticLog();
// The open file's path, empty while none is open.
std::string DiagnosticLogPath();

// Sees every entry as it is written, whatever the log's target (the tests'
// watch over what was logged). One at a time; returns the previous one.
class TLogObserver {
public:
  virtual ~TLogObserver() = default;
  virtual void Logged(const TLogEntry& Entry) = 0;
};
TLogObserver* SetLogObserver(TLogObserver* Observer);

// The call that puts bytes into the open file: the system's write, or in a
// test one that can fail as a full disk does (nullptr puts the system's
// back). Returns the previous one.
using TLogFileWrite = ssize_t (*)(int Handle, const void* Data, std::size_t Size);
TLogFileWrite SetLogFileWrite(TLogFileWrite Write);
