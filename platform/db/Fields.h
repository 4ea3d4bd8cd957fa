// Field objects: the typed access to one column of a dataset's current
// record. A field reads and writes its value through the dataset
// (GetFieldData/SetFieldData) in the value's native form:
//   String, FixedChar   zero-terminated text of Size bytes + 1
//   SmallInt, Word      16-bit; Boolean 16-bit 0 or 1
//   Integer, AutoInc    32-bit; LargeInt 64-bit
//   Float, Currency     double
//   BCD                 34-byte TBcd (the field works with currency values)
//   Date                32-bit day number, 0001-01-01 being 1
//   Time                32-bit milliseconds since midnight
//   DateTime            double milliseconds of the day number's time stamp
//   Bytes               Size bytes; VarBytes 16-bit length + Size bytes
//   BLOB, Memo, Graphic through the dataset's BLOB streams
// Each class converts its value to and from the other As... forms; a form
// that has no meaning for the class raises SFieldAccessError (DBConsts.h).
// Null reads as 0, false, "" or the zero date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/Component.h"
#include "platform/db/DBTypes.h"
#include "platform/rtl/Variant.h"

class TStream;

class TField : public TComponent {
public:
  TField(TComponent* owner, TFieldType dataType);
  ~TField() override;

  TDataSet* DataSet() const { return FDataSet; }
  // Attaches the field to a closed dataset (SDataSetOpen otherwise;
  // SDuplicateFieldName for a name the dataset already has).
  void SetDataSet(TDataSet* dataSet);
  const std::string& FieldName() const { return FFieldName; }
  void SetFieldName(const std::string& name);
  TFieldType DataType() const { return FDataType; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind kind);
  bool Calculated() const { return FFieldKind == fkCalculated; }
  bool Lookup() const { return FFieldKind == fkLookup; }
  int FieldNo() const { return FFieldNo; }
  // Position in the dataset's field list, -1 without a dataset.
  int Index() const;
  // Offset of the value in the calculated part of a record buffer.
  int Offset() const { return FOffset; }
  int Size() const { return FSize; }
  virtual void SetSize(int size);
  // Bytes of the native value (0 for BLOB fields).
  virtual int DataSize() const = 0;

  bool Required() const { return FRequired; }
  void SetRequired(bool value) { FRequired = value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool value) { FReadOnly = value; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool value) { FVisible = value; }
  // The display label, the field name while none is set.
  std::string DisplayLabel() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const std::string& value) { FDisplayLabel = value; }
  std::string DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const { return FDisplayWidth > 0 ? FDisplayWidth : DefaultDisplayWidth(); }
  void SetDisplayWidth(int value) { FDisplayWidth = value; }
  // Where the value comes from ("TABLE.FIELD"), for views that show it.
  std::string Origin;
  const std::string& DefaultExpression() const { return FDefaultExpression; }
  void SetDefaultExpression(const std::string& value) { FDefaultExpression = value; }

  // Lookup fields: the value of LookupResultField of the LookupDataSet's
  // record whose LookupKeyFields equal this dataset's KeyFields.
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* dataSet);
  std::string KeyFields, LookupKeyFields, LookupResultField;

  bool CanModify() const;
  bool IsIndexField() const;
  bool IsNull() const;
  virtual void Clear();

  virtual std::string AsString() const;
  virtual void SetAsString(const std::string& value);
  virtual int AsInteger() const;
  virtual void SetAsInteger(int value);
  virtual std::int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(std::int64_t value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double value);
  // Currency values count ten-thousandths.
  virtual std::int64_t AsCurrency() const;
  virtual void SetAsCurrency(std::int64_t value);
  virtual double AsDateTime() const;
  virtual void SetAsDateTime(double value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool value);
  virtual TBytes AsBytes() const;
  virtual void SetAsBytes(const TBytes& value);
  // Null for a null field; a Null or Unassigned value clears it.
  virtual Variant AsVariant() const;
  virtual void SetAsVariant(const Variant& value);
  Variant Value() const { return AsVariant(); }
  void SetValue(const Variant& value) { SetAsVariant(value); }
  // The value as it was before the current edit, and as it is now.
  Variant OldValue() const;
  Variant NewValue() const;
  void SetNewValue(const Variant& value);

  // The text for editing (EditFormat) and for showing (DisplayFormat);
  // OnGetText replaces both, OnSetText replaces SetText.
  std::string Text() const;
  void SetText(const std::string& text);
  std::string DisplayText() const;

  // Raw access in the native form (or, with nativeFormat false, in the
  // field's own form: TDateTime for dates and times, currency for BCD).
  // A null buffer only asks whether the value is not null.
  bool GetData(void* buffer, bool nativeFormat = true) const;
  void SetData(const void* buffer, bool nativeFormat = true);
  // Runs OnValidate with the new value (native form, nullptr for null)
  // readable through the field; datasets call it before storing a value.
  void Validate(const void* buffer);
  // Runs OnChange; the dataset calls it after a value changed.
  void Change();
  virtual void FreeBuffers() {}

  TFieldNotifyEvent OnValidate;
  TFieldNotifyEvent OnChange;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

