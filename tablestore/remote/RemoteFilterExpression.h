// A remote cursor's filter text made ready for the server: parsed,
// verified against the table's fields and prepared as a local cursor
// prepares it, then packed (ExprPacking.h). Mistakes in the text are
// found here, before anything travels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tablestore/format/FileFormats.h"

struct TVersoRemoteFilterTable {
  std::string DatabaseName;
  std::string TableName;
  std::uint32_t LocaleID = 0;
  // The table's own fields, as its data file lists them.
  std::vector<TVersoFieldDefinition> Fields;
};

// ForOlderServer numbers the token kinds for servers of 4.05 and older.
std::vector<std::uint8_t> PackFilterExpression(const std::string& Text,
                                               const TVersoRemoteFilterTable& Table,
                                               bool ForOlderServer);
