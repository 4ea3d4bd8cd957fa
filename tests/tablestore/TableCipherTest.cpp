/*
 * Exercises the table store's block cipher, its compression pair and the password object that
 * builds on the cipher. The cipher tests compare single blocks and chained buffers with published
 * vectors, then check what happens to partial blocks and to the chaining value between calls. The
 * chaining value lives inside the context, so a context carries state from one block step to the
 * next until it is reset. The compression tests cover round trips, error codes and the output
 * limit. The password tests rebuild by hand, with the same cipher calls, what the object computes,
 * and check who owns the context.
 */
#include "tablestore/core/TableCipher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "tablestore/expr/EngineError.h"
#include "tests/tablestore/ErrorCodeOf.h"

namespace table_cipher_test {

namespace {

using TBytes = std::vector<std::uint8_t>;

// Reads two digits at a time, so "4EF9" gives the bytes 4E and F9. A last odd digit is dropped by
// the loop bound, and a pair that does not start with a hex digit makes std::stoi throw.
TBytes FromHex(const std::string& Hex) {
  TBytes bytes;
  for (std::size_t i = 0; i + 1 < Hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(Hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// A context from the built-in schedule, freed at the end of the scope.
class TContext {
public:
  // The init call allocates the context and hands back its address and size through the two
  // members, which start as null and 0.
  explicit TContext(const TBytes& Key) {
    BuiltInCryptoInit(Key.data(), static_cast<std::int32_t>(Key.size()), FData, FSize);
  }
  // The block comes from the init call and is released with std::free, so it must stay a
  // malloc-style allocation. Freeing null is harmless if init produced nothing.
  ~TContext() { std::free(FData); }
  // Two owners of the same pointer would free it twice, hence no copying.
  TContext(const TContext&) = delete;
  TContext& operator=(const TContext&) = delete;
  void* Data() const { return FData; }
  std::int32_t Size() const { return FSize; }

private:
  void* FData = nullptr;
  std::int32_t FSize = 0;
};

// Hex texts for one case. Each has 16 digits, which is one 8-byte block, and the keys have the
// same length.
struct TBlowfishVector {
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

// Published Blowfish test vectors (Schneier's and Eric Young's set).
const TBlowfishVector kBlowfishVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
};

TEST(TsTableCipher, FirstBlockFromAZeroChainIsThePublishedBlowfishBlock) {
  for (const TBlowfishVector& v : kBlowfishVectors) {
    SCOPED_TRACE(v.Key);
    TContext context(FromHex(v.Key));
    TBytes block = FromHex(v.Plain);
    BuiltInEncryptBlock(context.Data(), block.data());
    EXPECT_EQ(block, FromHex(v.Cipher));
    // Enciphering the block moved the chaining value on. Deciphering has to start from the zero
    // value again, or the result would be the plain block XORed with a leftover value.
    BuiltInCryptoReset(context.Data());
    BuiltInDecryptBlock(context.Data(), block.data());
    EXPECT_EQ(block, FromHex(v.Plain));
  }
}

TEST(TsTableCipher, ChainingMatchesThePublishedCbcVector) {
  // Eric Young's CBC vector uses the chaining value FEDCBA9876543210; from
  // our zero chaining value the same result comes from a first block that
  // carries that value XORed in.
  TContext context(FromHex("0123456789ABCDEFF0E1D2C3B4A59687"));
  // The text has 28 characters, so the last 4 of the 32 bytes stay zero and pad it to four whole
  // blocks.
  TBytes data(32, 0);
  const char* text = "7654321 Now is the time for ";
  std::memcpy(data.data(), text, std::strlen(text));
  const TBytes iv = FromHex("FEDCBA9876543210");
  // Just the first block needs the XOR. The later blocks take their chaining value from the cipher
  // block before them, which is the same in both schemes.
  for (int i = 0; i < 8; ++i) data[i] ^= iv[i];
  BuiltInCryptoService().Encrypt(context.Data(), data.data(), 32);
  EXPECT_EQ(data, FromHex("6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"));
}

TEST(TsTableCipher, ContextIsTheDocumentedSize) {
  // A one-byte key is enough here, because the size asked for is that of the expanded context and
  // not of the key.
  TContext context(FromHex("00"));
  EXPECT_EQ(context.Size(), VersoCipherContextSize);
  EXPECT_EQ(VersoCipherContextSize, 4184);
}

// Of 13 bytes the first 8 form a block and change, while the remaining 5 stay in plain form. A
// 7-byte buffer holds no whole block and comes back untouched. Callers therefore cannot expect the
// tail of a value to be enciphered.
TEST(TsTableCipher, OnlyWholeBlocksAreEnciphered) {
  TContext context(FromHex("0123456789ABCDEF"));
  TBytes thirteen(13);
  std::iota(thirteen.begin(), thirteen.end(), std::uint8_t{1});
  const TBytes original = thirteen;
  BuiltInCryptoService().Encrypt(context.Data(), thirteen.data(), 13);
  EXPECT_NE(TBytes(thirteen.begin(), thirteen.begin() + 8),
            TBytes(original.begin(), original.begin() + 8));
  EXPECT_EQ(TBytes(thirteen.begin() + 8, thirteen.end()),
            TBytes(original.begin() + 8, original.end()));

  TBytes seven(original.begin(), original.begin() + 7);
  BuiltInCryptoService().Encrypt(context.Data(), seven.data(), 7);
  EXPECT_EQ(seven, TBytes(original.begin(), original.begin() + 7));
}

// Both calls use one context and equal input. If the chaining value survived the first call, the
// second would start from the last cipher block and its output would differ.
TEST(TsTableCipher, EachCallStartsItsChainingAfresh) {
  TContext context(FromHex("0123456789ABCDEF"));
  TBytes first(16, 0x5A), second(16, 0x5A);
  BuiltInCryptoService().Encrypt(context.Data(), first.data(), 16);
  BuiltInCryptoService().Encrypt(context.Data(), second.data(), 16);
  EXPECT_EQ(first, second);
  // Chained: equal plain blocks give different cipher blocks.
  EXPECT_NE(TBytes(first.begin(), first.begin() + 8), TBytes(first.begin() + 8, first.end()));
}

TEST(TsTableCipher, DecryptRestoresEveryLength) {
  TContext context(FromHex("00112233445566778899AABBCCDDEEFF"));
  // Lengths 0 to 41 run from no block to five whole blocks and meet every remainder from 0 to 7,
  // so both the enciphered part and the plain tail are checked on the way back.
  for (std::int32_t length = 0; length <= 41; ++length) {
    SCOPED_TRACE(length);
    TBytes buffer(static_cast<std::size_t>(length));
    std::iota(buffer.begin(), buffer.end(), std::uint8_t{7});
    const TBytes original = buffer;
    BuiltInCryptoService().Encrypt(context.Data(), buffer.data(), length);
    BuiltInCryptoService().Decrypt(context.Data(), buffer.data(), length);
    EXPECT_EQ(buffer, original);
  }
}

// A replacement whose block step fails on the second block.
class TFailingService : public TVersoCryptoService {
public:
  // Throws before the base step runs, so when the second block fails the first has already moved
  // the chaining value in the context. That is the state the reset has to clean up.
  void EncryptBlock(void* Data, std::uint8_t* Block) override {
    if (++Blocks == 2) throw std::runtime_error("block step failed");
    TVersoCryptoService::EncryptBlock(Data, Block);
  }
  // Counts and then really resets. Without the call to the base method the context would keep its
  // chaining value and the later comparison with a fresh context would fail.
  void CryptoReset(void* Data) override {
    ++Resets;
    TVersoCryptoService::CryptoReset(Data);
  }
  int Blocks = 0;
  int Resets = 0;
};

TEST(TsTableCipher, ChainingIsResetAlsoAfterAFailedBlock) {
  TContext context(FromHex("0123456789ABCDEF"));
  TFailingService service;
  TBytes buffer(24, 1);
  EXPECT_THROW(service.Encrypt(context.Data(), buffer.data(), 24), std::runtime_error);
  // One reset for a call that threw on block 2 of 3 shows that the reset also runs on the way out
  // of a failure.
  EXPECT_EQ(service.Resets, 1);
  TBytes a(8, 3), b(8, 3);
  // The context used by the failed call must now encipher like one newly made from the same key,
  // which it can do only from a zero chaining value.
  BuiltInCryptoService().Encrypt(context.Data(), a.data(), 8);
  TContext fresh(FromHex("0123456789ABCDEF"));
  BuiltInCryptoService().Encrypt(fresh.Data(), b.data(), 8);
  EXPECT_EQ(a, b);
}

// --- Compression --------------------------------------------------------------------

TEST(TsTableCipher, CompressThenDecompressRestoresTheValue) {
  TBytes value(5000);
  // A pattern that repeats every 13 bytes compresses well at each of the levels, so the size
  // comparison below holds.
  for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<std::uint8_t>(i % 13);
  for (const std::int32_t level : {1, 6, 9}) {
    SCOPED_TRACE(level);
    TBytes packed, unpacked;
    BuiltInCompress(value.data(), static_cast<std::int32_t>(value.size()), level, packed);
    // The header checks read the first byte, so the test stops here if the stream is too short.
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0] & 0x0F, 8);   // deflate
    // In the zlib header the high four bits hold the base-2 logarithm of the window size less 8: 7
    // + 8 = 15, and 2^15 is 32768 bytes.
    EXPECT_EQ(packed[0] >> 4, 7);     // 32 KiB window
    EXPECT_LT(packed.size(), value.size());
    BuiltInDecompress(packed.data(), static_cast<std::int32_t>(packed.size()), unpacked);
    EXPECT_EQ(unpacked, value);
  }
}

// A null pointer is accepted together with length 0. The packed form still has bytes of its own,
// since decompressing zero bytes is an error.
TEST(TsTableCipher, EmptyValueCompresses) {
  TBytes packed, unpacked;
  BuiltInCompress(nullptr, 0, 6, packed);
  BuiltInDecompress(packed.data(), static_cast<std::int32_t>(packed.size()), unpacked);
  EXPECT_TRUE(unpacked.empty());
}

TEST(TsTableCipher, CompressionFailuresRaise15001) {
  // Starts filled, so the final check proves that a failing call clears the output and does not
  // leave old bytes there.
  TBytes out{1, 2, 3};
  const TBytes in(10, 1);
  // Level 10 lies just past zlib's highest level, 9. The next call uses a valid level and a
  // negative length.
  EXPECT_EQ(ErrorCodeOf([&] { BuiltInCompress(in.data(), 10, 10, out); }), 15001);
  EXPECT_EQ(ErrorCodeOf([&] { BuiltInCompress(in.data(), -1, 6, out); }), 15001);
  EXPECT_TRUE(out.empty());
}

TEST(TsTableCipher, DamagedStreamsRaise15002AndLeaveNothing) {
  TBytes value(3000, 0x41), packed;
  BuiltInCompress(value.data(), 3000, 6, packed);
  // A zlib stream ends with a 4-byte checksum. Cutting 5 bytes removes that and the last byte of
  // the compressed data.
  TBytes truncated(packed.begin(), packed.end() - 5);
  TBytes flipped = packed;
  flipped[flipped.size() / 2] ^= 0xFF;
  // The low four bits of 0x12 are 2 and not 8, so this already fails as a zlib header.
  const TBytes garbage{0x12, 0x34, 0x56, 0x78};
  for (const TBytes* stream : std::vector<const TBytes*>{&truncated, &flipped, &garbage}) {
    // One old byte in the output shows whether a failed call empties it.
    TBytes out{9};
    EXPECT_EQ(ErrorCodeOf([&] {
                BuiltInDecompress(stream->data(), static_cast<std::int32_t>(stream->size()),
                                  out);
              }),
              15002);
    EXPECT_TRUE(out.empty());
  }
  TBytes out;
  EXPECT_EQ(ErrorCodeOf([&] { BuiltInDecompress(packed.data(), 0, out); }), 15002);
}

TEST(TsTableCipher, InflatingNeverProducesMoreThanTheStoredLength) {
  // A small stream that inflates to a million bytes: with the stored
  // length as the bound, the value is refused instead of being produced.
  const TBytes value(1000000, 0), small(1000, 0);
  TBytes bomb;
  BuiltInCompress(value.data(), static_cast<std::int32_t>(value.size()), 9, bomb);
  // Makes sure the stream is small compared with the million bytes it stands for, otherwise the
  // limit would not be tested.
  ASSERT_LT(bomb.size(), 2000u);
  TBytes out;
  EXPECT_EQ(ErrorCodeOf([&] {
              BuiltInDecompress(bomb.data(), static_cast<std::int32_t>(bomb.size()), out,
                                static_cast<std::int64_t>(small.size()));
            }),
            15002);
  // The buffer may have grown to 1001 bytes at most, so the limit acts during inflating and not as
  // a check on a finished value.
  EXPECT_LE(out.capacity(), small.size() + 1);
  // The limit is inclusive: exactly 1000000 passes, and 999999 in the next call is refused.
  BuiltInDecompress(bomb.data(), static_cast<std::int32_t>(bomb.size()), out, 1000000);
  EXPECT_EQ(out.size(), 1000000u);
  EXPECT_EQ(ErrorCodeOf([&] {
              BuiltInDecompress(bomb.data(), static_cast<std::int32_t>(bomb.size()), out,
                                999999);
            }),
            15002);
}

TEST(TsTableCipher, BytesAfterTheStreamAreIgnored) {
  const TBytes value(100, 7);
  TBytes packed, out;
  BuiltInCompress(value.data(), 100, 6, packed);
  // The stream marks its own end, so three more bytes in the input length change nothing in the
  // result.
  packed.insert(packed.end(), {1, 2, 3});
  BuiltInDecompress(packed.data(), static_cast<std::int32_t>(packed.size()), out);
  EXPECT_EQ(out, value);
}

// --- Passwords -------------------------------------------------------------------------

TEST(TsTableCipher, PasswordKeyIsTheDigestOfItsText) {
  TVersoPassword password(nullptr);
  password.Initialize("Geheim");
  EXPECT_EQ(password.Digest(), MD5String("Geheim"));
  EXPECT_EQ(password.DataSize(), VersoCipherContextSize);
  // The stored digest is the digest enciphered under itself: two chained
  // blocks from a zero chaining value.
  TContext context(FromHex(MD5DigestToHex(MD5String("Geheim"))));
  auto bytes = MD5DigestBytes(MD5String("Geheim"));
  BuiltInCryptoService().Encrypt(context.Data(), bytes.data(), 16);
  EXPECT_EQ(password.EncipheredDigest(), GetMD5Digest(bytes.data()));
  EXPECT_NE(password.EncipheredDigest(), password.Digest());
}

TEST(TsTableCipher, OnlyTheRightPasswordMatchesTheStoredDigest) {
  TVersoPassword creator(nullptr), right(nullptr), other(nullptr), otherCase(nullptr);
  creator.Initialize("Stelvar");
  right.Initialize("Stelvar");
  other.Initialize("Anderes");
  otherCase.Initialize("stelvar");
  // The enciphered digest is what the others are compared with, so a password is recognised
  // without its plain digest being handed over.
  const TMD5Digest stored = creator.EncipheredDigest();
  EXPECT_TRUE(right.CompareDigest(stored));
  EXPECT_FALSE(other.CompareDigest(stored));
  // The digest is taken over the text as typed, so a difference in case alone makes another
  // password.
  EXPECT_FALSE(otherCase.CompareDigest(stored));
  EXPECT_TRUE(right.ComparePassword("Stelvar"));
  EXPECT_FALSE(right.ComparePassword("STELVAR"));
}

TEST(TsTableCipher, CopyBorrowsTheContext) {
  TVersoPassword session(nullptr);
  session.Initialize("abc");
  {
    TVersoPassword table(nullptr);
    table.Copy(session);
    EXPECT_EQ(table.Data(), session.Data());
    // A size of 0 beside a non-null pointer marks the context as borrowed. The session must
    // outlive the copy, because both use the same memory.
    EXPECT_EQ(table.DataSize(), 0);
    EXPECT_EQ(table.Password(), "abc");
    EXPECT_TRUE(table.CompareDigest(session.EncipheredDigest()));
  }  // the copy ends without freeing the session's context
  // Using the session's context after the copy has gone would touch freed memory if the copy had
  // released it.
  TBytes buffer(16, 0x11);
  session.Encrypt(buffer.data(), 16);
  session.Decrypt(buffer.data(), 16);
  EXPECT_EQ(buffer, TBytes(16, 0x11));
}

TEST(TsTableCipher, PasswordWithoutKeyRefusesToPassBuffersThrough) {
  TVersoPassword empty(nullptr);
  TBytes buffer(16, 0x22);
  EXPECT_EQ(ErrorCodeOf([&] { empty.Encrypt(buffer.data(), 16); }), 10498);
  // The error comes before the buffer is changed, so a caller does not mistake plain bytes for
  // enciphered ones.
  EXPECT_EQ(buffer, TBytes(16, 0x22));
  EXPECT_FALSE(empty.CompareDigest(MD5String("")));
}

TEST(TsTableCipher, ReinitializingFreesTheOldContext) {
  TVersoPassword password(nullptr);
  password.Initialize("one");
  password.Initialize("two");  // the sanitizer's leak check sees the first context freed
  EXPECT_EQ(password.Digest(), MD5String("two"));
}

}  // namespace

}  // namespace table_cipher_test