protected:
  friend class TDataSet;
  friend class TFields;
  virtual void GetText(std::string& text, bool displayText) const;
  // The text through OnGetText when set, else through GetText.
  std::string TextFor(bool displayText) const;
  virtual int DefaultDisplayWidth() const { return 10; }
  [[noreturn]] void AccessError(const char* typeName) const;
  [[noreturn]] void RangeError(const std::string& value, const std::string& low,
                               const std::string& high) const;
  void SetDataType(TFieldType type) { FDataType = type; }
  void CheckInactive() const;
  void Notification(TComponent* component, TOperation operation) override;

private:
  TDataSet* FDataSet = nullptr;
  std::string FFieldName;
  TFieldType FDataType;
  TFieldKind FFieldKind = fkData;
  int FFieldNo = 0;
  int FOffset = 0;
  int FSize = 0;
  bool FRequired = false;
  bool FReadOnly = false;
  bool FVisible = true;
  std::string FDisplayLabel;
  int FDisplayWidth = 0;
  std::string FDefaultExpression;
  TDataSet* FLookupDataSet = nullptr;
  bool FValidating = false;
  const void* FValueBuffer = nullptr;
};

using TFieldClass = TField* (*)(TComponent* owner);
// The framework's field class for a type, nullptr when there is none.
TFieldClass DefaultFieldClass(TFieldType type);

class TStringField : public TField {
public:
  explicit TStringField(TComponent* owner) : TField(owner, ftString) { SetSize(20); }
  int DataSize() const override { return Size() + 1; }
  bool FixedChar() const { return FFixedChar; }
  void SetFixedChar(bool value) { FFixedChar = value; }
  std::string AsString() const override;
  // Longer texts are cut to Size bytes.
  void SetAsString(const std::string& value) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override;
  std::int64_t AsLargeInt() const override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  std::int64_t AsCurrency() const override;
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;
  // True when the text begins with T, t, Y or y; true is stored as "T".
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

protected:
  int DefaultDisplayWidth() const override { return Size(); }

private:
  bool FFixedChar = false;
};

class TNumericField : public TField {
public:
  using TField::TField;
  std::string DisplayFormat, EditFormat;

protected:
  // DisplayFormat for showing, EditFormat (else DisplayFormat) for editing.
  const std::string& FormatFor(bool displayText) const;
  // Shared by the integer classes, which store through SetAsLargeInt: an
  // empty text or a Null clears, any other text must be an integer.
  void SetIntegerText(const std::string& value);
  void SetIntegerVariant(const Variant& value);
  void IntegerText(std::string& text, bool displayText, std::int64_t value) const;
};

