// Reading a SportIdent station's backup memory page by page.
//
// The memory is a ring of records from address 0x100 up to the highest
// address. Legacy pages run downwards: a page at address A holds the record
// at A first, then the one below it, and so on; the station answers a page
// request at address 0 with the page of its newest record. Extended pages run
// upwards from the address asked for.
//
// Replies (stored frames, 0-based):
//   legacy    74|7A CN A1 A0 n data[n]                 (0xC4, 0xCA accepted)
//   extended  81 LEN CN1 CN0 A2 A1 A0 data CRC CRC      data: LEN - 5 bytes
// Records (r0 first):
//   punch, firmware < 270    4  T = r1 r0 in 1/10 s, card r3 r2
//   punch, firmware >= 270   6  TD r1, TH r3, TL r2, card SI2 r0, SI1 r5, SI0 r4
//   punch, extended          6  TD r4, TH r2, TL r3, card SI2 r5, SI1 r0, SI0 r1
//   punch, extended format   8  card r0 r1 r2, date in r3 r4, seconds r5 r6, 1/256 s r7
//   time, firmware < 270     4  T = r2 r1 in 1/10 s plus r0 x 1/5 s
//   time, firmware >= 270    6  TD r1, TH r4, TL r3
#include <algorithm>
#include <cstring>

#include "platform/rtl/DiagnosticLog.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/MathUtils.h"
#include "platform/rtl/ScopeGuard.h"
#include "punch/ChipSI.h"
#include "punch/SIWire.h"
#include "punch/WireBytes.h"

namespace {

using siwire::Byte;
using siwire::Bytes;

bool AllFF(const uint8_t* P, size_t N) {
  return std::all_of(P, P + N, [](uint8_t b) { return b == 0xFF; });
}

// An empty card page: the station writes no run of 32 0xFF bytes into a card image.
bool HasFFRun(const std::string& AData) {
  return AData.find(std::string(32, '\xFF')) != std::string::npos;
}

// Tenths of a second in a 16-bit count, or the station's error value.
int32_t LegacyTenths(uint8_t AHigh, uint8_t ALow, int32_t AExtra) {
  if (AHigh > 240) return TSITreiber::SIErrorZeit(AHigh);
  return ((AHigh << 8) | ALow) * 10 + AExtra;
}

bool DecodeExtendedFormat(const uint8_t* R, TBaseOnlineStempel& P) {
  P.ChipNr = TSITreiber::DecodeSICardNr(0, R[0], R[1], R[2], 0);
  TDateTime date;
  const int month = (R[3] & 3) * 4 + (R[4] >> 6);
  if (!TryEncodeDate(2000 + (R[3] >> 2), month, (R[4] & 0x3F) >> 1, date)) return false;
  P.CodeTag = DayOfWeek(date) - 1;
  if (R[5] > 240) {
    P.CodeZeit = TSITreiber::SIErrorZeit(R[5]);
    return true;
  }
  P.CodeZeit = ((R[5] << 8) | R[6]) * 100 + ((R[4] & 1) ? 4320000 : 0) +
               static_cast<int32_t>(Trunc(R[7] / 256.0 * 100));
  return true;
}

}  // namespace

// --- commands and records ------------------------------------------------------------

std::string TSITreiber::ReadBDataCmdLegacy(uint8_t ACommand, uint16_t AAdr, uint8_t ACount) {
  return LegacyCommand(Bytes({ACommand, AAdr >> 8, AAdr & 0xFF, ACount}));
}

std::string TSITreiber::ReadBDataCmdExt(uint32_t AAdr, uint8_t ACount) {
  return ExtendedCommand(Bytes({0x81, 0x04, static_cast<int>(AAdr >> 16), static_cast<int>(AAdr >> 8),
                                static_cast<int>(AAdr), ACount}));
}

size_t TSITreiber::BDataRecordSize(TBDataRecord AKind) {
  switch (AKind) {
    case TBDataRecord::Punch4:
    case TBDataRecord::Time4: return 4;
    case TBDataRecord::PunchExt8: return 8;
    default: return 6;
  }
}

