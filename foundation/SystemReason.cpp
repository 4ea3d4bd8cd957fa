/*
 * Logs the system's message for an error number, then returns a translated text chosen by cause.
 */
#include "foundation/SystemReason.h"

#include <cerrno>

#include "foundation/GWML.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/SysUtils.h"

namespace {

// The native text of a common cause; nullptr for any other.
const char* CommonCauseText(int AErrno) {
  // Numbers that mean the same to the operator share a text: a used-up quota (EDQUOT) reads like a
  // full disk.
  switch (AErrno) {
    case EACCES:
    case EPERM: return "Keine Zugriffsrechte";
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return "Das Laufwerk ist voll";
    case ENOENT:
    case ENOTDIR: return "Der Ordner existiert nicht";
    case EROFS: return "Das Laufwerk ist schreibgeschuetzt";
    default: return nullptr;
  }
}

}  // namespace

std::string SystemReasonText(int AErrno, const char* AWhere) {
  // Leaves before the log line, so a call without an error writes nothing.
  if (AErrno == 0) return {};
  LogInfo(AWhere, "Systemmeldung " + std::to_string(AErrno) + ": " + SysErrorMessage(AErrno));
  if (const char* common = CommonCauseText(AErrno)) return MLText(common);
  return Format(MLText("Systemfehler %d"), {AErrno});
}
