// A filter condition compiled to read its fields straight from the record
// bytes, for the scans that test every record of a table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class TVersoExprToken;
struct TVersoFieldDefinition;

class TVersoRecordPredicate {
public:
  using TFieldLookup = std::function<const TVersoFieldDefinition*(std::uint16_t FieldNumber)>;

  // Empty when some part of the tree is of a kind it does not compile: the
  // tree walk then decides every record.
  static std::optional<TVersoRecordPredicate> Compile(const TVersoExprToken& Root,
                                                      const TFieldLookup& FieldOf);

  // Whether the record passes, as the tree walk decides it.
  bool Holds(const std::uint8_t* Record) const { return Holds(Record, FRoot); }

private:
  enum class TNodeKind : std::uint8_t { IntegerCompare, TruthEquality, And, Or };
  struct TNode {
    TNodeKind Kind;
    std::uint8_t Operator = 0;  // a TVersoExprOperator of the comparison
    std::uint8_t FieldType = 0;
    std::int32_t Offset = 0;    // the field's null flag; its value follows
    std::int64_t Constant = 0;
    std::int32_t Left = -1, Right = -1;
  };

  bool Holds(const std::uint8_t* Record, std::int32_t Node) const;
  bool ComparisonHolds(const TNode& Node, const std::uint8_t* Record) const;
  std::int32_t AddNode(const TVersoExprToken& Token, const TFieldLookup& FieldOf, int Depth);

  std::vector<TNode> FNodes;
  std::int32_t FRoot = -1;
};
