// Small helpers the back-ends share.
#pragma once

#include <string>
#include <string_view>

#include "core/Variant.h"

namespace qen::backend {

// True when a data packet holds at least one row.
bool PacketHasRows(const Variant& packet);

// A name put between single quotes of a statement text: its quotes doubled,
// so a name can never end the literal early.
std::string LiteralText(std::string_view name);

// A name put between backquotes: its backquotes doubled.
std::string BackquotedText(std::string_view name);

// Fills "%s" markers in order (texts inserted as given).
std::string Fill(std::string_view tmpl, std::initializer_list<std::string_view> values);

}  // namespace qen::backend
