/*
 * Builds the messages of several Emit reader kinds and plays such a unit on a pseudo-terminal. The
 * listener hands each byte to Consume, which gathers a whole command; Answer then gets the reply
 * for the kind, applies holds and inserted messages, and SendAnswer adds any fault before Send
 * writes to the line. Tests set the state from their own thread while the listener's side uses it,
 * so both go through FLock. The Reply methods and those ending in Locked expect it to be held; it
 * is released before writing, because SendAnswer locks again and a paced write may wait long.
 */
#include "tests/support/EmitReaderSimulator.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

constexpr char EmitSTX = 2;
constexpr char EmitETX = 3;
constexpr char TAB = 9;

// Positions count from 1 and the low byte comes first: 0x012345 in 3 bytes at position 3 puts 45
// 23 01 at indexes 2 to 4. Nothing is appended, so the image must already be long enough.
void Put(std::string& AImage, size_t APos1, uint32_t AValue, int ABytes) {
  for (int i = 0; i < ABytes; ++i) AImage[APos1 - 1 + i] = static_cast<char>((AValue >> (8 * i)) & 0xFF);
}

void PutText(std::string& AImage, size_t APos1, const std::string& AText, size_t ALen) {
  for (size_t i = 0; i < ALen; ++i) AImage[APos1 - 1 + i] = i < AText.size() ? AText[i] : ' ';
}

uint8_t Sum(const std::string& ABytes, size_t AFrom, size_t ATo) {
  uint8_t s = 0;
  for (size_t i = AFrom; i < ATo; ++i) s = static_cast<uint8_t>(s + static_cast<uint8_t>(ABytes[i]));
  return s;
}

// Card number, week and year at APos1.., slots at ASlotPos1 (3 bytes each),
// the text at ATextPos1.
void PutCard(std::string& AImage, const TEmitSimCard& ACard, size_t ANumberPos1, size_t AWeekPos1,
             size_t ASlotPos1, size_t ATextPos1) {
  Put(AImage, ANumberPos1, ACard.Number, 3);
  Put(AImage, AWeekPos1, ACard.Week, 1);
  Put(AImage, AWeekPos1 + 1, ACard.Year, 1);
  // Slots past 50 are dropped, since they would run into the text: in the 250 image slots start at
  // 11 and take 150 bytes, and the text starts at 161.
  for (size_t i = 0; i < ACard.Slots.size() && i < 50; ++i) {
    Put(AImage, ASlotPos1 + 3 * i, ACard.Slots[i].Code, 1);
    Put(AImage, ASlotPos1 + 3 * i + 1, ACard.Slots[i].Seconds, 2);
  }
  PutText(AImage, ATextPos1, ACard.Text, 56);
}

std::string ClockText(uint16_t ASeconds) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.000", ASeconds / 3600, ASeconds / 60 % 60, ASeconds % 60);
  return text;
}

std::string Digits(int AValue) { return std::to_string(AValue); }

}  // namespace

// --- wire images --------------------------------------------------------------

std::string EmitSim250Card(const TEmitSimCard& Card) {
  std::string image(217, '\0');
  image[0] = image[1] = '\xFF';
  PutCard(image, Card, 3, 7, 11, 161);
  // The negated sum makes all 217 bytes add up to 0 modulo 256: a sum of 0xFE gives the check
  // 0x02.
  image[216] = static_cast<char>(-Sum(image, 0, 216));
  return image;
}

std::string EmitSim250Punch(uint32_t Card, uint8_t Code, uint8_t Week, uint8_t Year) {
  std::string image(10, '\0');
  image[0] = image[1] = '\xFF';
  Put(image, 3, Card, 3);
  Put(image, 7, Week, 1);
  Put(image, 8, Year, 1);
  Put(image, 9, Code, 1);
  // Unlike in the card image, the sum leaves out the two leading 0xFF bytes.
  image[9] = static_cast<char>(-Sum(image, 2, 9));
  return image;
}

std::string EmitSimMTRCard(const TEmitSimCard& Card, uint16_t MTRId, const std::string& Clock, uint32_t Unused) {
  std::string image(234, '\0');
  for (int i = 0; i < 4; ++i) image[i] = '\xFF';
  // Counts what follows the four 0xFF bytes, itself included: 234 - 4.
  image[4] = static_cast<char>(230);
  image[5] = 'M';
  Put(image, 7, MTRId, 2);
  // Clock needs at least six bytes: a shorter text would shrink the image and shift all later
  // positions.
  image.replace(8, 6, Clock.substr(0, 6));
  Put(image, 17, Unused, 4);
  PutCard(image, Card, 21, 24, 27, 177);
  image[232] = static_cast<char>(Sum(image, 0, 232));
  return image;
}

