// Small helpers the back-ends share.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/Variant.h"

namespace qen::backend {

// True when a data packet holds at least one row.
bool PacketHasRows(const Variant& packet);

// Fills "%s" markers in order (texts inserted as given).
std::string Fill(std::string_view tmpl, std::initializer_list<std::string_view> values);

}  // namespace qen::backend