bool TSITreiber::DecodeBDataRecord(TBDataRecord AKind, const uint8_t* R, TBaseOnlineStempel& P) {
  P.opTyp = 0;
  P.CodeNr = 0;
  P.ChipNr = -1;
  P.CodeTag = -1;
  switch (AKind) {
    case TBDataRecord::Punch4:
      P.ChipNr = R[3] * 256 + R[2];
      P.CodeZeit = LegacyTenths(R[1], R[0], 0);
      return true;
    case TBDataRecord::Punch6:
      P.ChipNr = DecodeSICardNr(0, R[0], R[5], R[4], 0);
      DecodeSIPunchTime(R[1], R[3], R[2], P.CodeTag, P.CodeZeit);
      return true;
    case TBDataRecord::PunchExt6:
      P.ChipNr = DecodeSICardNr(0, R[5], R[0], R[1], 0);
      DecodeSIPunchTime(R[4], R[2], R[3], P.CodeTag, P.CodeZeit);
      return true;
    case TBDataRecord::PunchExt8: return DecodeExtendedFormat(R, P);
    case TBDataRecord::Time4:
      P.CodeZeit = LegacyTenths(R[2], R[1], R[0] * 20);
      return true;
    case TBDataRecord::Time6:
      DecodeSIPunchTime(R[1], R[4], R[3], P.CodeTag, P.CodeZeit);
      return true;
  }
  return false;
}

// Whole records only; a record that cannot be decoded is left out.
void TSITreiber::AddBDataRecords(TBDataRecord AKind, const std::string& AData, TSIOnlineStempelList& AList) {
  const size_t size = BDataRecordSize(AKind);
  for (size_t at = 0; at + size <= AData.size(); at += size) {
    TBaseOnlineStempel p;
    if (!DecodeBDataRecord(AKind, reinterpret_cast<const uint8_t*>(AData.data()) + at, p)) continue;
    AList.Add(p.opTyp, p.CodeNr, p.ChipNr, p.CodeTag, p.CodeZeit);
    if (Debugging) TracePunch(AList);
  }
}

// --- highest address -----------------------------------------------------------------

// Without its own reply the address is not known: read as 0 it would
// announce an empty memory, so it ends as a page read that fails does. Its
// reply counts one byte of data, which tells it from a page.
uint16_t TSITreiber::ReadBDataHighAdr() {
  siwire::TRestingScope resting(*this);
  SetIsIdle(false);
  TImeOutSek = 20;
  std::string reply;
  SendCommandWait(ReadBDataCmdLegacy(0x74, 0xFFFF, 0x01), reply);
  if (reply.size() < 5 || !(Byte(reply, 0) == 0x74 || Byte(reply, 0) == 0xC4) || Byte(reply, 4) != 0x01) {
    ReportError(ChipErrRead, "");
    Abort();
  }
  return static_cast<uint16_t>((Byte(reply, 2) << 8) | Byte(reply, 3));
}

uint16_t TSITreiber::ReadBDataHighAdrExt() { return ReadBDataHighAdr(); }

uint16_t TSITreiber::AlignedHighAdr(uint16_t AAdr, int ARecordSize) const {
  if (AAdr <= 256) return AAdr;
  if (ARecordSize == 4) return static_cast<uint16_t>(AAdr - AAdr % 4);
  return static_cast<uint16_t>(AAdr - (AAdr - 256) % ARecordSize);
}

// A station without backup memory above its system area holds no records.
int TSITreiber::GetBDatamaxPunches() {
  const int size = BSFVersion < 270 ? 4 : 6;
  maxBDataAdr = AlignedHighAdr(ReadBDataHighAdr(), size);
  return maxBDataAdr < 256 ? 0 : (maxBDataAdr - 256) / size + 1;
}

int TSITreiber::GetBDatamaxTimesExt() {
  const int size = BSFVersion < 270 ? 4 : 6;
  maxBDataAdrExt = AlignedHighAdr(ReadBDataHighAdrExt(), size);
  return maxBDataAdrExt < 256 ? 0 : (maxBDataAdrExt - 256) / size + 1;
}

int TSITreiber::GetBDatamaxSICard() {
  maxBDataAdr = AlignedHighAdr(ReadBDataHighAdr(), 128);
  return maxBDataAdr < 256 ? 0 : (maxBDataAdr - 256) / 128 + 1;
}

// --- legacy pages --------------------------------------------------------------------

