// The dataset framework's error texts, raised as EDatabaseError (with the
// component's name and ": " in front when the component has a name). The
// texts are German and held as Windows-1252 bytes; a literal is split where
// the letter after an escaped umlaut would otherwise read as a hex digit.
#pragma once

namespace dbtext {

// Dataset states.
inline constexpr const char* SDataSetClosed = "Operation bei geschlossener Datenmenge nicht ausf\xFChrbar";
// The split keeps the two letters f out of the escape: unsplit, it would read as \xF6ff, too large
// for a char.
inline constexpr const char* SDataSetOpen = "Operation bei ge\xF6" "ffneter Datenmenge nicht ausf\xFChrbar";
// CheckFieldWrite raises this in a state that takes no field values, such as dsBrowse.
inline constexpr const char* SNotEditing = "Datenmenge befindet sich nicht im Editier- oder Einf\xFCgemodus";
inline constexpr const char* SDataSetEmpty = "Operation bei leerer Datenmenge nicht ausf\xFChrbar";
// Raised as EReadOnlyDataSet through ReadOnlyDataSetError, so callers can tell it by class.
inline constexpr const char* SDataSetReadOnly = "Schreibgesch\xFCtzte Datenmenge kann nicht ge\xE4ndert werden";
inline constexpr const char* SRecordNotFound = "Datensatz nicht gefunden";
inline constexpr const char* SBookmarkNotFound = "Lesezeichen f\xFCr Datenmenge nicht gefunden";

// Fields.
inline constexpr const char* SFieldNotFound = "Das Feld '%s' wurde nicht gefunden";
inline constexpr const char* SFieldRequired = "Feld '%s' muss einen Wert haben";
inline constexpr const char* SFieldReadOnly = "Feld '%s' kann nicht ge\xE4ndert werden";
// Takes the field first, then the type. DatabaseErrorFmt passes a single argument, so a text with
// several places needs Format with a full list.
inline constexpr const char* SFieldAccessError = "Zugriff auf Feld '%s' als Typ %s nicht m\xF6glich";
// The four places are, in order, the rejected value, the field, the lowest and the highest allowed
// value.
inline constexpr const char* SFieldRangeError =
    "%s ist kein g\xFCltiger Wert f\xFCr Feld '%s'. Der erlaubte Bereich ist %s bis %s";
// TDataSet::DataConvert raises this when a currency value does not fit the field's BCD form.
inline constexpr const char* SFieldOutOfRange = "Wert von Feld '%s' ist au\xDF" "erhalb des g\xFCltigen Bereichs";
// Here and in the two texts below the value comes before the field, the reverse of
// SFieldAccessError; swapped arguments would still format, but read wrongly.
inline constexpr const char* SInvalidIntegerValue = "'%s' ist kein g\xFCltiger Integerwert f\xFCr Feld '%s'";
inline constexpr const char* SInvalidFloatValue = "'%s' ist kein g\xFCltiger Gleitkommawert f\xFCr Feld '%s'";
inline constexpr const char* SInvalidBoolValue = "'%s' ist kein g\xFCltiger Boolescher Wert f\xFCr Feld '%s'";
inline constexpr const char* SInvalidVarByteArray =
    "Ung\xFCltiger Variant-Typ oder ung\xFCltige Gr\xF6\xDF" "e f\xFCr Feld '%s'";
inline constexpr const char* SFieldValueError = "Ung\xFCltiger Wert f\xFCr Feld '%s'";
inline constexpr const char* SDuplicateFieldName = "Doppelter Feldname '%s'";
inline constexpr const char* SFieldNameMissing = "Feldname fehlt";
inline constexpr const char* SUnknownFieldType = "Typ f\xFCr Feld '%s' ist unbekannt";
// BindFields fills this with the field, the field's own type as the expected one, and the
// definition's type as the actual one.
inline constexpr const char* SFieldTypeMismatch = "Typkonflikt bei Feld '%s', erwartet: %s, tats\xE4" "chlich: %s";
inline constexpr const char* SInvalidFieldSize = "Ung\xFCltige Feldgr\xF6\xDF" "e";
inline constexpr const char* SDataSetMissing = "Feld '%s' hat keine Datenmenge";
// Raised while binding, when a lookup field lacks its dataset, its key fields, the lookup key
// fields or the result field.
inline constexpr const char* SLookupInfoError = "Lookup-Information f\xFCr Feld '%s' ist unvollst\xE4ndig";
inline constexpr const char* SCircularDataLink = "Zirkul\xE4re Datenverbindungen sind nicht erlaubt";
inline constexpr const char* SFieldIndexError = "Feldindex au\xDF" "erhalb des g\xFCltigen Bereichs";
inline constexpr const char* SNotABlobField = "Feld '%s' ist kein BLOB-Feld";

// Definitions.
inline constexpr const char* SDuplicateIndexName = "Doppelter Indexname '%s'";
inline constexpr const char* SIndexNotFound = "Index '%s' wurde nicht gefunden";
inline constexpr const char* SNoIndexForFields = "Kein Index f\xFCr die Felder '%s' vorhanden";
// The duplicate name comes first, then the place where it occurs.
inline constexpr const char* SDuplicateName = "Doppelter Name '%s' in %s";

// Components.
inline constexpr const char* SInvalidName = "'%s' ist kein g\xFCltiger Komponentenname";
inline constexpr const char* SDuplicateComponentName = "Eine Komponente mit der Bezeichnung %s existiert bereits";

// Boolean texts of fields.
inline constexpr const char* STextTrue = "True";
inline constexpr const char* STextFalse = "False";

}  // namespace dbtext
