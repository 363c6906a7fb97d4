/*
 * Holds a value of one of several kinds, with FType telling which, and converts between them.
 * Short strings and decimals live inline in FRaw with their length in FLen. Longer ones go to a
 * heap block marked by FLen == kHeapText, and byte and variant arrays are owned through
 * SetPtr/Ptr. Release, CopyFrom and the move constructor keep that ownership in step. The To*
 * conversions switch on FType, raise EVariantError through RaiseCast where a kind has no
 * conversion, and raise EConvertError where text does not parse. operator== compares across kinds:
 * exactly for integers, currencies, stamps and decimals, as doubles otherwise, and by parsing when
 * one side is text.
 */
#include "core/Variant.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "core/Codec.h"
#include "core/Decimal.h"
#include "core/Exception.h"
#include "core/SysUtils.h"

namespace qen {

namespace {

// [[noreturn]] lets conversion switches end in this call without a return.
[[noreturn]] void RaiseCast(VarType from, const char* to) {
  throw EVariantError(std::string("Could not convert variant of type (") + Variant::TypeName(from) +
                      ") into type (" + to + ")");
}

// Whole numbers from floating point round half to even, as the platform's
// variant conversions do.
int64_t RoundToInt64(double v, VarType from, const char* to) {
  // In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(v);
  // The negated test also catches NaN, which fails both comparisons.
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) RaiseCast(from, to);
  return static_cast<int64_t>(r);
}

// Turns a value scaled by 10000 into a whole number, rounding half to even. 25000 gives 2 and
// 35000 gives 4. Division truncates toward zero, so -35000 gives q = -3 and r = -5000, and since q
// is odd the result is -4.
int64_t RoundCurrency(int64_t scaled) {
  int64_t q = scaled / 10000;
  const int64_t r = scaled % 10000;
  if (r > 5000 || (r == 5000 && (q & 1))) ++q;
  else if (r < -5000 || (r == -5000 && (q & 1))) --q;
  return q;
}

}  // namespace

// ---------------------------------------------------------------------------
// Storage

namespace {

// A text longer than the inline room: its length, then its bytes.
char* NewHeapText(std::string_view v) {
  // The block holds the length as a size_t, then the bytes, with no terminator. memcpy reads and
  // writes the length whatever the block's alignment.
  char* block = new char[sizeof(size_t) + v.size()];
  const size_t size = v.size();
  std::memcpy(block, &size, sizeof size);
  if (!v.empty()) std::memcpy(block + sizeof size, v.data(), v.size());
  return block;
}

// The view points into the block and is valid only while the block lives.
std::string_view HeapText(const char* block) {
  size_t size;
  std::memcpy(&size, block, sizeof size);
  return {block + sizeof size, size};
}

}  // namespace

Variant::Variant(Bytes v) {
  SetPtr(new Bytes(std::move(v)));
  FType = VarType::Bytes;
}

Variant::Variant(VariantArray v) {
  SetPtr(new VariantArray(std::move(v)));
  FType = VarType::Array;
}

void Variant::SetText(std::string_view v) {
  // FLen doubles as the marker: a length for inline text, kHeapText for a heap block.
  if (v.size() <= kInlineText) {
    if (!v.empty()) std::memcpy(FRaw, v.data(), v.size());
    FLen = static_cast<uint8_t>(v.size());
  } else {
    SetPtr(NewHeapText(v));
    FLen = kHeapText;
  }
  FType = VarType::String;
}

std::string_view Variant::Text() const {
  if (FLen == kHeapText) return HeapText(Ptr<char>());
  return {reinterpret_cast<const char*>(FRaw), FLen};
}

// String and Decimal share the text storage; other kinds own nothing. The reset to Empty makes a
// second Release do nothing.
void Variant::Release() noexcept {
  switch (FType) {
    case VarType::String:
    case VarType::Decimal:
      if (FLen == kHeapText) delete[] Ptr<char>();
      break;
    case VarType::Bytes: delete Ptr<Bytes>(); break;
    case VarType::Array: delete Ptr<VariantArray>(); break;
    default: break;
  }
  FType = VarType::Empty;
  FLen = 0;
}