bool TSITreiber::ReadBDataPageLegacy(uint8_t ACommand, uint8_t ACount, uint16_t& StartAdr,
                                     uint16_t& APageAdr, std::string& AReply) {
  const uint8_t alternative = ACommand == 0x74 ? 0xC4 : 0xCA;
  for (int t = 0; t < 5; ++t) {
    AReply.clear();
    SendCommandWait(ReadBDataCmdLegacy(ACommand, StartAdr, ACount), AReply);
    if (AReply.size() < 5) continue;
    const uint8_t c = Byte(AReply, 0);
    APageAdr = static_cast<uint16_t>((Byte(AReply, 2) << 8) | Byte(AReply, 3));
    const bool echoed = StartAdr == 0 || StartAdr == 0xFFFF || APageAdr == StartAdr;
    const bool whole = Byte(AReply, 4) == ACount && AReply.size() >= 5u + ACount;
    if ((c == ACommand || c == alternative) && echoed && whole) return true;
  }
  return false;
}

// The busy driver, the page (error 1 and an abort when no try brings it)
// and, on the first page, its address; true for the first page.
bool TSITreiber::FetchBDataPageLegacy(uint8_t ACommand, uint8_t ACount, uint16_t& StartAdr,
                                      uint16_t& APageAdr, std::string& AReply) {
  const bool firstPage = StartAdr == 0;
  if (firstPage) {
    ShowLED(ChipLSBusy);
    FBDataFirstAdr = 0;
  }
  SetIsIdle(false);
  TImeOutSek = 20;
  TScopeFail notBusy(
      [this] {
        TImeOutSek = 5;
        SetIsIdle(true);
      },
      "TSITreiber::FetchBDataPageLegacy");
  const bool read = ReadBDataPageLegacy(ACommand, ACount, StartAdr, APageAdr, AReply);
  notBusy.Release();
  if (!read) {
    TImeOutSek = 5;
    ReportError(ChipErrRead, "");
    SetIsIdle(true);
    Abort();
  }
  StartAdr = APageAdr;
  if (firstPage) FBDataFirstAdr = APageAdr;
  return firstPage;
}

// Done once the page was empty, or once a later page has come round to the
// first page's address.
bool TSITreiber::FinishBDataPageLegacy(bool AEmpty, bool AFirstPage, uint16_t APageAdr, uint16_t StartAdr,
                                       uint16_t AMaxAdr) {
  const bool finished = AEmpty || (!AFirstPage && FBDataFirstAdr < APageAdr &&
                                   (FBDataFirstAdr >= StartAdr || StartAdr == AMaxAdr));
  if (finished) {
    ShowLED(ChipLSReady);
    SetIsIdle(true);
  }
  TImeOutSek = 5;
  return finished;
}

bool TSITreiber::ReadBDataPunches(uint16_t& StartAdr, TSIOnlineStempelList& AList) {
  return ReadBDataRecordsLegacy(0x74, maxBDataAdr, StartAdr, AList);
}

bool TSITreiber::ReadBDataTimesExt(uint16_t& StartAdr, TSIOnlineStempelList& AList) {
  return ReadBDataRecordsLegacy(0x7A, maxBDataAdrExt, StartAdr, AList);
}

// Walks the page's records downwards. The walk wraps to the highest address
// only once the record at 0x100 was read: a page that ends on it by count
// leaves it for the next page, where wrapping at 0x100 would skip it for
// good (no later page comes back down to it).
bool TSITreiber::ReadBDataRecordsLegacy(uint8_t ACommand, uint16_t AMaxAdr, uint16_t& StartAdr,
                                        TSIOnlineStempelList& AList) {
  AList.Lock().Items().clear();
  std::string reply;
  uint16_t pageAdr = 0;
  const bool firstPage = FetchBDataPageLegacy(ACommand, 0x78, StartAdr, pageAdr, reply);
  const size_t size = BSFVersion < 270 ? 4 : 6;
  const size_t maxRecords = size == 4 ? 30 : 20;
  const std::string data = reply.substr(5, Byte(reply, 4));
  const auto* d = reinterpret_cast<const uint8_t*>(data.data());
  const bool stopAtFirst = FBDataFirstAdr != 0 && FBDataFirstAdr < pageAdr;
  bool exhausted = false;
  int adr = StartAdr;
  size_t kept = 0;
  while ((kept + 1) * size <= data.size()) {
    if (AllFF(d + kept * size, size)) {
      exhausted = true;
      break;
    }
    ++kept;
    adr -= static_cast<int>(size);
    if (kept == maxRecords || adr < 256 || (stopAtFirst && adr <= FBDataFirstAdr)) break;
  }
  StartAdr = static_cast<uint16_t>(adr < 256 ? AMaxAdr : adr);
  const bool legacyRecords = BSFVersion < 270;
  const TBDataRecord kind = ACommand == 0x7A ? (legacyRecords ? TBDataRecord::Time4 : TBDataRecord::Time6)
                                             : (legacyRecords ? TBDataRecord::Punch4 : TBDataRecord::Punch6);
  AddBDataRecords(kind, data.substr(0, kept * size), AList);
  return FinishBDataPageLegacy(exhausted, firstPage, pageAdr, StartAdr, AMaxAdr);
}

