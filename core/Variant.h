// Variant: the dynamically typed value that travels through the system
// (field values, remote-method arguments, template values). Its conversions
// follow the platform's rules: Empty and Null give the empty text, numbers
// and dates are written in the regional format, Booleans as "True"/"False".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/DateTime.h"

namespace qen {

class Variant;
using VariantArray = std::vector<Variant>;
using Bytes = std::vector<uint8_t>;

// Currency: a fixed-point number with four decimals, stored scaled by 10000.
struct Currency {
  int64_t Scaled = 0;
  static Currency FromDouble(double value);
  double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }
  bool operator==(const Currency&) const = default;
};

enum class VarType : uint8_t {
  Empty,
  Null,
  Integer,   // 32-bit signed
  Int64,
  Double,
  Currency,
  Date,
  Boolean,
  String,    // UTF-8 text
  Bytes,     // byte array (the platform's varArray of varByte)
  Array      // variant array, zero-based
};

class Variant {
public:
  Variant() = default;  // Empty
  Variant(std::nullptr_t) = delete;

  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Variant(T v) {
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)) {
      FType = VarType::Integer;
      FInt = static_cast<int64_t>(v);
    } else {
      FType = VarType::Int64;
      FInt = static_cast<int64_t>(v);
    }
  }
  Variant(double v) : FType(VarType::Double), FDouble(v) {}
  Variant(float v) : FType(VarType::Double), FDouble(v) {}
  Variant(bool v) : FType(VarType::Boolean), FInt(v ? 1 : 0) {}
  Variant(const char* v) : FType(VarType::String), FString(v ? v : "") {}
  Variant(std::string v) : FType(VarType::String), FString(std::move(v)) {}
  Variant(std::string_view v) : FType(VarType::String), FString(v) {}
  Variant(Bytes v) : FType(VarType::Bytes), FBytes(std::move(v)) {}
  Variant(VariantArray v) : FType(VarType::Array), FArray(std::move(v)) {}
  Variant(Currency v) : FType(VarType::Currency), FInt(v.Scaled) {}

  static Variant Null() { Variant v; v.FType = VarType::Null; return v; }
  static Variant FromDate(TDateTime v) { Variant r; r.FType = VarType::Date; r.FDouble = v; return r; }
  static Variant FromInt64(int64_t v) { Variant r; r.FType = VarType::Int64; r.FInt = v; return r; }

  VarType Type() const noexcept { return FType; }
  bool IsEmpty() const noexcept { return FType == VarType::Empty; }
  bool IsNull() const noexcept { return FType == VarType::Null; }
  // Empty or Null.
  bool IsClear() const noexcept { return FType == VarType::Empty || FType == VarType::Null; }
  bool IsArray() const noexcept { return FType == VarType::Array; }
  bool IsBytes() const noexcept { return FType == VarType::Bytes; }
  bool IsString() const noexcept { return FType == VarType::String; }
  bool IsNumeric() const noexcept;  // integer, Int64, Double, Currency
  bool IsOrdinal() const noexcept;  // integer, Int64, Boolean

  // The platform's default conversions. Each raises EVariantError
  // ("Could not convert variant of type (X) into type (Y)") where the
  // platform does, and EConvertError for a text that is not a number or date.
  std::string ToString() const;    // Empty and Null give ""
  int32_t ToInt() const;           // Empty gives 0, Null raises
  int64_t ToInt64() const;
  double ToDouble() const;
  Currency ToCurrency() const;
  bool ToBool() const;             // texts "True"/"False" (any case) or numbers
  TDateTime ToDateTime() const;    // texts read in the regional date format

  // Raw access; raise EVariantError when the variant is of another kind.
  const Bytes& AsBytes() const;
  Bytes& AsBytes();
  const VariantArray& AsArray() const;
  VariantArray& AsArray();

  // Element access for arrays (zero-based); raises on a bad index.
  size_t ArrayCount() const;
  const Variant& operator[](size_t i) const;
  Variant& operator[](size_t i);

  // The platform's variant comparison with loose Null rules: Empty equals
  // 0 and ""; Null equals Null, Empty and "" ; numbers compare numerically,
  // a number and a numeric text compare as numbers; texts compare exactly.
  bool operator==(const Variant& other) const;
  bool operator!=(const Variant& other) const { return !(*this == other); }

  // Name of the type as the platform's conversion errors write it:
  // "Empty", "Null", "Integer", "Int64", "Double", "Currency", "Date",
  // "Boolean", "String", "Array Byte", "Array Variant".
  static const char* TypeName(VarType t);

private:
  VarType FType = VarType::Empty;
  int64_t FInt = 0;
  double FDouble = 0.0;
  std::string FString;
  Bytes FBytes;
  VariantArray FArray;
};

// Helpers in the style of the platform's Var* functions.
inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline bool VarIsClear(const Variant& v) { return v.IsClear(); }
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }
inline std::string VarToStr(const Variant& v) { return v.ToString(); }
Variant VarArrayOf(std::initializer_list<Variant> values);

}  // namespace qen
