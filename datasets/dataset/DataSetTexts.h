// Messages of the engine's datasets, raised as EDatabaseError. Misuse of a
// field or of the editing cycle uses the dataset framework's German texts
// (platform/db/DBConsts.h); these are the engine datasets' own.
#pragma once

namespace datasettext {

inline constexpr const char* SCreateHandleError = "Error creating table handle";
inline constexpr const char* SCachedUpdatesUnavailable =
    "Cached updates are not available for this dataset";
inline constexpr const char* SInvalidBlobPosition = "Invalid BLOB stream position";
inline constexpr const char* SMissingTableName = "Missing table name";
inline constexpr const char* SOnlyOnePrimaryIndex = "Only one primary index allowed per table";
inline constexpr const char* SNoLocateFields = "No fields specified for locate";
inline constexpr const char* STooManyLocateFields = "Too many fields for locate";
inline constexpr const char* SLocateBlobField = "Blob field '%s' not allowed in locate or lookup";
inline constexpr const char* SNoIndexFields = "No fields defined for the current index";
inline constexpr const char* SIndexFieldOutOfRange = "Field index out of range";
inline constexpr const char* SNotIndexField = "Field '%s' is not in the current index";
inline constexpr const char* SNoIndexFieldAccess = "Cannot access index field '%s'";
inline constexpr const char* SCircularDataLink = "Circular data links are not allowed";
inline constexpr const char* SIncompatibleTables = "Source and destination tables are incompatible";
inline constexpr const char* SNotKeyEditing = "Dataset is not in edit or insert mode";

}  // namespace datasettext
