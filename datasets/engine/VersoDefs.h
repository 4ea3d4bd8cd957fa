// Field and index definitions of an engine table: what a program fills in
// before creating or altering a table, and what is read back from one; and
// their conversion into the storage core's definition records and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/FieldDefs.h"
#include "tablestore/expr/EngineDefinitions.h"
#include "tablestore/format/FileFormats.h"

class TComponent;
class TField;

enum TFieldCharCase { fcNoChange, fcLowerCase, fcUpperCase };
enum TIndexCompression { icNone, icDuplicateByte, icTrailingByte, icFull };

class TVersoFieldDef : public TNamedItem {
public:
  std::int32_t FieldNo() const { return FFieldNo; }
  void SetFieldNo(std::int32_t Value);
  TFieldType DataType() const { return FDataType; }
  // Also sets the type's default size.
  void SetDataType(TFieldType Value);
  std::int32_t Size() const { return FSize; }
  // Checked against the type once a type is set.
  void SetSize(std::int32_t Value);
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes Value);
  bool Required() const { return (FAttributes & faRequired) != 0; }
  void SetRequired(bool Value);
  const std::string& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const std::string& Value);
  const std::string& MinValue() const { return FMinValue; }
  void SetMinValue(const std::string& Value);
  const std::string& MaxValue() const { return FMaxValue; }
  void SetMaxValue(const std::string& Value);
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& Value);
  TFieldCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TFieldCharCase Value);
  std::uint8_t Compression() const { return FCompression; }
  void SetCompression(std::uint8_t Value);

  void Assign(const TVersoFieldDef& Source);
  void Assign(const TFieldDef& Source);
  void AssignTo(TFieldDef& Dest) const;

  // A field object of the table's class for the type, owned by Owner and
  // attached to the table; named FieldName, else after the definition.
  // "Typ für Feld '%s' ist unbekannt" for a type without a field class.
  // Engine fields have no children: ParentField and CreateChildren change
  // nothing.
  TField* CreateField(TComponent* Owner, TField* ParentField = nullptr,
                      const std::string& FieldName = "", bool CreateChildren = true) const;

private:
  std::int32_t FFieldNo = 0;
  std::int32_t FSize = 0;
  TFieldType FDataType = ftUnknown;
  TFieldAttributes FAttributes = 0;
  std::string FDefaultValue, FMinValue, FMaxValue, FDescription;
  TFieldCharCase FCharCase = fcNoChange;
  std::uint8_t FCompression = 0;
};

// Raises "Ungültige Feldgröße" unless the size suits the type: 1 to 512 for
// texts, byte strings and GUIDs (a size is never left for the core to
// refuse), 0 to 32 decimals for BCD, 0 for every other type.
void CheckFieldSize(TFieldType DataType, std::int32_t Size);
// The size a type gets when it is set: 20 for texts, 16 for byte strings,
// 4 for BCD, 10 for arrays, 38 for GUIDs, else 0.
std::int32_t DefaultFieldSize(TFieldType DataType);

struct TVersoFieldDefValues {
  std::string DefaultValue, MinValue, MaxValue, Description;
  TFieldCharCase CharCase = fcNoChange;
  std::uint8_t Compression = 0;
};

class TVersoFieldDefs : public TDefCollection {
public:
  // Owner names the collection's errors.
  explicit TVersoFieldDefs(TDataSet* DataSet = nullptr, TComponent* Owner = nullptr)
      : TDefCollection(DataSet, "TVersoFieldDefs"), FOwner(Owner) {}
  TVersoFieldDef* Items(int Index) const { return static_cast<TVersoFieldDef*>(GetItem(Index)); }
  TVersoFieldDef* AddFieldDef();
  TVersoFieldDef* InsertFieldDef(int InsertPos);
  // Appends (InsertPos -1) or inserts a definition; a failing step leaves
  // the collection as it was.
  TVersoFieldDef* Add(const std::string& Name, TFieldType DataType, std::int32_t Size = 0,
                      bool Required = false, const TVersoFieldDefValues& Values = {},
                      std::int32_t FieldNo = 0, int InsertPos = -1);
  TVersoFieldDef* Insert(int InsertPos, const std::string& Name, TFieldType DataType,
                         std::int32_t Size = 0, bool Required = false,
                         const TVersoFieldDefValues& Values = {}, std::int32_t FieldNo = 0) {
    return Add(Name, DataType, Size, Required, Values, FieldNo, InsertPos);
  }
  // Raises "Das Feld '%s' wurde nicht gefunden" when there is none.
  TVersoFieldDef* Find(const std::string& Name) const;
  // Reads the definitions from the dataset's table unless they are current.
  void Update();

private:
  TComponent* FOwner;
};

