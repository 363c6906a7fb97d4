/*
 * Converts values, parameter lists and message bodies between the program's types and the JSON
 * wire format, and builds the four-byte length header of each frame. Each Variant becomes a tagged
 * object such as {"t":"integer","v":5}. Byte arrays and data packets can instead go into a side
 * list of attachments, with the object holding their index under "a". DecodeVariant or
 * ValueDecoder turns the tags back into Variants. Incoming text passes through ParseBody and the
 * member readers, which raise EMalformedMessage for any shape they do not accept. A process-wide
 * size limit is read through MaxMessageBytes and can be changed for a scope with
 * ScopedMaxMessageBytes.
 */
#include "platform/remote/Wire.h"

#include <atomic>
#include <cmath>
#include <functional>

#include "core/Base64.h"
#include "core/Exception.h"

namespace qen::wire {

namespace {

// Shared by all threads: a ScopedMaxMessageBytes on one thread changes the limit every other
// thread sees until it is destroyed.
std::atomic<uint64_t> CurrentMaxMessageBytes{DefaultMaxMessageBytes};

// An XML data packet starts with the XML declaration or the DATAPACKET
// element itself (after an optional byte-order mark and blanks).
bool LooksLikeDataPacket(std::string_view text) {
  // Skips the UTF-8 byte-order mark.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\r' || text.front() == '\n' || text.front() == '\t'))
    text.remove_prefix(1);
  if (text.starts_with("<DATAPACKET")) return true;
  if (!text.starts_with("<?xml")) return false;
  // After an XML declaration only the first 512 characters are searched, so a DATAPACKET element
  // that starts later is treated as plain text.
  return text.substr(0, 512).find("<DATAPACKET") != std::string_view::npos;
}

bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the count of continuation bytes: 0xxxxxxx takes none, 110xxxxx one,
    // 1110xxxx two, 11110xxx three; any other lead byte, such as a stray continuation byte, gives
    // -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    // Rejects a sequence cut off by the end of the text, e.g. a lone 0xC3 as the last byte.
    if (extra < 0 || (extra > 0 && i + extra >= s.size())) return false;
    for (int k = 1; k <= extra; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += extra + 1;
  }
  return true;
}

// The start of a value's text, for an error message; only the first levels
// are written, so that the text stays short whatever the value holds.
std::string Excerpt(const Json& value) {
  std::string text;
  if (value.is_object() || value.is_array()) {
    text = value.is_object() ? "{" : "[";
    // Stops taking members once the text reaches 80 characters, so a huge array costs only a few
    // steps.
    for (auto it = value.begin(); it != value.end() && text.size() < 80; ++it) {
      if (text.size() > 1) text += ",";
      if (value.is_object()) text += Json(it.key()).dump() + ":";
      // Nested containers are shown as {...} or [...], e.g. {"a":1,"b":[...]}.
      text += it->is_structured() ? (it->is_object() ? "{...}" : "[...]") : it->dump();
    }
    text += value.is_object() ? "}" : "]";
  } else {
    text = value.dump();
  }
  if (text.size() > 80) text = text.substr(0, 80) + "...";
  return text;
}

[[noreturn]] void Malformed(const Json& value, const std::string& why) {
  // Every decoding error passes through here, so the message always carries at most about 80
  // characters of the offending value.
  throw EMalformedMessage("Malformed value " + Excerpt(value) + " on the wire: " + why);
}

Json DoubleToJson(double d) {
  // JSON has no NaN or infinity, so these travel as strings, and DoubleFromJson turns the same
  // three strings back into doubles.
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
  // Any other string, or a value of another JSON type, raises.
  Malformed(whole, "not a number");
}

int64_t Int64FromJson(const Json& value, const Json& whole) {
  if (!value.is_string()) Malformed(whole, "a 64-bit integer travels as decimal text");
  const std::string s = value.get<std::string>();
  size_t used = 0;
  int64_t n = 0;
  try {
    // The whole text must be consumed: "12x" stops after two characters and is rejected below, and
    // a value beyond the 64-bit range makes stoll throw.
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
  // A text that the strict decoder refuses raises rather than yielding partial bytes.
  if (!TryBase64DecodeStrict(text, out)) throw EMalformedMessage("Malformed Base64 text in a message");
  return out;
}

uint64_t MaxMessageBytes() noexcept { return CurrentMaxMessageBytes.load(); }

// Keeps the previous limit so that the destructor restores it; nested scopes must end in reverse
// order to restore the right value.
ScopedMaxMessageBytes::ScopedMaxMessageBytes(uint64_t limit) : FOld(CurrentMaxMessageBytes.exchange(limit)) {}

ScopedMaxMessageBytes::~ScopedMaxMessageBytes() { CurrentMaxMessageBytes.store(FOld); }

namespace detail {
void TooLarge() {
  throw EMalformedMessage("a message larger than the protocol's limit of " + std::to_string(MaxMessageBytes()) +
                          " bytes");
}
}  // namespace detail

namespace {

Json Attach(std::vector<Bytes>& attachments, Bytes bytes, Json value) {
  attachments.push_back(std::move(bytes));
  // The index is the attachment's position in the list, so the first attachment added gets "a":0,
  // the second "a":1.
  value["a"] = attachments.size() - 1;
  return value;
}

Json EncodeScalar(const Variant& value) {
  switch (value.Type()) {
    case VarType::Empty: return {{"t", "empty"}};
    case VarType::Null: return {{"t", "null"}};
    case VarType::Integer: return {{"t", "integer"}, {"v", value.ToInt()}};
    // A 64-bit integer goes as decimal text, which Int64FromJson reads back on the other side.
    case VarType::Int64: return {{"t", "int64"}, {"v", std::to_string(value.ToInt64())}};
    case VarType::Double: return {{"t", "double"}, {"v", DoubleToJson(value.ToDouble())}};
    // Currency goes as its scaled integer in decimal text; decoding rebuilds it from the same
    // integer.
    case VarType::Currency: return {{"t", "currency"}, {"v", std::to_string(value.ToCurrency().Scaled)}};
    case VarType::Date: return {{"t", "date"}, {"v", DoubleToJson(value.ToDateTime())}};
    case VarType::Boolean: return {{"t", "boolean"}, {"v", value.ToBool()}};
    default: break;
  }
  // Variant kinds not named here and not handled by Encode (String, Bytes, Array) cannot be sent.
  throw EInvalidOperation("A value of an unknown kind cannot be sent");
}

// V is Variant when the caller gives the value up: its byte arrays are then
// moved into the attachments instead of copied.
template <typename V>
Json Encode(V& value, std::vector<Bytes>* attachments, bool plainText) {
  switch (value.Type()) {
    case VarType::String: {
      std::string text = value.ToString();
      // plainText turns off data-packet detection, but only for this value: array items below
      // always pass false.
      if (!plainText && LooksLikeDataPacket(text)) {
        if (attachments)
          return Attach(*attachments, Bytes(text.begin(), text.end()), {{"t", "datapacket"}, {"k", "string"}});
        return {{"t", "datapacket"}, {"k", "string"}, {"v", std::move(text)}};
      }
      // Ordinary strings must be valid UTF-8 because they go into the JSON text as is.
      if (!ValidUtf8(text)) throw EInvalidOperation("A text to send is not valid UTF-8");
      return {{"t", "string"}, {"v", std::move(text)}};
    }
    case VarType::Bytes: {
      const Bytes& bytes = value.AsBytes();
      std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      const bool packet = LooksLikeDataPacket(text);
      if (attachments) {
        Json tag = packet ? Json{{"t", "datapacket"}, {"k", "bytes"}} : Json{{"t", "bytes"}};
        // A const value keeps its bytes, so they are copied. Otherwise they are moved out and the
        // caller's Variant no longer holds them.
        if constexpr (std::is_const_v<V>) return Attach(*attachments, bytes, std::move(tag));
        else return Attach(*attachments, std::move(value.AsBytes()), std::move(tag));
      }
      // Without attachments a packet goes inline as text only when it is valid UTF-8; any other
      // byte array goes as Base64.
      if (packet && ValidUtf8(text)) return {{"t", "datapacket"}, {"k", "bytes"}, {"v", std::string(text)}};
      return {{"t", "bytes"}, {"v", Base64Encode(bytes)}};
    }
    case VarType::Array: {
      Json items = Json::array();
      // Each item is encoded with the same attachment list, so attachments of nested items are
      // numbered in the order they are met.
      for (auto& item : value.AsArray()) items.push_back(Encode(item, attachments, false));
      return {{"t", "array"}, {"v", std::move(items)}};
    }
    default: return EncodeScalar(value);
  }
}

}  // namespace

Json EncodeVariant(const Variant& value, std::vector<Bytes>* attachments, bool plainText) {
  return Encode(value, attachments, plainText);
}

Json EncodeVariant(Variant&& value, std::vector<Bytes>* attachments, bool plainText) {
  return Encode(value, attachments, plainText);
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
    // A Variant parameter accepts any tagged value except a callback; an untagged value fits no
    // type.
    case ParamType::Variant: return tag != "callback" && !tag.empty();
  }
  return false;
}

size_t AttachmentCount(const Json& body) {
  if (!body.is_object() || !body.contains("attachments")) return 0;
  const Json& count = body["attachments"];
  // A count that is not an unsigned integer or exceeds MaxAttachments gives SIZE_MAX, which no
  // real count equals; a body without the member has none.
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
    // A Variant never fits a callback parameter.
    case ParamType::Callback: return false;
  }
  return false;
}

