// The scrambled 36-byte online record: a full known answer computed here
// from the record's rules with the independent Blowfish, the receiver's
// inverse, and the properties that follow from a fresh cipher per record.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "punch/OnlineStempel.h"
#include "tests/punch/CipherReference.h"

namespace cipher_record_test {

namespace {

using Bytes = std::vector<uint8_t>;

// The first five characters of the key text, each as its low byte and a
// zero byte.
const Bytes RecordKey = {'K', 0, 'q', 0, '3', 0, 'T', 0, 'm', 0};

// The plain record written byte by byte: length byte and name, zeros to
// byte 20, then opTyp, CodeNr, ChipNr, CodeTag, CodeZeit little-endian.
Bytes PlainRecord() {
  Bytes p(36, 0);
  const char name[] = "LAPTOP-ZIEL";
  p[0] = 11;
  for (int i = 0; i < 11; ++i) p[1 + i] = static_cast<uint8_t>(name[i]);
  p[21] = 0x09;                                 // finish punch
  p[22] = 0xE7, p[23] = 0x03;                   // code 999
  p[24] = 0x40, p[25] = 0xE2, p[26] = 0x01, p[27] = 0x00;  // chip 123456
  p[28] = 0x03, p[29] = 0x00, p[30] = 0x00, p[31] = 0x00;  // Wednesday
  p[32] = 0x20, p[33] = 0x7B, p[34] = 0x37, p[35] = 0x00;  // 10:06:00
  return p;
}

TOnlineStempelRec Record() {
  TOnlineStempelRec r;
  r.SetClientName("LAPTOP-ZIEL");
  r.opTyp = 9;
  r.CodeNr = 999;
  r.ChipNr = 123456;
  r.CodeTag = 3;
  r.CodeZeit = 0x00377B20;
  return r;
}

Bytes ExpectedScrambled(const Bytes& plain) {
  const reference::Blowfish e(RecordKey);
  const reference::Block f0 = e.Encrypt({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  return reference::ScrambleByRules(e, f0, plain);
}

Bytes Scrambled(const Bytes& plain) {
  Bytes b = plain;
  ScrambleOnlineRecord(b.data(), static_cast<int32_t>(b.size()));
  return b;
}

TEST(CipherRecord, KnownAnswer) {
  const TOnlineStempelBytes encoded = Record().Encode();
  ASSERT_EQ(Bytes(encoded.begin(), encoded.end()), PlainRecord());
  const Bytes expected = ExpectedScrambled(PlainRecord());
  EXPECT_EQ(Scrambled(PlainRecord()), expected);
  EXPECT_NE(expected, PlainRecord());
}

TEST(CipherRecord, ReceiverInverse) {
  Bytes b = Scrambled(PlainRecord());
  UnscrambleOnlineRecord(b.data(), static_cast<int32_t>(b.size()));
  EXPECT_EQ(b, PlainRecord());
  EXPECT_EQ(TOnlineStempelRec::Decode(b), Record());
}

TEST(CipherRecord, EqualRecordsScrambleEqually) {
  EXPECT_EQ(Scrambled(PlainRecord()), Scrambled(PlainRecord()));
}

// The kept key schedule must not carry state from one record to the next:
// short, padded and long records, deciphering between them, and a second
// thread all give the bytes of a freshly keyed cipher.
TEST(CipherRecord, KeptCipherStartsEveryRecordAfresh) {
  for (size_t n : {13u, 36u, 1u, 40u, 36u}) {
    Bytes p(n, static_cast<uint8_t>(n));
    Bytes b = Scrambled(p);
    EXPECT_EQ(b, ExpectedScrambled(p)) << n;
    UnscrambleOnlineRecord(b.data(), static_cast<int32_t>(b.size()));
    EXPECT_EQ(b, p) << n;
  }
  Bytes onOtherThread;
  std::thread([&] { onOtherThread = Scrambled(PlainRecord()); }).join();
  EXPECT_EQ(onOtherThread, ExpectedScrambled(PlainRecord()));
}

TEST(CipherRecord, LastByteChangesOnlyTheLastScrambledByte) {
  Bytes changed = PlainRecord();
  changed[35] ^= 0x5A;
  const Bytes a = Scrambled(PlainRecord()), b = Scrambled(changed);
  EXPECT_TRUE(std::equal(a.begin(), a.end() - 1, b.begin()));
  EXPECT_EQ(a[35] ^ b[35], 0x5A);
}

TEST(CipherRecord, FirstByteChangesEveryBlock) {
  Bytes changed = PlainRecord();
  changed[0] ^= 0x01;
  const Bytes a = Scrambled(PlainRecord()), b = Scrambled(changed);
  for (int block = 0; block < 4; ++block)
    EXPECT_FALSE(std::equal(a.begin() + 8 * block, a.begin() + 8 * block + 8, b.begin() + 8 * block))
        << "block " << block;
}

TEST(CipherRecord, OtherLengthsAndBadBuffers) {
  for (size_t n : {0u, 1u, 8u, 13u, 40u}) {
    Bytes p(n, 0x42);
    EXPECT_EQ(Scrambled(p), ExpectedScrambled(p)) << n;
  }
  EXPECT_ANY_THROW(ScrambleOnlineRecord(nullptr, 36));
  uint8_t b[4] = {};
  EXPECT_ANY_THROW(ScrambleOnlineRecord(b, -1));
}

}  // namespace

}  // namespace cipher_record_test
