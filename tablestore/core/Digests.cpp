// MD5 through OpenSSL's EVP interface. The MD5 implementation is fetched
// once per process, and each thread hashes in a context of its own that
// keeps nothing from one digest to the next.
#include "tablestore/core/Digests.h"

#include <openssl/evp.h>

#include <memory>

#include "platform/rtl/Exceptions.h"
#include "tablestore/base/ValueBytes.h"

namespace {

const EVP_MD* MD5Implementation() {
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return fetched != nullptr ? fetched : EVP_md5();
  }();
  return md;
}

}  // namespace

TMD5Digest MD5Buffer(const void* Buffer, std::size_t Length) {
  // One context per thread, set up afresh for each digest: making and
  // freeing a context took longer than hashing a record.
  thread_local const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                                     EVP_MD_CTX_free);
  static const unsigned char kNothing = 0;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int outLength = 0;
  const void* data = Length == 0 || Buffer == nullptr ? &kNothing : Buffer;
  EVP_MD_CTX* digest = context.get();
  // Allocation is the only way a digest of a memory range can fail.
  if (digest == nullptr || EVP_DigestInit_ex2(digest, MD5Implementation(), nullptr) != 1 ||
      EVP_DigestUpdate(digest, data, Length) != 1 || EVP_DigestFinal_ex(digest, out, &outLength) != 1 ||
      outLength != MD5DigestSize)
    throw EOutOfMemory();
  return GetMD5Digest(out);
}

TMD5Digest MD5String(std::string_view Text) { return MD5Buffer(Text.data(), Text.size()); }

std::string MD5DigestToHex(const TMD5Digest& Digest) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * MD5DigestSize);
  for (const std::uint8_t b : MD5DigestBytes(Digest)) {
    text += kHex[b >> 4];
    text += kHex[b & 0x0F];
  }
  return text;
}

bool MD5DigestCompare(const TMD5Digest& Left, const TMD5Digest& Right) { return Left == Right; }

bool MD5DigestIsZero(const TMD5Digest& Digest) { return Digest == TMD5Digest{}; }

void PutMD5Digest(void* Dest, const TMD5Digest& Digest) {
  auto* p = static_cast<std::uint8_t*>(Dest);
  PutUIntLE(p, Digest.A, 4);
  PutUIntLE(p + 4, Digest.B, 4);
  PutUIntLE(p + 8, Digest.C, 4);
  PutUIntLE(p + 12, Digest.D, 4);
}

TMD5Digest GetMD5Digest(const void* Src) {
  const auto* p = static_cast<const std::uint8_t*>(Src);
  TMD5Digest d;
  d.A = static_cast<std::uint32_t>(GetUIntLE(p, 4));
  d.B = static_cast<std::uint32_t>(GetUIntLE(p + 4, 4));
  d.C = static_cast<std::uint32_t>(GetUIntLE(p + 8, 4));
  d.D = static_cast<std::uint32_t>(GetUIntLE(p + 12, 4));
  return d;
}

std::array<std::uint8_t, MD5DigestSize> MD5DigestBytes(const TMD5Digest& Digest) {
  std::array<std::uint8_t, MD5DigestSize> bytes{};
  PutMD5Digest(bytes.data(), Digest);
  return bytes;
}
