// The chaining modes: every encoder against the mode rules written out over
// the independent reference Blowfish, round trips for lengths 0 to 40,
// continuation across calls, the standard modes against OpenSSL's own, and
// the state machine.
#define OPENSSL_SUPPRESS_DEPRECATED  // the BF_* mode functions serve as a second opinion
#include <gtest/gtest.h>
#include <openssl/blowfish.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "punch/RecordCipher.h"
#include "tests/punch/CipherReference.h"

namespace cipher_modes_test {

namespace {

using reference::Block;
using Bytes = std::vector<uint8_t>;

const Bytes Key = {'S', 't', 'e', 'l', 'v', 'a', 'r', '-', 'K', 'e', 'y'};
const Bytes IV = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};

// The tests loop over this table. A new mode also needs a rule in ReferenceEncode, whose default
// case would otherwise encipher the same unchanged feedback for every block.
const TCipherMode AllModes[] = {cmCTSx, cmCBCx, cmCFB8, cmCFBx, cmOFB8, cmOFBx, cmCFS8, cmCFSx, cmECBx};

// Because 37 is odd, the first 256 bytes all differ (11, 48, 85 and so on), and a shorter text is
// always a prefix of a longer one.
Bytes Plain(size_t n) {
  Bytes p(n);
  for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
  return p;
}

// Each call gives a freshly keyed cipher standing at the start of its vector, so results can be
// compared and decoded without state left from an earlier message.
std::unique_ptr<TBlowfishCipher> Cipher(TCipherMode mode, const Bytes& iv = IV) {
  auto c = std::make_unique<TBlowfishCipher>();
  c->Init(Key, iv, 0);
  c->SetMode(mode);
  return c;
}

Block ToBlock(const Bytes& b) {
  Block block{};
  std::copy(b.begin(), b.end(), block.begin());
  return block;
}

void Shift(Block& f) { std::rotate(f.begin(), f.begin() + 1, f.end()); }

// Each mode's encoder written out from the mode table over the reference.
Bytes ReferenceEncode(TCipherMode mode, const Bytes& p) {
  const reference::Blowfish e(Key);
  Block f = ToBlock(IV);
  Bytes t(p.size());
  // This costs one block encryption per byte, of which only b[0] is used. The start index lets CBC
  // hand over its tail while f carries on from the last cipher block.
  auto byteMode = [&](TCipherMode m, size_t from) {
    for (size_t i = from; i < p.size(); ++i) {
      const Block b = e.Encrypt(f);
      // Saved before Shift, because the rotation moves this byte to f[6] and puts the old f[0] in
      // its place. With a last feedback byte of FE and a cipher byte of 01, cmCFS8 ends with f[7]
      // = FF.
      const uint8_t last = f[7];
      Shift(f);
      if (m == cmCFB8) {
        t[i] = p[i] ^ b[0];
        f[7] = t[i];
      } else if (m == cmOFB8) {
        f[7] = b[0];
        t[i] = p[i] ^ b[0];
      } else {  // cmCFS8: F[n-1] keeps its value and takes T
        t[i] = p[i] ^ b[0];
        f[7] = last ^ t[i];
      }
    }
  };
  size_t i = 0;
  switch (mode) {
    case cmCTSx:
      return reference::ScrambleByRules(e, f, p);
    case cmCBCx:
      for (; i + 8 <= p.size(); i += 8) {
        Block x{};
        for (size_t j = 0; j < 8; ++j) x[j] = p[i + j] ^ f[j];
        f = e.Encrypt(x);
        std::copy(f.begin(), f.end(), t.begin() + static_cast<long>(i));
      }
      // No padding bytes are added: a text of 13 bytes is one chained block followed by five bytes
      // of cmCFB8. Without a tail, i equals the size and the call does nothing.
      byteMode(cmCFB8, i);
      return t;
    case cmCFB8:
    case cmOFB8:
    case cmCFS8:
      byteMode(mode, 0);
      return t;
    case cmECBx:
      // The feedback plays no part, so equal blocks give equal output. A partial last block would
      // stay zero in t, so callers pass only multiples of 8.
      for (; i + 8 <= p.size(); i += 8) {
        Block x{};
        std::copy(p.begin() + static_cast<long>(i), p.begin() + static_cast<long>(i) + 8, x.begin());
        const Block y = e.Encrypt(x);
        std::copy(y.begin(), y.end(), t.begin() + static_cast<long>(i));
      }
      return t;
    default:
      break;
  }
  // Block modes over a whole key-stream block, a last partial block using
  // its first bytes.
  for (; i < p.size(); i += 8) {
    const size_t n = std::min<size_t>(8, p.size() - i);
    Block b = e.Encrypt(f);
    // cmOFBx feeds back the key stream before it meets the text, so its feedback does not depend
    // on the message. The other two take the cipher bytes after the XOR: cmCFBx replaces the
    // feedback with them, cmCFSx folds them in.
    if (mode == cmOFBx) f = b;
    for (size_t j = 0; j < n; ++j) t[i + j] = p[i + j] ^ b[j];
    if (mode == cmCFBx)
      for (size_t j = 0; j < n; ++j) f[j] = t[i + j];
    if (mode == cmCFSx)
      for (size_t j = 0; j < n; ++j) f[j] ^= t[i + j];
  }
  return t;
}

TEST(CipherModes, EveryEncoderFollowsItsRule) {
  for (TCipherMode mode : AllModes)
    for (size_t n = 0; n <= 40; ++n) {
      if (mode == cmECBx && n % 8 != 0) continue;
      SCOPED_TRACE(testing::Message() << CipherModeName(mode) << " length " << n);
      EXPECT_EQ(Cipher(mode)->EncodeBytes(Plain(n)), ReferenceEncode(mode, Plain(n)));
    }
}

TEST(CipherModes, RoundTripForLengths0To40) {
  for (TCipherMode mode : AllModes)
    for (size_t n = 0; n <= 40; ++n) {
      if (mode == cmECBx && n % 8 != 0) continue;
      SCOPED_TRACE(testing::Message() << CipherModeName(mode) << " length " << n);
      const Bytes enc = Cipher(mode)->EncodeBytes(Plain(n));
      ASSERT_EQ(enc.size(), n);
      // Shorter texts are left out, because an empty text always equals its cipher text and a
      // single byte may encipher to itself.
      if (n >= 8) {
        EXPECT_NE(enc, Plain(n));
      }
      EXPECT_EQ(Cipher(mode)->DecodeBytes(enc), Plain(n));
    }
}

TEST(CipherModes, SameBufferInAndOut) {
  for (TCipherMode mode : AllModes) {
    SCOPED_TRACE(CipherModeName(mode));
    Bytes buf = Plain(32);
    // 32 bytes are four whole blocks, which ECB accepts too. Decoding in place overwrites cipher
    // bytes that a chained mode still needs as feedback, so the cipher has to keep them aside.
    Cipher(mode)->Encode(buf.data(), buf.data(), 32);
    EXPECT_EQ(buf, Cipher(mode)->EncodeBytes(Plain(32)));
    Cipher(mode)->Decode(buf.data(), buf.data(), 32);
    EXPECT_EQ(buf, Plain(32));
  }
}

// Byte-continuing modes give the same bytes however the message is cut.
TEST(CipherModes, ContinuationAcrossCalls) {
  // cmCTSx and cmCBCx are missing because a partial block ends their message, and cmECBx because
  // it refuses a partial block.
  const TCipherMode continuing[] = {cmCFB8, cmOFB8, cmCFS8, cmCFBx, cmOFBx, cmCFSx};
  const Bytes p = Plain(29);
  for (TCipherMode mode : continuing)
    for (size_t cut = 0; cut <= p.size(); ++cut) {
      SCOPED_TRACE(testing::Message() << CipherModeName(mode) << " cut " << cut);
      // In the block modes a cut at 3 leaves five key-stream bytes unused, which the next call
      // must spend before it enciphers again. Cuts at 0 and 29 make one of the two calls empty.
      auto enc = Cipher(mode);
      Bytes t = enc->EncodeBytes(Bytes(p.begin(), p.begin() + static_cast<long>(cut)));
      const Bytes rest = enc->EncodeBytes(Bytes(p.begin() + static_cast<long>(cut), p.end()));
      t.insert(t.end(), rest.begin(), rest.end());
      EXPECT_EQ(t, Cipher(mode)->EncodeBytes(p));
      auto dec = Cipher(mode);
      Bytes back = dec->DecodeBytes(Bytes(t.begin(), t.begin() + static_cast<long>(cut)));
      const Bytes back2 = dec->DecodeBytes(Bytes(t.begin() + static_cast<long>(cut), t.end()));
      back.insert(back.end(), back2.begin(), back2.end());
      EXPECT_EQ(back, p);
    }
}

// CBC, 64-bit CFB and 64-bit OFB are the textbook modes: OpenSSL's own
// implementations of them agree.
TEST(CipherModes, StandardModesAgreeWithOpenSSL) {
  BF_KEY key;
  BF_set_key(&key, static_cast<int>(Key.size()), Key.data());
  // Only whole blocks can agree, since OpenSSL zero-pads a partial CBC block while this cipher
  // goes over to cmCFB8.
  for (size_t n : {8u, 16u, 24u, 40u}) {
    Bytes out(n);
    // OpenSSL updates the vector in place, so each run needs its own copy.
    Bytes iv = IV;
    BF_cbc_encrypt(Plain(n).data(), out.data(), static_cast<long>(n), &key, iv.data(), BF_ENCRYPT);
    EXPECT_EQ(Cipher(cmCBCx)->EncodeBytes(Plain(n)), out) << "CBC " << n;
  }
  for (size_t n : {1u, 7u, 8u, 13u, 36u}) {
    Bytes out(n), iv = IV;
    // num is the position within the current key-stream block and is changed by the call. Like the
    // vector, it must start afresh before the OFB run below.
    int num = 0;
    BF_cfb64_encrypt(Plain(n).data(), out.data(), static_cast<long>(n), &key, iv.data(), &num, BF_ENCRYPT);
    EXPECT_EQ(Cipher(cmCFBx)->EncodeBytes(Plain(n)), out) << "CFB " << n;
    iv = IV;
    num = 0;
    BF_ofb64_encrypt(Plain(n).data(), out.data(), static_cast<long>(n), &key, iv.data(), &num);
    EXPECT_EQ(Cipher(cmOFBx)->EncodeBytes(Plain(n)), out) << "OFB " << n;
  }
}

void ExpectCipherError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(CipherModes, CTSxTailPadsAndRefusesMore) {
  auto c = Cipher(cmCTSx);
  Bytes buf = Plain(36);
  c->Encode(buf.data(), buf.data(), 36);
  EXPECT_EQ(c->State(), csPadded);
  ExpectCipherError([&] { c->Encode(buf.data(), buf.data(), 8); },
                    "Cipher has already been padded, cannot process message");
  // Decoding gets the same message, so the padded state is reported ahead of the wrong direction.
  ExpectCipherError([&] { c->Decode(buf.data(), buf.data(), 8); },
                    "Cipher has already been padded, cannot process message");
  c->Done();  // starts again from the initialisation vector
  EXPECT_EQ(c->EncodeBytes(Plain(36)), Cipher(cmCTSx)->EncodeBytes(Plain(36)));

  auto whole = Cipher(cmCTSx);
  whole->EncodeBytes(Plain(32));
  EXPECT_EQ(whole->State(), csEncode);
  whole->EncodeBytes(Plain(4));  // a whole-block message may go on
  EXPECT_EQ(whole->State(), csPadded);

  auto cbc = Cipher(cmCBCx);
  cbc->EncodeBytes(Plain(9));
  EXPECT_EQ(cbc->State(), csPadded);
}

TEST(CipherModes, FillerVectorIsTheFillerBlockEnciphered) {
  TBlowfishCipher a, b;
  a.Init(Key.data(), static_cast<int32_t>(Key.size()), nullptr, 0, 0xFF);
  b.Init(Key.data(), static_cast<int32_t>(Key.size()), nullptr, 0, 0xFF);
  const Block expected = reference::Blowfish(Key).Encrypt(Block{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), a.InitVector().begin()));
  EXPECT_TRUE(std::equal(a.Feedback().begin(), a.Feedback().end(), b.Feedback().begin()));
  // A short vector is completed with the filler.
  TBlowfishCipher c;
  const uint8_t shortIV[] = {1, 2, 3};
  c.Init(Key.data(), static_cast<int32_t>(Key.size()), shortIV, 3, 0xAA);
  // Only a missing vector is enciphered. A given one is used as it stands, which is why the filler
  // bytes appear here unchanged.
  EXPECT_EQ(Bytes(c.InitVector().begin(), c.InitVector().end()), (Bytes{1, 2, 3, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST(CipherModes, StateMachine) {
  TBlowfishCipher fresh;
  Bytes buf = Plain(8);
  ExpectCipherError([&] { fresh.Encode(buf.data(), buf.data(), 8); }, "Cipher is not in valid state for this action");

  auto c = Cipher(cmCFB8);
  c->EncodeBytes(Plain(5));
  EXPECT_EQ(c->State(), csEncode);
  ExpectCipherError([&] { c->Decode(buf.data(), buf.data(), 8); }, "Cipher is not in valid state for this action");
  c->Done();
  EXPECT_EQ(c->State(), csDone);
  // Done puts the feedback back to the vector, and the next message may then run in either
  // direction.
  EXPECT_TRUE(std::equal(c->Feedback().begin(), c->Feedback().end(), IV.begin()));
  EXPECT_NO_THROW(c->DecodeBytes(Plain(5)));
  EXPECT_EQ(c->State(), csDecode);

  // Changing the mode of a running cipher finishes the message first.
  c->SetMode(cmOFBx);
  EXPECT_EQ(c->State(), csDone);
  EXPECT_EQ(c->Mode(), cmOFBx);
  EXPECT_EQ(c->EncodeBytes(Plain(12)), Cipher(cmOFBx)->EncodeBytes(Plain(12)));
}

TEST(CipherModes, ECBLengthAndMAC) {
  auto c = Cipher(cmECBx);
  Bytes buf = Plain(12);
  ExpectCipherError([&] { c->Encode(buf.data(), buf.data(), 12); },
                    "Message length for mode cmECBx must be a multiple of 8 bytes");
  // The refused call still changes the state, so a caller that catches the error does not find the
  // cipher as it was before.
  EXPECT_EQ(c->State(), csPadded);
  EXPECT_EQ(buf, Plain(12));  // nothing was written
  auto whole = Cipher(cmECBx);
  whole->EncodeBytes(Plain(16));
  EXPECT_EQ(whole->State(), csInitialized);  // an exact multiple leaves the state
  // ECB keeps no feedback from the message, so there is nothing to encipher into a MAC.
  ExpectCipherError([&] { whole->CalcMAC(); }, "Invalid Cipher mode to compute MAC");

  // In CBC the feedback is the last cipher block; the MAC is it enciphered.
  auto cbc = Cipher(cmCBCx);
  const Bytes t = cbc->EncodeBytes(Plain(16));
  const Block mac = reference::Blowfish(Key).Encrypt(ToBlock(Bytes(t.begin() + 8, t.end())));
  const std::string raw = cbc->CalcMAC(cfCopy);
  EXPECT_EQ(Bytes(raw.begin(), raw.end()), Bytes(mac.begin(), mac.end()));
  EXPECT_EQ(cbc->State(), csDone);
  std::string hex;
  for (uint8_t b : mac) {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  // The first CalcMAC has already finished the message; a second one in state csDone must still
  // give the same value, here as upper-case hex.
  EXPECT_EQ(cbc->CalcMAC(cfHex), hex);
}

}  // namespace

}  // namespace cipher_modes_test
