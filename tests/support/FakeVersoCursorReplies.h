// What the fake server's cursor handlers share: putting a server cursor
// at the position a request carries, and the cursor information and
// record items of a reply.
#pragma once

#include <cstddef>

#include "tests/support/FakeVersoServer.h"

#include <vector>

class TVersoCursor;
struct TVersoFieldDefinition;

namespace fakeserver {

// The client's position carried by a request (bookmark, BOF, EOF at At).
void Reposition(TVersoCursor& C, const TRequest& R, std::size_t At);
void CursorInfo(TVersoCursor& C, TReply& A);
// A cursor as a result set: its identity, its fields (an expression field
// followed by its packed tree), its position; trees in the numbering of
// the server's Version.
void ResultSetInfo(TVersoCursor& C, std::int32_t ID, TReply& A, std::int64_t Version);
// The table's locale and its fields as the data file lists them.
void TableFields(TVersoCursor& C, TReply& A);
// The record item at At, which must have the cursor's record size.
TBytes RecordAt(const TVersoCursor& C, const TRequest& R, std::size_t At);
// A field or index definition item, which must be whole.
const TBytes& DefinitionAt(const TRequest& R, std::size_t At);
// A count word at At, then that many field definitions; At moves past them.
std::vector<TVersoFieldDefinition> FieldsAt(const TRequest& R, std::size_t& At);

}  // namespace fakeserver
