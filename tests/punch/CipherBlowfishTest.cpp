// The Blowfish block function against the standard's published test
// vectors, checked on the independent reference first and then on the
// cipher class; and the key and vector limits of Init.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "punch/RecordCipher.h"
#include "tests/punch/CipherReference.h"

namespace cipher_blowfish_test {

namespace {

// The string "F0E1" becomes the bytes F0 E1. An odd last digit is dropped, and an empty string
// gives no bytes.
std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// The input must hold at most 8 bytes, since the copy does not check the length; a shorter one
// leaves the rest of the block zero.
reference::Block ToBlock(const std::vector<uint8_t>& b) {
  reference::Block block{};
  std::copy(b.begin(), b.end(), block.begin());
  return block;
}

struct Vector {
  const char* Key;
  const char* Plain;
  const char* Cipher;
};

// Published vectors of the Blowfish standard (Eric Young's set), with the
// variable-key-length series over one plain block.
const Vector PublishedVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"F0", "FEDCBA9876543210", "F9AD597C49DB005E"},
    {"F0E1", "FEDCBA9876543210", "E91D21C1D961A6D6"},
    {"F0E1D2", "FEDCBA9876543210", "E9C2B70A1BC65CF3"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

TEST(CipherBlowfish, ReferenceTablesAreThePiDigits) {
  const std::vector<uint32_t>& pi = reference::PiWords();
  // The table holds 18 subkeys, then four S-boxes of 256 words. Looking at both ends of each part
  // catches a shifted start as well as lost precision, because rounding errors in the fixed-point
  // sum reach the last words first.
  ASSERT_EQ(pi.size(), 18u + 1024u);
  EXPECT_EQ(pi[0], 0x243F6A88u);   // P[0]
  EXPECT_EQ(pi[17], 0x8979FB1Bu);  // P[17]
  EXPECT_EQ(pi[18], 0xD1310BA6u);  // S-box 1, first word
  EXPECT_EQ(pi.back(), 0x3AC372E6u);  // S-box 4, last word
}

TEST(CipherBlowfish, ReferenceMatchesPublishedVectors) {
  for (const Vector& v : PublishedVectors) {
    SCOPED_TRACE(v.Key);
    const reference::Blowfish bf(Hex(v.Key));
    EXPECT_EQ(bf.Encrypt(ToBlock(Hex(v.Plain))), ToBlock(Hex(v.Cipher)));
    // Decrypting the published cipher text, not the result of the line above, keeps an error
    // shared by both directions from cancelling out.
    EXPECT_EQ(bf.Decrypt(ToBlock(Hex(v.Cipher))), ToBlock(Hex(v.Plain)));
  }
}

TEST(CipherBlowfish, CipherClassMatchesPublishedVectors) {
  for (const Vector& v : PublishedVectors) {
    SCOPED_TRACE(v.Key);
    TBlowfishCipher bf;
    bf.Init(Hex(v.Key), {}, 0);
    // The published vectors describe the bare block function, so ECB is chosen to keep feedback
    // out of the result; the empty vector given to Init does not matter here.
    bf.SetMode(cmECBx);
    EXPECT_EQ(bf.EncodeBytes(Hex(v.Plain)), Hex(v.Cipher));
    bf.Done();
    EXPECT_EQ(bf.DecodeBytes(Hex(v.Cipher)), Hex(v.Plain));
  }
}

TEST(CipherBlowfish, Context) {
  const TCipherContext& c = TBlowfishCipher::ClassContext();
  EXPECT_EQ(c.KeySize, 56);
  EXPECT_EQ(c.BlockSize, 8);
  EXPECT_EQ(c.BufferSize, 8);
  // 18 subkeys and 1024 S-box words of 4 bytes each make 1042 * 4 = 4168 bytes.
  EXPECT_EQ(c.AdditionalBufferSize, 4168);
  EXPECT_FALSE(c.NeedsAdditionalBufferBackup);
  EXPECT_TRUE(c.CipherType.Contains(ctBlock));
  EXPECT_TRUE(c.CipherType.Contains(ctSymmetric));
  EXPECT_FALSE(c.CipherType.Contains(ctStream));
  TBlowfishCipher bf;
  EXPECT_EQ(bf.State(), csNew);
  EXPECT_EQ(bf.FillMode(), fmByte);
}

// The text is compared whole, so a changed wording in the cipher breaks the callers. An exception
// of another type is not caught here and fails the calling test.
void ExpectCipherError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error, expected: " << message;
  } catch (const ECipherException& e) {
    EXPECT_EQ(e.Message(), message);
  }
}

