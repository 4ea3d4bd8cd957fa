// Expression nodes and the arena that owns them; see ExprToken.h.
#include "tablestore/expr/ExprToken.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/rtl/Exceptions.h"
#include "tablestore/base/SparseBitmap.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/ExprBcd.h"

// --- TVersoExprTree ------------------------------------------------------------

TVersoExprTree::~TVersoExprTree() = default;

// The arena owns the node as soon as it is in FTokens, and the caller gets a borrowed pointer.
// That pointer stays valid while the vector grows, because only the unique_ptr entries move, not
// the nodes. The root is left alone here; Create sets it.
TVersoExprToken* TVersoExprTree::NewToken() {
  // The node's constructor is private and open to this class as a friend, so std::make_unique
  // could not call it.
  FTokens.push_back(std::unique_ptr<TVersoExprToken>(new TVersoExprToken(this)));
  return FTokens.back().get();
}

void TVersoExprTree::Adopt(TVersoExprTree& Other) {
  if (&Other == this) return;
  // Reserving first means the only allocation happens before any node has moved. If it throws,
  // both trees are still whole.
  FTokens.reserve(FTokens.size() + Other.FTokens.size());
  for (std::unique_ptr<TVersoExprToken>& token : Other.FTokens) {
    // The back pointer must follow the owner, since AdoptTreeOf and FreeExpression decide by
    // FTree.
    token->FTree = this;
    FTokens.push_back(std::move(token));
  }
  Other.FTokens.clear();
  Other.FRoot = nullptr;
}

// --- TVersoExprToken -----------------------------------------------------------

TVersoExprToken::TVersoExprToken(TVersoExprTree* ATree) : FTree(ATree) {
  ResizeValueBuffer(MinValueBufferSize);
}

TVersoExprToken::~TVersoExprToken() = default;

TVersoExprToken* TVersoExprToken::Create(TVersoExprToken* SameTreeAs) {
  if (SameTreeAs) return SameTreeAs->FTree->NewToken();
  // The unique_ptr frees the arena if creating its first node throws; it lets go only once the
  // root is set.
  auto tree = std::make_unique<TVersoExprTree>();
  TVersoExprToken* token = tree->NewToken();
  tree->SetRoot(token);
  tree.release();  // freed through its root by FreeExpression
  return token;
}

// Keeps the old bytes up to the smaller size and fills new ones with zero. A request for 2000
// gives 2001 bytes and a buffer size of 2000; a request for 10 gives 1025 and 1024. Pointers taken
// from Value() earlier may dangle afterwards.
void TVersoExprToken::ResizeValueBuffer(std::int32_t Requested) {
  // A buffer never drops below the minimum, so every node, a null one
  // included, has one; one guard byte after it stays zero.
  std::int32_t newSize = std::max(Requested, MinValueBufferSize);
  try {
    FValue.resize(static_cast<std::size_t>(newSize) + 1, 0);
    // Memory goes back only when the capacity is over four times the need, so small size changes
    // don't reallocate each time. Going from 100000 bytes to the minimum passes the test, as 4 *
    // 1025 is 4100.
    if (FValue.capacity() > 4 * FValue.size()) FValue.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    // Memory that runs out reaches the callers as the engine's own exception.
    throw EOutOfMemory();
  }
  // On shrinking, this position can still hold a byte of the longer old value, so the guard is
  // written each time.
  FValue[static_cast<std::size_t>(newSize)] = 0;
  FValueBufferSize = newSize;
}

void TVersoExprToken::SetDataSize(std::int32_t Value) {
  if (Value < 0) Value = 0;
  // An unchanged size skips the resize, but the terminator below is still written. The index is in
  // range even for a size of 1024, where it falls on the guard byte.
  if (Value != FDataSize) {
    ResizeValueBuffer(Value);
    FDataSize = Value;
  }
  // A text in the buffer ends at its size at the latest, also a BLOB's
  // bytes written before or after the size is set.
  FValue[static_cast<std::size_t>(Value)] = 0;
}

// Size, type and null flag stay as they are; only the bytes change.
void TVersoExprToken::ClearValue() { std::fill(FValue.begin(), FValue.end(), std::uint8_t{0}); }

bool TVersoExprToken::CheckBitmap() {
  if (FBitmap) return false;
  FBitmap = std::make_unique<TVersoSparseBitmap>(false, false);
  return true;
}

void TVersoExprToken::FreeBitmap() { FBitmap.reset(); }

void TVersoExprToken::AdoptTreeOf(TVersoExprToken* Value) {
  if (!Value || Value->FTree == FTree) return;
  // The pointer is saved first because Adopt changes Value->FTree to this tree.
  TVersoExprTree* other = Value->FTree;
  FTree->Adopt(*other);
  // The other arena is empty by now, so deleting it frees no node, and Value stays valid.
  delete other;
}

