// Blowfish in cipher-block chaining over OpenSSL's block function, table
// passwords, and zlib compression of stored values.
//
// OpenSSL 3 marks its low-level Blowfish calls deprecated (the EVP route
// needs the legacy provider). The table files need exactly the published
// block function with our own per-call chaining, so this file, and only
// this file, silences that deprecation.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "tablestore/core/TableCipher.h"

#include <openssl/blowfish.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include "platform/rtl/Exceptions.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/core/EngineManager.h"

namespace {

// The 4184-byte context: initial chaining value, current chaining value,
// then the key schedule (P-array and S-boxes, as OpenSSL keeps them).
struct TCipherContext {
  // Zero from calloc in BuiltInCryptoInit, and the built-in steps only read it afterwards.
  std::uint8_t InitialChain[VersoCipherBlockSize];
  std::uint8_t Chain[VersoCipherBlockSize];
  // The size check adds up as 8 + 8 + (18 + 1024) x 4 = 4184, so it holds only while OpenSSL's
  // BF_LONG is 32 bits wide.
  BF_KEY Key;
};
static_assert(sizeof(TCipherContext) == VersoCipherContextSize,
              "the cipher context is 16 chaining bytes, 18 + 1024 32-bit words");

// Blowfish keys take part with at most (16 + 2) x 4 bytes.
constexpr std::int32_t kMaxKeyBytes = 72;

using TWord = BF_LONG;

TCipherContext& Context(void* Data) { return *static_cast<TCipherContext*>(Data); }

// Blocks are two 32-bit halves in big-endian byte order.
void LoadHalves(const std::uint8_t* Block, BF_LONG Halves[2]) {
  for (int h = 0; h < 2; ++h) {
    const std::uint8_t* p = Block + 4 * h;
    // Each byte is widened to TWord before its shift; as a promoted int, a first byte of 0x80 or
    // more would be shifted into the sign bit. Bytes 01 02 03 04 give 0x01020304 whatever the
    // machine's byte order.
    Halves[h] = (TWord{p[0]} << 24) | (TWord{p[1]} << 16) | (TWord{p[2]} << 8) | p[3];
  }
}

void StoreHalves(const BF_LONG Halves[2], std::uint8_t* Block) {
  for (int h = 0; h < 2; ++h) {
    std::uint8_t* p = Block + 4 * h;
    p[0] = static_cast<std::uint8_t>(Halves[h] >> 24);
    p[1] = static_cast<std::uint8_t>(Halves[h] >> 16);
    p[2] = static_cast<std::uint8_t>(Halves[h] >> 8);
    p[3] = static_cast<std::uint8_t>(Halves[h]);
  }
}

void XorBlock(std::uint8_t* Block, const std::uint8_t* With) {
  for (int i = 0; i < VersoCipherBlockSize; ++i) Block[i] ^= With[i];
}

// Callers go on as if the check had passed, so this must not return.
[[noreturn]] void RaiseCodecError(std::uint16_t ErrorCode) {  // also the missing key
  GetVersoEngineManager().RaiseError(ErrorCode);
}

// Runs CryptoReset when a buffer call ends, however it ends.
class TChainReset {
public:
  TChainReset(TVersoCryptoService& Service, void* Data) : FService(Service), FData(Data) {}
  // A replacement reset that fails while a block step's exception unwinds
  // cannot be reported as well; the block step's failure wins.
  ~TChainReset() noexcept(false) {
    // Compared with the count taken at construction, not with zero: a buffer call made while an
    // older exception unwinds starts with 1, and 1 > 1 is false, so its own reset failure is still
    // reported.
    if (std::uncaught_exceptions() > FUncaught) {
      try {
        FService.CryptoReset(FData);
      } catch (...) {
        // The block step's failure is already on its way to the caller.
      }
      return;
    }
    // The buffer call ended normally, so a failing reset may leave the destructor as an exception;
    // that is why it is noexcept(false).
    FService.CryptoReset(FData);
  }
  TChainReset(const TChainReset&) = delete;
  TChainReset& operator=(const TChainReset&) = delete;

private:
  TVersoCryptoService& FService;
  void* FData;
  int FUncaught = std::uncaught_exceptions();
};

// Ties inflateEnd to scope, so zlib's state is released also when growing the output vector
// throws.
class TInflater {
public:
  TInflater() {
    if (inflateInit2(&FStream, MAX_WBITS) != Z_OK) RaiseCodecError(VERSO_UNCOMPRESS);
  }
  ~TInflater() { inflateEnd(&FStream); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  z_stream& Stream() { return FStream; }

private:
  // Zeroed because inflateInit2 reads the allocator hooks and the input fields; null hooks select
  // zlib's own allocator.
  z_stream FStream{};
};

// Inflates into Out, never letting it hold more than Limit + 1 bytes, and
// tells whether the stream ended within Limit bytes.
bool InflateBounded(z_stream& Stream, std::vector<std::uint8_t>& Out, std::uint64_t Limit) {
  // The one byte beyond Limit leaves inflate room to reach the stream's end after exactly Limit
  // bytes, and shows an oversized stream by being filled.
  const std::uint64_t capacityLimit = Limit + 1;
  // First guess is four times the input, at least 4096 and at most the cap: 100 bytes in start
  // with 4096, 10000 bytes in with 40000.
  std::uint64_t capacity = std::min<std::uint64_t>(
      capacityLimit, std::max<std::uint64_t>(4096, std::uint64_t{Stream.avail_in} * 4));
  for (;;) {
    Out.resize(static_cast<std::size_t>(capacity));
    // The resize may have moved the vector, so the output position is worked out again from the
    // total written so far.
    Stream.next_out = Out.data() + Stream.total_out;
    Stream.avail_out = static_cast<uInt>(std::min<std::uint64_t>(
        capacity - Stream.total_out, std::numeric_limits<uInt>::max()));
    const int rc = inflate(&Stream, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      Out.resize(Stream.total_out);
      return Stream.total_out <= Limit;
    }
    // Z_BUF_ERROR only means that no progress was possible; the two checks below find out whether
    // input or output space ran out.
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    if (Stream.avail_out != 0) return false;  // input used up before the end
    if (capacity >= capacityLimit) return false;  // more than the limit
    // With Limit 10000 and a small input the capacity goes 4096, 8192, 10001, and then the loop
    // gives up.
    capacity = std::min<std::uint64_t>(capacityLimit, capacity * 2);
  }
}

}  // namespace

// --- Built-in steps ------------------------------------------------------------

void BuiltInCryptoInit(const void* Key, std::int32_t KeyLen, void*& Data,
                       std::int32_t& DataSize) {
  // The zero fill sets both chaining values, so a new context is ready for its first block without
  // a reset. The block comes from the C allocator because its owner releases it with std::free.
  auto* context = static_cast<TCipherContext*>(std::calloc(1, sizeof(TCipherContext)));
  if (context == nullptr) throw EOutOfMemory();
  static const std::uint8_t kZeroKey = 0;
  const bool noKey = Key == nullptr || KeyLen < 1;
  BF_set_key(&context->Key, noKey ? 1 : std::min(KeyLen, kMaxKeyBytes),
             noKey ? &kZeroKey : static_cast<const unsigned char*>(Key));
  Data = context;
  // A size above zero is also what TVersoPassword::FreeData takes as the sign that it owns the
  // context.
  DataSize = VersoCipherContextSize;
}

// Works in place on exactly 8 bytes. The chaining value carries over from call to call, so blocks
// must come in buffer order.
void BuiltInEncryptBlock(void* Data, std::uint8_t* Block) {
  TCipherContext& c = Context(Data);
  XorBlock(Block, c.Chain);
  BF_LONG halves[2];
  LoadHalves(Block, halves);
  BF_encrypt(halves, &c.Key);
  StoreHalves(halves, Block);
  std::memcpy(c.Chain, Block, VersoCipherBlockSize);
}

void BuiltInDecryptBlock(void* Data, std::uint8_t* Block) {
  TCipherContext& c = Context(Data);
  std::uint8_t enciphered[VersoCipherBlockSize];
  // The block is overwritten in place, but its enciphered form is needed afterwards as the
  // chaining value for the next block.
  std::memcpy(enciphered, Block, VersoCipherBlockSize);
  BF_LONG halves[2];
  LoadHalves(Block, halves);
  BF_decrypt(halves, &c.Key);
  StoreHalves(halves, Block);
  XorBlock(Block, c.Chain);
  std::memcpy(c.Chain, enciphered, VersoCipherBlockSize);
}

void BuiltInCryptoReset(void* Data) {
  TCipherContext& c = Context(Data);
  std::memcpy(c.Chain, c.InitialChain, VersoCipherBlockSize);
}

void BuiltInCompress(const void* InBuffer, std::int32_t InBytes, std::int32_t Level,
                     std::vector<std::uint8_t>& Out) {
  Out.clear();
  // A null buffer is accepted only together with a length of zero.
  if (InBytes < 0 || (InBuffer == nullptr && InBytes > 0) || Level < Z_DEFAULT_COMPRESSION ||
      Level > Z_BEST_COMPRESSION)
    RaiseCodecError(VERSO_COMPRESS);
  z_stream stream{};
  if (deflateInit2(&stream, Level, Z_DEFLATED, MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    RaiseCodecError(VERSO_COMPRESS);
  // deflateBound gives the worst-case size, so the single Z_FINISH call below can complete; any
  // result other than Z_STREAM_END is therefore a failure.
  Out.resize(deflateBound(&stream, static_cast<uLong>(InBytes)));
  static std::uint8_t kNothing = 0;
  // With no input bytes deflate still writes a complete, non-empty zlib stream.
  stream.next_in = InBytes > 0 ? static_cast<Bytef*>(const_cast<void*>(InBuffer)) : &kNothing;
  stream.avail_in = static_cast<uInt>(InBytes);
  stream.next_out = Out.data();
  stream.avail_out = static_cast<uInt>(Out.size());
  const int rc = deflate(&stream, Z_FINISH);
  const uLong produced = stream.total_out;
  // Ended before the result is looked at, so the failure path releases the state as well.
  deflateEnd(&stream);
  if (rc != Z_STREAM_END) {
    Out.clear();
    RaiseCodecError(VERSO_COMPRESS);
  }
  Out.resize(produced);
}

void BuiltInDecompress(const void* InBuffer, std::int32_t InBytes,
                       std::vector<std::uint8_t>& Out, std::int64_t MaxOutBytes) {
  Out.clear();
  // Even an empty value compresses to some bytes, so empty input is no valid stream; callers with
  // nothing stored must not come here.
  if (InBytes <= 0 || InBuffer == nullptr) RaiseCodecError(VERSO_UNCOMPRESS);
  TInflater inflater;
  z_stream& stream = inflater.Stream();
  stream.next_in = static_cast<Bytef*>(const_cast<void*>(InBuffer));
  stream.avail_in = static_cast<uInt>(InBytes);
  // A negative bound counts as 0, which lets through only a stream that inflates to nothing.
  const std::uint64_t limit = MaxOutBytes < 0 ? 0 : static_cast<std::uint64_t>(MaxOutBytes);
  if (!InflateBounded(stream, Out, limit)) {
    Out.clear();
    // clear alone keeps the capacity, which may have grown close to the bound.
    Out.shrink_to_fit();
    RaiseCodecError(VERSO_UNCOMPRESS);
  }
}

// --- TVersoCryptoService -----------------------------------------------------------

void TVersoCryptoService::CryptoInit(const void* Key, std::int32_t KeyLen, void*& Data,
                                     std::int32_t& DataSize) {
  BuiltInCryptoInit(Key, KeyLen, Data, DataSize);
}

void TVersoCryptoService::EncryptBlock(void* Data, std::uint8_t* Block) {
  BuiltInEncryptBlock(Data, Block);
}

void TVersoCryptoService::DecryptBlock(void* Data, std::uint8_t* Block) {
  BuiltInDecryptBlock(Data, Block);
}

void TVersoCryptoService::CryptoReset(void* Data) { BuiltInCryptoReset(Data); }

// The chain is reset at the end, not on entry, so the context must arrive fresh or reset. Whoever
// calls EncryptBlock directly has to call CryptoReset before the next buffer call.
void TVersoCryptoService::Encrypt(void* Data, void* Buffer, std::int32_t BufferSize) {
  TChainReset reset(*this, Data);
  auto* p = static_cast<std::uint8_t*>(Buffer);
  // Integer division drops the tail: 20 bytes make 2 blocks and leave 4 bytes plain, and a buffer
  // under 8 bytes is not changed at all.
  for (std::int32_t i = 0; i < BufferSize / VersoCipherBlockSize; ++i)
    EncryptBlock(Data, p + i * VersoCipherBlockSize);
}

// Must be given the same start and length as the Encrypt call, since every block depends on the
// one before it.
void TVersoCryptoService::Decrypt(void* Data, void* Buffer, std::int32_t BufferSize) {
  TChainReset reset(*this, Data);
  auto* p = static_cast<std::uint8_t*>(Buffer);
  for (std::int32_t i = 0; i < BufferSize / VersoCipherBlockSize; ++i)
    DecryptBlock(Data, p + i * VersoCipherBlockSize);
}

void TVersoCryptoService::Compress(const void* InBuffer, std::int32_t InBytes,
                                   std::int32_t Level, std::vector<std::uint8_t>& Out) {
  BuiltInCompress(InBuffer, InBytes, Level, Out);
}

void TVersoCryptoService::Decompress(const void* InBuffer, std::int32_t InBytes,
                                     std::vector<std::uint8_t>& Out,
                                     std::int64_t MaxOutBytes) {
  BuiltInDecompress(InBuffer, InBytes, Out, MaxOutBytes);
}

TVersoCryptoService& BuiltInCryptoService() {
  // Built on first use; it holds no data of its own, as the chaining state lives in the contexts.
  static TVersoCryptoService service;
  return service;
}

// --- TVersoPassword ------------------------------------------------------------------

TVersoPassword::TVersoPassword(TVersoBaseObject* SessionManager, TVersoCryptoService* Crypto)
    : TVersoBaseObject(SessionManager),
      FSessionManager(SessionManager),
      FCrypto(Crypto != nullptr ? Crypto : &BuiltInCryptoService()) {}

TVersoPassword::~TVersoPassword() { FreeData(); }

void TVersoPassword::FreeData() {
  // Size 0 marks a context borrowed through Copy: the pointer is dropped and its owner frees it.
  if (FDataSize > 0) std::free(FData);
  FData = nullptr;
  FDataSize = 0;
}

// If CryptoInit throws, text and digest are already the new ones but there is no context, so
// CompareDigest answers false and Encrypt raises. After a Copy, the key is made by the other
// password's crypto service.
void TVersoPassword::Initialize(const std::string& Password) {
  FreeData();
  FPassword = Password;
  FDigest = MD5String(Password);
  const auto key = MD5DigestBytes(FDigest);
  FCrypto->CryptoInit(key.data(), static_cast<std::int32_t>(key.size()), FData, FDataSize);
}

// Reverses EncipheredDigest: the 16 bytes are two chained blocks. Though const, it moves the
// chaining value inside the context, so it must not run alongside another use of that context.
bool TVersoPassword::CompareDigest(const TMD5Digest& Value) const {
  if (FData == nullptr) return false;
  auto bytes = MD5DigestBytes(Value);
  FCrypto->Decrypt(FData, bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return GetMD5Digest(bytes.data()) == FDigest;
}

bool TVersoPassword::ComparePassword(const std::string& Value) const { return FPassword == Value; }

void TVersoPassword::Copy(const TVersoPassword& Other) {
  // Copying onto itself would free the context and then keep no key.
  if (&Other == this) return;
  FreeData();
  FPassword = Other.FPassword;
  FDigest = Other.FDigest;
  FCrypto = Other.FCrypto;
  // Borrowed: besides staying alive, the other password must not be initialized again while this
  // copy is in use, as that frees the context.
  FData = Other.FData;
  FDataSize = 0;
}

// Raises through Encrypt when the password has no context, so a plain digest is never handed out.
TMD5Digest TVersoPassword::EncipheredDigest() const {
  auto bytes = MD5DigestBytes(FDigest);
  Encrypt(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return GetMD5Digest(bytes.data());
}

// A password without a key must not pass a buffer through unchanged: the
// table would then hold plain bytes where enciphered ones belong.
void TVersoPassword::Encrypt(void* Buffer, std::int32_t BufferSize) const {
  if (FData == nullptr) RaiseCodecError(VERSO_NOTSUFFTABLERIGHTS);
  FCrypto->Encrypt(FData, Buffer, BufferSize);
}

void TVersoPassword::Decrypt(void* Buffer, std::int32_t BufferSize) const {
  // Returning quietly would let the caller take enciphered bytes for plain ones.
  if (FData == nullptr) RaiseCodecError(VERSO_NOTSUFFTABLERIGHTS);
  FCrypto->Decrypt(FData, Buffer, BufferSize);
}