namespace {

// Gives the bytes of attachment i, or raises for a value that refers to an
// attachment it cannot have.
using AttachmentSource = std::function<Bytes(const Json& value, size_t index)>;

Variant Decode(const Json& value, const AttachmentSource& attachment, int depth) {
  // Depth grows by one for each nested array, so a deeply nested value cannot exhaust the stack.
  if (depth > MaxJsonDepth) Malformed(value, "nested too deep");
  const std::string tag = TagOf(value);
  if (tag.empty()) Malformed(value, "no tag");
  if (tag == "empty") return Variant();
  if (tag == "null") return Variant::Null();
  // The attachment form is checked before "v" is required, so such a value needs no "v" member.
  if ((tag == "bytes" || tag == "datapacket") && value.contains("a")) {
    const Json& a = value["a"];
    if (!a.is_number_unsigned()) Malformed(value, "no such attachment");
    Bytes bytes = attachment(value, a.get<size_t>());
    // "k":"string" marks a data packet that was a string when sent; it comes back as a String
    // Variant, any other packet as Bytes.
    if (tag == "datapacket" && value.contains("k") && value["k"] == "string")
      return Variant(std::string(bytes.begin(), bytes.end()));
    return Variant(std::move(bytes));
  }
  if (!value.contains("v")) Malformed(value, "no value");
  const Json& v = value["v"];
  if (tag == "integer") {
    if (!v.is_number_integer()) Malformed(value, "not an integer");
    // The parser keeps non-negative integers unsigned, so each kind is checked in its own way. For
    // example, 3000000000 is unsigned and above INT32_MAX, so it raises.
    if (v.is_number_unsigned() ? v.get<uint64_t>() > uint64_t(INT32_MAX)
                               : (v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX))
      Malformed(value, "outside the 32-bit range");
    return Variant(static_cast<int32_t>(v.get<int64_t>()));
  }
  if (tag == "int64") return Variant::FromInt64(Int64FromJson(v, value));
  if (tag == "double") return Variant(DoubleFromJson(v, value));
  if (tag == "currency") return Variant(Currency{Int64FromJson(v, value)});
  if (tag == "date") {
    const double date = DoubleFromJson(v, value);
    // A date outside the range raises even though the double itself was read.
    if (!IsDateTimeInRange(date)) Malformed(value, "no date and time of 0001-01-01 to 9999-12-31");
    return Variant::FromDate(date);
  }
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
    const std::string& text = v.get_ref<const std::string&>();
    if (value.contains("k") && value["k"] == "string") return Variant(text);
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
    for (const Json& item : v) items.push_back(Decode(item, attachment, depth + 1));
    return Variant(std::move(items));
  }
  Malformed(value, "unknown tag \"" + tag + "\"");
}

}  // namespace

