// An independent Blowfish for the tests: its P-array and S-boxes are
// computed here from the hexadecimal digits of pi, its rounds and key
// schedule written from the published description. The record's known
// answers are computed with it, never with the code under test.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace reference {

using Block = std::array<uint8_t, 8>;

// The first count 32-bit words of the fraction of pi in hexadecimal.
const std::vector<uint32_t>& PiWords();

class Blowfish {
public:
  explicit Blowfish(const std::vector<uint8_t>& key);
  Block Encrypt(const Block& plain) const;
  Block Decrypt(const Block& cipher) const;

private:
  uint32_t F(uint32_t x) const;
  void EncryptHalves(uint32_t& l, uint32_t& r) const;
  void DecryptHalves(uint32_t& l, uint32_t& r) const;

  std::array<uint32_t, 18> P{};
  std::array<std::array<uint32_t, 256>, 4> S{};
};

// The record's scrambling written out from its byte-by-byte rules: whole
// blocks T := E(P xor F), F := T xor F; tail bytes B := E(F),
// T := P xor B[0], F shifted left by one byte, F[7] ^= T.
std::vector<uint8_t> ScrambleByRules(const Blowfish& cipher, const Block& firstFeedback,
                                     const std::vector<uint8_t>& plain);

}  // namespace reference