// Heap text, bytes and arrays are copied deeply. Everything else, inline text included, is copied
// bytewise from FRaw.
void Variant::CopyFrom(const Variant& other) {
  switch (other.FType) {
    case VarType::String:
    case VarType::Decimal:
      if (other.FLen == kHeapText) {
        SetPtr(NewHeapText(other.Text()));
        FLen = kHeapText;
        FType = other.FType;
        return;
      }
      break;
    case VarType::Bytes:
      SetPtr(new Bytes(*other.Ptr<Bytes>()));
      FType = VarType::Bytes;
      return;
    case VarType::Array:
      SetPtr(new VariantArray(*other.Ptr<VariantArray>()));
      FType = VarType::Array;
      return;
    default: break;
  }
  std::memcpy(FRaw, other.FRaw, sizeof FRaw);
  FLen = other.FLen;
  FType = other.FType;
}

Variant::Variant(Variant&& other) noexcept {
  std::memcpy(FRaw, other.FRaw, sizeof FRaw);
  FLen = other.FLen;
  FType = other.FType;
  // The moved-from value is left Empty, so its Release does not free the block now owned here.
  other.FType = VarType::Empty;
  other.FLen = 0;
}

Variant& Variant::operator=(const Variant& other) {
  if (this == &other) return *this;
  // The copy is made before this object changes, so an exception while copying leaves *this as it
  // was.
  Variant copy(other);
  return *this = std::move(copy);
}


Currency Currency::FromDouble(double value) {
  // Example: 1.5 gives 15000. Values whose scaled form leaves the int64 range, or NaN, raise an
  // error naming Double.
  const double scaled = std::nearbyint(value * 10000.0);
  if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0))
    RaiseCast(VarType::Double, "Currency");
  return Currency{static_cast<int64_t>(scaled)};
}

const char* Variant::TypeName(VarType t) {
  switch (t) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Integer: return "Integer";
    case VarType::Int64: return "Int64";
    case VarType::Double: return "Double";
    case VarType::Currency: return "Currency";
    case VarType::Date: return "Date";
    case VarType::Boolean: return "Boolean";
    case VarType::String: return "String";
    case VarType::Bytes: return "Array Byte";
    case VarType::Array: return "Array Variant";
    case VarType::Decimal: return "FMTBcd";
  }
  // Reached only for a value outside the listed kinds.
  return "Unknown";
}

bool Variant::IsNumeric() const noexcept {
  return FType == VarType::Integer || FType == VarType::Int64 || FType == VarType::Double ||
         FType == VarType::Currency || FType == VarType::Decimal;
}

bool Variant::IsOrdinal() const noexcept {
  return FType == VarType::Integer || FType == VarType::Int64 || FType == VarType::Boolean;
}

std::string Variant::ToString() const {
  switch (FType) {
    case VarType::Empty:
    case VarType::Null: return {};
    case VarType::Integer:
    case VarType::Int64: return std::to_string(Int());
    case VarType::Double: return FloatToStr(Dbl());
    // The Currency is built from the scaled integer.
    case VarType::Currency: return CurrToStr(Currency{Int()});
    // A stamp's text shows it cut to the millisecond, the finest the
    // regional text shows, so it never moves to the next second or day.
    case VarType::Date: return DateTimeToStr(IsUSecStamp() ? USecStampToDateTime(CutUSecStamp(Int(), 3)) : Dbl());
    case VarType::Boolean: return Int() ? "True" : "False";
    case VarType::String: return std::string(Text());
    case VarType::Decimal: {
      // Decimal text is stored with '.', which is swapped for the regional separator here: "12.50"
      // shows as "12,50" where the separator is a comma.
      std::string text(Text());
      const char separator = FormatSettings().DecimalSeparator;
      if (separator != '.')
        if (const size_t dot = text.find('.'); dot != std::string::npos) text[dot] = separator;
      return text;
    }
    case VarType::Bytes:
    case VarType::Array: break;
  }
  // Bytes and arrays have no text and raise.
  RaiseCast(FType, "String");
}

