// Reading the card that sits in a SportIdent readout station.
//
// Replies (stored frames, 0-based):
//   0x31        31 CN card[128] SUM                 legacy SI card 5
//   0x61        61 CN b card[128] SUM               legacy SI card 6 block b
// A block reply must carry the block number asked for.
//   0xB1 (5)    B1 82 CN1 CN0 card[128] CRC CRC     extended SI card 5
//   K block b   K 83 CN1 CN0 b card[128] CRC CRC    K = B1, E1 or EF
// The reading station's code byte becomes the card's QuellCodeNr.
#include <cstring>

#include "foundation/WKZeit.h"
#include "platform/rtl/ScopeGuard.h"
#include "punch/ChipSI.h"
#include "punch/SIWire.h"

namespace {

using siwire::Byte;
using siwire::Bytes;

// The reply from AFrom on, padded with zero bytes to ALength.
std::string Payload(const std::string& AReply, size_t AFrom, size_t ALength) {
  std::string p = AFrom < AReply.size() ? AReply.substr(AFrom, ALength) : std::string();
  p.resize(ALength, '\0');
  return p;
}

const uint8_t* Data(const std::string& S) { return reinterpret_cast<const uint8_t*>(S.data()); }

std::string TimeText(int32_t AZeit, TWKZeitFormat AFormat) {
  TWKZeit zeit;
  zeit.Init(AZeit, AFormat);
  zeit.ShowSIErrText = true;
  return zeit.RptText();
}

std::string RecordText(const TStempelRec& R, TWKZeitFormat AFormat) {
  return std::to_string(R.CodeNr) + " " + TimeText(R.CodeZeit, AFormat);
}

}  // namespace

// --- commands -------------------------------------------------------------------

std::string TSITreiber::LegacyCommand(const std::string& ABody) {
  return Bytes({SI_STX}) + ABody + Bytes({SI_ETX});
}

std::string TSITreiber::ExtendedCommand(const std::string& ABody) {
  return Bytes({SI_STX}) + ABody + CalcCRC(ABody) + Bytes({SI_ETX});
}

std::string TSITreiber::ReadSI5CmdLegacy() { return LegacyCommand(Bytes({0x31})); }

std::string TSITreiber::ReadSI6BlockCmdLegacy(uint8_t ABlock) { return LegacyCommand(Bytes({0x61, ABlock})); }

std::string TSITreiber::ReadSI5CmdExt() { return ExtendedCommand(Bytes({0xB1, 0x00})); }

std::string TSITreiber::ReadBlockCmdExt(uint8_t ACommand, uint8_t ABlock) {
  return ExtendedCommand(Bytes({ACommand, 0x01, ABlock}));
}

uint8_t TSITreiber::BlockCommandOfKind(uint8_t AKind) {
  if (AKind == SIKarte5) return 0xB1;
  if (AKind == SIKarte6) return 0xE1;
  return 0xEF;
}

bool TSITreiber::IsSIACCard() const { return sicard::IsSIACNumber(aktSIKartenVersion, aktChipNr); }

// --- the card in the field ---------------------------------------------------------

void TSITreiber::SetTransponderInField(bool AValue) {
  FTransponderInField = AValue;
  if (!AValue) {
    aktChipNr = -1;
    aktSIKartenVersion = 0;
    return;
  }
  if (!ReadAuto) return;
  if (IsExtended)
    ReadControlcardExt();
  else if (aktSIKartenVersion == SIKarte5)
    ReadControlcard();
  else if (aktSIKartenVersion == SIKarte6)
    ReadControlcard6();
  else
    ReportError(ChipErrRead, "");
}

void TSITreiber::ReadControlcard() { RunCardRead(false, &TSITreiber::ReadSI5Legacy); }
void TSITreiber::ReadControlcard6() { RunCardRead(false, &TSITreiber::ReadSI6Legacy); }
void TSITreiber::ReadControlcardExt() { RunCardRead(true, &TSITreiber::ReadCardExt); }

void TSITreiber::RunCardRead(bool AExtended, bool (TSITreiber::*ARead)(TSIControlCard&)) {
  if (!FTransponderInField) return;
  SetIsIdle(false);
  ShowLED(ChipLSBusy);
  IsReadingSC6 = AExtended || ARead == &TSITreiber::ReadSI6Legacy;
  FCardReadRunning = true;
  auto card = std::make_unique<TSIControlCard>();
  TScopeFail notReading(
      [this] {
        IsReadingSC6 = false;
        FCardReadRunning = false;
        SetIsIdle(true);
      },
      "TSITreiber::RunCardRead");
  const bool ok = (this->*ARead)(*card);
  notReading.Release();
  IsReadingSC6 = false;
  FCardReadRunning = false;
  if (ok) {
    if (Debugging) TraceCard(*card);
    ControlcardListe.push_back(std::move(card));
    PostStempel();
  } else {
    ReportError(ChipErrRead, "");
  }
  SetIsIdle(true);
  if (ok || !AExtended) ShowLED(ChipLSReady);
}

