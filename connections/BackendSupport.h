// Small helpers the back-ends share.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/Variant.h"

namespace qen::backend {

// True when a data packet holds at least one row.
bool PacketHasRows(const Variant& packet);

// A text as a string literal in single quotes (quotes doubled) for an engine
// that cannot take a NUL character in statement text: the literal is split
// at each NUL and the pieces joined to the engine's expression for it by its
// concatenation operator ("'a'||char(0)||'b'").
// Appended to out.
void AppendTextLiteralWithNul(std::string& out, std::string_view text, std::string_view concat, std::string_view nul);

// A text in single quotes with its quotes doubled, appended to out.
void AppendQuoted(std::string& out, std::string_view text);

// Fills "%s" markers in order (texts inserted as given).
std::string Fill(std::string_view tmpl, std::initializer_list<std::string_view> values);

}  // namespace qen::backend