// The child's upper link is not set here; callers do that themselves. A replaced child stays in
// the arena, and nullptr just clears the link.
void TVersoExprToken::SetLeftExpToken(TVersoExprToken* Value) {
  AdoptTreeOf(Value);
  FLeftExpToken = Value;
}

void TVersoExprToken::SetRightExpToken(TVersoExprToken* Value) {
  AdoptTreeOf(Value);
  FRightExpToken = Value;
}

void TVersoExprToken::SetParamExpToken(TVersoExprToken* Value) {
  AdoptTreeOf(Value);
  FParamExpToken = Value;
}

// A negative index also gives nullptr, and so does an empty slot within the list.
TVersoExprToken* TVersoExprToken::GetArgumentExpToken(std::int32_t Index) const {
  if (Index < 0 || Index >= ArgumentCount()) return nullptr;
  return FArgumentExpTokens[static_cast<std::size_t>(Index)];
}

void TVersoExprToken::SetArgumentExpToken(std::int32_t Index, TVersoExprToken* Value) {
  if (Index < 0) return;
  AdoptTreeOf(Value);
  // Setting index 3 in a list of one argument makes four entries, with 1 and 2 null.
  if (Index >= ArgumentCount()) FArgumentExpTokens.resize(static_cast<std::size_t>(Index) + 1);
  FArgumentExpTokens[static_cast<std::size_t>(Index)] = Value;
}

void TVersoExprToken::AddArgumentExpToken(TVersoExprToken* Value) {
  AdoptTreeOf(Value);
  FArgumentExpTokens.push_back(Value);
}

// Data source, source object and function definition are copied as pointers, so both nodes refer
// to the same objects.
void TVersoExprToken::CopyFields(const TVersoExprToken& Other) {
  if (&Other == this) return;
  FTokenLiteral = Other.FTokenLiteral;
  FTokenType = Other.FTokenType;
  FTokenOperator = Other.FTokenOperator;
  FOptimizeLevel = Other.FOptimizeLevel;
  FOptimizeCount = Other.FOptimizeCount;
  FOptimizeCost = Other.FOptimizeCost;
  FLevel = Other.FLevel;
  FFieldName = Other.FFieldName;
  FFieldNumber = Other.FFieldNumber;
  FSourceAlias = Other.FSourceAlias;
  FDataSource = Other.FDataSource;
  FSourceObject = Other.FSourceObject;
  FIsParameter = Other.FIsParameter;
  FPartialLength = Other.FPartialLength;
  FCaseInsensitive = Other.FCaseInsensitive;
  FDescending = Other.FDescending;
  FLine = Other.FLine;
  FColumn = Other.FColumn;
  FFunctionDefinition = Other.FFunctionDefinition;
  CopyValue(Other);
}

void TVersoExprToken::Copy(const TVersoExprToken& Other) {
  if (&Other == this) return;
  CopyFields(Other);
  // The shared nodes must belong to this tree before they are referenced.
  AdoptTreeOf(const_cast<TVersoExprToken*>(&Other));
  // Only this node's links change. The shared children keep whatever upper link they had.
  FUpperExpToken = Other.FUpperExpToken;
  FLeftExpToken = Other.FLeftExpToken;
  FRightExpToken = Other.FRightExpToken;
  FParamExpToken = Other.FParamExpToken;
  FArgumentExpTokens = Other.FArgumentExpTokens;
}

void TVersoExprToken::CopyValue(const TVersoExprToken& Other) {
  if (&Other == this) return;
  // Taking the other's buffer size, not its data size, lets the whole buffer be copied without
  // overrunning either side.
  ResizeValueBuffer(Other.FValueBufferSize);
  std::memcpy(FValue.data(), Other.FValue.data(), static_cast<std::size_t>(FValueBufferSize));
  FIsNull = Other.FIsNull;
  FInvalidValue = Other.FInvalidValue;
  FDataType = Other.FDataType;
  FSubType = Other.FSubType;
  FDataSize = Other.FDataSize;
  FDataDecimals = Other.FDataDecimals;
}

void TVersoExprToken::CopyAttributes(const TVersoExprToken& Other) {
  FIsNull = true;
  FInvalidValue = Other.FInvalidValue;
  FDataType = Other.FDataType;
  FSubType = Other.FSubType;
  bool textType = FDataType == vdtString || (FDataType == vdtBlob && FSubType == vstMemo);
  // Text sizes count the terminating zero, so an empty text has size 1 and other types get 0.
  SetDataSize(textType ? 1 : 0);
  FDataDecimals = Other.FDataDecimals;
  ClearValue();
}

