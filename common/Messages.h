// The dictionary of numbered business messages, built at start-up from the
// string table. Texts may hold placeholders ("{0}", "{1:nfq}") that the user
// of a message fills with FormatSQL.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace qen {

// Code -> text, 191 entries; filled before main() runs and never changed.
extern const std::map<int32_t, std::string>& MessageDictionary;

}  // namespace qen
