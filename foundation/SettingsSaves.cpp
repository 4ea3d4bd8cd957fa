#include "foundation/SettingsSaves.h"

#include <algorithm>
#include <exception>

#include "foundation/SystemReason.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/IniFiles.h"

namespace {

struct TFileAndReason {
  std::string File;
  std::string Reason;
};

// A settings file names itself and the system's reason; any other failure
// has only its text.
TFileAndReason Describe(const std::exception_ptr& AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const EIniFileException& e) {
    // Rethrown only to read it; the caller has logged it already.
    return {e.FileName, e.ErrorCode != 0 ? SystemReasonText(e.ErrorCode, "TSettingsSaves") : e.Message()};
  } catch (const std::exception& e) {
    // As above.
    return {{}, e.what()};
  } catch (...) {
    // As above, for an exception that carries no text.
    return {{}, "unknown exception"};
  }
}

}  // namespace

void TSettingsSaves::NoteCaught(const char* AWhere) {
  LogCaught(TLogLevel::Warning, AWhere, "Einstellungen nicht gespeichert");
  const TFileAndReason failure = Describe(std::current_exception());
  // A full disk refuses every save of a file alike: the file is named once.
  const bool known = std::any_of(FFailures.begin(), FFailures.end(), [&](const TFailure& f) {
    return f.File == failure.File && f.Reason == failure.Reason;
  });
  if (!known) FFailures.push_back({failure.File, failure.Reason});
}

std::string TSettingsSaves::FailureLines() const {
  std::string lines;
  for (const TFailure& f : FFailures) {
    if (!lines.empty()) lines += "\n";
    lines += f.File.empty() ? f.Reason : f.File + ": " + f.Reason;
  }
  return lines;
}
