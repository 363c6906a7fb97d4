// The data packet format shared by the writer and the reader: the type
// codes, the value texts and the attribute names (docs/data-packet.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Variant.h"
#include "platform/dataset/DataSet.h"

namespace qen::dataset_detail {

// How a field's values are written in a ROW attribute.
enum class Form { Text, Int, Bool, Float, Decimal, Money, Date, Time, DateTime, Binary, Nested };

struct TypeCode {
  TFieldType Type;
  const char* FieldType;
  const char* SubType;  // null when the type has none
  Form ValueForm;
};

// The code of a field type; null for types a packet cannot carry.
const TypeCode* CodeOf(TFieldType type);
// True for the types whose size a FIELD carries as WIDTH: texts and bytes.
// "fixed" and "fixedFMT" carry WIDTH and DECIMALS (precision and scale);
// the other types have no size in the format.
inline bool HasWidth(const TypeCode& code) { return code.ValueForm == Form::Text || code.ValueForm == Form::Binary; }
// True for the types whose FIELD carries WIDTH (precision) and DECIMALS.
inline bool HasDecimals(const TypeCode& code) { return code.ValueForm == Form::Money || code.Type == ftFMTBcd; }
// The code of a packet type name and subtype, compared without regard to
// case; an unknown subtype falls back to the first code of its name; null
// for an unknown name.
const TypeCode* CodeOf(std::string_view fieldType, std::string_view subType);

// Suffix of the attribute that carries a text XML cannot hold, in Base64.
constexpr std::string_view kBase64Suffix = ".b64";

// True when XML 1.0 can carry the text unchanged.
bool XmlSafe(std::string_view s);
// The length of the UTF-8 character at p (a lead byte of 0x80 or more) when
// it is valid UTF-8 of a character XML 1.0 allows; 0 otherwise.
size_t XmlCharLength(const unsigned char* p, const unsigned char* end);
// The ROW attribute names of the fields, unique, in field order.
std::vector<std::string> AttrNames(const TFieldDefs& defs);

// Value texts written into out (room for kValueTextRoom characters); the
// count written.
constexpr size_t kValueTextRoom = 40;
size_t DateText(int64_t day, char* out);
// "hh:nn:ssmmm" of a time of day in microseconds, and three more digits
// when it has microseconds.
size_t TimeText(int64_t usec, char* out);
size_t FloatText(double d, char* out);
// A number as the exact decimal a fixedFMT value is written as.
std::string DecimalText(const Variant& v);
std::string MoneyText(Currency c);

// The value of a row attribute; false when the text is not a value of the
// field's type.
bool DecodeValue(const TypeCode& code, std::string_view text, bool base64, Variant& out);

}  // namespace qen::dataset_detail
