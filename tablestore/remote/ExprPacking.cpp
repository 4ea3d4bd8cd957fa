// Packing and unpacking of expression trees (layout in ExprPacking.h).
#include "tablestore/remote/ExprPacking.h"

#include <cstring>
#include <string>

#include "platform/rtl/ScopeGuard.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/core/EngineErrors.h"
#include "tablestore/expr/EngineManagerBase.h"
#include "tablestore/expr/ExprToken.h"
#include "tablestore/expr/ExprTree.h"

namespace {

// The bytes of a node without its arguments, texts and value.
constexpr std::size_t FixedNodeSize = 7 + 2 + 4 * 5 + 8 + 4 + 4 * 3 + 4 + 4 * 3 + 4;
// More nodes than this are not packed: no expression of the language
// comes near it, and it bounds what a receiver has to build.
constexpr std::size_t MaxPackedNodes = 1 << 16;
// Written in place of a missing child. It cannot be mistaken for a node, because nodes are
// numbered from 0.
constexpr std::int32_t NoNode = -1;

// These bits are part of the packed form, set by FlagsOf and read back by ReadNode, so their
// values must stay the same on both sides. ReadNode ignores the two unused bits.
enum : std::uint8_t {
  FlagParameter = 1,
  FlagNull = 2,
  FlagInvalid = 4,
  FlagCaseInsensitive = 8,
  FlagDescending = 16,
  FlagLinkedToParent = 32,
};

// Raised for malformed input of every kind. It does not return, so code after a failed check may
// rely on the value being good.
[[noreturn]] void RaiseDamaged() { GetEngineManager().RaiseError(VERSO_UNCOMPRESS); }

// --- Packing ----------------------------------------------------------------------------------

// A node and the numbers of its children, which come after it.
struct TOrderedNode {
  explicit TOrderedNode(const TVersoExprToken* AToken) : Token(AToken) {}
  // Borrowed from the tree being packed, which must stay alive and unchanged until the nodes are
  // written.
  const TVersoExprToken* Token;
  std::int32_t Left = NoNode;
  std::int32_t Right = NoNode;
  std::int32_t Param = NoNode;
  std::vector<std::int32_t> Arguments;
};

// The vector is both the queue and the result, and a node's index is its number. Children are
// appended behind the node being handled, so a child's number is higher than its parent's, which
// TLinkChecker demands later. A root with children A and B, where A has a child C, gives root 0, A
// 1, B 2, C 3. A token reached by two links would be listed twice.
std::vector<TOrderedNode> BreadthFirst(const TVersoExprToken* Root) {
  std::vector<TOrderedNode> nodes;
  nodes.emplace_back(Root);
  for (std::size_t at = 0; at < nodes.size(); ++at) {
    // Checked once per node, so the list may overshoot by one node's children before this raises.
    // The last pass adds nothing, so a returned list is within the limit. It also ends the loop if
    // the links form a cycle.
    if (nodes.size() > MaxPackedNodes) GetEngineManager().RaiseError(VERSO_INTERNALLIMIT);
    const TVersoExprToken* token = nodes[at].Token;
    auto number = [&](const TVersoExprToken* Child) {
      if (!Child) return NoNode;
      nodes.emplace_back(Child);
      return static_cast<std::int32_t>(nodes.size() - 1);
    };
    // Kept in locals because number() appends to nodes and may move its storage; a reference to
    // nodes[at] held across these calls would dangle.
    const std::int32_t left = number(token->LeftExpToken());
    const std::int32_t right = number(token->RightExpToken());
    const std::int32_t param = number(token->ParamExpToken());
    std::vector<std::int32_t> arguments;
    // A null argument is recorded as NoNode instead of being dropped, so the others keep their
    // positions.
    for (const TVersoExprToken* argument : token->ArgumentExpTokens())
      arguments.push_back(number(argument));
    nodes[at].Left = left;
    nodes[at].Right = right;
    nodes[at].Param = param;
    nodes[at].Arguments = std::move(arguments);
  }
  return nodes;
}

class TPackWriter {
public:
  void Byte(std::uint8_t Value) { FBytes.push_back(Value); }
  void Word(std::uint16_t Value) { PutUIntLE(Grow(2), Value, 2); }
  void Int32(std::int32_t Value) { PutInt32LE(Grow(4), Value); }
  void Int64(std::int64_t Value) { PutInt64LE(Grow(8), Value); }
  void Text(const std::string& Value) { Raw(Value.data(), Value.size()); }
  // A size of four bytes, then the data: "abc" takes seven bytes and an empty value four.
  // TPackReader::Length reads the size back.
  void Raw(const void* Data, std::size_t Size) {
    Int32(static_cast<std::int32_t>(Size));
    if (Size > 0) std::memcpy(Grow(Size), Data, Size);
  }
  std::vector<std::uint8_t> Take() { return std::move(FBytes); }

private:
  // Returns the start of the newly added bytes. The pointer holds only until the next call, which
  // may move the buffer, so callers fill the space at once.
  std::uint8_t* Grow(std::size_t Size) {
    FBytes.resize(FBytes.size() + Size);
    return FBytes.data() + FBytes.size() - Size;
  }
  std::vector<std::uint8_t> FBytes;
};

// The parent link is packed only as present or absent; which node it is follows from the child
// links. On the root the flag has no effect, since LinkNodes sets parents for children only.
std::uint8_t FlagsOf(const TVersoExprToken& T) {
  return static_cast<std::uint8_t>((T.IsParameter() ? FlagParameter : 0) |
                                   (T.IsNull() ? FlagNull : 0) |
                                   (T.InvalidValue() ? FlagInvalid : 0) |
                                   (T.CaseInsensitive() ? FlagCaseInsensitive : 0) |
                                   (T.Descending() ? FlagDescending : 0) |
                                   (T.UpperExpToken() ? FlagLinkedToParent : 0));
}

// ReadNode takes the fields in exactly this order. Without arguments, texts and value a node comes
// to 73 bytes, the sum in FixedNodeSize, so a new field means changing all three places.
void WriteNode(TPackWriter& W, const TOrderedNode& Node) {
  const TVersoExprToken& t = *Node.Token;
  for (std::uint8_t byte : {static_cast<std::uint8_t>(t.TokenType()),
                            static_cast<std::uint8_t>(t.TokenOperator()),
                            static_cast<std::uint8_t>(t.OptimizeLevel()), FlagsOf(t), t.DataType(),
                            t.SubType(), t.DataDecimals()})
    W.Byte(byte);
  W.Word(t.FieldNumber());
  for (std::int32_t value : {t.PartialLength(), t.Line(), t.Column(), t.OptimizeNumber(),
                             t.OptimizeCount()})
    W.Int32(value);
  W.Int64(t.OptimizeCost());
  W.Int32(t.Level());
  for (std::int32_t link : {Node.Left, Node.Right, Node.Param}) W.Int32(link);
  W.Int32(static_cast<std::int32_t>(Node.Arguments.size()));
  for (std::int32_t argument : Node.Arguments) W.Int32(argument);
  W.Text(t.TokenLiteral());
  W.Text(t.FieldName());
  W.Text(t.SourceAlias());
  // The value is copied as it lies in the token, with no conversion, after its size.
  W.Raw(t.Value(), static_cast<std::size_t>(t.DataSize()));
}

// --- Unpacking ------------------------------------------------------------------------------------

class TPackReader {
public:
  // The buffer is not copied. It must outlive the reader and the pointers that Take returns.
  TPackReader(const std::uint8_t* Buffer, std::size_t Size) : FBuffer(Buffer), FSize(Size) {}
  std::size_t Left() const { return FSize - FPos; }
  const std::uint8_t* Take(std::size_t Size) {
    // All reads pass through here. Comparing with the bytes left, instead of adding Size to FPos,
    // avoids an overflow and keeps FPos from passing FSize, so Left cannot wrap.
    if (Size > Left()) RaiseDamaged();
    const std::uint8_t* at = FBuffer + FPos;
    FPos += Size;
    return at;
  }
  std::uint8_t Byte() { return *Take(1); }
  std::uint16_t Word() { return GetWordLE(Take(2)); }
  std::int32_t Int32() { return GetInt32LE(Take(4)); }
  std::int64_t Int64() { return GetInt64LE(Take(8)); }
  // A length that must fit in the bytes left and below Limit.
  std::size_t Length(std::int64_t Limit) {
    const std::int32_t size = Int32();
    // The sign is tested first, because a negative size would turn into a huge one in the cast. A
    // size equal to Limit passes. Checking against the bytes left means a damaged size is refused
    // before memory is set aside for it.
    if (size < 0 || size > Limit || static_cast<std::size_t>(size) > Left()) RaiseDamaged();
    return static_cast<std::size_t>(size);
  }
  std::string Text() {
    const std::size_t size = Length(MaxExprValueSize);
    return std::string(reinterpret_cast<const char*>(Take(size)), size);
  }

private:
  const std::uint8_t* FBuffer;
  std::size_t FSize;
  std::size_t FPos = 0;
};

// Links may only point forward, each node may be named once, and the root
// never: together that makes a tree in which every node hangs below the
// root, so nothing that walks it can loop or see a node twice.
class TLinkChecker {
public:
  explicit TLinkChecker(std::size_t Count) : FNamed(Count, false) {}
  void Name(std::int32_t Owner, std::int32_t Child) {
    if (Child == NoNode) return;
    // Owner is at least 0, so negative numbers other than NoNode fail the first test before FNamed
    // is indexed. Among three nodes, node 1 may name 2, but node 2 may name neither 1 nor itself.
    if (Child <= Owner || static_cast<std::size_t>(Child) >= FNamed.size() || FNamed[Child])
      RaiseDamaged();
    FNamed[static_cast<std::size_t>(Child)] = true;
  }
  void CheckAllNamed() const {
    // Starts at 1 because node 0 is the root, which no node may name.
    for (std::size_t at = 1; at < FNamed.size(); ++at)
      if (!FNamed[at]) RaiseDamaged();
  }

private:
  std::vector<bool> FNamed;
};

// Links stay numbers while nodes are read, because they point to nodes that come later and do not
// exist yet. LinkNodes turns them into pointers.
struct TNodeLinks {
  std::int32_t Left = NoNode;
  std::int32_t Right = NoNode;
  std::int32_t Param = NoNode;
  std::vector<std::int32_t> Arguments;
  bool LinkedToParent = false;
};

void CheckKinds(std::uint8_t Type, std::uint8_t Operator, std::uint8_t Level) {
  // Tested before the bytes are cast to their enums. A kind added behind one of these last values
  // would be refused until the bound here is raised.
  if (Type > etFUNC || Operator > eoLIST || Level > olFull) RaiseDamaged();
}

TNodeLinks ReadNode(TPackReader& R, TVersoExprToken& T, std::int32_t Number,
                    TLinkChecker& Links) {
  const std::uint8_t type = R.Byte();
  const std::uint8_t op = R.Byte();
  const std::uint8_t level = R.Byte();
  CheckKinds(type, op, level);
  T.SetTokenType(static_cast<TVersoExprTokenType>(type));
  T.SetTokenOperator(static_cast<TVersoExprOperator>(op));
  T.SetOptimizeLevel(static_cast<TVersoOptimizeLevel>(level));
  const std::uint8_t flags = R.Byte();
  T.SetIsParameter((flags & FlagParameter) != 0);
  T.SetIsNull((flags & FlagNull) != 0);
  T.SetInvalidValue((flags & FlagInvalid) != 0);
  T.SetCaseInsensitive((flags & FlagCaseInsensitive) != 0);
  T.SetDescending((flags & FlagDescending) != 0);
  T.SetDataType(R.Byte());
  T.SetSubType(R.Byte());
  T.SetDataDecimals(R.Byte());
  T.SetFieldNumber(R.Word());
  T.SetPartialLength(R.Int32());
  T.SetLine(R.Int32());
  T.SetColumn(R.Int32());
  T.SetOptimizeNumber(R.Int32());
  T.SetOptimizeCount(R.Int32());
  T.SetOptimizeCost(R.Int64());
  T.SetLevel(R.Int32());
  TNodeLinks links;
  links.LinkedToParent = (flags & FlagLinkedToParent) != 0;
  for (std::int32_t* link : {&links.Left, &links.Right, &links.Param}) {
    *link = R.Int32();
    // Checked as soon as it is read, which lets LinkNodes index with the number without testing it
    // again.
    Links.Name(Number, *link);
  }
  // This counts arguments, not bytes, and each takes four bytes, hence the quarter. Left is
  // evaluated before the count itself is read, so 12 bytes left give a cap of 3; if the data ends
  // before the last argument, Take raises.
  const std::size_t count = R.Length(static_cast<std::int64_t>(R.Left() / 4));
  for (std::size_t i = 0; i < count; ++i) {
    links.Arguments.push_back(R.Int32());
    Links.Name(Number, links.Arguments.back());
  }
  T.SetTokenLiteral(R.Text());
  T.SetFieldName(R.Text());
  T.SetSourceAlias(R.Text());
  const std::size_t size = R.Length(MaxExprValueSize);
  const std::uint8_t* value = R.Take(size);
  // The size is set before Value is called, so the token already knows how many bytes it is to
  // hold when they are copied in.
  T.SetDataSize(static_cast<std::int32_t>(size));
  if (size > 0) std::memcpy(T.Value(), value, size);
  return links;
}

// Tokens and Links run in parallel by node number. TLinkChecker must have accepted the links
// first, since the numbers are used here as indexes without a range check.
void LinkNodes(const std::vector<TVersoExprToken*>& Tokens, const std::vector<TNodeLinks>& Links) {
  auto at = [&](std::int32_t Number) { return Number == NoNode ? nullptr : Tokens[Number]; };
  for (std::size_t n = 0; n < Tokens.size(); ++n) {
    TVersoExprToken& token = *Tokens[n];
    token.SetLeftExpToken(at(Links[n].Left));
    token.SetRightExpToken(at(Links[n].Right));
    token.SetParamExpToken(at(Links[n].Param));
    for (std::int32_t argument : Links[n].Arguments) token.AddArgumentExpToken(at(argument));
    std::vector<std::int32_t> children = Links[n].Arguments;
    children.insert(children.end(), {Links[n].Left, Links[n].Right, Links[n].Param});
    // The parent is set only where the packed node had one. The list may contain NoNode, both for
    // absent children and for null arguments, so each entry is tested.
    for (std::int32_t child : children)
      if (child != NoNode && Links[static_cast<std::size_t>(child)].LinkedToParent)
        Tokens[static_cast<std::size_t>(child)]->SetUpperExpToken(&token);
  }
}

// Every node of the tree below Token, each once.
template <typename TVisit>
void VisitAll(TVersoExprToken* Token, const TVisit& Visit) {
  // An explicit stack instead of recursion, so a deep tree does not use up the call stack. The
  // links must form a tree: a shared node would be visited twice and a cycle would never end.
  std::vector<TVersoExprToken*> pending;
  if (Token) pending.push_back(Token);
  while (!pending.empty()) {
    TVersoExprToken* node = pending.back();
    pending.pop_back();
    Visit(*node);
    for (TVersoExprToken* child : {node->LeftExpToken(), node->RightExpToken(), node->ParamExpToken()})
      if (child) pending.push_back(child);
    for (TVersoExprToken* argument : node->ArgumentExpTokens())
      if (argument) pending.push_back(argument);
  }
}

// Kinds as older servers number them, by today's number.
constexpr std::uint8_t OldTokenTypes[] = {0, 1, 2, 3, 12, 4, 5, 6, 10};

}  // namespace

