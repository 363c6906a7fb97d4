// The string table behind the message dictionary: the numbered business
// messages of the point-of-sale and ERP services, one Spanish text a code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qen {

struct TResourceString {
  int32_t Code;
  const char* Text;
};

inline constexpr std::size_t kMessageCount = 191;

// In ascending code order.
extern const std::array<TResourceString, kMessageCount> MessageResourceStrings;

}  // namespace qen
