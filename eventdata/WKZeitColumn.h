// Reading a time column of a competition table. Null stands for no time,
// so that an empty column is never taken for the zero time.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/WKZeit.h"
#include "platform/db/DataSet.h"
#include "platform/db/Fields.h"

inline std::int32_t WKZeitColumn(const TDataSet& ADB, const std::string& AName) {
  const TField* field = ADB.FieldByName(AName);
  return field->IsNull() ? WKZeitNull : field->AsInteger();
}

// True for a real time; WKZeitNull and the chip's error codes above it are none.
inline bool WKHasZeit(std::int32_t AWert) { return AWert < WKZeitNull; }
