/*
 * Checks the MD5 functions against published test strings and against each other: string and
 * buffer calls must agree, the four-word digest must convert to the standard bytes and back, and
 * comparison must notice a single changed bit.
 */
#include "tablestore/core/Digests.h"

#include <gtest/gtest.h>

#include <string>

namespace digests_test {

namespace {

struct TDigestCase {
  const char* Text;
  const char* Hex;
};

// The test suite of RFC 1321, appendix A.5.
const TDigestCase kRfc1321Suite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

TEST(TsDigests, Rfc1321SuiteInUpperCaseHex) {
  for (const TDigestCase& c : kRfc1321Suite) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(MD5DigestToHex(MD5String(c.Text)), c.Hex);
    const std::string text = c.Text;
    EXPECT_EQ(MD5Buffer(text.data(), text.size()), MD5String(text));
  }
}

TEST(TsDigests, WordsAreTheLittleEndianReadingOfTheStandardBytes) {
  const TMD5Digest d = MD5String("abc");  // 90 01 50 98 3C D2 4F B0 ...
  // The bytes 90 01 50 98, read with the lowest byte first, give 0x98500190.
  EXPECT_EQ(d.A, 0x98500190u);
  EXPECT_EQ(d.B, 0xB04FD23Cu);
  const auto bytes = MD5DigestBytes(d);
  EXPECT_EQ(bytes[0], 0x90);
  EXPECT_EQ(bytes[15], 0x72);
  EXPECT_EQ(GetMD5Digest(bytes.data()), d);
}

TEST(TsDigests, BytesOfAStringWithZerosAndHighCharactersCount) {
  // The explicit length 4 keeps the bytes after the zero; a plain literal would end at the a.
  const std::string text("a\0b\xE4", 4);
  EXPECT_NE(MD5String(text), MD5String("a"));
  EXPECT_EQ(MD5String(text), MD5Buffer(text.data(), 4));
}

TEST(TsDigests, ComparisonAndZeroDigest) {
  const TMD5Digest abc = MD5String("abc");
  TMD5Digest changed = abc;
  // Flipping one bit of the last word catches a comparison that stops early.
  changed.D ^= 1;
  EXPECT_TRUE(MD5DigestCompare(abc, MD5String("abc")));
  EXPECT_FALSE(MD5DigestCompare(abc, changed));
  EXPECT_TRUE(MD5DigestIsZero(TMD5Digest{}));
  EXPECT_FALSE(MD5DigestIsZero(abc));
  // A null pointer with length 0 counts as the empty message.
  EXPECT_EQ(MD5Buffer(nullptr, 0), MD5String(""));
}

}  // namespace

}  // namespace digests_test
