// FormatSQL with any text as the value: every quoting code gives a literal
// whose quotes are balanced, so the value can never end the literal early.
// Any template with fixed values fails only with the documented errors.
#include "common/Util.h"
#include "core/Exception.h"
#include "fuzz/FuzzSupport.h"

using namespace qen;

namespace {

// Every run of single quotes inside is of even length (each quote doubled).
bool QuotesDoubled(std::string_view inner) {
  size_t run = 0;
  for (char c : inner) {
    if (c == '\'') {
      ++run;
      continue;
    }
    if (run % 2 != 0) return false;
    run = 0;
  }
  return run % 2 == 0;
}

bool IsQuotedLiteral(const std::string& text) {
  return text.size() >= 2 && text.front() == '\'' && text.back() == '\'' &&
         QuotesDoubled(std::string_view(text).substr(1, text.size() - 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string value(fuzz::AsText(data, size));
  for (const char* code : {"s", "su", "lk", "sn"}) {
    std::string literal;
    try {
      literal = TUtil::FormatSQL(std::string("{0:") + code + "}", {Variant(value)});
    } catch (const Exception&) {
      continue;  // a value the code cannot take (for instance a NUL byte) is refused
    }
    if (std::string(code) == "sn" && literal == "NULL") continue;
    fuzz::Require(IsQuotedLiteral(literal), "a quoted literal whose quotes are not balanced");
  }
  try {
    const std::string plain = TUtil::FormatSQL("{0}", {Variant(value)});
    fuzz::Require(QuotesDoubled(plain), "a plain value whose quotes are not doubled");
  } catch (const Exception&) {
  }
  try {
    (void)TUtil::FormatSQL(value, {Variant("texto'"), Variant(12.5), Variant(int64_t{-7}), Variant()});
  } catch (const Exception&) {
  }
  return 0;
}
