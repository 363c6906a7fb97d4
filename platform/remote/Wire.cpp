#include "platform/remote/Wire.h"

#include <cmath>

#include "core/Base64.h"
#include "core/Exception.h"

namespace qen::wire {

namespace {


// An XML data packet starts with the XML declaration or the DATAPACKET
// element itself (after an optional byte-order mark and blanks).
bool LooksLikeDataPacket(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\r' || text.front() == '\n' || text.front() == '\t'))
    text.remove_prefix(1);
  if (text.starts_with("<DATAPACKET")) return true;
  if (!text.starts_with("<?xml")) return false;
  return text.substr(0, 512).find("<DATAPACKET") != std::string_view::npos;
}

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || (extra > 0 && i + extra >= s.size())) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += extra + 1;
  }
  return true;
}

[[noreturn]] void Malformed(const Json& value, const std::string& why) {
  std::string text = value.dump();
  if (text.size() > 80) text = text.substr(0, 80) + "...";
  throw EInvalidOperation("Malformed value " + text + " on the wire: " + why);
}

Json DoubleToJson(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  return d;
}

double DoubleFromJson(const Json& value, const Json& whole) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    auto s = value.get<std::string>();
    if (s == "NaN") return std::nan("");
    if (s == "Infinity") return HUGE_VAL;
    if (s == "-Infinity") return -HUGE_VAL;
  }
  Malformed(whole, "not a number");
}

int64_t Int64FromJson(const Json& value, const Json& whole) {
  if (!value.is_string()) Malformed(whole, "a 64-bit integer travels as decimal text");
  const std::string s = value.get<std::string>();
  size_t used = 0;
  int64_t n = 0;
  try {
    n = std::stoll(s, &used);
  } catch (const std::exception&) {
    Malformed(whole, "not a 64-bit integer");
  }
  if (used != s.size()) Malformed(whole, "not a 64-bit integer");
  return n;
}

}  // namespace

static Bytes DecodeBase64(const std::string& text) {
  Bytes out;
  if (!TryBase64DecodeStrict(text, out)) throw EInvalidOperation("Malformed Base64 text in a message");
  return out;
}

Json EncodeVariant(const Variant& value, std::vector<Bytes>* attachments, bool plainText) {
  switch (value.Type()) {
    case VarType::Empty: return {{"t", "empty"}};
    case VarType::Null: return {{"t", "null"}};
    case VarType::Integer: return {{"t", "integer"}, {"v", value.ToInt()}};
    case VarType::Int64: return {{"t", "int64"}, {"v", std::to_string(value.ToInt64())}};
    case VarType::Double: return {{"t", "double"}, {"v", DoubleToJson(value.ToDouble())}};
    case VarType::Currency: return {{"t", "currency"}, {"v", std::to_string(value.ToCurrency().Scaled)}};
    case VarType::Date: return {{"t", "date"}, {"v", DoubleToJson(value.ToDateTime())}};
    case VarType::Boolean: return {{"t", "boolean"}, {"v", value.ToBool()}};
    case VarType::String: {
      std::string text = value.ToString();
      if (!plainText && LooksLikeDataPacket(text)) return {{"t", "datapacket"}, {"k", "string"}, {"v", std::move(text)}};
      if (!ValidUtf8(text)) throw EInvalidOperation("A text to send is not valid UTF-8");
      return {{"t", "string"}, {"v", std::move(text)}};
    }
    case VarType::Bytes: {
      const Bytes& bytes = value.AsBytes();
      std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      if (LooksLikeDataPacket(text) && ValidUtf8(text))
        return {{"t", "datapacket"}, {"k", "bytes"}, {"v", std::string(text)}};
      if (!attachments) return {{"t", "bytes"}, {"v", Base64Encode(bytes)}};
      attachments->push_back(bytes);
      return {{"t", "bytes"}, {"a", attachments->size() - 1}};
    }
    case VarType::Array: {
      Json items = Json::array();
      for (const Variant& item : value.AsArray()) items.push_back(EncodeVariant(item, attachments));
      return {{"t", "array"}, {"v", std::move(items)}};
    }
  }
  throw EInvalidOperation("A value of an unknown kind cannot be sent");
}

std::string TagOf(const Json& value) {
  if (!value.is_object() || !value.contains("t") || !value["t"].is_string()) return "";
  return value["t"].get<std::string>();
}

bool TagFits(const std::string& tag, ParamType type) {
  switch (type) {
    case ParamType::String: return tag == "string";
    case ParamType::Integer: return tag == "integer";
    case ParamType::Int64: return tag == "int64";
    case ParamType::Boolean: return tag == "boolean";
    case ParamType::Double: return tag == "double";
    case ParamType::DateTime: return tag == "date";
    case ParamType::Callback: return tag == "callback";
    case ParamType::Variant: return tag != "callback" && !tag.empty();
  }
  return false;
}

size_t AttachmentCount(const Json& body) {
  if (!body.is_object() || !body.contains("attachments")) return 0;
  const Json& count = body["attachments"];
  if (!count.is_number_unsigned() || count.get<size_t>() > MaxAttachments) return SIZE_MAX;
  return count.get<size_t>();
}

