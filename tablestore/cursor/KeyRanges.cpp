// Key layout and the index segments a comparison selects (see KeyRanges.h).
#include "tablestore/cursor/KeyRanges.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "tablestore/format/FileFormats.h"

namespace {

// Translates index definitions and comparisons into byte positions and entry ranges. KeyLayout
// works out where each key field lies and which way it sorts; FillKeyBytes uses that layout to
// complete a partial key to its lowest or highest form, while ComparisonSegments takes one part of
// it and appends the bounded stretches a comparison selects. All of them rely on the marker byte
// in front of each value, 0 for null and 1 for present, which places nulls before values in an
// ascending index and after them in a descending one.
TVersoIndexBound Bound(TVersoBoundKind Kind, const std::vector<std::uint8_t>& Key,
                       std::int32_t Length) {
  return TVersoIndexBound{Kind, Key, Length};
}

}  // namespace

std::vector<TVersoKeyPart> KeyLayout(const TVersoIndexDefinition& Definition,
                                     const std::vector<TVersoFieldDefinition>& Fields) {
  std::vector<TVersoKeyPart> layout;
  const std::int32_t count = std::min<std::int32_t>(Definition.KeyFieldCount, VersoMaxKeyFields);
  bool anyFlagged = false;
  // One flagged field makes the per-field flags count for the whole index; KeyDescending applies
  // only when none is set. With flags {false, true}, the first field is ascending even if
  // KeyDescending is true.
  for (std::int32_t i = 0; i < count; ++i) anyFlagged |= Definition.KeyDescendingFields[i];
  std::int32_t offset = 0;
  for (std::int32_t i = 0; i < count && Definition.KeyFields[i] != 0; ++i) {
    TVersoKeyPart part;
    part.FieldNum = Definition.KeyFields[i];
    part.Offset = offset;
    part.Size = KeyPartSize(part.FieldNum, Fields, part.Text) + 1;
    part.Descending = anyFlagged ? Definition.KeyDescendingFields[i] : Definition.KeyDescending;
    layout.push_back(part);
    offset += part.Size;
  }
  return layout;
}

void FillKeyBytes(const std::vector<TVersoKeyPart>& Layout, std::uint8_t* Key,
                  std::int32_t KeySize, std::int32_t Length, bool High, std::uint8_t HighestText) {
  std::int32_t end = 0;
  for (const TVersoKeyPart& part : Layout) {
    // High means the end of the index order, not the largest bytes: for a descending part the high
    // end is marker 0 and zero bytes. Bytes before Length belong to the caller's prefix and stay
    // as they are.
    const bool up = High != part.Descending;
    for (std::int32_t at = std::max(Length, part.Offset); at < part.Offset + part.Size; ++at) {
      if (at == part.Offset)
        Key[at] = up ? 1 : 0;
      else
        Key[at] = !up ? 0 : part.Text ? HighestText : 255;
    }
    end = part.Offset + part.Size;
  }
  // Bytes behind the last field, such as a record ID, follow no field's direction, so they take
  // 255 or 0 from High alone.
  for (std::int32_t at = std::max(Length, end); at < KeySize; ++at) Key[at] = High ? 255 : 0;
}

void ComparisonSegments(TVersoExprOperator Operator, const TVersoKeyPart& Part,
                        std::int32_t Position, std::int32_t KeySize,
                        const std::vector<std::uint8_t>& Value, std::int32_t ValueLength,
                        bool NullConstant, std::vector<TVersoIndexSegment>& Segments) {
  using K = TVersoBoundKind;
  std::vector<std::uint8_t> nullKey(static_cast<std::size_t>(KeySize), 0);
  const TVersoIndexBound open;
  const TVersoIndexBound value = Bound(K::Inclusive, Value, ValueLength);
  const TVersoIndexBound afterValue = Bound(K::Exclusive, Value, ValueLength);
  // Only the marker byte is compared, so this one-byte prefix matches every entry whose first
  // field is null, whatever follows it.
  const TVersoIndexBound nulls = Bound(K::Inclusive, nullKey, 1);
  const TVersoIndexBound pastNulls = Bound(K::Exclusive, nullKey, 1);
  auto add = [&](const TVersoIndexBound& Low, const TVersoIndexBound& High) {
    Segments.push_back(TVersoIndexSegment{Position, Low, High});
  };
  const TVersoIndexBound& subject = NullConstant ? nulls : value;
  const TVersoIndexBound& pastSubject = NullConstant ? pastNulls : afterValue;
  if (Operator == eoNE) {
    // Two stretches leave out just the subject. For "field <> 5" over null, 3, 5, 5, 8 the first
    // yields null and 3, the second 8; the open ends let nulls count as different from a value.
    add(open, pastSubject);
    add(pastSubject, open);
    return;
  }
  if (Operator == eoEQ || (NullConstant && (Operator == eoGE || Operator == eoLE))) {
    add(subject, subject);
    return;
  }
  if (NullConstant) return;  // no value is above or below a null
  // Values above the constant lie after it in an ascending index, before it
  // in a descending one; nulls of a non-text field are no value at all.
  const bool above = Operator == eoGT || Operator == eoGE;
  const bool inclusive = Operator == eoGE || Operator == eoLE;
  // An exclusive bound is strict on either side.
  const TVersoIndexBound& edge = inclusive ? value : afterValue;
  // Without this bound "field < 5" on a number would also pick up the nulls stored next to the
  // lowest values. Null texts stay in, since they order as the empty text.
  const TVersoIndexBound& valuesEnd = Part.Text ? open : pastNulls;
  if (!Part.Descending) {
    if (above)
      add(edge, open);
    else
      add(valuesEnd, edge);
  } else if (above) {
    add(open, edge);
  } else {
    // In descending order the nulls come last, so valuesEnd closes the stretch here: over 8, 5, 3,
    // null, "field < 5" runs from after 5 to before the nulls and selects 3.
    add(edge, valuesEnd);
  }
}
