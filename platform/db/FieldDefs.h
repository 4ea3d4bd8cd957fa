// Field and index definitions of a dataset: what its cursor reports (or what
// a program fills in before creating a table), as opposed to the field
// objects through which values are read and written.
#pragma once

#include <string>

#include "platform/db/Collections.h"
#include "platform/db/DBTypes.h"

class TComponent;

class TFieldDef : public TNamedItem {
public:
  int FieldNo() const { return FFieldNo; }
  void SetFieldNo(int value) { FFieldNo = value; Changed(); }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType value) { FDataType = value; Changed(); }
  int Size() const { return FSize; }
  void SetSize(int value) { FSize = value; Changed(); }
  int Precision() const { return FPrecision; }
  void SetPrecision(int value) { FPrecision = value; Changed(); }
  TFieldAttributes Attributes() const { return FAttributes; }
  void SetAttributes(TFieldAttributes value) { FAttributes = value; Changed(); }
  bool Required() const { return (FAttributes & faRequired) != 0; }
  void SetRequired(bool value);
  bool InternalCalcField() const { return FInternalCalcField; }
  void SetInternalCalcField(bool value) { FInternalCalcField = value; Changed(); }

  // A field object of the dataset's class for the type, owned by `owner`
  // and attached to the dataset; SUnknownFieldType when the dataset has no
  // class for it.
  TField* CreateField(TComponent* owner, const std::string& fieldName = "");

private:
  int FFieldNo = 0;
  TFieldType FDataType = ftUnknown;
  int FSize = 0;
  int FPrecision = 0;
  TFieldAttributes FAttributes = 0;
  bool FInternalCalcField = false;
};

class TFieldDefs : public TDefCollection {
public:
  explicit TFieldDefs(TDataSet* dataSet) : TDefCollection(dataSet, "TFieldDefs") {}
  TFieldDef* Items(int index) const { return static_cast<TFieldDef*>(GetItem(index)); }
  TFieldDef* AddFieldDef();
  // SFieldNameMissing for an empty name; the new definition gets the
  // next field number.
  TFieldDef* Add(const std::string& name, TFieldType dataType, int size = 0, bool required = false);
  // SFieldNotFound when there is none.
  TFieldDef* Find(const std::string& name) const;
  // Reads the definitions from the dataset unless they are current.
  void Update();
};

class TIndexDef : public TNamedItem {
public:
  // Empty while the index is an expression index.
  std::string Fields() const { return (FOptions & ixExpression) ? "" : FFields; }
  void SetFields(const std::string& value);
  const std::string& Expression() const { return FExpression; }
  void SetExpression(const std::string& value);
  const std::string& DescFields() const { return FDescFields; }
  void SetDescFields(const std::string& value) { FDescFields = value; Changed(); }
  const std::string& CaseInsFields() const { return FCaseInsFields; }
  void SetCaseInsFields(const std::string& value) { FCaseInsFields = value; Changed(); }
  TIndexOptions Options() const { return FOptions; }
  void SetOptions(TIndexOptions value) { FOptions = value; Changed(); }
  const std::string& Source() const { return FSource; }
  void SetSource(const std::string& value) { FSource = value; Changed(); }

private:
  std::string FFields;
  std::string FExpression;
  std::string FDescFields;
  std::string FCaseInsFields;
  std::string FSource;
  TIndexOptions FOptions = 0;
};

class TIndexDefs : public TDefCollection {
public:
  explicit TIndexDefs(TDataSet* dataSet) : TDefCollection(dataSet, "TIndexDefs") {}
  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(GetItem(index)); }
  TIndexDef* AddIndexDef();
  // SDuplicateIndexName when the name is taken (case-insensitive).
  TIndexDef* Add(const std::string& name, const std::string& fields, TIndexOptions options);
  // SIndexNotFound when there is none.
  TIndexDef* Find(const std::string& name) const;
  // The first index on exactly these fields, else the first whose fields
  // begin with them followed by ";"; descending and expression indexes
  // are skipped, and with caseInsensitive so are case-sensitive ones.
  TIndexDef* GetIndexForFields(const std::string& fields, bool caseInsensitive);
  // As GetIndexForFields without the case condition; SNoIndexForFields
  // when there is none.
  TIndexDef* FindIndexForFields(const std::string& fields);
  // Reads the definitions from the dataset unless they are current.
  void Update();
};
