// The node of every parsed expression. The parser builds the tree, the
// verifier types it, the evaluator computes values in its nodes and the
// storage core's filter optimiser records its decisions in them.
//
// Ownership: every node belongs to exactly one TVersoExprTree, an arena that
// frees all its nodes together. Links between nodes (left, right, arguments,
// parent) never own anything, so shallow copies, shared children and
// rewrites in place can neither free a node twice nor leave one dangling.
// A tree is freed through its root (FreeExpression); freeing any other node
// only forgets the reference, the node lives on until its tree goes. Linking
// a node of another tree under a node moves that whole other tree into this
// one, so one arena always owns everything reachable from its root.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tablestore/base/BaseServices.h"
#include "tablestore/expr/ExprDataTypes.h"

class TVersoSparseBitmap;
class TVersoExprTree;
class TVersoExprDataSource;
struct TVersoFunctionDefinition;

enum TVersoExprTokenType : std::uint8_t {
  etNULL,
  etUNARY,      // operand in the left child: NOT, unary minus and plus
  etBINARY,     // operands in the left and right children
  etCOMPARE,    // a string comparison prepared with case and partial length
  etEXTBINARY,  // LIKE, BETWEEN, IN and negations: operands in the argument list
  etFIELD,      // a column reference, or the star for all columns
  etCONST,      // a constant, a NULL or a parameter placeholder
  etTUPLE,
  etFUNC,       // a function call: arguments in the argument list
};

enum TVersoOptimizeLevel : std::uint8_t { olNone, olPartial, olFull };

enum TVersoExprOperator : std::uint8_t {
  eoNOTDEFINED,
  eoISBLANK,
  eoNOTBLANK,
  eoEQ,
  eoNE,
  eoGT,
  eoLT,
  eoGE,
  eoLE,
  eoNOT,
  eoAND,
  eoOR,
  eoTUPLE,
  eoFIELD,
  eoCONST,
  eoMINUS,
  eoPLUS,
  eoADD,
  eoSUB,
  eoMUL,
  eoDIV,
  eoSUM,
  eoRUNSUM,
  eoCOUNT,
  eoMIN,
  eoMAX,
  eoAVG,
  eoSTDDEV,
  eoLIKE,
  eoIN,
  eoSUBIN,
  eoUPPER,
  eoLOWER,
  eoBETWEEN,
  eoNOTBETWEEN,
  eoNOTLIKE,
  eoNOTIN,
  eoNOTSUBIN,
  eoSUBSTRING,
  eoREPLACE,
  eoPOS,
  eoOCCURS,
  eoTRIMLEADING,
  eoTRIMTRAILING,
  eoTRIMBOTH,
  eoLENGTH,
  eoLEFT,
  eoRIGHT,
  eoREPEAT,
  eoCONCAT,
  eoCAST,
  eoEXTRACTYEAR,
  eoEXTRACTMONTH,
  eoEXTRACTWEEK,
  eoEXTRACTDAY,
  eoEXTRACTDAYOFWEEK,
  eoEXTRACTDAYOFYEAR,
  eoEXTRACTHOUR,
  eoEXTRACTMINUTE,
  eoEXTRACTSECOND,
  eoEXTRACTMSECOND,
  eoMSECSYEARS,
  eoMSECSDAYS,
  eoMSECSHOURS,
  eoMSECSMINS,
  eoMSECSSECS,
  eoMSECSMSECS,
  eoIF,
  eoCOALESCE,
  eoIFNULL,
  eoABS,
  eoROUND,
  eoMOD,
  eoACOS,
  eoASIN,
  eoATAN,
  eoATAN2,
  eoCEILING,
  eoCOS,
  eoCOT,
  eoDEGREES,
  eoEXP,
  eoFLOOR,
  eoLOG,
  eoLOG10,
  eoPI,
  eoPOWER,
  eoRADIANS,
  eoRAND,
  eoSIGN,
  eoSIN,
  eoSQRT,
  eoTAN,
  eoTRUNCATE,
  eoTEXTSEARCH,
  eoTEXTOCCURS,
  eoLASTAUTOINC,
  eoIDENTCURRENT,
  eoCUSTOMFUNC,
  eoCURDATE,
  eoCURTIME,
  eoCURTIMESTAMP,
  eoCURGUID,
  eoSUBEXISTS,
  eoNOTSUBEXISTS,
  eoNULLIF,
  eoCASE,
  eoCASEOPTION,
  eoCASERESULT,
  eoLIST
};

