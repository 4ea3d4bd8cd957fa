// Block cipher state, the chaining modes and Blowfish. The Blowfish block
// function is OpenSSL's; the modes, the state machine and the block byte
// order (two 32-bit halves, most significant byte first) are ours.
#define OPENSSL_SUPPRESS_DEPRECATED  // BF_* are the primitive we want, deprecated in OpenSSL 3
#include "punch/RecordCipher.h"

#include <openssl/blowfish.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <list>
#include <mutex>

#include "punch/WireBytes.h"

namespace {

// Shared by the pointer and span overloads of Init, so a missing key gives the same text from
// either one.
const char* const NoKeyText = "No Keymaterial given (Security Issue)";

// Writes through a volatile pointer so the erase is not optimised away.
void ProtectBuffer(uint8_t* p, size_t n) {
  volatile uint8_t* v = p;
  // The 0x00 pass comes last, so an erased buffer ends up all zeros.
  for (uint8_t fill : {0x55, 0xAA, 0xFF, 0x00})
    for (size_t i = 0; i < n; ++i) v[i] = fill;
}

// Works byte by byte, so dest may be the same buffer as a or b; the CBC and CTS code relies on
// that.
void XorBytes(uint8_t* dest, const uint8_t* a, const uint8_t* b, size_t n) {
  for (size_t i = 0; i < n; ++i) dest[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

}  // namespace

std::string CipherModeName(TCipherMode AMode) {
  // The order must match the values of TCipherMode, because the mode is used directly as the
  // index. A value above cmECBx gives "cm?" instead of reading past the table.
  static const char* const names[] = {"cmCTSx", "cmCBCx", "cmCFB8", "cmCFBx", "cmOFB8",
                                      "cmOFBx", "cmCFS8", "cmCFSx", "cmECBx"};
  return AMode <= cmECBx ? names[AMode] : "cm?";
}

// ---- TBlockCipher -----------------------------------------------------------

TBlockCipher::TBlockCipher(const TCipherContext& AContext) : FContext(AContext) {
  FBufferSize = AContext.BufferSize;
  FAdditionalBufferSize = AContext.AdditionalBufferSize;
  // One allocation holds the IV, the feedback register, the work buffer and the additional buffer,
  // in that order, with an optional backup copy at the end. For Blowfish that is 3 * 8 + 4168 =
  // 4192 bytes and no backup. The pointers set below are offsets into this block, so the sizes and
  // the pointer arithmetic must change together.
  FDataSize = 3 * FBufferSize + FAdditionalBufferSize;
  if (AContext.NeedsAdditionalBufferBackup) FDataSize += FAdditionalBufferSize;
  FData = std::make_unique<uint8_t[]>(Bytes(FDataSize));
  FInitializationVector = FData.get();
  FFeedback = FInitializationVector + FBufferSize;
  FBuffer = FFeedback + FBufferSize;
  FAdditionalBuffer = FBuffer + FBufferSize;
  if (AContext.NeedsAdditionalBufferBackup) FAdditionalBufferBackup = FAdditionalBuffer + FAdditionalBufferSize;
  FFillMode = fmByte;
  FState = csNew;
  // The qualified name runs this class's own version; during construction and destruction there is
  // no derived part to call into.
  TBlockCipher::SecureErase();
}

TBlockCipher::~TBlockCipher() { TBlockCipher::SecureErase(); }

// This base version does nothing but throw; a concrete cipher has to supply its own context.
const TCipherContext& TBlockCipher::Context() const {
  throw ECipherAbstractError("Abstract Error: " + ClassName() + " is not implemented");
}

void TBlockCipher::SecureErase() { ProtectBuffer(FData.get(), Bytes(FDataSize)); }

// Puts back the key state saved by Init, for ciphers whose block function alters the additional
// buffer while it runs. Without a backup it does nothing.
void TBlockCipher::RestoreAdditionalBuffer() {
  if (FAdditionalBufferBackup)
    std::memcpy(FAdditionalBuffer, FAdditionalBufferBackup, Bytes(FAdditionalBufferSize));
}

void TBlockCipher::Init(const uint8_t* Key, int32_t Size, const uint8_t* IVector,
                        int32_t IVectorSize, uint8_t IFiller) {
  // The state drops to csNew before any check, and the old key material is erased. If one of the
  // throws below is taken, CheckCipherState refuses to encode or decode until a later Init
  // succeeds.
  FState = csNew;
  SecureErase();
  const bool nullCipher = FContext.CipherType.Contains(ctNull);
  if (!nullCipher && Size > FContext.KeySize)
    throw ECipherException("Keymaterial is too large for use (Security Issue)");
  // An empty key would let the key schedule read before the first byte.
  if (!nullCipher && (Size <= 0 || Key == nullptr)) throw ECipherException(NoKeyText);
  // Three cases share this message: an IV longer than the buffer, a negative size, and a positive
  // size with a null pointer. A size of 0 is accepted and leads to a derived IV below.
  if (IVectorSize > FBufferSize || IVectorSize < 0 || (IVectorSize > 0 && IVector == nullptr))
    throw ECipherException("Initvector is too large for use (Security Issue)");
  // The key must be set up first, because deriving an IV below already runs the block function.
  DoInit(Key, Size);
  // The backup is taken straight after key setup and before the first DoEncode, so it holds the
  // untouched key state.
  if (FAdditionalBufferBackup)
    std::memcpy(FAdditionalBufferBackup, FAdditionalBuffer, Bytes(FAdditionalBufferSize));
  // Filling first pads a short IV: with an 8-byte buffer, a 5-byte IV and filler 0xFF, the last
  // three bytes stay 0xFF.
  std::memset(FInitializationVector, IFiller, Bytes(FBufferSize));
  if (IVectorSize > 0) {
    std::memcpy(FInitializationVector, IVector, Bytes(IVectorSize));
  } else {
    // With no IV given, the filler block enciphered under the key becomes the IV, so it depends on
    // both key and filler. The restore then undoes whatever this extra encipherment did to the key
    // state.
    DoEncode(FInitializationVector, FInitializationVector, FBufferSize);
    RestoreAdditionalBuffer();
  }
  // The IV itself is kept unchanged from here on, so that Done can reset the feedback register
  // from it for the next message.
  std::memcpy(FFeedback, FInitializationVector, Bytes(FBufferSize));
  FBufferIndex = 0;
  FState = csInitialized;
}

void TBlockCipher::Init(std::span<const uint8_t> Key, std::span<const uint8_t> IVector,
                        uint8_t IFiller) {
  if (Key.empty() && !FContext.CipherType.Contains(ctNull)) throw ECipherException(NoKeyText);
  Init(Key.data(), static_cast<int32_t>(Key.size()), IVector.data(),
       static_cast<int32_t>(IVector.size()), IFiller);
}

// The characters are used as raw bytes with no conversion, so the key length is the number of
// chars.
void TBlockCipher::Init(std::string_view Key, std::string_view IVector, uint8_t IFiller) {
  auto bytes = [](std::string_view s) {
    return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  Init(bytes(Key), bytes(IVector), IFiller);
}

// Each UTF-16 unit becomes two bytes, low byte first, whatever the host byte order: 'A' (0x0041)
// gives 41 00. Key and IV limits count these bytes, so a 56-byte key limit allows 28 units.
void TBlockCipher::Init(std::u16string_view Key, std::u16string_view IVector, uint8_t IFiller) {
  auto bytes = [](std::u16string_view s) {
    std::vector<uint8_t> b;
    b.reserve(s.size() * 2);
    for (char16_t c : s) {
      b.push_back(static_cast<uint8_t>(c & 0xFF));
      b.push_back(static_cast<uint8_t>(c >> 8));
    }
    return b;
  };
  const std::vector<uint8_t> k = bytes(Key), iv = bytes(IVector);
  Init(std::span<const uint8_t>(k), std::span<const uint8_t>(iv), IFiller);
}

// Ends the message and rewinds to the IV, so another can start under the same key without Init.
// The early return matters to CalcMAC: a repeated call must not encipher the rewound register and
// overwrite the value in FBuffer.
void TBlockCipher::Done() {
  if (FState == csDone) return;
  FState = csDone;
  FBufferIndex = 0;
  // Must run before the register is reset: it enciphers the final feedback into FBuffer, which
  // CalcMAC reads.
  DoEncode(FFeedback, FBuffer, FBufferSize);
  std::memcpy(FFeedback, FInitializationVector, Bytes(FBufferSize));
  RestoreAdditionalBuffer();
}

// A message may start from csInitialized or csDone and must then keep one direction until Done.
// After csPadded, Done or Init is needed first, since the byte-mode tail has closed the message.
void TBlockCipher::CheckCipherState(bool AEncode) const {
  const TCipherState running = AEncode ? csEncode : csDecode;
  if (FState == csInitialized || FState == running || FState == csDone) return;
  if (FState == csPadded) throw ECipherException("Cipher has already been padded, cannot process message");
  throw ECipherException("Cipher is not in valid state for this action");
}

// ---- TCipherModes -----------------------------------------------------------

void TCipherModes::SetMode(TCipherMode Value) {
  // Changing mode in mid-message finishes that message first, which resets the register and
  // FBufferIndex. The new mode then starts from the IV, not from a half-used block.
  if (Value != FMode && (FState == csEncode || FState == csDecode || FState == csPadded)) Done();
  FMode = Value;
}

void TCipherModes::Encode(const uint8_t* Source, uint8_t* Dest, int32_t DataSize) {
  CheckCipherState(true);
  if (DataSize < 0) throw ECipherException("Negative message length");
  switch (FMode) {
    case cmECBx: EncodeECBx(Source, Dest, DataSize); break;
    case cmOFB8: EncodeOFB8(Source, Dest, DataSize); break;
    case cmCFB8: EncodeCFB8(Source, Dest, DataSize); break;
    case cmCFS8: EncodeCFS8(Source, Dest, DataSize); break;
    case cmCFBx: EncodeCFBx(Source, Dest, DataSize); break;
    case cmOFBx: EncodeOFBx(Source, Dest, DataSize); break;
    case cmCFSx: EncodeCFSx(Source, Dest, DataSize); break;
    case cmCBCx: EncodeCBCx(Source, Dest, DataSize); break;
    case cmCTSx: EncodeCTSx(Source, Dest, DataSize); break;
  }
}

void TCipherModes::Decode(const uint8_t* Source, uint8_t* Dest, int32_t DataSize) {
  CheckCipherState(false);
  if (DataSize < 0) throw ECipherException("Negative message length");
  switch (FMode) {
    case cmECBx: DecodeECBx(Source, Dest, DataSize); break;
    case cmOFB8: DecodeOFB8(Source, Dest, DataSize); break;
    case cmCFB8: DecodeCFB8(Source, Dest, DataSize); break;
    case cmCFS8: DecodeCFS8(Source, Dest, DataSize); break;
    case cmCFBx: DecodeCFBx(Source, Dest, DataSize); break;
    case cmOFBx: DecodeOFBx(Source, Dest, DataSize); break;
    case cmCFSx: DecodeCFSx(Source, Dest, DataSize); break;
    case cmCBCx: DecodeCBCx(Source, Dest, DataSize); break;
    case cmCTSx: DecodeCTSx(Source, Dest, DataSize); break;
  }
}

// The MAC is the final feedback register enciphered once more, left in FBuffer by Done. It
// therefore ends the current message, and this happens even when ECB mode is then rejected.
// Formats other than cfCopy give upper-case hex, two characters per byte: an 8-byte block becomes
// 16 characters.
std::string TCipherModes::CalcMAC(TCipherFormat AFormat) {
  Done();
  if (FMode == cmECBx) throw ECipherException("Invalid Cipher mode to compute MAC");
  std::string mac(reinterpret_cast<const char*>(FBuffer), Bytes(FBufferSize));
  if (AFormat == cfCopy) return mac;
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  for (unsigned char c : mac) {
    text += hex[c >> 4];
    text += hex[c & 15];
  }
  return text;
}

// Moves the register one byte to the left and leaves the last byte in place, so 1 2 3 4 5 6 7 8
// becomes 2 3 4 5 6 7 8 8. The OFB8 and CFB8 callers overwrite that last byte, while the CFS8
// callers XOR into its old value.
void TCipherModes::ShiftFeedback() {
  std::memmove(FFeedback, FFeedback + 1, Bytes(FBufferSize - 1));
}

// ECB has no byte-mode tail, so a partial block is refused before any output is written: 12 bytes
// with 8-byte blocks leaves 4 and throws. Setting csPadded makes further calls fail until Done or
// Init.
void TCipherModes::CheckECBLength(int32_t Size) {
  if (FContext.BlockSize > 1 && Size % FContext.BlockSize != 0) {
    FState = csPadded;
    throw ECipherException("Message length for mode " + CipherModeName(cmECBx) +
                           " must be a multiple of " + std::to_string(FContext.BlockSize) +
                           " bytes");
  }
}

void TCipherModes::EncodeECBx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  CheckECBLength(Size);
  // Blocks are independent, so neither the feedback register nor FState is touched here.
  for (int32_t i = 0; i + FBufferSize <= Size; i += FBufferSize) DoEncode(Source + i, Dest + i, FBufferSize);
}

void TCipherModes::DecodeECBx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  CheckECBLength(Size);
  for (int32_t i = 0; i + FBufferSize <= Size; i += FBufferSize) DoDecode(Source + i, Dest + i, FBufferSize);
}

// Byte modes: one block encipherment per byte; the feedback register moves
// on by one byte each time.

void TCipherModes::EncodeOFB8(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csEncode;
  for (int32_t i = 0; i < Size; ++i) {
    DoEncode(FFeedback, FBuffer, FBufferSize);
    ShiftFeedback();
    // The key-stream byte itself is fed back, not the cipher byte, so the stream depends on key
    // and IV but not on the data.
    FFeedback[FBufferSize - 1] = FBuffer[0];
    Dest[i] = static_cast<uint8_t>(Source[i] ^ FBuffer[0]);
  }
}

void TCipherModes::DecodeOFB8(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  // XOR with the same key stream undoes itself, so decoding reuses the encoder and then corrects
  // the state that it set to csEncode.
  EncodeOFB8(Source, Dest, Size);
  FState = csDecode;
}

void TCipherModes::EncodeCFB8(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csEncode;
  for (int32_t i = 0; i < Size; ++i) {
    DoEncode(FFeedback, FBuffer, FBufferSize);
    ShiftFeedback();
    const uint8_t t = static_cast<uint8_t>(Source[i] ^ FBuffer[0]);
    // The cipher byte enters the register. DecodeCFB8 feeds back its input byte for the same
    // reason: both sides must see identical registers.
    FFeedback[FBufferSize - 1] = t;
    Dest[i] = t;
  }
}

void TCipherModes::DecodeCFB8(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csDecode;
  for (int32_t i = 0; i < Size; ++i) {
    // Decoding also uses DoEncode, because the block function here just produces key stream.
    DoEncode(FFeedback, FBuffer, FBufferSize);
    ShiftFeedback();
    // The input byte is saved before Dest is written, so decoding in place still works.
    const uint8_t t = Source[i];
    FFeedback[FBufferSize - 1] = t;
    Dest[i] = static_cast<uint8_t>(t ^ FBuffer[0]);
  }
}

void TCipherModes::EncodeCFS8(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csEncode;
  for (int32_t i = 0; i < Size; ++i) {
    DoEncode(FFeedback, FBuffer, FBufferSize);
    const uint8_t t = static_cast<uint8_t>(Source[i] ^ FBuffer[0]);
    ShiftFeedback();
    // The cipher byte is XORed into the old last byte that ShiftFeedback left there, so earlier
    // cipher bytes keep influencing the register after they would have been shifted out in CFB8.
    FFeedback[FBufferSize - 1] = static_cast<uint8_t>(FFeedback[FBufferSize - 1] ^ t);
    Dest[i] = t;
  }
}

void TCipherModes::DecodeCFS8(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csDecode;
  for (int32_t i = 0; i < Size; ++i) {
    DoEncode(FFeedback, FBuffer, FBufferSize);
    const uint8_t t = Source[i];
    ShiftFeedback();
    FFeedback[FBufferSize - 1] = static_cast<uint8_t>(FFeedback[FBufferSize - 1] ^ t);
    Dest[i] = static_cast<uint8_t>(t ^ FBuffer[0]);
  }
}

// Block modes that continue inside a block: FBufferIndex counts the bytes of
// the current key-stream block already used; at 0 a new block is made.

void TCipherModes::EncodeCFBx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csEncode;
  for (int32_t i = 0; i < Size; ++i) {
    // The key-stream block is kept between calls. With 8-byte blocks, encoding 5 bytes and then 5
    // more takes 3 from the first block, makes a new one, and leaves FBufferIndex at 2, giving the
    // same output as one 10-byte call.
    if (FBufferIndex == 0) DoEncode(FFeedback, FBuffer, FBufferSize);
    const uint8_t t = static_cast<uint8_t>(Source[i] ^ FBuffer[FBufferIndex]);
    FFeedback[FBufferIndex] = t;  // F fills up with the cipher block
    Dest[i] = t;
    FBufferIndex = (FBufferIndex + 1) % FBufferSize;
  }
}

