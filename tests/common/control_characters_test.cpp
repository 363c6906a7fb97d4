// The control characters no name that becomes a path may hold, and how a
// message shows them: C0, DEL and the C1 controls in UTF-8 count; the
// characters beside them (a blank, U+00A0, an accented letter) and bytes
// that are not UTF-8 do not.
#include "common/ControlCharacters.h"

#include <gtest/gtest.h>

#include <string>

using namespace qen;
using namespace std::string_literals;

TEST(ControlCharacters, EveryControlCountsAndShowsEscaped) {
  const struct {
    std::string text;
    bool control;
    std::string shown;
  } cases[] = {
      {"Trov.QEN.ERP.POS.zip", false, "Trov.QEN.ERP.POS.zip"},
      {"", false, ""},
      {"Año Ñuñoa café.zip", false, "Año Ñuñoa café.zip"},
      {"a b~.zip", false, "a b~.zip"},
      {"a\u00A0b", false, "a\u00A0b"},   // no-break space, C2 A0: just past the C1 controls
      {"a\u00BFb", false, "a\u00BFb"},   // C2 BF
      {"\x85\x9F", false, "\x85\x9F"},  // bytes that are no UTF-8 are not judged here
      {"a\xC2", false, "a\xC2"},        // a lead byte at the end
      {"Trov.QEN.ERP.POS.zip\0"s, true, "Trov.QEN.ERP.POS.zip\\x00"},
      {"Trov\0.zip"s, true, "Trov\\x00.zip"},
      {"a\tb\r\nc\x1B\x7F.txt", true, "a\\tb\\r\\nc\\x1B\\x7F.txt"},
      {"\x01\x1F", true, "\\x01\\x1F"},
      {"a\u0080b\u0085c\u009F", true, "a\\u0080b\\u0085c\\u009F"},
      {"\xC2\xC2\x85", true, "\xC2\\u0085"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(VisibleName(c.text));
    EXPECT_EQ(HasControlCharacter(c.text), c.control);
    EXPECT_EQ(VisibleName(c.text), c.shown);
    EXPECT_FALSE(HasControlCharacter(VisibleName(c.text)));
  }
}