Variant DecodeVariant(const Json& value, const std::vector<Bytes>* attachments) {
  return Decode(value, [attachments](const Json& whole, size_t index) {
    // This decoder copies each attachment, so several values may refer to the same index.
    if (!attachments || index >= attachments->size()) Malformed(whole, "no such attachment");
    return (*attachments)[index];
  }, 0);
}

Variant ValueDecoder::operator()(const Json& value) {
  return Decode(value, [this](const Json& whole, size_t index) {
    // This decoder moves each attachment out and marks it taken, so a second reference to the same
    // index raises.
    if (index >= FAttachments.size() || FTaken[index]) Malformed(whole, "no such attachment");
    FTaken[index] = true;
    return std::move(FAttachments[index]);
  }, 0);
}

std::string FrameHeader(uint32_t length) {
  // The length is written big-endian: 300 gives the bytes 00 00 01 2C.
  std::string h(4, '\0');
  h[0] = static_cast<char>((length >> 24) & 0xFF);
  h[1] = static_cast<char>((length >> 16) & 0xFF);
  h[2] = static_cast<char>((length >> 8) & 0xFF);
  h[3] = static_cast<char>(length & 0xFF);
  return h;
}

uint32_t ParseFrameHeader(const unsigned char* header) {
  // Reads back what FrameHeader writes: bytes 00 00 01 2C give 300.
  return (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | uint32_t(header[3]);
}

Json ParseBody(std::string_view frame) {
  // The depth is counted while the text is parsed, before anything is built
  // from it: every later step (copies, error texts, the value decoder) walks
  // a body recursively.
  struct TooDeep {};
  Json body;
  try {
    // With exceptions turned off, a text that is not JSON yields a discarded value. TooDeep still
    // escapes from the callback and ends the parse at once.
    body = Json::parse(
        frame,
        [](int depth, Json::parse_event_t event, Json&) {
          // An object or array that opens at depth MaxJsonDepth or deeper stops the parse.
          if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
              depth >= MaxJsonDepth)
            throw TooDeep{};
          return true;
        },
        false);
  } catch (const TooDeep&) {
    throw EMalformedMessage("a body nested deeper than " + std::to_string(MaxJsonDepth) + " levels");
  }
  if (body.is_discarded()) throw EMalformedMessage("a body that is not JSON");
  // A JSON scalar or array at the top level raises as well.
  if (!body.is_object()) throw EMalformedMessage("a body that is not a JSON object");
  return body;
}

