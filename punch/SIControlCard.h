// One SportIdent card as read from a readout station or rebuilt from a
// station's backup memory, and the decoders that turn card memory into it.
//
// Card memory (byte positions within the card, 0-based):
//   SI card 5       128 bytes: 4..5 number, 6 series, 17..18 start number,
//                   19..20 start, 21..22 finish, 25..26 check (seconds),
//                   23 punch pointer, 24 'V'; punches in rows of 16 bytes
//   SI card 6       block 0: 10..13 number, 18 punch count, 20 finish,
//                   24 start, 28 check, 32 clear, 36 last control,
//                   40..43 start number, 48..67 family name, 68..87 given
//                   name; blocks 6, 7, 2..5 hold 32 punch records each
//   SI card 8 kin   256 bytes: 8 check, 12 start, 16 finish, 22 punch count,
//                   24 series, 25..27 number, 32..55 holder text; punches
//                   from 56 (SI card 9), 136 (SI card 8), 176 (pCard), or
//                   8-byte records from 56 (tCard)
//   SI card 10/11   1024 bytes as assembled from blocks 0..7: header as for
//   and SIAC        SI card 8, sub-second bytes from 177, punches from 512
// A punch record is TD CN TH TL: TD bits 6..7 are code bits 8..9 and bit 7
// of a start, finish, check or clear record marks CN as 1/256 seconds.
//
// Every punch count read from a card is bounded by what the card kind can
// hold, so a damaged or forged count never reads beyond the card data or
// the punch array.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/DateTime.h"
#include "punch/ChipBase.h"

// The punch values a card record gives besides a real time.
constexpr int32_t SIZeitOhneZeit = 360000099;   // a punch kept without time
constexpr int32_t SIZeitLeer = 360000101;       // an empty record

// Card kinds (SCVersion).
constexpr uint8_t SIKarte5 = 5, SIKarte6 = 6, SIKartePCard = 7, SIKarte8 = 8, SIKarte9 = 9,
                  SIKarte10 = 10, SIKarteTCard = 13;

// What a SportIdent card adds to the base readout, as the chip tables keep
// it (texts and service-card fields are not part of it).
struct TSIControlCardFields {
  TDateTime ProdDatum = 0;   // not filled from a readout
  uint8_t SCVersion = 0;     // card kind
  uint16_t QuellCodeNr = 0;  // the reading station's code
  uint8_t SNrSerie = 0;      // series (SI card 5)
  int32_t SNrKarte = 0;      // number as detected
  int32_t DatenSIKartenNr = 0;  // number stored in the card
  uint8_t PostenZeiger = 0;  // punch count; SI card 5: punches + 1
  bool PointerOK = false;
  TStempelRec ClearStempel, CHeckStempel, StartStempel, ZielStempel, LastpostenStempel;
};

// The card record of the chip tables.
struct TSIControlCardRec : TSIControlCardFields {
  int32_t ChipNr = 0;
  int32_t StartNr = 0;
  uint16_t LNr = 0;
  TStempelRec Posten[200];
};

class TSIControlCard : public TBaseControlCard, public TSIControlCardFields {
public:
  std::string XPasswort;
  uint8_t XFunktion = 0;
  std::string Nachname, Vorname;

  bool IsValid() const override { return PointerOK; }
  void WriteToRec(TSIControlCardRec& ARec) const;
  void ReadFromRec(const TSIControlCardRec& ARec);
  // The number of punches the card holds (the SI card 5 pointer counts one more).
  int PunchCount() const;
};

namespace sicard {

constexpr size_t BlockSize = 128;

// 1 gives SI card 9, 2 SI card 8, 4 pCard, 6 tCard, 15 SI card 10/11/SIAC.
int CardKindFromSeries(uint8_t ASeries);
// The kind of a stored card image (a prefix byte, then card bytes); -1 when
// the image is no card head or shorter than a block.
int CardKindFromBlock(const std::string& AImage);
inline bool IsSICardBlock(const std::string& AImage) { return CardKindFromBlock(AImage) > 0; }

TStempelRec DecodePlainRecord(const uint8_t* R);
TStempelRec DecodeSpecialRecord(const uint8_t* R);

// ACard: 128 card bytes.
void DecodeSICard5(const uint8_t* ACard, TSIControlCard& C);
// Block 0 of an SI card 6; AWith192 lets the punch count reach 192.
void DecodeSICard6Head(const uint8_t* ABlock, bool AWith192, TSIControlCard& C);
// Punch block 6, 7 or 2..5 of an SI card 6 (after its head).
void DecodeSICard6Punches(int ABlockNr, const uint8_t* ABlock, TSIControlCard& C);
// ACard: 256 card bytes (blocks 0 and 1).
void DecodeSICard8(const uint8_t* ACard, TSIControlCard& C);
// ACard: 1024 card bytes (blocks 0..7); ASubSeconds adds the SIAC's
// sub-second part to each punch.
void DecodeSICard10(const uint8_t* ACard, bool ASubSeconds, TSIControlCard& C);

// An SIAC is an SI card 10 kind numbered 8,000,000 to 8,999,999.
bool IsSIACNumber(uint8_t AKind, int32_t ANr);

}  // namespace sicard
