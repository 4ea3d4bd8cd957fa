/*
 * Turns raw SportIdent card memory into the fields and punch list of a TSIControlCard, and copies
 * such a card to and from its table record. CardKindFromBlock tells from the first bytes which
 * layout an image has, and each layout has its own decoder. A decoder fills the header first,
 * because the punch count in PostenZeiger then bounds the loop that writes Posten. SI card 5 times
 * are converted here, while the four-byte records of the other kinds get day and time from
 * TSITreiber::DecodeSIPunchTime.
 */
#include "punch/SIControlCard.h"

#include <algorithm>

#include "platform/rtl/MathUtils.h"
#include "punch/ChipSI.h"
#include "punch/WireBytes.h"

namespace {

int32_t Big16(const uint8_t* P) { return (P[0] << 8) | P[1]; }
int32_t Big24(const uint8_t* P) { return (P[0] << 16) | (P[1] << 8) | P[2]; }

// Leading and trailing blanks and control bytes go; what lies between stays.
std::string TrimmedText(const uint8_t* P, size_t ALength) {
  size_t from = 0, to = ALength;
  while (from < to && P[from] <= ' ') ++from;
  while (to > from && P[to - 1] <= ' ') --to;
  return std::string(reinterpret_cast<const char*>(P) + from, to - from);
}

TStempelRec EmptyRecord() { return {0, -1, SIZeitLeer}; }

// Start, finish and check times of an SI card 5: bare seconds.
TStempelRec Card5Time(const uint8_t* P) {
  const int32_t seconds = Big16(P);
  const int32_t zeit = seconds * 100;
  // Times are hundredths of a second, so 4320000 is twelve hours: 43200 seconds still passes,
  // 43201 gives WKZeitNull.
  if (seconds == 0xEEEE || zeit > 4320000) return {0, -1, WKZeitNull};
  return {0, -1, zeit};
}

void ClearPunches(TSIControlCard& C, int ACount) {
  for (int i = 0; i < ACount; ++i) C.Posten[i] = EmptyStempel;
}

// Punches j of an SI card 5, 1..30 with a time, 31..36 with a code only.
TStempelRec Card5Punch(const uint8_t* ACard, int J, bool AValid) {
  // Without a valid pointer mark, timed punches are read one byte earlier: punch 1 has its code at
  // 32 instead of 33.
  const int shift = AValid ? 0 : 1;
  if (J <= 30) {
    // Five three-byte punches fill a row, starting at row 2. Punch 7 gives row 3 and place 2, so
    // its code is at 48 + 6 - 2 = 52 and its time at 53 and 54.
    const int row = (J - 1) / 5 + 2;
    const int place = J % 5 == 0 ? 5 : J % 5;
    const int at = 16 * row + 3 * place - 2 - shift;
    return {ACard[at], -1, Big16(ACard + at + 1) * 100};
  }
  // Punches 31 to 36 use the one byte per row that the timed punches leave over: the first (32, 48
  // .. 112), or the last (47 .. 127) when the rows are shifted.
  const int at = AValid ? 16 * (J - 29) : 16 * (J - 29) + 15;
  return {ACard[at], -1, SIZeitOhneZeit};
}

// A tCard keeps 8-byte records: the code first, the half-day bit in the
// fifth byte, the time in the sixth and seventh, and no weekday.
TStempelRec TCardRecord(const uint8_t* R) {
  // The top two bits of the first byte stay 0, so a tCard code is just R[0], at most 255.
  const uint8_t asPlain[4] = {static_cast<uint8_t>(0x0E | (R[4] & 1)), R[0], R[5], R[6]};
  return sicard::DecodePlainRecord(asPlain);
}

void DecodeCard8Header(const uint8_t* ACard, TSIControlCard& C) {
  C.SCVersion = static_cast<uint8_t>(sicard::CardKindFromSeries(ACard[24]));
  C.DatenSIKartenNr = Big24(ACard + 25);
  C.PostenZeiger = ACard[22];
  C.PointerOK = true;
  C.ZielStempel = sicard::DecodeSpecialRecord(ACard + 16);
  C.StartStempel = sicard::DecodeSpecialRecord(ACard + 12);
  C.CHeckStempel = sicard::DecodeSpecialRecord(ACard + 8);
  // Check and clear share one record in this layout.
  C.ClearStempel = C.CHeckStempel;
}

}  // namespace

// ---------------------------------------------------------------------------

void TSIControlCard::WriteToRec(TSIControlCardRec& R) const {
  // The cast copies just the shared field block; the numbers and punches lie outside it and are
  // copied one by one.
  static_cast<TSIControlCardFields&>(R) = *this;
  R.ChipNr = ChipNr;
  R.StartNr = StartNr;
  R.LNr = LNr;
  std::copy(std::begin(Posten), std::end(Posten), std::begin(R.Posten));
}

