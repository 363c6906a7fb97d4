// Variant: the dynamically typed value that travels through the system
// (field values, remote-method arguments, template values). Its conversions
// follow the platform's rules: Empty and Null give the empty text, numbers
// and dates are written in the regional format, Booleans as "True"/"False".
#pragma once

#include <cstdint>
#include <cstring>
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
  Array,     // variant array, zero-based
  Decimal    // an exact decimal (the platform's FMTBcd variant), core/Decimal.h
};

class Variant {
public:
  Variant() = default;  // Empty
  Variant(std::nullptr_t) = delete;

  template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Variant(T v) {
    if constexpr (sizeof(T) < 4 || (sizeof(T) == 4 && std::is_signed_v<T>)) {
      SetNumber(VarType::Integer, static_cast<int64_t>(v));
    } else {
      SetNumber(VarType::Int64, static_cast<int64_t>(v));
    }
  }
  Variant(double v) { SetNumber(VarType::Double, v); }
  Variant(float v) { SetNumber(VarType::Double, static_cast<double>(v)); }
  Variant(bool v) { SetNumber(VarType::Boolean, int64_t{v ? 1 : 0}); }
  Variant(const char* v) { SetText(v ? std::string_view(v) : std::string_view()); }
  Variant(const std::string& v) { SetText(v); }
  Variant(std::string_view v) { SetText(v); }
  Variant(Bytes v);
  Variant(VariantArray v);
  Variant(Currency v) { SetNumber(VarType::Currency, v.Scaled); }

  // Copies of numbers, dates and short texts are sixteen bytes copied.
  Variant(const Variant& other) {
    if (other.OwnsNothing()) {
      std::memcpy(FRaw, other.FRaw, sizeof FRaw);
      FLen = other.FLen;
      FType = other.FType;
    } else {
      CopyFrom(other);
    }
  }
  Variant(Variant&& other) noexcept;
  Variant& operator=(const Variant& other);
  Variant& operator=(Variant&& other) noexcept {
    if (this == &other) return *this;
    if (!OwnsNothing()) Release();
    std::memcpy(FRaw, other.FRaw, sizeof FRaw);
    FLen = other.FLen;
    FType = other.FType;
    other.FType = VarType::Empty;
    other.FLen = 0;
    return *this;
  }
  // Numbers, dates and short texts own nothing: nothing to release.
  ~Variant() {
    if (!OwnsNothing()) Release();
  }

  static Variant Null() { Variant v; v.FType = VarType::Null; return v; }
  static Variant FromDate(TDateTime v) { Variant r; r.SetNumber(VarType::Date, v); return r; }
  // A Date exact to the microsecond over the whole range of dates: a
  // microsecond stamp (core/DateTime.h), as data set fields and the
  // database layer keep dates and times. It is a Date like any other; its
  // TDateTime (ToDateTime, ToDouble) is the nearest double in its day.
  static Variant FromUSecStamp(int64_t stamp) {
    Variant r;
    r.SetNumber(VarType::Date, stamp);
    r.FLen = kUSecStamp;
    return r;
  }
  static Variant FromInt64(int64_t v) { Variant r; r.SetNumber(VarType::Int64, v); return r; }
  // A decimal from its canonical text (core/Decimal.h), taken as it is:
  // the caller has it from TryParseDecimal or one of its kin.
  static Variant FromCanonicalDecimal(std::string_view canonical) {
    Variant r;
    r.SetText(canonical);
    r.FType = VarType::Decimal;
    return r;
  }

  VarType Type() const noexcept { return FType; }
  bool IsEmpty() const noexcept { return FType == VarType::Empty; }
  bool IsNull() const noexcept { return FType == VarType::Null; }
  // Empty or Null.
  bool IsClear() const noexcept { return FType == VarType::Empty || FType == VarType::Null; }
  bool IsArray() const noexcept { return FType == VarType::Array; }
  bool IsBytes() const noexcept { return FType == VarType::Bytes; }
  bool IsString() const noexcept { return FType == VarType::String; }
  bool IsDecimal() const noexcept { return FType == VarType::Decimal; }
  bool IsNumeric() const noexcept;  // integer, Int64, Double, Currency, Decimal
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
  // Texts read in the regional date format; a number (a Date's included)
  // that is no date of 0001-01-01 to 9999-12-31 raises EConvertError
  // (CheckDateTimeInRange).
  TDateTime ToDateTime() const;
  // The value as a microsecond stamp: a Date made by FromUSecStamp as it
  // is, any other value from its TDateTime (to the nearest microsecond).
  int64_t ToUSecStamp() const;
  // Whether this is a Date made by FromUSecStamp.
  bool IsUSecStamp() const noexcept { return FType == VarType::Date && FLen == kUSecStamp; }
  // The value as a Decimal variant, exactly: integers and Currency digit for
  // digit, a Double as the shortest decimal that reads back as it, a text
  // read with "." or the regional decimal separator. Raises EConvertError
  // for a text that is no number and for NaN and the infinities.
  Variant ToDecimal() const;

  // Raw access; raise EVariantError when the variant is of another kind.
  // The text of a String without a copy, valid while the variant lives
  // unchanged.
  std::string_view AsStringView() const;
  // The canonical text of a Decimal.
  std::string_view DecimalText() const;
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
  // Sixteen bytes: fourteen bytes of payload, a length byte and the type.
  // Numbers and dates sit in the first eight bytes (a Date's length byte
  // tells a TDateTime from a microsecond stamp); a text (or a decimal's
  // text) of up to kInlineText bytes is held in place; longer texts, byte
  // arrays and variant arrays are owned through a pointer in the first
  // eight bytes.
  static constexpr uint8_t kInlineText = 14;
  static constexpr uint8_t kHeapText = 0xFF;  // FLen of a String held outside
  static constexpr uint8_t kUSecStamp = 1;    // FLen of a Date held as a microsecond stamp

  template <typename T>
  void SetNumber(VarType type, T v) {
    static_assert(sizeof(T) == 8);
    FType = type;
    std::memcpy(FRaw, &v, 8);
  }
  int64_t Int() const { int64_t v; std::memcpy(&v, FRaw, 8); return v; }
  double Dbl() const { double v; std::memcpy(&v, FRaw, 8); return v; }
  // A Date's or a Double's TDateTime, whichever way the Date is held.
  double DateOrDbl() const;
  template <typename T>
  T* Ptr() const { T* p; std::memcpy(&p, FRaw, sizeof p); return p; }
  template <typename T>
  void SetPtr(T* p) { std::memcpy(FRaw, &p, sizeof p); }
  void SetText(std::string_view v);
  std::string_view Text() const;
  bool HoldsText() const noexcept { return FType == VarType::String || FType == VarType::Decimal; }
  bool OwnsNothing() const noexcept {
    return FType < VarType::String || (HoldsText() && FLen != kHeapText);
  }
  void Release() noexcept;
  void CopyFrom(const Variant& other);

  alignas(8) unsigned char FRaw[14] = {};
  uint8_t FLen = 0;
  VarType FType = VarType::Empty;
};

// Helpers in the style of the platform's Var* functions.
static_assert(sizeof(Variant) == 16, "a Variant is sixteen bytes");

inline bool VarIsNull(const Variant& v) { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
inline bool VarIsClear(const Variant& v) { return v.IsClear(); }
inline bool VarIsArray(const Variant& v) { return v.IsArray(); }
inline std::string VarToStr(const Variant& v) { return v.ToString(); }
Variant VarArrayOf(std::initializer_list<Variant> values);

}  // namespace qen