bool TSITreiber::ReadBDataSICard(uint16_t& StartAdr, std::vector<std::string>& Kartenliste) {
  std::string reply;
  uint16_t pageAdr = 0;
  const bool firstPage = FetchBDataPageLegacy(0x74, 0x80, StartAdr, pageAdr, reply);
  const std::string data = reply.substr(5, 128);
  const bool empty = HasFFRun(data);
  if (!empty) {
    std::string image = reply.substr(1, 1) + std::string(data.rbegin(), data.rend());
    image.resize(129, '\0');
    Kartenliste.insert(Kartenliste.begin(), std::move(image));
  }
  const int next = StartAdr - 128;
  StartAdr = static_cast<uint16_t>(next < 256 ? maxBDataAdr : next);
  return FinishBDataPageLegacy(empty, firstPage, pageAdr, StartAdr, maxBDataAdr);
}

// --- extended pages ------------------------------------------------------------------

bool TSITreiber::ReadBDataPageExt(int32_t StartAdr, uint8_t ACount, std::string& AData, std::string& AReply) {
  SetIsIdle(false);
  TImeOutSek = 20;
  const std::string address = Bytes({StartAdr >> 16, StartAdr >> 8, StartAdr});
  for (int t = 0; t < 5; ++t) {
    AReply.clear();
    SendCommandWait(ReadBDataCmdExt(static_cast<uint32_t>(StartAdr), ACount), AReply);
    if (AReply.size() >= 9 && CheckCRC(AReply) && Byte(AReply, 0) == 0x81 && AReply.compare(4, 3, address) == 0) {
      AData = AReply.substr(7, AReply.size() - 9);
      return true;
    }
  }
  TImeOutSek = 5;
  ReportError(ChipErrRead, "");
  SetIsIdle(true);
  Abort();
}

// Only a page without data ends the read; a page past the end address
// still counts as read, its records cut away.
bool TSITreiber::ReadBDataPunchesExt(int32_t& StartAdr, int32_t EndeAdr, bool ExtendedFormat,
                                     TSIOnlineStempelList& AList) {
  AList.Lock().Items().clear();
  std::string data, reply;
  ReadBDataPageExt(StartAdr, 0x78, data, reply);
  const bool noData = data.empty();
  if (!noData) {
    const int32_t from = StartAdr;
    StartAdr += 120;
    const size_t upToEnd = EndeAdr < StartAdr ? static_cast<size_t>(std::clamp(EndeAdr - from, 0, 120)) : 120;
    data.resize(std::min(data.size(), upToEnd));
  }
  AddBDataRecords(ExtendedFormat ? TBDataRecord::PunchExt8 : TBDataRecord::PunchExt6, data, AList);
  if (noData) SetIsIdle(true);
  TImeOutSek = 5;
  return noData;
}

bool TSITreiber::ReadBDataSICardExt(int32_t& StartAdr, std::vector<std::string>& Kartenliste) {
  std::string data, reply;
  ReadBDataPageExt(StartAdr, 0x80, data, reply);
  const bool noData = data.empty();
  if (!noData) {
    std::string image = reply.substr(1, 1) + data.substr(0, 128);
    image.resize(129, '\0');
    Kartenliste.push_back(std::move(image));
    StartAdr += 128;
  } else {
    SetIsIdle(true);
  }
  TImeOutSek = 5;
  return noData;
}

// --- card images into cards ------------------------------------------------------------