const Json& AnyMember(const Json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end()) throw EMalformedMessage(std::string("a message without \"") + name + "\"");
  return *it;
}

std::string TextMember(const Json& body, const char* name, std::optional<std::string> fallback) {
  auto it = body.find(name);
  // The fallback is used only when the member is absent; a member that is present but not a string
  // still raises.
  if (it == body.end() && fallback) return *fallback;
  const Json& member = AnyMember(body, name);
  if (!member.is_string()) throw EMalformedMessage(std::string("\"") + name + "\" is not a text");
  return member.get<std::string>();
}

int64_t IntegerMember(const Json& body, const char* name, int64_t min, int64_t max, std::optional<int64_t> fallback) {
  auto it = body.find(name);
  if (it == body.end() && fallback) return *fallback;
  const Json& member = AnyMember(body, name);
  // Only JSON integers: a number with a fraction or exponent (1e300) would
  // not convert to an integer at all. The parser keeps non-negative integers
  // unsigned.
  bool inRange = false;
  // A negative max admits no unsigned number. A min of 0 or below lets any unsigned number pass
  // the lower bound. With min 1 and max 10, a 0 raises.
  if (member.is_number_unsigned()) {
    const uint64_t n = member.get<uint64_t>();
    inRange = max >= 0 && n <= static_cast<uint64_t>(max) && (min <= 0 || n >= static_cast<uint64_t>(min));
  } else if (member.is_number_integer()) {
    const int64_t n = member.get<int64_t>();
    inRange = n >= min && n <= max;
  }
  if (!inRange)
    throw EMalformedMessage(std::string("\"") + name + "\" is not an integer from " + std::to_string(min) + " to " +
                            std::to_string(max));
  // The range check has already bounded the value by max, so the conversion to int64_t keeps it
  // exact.
  return member.get<int64_t>();
}

const Json& ArrayMember(const Json& body, const char* name) {
  const Json& member = AnyMember(body, name);
  if (!member.is_array()) throw EMalformedMessage(std::string("\"") + name + "\" is not a list");
  return member;
}

uint64_t WireSize(const std::string& bodyText, const std::vector<Bytes>& attachments) {
  // Each part carries its own 4-byte length header. A 10-byte body with attachments of 5 and 0
  // bytes gives 4+10+4+5+4+0 = 27.
  uint64_t size = 4 + bodyText.size();
  for (const Bytes& attachment : attachments) size += 4 + attachment.size();
  return size;
}

Json SignatureToJson(const MethodSignature& signature) {
  Json params = Json::array();
  for (const ParamSpec& p : signature.Params)
    params.push_back({{"name", p.Name}, {"type", ParamTypeName(p.Type)}, {"dir", ParamDirectionName(p.Direction)}});
  return params;
}

MethodSignature SignatureFromJson(const Json& params) {
  if (!params.is_array()) throw EMalformedMessage("Malformed parameter list on the wire");
  MethodSignature sig;
  for (const Json& p : params) {
    if (!p.is_object()) throw EMalformedMessage("Malformed parameter description on the wire: " + Excerpt(p));
    ParamSpec spec;
    // A missing name becomes an empty name, but "type" and "dir" must be present.
    spec.Name = TextMember(p, "name", "");
    const std::string type = TextMember(p, "type");
    const std::string dir = TextMember(p, "dir");
    auto parsed = ParamTypeFromName(type);
    if (!parsed) throw EMalformedMessage("Unknown parameter type on the wire: " + type);
    spec.Type = *parsed;
    // The direction names are the ones accepted here: in, out, var (read as InOut) and result.
    if (dir == "in") spec.Direction = ParamDirection::In;
    else if (dir == "out") spec.Direction = ParamDirection::Out;
    else if (dir == "var") spec.Direction = ParamDirection::InOut;
    else if (dir == "result") spec.Direction = ParamDirection::Result;
    else throw EMalformedMessage("Unknown parameter direction on the wire: " + dir);
    sig.Params.push_back(std::move(spec));
  }
  return sig;
}

}  // namespace qen::wire
