// Synthetic keyboard input in Windows terms (virtual keys, scan codes,
// key-up and extended-key flags). The sequences are built here; a sink
// delivers them to whatever stands for the input queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qen::win {

namespace vk {
constexpr uint16_t Back = 0x08, Tab = 0x09, Return = 0x0D, Shift = 0x10, Control = 0x11,
                   Menu = 0x12, Escape = 0x1B, Space = 0x20, Left = 0x25, Up = 0x26, Right = 0x27,
                   Down = 0x28, Delete = 0x2E, Numpad0 = 0x60, F1 = 0x70;
}

constexpr uint32_t kKeyEventExtended = 0x0001;
constexpr uint32_t kKeyEventKeyUp = 0x0002;

struct KeyInput {
  uint16_t virtualKey = 0;
  uint16_t scanCode = 0;
  uint32_t flags = 0;
  bool operator==(const KeyInput&) const = default;
};

// Modifiers of a key stroke.
constexpr uint32_t kModShift = 1, kModAlt = 2, kModCtrl = 4;

// The set-1 scan code of a virtual key on a US keyboard (0 when unknown).
uint16_t ScanCodeOf(uint16_t virtualKey);

// Key-downs of the modifiers (Ctrl, Shift, Alt), the key down and up (with
// the extended flag when special), the modifiers' key-ups in reverse.
std::vector<KeyInput> KeyStrokeInputs(uint16_t virtualKey, uint32_t modifiers, bool special);

// A character typed with Alt and the numeric keypad: the code in decimal,
// with a leading "0" from 128 up; the euro sign's code 8364 types "0128".
std::vector<KeyInput> AltNumpadInputs(uint16_t code);

// The character a virtual key gives on a US layout with the shift state
// given; empty when the key gives none.
std::string CharOfVirtualKey(uint16_t virtualKey, bool shift);

class KeyInputSink {
public:
  virtual ~KeyInputSink() = default;
  virtual void Send(const KeyInput& input) = 0;
};

}  // namespace qen::win