class TVersoIndexDef : public TNamedItem {
public:
  std::string Fields() const { return (FOptions & ixExpression) ? "" : FFieldExpression; }
  void SetFields(const std::string& Value);
  const std::string& DescFields() const { return FDescFields; }
  void SetDescFields(const std::string& Value);
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions Value);
  TIndexCompression Compression() const { return FCompression; }
  void SetCompression(TIndexCompression Value);
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  void SetNoKeyStatistics(bool Value);
  std::string DisplayName() const override;

  void Assign(const TVersoIndexDef& Source);
  void Assign(const TIndexDef& Source);
  void AssignTo(TIndexDef& Dest) const;

private:
  std::string FFieldExpression;
  std::string FDescFields;
  TIndexOptions FOptions = 0;
  TIndexCompression FCompression = icNone;
  bool FNoKeyStatistics = false;
};

class TVersoIndexDefs : public TDefCollection {
public:
  explicit TVersoIndexDefs(TDataSet* DataSet = nullptr, TComponent* Owner = nullptr)
      : TDefCollection(DataSet, "TVersoIndexDefs"), FOwner(Owner) {}
  TVersoIndexDef* Items(int Index) const { return static_cast<TVersoIndexDef*>(GetItem(Index)); }
  TVersoIndexDef* AddIndexDef();
  // Raises "Doppelter Indexname '%s'" for a name present (the empty name
  // counts as a name).
  TVersoIndexDef* Add(const std::string& Name, const std::string& Fields, TIndexOptions Options,
                      const std::string& DescFields = {}, TIndexCompression Compression = icNone,
                      bool NoKeyStatistics = false);
  TVersoIndexDef* Find(const std::string& Name) const;
  // The first index on exactly these fields, else the first whose fields
  // begin with them and a ";" (expression indexes skipped, and with
  // CaseInsensitive the case-sensitive ones); nullptr when none.
  TVersoIndexDef* GetIndexForFields(const std::string& Fields, bool CaseInsensitive) const;
  // As GetIndexForFields(Fields, false); raises when none.
  TVersoIndexDef* FindIndexForFields(const std::string& Fields) const;
  // Reads the definitions from the dataset's table unless they are current.
  void Update();

private:
  TComponent* FOwner;
};

// --- The core's records ----------------------------------------------------

TVersoFieldDefinition FieldDefToEngine(const TVersoFieldDef& Def);
// Fills a definition from a record read from a table.
void EngineToFieldDef(const TVersoFieldDefinition& Record, TVersoFieldDef& Def);
// Key field names become numbers through the field definitions ("RecordID"
// -1, "RecordHash" -2 in the record's 16-bit form); an unknown name raises
// "Das Feld '%s' wurde nicht gefunden".
TVersoIndexDefinition IndexDefToEngine(const TVersoIndexDef& Def, const TVersoFieldDefs& Fields);
// IndexPos 0 is the primary index.
void EngineToIndexDef(const TVersoIndexDefinition& Record, int IndexPos,
                      const TVersoFieldDefs& Fields, TVersoIndexDef& Def);

// Every definition as the core's records, in their own sized lists: the
// primary index (ixPrimary, else the automatic one) at 0 and the secondary
// ones after it. The core checks the counts itself.
struct TVersoTableDefinitions {
  std::vector<TVersoFieldDefinition> Fields;
  std::int32_t NumberOfIndexes = 0;  // secondary indexes
  std::vector<TVersoIndexDefinition> Indexes;
};
TVersoTableDefinitions BuildTableDefinitions(const TVersoFieldDefs& Fields,
                                             const TVersoIndexDefs& Indexes);