// The null flags are not consulted, and BufferDataSize matters only for strings and BLOBs. Other
// types read their fixed width from Buffer, which must hold that many bytes.
bool TVersoExprToken::CompareValue(const std::uint8_t* Buffer, std::int32_t BufferDataSize) const {
  const std::uint8_t* v = FValue.data();
  switch (FDataType) {
    case vdtString:
    case vdtBlob:
      return BufferDataSize == FDataSize && BufferDataSize >= 0 &&
             std::memcmp(v, Buffer, static_cast<std::size_t>(BufferDataSize)) == 0;
    case vdtDate:
    case vdtInteger:
      return GetInt32LE(v) == GetInt32LE(Buffer);
    case vdtBoolean:
      // Booleans compare by truth, so 1 and 255 are equal.
      return (GetWordLE(v) == 0) == (GetWordLE(Buffer) == 0);
    case vdtSmallInt:
    case vdtWord:
      return GetWordLE(v) == GetWordLE(Buffer);
    case vdtFloat:
    case vdtTimestamp:
      return GetDoubleLE(v) == GetDoubleLE(Buffer);
    case vdtBcd:
      return GetBcdCurrency(v) == GetBcdCurrency(Buffer);
    case vdtLargeInt:
      return GetInt64LE(v) == GetInt64LE(Buffer);
    default:
      return false;
  }
}

// --- Hand-over to custom functions -----------------------------------------------

namespace {

// The size includes the terminating zero: size 513 is 512 characters and stays a string, size 514
// becomes a memo.
bool IsLongString(const TVersoExprToken& t) {
  return t.DataType() == vdtString && t.DataSize() - 1 > MaxParamStringLength;
}

}  // namespace

// This, the subtype, the size and GetParamData share one test, so the announced type matches the
// bytes written.
std::uint8_t TVersoExprToken::GetParamDataType() const {
  return IsLongString(*this) ? vdtBlob : FDataType;
}

std::uint8_t TVersoExprToken::GetParamSubType() const {
  return IsLongString(*this) ? vstMemo : FSubType;
}

std::int32_t TVersoExprToken::GetParamDataSize() const {
  if (IsLongString(*this) || FDataType == vdtBlob) return ParamBlobSlotSize;
  return FDataSize;
}

void TVersoExprToken::GetParamData(std::uint8_t* Buffer) const {
  if (!IsLongString(*this) && FDataType != vdtBlob) {
    std::memcpy(Buffer, FValue.data(), static_cast<std::size_t>(std::max(FDataSize, 0)));
    return;
  }
  std::int32_t length = 0;
  if (!FIsNull) {
    bool memo = GetParamSubType() == vstMemo;
    // A memo drops its terminator: a string of size 601 hands over 600 bytes. The clamp turns the
    // -1 of a size 0 memo into 0.
    length = std::clamp(memo ? FDataSize - 1 : FDataSize, 0, FValueBufferSize);
  }
  std::uint8_t* copy = nullptr;
  if (length > 0) {
    copy = new std::uint8_t[static_cast<std::size_t>(length)];
    std::memcpy(copy, FValue.data(), static_cast<std::size_t>(length));
  }
  // A null or empty value yields length 0 and a null pointer. The pointer takes 8 bytes whatever
  // the platform's pointer width.
  PutInt32LE(Buffer, length);
  PutUIntLE(Buffer + 4, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(copy)), 8);
}

std::int32_t ParamBlobLength(const std::uint8_t* Slot) { return GetInt32LE(Slot); }

const std::uint8_t* ParamBlobData(const std::uint8_t* Slot) {
  return reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(GetUIntLE(Slot + 4, 8)));
}

void FreeParamData(std::uint8_t* Slot) {
  delete[] ParamBlobData(Slot);
  // With the pointer zeroed, a second call deletes null and does nothing. The length is left as it
  // was.
  PutUIntLE(Slot + 4, 0, 8);
}

// --- Node tests ------------------------------------------------------------------

bool TVersoExprToken::IsCaseFunctionToken() const {
  return FTokenType == etFUNC && (FTokenOperator == eoUPPER || FTokenOperator == eoLOWER);
}

// The count is tested before entry 0 is read, and the entry may be null. UPPER of a column passes,
// UPPER of a constant does not.
bool TVersoExprToken::IsCaseFunctionOfField() const {
  return IsCaseFunctionToken() && ArgumentCount() == 1 && FArgumentExpTokens[0] &&
         FArgumentExpTokens[0]->FTokenType == etFIELD;
}

bool TVersoExprToken::IsTextSearchToken() const {
  return FTokenType == etFUNC && FTokenOperator == eoTEXTSEARCH;
}