TVersoExprToken* UnpackExpression(const std::uint8_t* Buffer, std::size_t Size) {
  TPackReader reader(Buffer, Size);
  const std::int32_t count = reader.Int32();
  if (count == 0) return nullptr;
  // Each node needs at least 73 bytes, so 146 bytes left allow at most two. A damaged count is
  // thus refused before tokens are created for it.
  if (count < 0 || static_cast<std::size_t>(count) > MaxPackedNodes ||
      static_cast<std::size_t>(count) > reader.Left() / FixedNodeSize)
    RaiseDamaged();
  TVersoExprToken* root = TVersoExprToken::Create();
  // Set up right after the root exists, so a raise in any later step frees it. Until LinkNodes
  // runs, the other tokens are tied to the root only through Create(root).
  const TScopeFail freeTree([&root] { FreeExpression(root); }, "UnpackExpression");
  std::vector<TVersoExprToken*> tokens;
  std::vector<TNodeLinks> links;
  TLinkChecker checker(static_cast<std::size_t>(count));
  for (std::int32_t n = 0; n < count; ++n) {
    tokens.push_back(n == 0 ? root : TVersoExprToken::Create(root));
    links.push_back(ReadNode(reader, *tokens.back(), n, checker));
  }
  if (reader.Left() != 0) RaiseDamaged();
  // Has to precede LinkNodes and the depth check, which both rely on the links forming a single
  // tree under the root.
  checker.CheckAllNamed();
  LinkNodes(tokens, links);
  // The node limit does not bound the depth: a chain of 65,536 nodes would pass all the earlier
  // checks.
  if (ExpressionDepth(root, MaxExprDepth) > MaxExprDepth) RaiseDamaged();
  return root;
}

