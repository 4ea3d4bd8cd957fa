/*
 * Derives Blowfish's starting tables from pi by fixed-point arithmetic, enciphers 8-byte blocks
 * with them, and writes out one chaining rule on top, as a source of expected values that needs no
 * cipher library. The pi words are computed once and shared; each Blowfish object mixes its key
 * into its own copy. After construction the tables are only read, so one object serves any number
 * of blocks in either direction.
 */
#include "tests/punch/CipherReference.h"

#include <cstddef>
#include <utility>

namespace reference {

namespace {

// Fixed-point numbers: word 0 the integer part, words 1.. the fraction, most
// significant first, base 2^32.
using Fixed = std::vector<uint32_t>;

// Long division from the top word down, with the final remainder dropped. The remainder stays
// below the divisor, so each quotient fits 32 bits: {1, 0} / 5 gives {0, 0x33333333}. False means
// that nothing is left.
bool DivideInPlace(Fixed& x, uint32_t divisor) {
  uint64_t rest = 0;
  bool nonZero = false;
  for (uint32_t& w : x) {
    const uint64_t cur = (rest << 32) | w;
    w = static_cast<uint32_t>(cur / divisor);
    rest = cur % divisor;
    nonZero = nonZero || w != 0;
  }
  return nonZero;
}

// Works from the lowest word up, and acc must be at least as long as x. For {1, 0} - {0, 1} the
// low word becomes FFFFFFFF and borrows, leaving {0, FFFFFFFF}.
void AddScaled(Fixed& acc, const Fixed& x, bool subtract) {
  int64_t carry = 0;
  for (size_t i = x.size(); i-- > 0;) {
    int64_t v = int64_t{acc[i]} + (subtract ? -int64_t{x[i]} : int64_t{x[i]}) + carry;
    carry = 0;
    if (v < 0) {
      v += int64_t{1} << 32;
      carry = -1;
    } else if (v >= (int64_t{1} << 32)) {
      v -= int64_t{1} << 32;
      carry = 1;
    }
    acc[i] = static_cast<uint32_t>(v);
  }
}

// factor * atan(1 / x) added to acc, by its alternating series.
void AddArctan(Fixed& acc, uint32_t factor, uint32_t x) {
  Fixed power(acc.size(), 0);
  power[0] = factor;
  DivideInPlace(power, x);  // factor / x
  const uint32_t xx = x * x;
  for (uint32_t k = 0;; ++k) {
    Fixed term = power;
    // The terms only shrink, so the first one that divides to zero ends the series.
    if (!DivideInPlace(term, 2 * k + 1)) break;
    AddScaled(acc, term, k % 2 == 1);
    if (!DivideInPlace(power, xx)) break;
  }
}

}  // namespace

const std::vector<uint32_t>& PiWords() {
  static const std::vector<uint32_t> words = [] {
    const size_t needed = 18 + 4 * 256;
    Fixed pi(1 + needed + 3, 0);  // three guard words
    AddArctan(pi, 16, 5);         // Machin: 16 atan(1/5) - 4 atan(1/239)
    Fixed minus(pi.size(), 0);
    AddArctan(minus, 4, 239);
    AddScaled(pi, minus, true);
    // Word 0 is the integer part 3 and is skipped; the guard words absorb the truncation errors.
    return std::vector<uint32_t>(pi.begin() + 1, pi.begin() + 1 + static_cast<long>(needed));
  }();
  return words;
}

Blowfish::Blowfish(const std::vector<uint8_t>& key) {
  const std::vector<uint32_t>& pi = PiWords();
  for (size_t i = 0; i < 18; ++i) P[i] = pi[i];
  for (size_t b = 0; b < 4; ++b)
    for (size_t i = 0; i < 256; ++i) S[b][i] = pi[18 + 256 * b + i];
  size_t k = 0;
  for (uint32_t& p : P) {
    uint32_t w = 0;
    // The key repeats across subkeys, high byte first: F0 E1 D2 gives F0E1D2F0, then E1D2F0E1. An
    // empty key would divide by zero.
    for (int j = 0; j < 4; ++j) w = (w << 8) | key[k++ % key.size()];
    p ^= w;
  }
  // Each encryption uses the entries already replaced, so the order, P before S, is part of the
  // result.
  uint32_t l = 0, r = 0;
  for (size_t i = 0; i < 18; i += 2) {
    EncryptHalves(l, r);
    P[i] = l;
    P[i + 1] = r;
  }
  for (auto& box : S)
    for (size_t i = 0; i < 256; i += 2) {
      EncryptHalves(l, r);
      box[i] = l;
      box[i + 1] = r;
    }
}

uint32_t Blowfish::F(uint32_t x) const {
  return ((S[0][x >> 24] + S[1][(x >> 16) & 0xFF]) ^ S[2][(x >> 8) & 0xFF]) + S[3][x & 0xFF];
}

void Blowfish::EncryptHalves(uint32_t& l, uint32_t& r) const {
  for (int i = 0; i < 16; ++i) {
    l ^= P[i];
    r ^= F(l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= P[16];
  l ^= P[17];
}

// The same rounds with the subkeys taken backwards, 17 down to 0.
void Blowfish::DecryptHalves(uint32_t& l, uint32_t& r) const {
  for (int i = 17; i > 1; --i) {
    l ^= P[i];
    r ^= F(l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= P[1];
  l ^= P[0];
}

namespace {

void Split(const Block& b, uint32_t& l, uint32_t& r) {
  l = r = 0;
  for (int i = 0; i < 4; ++i) {
    l = (l << 8) | b[i];
    r = (r << 8) | b[4 + i];
  }
}

Block Join(uint32_t l, uint32_t r) {
  Block b{};
  for (int i = 0; i < 4; ++i) {
    b[i] = static_cast<uint8_t>(l >> (24 - 8 * i));
    b[4 + i] = static_cast<uint8_t>(r >> (24 - 8 * i));
  }
  return b;
}

}  // namespace

Block Blowfish::Encrypt(const Block& plain) const {
  uint32_t l, r;
  Split(plain, l, r);
  EncryptHalves(l, r);
  return Join(l, r);
}

Block Blowfish::Decrypt(const Block& cipher) const {
  uint32_t l, r;
  Split(cipher, l, r);
  DecryptHalves(l, r);
  return Join(l, r);
}

std::vector<uint8_t> ScrambleByRules(const Blowfish& cipher, const Block& firstFeedback,
                                     const std::vector<uint8_t>& plain) {
  std::vector<uint8_t> out(plain.size());
  Block f = firstFeedback;
  size_t i = 0;
  for (; i + 8 <= plain.size(); i += 8) {
    Block x{};
    for (size_t j = 0; j < 8; ++j) x[j] = plain[i + j] ^ f[j];
    const Block t = cipher.Encrypt(x);
    for (size_t j = 0; j < 8; ++j) {
      out[i + j] = t[j];
      f[j] ^= t[j];
    }
  }
  for (; i < plain.size(); ++i) {
    const Block b = cipher.Encrypt(f);
    const uint8_t t = plain[i] ^ b[0];
    for (size_t j = 0; j < 7; ++j) f[j] = f[j + 1];
    // f[7] was not overwritten by the shift, so its old value is folded with t and also lives on
    // in f[6].
    f[7] ^= t;
    out[i] = t;
  }
  return out;
}

}  // namespace reference