void TCipherModes::DecodeCFBx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csDecode;
  for (int32_t i = 0; i < Size; ++i) {
    if (FBufferIndex == 0) DoEncode(FFeedback, FBuffer, FBufferSize);
    const uint8_t t = Source[i];
    FFeedback[FBufferIndex] = t;
    Dest[i] = static_cast<uint8_t>(t ^ FBuffer[FBufferIndex]);
    FBufferIndex = (FBufferIndex + 1) % FBufferSize;
  }
}

void TCipherModes::EncodeOFBx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csEncode;
  for (int32_t i = 0; i < Size; ++i) {
    // The register is enciphered in place and serves as the key stream itself, so DoEncode must
    // accept the same buffer as source and destination.
    if (FBufferIndex == 0) DoEncode(FFeedback, FFeedback, FBufferSize);
    Dest[i] = static_cast<uint8_t>(Source[i] ^ FFeedback[FBufferIndex]);
    FBufferIndex = (FBufferIndex + 1) % FBufferSize;
  }
}

void TCipherModes::DecodeOFBx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  EncodeOFBx(Source, Dest, Size);
  FState = csDecode;
}

void TCipherModes::EncodeCFSx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csEncode;
  for (int32_t i = 0; i < Size; ++i) {
    if (FBufferIndex == 0) DoEncode(FFeedback, FBuffer, FBufferSize);
    const uint8_t t = static_cast<uint8_t>(Source[i] ^ FBuffer[FBufferIndex]);
    // The register accumulates the cipher bytes by XOR instead of being replaced by them as in
    // CFBx. The key stream stays in FBuffer, so changing the register in mid-block does not
    // disturb the bytes still to be used.
    FFeedback[FBufferIndex] = static_cast<uint8_t>(FFeedback[FBufferIndex] ^ t);
    Dest[i] = t;
    FBufferIndex = (FBufferIndex + 1) % FBufferSize;
  }
}