std::string EmitSimMTRStatus(const TEmitSimMTRStatus& Status) {
  std::string image(59, '\0');
  for (int i = 0; i < 4; ++i) image[i] = '\xFF';
  image[4] = 55;
  image[5] = 'S';
  Put(image, 7, Status.Id, 2);
  image.replace(8, 6, Status.Clock.substr(0, 6));
  Put(image, 17, Status.Battery, 1);
  Put(image, 18, Status.Recent, 4);
  Put(image, 22, Status.Oldest, 4);
  image[57] = static_cast<char>(Sum(image, 0, 57));
  return image;
}

std::string EmitSimETRLine(const std::string& Payload) {
  uint8_t check = Sum(Payload, 0, Payload.size()) & 0x7F;
  // Below 32 the check would be a control character, perhaps the CR that ends the line; 13 becomes
  // 45.
  if (check < 32) check = static_cast<uint8_t>(check + 32);
  return Payload + static_cast<char>(check) + '\r';
}

std::string EmitSimETRTime(const std::string& TimeText) { return EmitSimETRLine("A00000001" + TimeText); }

std::string EmitSimETRCard(const TEmitSimCard& Card, const std::string& TimeText) {
  std::string image(214, '\0');
  PutCard(image, Card, 1, 5, 9, 159);
  std::string hex;
  for (char c : image) {
    const auto b = static_cast<uint8_t>(c);
    // Each half byte becomes one character from '0' up, so 10 to 15 turn into ':' to '?' rather
    // than letters: 0xAF gives ":?".
    hex += static_cast<char>('0' + (b >> 4));
    hex += static_cast<char>('0' + (b & 0x0F));
  }
  // K and 18 zeros fill 19 characters, so the time starts at 20 and, if it has ten characters, the
  // card image at 30.
  return EmitSimETRLine("K" + std::string(18, '0') + TimeText + hex);
}

std::string EmitSimOnlinePunch(uint32_t Card, int Code) {
  return std::string(1, EmitSTX) + "N" + std::to_string(Card) + TAB + "C" + Digits(Code) + TAB + "T0" + EmitETX;
}

std::string EmitSimECUFrame(const std::vector<std::string>& Fields) {
  std::string frame(1, EmitSTX);
  for (size_t i = 0; i < Fields.size(); ++i) frame += (i ? std::string(1, TAB) : "") + Fields[i];
  return frame + EmitETX;
}

std::string EmitSimECUCard(const TEmitSimCard& Card, uint32_t Serial, uint32_t UnitId) {
  std::vector<std::string> fields = {"N" + std::to_string(Card.Number), "S" + std::to_string(Serial),
                                     "Y" + std::to_string(UnitId)};
  // Slot 0 with code 31 and 90 seconds becomes P0-31-00:01:30.000. The limit of 50 in PutCard does
  // not apply here.
  for (size_t i = 0; i < Card.Slots.size(); ++i)
    fields.push_back("P" + Digits(static_cast<int>(i)) + "-" + Digits(Card.Slots[i].Code) + "-" +
                     ClockText(Card.Slots[i].Seconds));
  fields.push_back("R" + Card.Text);
  return EmitSimECUFrame(fields);
}

std::string EmitSimECUPunch(uint32_t Card, int Code, const std::string& TimeText) {
  return EmitSimECUFrame({"N" + std::to_string(Card), "C" + Digits(Code), "E" + TimeText});
}

std::string EmitSimXor250(std::string Bytes) {
  // XOR undoes itself, so the same call turns wire bytes back into plain ones: 0xFF becomes 0x20
  // and back.
  for (char& c : Bytes) c = static_cast<char>(static_cast<uint8_t>(c) ^ 0xDF);
  return Bytes;
}

// --- simulator ----------------------------------------------------------------

TEmitReaderSimulator::TEmitReaderSimulator(uint8_t Kind) : FKind(Kind) {
  // Created in the body, after all other members, because bytes may reach the callback as soon as
  // the listener exists.
  FListener = std::make_unique<TPtyListener>(FPty, [this](uint8_t B) {
    Consume(B);
    ++FBytesDealtWith;
  });
}

