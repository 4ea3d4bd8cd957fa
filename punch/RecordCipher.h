// Block ciphers with their chaining modes, used to encipher the online punch
// record before it leaves the program. The road of a punch uses only
// Blowfish in cmCTSx (whose tail runs in cmCFS8); the other modes complete
// the class.
//
// A cipher object keeps all of its state in one owned block FData:
//   initialisation vector | feedback | block buffer | additional buffer
//   [| backup of the additional buffer]
// the first three FBufferSize bytes each, the additional buffer holding the
// cipher's key schedule.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exceptions.h"

class ECipherException : public Exception {
  using Exception::Exception;
};

class ECipherAbstractError : public ECipherException {
  using ECipherException::ECipherException;
};

enum TCipherType : uint8_t { ctNull, ctStream, ctBlock, ctSymmetric, ctAsymmetric };

class TCipherTypes {
public:
  constexpr TCipherTypes(std::initializer_list<TCipherType> ATypes) {
    for (TCipherType t : ATypes) FBits = static_cast<uint8_t>(FBits | (1u << t));
  }
  constexpr bool Contains(TCipherType AType) const { return (FBits >> AType) & 1u; }

private:
  uint8_t FBits = 0;
};

struct TCipherContext {
  int32_t KeySize;               // largest key in bytes
  int32_t BlockSize;
  int32_t BufferSize;            // bytes of one block as the modes use it
  int32_t AdditionalBufferSize;  // the cipher's own state (key schedule)
  bool NeedsAdditionalBufferBackup;
  uint16_t MinRounds;
  uint16_t MaxRounds;
  TCipherTypes CipherType;
};

enum TCipherMode : uint8_t { cmCTSx, cmCBCx, cmCFB8, cmCFBx, cmOFB8, cmOFBx, cmCFS8, cmCFSx, cmECBx };
enum TCipherState : uint8_t { csNew, csInitialized, csEncode, csDecode, csPadded, csDone };
enum TBlockFillMode : uint8_t { fmByte };
// How CalcMAC hands out its bytes: as they are, or as upper-case hex text.
enum TCipherFormat : uint8_t { cfCopy, cfHex };

std::string CipherModeName(TCipherMode AMode);

class TBlockCipher {
public:
  TBlockCipher(const TBlockCipher&) = delete;
  TBlockCipher& operator=(const TBlockCipher&) = delete;
  virtual ~TBlockCipher();

  // The class's description; the base has none and raises.
  virtual const TCipherContext& Context() const;
  virtual std::string ClassName() const { return "TBlockCipher"; }

  void Init(const uint8_t* Key, int32_t Size, const uint8_t* IVector, int32_t IVectorSize,
            uint8_t IFiller);
  void Init(std::span<const uint8_t> Key, std::span<const uint8_t> IVector, uint8_t IFiller);
  void Init(std::string_view Key, std::string_view IVector, uint8_t IFiller);
  // Sizes in bytes, two per character, low byte first.
  void Init(std::u16string_view Key, std::u16string_view IVector, uint8_t IFiller);

  void Done();
  virtual void SecureErase();

  TCipherState State() const { return FState; }
  TCipherMode Mode() const { return FMode; }
  TBlockFillMode FillMode() const { return FFillMode; }
  int32_t BufferSize() const { return FBufferSize; }
  std::span<const uint8_t> InitVector() const { return {FInitializationVector, Bytes(FBufferSize)}; }
  std::span<const uint8_t> Feedback() const { return {FFeedback, Bytes(FBufferSize)}; }

protected:
  // Allocates FData after the context; the context must outlive the object.
  explicit TBlockCipher(const TCipherContext& AContext);

  virtual void DoInit(const uint8_t* Key, int32_t Size) = 0;
  virtual void DoEncode(const uint8_t* Source, uint8_t* Dest, int32_t Size) = 0;
  virtual void DoDecode(const uint8_t* Source, uint8_t* Dest, int32_t Size) = 0;