void TCipherModes::DecodeCFSx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csDecode;
  for (int32_t i = 0; i < Size; ++i) {
    if (FBufferIndex == 0) DoEncode(FFeedback, FBuffer, FBufferSize);
    const uint8_t t = Source[i];
    FFeedback[FBufferIndex] = static_cast<uint8_t>(FFeedback[FBufferIndex] ^ t);
    Dest[i] = static_cast<uint8_t>(t ^ FBuffer[FBufferIndex]);
    FBufferIndex = (FBufferIndex + 1) % FBufferSize;
  }
}

// Whole-block modes: a tail shorter than a block runs in a byte mode and
// ends the message (csPadded).

void TCipherModes::EncodeCBCx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csEncode;
  int32_t i = 0;
  for (; i + FBufferSize <= Size; i += FBufferSize) {
    XorBytes(FBuffer, Source + i, FFeedback, Bytes(FBufferSize));
    // The cipher block is written straight into the register, which makes it the chaining value
    // for the next block and for a tail.
    DoEncode(FBuffer, FFeedback, FBufferSize);
    std::memcpy(Dest + i, FFeedback, Bytes(FBufferSize));
  }
  if (i < Size) {
    // With 8-byte blocks, 20 bytes run as two blocks and a 4-byte tail. The tail continues from
    // the last cipher block in the register. csPadded has to be set after the call, because the
    // byte mode sets csEncode itself.
    EncodeCFB8(Source + i, Dest + i, Size - i);
    FState = csPadded;
  }
}