int64_t Variant::ToInt64() const {
  switch (FType) {
    case VarType::Empty: return 0;
    case VarType::Integer:
    case VarType::Int64: return Int();
    // True converts to -1, as in the other conversions below.
    case VarType::Boolean: return Int() ? -1 : 0;
    case VarType::Double:
    case VarType::Date: return RoundToInt64(DateOrDbl(), FType, "Int64");
    // Rounds half to even: 2.5 (25000) gives 2.
    case VarType::Currency: return RoundCurrency(Int());
    case VarType::Decimal: {
      int64_t v = 0;
      if (!DecimalToScaled(Text(), 0, v)) RaiseCast(FType, "Int64");
      return v;
    }
    case VarType::String: {
      int64_t v = 0;
      // Integer text is read exactly first. Other numeric text is parsed as a float and rounded,
      // so "3.5" gives 4. Anything else raises EConvertError.
      if (TryStrToInt64(Text(), v)) return v;
      double d = 0;
      if (TryStrToFloat(Text(), d)) return RoundToInt64(d, FType, "Int64");
      throw EConvertError("'" + std::string(Text()) + "' is not a valid integer value");
    }
    default: break;
  }
  RaiseCast(FType, "Int64");
}

int32_t Variant::ToInt() const {
  // These kinds are refused here, so the error names Integer rather than the Int64 that ToInt64
  // would name.
  if (FType == VarType::Null || FType == VarType::Bytes || FType == VarType::Array)
    RaiseCast(FType, "Integer");
  const int64_t v = ToInt64();
  // Example: 3000000000 is a valid Int64 but is refused as an Integer.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    RaiseCast(FType, "Integer");
  return static_cast<int32_t>(v);
}

double Variant::ToDouble() const {
  switch (FType) {
    case VarType::Empty: return 0.0;
    case VarType::Integer:
    case VarType::Int64: return static_cast<double>(Int());
    case VarType::Boolean: return Int() ? -1.0 : 0.0;
    case VarType::Double:
    case VarType::Date: return DateOrDbl();
    case VarType::Currency: return Currency{Int()}.ToDouble();
    case VarType::Decimal: return DecimalToDouble(Text());
    // StrToFloat raises EConvertError for text that does not parse.
    case VarType::String: return StrToFloat(Text());
    default: break;
  }
  RaiseCast(FType, "Double");
}

Currency Variant::ToCurrency() const {
  switch (FType) {
    case VarType::Empty: return {};
    case VarType::Currency: return Currency{Int()};
    case VarType::Integer:
    case VarType::Int64:
      // The bounds are tested before multiplying, so the product cannot overflow.
      if (Int() > INT64_MAX / 10000 || Int() < INT64_MIN / 10000) RaiseCast(FType, "Currency");
      return Currency{Int() * 10000};
    case VarType::Boolean: return Currency{Int() ? -10000 : 0};
    case VarType::Double:
    case VarType::Date: return Currency::FromDouble(DateOrDbl());
    case VarType::Decimal: {
      Currency c;
      // Four decimal places, matching the scale of Currency.
      if (!DecimalToScaled(Text(), 4, c.Scaled)) RaiseCast(FType, "Currency");
      return c;
    }
    case VarType::String: return Currency::FromDouble(StrToFloat(Text()));
    default: break;
  }
  RaiseCast(FType, "Currency");
}

bool Variant::ToBool() const {
  switch (FType) {
    case VarType::Empty: return false;
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Boolean:
    case VarType::Currency: return Int() != 0;
    case VarType::Double:
    case VarType::Date: return DateOrDbl() != 0.0;
    case VarType::Decimal: return CompareDecimals(Text(), "0") != 0;
    case VarType::String: {
      // Then any numeric text: "0.0" is false and "2" is true. Other text raises EConvertError.
      if (SameText(Text(), "True")) return true;
      if (SameText(Text(), "False")) return false;
      double d = 0;
      if (TryStrToFloat(Text(), d)) return d != 0.0;
      throw EConvertError("'" + std::string(Text()) + "' is not a valid boolean value");
    }
    default: break;
  }
  RaiseCast(FType, "Boolean");
}

