/*
 * Maps field types to kinds of value and implements field definition lists and typed field access.
 * KindOf sorts each type into a Kind, and most decisions follow it: which types are supported
 * (every kind but Other), how Convert brings a value into its stored form, and which typed
 * accessors a field allows. Values live in the owning data set's current record; TField reads them
 * through GetFieldValue, and each setter passes through Convert before SetFieldValue, so a value
 * enters a record only in its field's own type.
 */
#include "platform/dataset/DataSet.h"

#include <limits>

#include "core/Codec.h"
#include "core/DateTime.h"
#include "core/Exception.h"
#include "platform/dataset/Calendar.h"
#include "platform/dataset/ClientDataSet.h"
#include "platform/dataset/RecordStore.h"

namespace qen {

namespace {

[[noreturn]] void DatabaseError(const std::string& message) { throw EDatabaseError(message); }

enum class Kind { Text, Integer, Large, Boolean, Float, Decimal, Money, Date, Time, DateTime, Binary, Memo, Nested, Other };

// Any type not listed here is Kind::Other, which IsSupportedFieldType rejects and CheckDefs
// refuses when a data set opens.
Kind KindOf(TFieldType t) {
  switch (t) {
    case ftString: case ftFixedChar: case ftWideString: case ftFixedWideChar: case ftGuid:
      return Kind::Text;
    case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftShortint: case ftByte:
      return Kind::Integer;
    case ftLargeint: case ftLongWord:
      return Kind::Large;
    case ftBoolean:
      return Kind::Boolean;
    case ftFloat: case ftSingle: case ftExtended:
      return Kind::Float;
    case ftFMTBcd:
      return Kind::Decimal;
    case ftCurrency: case ftBCD:
      return Kind::Money;
    case ftDate:
      return Kind::Date;
    case ftTime:
      return Kind::Time;
    case ftDateTime: case ftTimeStamp:
      return Kind::DateTime;
    case ftBytes: case ftVarBytes: case ftBlob: case ftGraphic: case ftTypedBinary:
      return Kind::Binary;
    case ftMemo: case ftWideMemo: case ftFmtMemo:
      return Kind::Memo;
    case ftDataSet:
      return Kind::Nested;
    default:
      return Kind::Other;
  }
}

struct IntRange {
  int64_t Min, Max;
};

// Every integer type not listed takes the Int32 range (ftInteger, ftAutoInc); ftLongWord exceeds
// it, which is why it is Kind::Large.
IntRange RangeOf(TFieldType t) {
  switch (t) {
    case ftShortint: return {-128, 127};
    case ftByte: return {0, 255};
    case ftSmallint: return {-32768, 32767};
    case ftWord: return {0, 65535};
    case ftLongWord: return {0, 4294967295LL};
    case ftLargeint: return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    default: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Field types

const char* FieldTypeName(TFieldType type) {
  // Indexed by ordinal, so the order must follow TFieldType exactly; a negative or too-large
  // ordinal gives "ftUnknown".
  static const char* const kNames[] = {
      "ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat",
      "ftCurrency", "ftBCD", "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes",
      "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic", "ftFmtMemo", "ftParadoxOle", "ftDBaseOle",
      "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",
      "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
      "ftInterface", "ftIDispatch", "ftGuid", "ftTimeStamp", "ftFMTBcd", "ftFixedWideChar",
      "ftWideMemo", "ftOraTimeStamp", "ftOraInterval", "ftLongWord", "ftShortint", "ftByte",
      "ftExtended", "ftConnection", "ftParams", "ftStream", "ftTimeStampOffset", "ftObject",
      "ftSingle"};
  int i = static_cast<int>(type);
  if (i < 0 || i >= static_cast<int>(std::size(kNames))) return "ftUnknown";
  return kNames[i];
}

bool IsSupportedFieldType(TFieldType type) { return KindOf(type) != Kind::Other; }

bool IsTimeFieldType(TFieldType type) { return KindOf(type) == Kind::Time || KindOf(type) == Kind::DateTime; }

// ---------------------------------------------------------------------------
// Field definitions

TFieldDef& TFieldDefs::Add(std::string_view name, TFieldType type, int size, bool required) {
  // Both checks run before anything changes; the duplicate check uses the same case-insensitive
  // index as IndexOf.
  if (name.empty()) DatabaseError("A field definition needs a name");
  if (Find(name)) DatabaseError("Duplicate field name '" + std::string(name) + "'");
  TFieldDef def;
  def.Name = std::string(name);
  def.DataType = type;
  def.Size = size;
  def.Required = required;
  // Time and date-time definitions start as PrecisionNotGiven, which Convert treats as millisecond
  // precision.
  if (IsTimeFieldType(type)) def.Precision = PrecisionNotGiven;
  FIndex.emplace(AsciiUpperCase(name), static_cast<int>(FItems.size()));
  FItems.push_back(std::move(def));
  // The returned reference is valid only until the next Add, since the vector may reallocate.
  return FItems.back();
}

// at() throws std::out_of_range for a bad index instead of EDatabaseError.
TFieldDef& TFieldDefs::operator[](int i) { return FItems.at(static_cast<size_t>(i)); }
const TFieldDef& TFieldDefs::operator[](int i) const { return FItems.at(static_cast<size_t>(i)); }

int TFieldDefs::IndexOf(std::string_view name) const {
  // Looks up the same ASCII upper-case key Add stores.
  auto it = FIndex.find(AsciiUpperCase(name));
  return it == FIndex.end() ? -1 : it->second;
}

TFieldDef* TFieldDefs::Find(std::string_view name) {
  int i = IndexOf(name);
  return i < 0 ? nullptr : &FItems[static_cast<size_t>(i)];
}

const TFieldDef* TFieldDefs::Find(std::string_view name) const {
  int i = IndexOf(name);
  return i < 0 ? nullptr : &FItems[static_cast<size_t>(i)];
}

// Compares the definitions in order; FIndex is derived from them and not compared.
bool TFieldDefs::operator==(const TFieldDefs& other) const { return FItems == other.FItems; }

// ---------------------------------------------------------------------------
// TField

TField::TField(TDataSet& owner, const TFieldDef& def, int index)
    : Name(def.Name),
      FOwner(owner),
      FFieldName(def.Name),
      FDataType(def.DataType),
      FSize(def.Size),
      FPrecision(def.Precision),
      FRequired(def.Required),
      FOrigin(def.Origin),
      FIndex(index) {
  // A nested field owns a client data set with a copy of the child definitions; the parent link
  // lets it bring the owner's record into edit mode and mark it modified.
  if (def.DataType == ftDataSet) {
    FNested = std::make_unique<TClientDataSet>();
    FNested->FieldDefs() = def.ChildDefs;
    FNested->FParentField = this;
  }
}

TField::~TField() = default;

bool TField::IsNull() const {
  if (FDataType == ftDataSet) {
    // A nested field is null when its data set is closed or holds no rows.
    return !FNested->Active() || FNested->Store().empty();
  }
  return FOwner.GetFieldValue(FIndex).IsClear();
}

bool TField::IsBlob() const {
  Kind k = KindOf(FDataType);
  // Binary and memo kinds count as blobs, except the sized byte types ftBytes and ftVarBytes.
  return FDataType != ftBytes && FDataType != ftVarBytes && (k == Kind::Binary || k == Kind::Memo);
}

void TField::Clear() { FOwner.SetFieldValue(FIndex, Variant::Null()); }

void TField::RaiseAccess(const char* asType) const {
  DatabaseError("Field '" + FFieldName + "' of type " + FieldTypeName(FDataType) +
                " cannot be accessed as " + asType);
}

// Copies the stored value; raises for ftDataSet through StoredValue.
Variant TField::Value() const { return StoredValue(); }

const Variant& TField::StoredValue() const {
  if (FDataType == ftDataSet) RaiseAccess("a value; use its nested data set");
  return FOwner.GetFieldValue(FIndex);
}

Variant TField::Convert(const Variant& value) const {
  // A clear input becomes Null before the field's kind is looked at.
  if (value.IsClear()) return Variant::Null();
  auto bytesToText = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  switch (KindOf(FDataType)) {
    case Kind::Text:
    case Kind::Memo:
      if (value.IsBytes()) return Variant(bytesToText(value.AsBytes()));
      return Variant(value.ToString());
    case Kind::Integer:
    case Kind::Large: {
      // Range-checked in 64 bits before narrowing: assigning 300 to an ftByte field raises with
      // "The allowed range is 0 to 255".
      int64_t v = value.ToInt64();
      IntRange r = RangeOf(FDataType);
      if (v < r.Min || v > r.Max)
        DatabaseError(std::to_string(v) + " is not a valid value for field '" + FFieldName +
                      "'. The allowed range is " + std::to_string(r.Min) + " to " +
                      std::to_string(r.Max));
      if (KindOf(FDataType) == Kind::Large) return Variant::FromInt64(v);
      return Variant(static_cast<int32_t>(v));
    }
    case Kind::Boolean:
      return Variant(value.ToBool());
    case Kind::Float: {
      double d = value.ToDouble();
      // ftSingle rounds through float, so the stored double holds what a single can.
      if (FDataType == ftSingle) d = static_cast<float>(d);
      return Variant(d);
    }
    case Kind::Decimal:
      // Kept exact: a decimal column's digits as the engine gave them.
      return value.ToDecimal();
    case Kind::Money:
      return Variant(value.ToCurrency());
    case Kind::Date:
    case Kind::Time:
    case Kind::DateTime: {
      // Kept exact as a microsecond stamp, to the millisecond, or to the
      // microsecond in a field of more digits of a second (a DATETIME(6)
      // column's). A stamp (a value read from a column or a packet) is
      // cut, never rounded, so that 23:59:59.9999 stays in its second and
      // its day; a TDateTime is read as the value of the field's unit it
      // stands for, which a double after 2079 carries only to within its
      // step (DateTimeToUSecStamp).
      const int digits = FPrecision > 3 ? 6 : 3;
      int64_t stamp = value.IsUSecStamp() ? CutUSecStamp(value.ToUSecStamp(), digits)
                                          : DateTimeToUSecStamp(value.ToDateTime(), digits);
      // A date keeps only the day, a time only the time of day, each from the same stamp.
      if (KindOf(FDataType) == Kind::Date) stamp -= USecStampTimeOfDay(stamp);
      if (KindOf(FDataType) == Kind::Time) stamp = USecStampTimeOfDay(stamp);
      return Variant::FromUSecStamp(stamp);
    }
    case Kind::Binary: {
      if (value.IsBytes()) return value;
      if (value.IsString()) {
        const std::string s = value.ToString();
        return Variant(Bytes(s.begin(), s.end()));
      }
      // An array is read as one byte per element: [65, 66] gives two bytes, and 256 or -1 raises.
      if (value.IsArray()) {
        Bytes b;
        for (const Variant& e : value.AsArray()) {
          int v = e.ToInt();
          if (v < 0 || v > 255)
            DatabaseError("Field '" + FFieldName + "' takes bytes; " + std::to_string(v) + " is not one");
          b.push_back(static_cast<uint8_t>(v));
        }
        return Variant(std::move(b));
      }
      DatabaseError("Field '" + FFieldName + "' of type " + FieldTypeName(FDataType) +
                    " cannot take a value of type " + Variant::TypeName(value.Type()));
    }
    // Nested fields raise here; Other types leave the switch and raise below.
    case Kind::Nested:
      RaiseAccess("a value; use its nested data set");
    case Kind::Other:
      break;
  }
  RaiseAccess("a value");
}

void TField::SetValue(const Variant& value) { FOwner.SetFieldValue(FIndex, Convert(value)); }

std::string TField::AsString() const {
  const Variant& v = FOwner.GetFieldValue(FIndex);
  if (FDataType == ftDataSet) RaiseAccess("String");
  if (v.IsClear()) return "";
  // Byte values read as their raw characters.
  if (v.IsBytes()) return std::string(v.AsBytes().begin(), v.AsBytes().end());
  return v.ToString();
}

void TField::SetAsString(std::string_view value) { SetValue(Variant(value)); }

int32_t TField::AsInteger() const {
  // Shares AsLargeInt's allowed kinds and adds an Int32 check: an ftLargeint holding 5000000000
  // raises.
  int64_t v = AsLargeInt();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    DatabaseError("The value " + std::to_string(v) + " of field '" + FFieldName +
                  "' does not fit an Integer");
  return static_cast<int32_t>(v);
}

void TField::SetAsInteger(int32_t value) { SetValue(Variant(value)); }

int64_t TField::AsLargeInt() const {
  switch (KindOf(FDataType)) {
    // Only text and numeric kinds; others raise even when the value is null, and a clear value
    // reads as 0.
    case Kind::Text: case Kind::Memo: case Kind::Integer: case Kind::Large:
    case Kind::Float: case Kind::Decimal: case Kind::Money:
      break;
    default:
      RaiseAccess("Integer");
  }
  const Variant& v = FOwner.GetFieldValue(FIndex);
  if (v.IsClear()) return 0;
  return v.ToInt64();
}

void TField::SetAsLargeInt(int64_t value) { SetValue(Variant::FromInt64(value)); }

double TField::AsFloat() const {
  switch (KindOf(FDataType)) {
    // Every supported kind but Boolean, Binary and Nested may read as a double; a clear value
    // reads as 0.
    case Kind::Boolean: case Kind::Binary: case Kind::Nested: case Kind::Other:
      RaiseAccess("Float");
    default:
      break;
  }
  const Variant& v = FOwner.GetFieldValue(FIndex);
  if (v.IsClear()) return 0;
  return v.ToDouble();
}

void TField::SetAsFloat(double value) { SetValue(Variant(value)); }

Currency TField::AsCurrency() const {
  switch (KindOf(FDataType)) {
    // The same kinds as AsLargeInt; a clear value reads as a default Currency.
    case Kind::Text: case Kind::Memo: case Kind::Integer: case Kind::Large:
    case Kind::Float: case Kind::Decimal: case Kind::Money:
      break;
    default:
      RaiseAccess("Currency");
  }
  const Variant& v = FOwner.GetFieldValue(FIndex);
  if (v.IsClear()) return {};
  return v.ToCurrency();
}

void TField::SetAsCurrency(Currency value) { SetValue(Variant(value)); }

TDateTime TField::AsDateTime() const {
  switch (KindOf(FDataType)) {
    // Only text and date and time kinds; a clear value reads as the date-time 0.
    case Kind::Text: case Kind::Memo: case Kind::Date: case Kind::Time: case Kind::DateTime:
      break;
    default:
      RaiseAccess("DateTime");
  }
  const Variant& v = FOwner.GetFieldValue(FIndex);
  if (v.IsClear()) return 0;
  return v.ToDateTime();
}

void TField::SetAsDateTime(TDateTime value) { SetValue(Variant::FromDate(value)); }

bool TField::AsBoolean() const {
  switch (KindOf(FDataType)) {
    // Only text, memo and Boolean fields; a clear value reads as false.
    case Kind::Text: case Kind::Memo: case Kind::Boolean:
      break;
    default:
      RaiseAccess("Boolean");
  }
  const Variant& v = FOwner.GetFieldValue(FIndex);
  if (v.IsClear()) return false;
  return v.ToBool();
}

void TField::SetAsBoolean(bool value) { SetValue(Variant(value)); }

Bytes TField::AsBytes() const {
  switch (KindOf(FDataType)) {
    // Text values give the bytes of their string form; a clear value gives no bytes.
    case Kind::Text: case Kind::Memo: case Kind::Binary:
      break;
    default:
      RaiseAccess("Bytes");
  }
  const Variant& v = FOwner.GetFieldValue(FIndex);
  if (v.IsClear()) return {};
  if (v.IsBytes()) return v.AsBytes();
  std::string s = v.ToString();
  return Bytes(s.begin(), s.end());
}

void TField::SetAsBytes(Bytes value) { SetValue(Variant(std::move(value))); }

}  // namespace qen
