// A filter condition over the record bytes (see RecordPredicate.h).
#include "tablestore/cursor/RecordPredicate.h"

#include "tablestore/base/EngineDataTypes.h"
#include "tablestore/base/ValueBytes.h"
#include "tablestore/expr/EngineDefinitions.h"
#include "tablestore/expr/ExprDataTypes.h"
#include "tablestore/expr/ExprEvaluator.h"
#include "tablestore/expr/ExprToken.h"
#include "tablestore/expr/ExprValues.h"

namespace {

// Deeper trees keep the tree walk and its nesting check.
constexpr int MaxCompiledDepth = 64;

// Relies on the comparison operators standing together in the enumeration from eoEQ to eoLE;
// another kind of operator placed between them would be compiled as a comparison.
bool IsOrderingOperator(TVersoExprOperator Operator) {
  return Operator >= eoEQ && Operator <= eoLE;
}

// The field the comparison reads, when the token is one as the filter's
// verification typed it.
const TVersoFieldDefinition* ComparedRecordField(const TVersoExprToken& Field,
                                                 const TVersoRecordPredicate::TFieldLookup& FieldOf) {
  if (Field.TokenType() != etFIELD) return nullptr;
  const TVersoFieldDefinition* field = FieldOf(Field.FieldNumber());
  // The types must agree because the compiled node reads raw record bytes by the definition's type
  // and offset, with no conversion in between.
  if (!field || field->DataType != Field.DataType()) return nullptr;
  return field;
}

}  // namespace

// Flattens the tree into FNodes, children before their parent, so the root is the last node. "(a =
// 1 AND b = 2) OR c = 3" becomes a = 1 at 0, b = 2 at 1, And(0, 1) at 2, c = 3 at 3 and Or(2, 3)
// at 4. One part that cannot be compiled discards the whole predicate. Constants are copied into
// the nodes, so a constant changed on the tree later needs a new Compile.
std::optional<TVersoRecordPredicate> TVersoRecordPredicate::Compile(const TVersoExprToken& Root,
                                                                    const TFieldLookup& FieldOf) {
  TVersoRecordPredicate predicate;
  predicate.FRoot = predicate.AddNode(Root, FieldOf, 0);
  if (predicate.FRoot < 0) return std::nullopt;
  return predicate;
}

// The kinds compiled: AND and OR of "field op constant" where both sides
// are integers, or a truth value meets a truth value or an integer under
// (in)equality. Everything else returns -1.
std::int32_t TVersoRecordPredicate::AddNode(const TVersoExprToken& Token,
                                            const TFieldLookup& FieldOf, int Depth) {
  // The root has depth 0. The limit also bounds the recursion of Holds, which descends the same
  // shape.
  if (Depth > MaxCompiledDepth) return -1;
  const TVersoExprTokenType type = Token.TokenType();
  const TVersoExprOperator op = Token.TokenOperator();
  const TVersoExprToken* left = Token.LeftExpToken();
  const TVersoExprToken* right = Token.RightExpToken();
  if (!left || !right || (type != etBINARY && type != etCOMPARE)) return -1;
  if (type == etBINARY && (op == eoAND || op == eoOR)) {
    const std::int32_t leftNode = AddNode(*left, FieldOf, Depth + 1);
    const std::int32_t rightNode = leftNode < 0 ? -1 : AddNode(*right, FieldOf, Depth + 1);
    if (rightNode < 0) return -1;
    // Children are linked by index, not by pointer, because a later push_back may move the nodes.
    FNodes.push_back({op == eoAND ? TNodeKind::And : TNodeKind::Or});
    FNodes.back().Left = leftNode;
    FNodes.back().Right = rightNode;
    return static_cast<std::int32_t>(FNodes.size()) - 1;
  }
  // The constant has to stand on the right: "5 < field" is left to the tree walk. So is a null
  // constant, since ComparisonHolds takes for granted that the constant has a value.
  if (!IsOrderingOperator(op) || right->TokenType() != etCONST || right->IsNull()) return -1;
  const TVersoFieldDefinition* field = ComparedRecordField(*left, FieldOf);
  if (!field) return -1;
  const std::uint8_t fieldType = field->DataType;
  const std::uint8_t constantType = right->DataType();
  TNode node{TNodeKind::IntegerCompare, static_cast<std::uint8_t>(op), fieldType,
             static_cast<std::int32_t>(field->Offset)};
  const bool equality = op == eoEQ || op == eoNE;
  const bool fieldTruth = fieldType == vdtBoolean || IsIntegerType(fieldType);
  const bool constantTruth = constantType == vdtBoolean || IsIntegerType(constantType);
  if (IsIntegerType(fieldType) && IsIntegerType(constantType)) {
    // Both sides are widened to 64 bits, so an integer field can meet a constant of another
    // integer width.
    node.Constant = IntegerValueOfType(constantType, right->Value());
  } else if (equality && fieldTruth && constantTruth) {
    node.Kind = TNodeKind::TruthEquality;
    // The constant shrinks to 0 or 1 here, so a Boolean field compared with the integer 7 is
    // compared with true. Ordering operators on truth values do not get this far.
    node.Constant = constantType == vdtBoolean ? GetWordLE(right->Value()) != 0
                                               : IntegerValueOfType(constantType, right->Value()) != 0;
  } else {
    return -1;
  }
  FNodes.push_back(node);
  return static_cast<std::int32_t>(FNodes.size()) - 1;
}

bool TVersoRecordPredicate::Holds(const std::uint8_t* Record, std::int32_t Node) const {
  const TNode& node = FNodes[static_cast<std::size_t>(Node)];
  switch (node.Kind) {
    case TNodeKind::And:
      // The right side is read only when the left one does not settle the answer.
      return Holds(Record, node.Left) && Holds(Record, node.Right);
    case TNodeKind::Or:
      return Holds(Record, node.Left) || Holds(Record, node.Right);
    default:
      return ComparisonHolds(node, Record);
  }
}

// A null field meets a value: only "not equal" holds.
bool TVersoRecordPredicate::ComparisonHolds(const TNode& Node, const std::uint8_t* Record) const {
  const auto op = static_cast<TVersoExprOperator>(Node.Operator);
  if (Record[Node.Offset] == 0) return op == eoNE;
  const std::uint8_t* value = Record + Node.Offset + 1;
  if (Node.Kind == TNodeKind::IntegerCompare) {
    const std::int64_t field = IntegerValueOfType(Node.FieldType, value);
    // The two comparisons give -1, 0 or 1 (3 against 5 gives 0 - 1 = -1); subtracting the values
    // themselves could overflow.
    return ComparisonResult(op, (field > Node.Constant) - (field < Node.Constant));
  }
  const bool truth = Node.FieldType == vdtBoolean ? GetWordLE(value) != 0
                                                  : IntegerValueOfType(Node.FieldType, value) != 0;
  // The inner comparison says whether both truths agree, the outer one flips that for eoNE. An
  // integer field holding 7 against true agrees, so eoEQ passes and eoNE does not.
  return (truth == (Node.Constant != 0)) == (op == eoEQ);
}
