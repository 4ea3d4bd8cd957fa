// Punches the punch log did not take: kept in memory and in the hold file
// beside the punch log until a later try stores them, in their order. One
// not sent yet is sent meanwhile; one sent already is stored with its
// record's send state, so the receiver gets it once and the log keeps it.
//
// The hold file is text, one punch a line, appended and synced as each
// punch is held, so a crash or an exit keeps it for the next start (which
// stores it as unsent: whether its record was read died with the process):
//   opTyp CodeNr ChipNr CodeTag CodeZeit\n        (decimal, one space apart)
// A line that does not read as five numbers (a write cut short) is skipped.
// Once the held punches are gone the file is removed; while some remain it
// is replaced by a file with just those.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

#include "foundation/GWMessageDlg.h"
#include "foundation/GWML.h"
#include "foundation/SystemReason.h"
#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Win1252.h"
#include "punch/PunchTransfer.h"

namespace {

const char* const kHeldBoxText = "Stempel konnten weder gespeichert noch gesendet werden.";
const char* const kHeldSentBoxText = "Stempel konnten nicht in der Log-Datei gespeichert werden.";
const char* const kHeldStoredText = "Die aufbewahrten Stempel sind jetzt in der Log-Datei gespeichert.";
const char* const kPunchLogCaption = "Stempel Log-Datei";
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

void TPunchTransfer::HoldPunch(const THeldPunch& AEntry) {
  HeldPunches.push_back(AEntry);
  AppendToHoldFile(AEntry.Punch);
  if (FHoldReported) return;
  FHoldReported = true;
  FHoldBoxDue = true;
  // One line for the whole stretch: the punches' lines are in the window.
  LogWarning("TPunchTransfer::HoldPunch", "Stempel werden aufbewahrt, bis die Log-Datei sie speichert");
}

// The operator was told of the hold, or is about to be: the stored box
// ends that story (and replaces a held box not shown yet).
void TPunchTransfer::HoldEnded() {
  if (FHoldReported) {
    LogInfo("TPunchTransfer::HoldEnded", "Aufbewahrte Stempel in der Log-Datei gespeichert");
    FStoredBoxDue = true;
  }
  FHoldBoxDue = false;
  FHoldReported = false;
  FHoldToldOnDisk = false;
}

// A hold file that cannot be written leaves the punch in memory only, which
// the operator must know: it would not survive an exit. A box that already
// promised the disk is followed by one that takes the promise back.
void TPunchTransfer::AppendToHoldFile(const TBaseOnlineStempel& APunch) {
  if (HoldFileName.empty()) return;
  if (WriteSynced(HoldFileName, HoldLine(APunch), O_APPEND)) return;
  const std::string reason = SystemReasonText(errno, "TPunchTransfer::AppendToHoldFile");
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
  for (const THeldPunch& entry : HeldPunches) text += HoldLine(entry.Punch);
  const std::string temp = HoldFileName + ".new";
  if (WriteSynced(temp, text, O_TRUNC) && ::rename(ToOsPath(temp).c_str(), ToOsPath(HoldFileName).c_str()) == 0) {
    FHoldFileRefusal.clear();
    return;
  }
  // The old file still holds every remaining punch (and some gone since):
  // a punch sent twice is dropped by the receiver, a lost one is not.
  ::unlink(ToOsPath(temp).c_str());
}

// Oldest first; once one is refused again no later one is stored, so the
// rows keep the order of the punches, but those not sent yet are still
// sent. A punch the log refuses for good holds none back: the later ones
// are stored past it, and it stays held (sent all the same) without being
// tried again, since only another definition of the log could let it in;
// the hold file keeps it for the next start, which checks that definition
// first. A round started from within a round (a drain run by the resend
// after a successful try) leaves the held punches to the outer.
void TPunchTransfer::RetryHeldPunches() {
  if (HeldPunches.empty() || FRetryingHeld) return;
  const TValueScope<bool> retrying(FRetryingHeld, true);
  std::vector<bool> stored;
  {
    const TValueScope<TBaseOnlineStempel*> current(OnlineStempel, OnlineStempel);
    const TValueScope<bool> quiet(FQuietFailures, true);
    bool waiting = false;
    // By index and on a copy: the try may process punches that hold more.
    for (size_t i = 0; i < HeldPunches.size(); ++i) {
      THeldPunch entry = HeldPunches[i];
      OnlineStempel = &entry.Punch;
      const bool tried = !waiting && !entry.RefusedForGood;
      stored.push_back(StoreAndSendCurrent(entry, {.Retry = true, .MayStore = tried}));
      if (tried && !stored.back()) entry.RefusedForGood = FRefusedForGood;
      waiting = waiting || (!stored.back() && !entry.RefusedForGood);
      HeldPunches[i] = entry;
    }
  }
  if (std::find(stored.begin(), stored.end(), true) == stored.end()) return;
  std::vector<THeldPunch> left;
  for (size_t i = 0; i < HeldPunches.size(); ++i)
    if (i >= stored.size() || !stored[i]) left.push_back(HeldPunches[i]);
  HeldPunches = std::move(left);
  RewriteHoldFile();
  if (HeldPunches.empty()) HoldEnded();
}

bool TPunchTransfer::HeldPunchWaits() const {
  return std::any_of(HeldPunches.begin(), HeldPunches.end(),
                     [](const THeldPunch& AEntry) { return !AEntry.RefusedForGood; });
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
    HeldPunches.push_back(THeldPunch{.Punch = punch});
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
  FollowReceiverEnd();
  if (FLink.State == TLinkState::Open) return true;
  const bool mayConnect = FLink.State == TLinkState::Connecting || Rules(FLink.State).MayBeginConnect;
  if (TCPClient.Host.empty() || !mayConnect) return false;
  try {
    if (!ConnectWithoutWaiting()) return false;
  } catch (...) {
    // The rows stay unsent and the retry timer tries the receiver again.
    // One line per outage: the timer tries every few seconds.
    if (!FReceiverAway)
      LogCaught(TLogLevel::Info, "TPunchTransfer::ReachReceiver", "Empfaenger nicht erreicht");
    FReceiverAway = true;
    if (std::exchange(FRecordsAwaitConnect, false)) ReportFailedConnect();
    return false;
  }
  if (FReceiverAway) LogInfo("TPunchTransfer::ReachReceiver", "Empfaenger wieder erreicht");
  FReceiverAway = false;
  FRecordsAwaitConnect = false;
  FView.ShowConnectionStatus(true, false, TCPClient.Host);
  return true;
}

// The records that waited are unsent rows already, and their lines are
// written: the failure gets a line of its own.
void TPunchTransfer::ReportFailedConnect() {
  WriteErrorLogLine(SendErrorText);
  FView.ShowConnectionStatus(false, false, TCPClient.Host);
}

// While the resend dialog is open, its rows wait for the operator. Rows on
// a connection whose receiver ended its sending are settled here too: the
// reset that ends such a connection (a receiver killed, or closed by its
// system's own time-outs) makes its socket signal nothing more.
void TPunchTransfer::RetryUnsent() {
  const TRoadWorkNotice notice(*this);
  if (DoNotReceive() || SendingWaits()) return;
  RetryHeldPunches();
  if (TCPClient.PeerEnded() && SettleDelivery(true)) FlushPunchLog();
  GoOnWithLateRound();
  // While the log refuses the held punches it cannot record a resend
  // either: the rows would go again on every try.
  if (ResendableRows() && !HeldPunchWaits() && !OfferOpen() && ReachReceiver()) ResendPunchLog(true);
  ShowDueBoxes();
}

void TPunchTransfer::ShowDueBoxes() {
  if (FHoldBoxDue) {
    FHoldBoxDue = false;
    ShowFehlerMsg(nullptr, HeldBoxText());
  }
  if (FStoredBoxDue) {
    FStoredBoxDue = false;
    ShowMeldung(nullptr, kPunchLogCaption, kHeldStoredText);
  }
}

// Says where the held punches are really kept: a promise of the disk that
// the disk refused would let the operator close a program that holds them
// in memory only.
std::string TPunchTransfer::HeldBoxText() {
  const bool onDisk = !HoldFileName.empty() && FHoldFileRefusal.empty();
  FHoldToldOnDisk = onDisk;
  const bool allSent =
      std::all_of(HeldPunches.begin(), HeldPunches.end(), [](const THeldPunch& e) { return e.Sent; });
  std::string text = MLText(allSent ? kHeldSentBoxText : kHeldBoxText) + " ";
  if (onDisk) return text + Format(MLText(kHeldOnDiskText), {HoldFileName});
  if (!FHoldFileRefusal.empty())
    text += Format(MLText(kHoldFileRefusedText), {HoldFileName, FHoldFileRefusal}) + " ";
  return text + MLText(kHeldInMemoryText);
}