// Integer, SmallInt, Word and AutoInc: 32-bit values within MinValue to
// MaxValue (the type's range unless set narrower).
class TIntegerField : public TNumericField {
public:
  explicit TIntegerField(TComponent* owner) : TIntegerField(owner, ftInteger) {}
  int DataSize() const override;
  std::int64_t MinValue, MaxValue;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override;
  std::int64_t AsLargeInt() const override { return AsInteger(); }
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override { return AsInteger(); }
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

protected:
  TIntegerField(TComponent* owner, TFieldType type);
  void GetText(std::string& text, bool displayText) const override;
  void CheckRange(std::int64_t value) const;
};

class TSmallintField : public TIntegerField {
public:
  explicit TSmallintField(TComponent* owner) : TIntegerField(owner, ftSmallint) {}
};
class TWordField : public TIntegerField {
public:
  explicit TWordField(TComponent* owner) : TIntegerField(owner, ftWord) {}
};
class TAutoIncField : public TIntegerField {
public:
  explicit TAutoIncField(TComponent* owner) : TIntegerField(owner, ftAutoInc) {}
};

class TLargeintField : public TNumericField {
public:
  explicit TLargeintField(TComponent* owner) : TNumericField(owner, ftLargeint) {}
  int DataSize() const override { return 8; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  // Values outside 32 bits raise SFieldOutOfRange.
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsLargeInt(value); }
  std::int64_t AsLargeInt() const override;
  void SetAsLargeInt(std::int64_t value) override;
  double AsFloat() const override { return static_cast<double>(AsLargeInt()); }
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

protected:
  void GetText(std::string& text, bool displayText) const override;
};

// Float and Currency: doubles; MinValue/MaxValue check only when either is
// not 0. A currency field shows its value in the currency format.
class TFloatField : public TNumericField {
public:
  explicit TFloatField(TComponent* owner) : TFloatField(owner, ftFloat) {}
  int DataSize() const override { return 8; }
  double MinValue = 0, MaxValue = 0;
  int Precision = 15;
  bool Currency() const { return FCurrency; }
  void SetCurrency(bool value) { FCurrency = value; }
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override { SetAsFloat(value); }
  std::int64_t AsLargeInt() const override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

protected:
  TFloatField(TComponent* owner, TFieldType type);
  void GetText(std::string& text, bool displayText) const override;

private:
  bool FCurrency = false;
};

class TCurrencyField : public TFloatField {
public:
  explicit TCurrencyField(TComponent* owner) : TFloatField(owner, ftCurrency) { SetCurrency(true); }
};