// --- legacy reads ------------------------------------------------------------------

bool TSITreiber::ReadSI5Legacy(TSIControlCard& C) {
  std::string reply;
  SendCommandWait(ReadSI5CmdLegacy(), reply);
  if (reply.empty() || Byte(reply, 0) != 0x31 || !CheckChecksum(reply)) return false;
  const std::string payload = Payload(reply, 1, 130);
  C.QuellCodeNr = Byte(payload, 0);
  sicard::DecodeSICard5(Data(payload) + 1, C);
  return true;
}

bool TSITreiber::TakeSI6Head(const uint8_t* ABlock, TSIControlCard& C) {
  C.SNrKarte = aktChipNr;
  sicard::DecodeSICard6Head(ABlock, IsBSF192ExtMode, C);
  if (C.DatenSIKartenNr != aktChipNr) return false;
  C.ChipNr = aktChipNr;
  return true;
}

bool TSITreiber::ReadSI6BlockLegacy(uint8_t ABlock, TSIControlCard& C) {
  std::string reply;
  SendCommandWait(ReadSI6BlockCmdLegacy(ABlock), reply);
  // The block number it carries must be the one asked: a late answer for
  // another block would put its punches in this block's places.
  if (reply.size() < 3 || Byte(reply, 0) != 0x61 || Byte(reply, 2) != ABlock || !CheckChecksum(reply))
    return false;
  const std::string payload = Payload(reply, 1, 131);
  C.QuellCodeNr = Byte(payload, 0);
  const uint8_t* card = Data(payload) + 2;
  if (ABlock == 0) return TakeSI6Head(card, C);
  sicard::DecodeSICard6Punches(ABlock, card, C);
  return true;
}

bool TSITreiber::ReadSI6Legacy(TSIControlCard& C) {
  if (SICard6BlockListe.empty()) {
    C.SCVersion = SIKarte6;
    C.SNrKarte = C.ChipNr = aktChipNr;
    return true;
  }
  // A "0" in the list asks for block 0 twice: some stations answer the
  // first request of a freshly inserted card with stale data.
  if (SICard6BlockListe.find('0') != std::string::npos && !ReadSI6BlockLegacy(0, C)) return false;
  if (!ReadSI6BlockLegacy(0, C)) return false;
  if (C.PostenZeiger > 0 && !ReadSI6BlockLegacy(6, C)) return false;
  if (C.PostenZeiger > 32 && !ReadSI6BlockLegacy(7, C)) return false;
  C.ChipNr = aktChipNr;
  return true;
}

// --- extended reads ----------------------------------------------------------------

bool TSITreiber::ReadBlockExt(uint8_t ABlock, uint8_t* ACard, TSIControlCard& C) {
  const uint8_t k = BlockCommandOfKind(aktSIKartenVersion);
  std::string reply;
  SendCommandWait(ReadBlockCmdExt(k, ABlock), reply);
  if (reply.size() < 5 || !CheckCRC(reply) || Byte(reply, 0) != k || Byte(reply, 1) != 0x83 ||
      Byte(reply, 4) != ABlock)
    return false;
  if (ABlock != 0 && aktSIKartenVersion != SIKarte6) {
    std::memcpy(ACard, Payload(reply, 5, 128).data(), 128);
    return true;
  }
  const std::string payload = Payload(reply, 3, 130);
  C.QuellCodeNr = Byte(payload, 0);
  std::memcpy(ACard, payload.data() + 2, 128);
  return true;
}

bool TSITreiber::ReadControlCard5Ext(TSIControlCard& C) {
  std::string reply;
  SendCommandWait(ReadSI5CmdExt(), reply);
  if (reply.size() < 2 || !CheckCRC(reply) || Byte(reply, 0) != 0xB1 || Byte(reply, 1) != 0x82) return false;
  const std::string payload = Payload(reply, 3, 129);
  C.QuellCodeNr = Byte(payload, 0);
  sicard::DecodeSICard5(Data(payload) + 1, C);
  C.ChipNr = aktChipNr;
  return true;
}