// Changes the tree in place: 4 becomes 12, 5 becomes 4 and 8 becomes 10. The present kind indexes
// the table, so it must be 0 to 8, and a tree must not be encoded twice: 5 would become 4 and then
// 12. DecodeTokenTypes restores today's numbers.
void EncodeTokenTypes(TVersoExprToken* Token) {
  VisitAll(Token, [](TVersoExprToken& T) {
    T.SetTokenType(static_cast<TVersoExprTokenType>(OldTokenTypes[T.TokenType()]));
  });
}

// The reverse search of the same table: 12 is found at index 4 and becomes 4. A number that is not
// in the table, such as 7, stays as it is.
void DecodeTokenTypes(TVersoExprToken* Token) {
  VisitAll(Token, [](TVersoExprToken& T) {
    for (std::uint8_t type = 0; type < std::size(OldTokenTypes); ++type)
      if (OldTokenTypes[type] == T.TokenType()) {
        T.SetTokenType(static_cast<TVersoExprTokenType>(type));
        // Needed because the loop compares with the token's current type. Without it an old 4
        // would become 5, then match again and become 6, then 7.
        return;
      }
  });
}

// Writes the node count and then the nodes in BreadthFirst order; their numbers are not stored, as
// the position gives them. A null tree becomes a count of 0, which UnpackExpression turns back
// into null. A single node with empty texts and no value takes 4 + 73 = 77 bytes.
std::vector<std::uint8_t> PackExpression(const TVersoExprToken* Token) {
  TPackWriter writer;
  if (!Token) {
    writer.Int32(0);
    return writer.Take();
  }
  const std::vector<TOrderedNode> nodes = BreadthFirst(Token);
  writer.Int32(static_cast<std::int32_t>(nodes.size()));
  for (const TOrderedNode& node : nodes) WriteNode(writer, node);
  return writer.Take();
}