TEST(CipherBlowfish, InitLimits) {
  TBlowfishCipher bf;
  const std::vector<uint8_t> key56(56, 0x11), key57(57, 0x11), iv9(9, 0);
  EXPECT_NO_THROW(bf.Init(key56, {}, 0));
  EXPECT_EQ(bf.State(), csInitialized);
  ExpectCipherError([&] { bf.Init(key57, {}, 0); }, "Keymaterial is too large for use (Security Issue)");
  // A refused key also takes away the earlier, accepted one: the object falls from csInitialized
  // back to csNew and needs a new Init before use.
  EXPECT_EQ(bf.State(), csNew);
  // The vector may be no longer than one block, so 9 bytes are one too many for the block size of
  // 8.
  ExpectCipherError([&] { bf.Init(key56, iv9, 0); }, "Initvector is too large for use (Security Issue)");
  ExpectCipherError([&] { bf.Init(std::string_view(), std::string_view(), 0); },
                    "No Keymaterial given (Security Issue)");
  ExpectCipherError([&] { bf.Init(std::u16string_view(), std::u16string_view(), 0); },
                    "No Keymaterial given (Security Issue)");
  // The raw form refuses an empty key too: the key schedule would read
  // before the first key byte.
  ExpectCipherError([&] { bf.Init(nullptr, 0, nullptr, 0, 0xFF); },
                    "No Keymaterial given (Security Issue)");
}

TEST(CipherBlowfish, TextKeysAreTheirBytes) {
  // An 8-bit text key is its bytes; a UTF-16 key its bytes low first.
  TBlowfishCipher a, b, c;
  a.Init(std::string_view("Kq"), std::string_view(), 0xFF);
  b.Init(std::u16string_view(u"K"), std::u16string_view(), 0xFF);
  const uint8_t raw[] = {'K', 0};
  c.Init(raw, 2, nullptr, 0, 0xFF);
  // No vector is passed, so InitVector is the filler block enciphered under the key and serves as
  // a fingerprint of the key bytes. "Kq" is 4B 71, while u"K" and the raw key are both 4B 00, so
  // the first pair must differ and the second must agree.
  EXPECT_NE(std::vector<uint8_t>(a.InitVector().begin(), a.InitVector().end()),
            std::vector<uint8_t>(c.InitVector().begin(), c.InitVector().end()));
  EXPECT_EQ(std::vector<uint8_t>(b.InitVector().begin(), b.InitVector().end()),
            std::vector<uint8_t>(c.InitVector().begin(), c.InitVector().end()));
}

// A cipher class that names no context.
class TNoContextCipher : public TFormattedCipher {
public:
  // The base gets a borrowed context because the class's own Context() throws, and the object must
  // exist before that can be tested.
  TNoContextCipher() : TFormattedCipher(TBlowfishCipher::ClassContext()) {}
  const TCipherContext& Context() const override { return TBlockCipher::Context(); }
  std::string ClassName() const override { return "TNoContextCipher"; }

protected:
  void DoInit(const uint8_t*, int32_t) override {}
  void DoEncode(const uint8_t* s, uint8_t* d, int32_t n) override { std::copy(s, s + n, d); }
  void DoDecode(const uint8_t* s, uint8_t* d, int32_t n) override { std::copy(s, s + n, d); }
};

TEST(CipherBlowfish, AbstractContext) {
  TNoContextCipher c;
  try {
    c.Context();
    ADD_FAILURE() << "no error";
  } catch (const ECipherAbstractError& e) {
    EXPECT_EQ(e.Message(), "Abstract Error: TNoContextCipher is not implemented");
  }
}

TEST(CipherBlowfish, Registry) {
  // The lookup ignores case and answers with the registered spelling.
  EXPECT_EQ(ClassByName("tblowfishcipher").Name, "TBlowfishCipher");
  // This reference is used again after a registration and an unload below, so the registry must
  // keep the entry at a fixed address.
  const TCipherClass& bf = ClassByName("TBlowfishCipher");
  EXPECT_EQ(&ClassByIdentity(bf.Identity), &bf);
  EXPECT_EQ(DefaultCipherClass().Name, "TBlowfishCipher");
  EXPECT_NE(bf.Create(), nullptr);
  ExpectCipherError([] { SetDefaultCipherClass(nullptr); }, "Do not set a nil default cipher class!");
  EXPECT_THROW(ClassByName("TUnknownCipher"), ECipherException);

  RegisterCipherClass({"TNoContextCipher", CipherIdentity("TNoContextCipher"), "test-module",
                       [] { return std::make_unique<TNoContextCipher>(); }});
  EXPECT_THROW(RegisterCipherClass({"TNoContextCipher", 1, "test-module", nullptr}), ECipherException);
  // The class about to be unloaded is made the default first, to show that unloading clears the
  // default too and that DefaultCipherClass then throws instead of falling back to another class.
  SetDefaultCipherClass(&ClassByName("TNoContextCipher"));
  UnloadCipherClasses("test-module");
  EXPECT_THROW(ClassByName("TNoContextCipher"), ECipherException);
  EXPECT_THROW(DefaultCipherClass(), ECipherException);
  // The registry is shared by the whole process, so the default has to be put back for tests that
  // run later.
  SetDefaultCipherClass(&bf);
  EXPECT_EQ(&DefaultCipherClass(), &bf);
}

}  // namespace

}  // namespace cipher_blowfish_test
