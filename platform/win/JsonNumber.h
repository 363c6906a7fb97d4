// Integers read from the JSON files behind the Windows stand-ins (the
// registry hive, the service table). The JSON library converts any number to
// any integer type on request, and a value out of the type's range (1e300 as
// a DWORD, a negative process id) is undefined behaviour there; these reads
// answer nothing instead, and the callers report a damaged file.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace qen::win {

// The value as T when it is a JSON integer T can hold; nothing for a
// fraction, an out-of-range number, text or any other JSON type.
template <typename T>
std::optional<T> JsonIntegerAs(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (!std::in_range<T>(v)) return std::nullopt;
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (!std::in_range<T>(v)) return std::nullopt;
    return static_cast<T>(v);
  }
  return std::nullopt;
}

}  // namespace qen::win
