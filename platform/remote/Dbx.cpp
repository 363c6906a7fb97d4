/*
 * Converts parameter types and directions to and from their names in signature text, and parses a
 * method's parameter and result text into a MethodSignature. Type names are looked up in one table
 * in both directions. ParseSignature splits the parameters on ';', reads each "name: type" with an
 * optional "out " or "var " prefix, then appends the result type as a final entry.
 */
#include "platform/remote/Dbx.h"

#include <array>

#include "core/Exception.h"

namespace qen {

namespace {

struct TypeName {
  ParamType Type;
  const char* Name;
};

// Matching is exact and case-sensitive, so "integer" is not "Integer". Each type is listed once,
// so the two lookups invert each other.
constexpr std::array<TypeName, 8> TypeNames{{
    {ParamType::String, "string"},
    {ParamType::Integer, "Integer"},
    {ParamType::Int64, "Int64"},
    {ParamType::Boolean, "Boolean"},
    {ParamType::Double, "Double"},
    {ParamType::DateTime, "TDateTime"},
    {ParamType::Variant, "OleVariant"},
    {ParamType::Callback, "TDBXCallback"},
}};

// Only spaces and tabs are trimmed; newlines stay.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

const char* ParamTypeName(ParamType type) {
  for (const auto& t : TypeNames)
    if (t.Type == type) return t.Name;
  return "?";
}

std::optional<ParamType> ParamTypeFromName(std::string_view name) {
  for (const auto& t : TypeNames)
    if (name == t.Name) return t.Type;
  return std::nullopt;
}

const char* ParamDirectionName(ParamDirection dir) {
  switch (dir) {
    case ParamDirection::In: return "in";
    case ParamDirection::Out: return "out";
    case ParamDirection::InOut: return "var";
    case ParamDirection::Result: return "result";
  }
  return "?";
}

MethodSignature ParseSignature(std::string_view parameters, std::string_view result) {
  MethodSignature sig;
  parameters = Trim(parameters);
  // After trimming, "none" or blank text means no parameters.
  if (parameters != "none" && !parameters.empty()) {
    size_t start = 0;
    // The "<=" reads the piece after the last ';'. A trailing ';' gives an empty piece with no
    // colon, so "a: Integer;" throws.
    while (start <= parameters.size()) {
      size_t end = parameters.find(';', start);
      if (end == std::string_view::npos) end = parameters.size();
      std::string_view piece = Trim(parameters.substr(start, end - start));
      size_t colon = piece.find(':');
      if (colon == std::string_view::npos)
        throw EInvalidOperation("Malformed parameter \"" + std::string(piece) + "\" in \"" +
                                std::string(parameters) + "\": no type");
      ParamSpec spec;
      std::string_view name = Trim(piece.substr(0, colon));
      // The prefix needs its space: "var n: Int64" gives InOut named "n", while "varn: Int64"
      // stays a plain name "varn".
      if (name.starts_with("out ")) {
        spec.Direction = ParamDirection::Out;
        name = Trim(name.substr(4));
      } else if (name.starts_with("var ")) {
        spec.Direction = ParamDirection::InOut;
        name = Trim(name.substr(4));
      }
      std::string_view typeName = Trim(piece.substr(colon + 1));
      auto type = ParamTypeFromName(typeName);
      // TDateTime is refused as a parameter type but accepted as a result type.
      if (!type || name.empty() || *type == ParamType::DateTime)
        throw EInvalidOperation("Malformed parameter \"" + std::string(piece) + "\" in \"" +
                                std::string(parameters) + "\"");
      spec.Name = std::string(name);
      spec.Type = *type;
      sig.Params.push_back(std::move(spec));
      start = end + 1;
    }
  }
  result = Trim(result);
  if (result != "none" && !result.empty()) {
    auto type = ParamTypeFromName(result);
    if (!type || *type == ParamType::Callback)
      throw EInvalidOperation("Malformed result type \"" + std::string(result) + "\"");
    // The result is stored last, as a parameter named "Result" with direction Result.
    sig.Params.push_back({"Result", *type, ParamDirection::Result});
  }
  return sig;
}

}  // namespace qen