void TCipherModes::DecodeCBCx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csDecode;
  int32_t i = 0;
  for (; i + FBufferSize <= Size; i += FBufferSize) {
    // When decoding in place, DoDecode overwrites the cipher block, so it is copied first; it is
    // needed afterwards as the next feedback.
    std::memcpy(FBuffer, Source + i, Bytes(FBufferSize));  // T, kept for F
    DoDecode(FBuffer, Dest + i, FBufferSize);
    XorBytes(Dest + i, Dest + i, FFeedback, Bytes(FBufferSize));
    std::memcpy(FFeedback, FBuffer, Bytes(FBufferSize));
  }
  if (i < Size) {
    DecodeCFB8(Source + i, Dest + i, Size - i);
    FState = csPadded;
  }
}

void TCipherModes::EncodeCTSx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csEncode;
  int32_t i = 0;
  for (; i + FBufferSize <= Size; i += FBufferSize) {
    XorBytes(FBuffer, Source + i, FFeedback, Bytes(FBufferSize));
    DoEncode(FBuffer, FBuffer, FBufferSize);
    // Unlike CBC, the register becomes its old value XOR the new cipher block, so it carries all
    // earlier cipher blocks of the message. The decoder must update it in the same way, after
    // using the old value to recover the plain block.
    XorBytes(FFeedback, FFeedback, FBuffer, Bytes(FBufferSize));
    std::memcpy(Dest + i, FBuffer, Bytes(FBufferSize));
  }
  if (i < Size) {
    EncodeCFS8(Source + i, Dest + i, Size - i);
    FState = csPadded;
  }
}