bool TSITreiber::ReadControlCard6Ext(TSIControlCard& C) {
  uint8_t blocks[8][128] = {};
  std::vector<uint8_t> order{0};
  if (IsBSF192ExtMode) order.insert(order.end(), {2, 3, 4, 5});
  order.insert(order.end(), {6, 7});
  for (uint8_t b : order)
    if (!ReadBlockExt(b, blocks[b], C)) return false;
  if (!TakeSI6Head(blocks[0], C)) return false;
  for (uint8_t b : order)
    if (b != 0) sicard::DecodeSICard6Punches(b, blocks[b], C);
  C.ChipNr = aktChipNr;
  return true;
}

bool TSITreiber::ReadControlCard8Ext(TSIControlCard& C) {
  uint8_t card[256] = {};
  if (!ReadBlockExt(0, card, C) || !ReadBlockExt(1, card + 128, C)) return false;
  sicard::DecodeSICard8(card, C);
  C.SNrKarte = aktChipNr;
  if (StoredNumberDiffers(C)) return false;
  C.ChipNr = aktChipNr;
  return true;
}

// The blocks may come from a card put in after the one detected (a swap in
// mid-read): the number the card stores must be the one announced. pCard and
// tCard reads keep the number announced.
bool TSITreiber::StoredNumberDiffers(const TSIControlCard& C) const {
  const bool checked = aktSIKartenVersion == SIKarte8 || aktSIKartenVersion == SIKarte9 ||
                       aktSIKartenVersion == SIKarte10;
  return checked && C.DatenSIKartenNr != aktChipNr;
}

// Blocks 4 to 7 hold 32 punches each and are read only as far as the punch
// count reaches; blocks 1 and 2 hold the SIAC's sub-second bytes.
bool TSITreiber::ReadControlCard10Ext(TSIControlCard& C) {
  uint8_t card[8][128] = {};
  if (!ReadBlockExt(0, card[0], C)) return false;
  const int n = card[0][22];
  if (!ReadBlockExt(3, card[3], C)) return false;
  for (uint8_t b = 4; b <= 7; ++b)
    if (n > 32 * (b - 4) && !ReadBlockExt(b, card[b], C)) return false;
  const bool subSeconds = IsSIACCard() && ReadSIACMsPunches;
  if (subSeconds && n > 0 && !ReadBlockExt(1, card[1], C)) return false;
  if (subSeconds && n > 40 && !ReadBlockExt(2, card[2], C)) return false;
  sicard::DecodeSICard10(&card[0][0], subSeconds, C);
  C.SNrKarte = aktChipNr;
  if (StoredNumberDiffers(C)) return false;
  C.ChipNr = aktChipNr;
  return true;
}

bool TSITreiber::ReadCardExt(TSIControlCard& C) {
  if (SICard6BlockListe.empty()) {
    C.SCVersion = aktSIKartenVersion;
    C.SNrKarte = C.ChipNr = aktChipNr;
    return true;
  }
  switch (aktSIKartenVersion) {
    case SIKarte5: return ReadControlCard5Ext(C);
    case SIKarte6: return ReadControlCard6Ext(C);
    case SIKartePCard:
    case SIKarte8:
    case SIKarte9:
    case SIKarteTCard: return ReadControlCard8Ext(C);
    case SIKarte10: return ReadControlCard10Ext(C);
    default: return false;
  }
}

// --- trace -------------------------------------------------------------------------

void TSITreiber::TraceCard(const TSIControlCard& C) {
  WritetoProtokoll("");
  const std::string now = TimeToStr(Now());
  if (!C.IsValid()) {
    WritetoProtokoll(now + " ********** SICard no. " + std::to_string(C.ChipNr) + " Version " +
                     std::to_string(C.SCVersion) + " Invalid!!");
    return;
  }
  const bool siac = sicard::IsSIACNumber(C.SCVersion, C.ChipNr);
  WritetoProtokoll(now + " ---------- SICard no. " + std::to_string(C.ChipNr));
  WritetoProtokoll("Version " + std::to_string(C.SCVersion) + (siac ? "  SIAC" : ""));
  using F = TWKZeitFormat;
  WritetoProtokoll("Clear: " + RecordText(C.ClearStempel, F::SSMMSS) + "  Check: " +
                   RecordText(C.CHeckStempel, F::SSMMSS));
  WritetoProtokoll("Start: " + RecordText(C.StartStempel, F::SSMMSSHH) + "  Finish: " +
                   RecordText(C.ZielStempel, F::SSMMSSHH));
  const int n = C.PunchCount();
  WritetoProtokoll("No of punches: " + std::to_string(n));
  std::string line;
  for (int j = 0; j < n; ++j) {
    line += "  " + RecordText(C.Posten[j], siac ? F::SSMMSSHH : F::SSMMSS);
    if (j % 7 == 6 || j == n - 1) {
      WritetoProtokoll(line);
      line.clear();
    }
  }
}
