// Messages of the engine's components, raised as EDatabaseError. The
// engine, session and database components speak English; the definition
// collections share the German texts of the program's table dialogs
// (Windows-1252 bytes).
#pragma once

namespace enginetext {

// Texts with %s need one string argument, as Session.cpp passes through DatabaseErrorFmt; the
// others go out as they stand. Adding a placeholder means changing the callers too.
inline constexpr const char* SEngineActive = "Cannot perform this operation when the engine is active";
// The TVersoSession constructor also raises this when there is no engine instance at all.
inline constexpr const char* SEngineNotActive =
    "Cannot perform this operation when the engine is not active";
inline constexpr const char* SInvalidSessionName = "Session name '%s' is not valid";
inline constexpr const char* SFunctionNotFound = "Function '%s' not found";
inline constexpr const char* SParamNotFound = "Parameter '%s' nicht gefunden";
// The byte \xfc is the u umlaut in Windows-1252. It stands in a literal of its own because a hex
// escape takes in every hex digit that follows; adjacent literals are joined only afterwards.
inline constexpr const char* SUnknownParamType = "Typ f" "\xfc" "r Feld '%s' ist unbekannt";
inline constexpr const char* SUnsupportedParamType = "Der Typ von Feld '%s' wird nicht unterst" "\xfc" "tzt";

inline constexpr const char* SSessionInactive = "Cannot perform this operation on an inactive session";
inline constexpr const char* SSessionActive = "Cannot perform this operation on an active session";
inline constexpr const char* SSessionNameMissing = "Session name is missing";
inline constexpr const char* SDuplicateSessionName = "Session name '%s' already exists";
// SetSessionName raises this when an auto-named session is given a different name from outside,
// even while it is closed.
inline constexpr const char* SAutoSessionActive = "Cannot perform this operation on the active auto-session";
// Raised when auto-naming is switched on while the owner holds another session, open or not.
inline constexpr const char* SAutoSessionNotOnly = "The active auto-session can be the only active session";
// Raised on creating a session whose owner already holds an auto-named one.
inline constexpr const char* SAutoSessionExists = "This auto-session already exists";

inline constexpr const char* SDatabaseClosed = "Cannot perform this operation on a closed database";
inline constexpr const char* SDatabaseOpen = "Cannot perform this operation on an open database";
inline constexpr const char* SDatabaseNameMissing = "Database name is missing";
inline constexpr const char* SInvalidDatabaseName = "Database name '%s' is not valid";
inline constexpr const char* SDuplicateDatabaseName = "Database name '%s' already exists";
inline constexpr const char* SInTransaction = "Database '%s' already has an active transaction";
inline constexpr const char* SNotInTransaction = "Database '%s' has no active transaction";

inline constexpr const char* SFieldNameMissing = "Feldname fehlt";
// Here the split is essential: the final e is a hex digit, so \xdfe would be read as one value too
// large for a char.
inline constexpr const char* SInvalidFieldSize = "Ung" "\xfc" "ltige Feldgr" "\xf6\xdf" "e";
inline constexpr const char* SFieldNotFound = "Das Feld '%s' wurde nicht gefunden";
inline constexpr const char* SDuplicateIndexName = "Doppelter Indexname '%s'";
inline constexpr const char* SIndexNotFound = "Index '%s' wurde nicht gefunden";
inline constexpr const char* SNoIndexForFields = "Kein Index f" "\xfc" "r die Felder '%s' vorhanden";

}  // namespace enginetext