void TCipherModes::DecodeCTSx(const uint8_t* Source, uint8_t* Dest, int32_t Size) {
  FState = csDecode;
  int32_t i = 0;
  for (; i + FBufferSize <= Size; i += FBufferSize) {
    std::memcpy(FBuffer, Source + i, Bytes(FBufferSize));  // T
    DoDecode(FBuffer, Dest + i, FBufferSize);
    XorBytes(Dest + i, Dest + i, FFeedback, Bytes(FBufferSize));
    XorBytes(FFeedback, FFeedback, FBuffer, Bytes(FBufferSize));
  }
  if (i < Size) {
    DecodeCFS8(Source + i, Dest + i, Size - i);
    FState = csPadded;
  }
}

// ---- TFormattedCipher -------------------------------------------------------

std::vector<uint8_t> TFormattedCipher::EncodeBytes(std::span<const uint8_t> Source) {
  std::vector<uint8_t> result(Source.size());
  // Empty input skips Encode altogether, so it returns an empty result without a state check or a
  // state change. The other three wrappers behave the same way.
  if (!result.empty()) Encode(Source.data(), result.data(), static_cast<int32_t>(result.size()));
  return result;
}

std::vector<uint8_t> TFormattedCipher::DecodeBytes(std::span<const uint8_t> Source) {
  std::vector<uint8_t> result(Source.size());
  if (!result.empty()) Decode(Source.data(), result.data(), static_cast<int32_t>(result.size()));
  return result;
}

