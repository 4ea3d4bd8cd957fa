// The table cipher, table passwords and the compression of stored values.
//
// Encrypted tables are enciphered with Blowfish (64-bit blocks, 16 rounds,
// the published key schedule) in cipher-block chaining. Every Encrypt or
// Decrypt call starts its chaining afresh from a zero chaining value, so a
// record, a page, a block, a header or a definition area is enciphered on
// its own and can be deciphered alone. Only whole 8-byte blocks from the
// start of a buffer are enciphered; a tail shorter than a block stays plain,
// and nothing is padded or allocated.
//
// A cipher context is 4184 bytes: the initial chaining value (8 bytes,
// zero), the current chaining value (8), the four S-boxes (4 x 256 32-bit
// words) and the P-array (18 words). It is an opaque std::malloc block:
// CryptoInit hands it out and its owner frees it with std::free. An
// application that replaces CryptoInit must hand out a std::malloc block
// too.
//
// Stored values are compressed as zlib streams (RFC 1950: deflate, 32 KiB
// window, memory level 8) at the field's compression level.
//
// The table key of a password is the MD5 digest of its bytes; the data
// header of an encrypted table stores that digest enciphered under the key
// itself, so a password is tested against 16 stored bytes without
// deciphering any record, and the password is never stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tablestore/base/BaseServices.h"
#include "tablestore/core/Digests.h"

inline constexpr std::int32_t VersoCipherBlockSize = 8;
inline constexpr std::int32_t VersoCipherContextSize = 4184;
// The most an inflated value may grow to when the caller knows no bound:
// stored values are addressed with signed 32-bit sizes.
inline constexpr std::int64_t VersoMaxInflatedSize = 0x7FFFFFFF;

// --- Built-in steps ----------------------------------------------------------
// None of these keeps shared state; one context must not be used by two
// threads at once (it carries the current chaining value).

// Allocates a context (std::malloc) and runs the key schedule over KeyLen
// key bytes (at most 72 take part, as in the published schedule). KeyLen
// below 1 keys with a single zero byte. The table key is always 16 bytes.
void BuiltInCryptoInit(const void* Key, std::int32_t KeyLen, void*& Data,
                       std::int32_t& DataSize);
// One chained block: XOR with the current chaining value, encipher, and the
// result becomes the current chaining value.
void BuiltInEncryptBlock(void* Data, std::uint8_t* Block);
// One chained block: decipher, XOR with the current chaining value, and the
// enciphered input becomes the current chaining value.
void BuiltInDecryptBlock(void* Data, std::uint8_t* Block);
// Current chaining value := initial chaining value.
void BuiltInCryptoReset(void* Data);

// Compresses InBytes bytes at Level (0 to 9, or -1 for zlib's default)
// into Out (replaced). Any failure raises 15001 and leaves Out empty.
void BuiltInCompress(const void* InBuffer, std::int32_t InBytes, std::int32_t Level,
                     std::vector<std::uint8_t>& Out);
// Inflates one zlib stream into Out (replaced); bytes after the stream's
// end are ignored. A damaged or truncated stream, or one that would inflate
// to more than MaxOutBytes, raises 15002 and leaves Out empty; no more than
// MaxOutBytes (plus one inflate step) is ever allocated.
void BuiltInDecompress(const void* InBuffer, std::int32_t InBytes,
                       std::vector<std::uint8_t>& Out,
                       std::int64_t MaxOutBytes = VersoMaxInflatedSize);

// --- The entry points ----------------------------------------------------------

// The engine's crypto and compression entry points. This class runs the
// built-in steps; the engine manager derives from it and overrides an entry
// point to call the application's replacement when one is assigned.
// Encrypt and Decrypt are built from the block steps, so a replacement of
// the block steps alone is chained as the built-in cipher is.
class TVersoCryptoService {
public:
  TVersoCryptoService() = default;
  virtual ~TVersoCryptoService() = default;
  TVersoCryptoService(const TVersoCryptoService&) = delete;
  TVersoCryptoService& operator=(const TVersoCryptoService&) = delete;

  virtual void CryptoInit(const void* Key, std::int32_t KeyLen, void*& Data,
                          std::int32_t& DataSize);
  virtual void EncryptBlock(void* Data, std::uint8_t* Block);
  virtual void DecryptBlock(void* Data, std::uint8_t* Block);
  virtual void CryptoReset(void* Data);
  // EncryptBlock on each whole 8-byte block from the start, in order; the
  // last BufferSize mod 8 bytes stay as they are; CryptoReset at the end,
  // also when a block step throws.
  virtual void Encrypt(void* Data, void* Buffer, std::int32_t BufferSize);
  virtual void Decrypt(void* Data, void* Buffer, std::int32_t BufferSize);
  virtual void Compress(const void* InBuffer, std::int32_t InBytes, std::int32_t Level,
                        std::vector<std::uint8_t>& Out);
  virtual void Decompress(const void* InBuffer, std::int32_t InBytes,
                          std::vector<std::uint8_t>& Out,
                          std::int64_t MaxOutBytes = VersoMaxInflatedSize);
};

// A process-wide service that runs only the built-in steps.
TVersoCryptoService& BuiltInCryptoService();

// --- Passwords -------------------------------------------------------------------

// One password known to a session, or the password of an open encrypted
// table. Initialize makes the key and the cipher context; Copy borrows the
// other's context (the other must stay alive while the copy is used).
class TVersoPassword : public TVersoBaseObject {
public:
  // Crypto nullptr uses the built-in steps.
  explicit TVersoPassword(TVersoBaseObject* SessionManager,
                          TVersoCryptoService* Crypto = nullptr);
  ~TVersoPassword() override;

  // Stores the text, FDigest := MD5 of its bytes, and a new cipher context
  // keyed with the 16 digest bytes (an owned context is freed first).
  void Initialize(const std::string& Password);
  // Deciphers a copy of Value with this password's context and tells
  // whether the result equals the password's digest.
  bool CompareDigest(const TMD5Digest& Value) const;
  // Case-sensitive equality of the texts.
  bool ComparePassword(const std::string& Value) const;
  // Takes the other's text, digest and context; the context stays the
  // other's (this object will not free it).
  void Copy(const TVersoPassword& Other);
  // The digest enciphered under the key, as the data header stores it.
  TMD5Digest EncipheredDigest() const;

  // Enciphers or deciphers a table buffer with this password's context.
  void Encrypt(void* Buffer, std::int32_t BufferSize) const;
  void Decrypt(void* Buffer, std::int32_t BufferSize) const;

  TVersoBaseObject* SessionManager() const { return FSessionManager; }
  const std::string& Password() const { return FPassword; }
  const TMD5Digest& Digest() const { return FDigest; }
  void* Data() const { return FData; }
  // 0 when the context is borrowed (or there is none).
  std::int32_t DataSize() const { return FDataSize; }

private:
  void FreeData();

  TVersoBaseObject* FSessionManager;
  TVersoCryptoService* FCrypto;
  std::string FPassword;
  TMD5Digest FDigest;
  void* FData = nullptr;
  std::int32_t FDataSize = 0;
};