// BCD: a currency value (four decimals at most) stored as a 34-byte BCD;
// Size is the number of decimals.
class TBCDField : public TNumericField {
public:
  explicit TBCDField(TComponent* owner) : TNumericField(owner, ftBCD) { SetSize(4); }
  int DataSize() const override { return 34; }
  int Precision = 0;
  std::int64_t MinValue = 0, MaxValue = 0;  // checked when either is not 0
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  int AsInteger() const override;
  void SetAsInteger(int value) override;
  std::int64_t AsLargeInt() const override;
  double AsFloat() const override;
  void SetAsFloat(double value) override;
  std::int64_t AsCurrency() const override;
  void SetAsCurrency(std::int64_t value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

protected:
  void GetText(std::string& text, bool displayText) const override;
};

// Texts of true and false: "True;False" unless DisplayValues says otherwise.
class TBooleanField : public TField {
public:
  explicit TBooleanField(TComponent* owner) : TField(owner, ftBoolean) {}
  int DataSize() const override { return 2; }
  const std::string& DisplayValues() const { return FDisplayValues; }
  void SetDisplayValues(const std::string& value);
  std::string AsString() const override;
  // Accepts a leading part of the false or the true text, any case.
  void SetAsString(const std::string& value) override;
  bool AsBoolean() const override;
  void SetAsBoolean(bool value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

private:
  std::string FDisplayValues;
  std::string FTextTrue = "True", FTextFalse = "False";
};

// Date, Time and DateTime; the value is a TDateTime. Texts use
// DisplayFormat, else the short date, the long time or both.
class TDateTimeField : public TField {
public:
  explicit TDateTimeField(TComponent* owner) : TDateTimeField(owner, ftDateTime) {}
  int DataSize() const override;
  std::string DisplayFormat;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  double AsFloat() const override { return AsDateTime(); }
  void SetAsFloat(double value) override { SetAsDateTime(value); }
  double AsDateTime() const override;
  void SetAsDateTime(double value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

protected:
  TDateTimeField(TComponent* owner, TFieldType type);
  void GetText(std::string& text, bool displayText) const override;
};

class TDateField : public TDateTimeField {
public:
  explicit TDateField(TComponent* owner) : TDateTimeField(owner, ftDate) {}
};
class TTimeField : public TDateTimeField {
public:
  explicit TTimeField(TComponent* owner) : TDateTimeField(owner, ftTime) {}
};

// Bytes (fixed Size, shorter values zero-padded) and VarBytes (up to Size).
class TBinaryField : public TField {
public:
  int DataSize() const override;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  TBytes AsBytes() const override;
  // More than Size bytes raise SInvalidVarByteArray.
  void SetAsBytes(const TBytes& value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;

protected:
  TBinaryField(TComponent* owner, TFieldType type) : TField(owner, type) { SetSize(16); }
};

class TBytesField : public TBinaryField {
public:
  explicit TBytesField(TComponent* owner) : TBinaryField(owner, ftBytes) {}
};
class TVarBytesField : public TBinaryField {
public:
  explicit TVarBytesField(TComponent* owner) : TBinaryField(owner, ftVarBytes) {}
};

// BLOB, Memo and Graphic fields: the contents pass through the dataset's
// BLOB stream; a memo's variant is a text, a BLOB's a byte array.
class TBlobField : public TField {
public:
  explicit TBlobField(TComponent* owner) : TBlobField(owner, ftBlob) {}
  int DataSize() const override { return 0; }
  int BlobSize() const;
  bool Modified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  void LoadFromStream(TStream& stream);
  void SaveToStream(TStream& stream) const;
  std::string AsString() const override;
  void SetAsString(const std::string& value) override;
  TBytes AsBytes() const override;
  void SetAsBytes(const TBytes& value) override;
  Variant AsVariant() const override;
  void SetAsVariant(const Variant& value) override;
  void Clear() override;
  void FreeBuffers() override { FModified = false; }

protected:
  TBlobField(TComponent* owner, TFieldType type) : TField(owner, type) {}
  void GetText(std::string& text, bool displayText) const override;

private:
  bool FModified = false;
};

class TMemoField : public TBlobField {
public:
  explicit TMemoField(TComponent* owner) : TBlobField(owner, ftMemo) {}
  Variant AsVariant() const override;
};
class TGraphicField : public TBlobField {
public:
  explicit TGraphicField(TComponent* owner) : TBlobField(owner, ftGraphic) {}
};

// Whether two column names name the same column: case-blind, by the
// program's collation.
bool SameFieldName(std::string_view AName1, std::string_view AName2);

// A dataset's field list, in order. It does not own the fields: they
// belong to their owner component; Clear frees them.
class TFields {
public:
  explicit TFields(TDataSet* dataSet) : FDataSet(dataSet) {}
  ~TFields();
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  TDataSet* DataSet() const { return FDataSet; }
  int Count() const { return static_cast<int>(FList.size()); }
  // SFieldIndexError outside 0..Count-1.
  TField* operator[](int index) const;
  int IndexOf(const TField* field) const;
  TField* FindField(const std::string& fieldName) const;
  // SFieldNotFound when there is none.
  TField* FieldByName(const std::string& fieldName) const;
  TField* FieldByNumber(int fieldNo) const;
  // Frees every field.
  void Clear();

private:
  friend class TField;
  void Add(TField* field);
  void Remove(TField* field);

  TDataSet* FDataSet;
  std::vector<TField*> FList;
};