std::string TFormattedCipher::EncodeString(std::string_view Source) {
  std::string result(Source.size(), '\0');
  if (!result.empty())
    Encode(reinterpret_cast<const uint8_t*>(Source.data()), reinterpret_cast<uint8_t*>(result.data()),
           static_cast<int32_t>(result.size()));
  return result;
}

std::string TFormattedCipher::DecodeString(std::string_view Source) {
  std::string result(Source.size(), '\0');
  if (!result.empty())
    Decode(reinterpret_cast<const uint8_t*>(Source.data()), reinterpret_cast<uint8_t*>(result.data()),
           static_cast<int32_t>(result.size()));
  return result;
}

// ---- TBlowfishCipher --------------------------------------------------------

static_assert(sizeof(BF_KEY) == 4168, "the key schedule fills the additional buffer");
// The schedule starts 3 * 8 = 24 bytes into FData, a multiple of 4, which is what this check
// relies on.
static_assert(alignof(BF_KEY) <= 4, "the additional buffer starts at a 4-byte boundary");

namespace {

// The key schedule lives in the additional buffer, three 8-byte blocks into
// FData, so it is suitably aligned.
BF_KEY* Schedule(uint8_t* AdditionalBuffer) { return reinterpret_cast<BF_KEY*>(AdditionalBuffer); }

}  // namespace