TEmitReaderSimulator::~TEmitReaderSimulator() {
  // Must come first: a paced Send waits until the program reads, and without this flag the
  // listener could stay stuck in that wait.
  FStopping = true;
  FListener.reset();
}

// Gives the length with arguments, or 0 while the name is incomplete. An unknown name counts as 3
// bytes, so it is consumed and gets no reply.
size_t TEmitReaderSimulator::MTRCommandLength(const std::string& Pending) const {
  if (Pending.size() < 3) return 0;
  const std::string name = Pending.substr(0, 3);
  if (name == "/SC") return 9;
  if (name == "/GB" || name == "/SB") return 7;
  return 3;
}

void TEmitReaderSimulator::Consume(uint8_t B) {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FReceived.push_back(static_cast<char>(B));
  }
  FPending.push_back(static_cast<char>(B));
  std::string command;
  if (FKind == 1) {
    if (FPending[0] != '/') FPending.clear();
    // These commands have no terminator and their arguments may hold any byte, so only the length
    // tells where one ends.
    const size_t len = MTRCommandLength(FPending);
    if (len == 0 || FPending.size() < len) return;
    command = FPending.substr(0, len);
  } else if (FKind == 5) {
    if (FPending.size() < 2 || FPending.compare(FPending.size() - 2, 2, "\r\n") != 0) return;
    command = FPending;
  } else if (FKind == 2 || FKind == 3) {
    if (B != '\r') return;
    command = FPending;
  } else {
    FPending.clear();
    return;
  }
  FPending.clear();
  Answer(command);
}

void TEmitReaderSimulator::Answer(const std::string& Command) {
  std::string reply, held, before;
  bool hold = false;
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (FKind == 1) reply = ReplyMTR(Command);
    if (FKind == 5) reply = ReplyECU(Command);
    if (FKind == 2 || FKind == 3) reply = ReplyETR(Command);
    // A command without a reply changes nothing below: held answers, counters and the planned card
    // read wait for the next answered one.
    if (reply.empty()) return;
    const bool holding = FAnswersBeforeHold == 0 && FAnswersToHold > 0;
    // After HoldAnswers(2) three commands bring nothing, then A1, then A2 and A3. Held together,
    // the first two bring nothing and the third A1, A2 and A3.
    if (!(holding && FHoldTogether)) held.swap(FHeldAnswer);
    before.swap(FBeforeAnswer);
    ReadCardLocked(before);
    if (FAnswersBeforeHold > 0) {
      --FAnswersBeforeHold;
    } else if (holding) {
      --FAnswersToHold;
      FHeldAnswer += reply;
      hold = true;
    }
  }
  // What was owed goes first, then the unit's own messages, then this reply. The messages go
  // through Send, so neither FSilent nor a queued fault touches them.
  if (!held.empty()) SendAnswer(held);
  if (!before.empty()) Send(before);
  if (!hold) SendAnswer(reply);
  ++FAnswersGiven;
}

// The card read comes after a held answer the command releases: the unit
// sends what it owed first.
void TEmitReaderSimulator::ReadCardLocked(std::string& ABefore) {
  // A count of 1 reaches 0 at this answer and the card is read; 2 lets one answer pass first.
  if (FCardReadIn == 0 || --FCardReadIn > 0) return;
  // The reply was composed before this, so a status answered now still carries the former Recent.
  if (FKind == 1) FPackages[++FMTR.Recent] = FCardRead;
  ABefore += FCardRead;
}

void TEmitReaderSimulator::ReadCardBeforeAnswer(int ANth, std::string AMessage) {
  std::lock_guard<std::mutex> guard(FLock);
  FCardReadIn = ANth;
  FCardRead = std::move(AMessage);
}

void TEmitReaderSimulator::SetPaced(bool APaced) { FPaced = APaced; }

