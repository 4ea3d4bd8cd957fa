// Conversions of every field class: one table of (field, assignment, reading,
// result or error text). Number texts use the German defaults (',').
#include <gtest/gtest.h>

#include "DbTestSupport.h"
#include "platform/db/Fields.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Streams.h"
#include "platform/rtl/Variant.h"

namespace field_conversion_test {

namespace {

using TSet = std::function<void(TField*)>;
using TGet = std::function<std::string(TField*)>;

// The setters capture their value by copy, so a table row keeps its own input after the
// temporaries it was built from are gone. Each one calls a single As... setter of the field, which
// lets a row pair any way of writing with any way of reading.
TSet SetS(std::string v) { return [v](TField* f) { f->SetAsString(v); }; }
TSet SetI(int v) { return [v](TField* f) { f->SetAsInteger(v); }; }
TSet SetL(std::int64_t v) { return [v](TField* f) { f->SetAsLargeInt(v); }; }
TSet SetF(double v) { return [v](TField* f) { f->SetAsFloat(v); }; }
TSet SetB(bool v) { return [v](TField* f) { f->SetAsBoolean(v); }; }
TSet SetD(double v) { return [v](TField* f) { f->SetAsDateTime(v); }; }
// The value is the scaled integer with four implied decimals, not an amount: SetC(12345) reads
// back as 1.234500 through kF.
TSet SetC(std::int64_t v) { return [v](TField* f) { f->SetAsCurrency(v); }; }
TSet SetV(Variant v) { return [v](TField* f) { f->SetAsVariant(v); }; }
TSet SetBytes(TBytes v) { return [v](TField* f) { f->SetAsBytes(v); }; }
const TSet kClear = [](TField* f) { f->Clear(); };

// The readers turn every result into text, so one string column in the table can hold a number, a
// flag, a type name or an error message alike.
const TGet kS = [](TField* f) { return f->AsString(); };
const TGet kI = [](TField* f) { return std::to_string(f->AsInteger()); };
const TGet kL = [](TField* f) { return std::to_string(f->AsLargeInt()); };
// std::to_string writes six decimals, so 2.5 becomes "2.500000". kS shows the field's own
// formatting instead, which gives "2,5" for the same value.
const TGet kF = [](TField* f) { return std::to_string(f->AsFloat()); };
const TGet kB = [](TField* f) { return std::string(f->AsBoolean() ? "true" : "false"); };
const TGet kD = [](TField* f) { return std::to_string(f->AsDateTime()); };
// Prints the scaled integer as it is: a field holding 1.5 gives "15000", and an Integer field
// holding 7 gives "70000".
const TGet kC = [](TField* f) { return std::to_string(f->AsCurrency()); };
const TGet kT = [](TField* f) { return f->DisplayText(); };
// The text meant for editing, as opposed to kT's display text: for 1234.5 the Cur field gives
// "1234,50" here and adds the thousands separator and currency sign only in kT.
const TGet kE = [](TField* f) { return f->Text(); };
const TGet kNull = [](TField* f) { return std::string(f->IsNull() ? "null" : "value"); };
const TGet kVarType = [](TField* f) { return std::string(VarTypeName(f->AsVariant().VarType())); };
// A dot follows every byte, the last one too, so padding stays visible: {1, 2} in the four-byte
// field Byt reads "1.2.0.0.", while VByt keeps {7, 8} as "7.8.".
const TGet kBytes = [](TField* f) {
  std::string s;
  for (std::uint8_t b : f->AsBytes()) s += std::to_string(b) + ".";
  return s;
};

// One row of the conversion table. A null set leaves the field cleared, which is how the rows
// about NULL are written. get must be filled, because Convert calls it unchecked and an empty
// std::function would throw an exception that Convert does not catch.
struct TCase {
  const char* field;
  TSet set;
  TGet get;
  std::string expected;
};

// Builds a dataset with one column per field type and leaves it in a new, unposted record, so that
// fields can be written at once. The column names are the keys that the tests look up, and the
// sizes matter to the expected results: Str cuts at 5 characters, Bcd keeps 2 decimals, Byt holds
// 4 bytes.
std::unique_ptr<TMemDataSet> AllTypes() {
  auto d = std::make_unique<TMemDataSet>(
      nullptr, std::vector<TMemColumn>{{"Str", ftString, 5},      {"Small", ftSmallint},
                                       {"Int", ftInteger},        {"Word", ftWord},
                                       {"Large", ftLargeint},     {"Flt", ftFloat},
                                       {"Cur", ftCurrency},       {"Bcd", ftBCD, 2},
                                       {"Bool", ftBoolean},       {"Dt", ftDate},
                                       {"Tm", ftTime},            {"DtTm", ftDateTime},
                                       {"Byt", ftBytes, 4},       {"VByt", ftVarBytes, 4},
                                       {"Memo", ftMemo},          {"Blob", ftBlob},
                                       {"Auto", ftAutoInc}});
  // Open has to come first, since the fields are created while the dataset opens.
  d->Open();
  d->Append();
  return d;
}

// Runs one table row and returns either the text read or the error text. Setting and reading share
// one try block, so a row expects an error the same way whether the write or the read raises it.
std::string Convert(TMemDataSet& d, const TCase& c) {
  // The lookup stands outside the try block, so an exception from it would end the test instead of
  // passing as a conversion result.
  TField* field = d.FieldByName(c.field);
  try {
    // All rows share one record. Without this, a row with a null set would read what an earlier
    // row left in the same field.
    field->Clear();
    if (c.set) c.set(field);
    return c.get(field);
  } catch (const EDatabaseError& e) {
    // The prefix makes the exception class part of the expected value. Bad integer text shows the
    // difference: Str reports "convert:" when it is read as a number, while Small reports "db:".
    return "db: " + e.Message();
  } catch (const EConvertError& e) {
    return "convert: " + e.Message();
  } catch (const EVariantError& e) {
    return "variant: " + e.Message();
  }
}

}  // namespace

TEST(FieldConversion, TablePerFieldClass) {
  // The whole part of a date value is the day and the fraction is the time of day, so day + 0.5 is
  // noon and prints as "04.03.2026 12:00:00".
  const double day = EncodeDate(2026, 3, 4);
  // The expected texts hold umlauts as single bytes in hex escapes. Some literals are split after
  // \xDF because a hex escape takes in all hex digits that follow, and the next letter "e" is one.
  // The rows also fix where a limit applies: 1 << 40 in Int yields the error naming the allowed
  // range, whereas Large stores and prints 1099511627776 and fails only when read as Integer.
  const TCase cases[] = {
      // String
      {"Str", SetS("Anna"), kS, "Anna"},
      {"Str", SetS("Annabelle"), kS, "Annab"},  // cut to Size
      {"Str", SetI(42), kI, "42"},
      {"Str", SetS("1x"), kI, "convert: '1x' is not a valid integer value"},
      {"Str", nullptr, kI, "convert: '' is not a valid integer value"},
      {"Str", SetF(2.5), kS, "2,5"},
      {"Str", SetS("2,5"), kF, "2.500000"},
      {"Str", SetB(true), kS, "T"},
      {"Str", SetS("yes"), kB, "true"},
      {"Str", SetS("nein"), kB, "false"},
      {"Str", nullptr, kNull, "null"},
      {"Str", SetS(""), kNull, "value"},
      {"Str", SetV(Null()), kNull, "null"},
      {"Str", SetS("a"), kVarType, "String"},
      // SmallInt, Integer, Word, AutoInc
      {"Small", SetI(32767), kI, "32767"},
      {"Small", SetI(70000), kI, "db: 70000 ist kein g\xFCltiger Wert f\xFCr Feld 'Small'. Der erlaubte Bereich ist -32768 bis 32767"},
      {"Small", SetS("-12"), kS, "-12"},
      {"Small", SetS("12a"), kI, "db: '12a' ist kein g\xFCltiger Integerwert f\xFCr Feld 'Small'"},
      {"Small", SetS(""), kNull, "null"},
      {"Word", SetI(-1), kI, "db: -1 ist kein g\xFCltiger Wert f\xFCr Feld 'Word'. Der erlaubte Bereich ist 0 bis 65535"},
      {"Word", SetI(65535), kF, "65535.000000"},
      {"Int", SetF(2.5), kI, "2"},  // halves to even
      {"Int", SetF(3.5), kI, "4"},
      {"Int", SetL(std::int64_t(1) << 40), kI,
       "db: 1099511627776 ist kein g\xFCltiger Wert f\xFCr Feld 'Int'. Der erlaubte Bereich ist -2147483648 bis 2147483647"},
      {"Int", SetI(7), kC, "70000"},
      {"Int", SetI(7), kB, "db: Zugriff auf Feld 'Int' als Typ Boolean nicht m\xF6glich"},
      {"Int", SetI(7), kD, "db: Zugriff auf Feld 'Int' als Typ DateTime nicht m\xF6glich"},
      {"Int", SetB(true), kI, "db: Zugriff auf Feld 'Int' als Typ Boolean nicht m\xF6glich"},
      {"Int", SetV(Variant("15")), kI, "15"},
      {"Int", SetV(Variant("x")), kI, "variant: Could not convert variant of type (String) into type (Int64)"},
      {"Int", nullptr, kI, "0"},
      {"Int", nullptr, kS, ""},
      {"Int", SetI(5), kVarType, "Int64"},
      {"Auto", SetI(5), kS, "5"},
      // LargeInt
      {"Large", SetL(std::int64_t(1) << 40), kS, "1099511627776"},
      {"Large", SetL(std::int64_t(1) << 40), kI, "db: Wert von Feld 'Large' ist au\xDF" "erhalb des g\xFCltigen Bereichs"},
      {"Large", SetS("-9"), kI, "-9"},
      {"Large", SetS("9x"), kL, "db: '9x' ist kein g\xFCltiger Integerwert f\xFCr Feld 'Large'"},
      // Float and Currency
      {"Flt", SetF(10.5), kS, "10,5"},
      {"Flt", SetS("1,25"), kF, "1.250000"},
      {"Flt", SetS("1.2.3"), kF, "db: '1.2.3' ist kein g\xFCltiger Gleitkommawert f\xFCr Feld 'Flt'"},
      {"Flt", SetF(2.5), kI, "2"},
      {"Flt", SetF(1e20), kI, "variant: Overflow while converting variant of type (Double) into type (Int64)"},
      {"Flt", SetF(1.5), kC, "15000"},
      {"Flt", SetF(1.5), kB, "db: Zugriff auf Feld 'Flt' als Typ Boolean nicht m\xF6glich"},
      {"Flt", SetF(1234.5), kT, "1234,5"},
      {"Cur", SetF(1234.5), kT, "1.234,50 \x80"},
      {"Cur", SetF(1234.5), kE, "1234,50"},
      {"Cur", SetC(12345), kF, "1.234500"},
      // BCD
      // Size 2: two decimals are kept, the rest rounds half to even.
      {"Bcd", SetS("12,3456"), kC, "123500"},
      {"Bcd", SetS("12,3456"), kS, "12,35"},
      {"Bcd", SetS("0,125"), kS, "0,12"},
      {"Bcd", SetF(0.5), kI, "0"},
      {"Bcd", SetI(3), kVarType, "Currency"},
      {"Bcd", SetS("zwoelf"), kS, "db: 'zwoelf' ist kein g\xFCltiger Gleitkommawert f\xFCr Feld 'Bcd'"},
      {"Bcd", SetF(1e30), kS, "db: Wert von Feld 'Bcd' ist au\xDF" "erhalb des g\xFCltigen Bereichs"},
      // Boolean
      {"Bool", SetB(true), kS, "True"},
      {"Bool", SetS("f"), kB, "false"},
      {"Bool", SetS("TR"), kB, "true"},
      {"Bool", SetS("ja"), kB, "db: 'ja' ist kein g\xFCltiger Boolescher Wert f\xFCr Feld 'Bool'"},
      {"Bool", SetV(Variant(0)), kS, "False"},
      {"Bool", SetB(true), kI, "db: Zugriff auf Feld 'Bool' als Typ Integer nicht m\xF6glich"},
      {"Bool", nullptr, kB, "false"},
      {"Bool", SetB(true), kVarType, "Boolean"},
      // Date, Time, DateTime
      {"Dt", SetD(day + 0.75), kD, std::to_string(day)},  // the time of day is dropped
      {"Dt", SetS("04.03.2026"), kS, "04.03.2026"},
      {"Dt", SetS("31.02.2026"), kS, "convert: '31.02.2026' is not a valid date"},
      {"Dt", SetD(day), kI, "db: Zugriff auf Feld 'Dt' als Typ Integer nicht m\xF6glich"},
      {"Dt", SetD(day), kVarType, "Date"},
      {"Tm", SetS("13:45:10"), kS, "13:45:10"},
      {"Tm", SetD(day + 0.5), kD, "0.500000"},
      {"DtTm", SetD(day + 0.5), kS, "04.03.2026 12:00:00"},
      {"DtTm", SetS("04.03.2026 12:00"), kF, std::to_string(day + 0.5)},
      {"DtTm", SetS("gestern"), kS, "convert: 'gestern' is not a valid date and time"},
      {"DtTm", nullptr, kD, "0.000000"},
      // Bytes and VarBytes
      {"Byt", SetBytes({1, 2}), kBytes, "1.2.0.0."},
      {"Byt", SetBytes({1, 2, 3, 4, 5}), kBytes, "db: Ung\xFCltiger Variant-Typ oder ung\xFCltige Gr\xF6\xDF" "e f\xFCr Feld 'Byt'"},
      {"VByt", SetBytes({7, 8}), kBytes, "7.8."},
      {"VByt", SetS("ab"), kS, "ab"},
      {"VByt", SetV(Variant(3)), kS, "db: Ung\xFCltiger Variant-Typ oder ung\xFCltige Gr\xF6\xDF" "e f\xFCr Feld 'VByt'"},
      {"VByt", SetBytes({1}), kVarType, "Array Byte"},
      {"VByt", SetBytes({1}), kI, "db: Zugriff auf Feld 'VByt' als Typ Integer nicht m\xF6glich"},
      // Memo and BLOB
      {"Memo", SetS("long text"), kS, "long text"},
      {"Memo", SetS("long text"), kVarType, "String"},
      {"Memo", SetS(""), kNull, "null"},
      {"Blob", SetBytes({0, 255}), kBytes, "0.255."},
      {"Blob", SetBytes({0, 255}), kVarType, "Array Byte"},
      {"Blob", SetBytes({1}), kF, "db: Zugriff auf Feld 'Blob' als Typ Float nicht m\xF6glich"},
  };
  // The record is never posted, so the dataset stays writable through the whole table.
  auto d = AllTypes();
  // EXPECT_EQ lets the remaining rows run after a mismatch. The field name is printed with it, but
  // many rows share a field, so the expected text is needed to find the row.
  for (const TCase& c : cases) EXPECT_EQ(Convert(*d, c), c.expected) << c.field;
}

// Checks that display and edit texts follow their own formats and that the text events take
// precedence over the field's conversion.
TEST(FieldConversion, FormatsAndTexts) {
  auto d = AllTypes();
  // The cast is unchecked: it relies on the type given for the column in AllTypes leading to this
  // field class.
  auto* flt = static_cast<TFloatField*>(d->FieldByName("Flt"));
  flt->SetAsFloat(1234.5);
  // In the format, ',' and '.' are placeholders for the separators. The output uses the German
  // ones, so 1234.5 shows as "1.234,50".
  flt->DisplayFormat = "#,##0.00";
  // Only Text() uses this format, which has no grouping and one decimal: "1234,5".
  flt->EditFormat = "0.0";
  EXPECT_EQ(flt->DisplayText(), "1.234,50");
  EXPECT_EQ(flt->Text(), "1234,5");
  auto* dt = static_cast<TDateTimeField*>(d->FieldByName("Dt"));
  dt->SetAsDateTime(EncodeDate(2026, 3, 4));
  // Changes DisplayText() alone; Text() below still gives the default day.month.year form.
  dt->DisplayFormat = "yyyy-mm-dd";
  EXPECT_EQ(dt->DisplayText(), "2026-03-04");
  EXPECT_EQ(dt->Text(), "04.03.2026");
  auto* flag = static_cast<TBooleanField*>(d->FieldByName("Bool"));
  // The text for true comes first, then the one for false.
  flag->SetDisplayValues("Ja;Nein");
  // A leading part in either case is enough to match: "n" selects "Nein", just as "TR" selects
  // true in the table above.
  flag->SetAsString("n");
  EXPECT_EQ(flag->AsString(), "Nein");
  flag->OnGetText = [](TField*, std::string& text, bool) { text = "?"; };
  EXPECT_EQ(flag->DisplayText(), "?");
  // The field holds false at this point and "whatever" begins neither "Ja" nor "Nein", so a true
  // value afterwards can only come from this handler.
  flag->OnSetText = [](TField* f, const std::string&) { f->SetAsBoolean(true); };
  flag->SetText("whatever");
  EXPECT_TRUE(flag->AsBoolean());
}

// Follows BLOB contents from a stream into the field, back out to another stream and through a
// post.
TEST(FieldConversion, BlobStreams) {
  auto d = AllTypes();
  auto* blob = static_cast<TBlobField*>(d->FieldByName("Blob"));
  TMemoryStream source;
  source.WriteString("stream contents");
  blob->LoadFromStream(source);
  // "stream contents" has 15 characters, so the size also shows that WriteString adds no length or
  // terminator.
  EXPECT_EQ(blob->BlobSize(), 15);
  TMemoryStream target;
  blob->SaveToStream(target);
  // SaveToStream leaves the position behind the data, and ReadRest reads from the position
  // onwards.
  target.SetPosition(0);
  EXPECT_EQ(target.ReadRest(), "stream contents");
  d->FieldByName("Int")->SetAsInteger(1);
  // Posting ends the insert. The BLOB must still be readable from the stored row, while the write
  // below has to be refused.
  d->Post();
  EXPECT_EQ(blob->AsString(), "stream contents");
  EXPECT_EQ(DbErrorOf([&] { blob->SetAsString("x"); }), "Datenmenge befindet sich nicht im Editier- oder Einf\xFCgemodus");
}

}  // namespace field_conversion_test