const TCipherContext& TBlowfishCipher::ClassContext() {
  // Blowfish takes keys up to 448 bits, which is 56 bytes, and works on 8-byte blocks; 4168 is the
  // size of BF_KEY checked above. No backup is requested because enciphering and deciphering only
  // read the key schedule.
  static const TCipherContext context{56, 8, 8, 4168, false, 1, 1, {ctBlock, ctSymmetric}};
  return context;
}

TBlowfishCipher::TBlowfishCipher() : TFormattedCipher(ClassContext()) {}

void TBlowfishCipher::DoInit(const uint8_t* Key, int32_t Size) {
  // Init has already limited Size to between 1 and 56 bytes, so no check is repeated here.
  BF_set_key(Schedule(FAdditionalBuffer), Size, Key);
}

void TBlowfishCipher::DoEncode(const uint8_t* Source, uint8_t* Dest, int32_t) {
  // Both halves are read before anything is written, so Source and Dest may be the same block, as
  // Init, OFBx and CTSx need. The size argument is ignored: each call handles exactly 8 bytes.
  BF_LONG block[2] = {GetFixed32BE(Source), GetFixed32BE(Source + 4)};
  BF_encrypt(block, Schedule(FAdditionalBuffer));
  PutFixed32BE(Dest, block[0]);
  PutFixed32BE(Dest + 4, block[1]);
}

void TBlowfishCipher::DoDecode(const uint8_t* Source, uint8_t* Dest, int32_t) {
  BF_LONG block[2] = {GetFixed32BE(Source), GetFixed32BE(Source + 4)};
  BF_decrypt(block, Schedule(FAdditionalBuffer));
  PutFixed32BE(Dest, block[0]);
  PutFixed32BE(Dest + 4, block[1]);
}

