// Punches that could be neither stored nor sent: kept in memory and in the
// hold file beside the punch log until a later try stores or sends them.
//
// The hold file is text, one punch a line, appended and synced as each
// punch is held, so a crash or an exit keeps it for the next start:
//   opTyp CodeNr ChipNr CodeTag CodeZeit\n        (decimal, one space apart)
// A line that does not read as five numbers (a write cut short) is skipped.
// Once the held punches are gone the file is removed; while some remain it
// is replaced by a file with just those.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/GWMessageDlg.h"
#include "foundation/GWML.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Win1252.h"
#include "punch/PunchTransfer.h"

namespace {

const char* const kHeldBoxText = "Stempel konnten weder gespeichert noch gesendet werden.";
const char* const kHeldOnDiskText = "Sie werden in der Datei %s aufbewahrt und laufend erneut versucht.";
const char* const kHeldInMemoryText =
    "Sie werden nur im Arbeitsspeicher aufbewahrt und laufend erneut versucht; beim Beenden des "
    "Programms gehen sie verloren.";
const char* const kHoldFileRefusedText = "Die Datei %s konnte nicht geschrieben werden: %s.";

std::string HoldLine(const TBaseOnlineStempel& P) {
  return std::to_string(P.opTyp) + " " + std::to_string(P.CodeNr) + " " + std::to_string(P.ChipNr) + " " +
         std::to_string(P.CodeTag) + " " + std::to_string(P.CodeZeit) + "\n";
}

bool ParseHoldLine(const std::string& ALine, TBaseOnlineStempel& APunch) {
  std::istringstream in(ALine);
  long opTyp = 0, codeNr = 0, chipNr = 0, codeTag = 0, codeZeit = 0;
  if (!(in >> opTyp >> codeNr >> chipNr >> codeTag >> codeZeit)) return false;
  if (opTyp < 0 || opTyp > 0xFFFF || codeNr < 0 || codeNr > 0xFFFF) return false;
  APunch = TBaseOnlineStempel(static_cast<uint16_t>(opTyp), static_cast<uint16_t>(codeNr),
                              static_cast<int32_t>(chipNr), static_cast<int32_t>(codeTag),
                              static_cast<int32_t>(codeZeit));
  return true;
}

// Writes all of AText to the file and syncs it; false with errno set.
bool WriteSynced(const std::string& APath, const std::string& AText, int AFlags) {
  const int fd = ::open(ToOsPath(APath).c_str(), AFlags | O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  bool ok = true;
  while (ok && done < AText.size()) {
    const ssize_t n = ::write(fd, AText.data() + done, AText.size() - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (!(n < 0 && errno == EINTR)) ok = false;
  }
  ok = ok && ::fsync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return ok;
}

// Sets a value for the length of a block and gives the old one back on any
// way out, a throw included.
template <class T>
class TValueScope {
public:
  TValueScope(T& AValue, T ANew) : FValue(AValue), FOld(AValue) { FValue = ANew; }
  ~TValueScope() { FValue = FOld; }
  TValueScope(const TValueScope&) = delete;
  TValueScope& operator=(const TValueScope&) = delete;

private:
  T& FValue;
  T FOld;
};

}  // namespace

void TPunchTransfer::HoldPunch(const TBaseOnlineStempel& APunch) {
  HeldPunches.push_back(APunch);
  AppendToHoldFile(APunch);
  if (!FHoldReported) {
    FHoldReported = true;
    FHoldBoxDue = true;
  }
}

// A hold file that cannot be written leaves the punch in memory only, which
// the operator must know: it would not survive an exit. A box that already
// promised the disk is followed by one that takes the promise back.
void TPunchTransfer::AppendToHoldFile(const TBaseOnlineStempel& APunch) {
  if (HoldFileName.empty()) return;
  if (WriteSynced(HoldFileName, HoldLine(APunch), O_APPEND)) return;
  const std::string reason = std::strerror(errno);
  FView.WriteErrorLogLine(MLText("Datenbank-Fehler") + ": " + HoldFileName + ": " + reason);
  if (FHoldFileRefusal.empty() && FHoldToldOnDisk) FHoldBoxDue = true;
  FHoldFileRefusal = reason;
}

void TPunchTransfer::RewriteHoldFile() {
  if (HoldFileName.empty()) return;
  if (HeldPunches.empty()) {
    ::unlink(ToOsPath(HoldFileName).c_str());
    FHoldFileRefusal.clear();
    return;
  }
  std::string text;
  for (const TBaseOnlineStempel& punch : HeldPunches) text += HoldLine(punch);
  const std::string temp = HoldFileName + ".new";
  if (WriteSynced(temp, text, O_TRUNC) && ::rename(ToOsPath(temp).c_str(), ToOsPath(HoldFileName).c_str()) == 0) {
    FHoldFileRefusal.clear();
    return;
  }
  // The old file still holds every remaining punch (and some gone since):
  // a punch sent twice is dropped by the receiver, a lost one is not.
  ::unlink(ToOsPath(temp).c_str());
}

// Oldest first; the first that fails again ends the round, so the order of
// the punches is kept. A round started from within a round (a drain run by
// the resend after a successful try) leaves the held punches to the outer.
void TPunchTransfer::RetryHeldPunches() {
  if (HeldPunches.empty() || FRetryingHeld) return;
  const TValueScope<bool> retrying(FRetryingHeld, true);
  size_t done = 0;
  {
    const TValueScope<TBaseOnlineStempel*> current(OnlineStempel, OnlineStempel);
    const TValueScope<bool> quiet(FQuietFailures, true);
    while (done < HeldPunches.size()) {
      TBaseOnlineStempel punch = HeldPunches[done];
      OnlineStempel = &punch;
      if (!StoreAndSendCurrent(true)) break;
      ++done;
    }
  }
  if (done == 0) return;
  HeldPunches.erase(HeldPunches.begin(), HeldPunches.begin() + static_cast<std::ptrdiff_t>(done));
  RewriteHoldFile();
  if (HeldPunches.empty()) {
    FHoldReported = false;
    FHoldToldOnDisk = false;
  }
}

void TPunchTransfer::TakeInHeldPunches() {
  const TRoadWorkNotice notice(*this);
  if (HoldFileName.empty()) return;
  std::ifstream in(ToOsPath(HoldFileName));
  if (!in) return;
  std::string line;
  size_t taken = 0;
  while (std::getline(in, line)) {
    TBaseOnlineStempel punch;
    if (!ParseHoldLine(line, punch)) continue;
    HeldPunches.push_back(punch);
    ++taken;
  }
  in.close();
  if (taken == 0) {
    RewriteHoldFile();
    return;
  }
  FHoldReported = true;
  RetryHeldPunches();
  if (!HeldPunches.empty()) FHoldBoxDue = true;
}

// A connect that has not ended yet is finished by a later call (the
// window's timer ticks while it runs); after a stall none is begun before
// the back-off ends.
bool TPunchTransfer::ReachReceiver() {
  if (TCPClient.Connected()) return true;
  if (TCPClient.Host.empty() || (!TCPClient.Connecting() && ReconnectWaits())) return false;
  try {
    if (!ConnectWithoutWaiting()) return false;
  } catch (...) {
    // The rows stay unsent and the retry timer tries the receiver again.
    // One line per outage: the timer tries every few seconds.
    if (!FReceiverAway)
      LogCaught(TLogLevel::Info, "TPunchTransfer::ReachReceiver", "Empfaenger nicht erreicht");
    FReceiverAway = true;
    return false;
  }
  if (FReceiverAway) LogInfo("TPunchTransfer::ReachReceiver", "Empfaenger wieder erreicht");
  FReceiverAway = false;
  FView.ShowConnectionStatus(true, false, TCPClient.Host);
  return true;
}

// While the resend dialog is open, its rows wait for the operator.
void TPunchTransfer::RetryUnsent() {
  const TRoadWorkNotice notice(*this);
  if (DoNotReceive() || SendingWaits()) return;
  RetryHeldPunches();
  if (AnzNotTransferred > 0 && !OfferOpen() && ReachReceiver()) ResendPunchLog(true);
  ShowDueBoxes();
}

void TPunchTransfer::ShowDueBoxes() {
  if (!FHoldBoxDue) return;
  FHoldBoxDue = false;
  ShowFehlerMsg(nullptr, HeldBoxText());
}

// Says where the held punches are really kept: a promise of the disk that
// the disk refused would let the operator close a program that holds them
// in memory only.
std::string TPunchTransfer::HeldBoxText() {
  const bool onDisk = !HoldFileName.empty() && FHoldFileRefusal.empty();
  FHoldToldOnDisk = onDisk;
  std::string text = MLText(kHeldBoxText) + " ";
  if (onDisk) return text + Format(MLText(kHeldOnDiskText), {HoldFileName});
  if (!FHoldFileRefusal.empty())
    text += Format(MLText(kHoldFileRefusedText), {HoldFileName, FHoldFileRefusal}) + " ";
  return text + MLText(kHeldInMemoryText);
}