bool VariantFits(const Variant& value, ParamType type) {
  switch (type) {
    case ParamType::String: return value.Type() == VarType::String;
    case ParamType::Integer: return value.Type() == VarType::Integer;
    case ParamType::Int64: return value.Type() == VarType::Int64;
    case ParamType::Boolean: return value.Type() == VarType::Boolean;
    case ParamType::Double: return value.Type() == VarType::Double;
    case ParamType::DateTime: return value.Type() == VarType::Date;
    case ParamType::Variant: return true;
    case ParamType::Callback: return false;
  }
  return false;
}

Variant DecodeVariant(const Json& value, const std::vector<Bytes>* attachments) {
  const std::string tag = TagOf(value);
  if (tag.empty()) Malformed(value, "no tag");
  if (tag == "empty") return Variant();
  if (tag == "null") return Variant::Null();
  if (tag == "bytes" && value.contains("a")) {
    const Json& a = value["a"];
    if (!a.is_number_unsigned() || !attachments || a.get<size_t>() >= attachments->size())
      Malformed(value, "no such attachment");
    return Variant((*attachments)[a.get<size_t>()]);
  }
  if (!value.contains("v")) Malformed(value, "no value");
  const Json& v = value["v"];
  if (tag == "integer") {
    if (!v.is_number_integer()) Malformed(value, "not an integer");
    int64_t n = v.get<int64_t>();
    if (n < INT32_MIN || n > INT32_MAX) Malformed(value, "outside the 32-bit range");
    return Variant(static_cast<int32_t>(n));
  }
  if (tag == "int64") return Variant::FromInt64(Int64FromJson(v, value));
  if (tag == "double") return Variant(DoubleFromJson(v, value));
  if (tag == "currency") return Variant(Currency{Int64FromJson(v, value)});
  if (tag == "date") return Variant::FromDate(DoubleFromJson(v, value));
  if (tag == "boolean") {
    if (!v.is_boolean()) Malformed(value, "not a Boolean");
    return Variant(v.get<bool>());
  }
  if (tag == "string") {
    if (!v.is_string()) Malformed(value, "not a text");
    return Variant(v.get<std::string>());
  }
  if (tag == "datapacket") {
    if (!v.is_string()) Malformed(value, "a data packet travels as XML text");
    std::string kind = value.value("k", "bytes");
    std::string text = v.get<std::string>();
    if (kind == "string") return Variant(std::move(text));
    return Variant(Bytes(text.begin(), text.end()));
  }
  if (tag == "bytes") {
    if (!v.is_string()) Malformed(value, "a byte array travels as Base64 text");
    return Variant(DecodeBase64(v.get<std::string>()));
  }
  if (tag == "array") {
    if (!v.is_array()) Malformed(value, "not an array");
    VariantArray items;
    items.reserve(v.size());
    for (const Json& item : v) items.push_back(DecodeVariant(item, attachments));
    return Variant(std::move(items));
  }
  Malformed(value, "unknown tag \"" + tag + "\"");
}

std::string FrameHeader(uint32_t length) {
  std::string h(4, '\0');
  h[0] = static_cast<char>((length >> 24) & 0xFF);
  h[1] = static_cast<char>((length >> 16) & 0xFF);
  h[2] = static_cast<char>((length >> 8) & 0xFF);
  h[3] = static_cast<char>(length & 0xFF);
  return h;
}

uint32_t ParseFrameHeader(const unsigned char* header) {
  return (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | uint32_t(header[3]);
}

Json SignatureToJson(const MethodSignature& signature) {
  Json params = Json::array();
  for (const ParamSpec& p : signature.Params)
    params.push_back({{"name", p.Name}, {"type", ParamTypeName(p.Type)}, {"dir", ParamDirectionName(p.Direction)}});
  return params;
}

MethodSignature SignatureFromJson(const Json& params) {
  if (!params.is_array()) throw EInvalidOperation("Malformed parameter list on the wire");
  MethodSignature sig;
  for (const Json& p : params) {
    if (!p.is_object() || !p.contains("type") || !p.contains("dir") || !p["type"].is_string() || !p["dir"].is_string())
      throw EInvalidOperation("Malformed parameter description on the wire: " + p.dump());
    ParamSpec spec;
    spec.Name = p.value("name", "");
    auto type = ParamTypeFromName(p["type"].get<std::string>());
    if (!type) throw EInvalidOperation("Unknown parameter type on the wire: " + p["type"].get<std::string>());
    spec.Type = *type;
    const std::string dir = p["dir"].get<std::string>();
    if (dir == "in") spec.Direction = ParamDirection::In;
    else if (dir == "out") spec.Direction = ParamDirection::Out;
    else if (dir == "var") spec.Direction = ParamDirection::InOut;
    else if (dir == "result") spec.Direction = ParamDirection::Result;
    else throw EInvalidOperation("Unknown parameter direction on the wire: " + dir);
    sig.Params.push_back(std::move(spec));
  }
  return sig;
}

}  // namespace qen::wire
