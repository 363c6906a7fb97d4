/*
 * Builds a map from message code to text out of MessageResourceStrings, once, and exposes it as
 * MessageDictionary.
 */
#include "common/Messages.h"

#include <stdexcept>

#include "common/ResourceStrings.h"

namespace qen {

namespace {

const std::map<int32_t, std::string>& BuildDictionary() {
  static const std::map<int32_t, std::string> dictionary = [] {
    std::map<int32_t, std::string> d;
    for (const auto& entry : MessageResourceStrings)
      if (!d.emplace(entry.Code, entry.Text).second)
        throw std::logic_error("Duplicate message code " + std::to_string(entry.Code));
    return d;
  }();
  return dictionary;
}

}  // namespace

// This runs during static initialization, so a duplicate code ends the program before main.
const std::map<int32_t, std::string>& MessageDictionary = BuildDictionary();

}  // namespace qen