void TSITreiber::SendProgress() {
  if (!ShowProgress || !OwnerForm) return;
  try {
    OwnerForm->SendChipMessage(WM_CHIPPROGRESS, GetZeitnahmeFlag(), 0);
  } catch (const std::exception&) {
    // A progress display that fails must not end a read of the station's
    // memory: the punches still arrive, only the bar stands still.
    LogCaught(TLogLevel::Warning, "TSITreiber::SendProgress", "Fortschrittsanzeige fehlgeschlagen");
  }
}

void TSITreiber::ComputeBackupSICards(const std::vector<std::string>& Kartenliste) {
  size_t i = 0;
  while (i < Kartenliste.size()) i = ComputeBackupCard(Kartenliste, i);
}

namespace {

// The card bytes of an image (after its prefix byte), as one block of 128.
void CopyBlock(const std::string& AImage, uint8_t* ABlock) {
  std::memset(ABlock, 0, sicard::BlockSize);
  if (AImage.size() > 1) std::memcpy(ABlock, AImage.data() + 1, std::min(AImage.size() - 1, sicard::BlockSize));
}

// The slot of an SI card 10 block image that follows the card's head.
int Card10Slot(const uint8_t* B, int APrevious) {
  if (std::memcmp(B + 112, "siac", 4) == 0) return 3;
  if (std::all_of(B + 44, B + 48, [](uint8_t b) { return b == 0xEB; })) return 1;
  switch (APrevious) {
    case 1: return 2;
    case 4: return 5;
    case 5: return 6;
    case 6: return 7;
    case 7: return 0;  // no slot is left
    default: return 4;
  }
}

}  // namespace

size_t TSITreiber::ComputeBackupCard(const std::vector<std::string>& L, size_t AAt) {
  const std::string& head = L[AAt];
  const int kind = sicard::CardKindFromBlock(head);
  aktSIKartenVersion = static_cast<uint8_t>(std::max(kind, 0));
  auto card = std::make_unique<TSIControlCard>();
  card->QuellCodeNr = head.empty() ? 0 : Byte(head, 0);
  uint8_t blocks[8][128] = {};
  CopyBlock(head, blocks[0]);
  size_t next = AAt + 1;
  SendProgress();
  auto take = [&](int ABlock) {
    if (next < L.size()) CopyBlock(L[next], blocks[ABlock]);
    ++next;
    SendProgress();
  };
  if (kind == SIKarte6) {
    aktChipNr = static_cast<int32_t>(GetFixed32BE(blocks[0] + 10));
    const bool complete = IsExtended || IsAutoSend;
    if (IsBSF192ExtMode && complete)
      for (int b = 2; b <= 5; ++b) take(b);
    TakeSI6Head(blocks[0], *card);
    if (complete || card->PostenZeiger > 0) take(6);
    if (complete || card->PostenZeiger >= 33) take(7);
    for (int b = 2; b <= 7; ++b) sicard::DecodeSICard6Punches(b, blocks[b], *card);
    card->ChipNr = aktChipNr;
  } else if (kind == SIKartePCard || kind == SIKarte8 || kind == SIKarte9 || kind == SIKarteTCard) {
    aktChipNr = (blocks[0][25] << 16) | (blocks[0][26] << 8) | blocks[0][27];
    take(1);
    sicard::DecodeSICard8(&blocks[0][0], *card);
    card->SNrKarte = card->ChipNr = aktChipNr;
  } else if (kind == SIKarte10) {
    aktChipNr = (blocks[0][25] << 16) | (blocks[0][26] << 8) | blocks[0][27];
    int slot = 0;
    for (int k = 0; k < 7 && next < L.size() && !sicard::IsSICardBlock(L[next]); ++k) {
      uint8_t b[128];
      CopyBlock(L[next], b);
      slot = Card10Slot(b, slot);
      if (slot == 0) break;
      std::memcpy(blocks[slot], b, 128);
      ++next;
      SendProgress();
    }
    sicard::DecodeSICard10(&blocks[0][0], IsSIACCard() && ReadSIACMsPunches, *card);
    card->SNrKarte = card->ChipNr = aktChipNr;
  } else if (kind == SIKarte5 || !(head.size() >= 41 && head.compare(1, 40, std::string(40, '\xEE')) == 0)) {
    sicard::DecodeSICard5(blocks[0], *card);
  } else {
    return next;
  }
  if (Debugging) TraceCard(*card);
  ControlcardListe.push_back(std::move(card));
  return next;
}