// ---- registry -----------------------------------------------------------------

namespace {

// Holds the known cipher classes and the default one, with Lock guarding both. The constructor
// adds Blowfish directly, since RegisterCipherClass would call Registry() again while its static
// object is still being built.
struct TCipherRegistry {
  TCipherRegistry() {
    Classes.push_back({"TBlowfishCipher", CipherIdentity("TBlowfishCipher"), "stelvar_punch",
                       [] { return std::make_unique<TBlowfishCipher>(); }});
    Default = &Classes.back();
  }
  std::mutex Lock;
  std::list<TCipherClass> Classes;  // stable addresses for the references handed out
  const TCipherClass* Default = nullptr;
};

TCipherRegistry& Registry() {
  // Built on first use, so registration from another file's static initialiser does not depend on
  // initialisation order.
  static TCipherRegistry registry;
  return registry;
}

bool SameName(std::string_view a, std::string_view b) {
  // The length test must come first, because std::equal reads as many characters from b as a has.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

}  // namespace

// 32-bit FNV-1a over the upper-cased name, with the multiplication wrapping modulo 2^32. Folding
// case keeps it in step with SameName: names that differ only in case get the same identity. An
// empty name gives the starting value 2166136261.
uint32_t CipherIdentity(std::string_view AName) {
  uint32_t h = 2166136261u;
  for (char c : AName) {
    h ^= static_cast<uint8_t>(std::toupper(static_cast<unsigned char>(c)));
    h *= 16777619u;
  }
  return h;
}

// Rejects a clash in either name or identity, so both lookups have at most one match. The identity
// is taken as supplied, not recomputed from the name. Registering does not change the default
// class.
void RegisterCipherClass(TCipherClass AClass) {
  TCipherRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  for (const TCipherClass& c : r.Classes)
    if (SameName(c.Name, AClass.Name) || c.Identity == AClass.Identity)
      throw ECipherException("Cipher class " + AClass.Name + " is already registered");
  r.Classes.push_back(std::move(AClass));
}

// The reference points into the list and outlives the lock; it stays valid until
// UnloadCipherClasses removes that entry.
const TCipherClass& ClassByName(std::string_view AName) {
  TCipherRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  for (const TCipherClass& c : r.Classes)
    if (SameName(c.Name, AName)) return c;
  throw ECipherException("Cipher class " + std::string(AName) + " is not registered");
}

const TCipherClass& ClassByIdentity(uint32_t AIdentity) {
  TCipherRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  for (const TCipherClass& c : r.Classes)
    if (c.Identity == AIdentity) return c;
  throw ECipherException("Cipher class with identity " + std::to_string(AIdentity) + " is not registered");
}

void SetDefaultCipherClass(const TCipherClass* AClass) {
  if (AClass == nullptr) throw ECipherException("Do not set a nil default cipher class!");
  TCipherRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  // Stores the pointer, not a copy, so the class must stay alive for as long as it is the default.
  r.Default = AClass;
}

const TCipherClass& DefaultCipherClass() {
  TCipherRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  // Reached after the default's module has been unloaded; no other class is picked automatically,
  // so SetDefaultCipherClass must be called again.
  if (r.Default == nullptr) throw ECipherException("No default cipher class is registered");
  return *r.Default;
}

void UnloadCipherClasses(std::string_view AModule) {
  TCipherRegistry& r = Registry();
  std::lock_guard<std::mutex> guard(r.Lock);
  for (auto it = r.Classes.begin(); it != r.Classes.end();) {
    // Module names are compared exactly, including case, unlike class names.
    if (it->Module != AModule) {
      ++it;
      continue;
    }
    // The default is cleared before the entry is erased, so DefaultCipherClass throws instead of
    // returning a dangling reference.
    if (r.Default == &*it) r.Default = nullptr;
    it = r.Classes.erase(it);
  }
}
