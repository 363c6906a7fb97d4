#include "core/Variant.h"

#include <cmath>
#include <limits>

#include "core/Codec.h"
#include "core/Exception.h"
#include "core/SysUtils.h"

namespace qen {

namespace {

[[noreturn]] void RaiseCast(VarType from, const char* to) {
  throw EVariantError(std::string("Could not convert variant of type (") + Variant::TypeName(from) +
                      ") into type (" + to + ")");
}

// Whole numbers from floating point round half to even, as the platform's
// variant conversions do.
int64_t RoundToInt64(double v, VarType from, const char* to) {
  const double r = std::nearbyint(v);
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) RaiseCast(from, to);
  return static_cast<int64_t>(r);
}

int64_t RoundCurrency(int64_t scaled) {
  int64_t q = scaled / 10000;
  const int64_t r = scaled % 10000;
  if (r > 5000 || (r == 5000 && (q & 1))) ++q;
  else if (r < -5000 || (r == -5000 && (q & 1))) --q;
  return q;
}

}  // namespace

Currency Currency::FromDouble(double value) {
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
  }
  return "Unknown";
}

bool Variant::IsNumeric() const noexcept {
  return FType == VarType::Integer || FType == VarType::Int64 || FType == VarType::Double ||
         FType == VarType::Currency;
}

bool Variant::IsOrdinal() const noexcept {
  return FType == VarType::Integer || FType == VarType::Int64 || FType == VarType::Boolean;
}

std::string Variant::ToString() const {
  switch (FType) {
    case VarType::Empty:
    case VarType::Null: return {};
    case VarType::Integer:
    case VarType::Int64: return std::to_string(FInt);
    case VarType::Double: return FloatToStr(FDouble);
    case VarType::Currency: return CurrToStr(Currency{FInt});
    case VarType::Date: return DateTimeToStr(FDouble);
    case VarType::Boolean: return FInt ? "True" : "False";
    case VarType::String: return FString;
    case VarType::Bytes:
    case VarType::Array: break;
  }
  RaiseCast(FType, "String");
}

int64_t Variant::ToInt64() const {
  switch (FType) {
    case VarType::Empty: return 0;
    case VarType::Integer:
    case VarType::Int64: return FInt;
    case VarType::Boolean: return FInt ? -1 : 0;
    case VarType::Double:
    case VarType::Date: return RoundToInt64(FDouble, FType, "Int64");
    case VarType::Currency: return RoundCurrency(FInt);
    case VarType::String: {
      int64_t v = 0;
      if (TryStrToInt64(FString, v)) return v;
      double d = 0;
      if (TryStrToFloat(FString, d)) return RoundToInt64(d, FType, "Int64");
      throw EConvertError("'" + FString + "' is not a valid integer value");
    }
    default: break;
  }
  RaiseCast(FType, "Int64");
}

int32_t Variant::ToInt() const {
  if (FType == VarType::Null || FType == VarType::Bytes || FType == VarType::Array)
    RaiseCast(FType, "Integer");
  const int64_t v = ToInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    RaiseCast(FType, "Integer");
  return static_cast<int32_t>(v);
}

double Variant::ToDouble() const {
  switch (FType) {
    case VarType::Empty: return 0.0;
    case VarType::Integer:
    case VarType::Int64: return static_cast<double>(FInt);
    case VarType::Boolean: return FInt ? -1.0 : 0.0;
    case VarType::Double:
    case VarType::Date: return FDouble;
    case VarType::Currency: return Currency{FInt}.ToDouble();
    case VarType::String: return StrToFloat(FString);
    default: break;
  }
  RaiseCast(FType, "Double");
}

Currency Variant::ToCurrency() const {
  switch (FType) {
    case VarType::Empty: return {};
    case VarType::Currency: return Currency{FInt};
    case VarType::Integer:
    case VarType::Int64:
      if (FInt > INT64_MAX / 10000 || FInt < INT64_MIN / 10000) RaiseCast(FType, "Currency");
      return Currency{FInt * 10000};
    case VarType::Boolean: return Currency{FInt ? -10000 : 0};
    case VarType::Double:
    case VarType::Date: return Currency::FromDouble(FDouble);
    case VarType::String: return Currency::FromDouble(StrToFloat(FString));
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
    case VarType::Currency: return FInt != 0;
    case VarType::Double:
    case VarType::Date: return FDouble != 0.0;
    case VarType::String: {
      if (SameText(FString, "True")) return true;
      if (SameText(FString, "False")) return false;
      double d = 0;
      if (TryStrToFloat(FString, d)) return d != 0.0;
      throw EConvertError("'" + FString + "' is not a valid boolean value");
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
    case VarType::Date: return ToDouble();
    case VarType::String: return StrToDateTime(FString);
    default: break;
  }
  RaiseCast(FType, "Date");
}

const Bytes& Variant::AsBytes() const {
  if (FType != VarType::Bytes) RaiseCast(FType, "Array Byte");
  return FBytes;
}

Bytes& Variant::AsBytes() {
  if (FType != VarType::Bytes) RaiseCast(FType, "Array Byte");
  return FBytes;
}

const VariantArray& Variant::AsArray() const {
  if (FType != VarType::Array) RaiseCast(FType, "Array Variant");
  return FArray;
}

VariantArray& Variant::AsArray() {
  if (FType != VarType::Array) RaiseCast(FType, "Array Variant");
  return FArray;
}

size_t Variant::ArrayCount() const { return AsArray().size(); }

const Variant& Variant::operator[](size_t i) const {
  const VariantArray& a = AsArray();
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
         t == VarType::Currency || t == VarType::Date || t == VarType::Boolean;
}

}  // namespace

bool Variant::operator==(const Variant& o) const {
  const Variant& a = *this;
  if (a.IsClear() && o.IsClear()) return true;
  if (a.IsClear() || o.IsClear()) {
    const Variant& clear = a.IsClear() ? a : o;
    const Variant& other = a.IsClear() ? o : a;
    if (other.FType == VarType::String) return other.FString.empty();
    if (clear.IsNull()) return false;
    if (IsNumberLike(other.FType)) return other.ToDouble() == 0.0;
    return false;
  }
  if (a.FType == VarType::String && o.FType == VarType::String) return a.FString == o.FString;
  if (IsNumberLike(a.FType) && IsNumberLike(o.FType)) {
    const bool ai = a.FType == VarType::Integer || a.FType == VarType::Int64;
    const bool oi = o.FType == VarType::Integer || o.FType == VarType::Int64;
    if (ai && oi) return a.FInt == o.FInt;
    if (a.FType == VarType::Currency && o.FType == VarType::Currency) return a.FInt == o.FInt;
    return a.ToDouble() == o.ToDouble();
  }
  if (a.FType == VarType::String || o.FType == VarType::String) {
    const Variant& text = a.FType == VarType::String ? a : o;
    const Variant& other = a.FType == VarType::String ? o : a;
    if (!IsNumberLike(other.FType)) return false;
    if (other.FType == VarType::Boolean) {
      if (SameText(text.FString, "True")) return other.FInt != 0;
      if (SameText(text.FString, "False")) return other.FInt == 0;
    }
    double d = 0;
    if (!TryStrToFloat(text.FString, d)) return false;
    return d == other.ToDouble();
  }
  if (a.FType == VarType::Bytes && o.FType == VarType::Bytes) return a.FBytes == o.FBytes;
  if (a.FType == VarType::Array && o.FType == VarType::Array) return a.FArray == o.FArray;
  return false;
}

Variant VarArrayOf(std::initializer_list<Variant> values) { return Variant(VariantArray(values)); }

}  // namespace qen
