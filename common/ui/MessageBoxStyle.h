// Windows message-box style flags decoded into what a box shows: its
// buttons (with their Windows identifiers and Spanish captions), its icon,
// the default button, and the button that Escape and the close box stand
// for.
#pragma once

#include <string>
#include <vector>

namespace qen {

// Windows button identifiers, which are also the modal results.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7,
              IDTRYAGAIN = 10, IDCONTINUE = 11;

// Style flags.
constexpr int MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3,
              MB_YESNO = 0x4, MB_RETRYCANCEL = 0x5, MB_CANCELTRYCONTINUE = 0x6;
constexpr int MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONWARNING = 0x30,
              MB_ICONINFORMATION = 0x40;
constexpr int MB_DEFBUTTON1 = 0x000, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200, MB_DEFBUTTON4 = 0x300;

enum class MessageBoxIcon { None, Error, Question, Warning, Information };

struct MessageBoxButtonSpec {
  int id;
  std::string caption;
  bool operator==(const MessageBoxButtonSpec&) const = default;
};

struct MessageBoxLayout {
  std::vector<MessageBoxButtonSpec> buttons;  // left to right
  MessageBoxIcon icon = MessageBoxIcon::None;
  int defaultId = IDOK;
  // The result of Escape and of the close box: Cancel when the box has a
  // Cancel button, OK for a box with OK alone, otherwise 0 (both do
  // nothing).
  int escapeId = 0;
};

// Unknown button groups show OK alone; unknown icon values show no icon; a
// default-button number past the last button picks the first.
MessageBoxLayout DecodeMessageBoxStyle(int flags);

// The object name of a box's button ("IDYES", "IDCANCEL", ...), by which
// tests find it.
std::string MessageBoxButtonName(int id);

}  // namespace qen
