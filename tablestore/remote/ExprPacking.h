// Expression trees in the packed form that travels between a remote
// session and its server: a filter is parsed, verified and prepared on the
// client and reaches the server as this form; an expression field of a
// server's result set comes back the same way.
//
//   packed    0   4  node count n; node 0 is the root
//             4      n nodes, each node's children after it (breadth first)
//   node      type, operator, optimisation level, flags, data type,
//             subtype, decimals (1 each), field number (2), partial length,
//             line, column, optimisation number, count (4 each),
//             optimisation cost (8), level (4); left, right and parameter
//             node numbers (4 each, -1 for none); argument count (4) and
//             the arguments' node numbers; literal, field name and source
//             alias, each a 4-byte length and the characters; data size (4)
//             and that many value bytes
//   flags     1 parameter, 2 null, 4 invalid value, 8 case-insensitive,
//             16 descending, 32 linked to its parent
//
// Links to the engine's objects (data source, function definition, the
// parser's context) do not travel: the receiver finds them again as it
// evaluates.
//
// Unpacking trusts nothing: every length and count is checked against the
// bytes left before anything is allocated, every node number must name a
// later node that no other link names yet, every node must hang below the
// root, and the tree may be no deeper than the language allows; anything
// else raises the engine's damaged-reply error (15002).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TVersoExprToken;

std::vector<std::uint8_t> PackExpression(const TVersoExprToken* Token);
// A tree of its own (freed with FreeExpression).
TVersoExprToken* UnpackExpression(const std::uint8_t* Buffer, std::size_t Size);

// Servers of 4.05 and older number the token kinds differently: these
// renumber a whole tree before packing for such a server, and after
// unpacking from one.
void EncodeTokenTypes(TVersoExprToken* Token);
void DecodeTokenTypes(TVersoExprToken* Token);