TDateTime Variant::ToDateTime() const {
  switch (FType) {
    case VarType::Empty: return 0.0;
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Boolean:
    case VarType::Currency:
    case VarType::Double:
    case VarType::Decimal:
    case VarType::Date: {
      // A number that is no date of the range (NaN, an infinity, a day past
      // 9999-12-31) is refused here, before any conversion takes it apart.
      const double value = ToDouble();
      CheckDateTimeInRange(value);
      return value;
    }
    // Text is read in the regional date and time format.
    case VarType::String: return StrToDateTime(Text());
    default: break;
  }
  RaiseCast(FType, "Date");
}

int64_t Variant::ToUSecStamp() const {
  // A stamp is answered as it stands, with no round trip through a double.
  if (IsUSecStamp()) return Int();
  return DateTimeToUSecStamp(ToDateTime());
}

// A Date holds either a microsecond stamp in its integer or a day count as a double.
double Variant::DateOrDbl() const { return IsUSecStamp() ? USecStampToDateTime(Int()) : Dbl(); }

Variant Variant::ToDecimal() const {
  std::string text;
  switch (FType) {
    case VarType::Decimal: return *this;
    case VarType::Empty: return FromCanonicalDecimal("0");
    case VarType::Integer:
    case VarType::Int64: return FromCanonicalDecimal(DecimalFromInt64(Int()));
    // True becomes "-1", as in the other conversions.
    case VarType::Boolean: return FromCanonicalDecimal(Int() ? "-1" : "0");
    case VarType::Currency: return FromCanonicalDecimal(DecimalFromScaled(Int(), 4));
    case VarType::Double:
    case VarType::Date: {
      // A double that cannot be made into decimal text raises, with the number written by
      // FloatToStr.
      if (!TryDecimalFromDouble(DateOrDbl(), text))
        throw EConvertError("'" + FloatToStr(DateOrDbl()) + "' is not a valid BCD value");
      return FromCanonicalDecimal(text);
    }
    case VarType::String:
      // The text is read with the regional decimal separator.
      if (!TryParseDecimal(Text(), text, FormatSettings().DecimalSeparator))
        throw EConvertError("'" + std::string(Text()) + "' is not a valid BCD value");
      return FromCanonicalDecimal(text);
    default: break;
  }
  RaiseCast(FType, "FMTBcd");
}

std::string_view Variant::DecimalText() const {
  if (FType != VarType::Decimal) RaiseCast(FType, "FMTBcd");
  return Text();
}

std::string_view Variant::AsStringView() const {
  if (FType != VarType::String) RaiseCast(FType, "String");
  return Text();
}

const Bytes& Variant::AsBytes() const {
  if (FType != VarType::Bytes) RaiseCast(FType, "Array Byte");
  return *Ptr<Bytes>();
}

Bytes& Variant::AsBytes() {
  if (FType != VarType::Bytes) RaiseCast(FType, "Array Byte");
  return *Ptr<Bytes>();
}

const VariantArray& Variant::AsArray() const {
  if (FType != VarType::Array) RaiseCast(FType, "Array Variant");
  return *Ptr<VariantArray>();
}

VariantArray& Variant::AsArray() {
  if (FType != VarType::Array) RaiseCast(FType, "Array Variant");
  return *Ptr<VariantArray>();
}

size_t Variant::ArrayCount() const { return AsArray().size(); }

const Variant& Variant::operator[](size_t i) const {
  const VariantArray& a = AsArray();
  // The same bound check as the const overload, on the writable array.
  if (i >= a.size())
    throw EVariantError("Variant array index " + std::to_string(i) + " out of bounds (" +
                        std::to_string(a.size()) + " elements)");
  return a[i];
}