// A value buffer is never smaller than this.
inline constexpr std::int32_t MinValueBufferSize = 1024;
// Bytes that a BLOB (or a long string) occupies when handed to a custom
// function: a 32-bit length followed by a 64-bit pointer to a copy.
inline constexpr std::int32_t ParamBlobSlotSize = 12;
// Strings longer than this reach custom functions as memo BLOBs.
inline constexpr std::int32_t MaxParamStringLength = 512;

class TVersoExprToken : public TVersoBaseObject {
public:
  ~TVersoExprToken() override;
  TVersoExprToken(const TVersoExprToken&) = delete;
  TVersoExprToken& operator=(const TVersoExprToken&) = delete;

  // A new node with a 1024-byte value buffer and OptimizeNumber -1. With
  // SameTreeAs it joins that node's tree; without, it is the root of a tree
  // of its own (freed by FreeExpression).
  static TVersoExprToken* Create(TVersoExprToken* SameTreeAs = nullptr);

  TVersoExprTree* Tree() const { return FTree; }

  // --- Classification ------------------------------------------------------
  const std::string& TokenLiteral() const { return FTokenLiteral; }
  void SetTokenLiteral(std::string Value) { FTokenLiteral = std::move(Value); }
  TVersoExprTokenType TokenType() const { return FTokenType; }
  void SetTokenType(TVersoExprTokenType Value) { FTokenType = Value; }
  TVersoExprOperator TokenOperator() const { return FTokenOperator; }
  void SetTokenOperator(TVersoExprOperator Value) { FTokenOperator = Value; }

  // --- Optimiser -----------------------------------------------------------
  TVersoOptimizeLevel OptimizeLevel() const { return FOptimizeLevel; }
  void SetOptimizeLevel(TVersoOptimizeLevel Value) { FOptimizeLevel = Value; }
  std::int32_t OptimizeNumber() const { return FOptimizeNumber; }
  void SetOptimizeNumber(std::int32_t Value) { FOptimizeNumber = Value; }
  std::int32_t OptimizeCount() const { return FOptimizeCount; }
  void SetOptimizeCount(std::int32_t Value) { FOptimizeCount = Value; }
  std::int64_t OptimizeCost() const { return FOptimizeCost; }
  void SetOptimizeCost(std::int64_t Value) { FOptimizeCost = Value; }
  std::int32_t Level() const { return FLevel; }
  void SetLevel(std::int32_t Value) { FLevel = Value; }
  TVersoSparseBitmap* Bitmap() const { return FBitmap.get(); }
  // Creates an empty bitmap and returns true when the node has none.
  bool CheckBitmap();
  void FreeBitmap();

