// Names that come from outside the program (a server's file list, an
// archive's entries, a journal read back from disk) and become paths: the
// control characters no such name may hold, and how a message shows a name
// that holds them (docs/security.md, "Names that become paths").
#pragma once

#include <string>
#include <string_view>

namespace qen {

// Whether the text holds a control character: a byte 0x00-0x1F or 0x7F, or
// one of U+0080-U+009F written in UTF-8 (0xC2 0x80-0x9F). No file name
// needs one: a NUL ends the name the system acts on before the end of the
// text a list or a message shows, a newline or tab splits every list of
// names, and the C1 controls show as nothing or as a line break. Bytes that
// are not UTF-8 are not judged here.
bool HasControlCharacter(std::string_view AText);

// The text as a message shows it: each control character written as an
// escape (\n, \r, \t, \x00-\x1F and \x7F for the others of one byte,
// \u0080-\u009F for the C1 controls), everything else as it is, so that
// the name stays on its line and every character shows.
std::string VisibleName(std::string_view AText);

}  // namespace qen
