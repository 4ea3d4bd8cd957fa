// Card memory images of every SportIdent card kind, built from the punches a
// test wants the card to hold, with the layout written out here on its own
// so that the decoders are checked against it rather than against themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "punch/ChipDaten.h"

struct TCardPunch {
  int Code = 31;
  int32_t Time = 3600000;  // hundredths since midnight
  int Weekday = 2;         // 0 Sunday .. 6 Saturday
};

// A 4-byte record TD CN TH TL.
inline std::string CardRecord(const TCardPunch& P) {
  const int seconds = P.Time / 100;
  const int half = seconds % 43200;
  const int td = ((P.Code >> 8) << 6) | ((P.Weekday & 7) << 1) | (seconds >= 43200 ? 1 : 0);
  return {static_cast<char>(td), static_cast<char>(P.Code & 0xFF), static_cast<char>(half >> 8),
          static_cast<char>(half & 0xFF)};
}

// What a driver must make of a record: the time to the second.
inline TStempelRec ExpectedRecord(const TCardPunch& P) {
  return {static_cast<uint16_t>(P.Code), P.Weekday, P.Time / 100 * 100};
}

inline void Put(std::string& M, size_t At, const std::string& Bytes) { M.replace(At, Bytes.size(), Bytes); }

inline void PutBig(std::string& M, size_t At, uint32_t Value, int Width) {
  for (int i = 0; i < Width; ++i) M[At + i] = static_cast<char>(Value >> (8 * (Width - 1 - i)));
}

inline std::vector<TCardPunch> SomePunches(int ACount) {
  std::vector<TCardPunch> v;
  for (int i = 0; i < ACount; ++i)
    v.push_back({31 + i * 7 % 480, 3600000 + i * 6100 % 700000 + (i % 2) * 4320000, i % 7});
  return v;
}

// SI card 5: punches 1..30 with times in rows from byte 32, 31..36 codes only.
inline std::string SICard5Image(uint32_t ANr, const std::vector<TCardPunch>& APunches, bool AWithV = true,
                                int APointer = -1) {
  std::string m(128, '\0');
  PutBig(m, 4, ANr % 100000, 2);
  m[6] = static_cast<char>(ANr / 100000);
  PutBig(m, 17, 77, 2);                 // start number
  PutBig(m, 19, 36000, 2);              // start 10:00:00
  PutBig(m, 21, 0xEEEE, 2);             // no finish
  PutBig(m, 25, 35000, 2);              // check
  m[23] = static_cast<char>(APointer >= 0 ? APointer : static_cast<int>(APunches.size()) + 1);
  m[24] = AWithV ? 'V' : 'x';
  const int shift = AWithV ? 0 : 1;
  for (size_t i = 0; i < APunches.size() && i < 36; ++i) {
    const int j = static_cast<int>(i) + 1;
    const TCardPunch& p = APunches[i];
    if (j <= 30) {
      const int row = (j - 1) / 5 + 2, place = j % 5 == 0 ? 5 : j % 5;
      const int at = 16 * row + 3 * place - 2 - shift;
      m[at] = static_cast<char>(p.Code);
      PutBig(m, at + 1, static_cast<uint32_t>(p.Time / 100 % 65536), 2);
    } else {
      m[AWithV ? 16 * (j - 29) : 16 * (j - 29) + 15] = static_cast<char>(p.Code);
    }
  }
  return m;
}

// SI card 6: eight blocks; punches 1..32 in block 6, 33..64 in block 7,
// 65..192 in blocks 2 to 5.
inline std::string SICard6Image(uint32_t ANr, const std::vector<TCardPunch>& APunches, int ACount = -1) {
  std::string m(1024, '\xEE');
  Put(m, 4, "\xED\xED\xED\xED");
  PutBig(m, 10, ANr, 4);
  m[18] = static_cast<char>(ACount >= 0 ? ACount : static_cast<int>(APunches.size()));
  Put(m, 20, std::string("\x86\x02\x9A\xB0", 4));  // finish 11:00:00, TD bit 7: CN is 2/256 s
  Put(m, 24, CardRecord({0, 10 * 3600 * 100, 3}));            // start
  Put(m, 28, std::string(4, '\xEE'));                         // no check
  Put(m, 32, CardRecord({0, 9 * 3600 * 100, 3}));             // clear
  Put(m, 36, CardRecord({99, 10 * 3600 * 100 + 5000, 3}));    // last control
  PutBig(m, 40, 1234, 4);
  Put(m, 48, std::string("Mustermann          ", 20));
  Put(m, 68, std::string(" Erika\x01              ", 20));
  for (size_t i = 0; i < APunches.size(); ++i) {
    const size_t block = i < 32 ? 6 : i < 64 ? 7 : 2 + (i - 64) / 32;
    Put(m, 128 * block + 4 * (i % 32), CardRecord(APunches[i]));
  }
  return m;
}

// SI card 8, 9, pCard, tCard (256 bytes) and SI card 10, 11, SIAC (1024).
inline std::string SICard8FamilyImage(uint8_t AKind, uint32_t ANr, const std::vector<TCardPunch>& APunches,
                                      int ACount = -1, const std::vector<uint8_t>& ASubSeconds = {}) {
  const bool big = AKind == 10;
  std::string m(big ? 1024 : 256, '\xEE');
  Put(m, 4, "\xEA\xEA\xEA\xEA");
  const int series = AKind == 9 ? 1 : AKind == 8 ? 2 : AKind == 7 ? 4 : AKind == 13 ? 6 : 15;
  m[24] = static_cast<char>(series);
  PutBig(m, 25, ANr, 3);
  const int n = ACount >= 0 ? ACount : static_cast<int>(APunches.size());
  m[22] = static_cast<char>(AKind == 13 ? std::min(255, 2 * n) : n);
  Put(m, 8, CardRecord({0, 9 * 3600 * 100, 1}));    // check
  Put(m, 12, CardRecord({0, 10 * 3600 * 100, 1}));  // start
  Put(m, 16, std::string(4, '\xEE'));               // no finish
  Put(m, 32, std::string("Tina Halter\0\0\0\0\0\0\0\0\0\0\0\0\0", 24));
  const size_t from = big ? 512 : AKind == 9 ? 56 : AKind == 7 ? 176 : AKind == 13 ? 56 : 136;
  for (size_t i = 0; i < APunches.size(); ++i) {
    const std::string r = CardRecord(APunches[i]);
    if (AKind == 13) {
      Put(m, from + 8 * i, std::string{r[1], 0, 0, 0, static_cast<char>(r[0] & 1), r[2], r[3], 0});
    } else {
      Put(m, from + 4 * i, r);
    }
  }
  for (size_t i = 0; i < ASubSeconds.size(); ++i) m[177 + 2 * i] = static_cast<char>(ASubSeconds[i]);
  return m;
}
