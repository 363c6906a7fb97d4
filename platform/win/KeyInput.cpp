/*
 * Maps virtual keys to set-1 scan codes and to the characters they type, and builds the down and
 * up sequences of a key stroke or of an Alt-and-keypad character; every KeyInput built here
 * carries ScanCodeOf its key, which is 0 for an unknown one.
 */
#include "platform/win/KeyInput.h"

namespace qen::win {

uint16_t ScanCodeOf(uint16_t key) {
  static constexpr uint16_t kNumpad[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
  static constexpr char kLetters[] = "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";
  if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) return kNumpad[key - vk::Numpad0];
  if (key >= '1' && key <= '9') return static_cast<uint16_t>(0x02 + key - '1');
  if (key == '0') return 0x0B;
  // A letter's code is 0x10 plus its position in kLetters, whose zero bytes fill the gaps between
  // rows: 'Q' at position 0 gives 0x10, and 'A' at position 14 gives 0x1E.
  if (key >= 'A' && key <= 'Z') {
    for (uint16_t i = 0; i < sizeof kLetters - 1; ++i)
      if (kLetters[i] == key) return static_cast<uint16_t>(0x10 + i);
  }
  // Only F1 to F10 run on consecutively here; F11 and beyond reach the switch and give 0.
  if (key >= vk::F1 && key <= vk::F1 + 9) return static_cast<uint16_t>(0x3B + key - vk::F1);
  switch (key) {
    case vk::Back: return 0x0E;
    case vk::Tab: return 0x0F;
    case vk::Return: return 0x1C;
    case vk::Shift: return 0x2A;
    case vk::Control: return 0x1D;
    case vk::Menu: return 0x38;
    case vk::Escape: return 0x01;
    case vk::Space: return 0x39;
    case vk::Left: return 0x4B;
    case vk::Up: return 0x48;
    case vk::Right: return 0x4D;
    case vk::Down: return 0x50;
    case vk::Delete: return 0x53;
    default: return 0;
  }
}

std::vector<KeyInput> KeyStrokeInputs(uint16_t key, uint32_t modifiers, bool special) {
  struct Row {
    uint32_t mod;
    uint16_t key;
  };
  static constexpr Row kRows[] = {{kModCtrl, vk::Control}, {kModShift, vk::Shift}, {kModAlt, vk::Menu}};
  std::vector<KeyInput> out;
  for (const auto& row : kRows)
    if (modifiers & row.mod) out.push_back({row.key, ScanCodeOf(row.key), 0});
  // Only the main key's two events carry the extended flag. Ctrl+Shift with Left gives Ctrl down,
  // Shift down, Left down, Left up, Shift up, Ctrl up.
  const uint32_t flags = special ? kKeyEventExtended : 0;
  out.push_back({key, ScanCodeOf(key), flags});
  out.push_back({key, ScanCodeOf(key), flags | kKeyEventKeyUp});
  for (auto it = std::rbegin(kRows); it != std::rend(kRows); ++it)
    if (modifiers & it->mod) out.push_back({it->key, ScanCodeOf(it->key), kKeyEventKeyUp});
  return out;
}

std::vector<KeyInput> AltNumpadInputs(uint16_t code) {
  std::string digits = std::to_string(code);
  // Code 65 becomes "65", typed as keypad 6 then 5, each down and up, between Alt down and Alt up;
  // code 200 becomes "0200", and 8364 becomes "08364" before the next line.
  if (code >= 128) digits = "0" + digits;
  if (digits == "08364") digits = "0128";
  std::vector<KeyInput> out{{vk::Menu, ScanCodeOf(vk::Menu), 0}};
  for (char d : digits) {
    const auto key = static_cast<uint16_t>(vk::Numpad0 + (d - '0'));
    out.push_back({key, ScanCodeOf(key), 0});
    out.push_back({key, ScanCodeOf(key), kKeyEventKeyUp});
  }
  out.push_back({vk::Menu, ScanCodeOf(vk::Menu), kKeyEventKeyUp});
  return out;
}

std::string CharOfVirtualKey(uint16_t key, bool shift) {
  static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
  if (key >= 'A' && key <= 'Z') return std::string(1, static_cast<char>(shift ? key : key - 'A' + 'a'));
  // A shifted digit is looked up in kShiftedDigits by its value, so '1' gives '!'; keypad digits
  // ignore shift.
  if (key >= '0' && key <= '9') return std::string(1, shift ? kShiftedDigits[key - '0'] : static_cast<char>(key));
  if (key >= vk::Numpad0 && key <= vk::Numpad0 + 9) return std::string(1, static_cast<char>('0' + key - vk::Numpad0));
  switch (key) {
    case vk::Back: return "\b";
    case vk::Tab: return "\t";
    case vk::Return: return "\r";
    case vk::Escape: return "\x1b";
    case vk::Space: return " ";
    case 0x6A: return "*";
    case 0x6B: return "+";
    case 0x6D: return "-";
    case 0x6E: return ".";
    case 0x6F: return "/";
    default: return {};
  }
}

}  // namespace qen::win
