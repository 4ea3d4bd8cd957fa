// The Emit driver's receive side, timed: a long stream in the style of a
// recording from each reader kind (cards, punches, times and status
// messages with noise between them) is handed to the driver in the chunks
// a serial read delivers, and the driver cuts, checks and decodes it into
// its lists. Printed per kind: frames per second, bytes per second, and the
// ratio to what the fastest reader's link (115200 bit/s, 10 bits a byte)
// can carry of that same stream in a second. "Taken" counts the cards and
// punches queued; an MTR status only updates the unit's status, and a frame
// that noise imitated or cut into is read as damaged.
//
// Usage: emit_stream_bench [seconds]   (time per kind, 1 by default)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "punch/EmitTreiber.h"
#include "tests/support/EmitReaderSimulator.h"

namespace {

constexpr double FastestLinkBytesPerSecond = 115200.0 / 10.0;
constexpr size_t ReadSize = 16;  // bytes a serial read hands over at these rates

struct TStream {
  const char* Name;
  uint8_t Kind;
  bool ReceivingPunches;
  std::string Wire;
  size_t Frames = 0;
};

TEmitSimCard Card(uint32_t ANumber, std::mt19937& ARng) {
  TEmitSimCard card;
  card.Number = ANumber;
  const int slots = 10 + static_cast<int>(ARng() % 40);
  for (int i = 0; i < slots; ++i)
    card.Slots.push_back({static_cast<uint8_t>(31 + ARng() % 60), static_cast<uint16_t>(60 * (i + 1))});
  card.Text = "Lauf " + std::to_string(ANumber);
  return card;
}

// Noise that starts no frame of the kind.
std::string Noise(uint8_t AKind, std::mt19937& ARng) {
  std::string noise;
  const int n = static_cast<int>(ARng() % 4);
  for (int i = 0; i < n; ++i) noise.push_back(static_cast<char>(AKind == 5 || AKind == 4 ? 'a' + ARng() % 26 : 0x10 + ARng() % 0x60));
  return noise;
}

TStream Build(const char* AName, uint8_t AKind, bool APunches, size_t AFrames) {
  std::mt19937 rng(7);
  TStream s{AName, AKind, APunches, {}, AFrames};
  const std::string clock("\x13\x03\x04\x05\x06\x07", 6);
  for (size_t i = 0; i < AFrames; ++i) {
    const uint32_t nr = 100000 + static_cast<uint32_t>(i % 50000);
    std::string frame;
    switch (AKind) {
      case 0: frame = APunches ? EmitSim250Punch(nr, 31 + i % 60) : EmitSim250Card(Card(nr, rng)); break;
      case 1: frame = i % 10 == 9 ? EmitSimMTRStatus({}) : EmitSimMTRCard(Card(nr, rng), 9, clock); break;
      case 4: frame = EmitSimOnlinePunch(nr, 31 + i % 60) + "\r\n"; break;
      default:
        frame = i % 3 == 0   ? EmitSimECUCard(Card(nr, rng), nr, 2)
                : i % 3 == 1 ? EmitSimECUPunch(nr, 31 + i % 60, "10:11:12.345")
                             : EmitSimECUFrame({"C248", "F001010:11:12.345"});
        frame += "\r\n";
    }
    s.Wire += Noise(AKind, rng) + (AKind == 0 ? EmitSimXor250(frame) : frame);
  }
  return s;
}

size_t Drain(TEmitTreiber& ATreiber) {
  size_t n = ATreiber.ControlcardListe.size();
  ATreiber.ControlcardListe.clear();
  auto& items = ATreiber.PunchListe->LockList();
  n += items.size();
  TBAseOnlineStempelList::ClearTempList(items, 0);
  ATreiber.PunchListe->UnlockList();
  return n;
}

void Run(const TStream& AStream, double ASeconds) {
  using Clock = std::chrono::steady_clock;
  auto treiber = TEmitTreiber::CreateEmitTreiber(nullptr, "", nullptr, nullptr, 0, false, AStream.Kind);
  treiber->ReceivingPunches = AStream.ReceivingPunches;
  treiber->KeepQuiet = true;
  treiber->SetIsIdle(true);
  size_t passes = 0, taken = 0;
  const auto start = Clock::now();
  auto now = start;
  do {
    for (size_t at = 0; at < AStream.Wire.size(); at += ReadSize)
      treiber->ProcessReceivedBytes(false, AStream.Wire.substr(at, ReadSize));
    taken += Drain(*treiber);
    ++passes;
    now = Clock::now();
  } while (std::chrono::duration<double>(now - start).count() < ASeconds);
  const double secs = std::chrono::duration<double>(now - start).count();
  const double frames = static_cast<double>(passes * AStream.Frames) / secs;
  const double bytes = static_cast<double>(passes * AStream.Wire.size()) / secs;
  const double linkFrames = FastestLinkBytesPerSecond * static_cast<double>(AStream.Frames) /
                            static_cast<double>(AStream.Wire.size());
  std::printf("  %-22s %10.0f frames/s %8.1f MB/s   link carries %7.1f frames/s   ratio %8.0fx   (%zu of %zu taken)\n",
              AStream.Name, frames, bytes / 1e6, linkFrames, frames / linkFrames, taken,
              passes * AStream.Frames);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
  std::printf("Emit stream through the driver's frame cutter and decoders (%zu-byte reads):\n", ReadSize);
  const std::vector<TStream> streams = {
      Build("250 reader cards", 0, false, 2000),   Build("250 reader punches", 0, true, 20000),
      Build("MTR cards + status", 1, false, 2000), Build("online reader", 4, true, 20000),
      Build("ECU/ETS mixed", 5, true, 6000),
  };
  for (const TStream& s : streams) Run(s, seconds);
  return 0;
}