Variant& Variant::operator[](size_t i) {
  VariantArray& a = AsArray();
  if (i >= a.size())
    throw EVariantError("Variant array index " + std::to_string(i) + " out of bounds (" +
                        std::to_string(a.size()) + " elements)");
  return a[i];
}

namespace {

bool IsNumberLike(VarType t) {
  return t == VarType::Integer || t == VarType::Int64 || t == VarType::Double ||
         t == VarType::Currency || t == VarType::Date || t == VarType::Boolean || t == VarType::Decimal;
}

// Kinds a decimal compares with digit for digit; a Double or a Date is
// compared as a double.
bool IsExactNumber(VarType t) {
  return t == VarType::Integer || t == VarType::Int64 || t == VarType::Currency || t == VarType::Decimal;
}

}  // namespace

// When either side is clear, the other side decides. An empty string equals either clear value, so
// Null equals "". A Null equals nothing else. An Empty equals a number-like value that converts to
// 0.0.
bool Variant::operator==(const Variant& o) const {
  const Variant& a = *this;
  if (a.IsClear() && o.IsClear()) return true;
  if (a.IsClear() || o.IsClear()) {
    const Variant& clear = a.IsClear() ? a : o;
    const Variant& other = a.IsClear() ? o : a;
    if (other.FType == VarType::String) return other.Text().empty();
    if (clear.IsNull()) return false;
    if (IsNumberLike(other.FType)) return other.ToDouble() == 0.0;
    return false;
  }
  if (a.FType == VarType::String && o.FType == VarType::String) return a.Text() == o.Text();
  if (IsNumberLike(a.FType) && IsNumberLike(o.FType)) {
    const bool ai = a.FType == VarType::Integer || a.FType == VarType::Int64;
    const bool oi = o.FType == VarType::Integer || o.FType == VarType::Int64;
    // Exact cases first: two integers, two currencies and two stamps compare their stored integers
    // without rounding through a double.
    if (ai && oi) return a.Int() == o.Int();
    if (a.FType == VarType::Currency && o.FType == VarType::Currency) return a.Int() == o.Int();
    if (a.IsUSecStamp() && o.IsUSecStamp()) return a.Int() == o.Int();
    // A decimal with an exact kind compares digit for digit, so large Int64 values that differ by
    // 1 stay unequal. The remaining pairs compare as doubles.
    if ((a.FType == VarType::Decimal || o.FType == VarType::Decimal) && IsExactNumber(a.FType) &&
        IsExactNumber(o.FType))
      return CompareDecimals(a.ToDecimal().Text(), o.ToDecimal().Text()) == 0;
    return a.ToDouble() == o.ToDouble();
  }
  if (a.FType == VarType::String || o.FType == VarType::String) {
    const Variant& text = a.FType == VarType::String ? a : o;
    const Variant& other = a.FType == VarType::String ? o : a;
    if (!IsNumberLike(other.FType)) return false;
    // A Boolean matches "True" only when it is nonzero and "False" only when it is zero. Other
    // text must parse as a regional float, so "1.0" equals Integer 1 and unparsable text is
    // unequal.
    if (other.FType == VarType::Boolean) {
      if (SameText(text.Text(), "True")) return other.Int() != 0;
      if (SameText(text.Text(), "False")) return other.Int() == 0;
    }
    double d = 0;
    if (!TryStrToFloat(text.Text(), d)) return false;
    return d == other.ToDouble();
  }
  if (a.FType == VarType::Bytes && o.FType == VarType::Bytes) return *a.Ptr<Bytes>() == *o.Ptr<Bytes>();
  // Arrays compare element by element through this operator.
  if (a.FType == VarType::Array && o.FType == VarType::Array) return *a.Ptr<VariantArray>() == *o.Ptr<VariantArray>();
  return false;
}

Variant VarArrayOf(std::initializer_list<Variant> values) { return Variant(VariantArray(values)); }

}  // namespace qen
