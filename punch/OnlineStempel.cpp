// The punch queue, the online punch record and its scrambling.
#include "punch/OnlineStempel.h"

#include <algorithm>
#include <cstring>

#include "foundation/GWML.h"
#include "platform/rtl/Exceptions.h"
#include "punch/RecordCipher.h"
#include "punch/WireBytes.h"

namespace {

// Offsets of the wire record.
constexpr size_t OffsName = 0;
constexpr size_t OffsopTyp = 21;
constexpr size_t OffsCodeNr = 22;
constexpr size_t OffsChipNr = 24;
constexpr size_t OffsCodeTag = 28;
constexpr size_t OffsCodeZeit = 32;

// The receiver knows the same key: the first 10 bytes of the UTF-16LE form
// of the key text, that is its first five characters each followed by a
// zero byte.
constexpr char16_t ScrambleKeyText[] = u"Kq3Tm8RwZe";
constexpr int32_t ScrambleKeySize = 10;
constexpr uint8_t ScrambleFiller = 0xFF;

std::vector<uint8_t> ScrambleKey() {
  std::vector<uint8_t> key;
  for (size_t i = 0; key.size() < ScrambleKeySize; ++i) {
    key.push_back(static_cast<uint8_t>(ScrambleKeyText[i] & 0xFF));
    key.push_back(static_cast<uint8_t>(ScrambleKeyText[i] >> 8));
  }
  return key;
}

// Building the key schedule costs far more than enciphering a record, so
// each thread builds it once and keeps it (the receiver side may decipher on
// another thread than the one that enciphers). Done brings the feedback back
// to the initialisation vector, so every record still starts from the same
// block and equal records scramble to equal bytes.
std::unique_ptr<TBlowfishCipher> NewRecordCipher() {
  auto cipher = std::make_unique<TBlowfishCipher>();
  const std::vector<uint8_t> key = ScrambleKey();
  cipher->Init(key.data(), ScrambleKeySize, nullptr, 0, ScrambleFiller);
  cipher->SetMode(cmCTSx);
  return cipher;
}

TBlowfishCipher& RecordCipher() {
  thread_local const std::unique_ptr<TBlowfishCipher> cipher = NewRecordCipher();
  cipher->Done();
  return *cipher;
}

void CheckBuffer(const uint8_t* Buffer, int32_t Size) {
  if (Size < 0 || (Size > 0 && Buffer == nullptr))
    throw EConvertError("Invalid record buffer (" + std::to_string(Size) + " bytes)");
}

}  // namespace

// ---- TOnlineStempelRec ------------------------------------------------------

void TOnlineStempelRec::SetClientName(std::string_view AName) {
  ClientName = std::string(AName.substr(0, OnlineClientNameMax));
}

TOnlineStempelBytes TOnlineStempelRec::Encode() const {
  if (ClientName.size() > OnlineClientNameMax)
    throw EConvertError("Client name \"" + ClientName + "\" is longer than 20 characters");
  TOnlineStempelBytes b{};  // the bytes after the name stay zero
  b[OffsName] = static_cast<uint8_t>(ClientName.size());
  std::memcpy(b.data() + OffsName + 1, ClientName.data(), ClientName.size());
  b[OffsopTyp] = opTyp;
  PutFixed16LE(b.data() + OffsCodeNr, CodeNr);
  PutSigned32LE(b.data() + OffsChipNr, ChipNr);
  PutSigned32LE(b.data() + OffsCodeTag, CodeTag);
  PutSigned32LE(b.data() + OffsCodeZeit, CodeZeit);
  return b;
}

TOnlineStempelRec TOnlineStempelRec::Decode(std::span<const uint8_t> ABytes) {
  if (ABytes.size() != OnlineStempelRecSize)
    throw EConvertError("An online punch record has 36 bytes, not " + std::to_string(ABytes.size()));
  const uint8_t* b = ABytes.data();
  if (b[OffsName] > OnlineClientNameMax)
    throw EConvertError("Invalid client name length " + std::to_string(b[OffsName]) +
                        " in an online punch record");
  TOnlineStempelRec r;
  r.ClientName.assign(reinterpret_cast<const char*>(b + OffsName + 1), b[OffsName]);
  r.opTyp = b[OffsopTyp];
  r.CodeNr = GetFixed16LE(b + OffsCodeNr);
  r.ChipNr = GetSigned32LE(b + OffsChipNr);
  r.CodeTag = GetSigned32LE(b + OffsCodeTag);
  r.CodeZeit = GetSigned32LE(b + OffsCodeZeit);
  return r;
}

// ---- punches ------------------------------------------------------------------

void TBaseOnlineStempel::CopyToRec(TOnlineStempelRec& ARecord) const {
  ARecord.opTyp = static_cast<uint8_t>(opTyp & 0xFF);
  ARecord.CodeNr = CodeNr;
  ARecord.ChipNr = ChipNr;
  ARecord.CodeTag = CodeTag;
  ARecord.CodeZeit = CodeZeit;
}

// ---- TBAseOnlineStempelList ---------------------------------------------------

TOnlineQueueItems& TBAseOnlineStempelList::LockList() {
  FLock.lock();
  return FItems;
}

void TBAseOnlineStempelList::UnlockList() { FLock.unlock(); }

void TBAseOnlineStempelList::AddItem(std::unique_ptr<TOnlineQueueItem> AItem) {
  if (!AItem) throw EListError("A punch queue item must not be empty");
  TLocked locked(*this);
  locked.Items().push_back(std::move(AItem));
}

int TBAseOnlineStempelList::GetCount() {
  TLocked locked(*this);
  return static_cast<int>(locked.Items().size());
}

TOnlineQueueItem* TBAseOnlineStempelList::GetLastItem() {
  TLocked locked(*this);
  return locked.Items().empty() ? nullptr : locked.Items().back().get();
}

void TBAseOnlineStempelList::ClearTempList(TOnlineQueueItems& AList, int ACount) {
  const int count = static_cast<int>(AList.size());
  if (ACount <= 0 || ACount > count) ACount = count;
  AList.erase(AList.begin(), AList.begin() + ACount);
}

void TTimeOnlineStempelList::Add(uint16_t AzTyp, int32_t AStartNr, int32_t ALNr, int32_t ACodeZeit) {
  AddItem(std::make_unique<TTimeOnlineStempel>(AzTyp, AStartNr, ALNr, ACodeZeit));
}

// ---- free functions -------------------------------------------------------------

std::string OpTypText(uint8_t AopTyp) {
  switch (AopTyp) {
    case 1: return MLText("op_Start");
    case 2: return MLText("op_Clear");
    case 3: return MLText("op_Check");
    case 9: return MLText("op_Finish");
    default: return MLText("op_Control");
  }
}

void ScrambleOnlineRecord(uint8_t* Buffer, int32_t Size) {
  CheckBuffer(Buffer, Size);
  if (Size == 0) return;
  RecordCipher().Encode(Buffer, Buffer, Size);
}

void UnscrambleOnlineRecord(uint8_t* Buffer, int32_t Size) {
  CheckBuffer(Buffer, Size);
  if (Size == 0) return;
  RecordCipher().Decode(Buffer, Buffer, Size);
}

std::vector<uint8_t> StrToByteArray(std::string_view S) { return {S.begin(), S.end()}; }