// Names, XFunktion and XPasswort are not in the record and keep their previous values.
void TSIControlCard::ReadFromRec(const TSIControlCardRec& R) {
  static_cast<TSIControlCardFields&>(*this) = R;
  ChipNr = R.ChipNr;
  StartNr = R.StartNr;
  LNr = R.LNr;
  std::copy(std::begin(R.Posten), std::end(R.Posten), std::begin(Posten));
}

int TSIControlCard::PunchCount() const {
  // A pointer of 0 would give -1, hence the lower bound.
  if (SCVersion == SIKarte5) return std::clamp(PostenZeiger - 1, 0, 36);
  return std::min<int>(PostenZeiger, static_cast<int>(std::size(Posten)));
}

// ---------------------------------------------------------------------------

namespace sicard {

int CardKindFromSeries(uint8_t ASeries) {
  switch (ASeries) {
    case 1: return SIKarte9;
    case 2: return SIKarte8;
    case 4: return SIKartePCard;
    case 6: return SIKarteTCard;
    case 15: return SIKarte10;
    default: return 0;
  }
}

int CardKindFromBlock(const std::string& AImage) {
  if (AImage.size() < 1 + BlockSize) return -1;
  const auto* card = reinterpret_cast<const uint8_t*>(AImage.data()) + 1;
  auto all = [&](size_t from, uint8_t value) {
    return std::all_of(card + from, card + from + 4, [&](uint8_t b) { return b == value; });
  };
  if (card[7] == 0 && card[6] <= 9 && card[24] == 'V') return SIKarte5;
  if (all(4, 0xED)) return SIKarte6;
  if (all(4, 0xEA)) {
    const int kind = CardKindFromSeries(card[24]);
    return kind > 0 ? kind : -1;
  }
  return -1;
}

TStempelRec DecodePlainRecord(const uint8_t* R) {
  // Bits 6 and 7 extend the code: R[0] = 0x40 and R[1] = 5 give 256 + 5 = 261.
  const uint16_t code = static_cast<uint16_t>((R[0] >> 6) * 256 + R[1]);
  if (code == 0 || code >= 9999 || (R[2] == 0xEE && R[3] == 0xEE)) return EmptyRecord();
  TStempelRec rec{code, -1, WKZeitNull};
  TSITreiber::DecodeSIPunchTime(R[0], R[2], R[3], rec.CodeTag, rec.CodeZeit);
  return rec;
}

TStempelRec DecodeSpecialRecord(const uint8_t* R) {
  const uint16_t code = static_cast<uint16_t>((R[0] >> 6) * 256 + R[1]);
  // Unlike in a plain record, code 0 is accepted here.
  if (code >= 9999 || (R[2] == 0xEE && R[3] == 0xEE)) return EmptyRecord();
  TStempelRec rec{code, -1, WKZeitNull};
  TSITreiber::DecodeSIPunchTime(R[0], R[2], R[3], rec.CodeTag, rec.CodeZeit);
  if (R[0] & 0x80) {
    rec.CodeNr = 0;
    // R[1] = 128 adds 50 hundredths. The comparison keeps the fraction off values that stand for
    // no time.
    if (rec.CodeZeit < WKZeitNull) rec.CodeZeit += static_cast<int32_t>(Round(R[1] / 256.0 * 100));
  }
  return rec;
}

void DecodeSICard5(const uint8_t* ACard, TSIControlCard& C) {
  C.SCVersion = SIKarte5;
  C.SNrSerie = ACard[6];
  C.SNrKarte = TSITreiber::DecodeSICardNr(0, ACard[6], ACard[4], ACard[5], 5);
  C.ChipNr = C.SNrKarte;
  C.StartNr = Big16(ACard + 17);
  C.StartStempel = Card5Time(ACard + 19);
  C.ZielStempel = Card5Time(ACard + 21);
  C.CHeckStempel = Card5Time(ACard + 25);
  C.PostenZeiger = ACard[23];
  C.PointerOK = ACard[24] == 'V';
  // Clearing comes before the service card return, so that card too ends with empty punches.
  ClearPunches(C, 36);
  if (C.ChipNr == 65513) {  // a service card carries settings, no punches
    C.XFunktion = ACard[81];
    C.XPasswort.assign(reinterpret_cast<const char*>(ACard) + 82, 4);
    return;
  }
  // A pointer of 6 means 5 punches; a pointer of 0 gives -1 and the loop does not run.
  const int n = std::min(C.PostenZeiger - 1, 36);
  for (int j = 1; j <= n; ++j) C.Posten[j - 1] = Card5Punch(ACard, j, C.PointerOK);
}

void DecodeSICard6Head(const uint8_t* B, bool AWith192, TSIControlCard& C) {
  C.SCVersion = SIKarte6;
  C.DatenSIKartenNr = static_cast<int32_t>(GetFixed32BE(B + 10));
  const int32_t startNr = static_cast<int32_t>(GetFixed32BE(B + 40));
  C.StartNr = startNr > 0 ? startNr : -1;
  // The cap also decides which blocks count: at 64, blocks 2 to 5 add nothing.
  C.PostenZeiger = std::min<uint8_t>(B[18], AWith192 ? 192 : 64);
  C.PointerOK = true;
  C.ZielStempel = DecodeSpecialRecord(B + 20);
  C.StartStempel = DecodeSpecialRecord(B + 24);
  C.CHeckStempel = DecodeSpecialRecord(B + 28);
  C.ClearStempel = DecodeSpecialRecord(B + 32);
  C.LastpostenStempel = DecodePlainRecord(B + 36);
  C.Nachname = TrimmedText(B + 48, 20);
  C.Vorname = TrimmedText(B + 68, 20);
}

void DecodeSICard6Punches(int ABlockNr, const uint8_t* B, TSIControlCard& C) {
  int first;  // index of the block's first punch
  // Blocks 6 and 7 hold punches 0 to 63, blocks 2 to 5 punches 64 to 191.
  if (ABlockNr == 6 || ABlockNr == 7)
    first = (ABlockNr - 6) * 32;
  else if (ABlockNr >= 2 && ABlockNr <= 5)
    first = ABlockNr * 32;
  else
    return;
  // PostenZeiger must already be set by DecodeSICard6Head. With a count of 70, block 2 fills 64 to
  // 69 and block 3, starting at 96, fills nothing.
  const int last = std::min<int>(first + 32, C.PostenZeiger);
  for (int j = first; j < last; ++j) C.Posten[j] = DecodePlainRecord(B + 4 * (j - first));
}

void DecodeSICard8(const uint8_t* ACard, TSIControlCard& C) {
  DecodeCard8Header(ACard, C);
  C.Nachname = TrimmedText(ACard + 32, 24);
  // Each limit ends exactly at byte 256: 136 + 30 * 4, 56 + 50 * 4, 176 + 20 * 4 and 56 + 25 * 8.
  // An unknown series is read like SI card 8.
  int limit = 30, from = 136;
  switch (C.SCVersion) {
    case SIKarte9: limit = 50, from = 56; break;
    case SIKartePCard: limit = 20, from = 176; break;
    case SIKarteTCard: limit = 25, from = 56; break;
    default: break;
  }
  // The tCard count is halved before the cap: 50 becomes 25, whereas capping first would leave 12.
  if (C.SCVersion == SIKarteTCard) C.PostenZeiger /= 2;
  C.PostenZeiger = static_cast<uint8_t>(std::min<int>(C.PostenZeiger, limit));
  // Entries from PostenZeiger on keep their old content, so readers must stop at the count.
  for (int j = 0; j < C.PostenZeiger; ++j)
    C.Posten[j] = C.SCVersion == SIKarteTCard ? TCardRecord(ACard + from + 8 * j)
                                              : DecodePlainRecord(ACard + from + 4 * j);
}

// The assembled data hold 128 punch records; a larger count on the card is
// damage and is cut to what the data hold.
void DecodeSICard10(const uint8_t* ACard, bool ASubSeconds, TSIControlCard& C) {
  DecodeCard8Header(ACard, C);
  C.PostenZeiger = std::min<uint8_t>(C.PostenZeiger, 128);
  for (int j = 0; j < C.PostenZeiger; ++j) {
    TStempelRec rec = DecodePlainRecord(ACard + 512 + 4 * j);
    // Sub-second bytes lie two apart; the last, for punch 127, is at 431, below the punches at
    // 512.
    const uint8_t sub = ACard[177 + 2 * j];
    // Trunc keeps the addition below a full second: 255 gives 99.
    if (ASubSeconds && sub != 0 && rec.CodeZeit < WKZeitNull)
      rec.CodeZeit += static_cast<int32_t>(Trunc(sub / 256.0 * 100));
    C.Posten[j] = rec;
  }
}

bool IsSIACNumber(uint8_t AKind, int32_t ANr) {
  // Both tests are needed, since CardKindFromSeries gives SIKarte10 for every card of series 15.
  return AKind == SIKarte10 && ANr >= 8000000 && ANr <= 8999999;
}

}  // namespace sicard