  // --- Columns and sources -------------------------------------------------
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(std::string Value) { FFieldName = std::move(Value); }
  std::uint16_t FieldNumber() const { return FFieldNumber; }
  void SetFieldNumber(std::uint16_t Value) { FFieldNumber = Value; }
  const std::string& SourceAlias() const { return FSourceAlias; }
  void SetSourceAlias(std::string Value) { FSourceAlias = std::move(Value); }
  TVersoExprDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TVersoExprDataSource* Value) { FDataSource = Value; }
  void* SourceObject() const { return FSourceObject; }
  void SetSourceObject(void* Value) { FSourceObject = Value; }
  bool IsParameter() const { return FIsParameter; }
  void SetIsParameter(bool Value) { FIsParameter = Value; }
  const TVersoFunctionDefinition* FunctionDefinition() const { return FFunctionDefinition; }
  void SetFunctionDefinition(const TVersoFunctionDefinition* Value) { FFunctionDefinition = Value; }

  // --- Value ---------------------------------------------------------------
  // The value buffer: never empty, ValueBufferSize bytes, followed by one
  // zero byte that nothing writes, so a text read from it always ends.
  std::uint8_t* Value() { return FValue.data(); }
  const std::uint8_t* Value() const { return FValue.data(); }
  std::int32_t ValueBufferSize() const { return FValueBufferSize; }
  bool IsNull() const { return FIsNull; }
  void SetIsNull(bool Value) { FIsNull = Value; }
  bool InvalidValue() const { return FInvalidValue; }
  void SetInvalidValue(bool Value) { FInvalidValue = Value; }
  std::int32_t PartialLength() const { return FPartialLength; }
  void SetPartialLength(std::int32_t Value) { FPartialLength = Value; }
  bool CaseInsensitive() const { return FCaseInsensitive; }
  void SetCaseInsensitive(bool Value) { FCaseInsensitive = Value; }
  bool Descending() const { return FDescending; }
  void SetDescending(bool Value) { FDescending = Value; }
  std::uint8_t DataType() const { return FDataType; }
  void SetDataType(std::uint8_t Value) { FDataType = Value; }
  std::uint8_t SubType() const { return FSubType; }
  void SetSubType(std::uint8_t Value) { FSubType = Value; }
  std::int32_t DataSize() const { return FDataSize; }
  // Resizes the value buffer to fit, then stores the size; the byte after
  // the value becomes 0, so a text held in the buffer always ends within
  // it. A negative size counts as 0.
  void SetDataSize(std::int32_t Value);
  std::uint8_t DataDecimals() const { return FDataDecimals; }
  void SetDataDecimals(std::uint8_t Value) { FDataDecimals = Value; }
  // Zero-fills the whole value buffer.
  void ClearValue();

  // --- Source position -----------------------------------------------------
  std::int32_t Line() const { return FLine; }
  void SetLine(std::int32_t Value) { FLine = Value; }
  std::int32_t Column() const { return FColumn; }
  void SetColumn(std::int32_t Value) { FColumn = Value; }

  // --- Links ---------------------------------------------------------------
  TVersoExprToken* UpperExpToken() const { return FUpperExpToken; }
  void SetUpperExpToken(TVersoExprToken* Value) { FUpperExpToken = Value; }
  TVersoExprToken* LeftExpToken() const { return FLeftExpToken; }
  void SetLeftExpToken(TVersoExprToken* Value);
  TVersoExprToken* RightExpToken() const { return FRightExpToken; }
  void SetRightExpToken(TVersoExprToken* Value);
  TVersoExprToken* ParamExpToken() const { return FParamExpToken; }
  void SetParamExpToken(TVersoExprToken* Value);
  const std::vector<TVersoExprToken*>& ArgumentExpTokens() const { return FArgumentExpTokens; }
  std::int32_t ArgumentCount() const {
    return static_cast<std::int32_t>(FArgumentExpTokens.size());
  }
  // The argument at the index, nullptr at or beyond the count.
  TVersoExprToken* GetArgumentExpToken(std::int32_t Index) const;
  // Grows the list to Index + 1 entries (new ones empty) when needed.
  void SetArgumentExpToken(std::int32_t Index, TVersoExprToken* Value);
  void AddArgumentExpToken(TVersoExprToken* Value);
  // Empties the list; the arguments themselves stay in the tree.
  void ClearArgumentExpTokens() { FArgumentExpTokens.clear(); }

  // Positions in the packed form of the remote protocol; kept for the
  // storage core, unused here.
  std::int32_t FLeftPackOffset = 0;
  std::int32_t FRightPackOffset = 0;
  std::int32_t FExtraPackOffset = 0;
  std::int32_t FArgumentsPackOffset = 0;
  std::int32_t FPackPos = 0;
  std::int32_t FUnpackPos = 0;

  // --- Copies and comparison -----------------------------------------------
  // Copies every field but OptimizeNumber and the bitmap; the children,
  // parent and arguments are shared, not duplicated (CopyExpression makes a
  // deep copy). A node of another tree brings that tree along (see above).
  void Copy(const TVersoExprToken& ExpTokenToCopy);
  // Copies what Copy copies except the links.
  void CopyFields(const TVersoExprToken& ExpTokenToCopy);
  // Value buffer, null and invalid flags, type, subtype, size and decimals.
  void CopyValue(const TVersoExprToken& ExpTokenToCopy);
  // The other's type without a value (used to type a parameter).
  void CopyAttributes(const TVersoExprToken& ExpTokenToCopy);
  // Whether the node's value equals the value in the buffer.
  bool CompareValue(const std::uint8_t* Buffer, std::int32_t BufferDataSize) const;

  // --- Hand-over to custom functions ---------------------------------------
  std::uint8_t GetParamDataType() const;
  std::uint8_t GetParamSubType() const;
  std::int32_t GetParamDataSize() const;
  // Writes GetParamDataSize bytes. For a BLOB slot the copy is allocated
  // with new[] and belongs to the receiver (see FreeParamData).
  void GetParamData(std::uint8_t* Buffer) const;

  // --- Node tests ----------------------------------------------------------
  bool IsCaseFunctionToken() const;
  bool IsCaseFunctionOfField() const;
  bool IsTextSearchToken() const;