// Bounded only by the simulator's end: a program that stops reading holds
// the unit's line as a real one would.
void TEmitReaderSimulator::WaitUntilProgramRead() const {
  std::function<uint64_t()> reads;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Copied so that the callback later runs without the lock.
    reads = FProgramReads;
  }
  auto unread = [&] { return reads ? reads() < FPty.Written() : FPty.UnreadByProgram() > 0; };
  while (unread() && !FStopping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TEmitReaderSimulator::SetProgramReads(std::function<uint64_t()> AReads) {
  std::lock_guard<std::mutex> guard(FLock);
  FProgramReads = std::move(AReads);
}

void TEmitReaderSimulator::SendBeforeNextAnswer(std::string ABytes) {
  std::lock_guard<std::mutex> guard(FLock);
  FBeforeAnswer = std::move(ABytes);
}

void TEmitReaderSimulator::HoldAnswers(int ACount, int AAfter) {
  std::lock_guard<std::mutex> guard(FLock);
  FAnswersToHold = ACount;
  FAnswersBeforeHold = AAfter;
  FHoldTogether = false;
}

void TEmitReaderSimulator::HoldAnswersTogether(int ACount, int AAfter) {
  HoldAnswers(ACount, AAfter);
  std::lock_guard<std::mutex> guard(FLock);
  FHoldTogether = true;
}

std::string TEmitReaderSimulator::ReplyMTR(const std::string& Command) {
  const std::string name = Command.substr(0, 3);
  if (name == "/ST") return EmitSimMTRStatus(FMTR);
  if (name == "/CL") {
    FPackages.clear();
    // Oldest above Recent marks an empty store. Numbering goes on: with Recent 5, Oldest becomes
    // 6, the number of the next card read.
    FMTR.Oldest = FMTR.Recent + 1;
    return EmitSimMTRStatus(FMTR);
  }
  if (name == "/SC") FMTRClock = Command.substr(3, 6);
  if (name == "/GB") {
    uint32_t nr = 0;
    // Four bytes, low first: 05 01 00 00 gives 261. The cast keeps bytes above 127 from turning
    // negative.
    for (int i = 3; i >= 0; --i) nr = (nr << 8) | static_cast<uint8_t>(Command[3 + i]);
    const auto it = FPackages.find(nr);
    if (it != FPackages.end()) return it->second;
  }
  return {};
}

std::string TEmitReaderSimulator::ECUStatusLocked() const {
  return EmitSimECUFrame({"I" + FECU.Typ + "-V2.1", "C" + std::to_string(FECU.CodeNr), "Y" + std::to_string(FECU.Id),
                          "X" + std::to_string(FECU.XMode), "A31-85", "U13.12.2026", "W10:11:12.000",
                          "H0310", "M1-1"});
}

std::string TEmitReaderSimulator::ReplyECU(const std::string& Command) {
  const std::string name = Command.substr(0, 3);
  // Five is the three-character name plus CR LF, so "/CD31" with its line end leaves "31".
  const std::string arg = Command.size() >= 5 ? Command.substr(3, Command.size() - 5) : std::string();
  if (name == "/ST") return ECUStatusLocked();
  if (name == "/CL") {
    FErased = true;
    FECUBackup.clear();
    return ECUStatusLocked();
  }
  if (name == "/SC") {
    FECUClock = arg;
    return ECUStatusLocked();
  }
  if (name == "/CD") {
    if (!FECU.Stubborn) FECU.CodeNr = std::atoi(arg.c_str());
    return EmitSimECUFrame({"C" + std::to_string(FECU.CodeNr)});
  }
  if (name == "/PP") FECU.XMode = std::atoi(arg.c_str());
  if (name == "/QD") {
    std::string all;
    for (const std::string& m : FECUBackup) all += m + "\r\n";
    return all + ECUStatusLocked();
  }
  return {};
}

std::string TEmitReaderSimulator::ReplyETR(const std::string& Command) {
  // The front message is repeated on every '?' until a '+' removes it, so a lost answer can be
  // asked for again.
  if (Command.find('+') != std::string::npos) {
    if (!FPollReplies.empty()) FPollReplies.pop_front();
    return {};
  }
  if (Command.find('?') == std::string::npos) return {};
  return FPollReplies.empty() ? EmitSimETRLine("-") : FPollReplies.front();
}

void TEmitReaderSimulator::SendAnswer(std::string Bytes) {
  TEmitSimFault fault = TEmitSimFault::None;
  {
    std::lock_guard<std::mutex> guard(FLock);
    // Returns before the fault queue, so queued faults wait until the unit speaks again.
    if (FSilent) return;
    if (!FFaults.empty()) {
      // One fault per answer as sent: a held answer takes its fault on release, and answers held
      // together share one.
      fault = FFaults.front();
      FFaults.pop_front();
    }
  }
  switch (fault) {
    case TEmitSimFault::Silence: return;
    case TEmitSimFault::Noise: Bytes = (FKind <= 1 ? std::string("\x11\x22\x33") : std::string("zq")) + Bytes; break;
    case TEmitSimFault::BadCheck:
      // For these kinds the last byte, the ETX of an ECU frame, is replaced. Otherwise one bit of
      // the check flips: the last byte for kind 0, else the last but one, before the MTR's final
      // zero or the ETR's CR.
      if (FKind == 4 || FKind == 5)
        Bytes.back() = 'x';
      else
        Bytes[FKind == 0 ? Bytes.size() - 1 : Bytes.size() - 2] ^= 0x01;
      break;
    case TEmitSimFault::None: break;
  }
  Send(Bytes);
}

void TEmitReaderSimulator::Send(std::string_view Bytes) {
  // XORed as the last step, so checks and faults are made on plain bytes.
  const std::string wire = FKind == 0 ? EmitSimXor250(std::string(Bytes)) : std::string(Bytes);
  if (!FPaced) {
    FPty.Write(wire);
    return;
  }
  for (size_t at = 0; at < wire.size() && !FStopping; at += PacedPieceBytes) {
    WaitUntilProgramRead();
    FPty.Write(std::string_view(wire).substr(at, PacedPieceBytes));
  }
}

void TEmitReaderSimulator::SendInChunks(std::string_view Bytes, size_t ChunkSize, int PauseMs) {
  // ChunkSize must not be 0, or the loop would never advance. The wait follows the last chunk too.
  for (size_t at = 0; at < Bytes.size(); at += ChunkSize) {
    Send(Bytes.substr(at, ChunkSize));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(PauseMs);
    while (FPty.UnreadByProgram() > 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string TEmitReaderSimulator::Received() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FReceived;
}

void TEmitReaderSimulator::ClearReceived() {
  std::lock_guard<std::mutex> guard(FLock);
  FReceived.clear();
}

bool TEmitReaderSimulator::WaitForReceived(const std::string& Tail, int TimeoutMs) const {
  // The bytes are looked at before the clock, so a time-out of 0 still checks once. Later bytes
  // spoil the match, so Tail must be the last thing written.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(FLock);
      if (FReceived.size() >= Tail.size() &&
          FReceived.compare(FReceived.size() - Tail.size(), Tail.size(), Tail) == 0)
        return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool TEmitReaderSimulator::WaitForReceivedCount(size_t Count, int TimeoutMs) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (Received().size() < Count) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void TEmitReaderSimulator::FaultNextAnswers(std::vector<TEmitSimFault> Faults) {
  std::lock_guard<std::mutex> guard(FLock);
  FFaults.assign(Faults.begin(), Faults.end());
}

void TEmitReaderSimulator::SetSilent(bool Silent) {
  std::lock_guard<std::mutex> guard(FLock);
  FSilent = Silent;
}

void TEmitReaderSimulator::SetMTRStatus(const TEmitSimMTRStatus& Status) {
  std::lock_guard<std::mutex> guard(FLock);
  FMTR = Status;
}

TEmitSimMTRStatus TEmitReaderSimulator::MTRStatus() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FMTR;
}

void TEmitReaderSimulator::StorePackage(uint32_t Nr, const std::string& Message) {
  std::lock_guard<std::mutex> guard(FLock);
  // Recent and Oldest stay as they are; SetMTRStatus sets them.
  FPackages[Nr] = Message;
}

std::string TEmitReaderSimulator::MTRClock() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FMTRClock;
}

void TEmitReaderSimulator::SetECU(const TEmitSimECU& Unit) {
  std::lock_guard<std::mutex> guard(FLock);
  FECU = Unit;
}

TEmitSimECU TEmitReaderSimulator::ECU() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FECU;
}

void TEmitReaderSimulator::StoreECUBackup(std::vector<std::string> Messages) {
  std::lock_guard<std::mutex> guard(FLock);
  // Stored without CR LF, which the /QD reply adds after each message.
  FECUBackup = std::move(Messages);
}

bool TEmitReaderSimulator::Erased() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FErased;
}

std::string TEmitReaderSimulator::ECUClock() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FECUClock;
}

void TEmitReaderSimulator::QueuePollReplies(std::vector<std::string> Lines) {
  std::lock_guard<std::mutex> guard(FLock);
  // Lines must be complete, with check character and CR, as ReplyETR hands them out unchanged.
  // Whatever was still queued is dropped.
  FPollReplies.assign(Lines.begin(), Lines.end());
}

size_t TEmitReaderSimulator::PollRepliesLeft() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FPollReplies.size();
}
