#include "platform/win/KeyInput.h"

#include <gtest/gtest.h>

using namespace qen::win;

namespace {

// The keypad digits typed between Alt down and Alt up.
std::string TypedDigits(const std::vector<KeyInput>& inputs) {
  std::string digits;
  for (const auto& in : inputs) {
    if (in.virtualKey >= vk::Numpad0 && in.virtualKey <= vk::Numpad0 + 9 && !(in.flags & kKeyEventKeyUp))
      digits += static_cast<char>('0' + in.virtualKey - vk::Numpad0);
  }
  return digits;
}

}  // namespace

TEST(AltNumpad, CodesBecomeKeypadDigits) {
  const std::pair<uint16_t, std::string> cases[] = {{8364, "0128"}, {233, "0233"}, {65, "65"}, {128, "0128"}};
  for (const auto& [code, digits] : cases) {
    const auto inputs = AltNumpadInputs(code);
    EXPECT_EQ(TypedDigits(inputs), digits) << code;
    ASSERT_EQ(inputs.size(), 2 + 2 * digits.size());
    EXPECT_EQ(inputs.front(), (KeyInput{vk::Menu, 0x38, 0}));
    EXPECT_EQ(inputs.back(), (KeyInput{vk::Menu, 0x38, kKeyEventKeyUp}));
  }
}

TEST(KeyStroke, ModifiersWrapTheKeyInOrder) {
  const auto inputs = KeyStrokeInputs('A', kModCtrl | kModAlt, true);
  const std::vector<KeyInput> expected = {
      {vk::Control, 0x1D, 0},
      {vk::Menu, 0x38, 0},
      {'A', 0x1E, kKeyEventExtended},
      {'A', 0x1E, kKeyEventExtended | kKeyEventKeyUp},
      {vk::Menu, 0x38, kKeyEventKeyUp},
      {vk::Control, 0x1D, kKeyEventKeyUp},
  };
  EXPECT_EQ(inputs, expected);
  EXPECT_EQ(KeyStrokeInputs(vk::Tab, 0, false).size(), 2u);
}

TEST(KeyChar, VirtualKeysOnAUsLayout) {
  EXPECT_EQ(CharOfVirtualKey('A', false), "a");
  EXPECT_EQ(CharOfVirtualKey('A', true), "A");
  EXPECT_EQ(CharOfVirtualKey('2', true), "@");
  EXPECT_EQ(CharOfVirtualKey(vk::Numpad0 + 7, false), "7");
  EXPECT_EQ(CharOfVirtualKey(vk::Shift, false), "");
  EXPECT_EQ(ScanCodeOf('Z'), 0x2C);
  EXPECT_EQ(ScanCodeOf('L'), 0x26);
}