private:
  friend class TVersoExprTree;
  explicit TVersoExprToken(TVersoExprTree* ATree);
  void ResizeValueBuffer(std::int32_t Requested);
  // Brings the tree of a node about to be linked here into this tree.
  void AdoptTreeOf(TVersoExprToken* Value);

  TVersoExprTree* FTree;
  std::int32_t FValueBufferSize = 0;
  std::string FTokenLiteral;
  TVersoExprTokenType FTokenType = etNULL;
  TVersoExprOperator FTokenOperator = eoNOTDEFINED;
  TVersoOptimizeLevel FOptimizeLevel = olNone;
  std::int32_t FOptimizeNumber = -1;
  std::int32_t FOptimizeCount = 0;
  std::int64_t FOptimizeCost = 0;
  std::int32_t FLevel = 0;
  std::string FFieldName;
  std::uint16_t FFieldNumber = 0;
  std::string FSourceAlias;
  TVersoExprDataSource* FDataSource = nullptr;
  void* FSourceObject = nullptr;
  bool FIsParameter = false;
  std::vector<std::uint8_t> FValue;
  bool FIsNull = false;
  bool FInvalidValue = false;
  std::int32_t FPartialLength = 0;
  bool FCaseInsensitive = false;
  bool FDescending = false;
  std::uint8_t FDataType = vdtNone;
  std::uint8_t FSubType = vstNone;
  std::int32_t FDataSize = 0;
  std::uint8_t FDataDecimals = 0;
  std::int32_t FLine = 0;
  std::int32_t FColumn = 0;
  TVersoExprToken* FUpperExpToken = nullptr;
  TVersoExprToken* FLeftExpToken = nullptr;
  TVersoExprToken* FRightExpToken = nullptr;
  TVersoExprToken* FParamExpToken = nullptr;
  std::vector<TVersoExprToken*> FArgumentExpTokens;
  const TVersoFunctionDefinition* FFunctionDefinition = nullptr;
  std::unique_ptr<TVersoSparseBitmap> FBitmap;
};

// The arena of one expression tree: owns and frees its nodes together.
class TVersoExprTree {
public:
  TVersoExprTree() = default;
  ~TVersoExprTree();
  TVersoExprTree(const TVersoExprTree&) = delete;
  TVersoExprTree& operator=(const TVersoExprTree&) = delete;

  TVersoExprToken* NewToken();
  // The node handed out as the tree: freeing it frees the whole arena.
  TVersoExprToken* Root() const { return FRoot; }
  void SetRoot(TVersoExprToken* Value) { FRoot = Value; }
  std::size_t TokenCount() const { return FTokens.size(); }
  // Moves every node of Other into this tree; Other is left empty.
  void Adopt(TVersoExprTree& Other);

private:
  std::vector<std::unique_ptr<TVersoExprToken>> FTokens;
  TVersoExprToken* FRoot = nullptr;
};

// Frees the BLOB copy that GetParamData wrote into a hand-over slot.
void FreeParamData(std::uint8_t* Slot);
// Reads the length and the bytes of a BLOB hand-over slot.
std::int32_t ParamBlobLength(const std::uint8_t* Slot);
const std::uint8_t* ParamBlobData(const std::uint8_t* Slot);