  static size_t Bytes(int32_t n) { return static_cast<size_t>(n); }
  void CheckCipherState(bool AEncode) const;
  void RestoreAdditionalBuffer();

  const TCipherContext& FContext;
  std::unique_ptr<uint8_t[]> FData;
  int32_t FDataSize = 0;
  TCipherMode FMode = cmCTSx;
  TBlockFillMode FFillMode = fmByte;
  TCipherState FState = csNew;
  int32_t FBufferSize = 0;
  int32_t FBufferIndex = 0;
  uint8_t* FBuffer = nullptr;
  uint8_t* FInitializationVector = nullptr;
  uint8_t* FFeedback = nullptr;
  int32_t FAdditionalBufferSize = 0;
  uint8_t* FAdditionalBuffer = nullptr;
  uint8_t* FAdditionalBufferBackup = nullptr;
};

class TCipherModes : public TBlockCipher {
public:
  void SetMode(TCipherMode Value);
  // Source and Dest may be the same buffer.
  void Encode(const uint8_t* Source, uint8_t* Dest, int32_t DataSize);
  void Decode(const uint8_t* Source, uint8_t* Dest, int32_t DataSize);
  // Done, then the last feedback block enciphered once.
  std::string CalcMAC(TCipherFormat AFormat = cfCopy);

protected:
  using TBlockCipher::TBlockCipher;

  virtual void EncodeECBx(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void EncodeOFB8(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void EncodeCFB8(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void EncodeCFS8(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void EncodeCFBx(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void EncodeOFBx(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void EncodeCFSx(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void EncodeCBCx(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void EncodeCTSx(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void DecodeECBx(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void DecodeOFB8(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void DecodeCFB8(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void DecodeCFS8(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void DecodeCFBx(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void DecodeOFBx(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void DecodeCFSx(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void DecodeCBCx(const uint8_t* Source, uint8_t* Dest, int32_t Size);
  virtual void DecodeCTSx(const uint8_t* Source, uint8_t* Dest, int32_t Size);

private:
  void ShiftFeedback();
  void CheckECBLength(int32_t Size);
};

class TFormattedCipher : public TCipherModes {
public:
  // A new array of the same length; empty for an empty source.
  std::vector<uint8_t> EncodeBytes(std::span<const uint8_t> Source);
  std::vector<uint8_t> DecodeBytes(std::span<const uint8_t> Source);
  std::string EncodeString(std::string_view Source);
  std::string DecodeString(std::string_view Source);

protected:
  using TCipherModes::TCipherModes;
};

class TBlowfishCipher : public TFormattedCipher {
public:
  TBlowfishCipher();
  static const TCipherContext& ClassContext();
  const TCipherContext& Context() const override { return ClassContext(); }
  std::string ClassName() const override { return "TBlowfishCipher"; }

protected:
  void DoInit(const uint8_t* Key, int32_t Size) override;
  void DoEncode(const uint8_t* Source, uint8_t* Dest, int32_t Size) override;
  void DoDecode(const uint8_t* Source, uint8_t* Dest, int32_t Size) override;
};

// Cipher class registry: classes by name and by numeric identity.
struct TCipherClass {
  std::string Name;
  uint32_t Identity = 0;
  std::string Module;  // classes of one module are removed together
  std::function<std::unique_ptr<TFormattedCipher>()> Create;
};

// A stable identity from the class name (FNV-1a over its upper-case form).
uint32_t CipherIdentity(std::string_view AName);
// Raises when the name or the identity is taken.
void RegisterCipherClass(TCipherClass AClass);
const TCipherClass& ClassByName(std::string_view AName);
const TCipherClass& ClassByIdentity(uint32_t AIdentity);
void SetDefaultCipherClass(const TCipherClass* AClass);
const TCipherClass& DefaultCipherClass();
void UnloadCipherClasses(std::string_view AModule);
